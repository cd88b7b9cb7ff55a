// One CGI request through the web module in process: the environment fields and the
// body come from the input, the images (a greeting program and a small query compiler)
// lie in a scratch directory that is the executable's directory. Every request gets
// exactly one well-formed response, and the runs end within a bound on executed cells.
#include <fuzzer/FuzzedDataProvider.h>
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "common/fuzz_support.h"
#include "front/web_module.h"
#include "platform/files.h"
#include "platform/stop_flag.h"

using namespace vek;

namespace {

constexpr const char* kGreeting =
    "greeting('en', 'Hello').\n"
    "greeting('fr', 'Bonjour').\n"
    "getFromQuolvin(Entry, [page(Entry, Text)]) :- greeting(Entry, Text), !.\n"
    "getFromQuolvin(Entry, [page(Entry, 'Hello')]).\n"
    "listOutput([page(Entry, Text)], 0) :- print('<p>', Text, ' (', Entry, ')</p>').\n"
    "listOutput([X|T], 0) :- print(X), listOutput(T, 0).\n"
    "checkInputEntry(Root, Entry) :- G =.. [Root, P, N, I, C], call(G), print(N), !.\n"
    "checkInputEntry(Root, Entry).\n";

// The query compiler: the predicate it names prepends the query's items to the list.
constexpr const char* kQueryCompiler =
    "compileHQL(qpred, [F]) :- G =.. [F, Items], call(G), print('qpred(L, [q|L]).').\n";

// Choices made by the input for the fields that are not free text.
constexpr const char* kMethods[] = {"GET", "POST", "HEAD", "PUT", "get", ""};
constexpr const char* kPaths[] = {"/vek", "/VEK", "/", "/vek/", ""};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& dir = fuzz::scratchDirectory();
    fuzz::writeFile(platform::joinPath(dir, "greeting.VekRun"), fuzz::compileImage(kGreeting));
    std::filesystem::create_directories(platform::joinPath(dir, "Cap"));
    fuzz::writeFile(platform::joinPath(dir, "Cap/Query2Prolog.Cap"), fuzz::compileImage(kQueryCompiler));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::map<std::string, std::string> env;
    env["QUERY_STRING"] = input.ConsumeRandomLengthString(8192);
    const uint8_t method = input.ConsumeIntegral<uint8_t>();
    const uint8_t path = input.ConsumeIntegral<uint8_t>();
    const uint8_t lengthKind = input.ConsumeIntegral<uint8_t>();
    const uint8_t typeKind = input.ConsumeIntegral<uint8_t>();
    env["REQUEST_METHOD"] = method < std::size(kMethods) ? kMethods[method] : input.ConsumeRandomLengthString(16);
    env["PATH_INFO"] = kPaths[path % std::size(kPaths)];
    if (typeKind % 3 == 0) env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    if (typeKind % 3 == 1) env["CONTENT_TYPE"] = input.ConsumeRandomLengthString(64);
    const std::string body = input.ConsumeRemainingBytesAsString();
    switch (lengthKind % 5) {
        case 0: break;  // no CONTENT_LENGTH
        case 1: env["CONTENT_LENGTH"] = std::to_string(body.size()); break;
        case 2: env["CONTENT_LENGTH"] = std::to_string(body.size() + 1 + lengthKind); break;  // more than the body
        case 3: env["CONTENT_LENGTH"] = std::to_string(body.size() / 2); break;
        case 4: env["CONTENT_LENGTH"] = "-" + std::to_string(lengthKind); break;
    }
    if (fuzz::touchesFiles(env["QUERY_STRING"]) || fuzz::touchesFiles(body)) return -1;

    platform::CappedWaiter waiter(0);
    front::TWebModule1 module(waiter, fuzz::scratchDirectory());
    const platform::EnvLookup lookup = [&env](std::string_view name) -> std::optional<std::string> {
        auto found = env.find(std::string(name));
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
    std::istringstream bodyStream(body);
    std::ostringstream out;
    platform::clearStop();
    platform::setCellBudget(fuzz::kCellBound);
    module.application().runCgi(lookup, bodyStream, out);
    platform::setCellBudget(0);
    platform::clearStop();

    const std::string response = out.str();
    VEK_FUZZ_CHECK(response.starts_with("Status: "), response);
    const std::size_t headerEnd = response.find("\r\n\r\n");
    VEK_FUZZ_CHECK(headerEnd != std::string::npos, response);
    // One response: the body is exactly as long as its header says (a HEAD request
    // gets the header alone), so nothing was written after it.
    const std::string header = response.substr(0, headerEnd + 2);
    const std::size_t lengthAt = header.find("\r\nContent-Length: ");
    VEK_FUZZ_CHECK(lengthAt != std::string::npos, response);
    const std::size_t announced = std::stoul(header.substr(lengthAt + 18));
    const std::size_t bodySize = response.size() - headerEnd - 4;
    VEK_FUZZ_CHECK(bodySize == announced || (bodySize == 0 && strcasecmp(env["REQUEST_METHOD"].c_str(), "HEAD") == 0), response);
    return 0;
}
