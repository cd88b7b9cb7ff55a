// Every byte from 0 to 255 in every request field, through the web module in this
// process (the real program cannot receive byte 0 in its environment). Each field's
// outcome follows from the field's own rule, the same for every byte; none may crash the
// module, break the program text that the module builds, or leave a request unanswered.
#include <string>

#include "front/module_fixture.h"
#include "platform/cgi_response.h"

namespace {

using vek::front::TWebModule1;
using vek::testing::MustBeSignalled;

// The entry answers with its name; input and query pass through programs of their own
// (the query compiler image below), so that a byte that broke the converted facts would
// show as an error instead of the entry's answer.
constexpr const char* kEchoImage =
    "getFromQuolvin(E, [E]).\n"
    "listOutput([E], 0) :- print('entry ', E).\n"
    "checkInputEntry(Root, Entry).\n";
// The query compiler: names a predicate that passes the list on unchanged.
constexpr const char* kQueryCompiler =
    "compileHQL(echoQuery, Facts) :- print('echoQuery(L, L).').\n";

std::string percent(unsigned char byte) {
    const char* digits = "0123456789ABCDEF";
    return std::string{'%', digits[byte >> 4], digits[byte & 15]};
}

bool isAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

class RequestBytes : public vek::testing::ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        writeImage("echo.VekRun", kEchoImage);
        std::filesystem::create_directories(dir_ / "Cap");
        writeImage("Cap/Query2Prolog.Cap", kQueryCompiler);
    }

    // One request per byte; expected gives the body (or "500" for the framework's error
    // response) that the byte must produce.
    void sweep(const std::function<std::string(unsigned char)>& query,
               const std::function<std::string(unsigned char)>& expected) {
        MustBeSignalled waiter;
        TWebModule1 module(waiter, dir_.string());
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            SCOPED_TRACE("byte " + std::to_string(b));
            const std::string response = request(module, query(byte));
            const std::string want = expected(byte);
            if (want == "500") {
                EXPECT_EQ(response.rfind("Status: 500", 0), 0u) << response.substr(0, 80);
                continue;
            }
            const std::size_t end = response.find("\r\n\r\n");
            ASSERT_NE(end, std::string::npos) << response.substr(0, 80);
            EXPECT_EQ(response.substr(end + 4), want);
        }
    }
};

TEST_F(RequestBytes, CapFile) {
    // Blanks and control bytes are trimmed; a slash, backslash or colon leaves the name
    // after it; any other byte makes a name of a file that does not exist.
    sweep([](unsigned char b) { return "capFile=" + percent(b) + "echo.VekRun&entryID=abc"; },
          [](unsigned char b) -> std::string {
              if (b <= 32 || b == '/' || b == '\\' || b == ':') return "entry abc\r\n";
              return "error occurs with query process";
          });
    // A byte between a complete name and a second extension never reaches the file of
    // the first name: byte 0 included.
    sweep([](unsigned char b) { return "capFile=echo.VekRun" + percent(b) + ".VekRun&entryID=abc"; },
          [](unsigned char) -> std::string { return "error occurs with query process"; });
}

TEST_F(RequestBytes, CapFileRefusedNamesAreEchoedEscaped) {
    // Without the extension every name is refused and echoed; the echo is HTML-escaped.
    sweep([](unsigned char b) { return "capFile=a" + percent(b) + "b&entryID=abc"; },
          [](unsigned char b) -> std::string {
              std::string echoed = "a";
              switch (b) {
                  case '&': echoed += "&amp;"; break;
                  case '<': echoed += "&lt;"; break;
                  case '>': echoed += "&gt;"; break;
                  case '"': echoed += "&quot;"; break;
                  default: echoed += static_cast<char>(b);
              }
              return "invalid file name ===" + echoed + "b";
          });
}

TEST_F(RequestBytes, EntryID) {
    // Letters and digits belong to the identifier; trailing blanks and control bytes are
    // trimmed; everything else is refused before it reaches the program text.
    sweep([](unsigned char b) { return "capFile=echo.VekRun&entryID=abc" + percent(b); },
          [](unsigned char b) -> std::string {
              if (isAlnum(b)) return "entry abc" + std::string(1, static_cast<char>(b)) + "\r\n";
              if (b <= 32) return "entry abc\r\n";
              return "Invalid query ID";
          });
    sweep([](unsigned char b) { return "capFile=echo.VekRun&entryID=a" + percent(b) + "c"; },
          [](unsigned char b) -> std::string {
              if (isAlnum(b)) return "entry a" + std::string(1, static_cast<char>(b)) + "c\r\n";
              return "Invalid query ID";
          });
}

// The input and the query are decoded once more by the module: an encoded "%" is a
// malformed escape there and ends in the framework's error response. Every other byte
// becomes facts that compile, so the entry answers.
std::string inputOrQueryOutcome(unsigned char b) {
    return b == '%' ? "500" : "entry abc\r\n";
}

TEST_F(RequestBytes, MyInput) {
    sweep([](unsigned char b) { return "capFile=echo.VekRun&entryID=abc&myInput=" + percent(b); },
          inputOrQueryOutcome);
    sweep([](unsigned char b) {
              return "capFile=echo.VekRun&entryID=abc&myInput=%3Cp a%3D%22" + percent(b) + "%22%3Ex" + percent(b) +
                     "y%3C%2Fp%3E";
          },
          inputOrQueryOutcome);
}

TEST_F(RequestBytes, MyQuery) {
    sweep([](unsigned char b) { return "capFile=echo.VekRun&entryID=abc&myQuery=" + percent(b); },
          inputOrQueryOutcome);
    sweep([](unsigned char b) { return "capFile=echo.VekRun&entryID=abc&myQuery=name " + percent(b) + " x"; },
          inputOrQueryOutcome);
}

}  // namespace
