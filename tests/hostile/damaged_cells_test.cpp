// Images that pass every check of the loader but whose contents are out of range: code
// cells naming registers, table indices or code addresses that do not exist, opcodes
// outside the table, registry entries pointing nowhere or at themselves. Every operand of
// every cell of a real program is damaged in turn; the damaged program must load and then
// answer, fail or stop with a run-time message, and never touch memory outside the
// machine's tables (the sanitizer build checks that part). A damaged jump may also make
// the program loop: a watchdog stops such a run as a web server's time-out would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "component/cap_image.h"
#include "platform/files.h"
#include "platform/stop_flag.h"
#include "session.h"

namespace vek::hostile {
namespace {

namespace fs = std::filesystem;
using component::CapSections;

// A program that uses most kinds of cells: structures, lists, strings, numbers, several
// clauses, cut, disjunction, if-then-else, arithmetic and built-ins.
constexpr const char* kProgram =
    "getFromQuolvin(E, [E, \"text\", 'sq', 3.5, f(g(x), [1, 2 | T])]).\n"
    "listOutput([E | Rest], 0) :- member2(X, Rest), print(X), nl, fail.\n"
    "listOutput(_, 0) :- ( 1 < 2 -> print(yes) ; print(no) ), X is 2 * 3 + 1, print(X), !.\n"
    "member2(X, [X | _]).\n"
    "member2(X, [_ | T]) :- member2(X, T).\n";
constexpr const char* kQuery = "?- getFromQuolvin(abc, L), listOutput(L, 0).";

CapSections programSections() {
    Session session;
    const Outcome built = session.run(kProgram);
    EXPECT_FALSE(built.hasError()) << built.error;
    return component::SnapshotProgram(session.engine());
}

// Requests a stop if a run takes longer than its time.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::milliseconds limit) : thread_([this, limit] {
        std::unique_lock lock(mutex_);
        if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            fired_ = true;
            platform::requestStop();
        }
    }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
        platform::clearStop();
    }
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool fired_ = false;
    std::thread thread_;
};

class DamagedImages : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vek-damaged-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        platform::clearStop();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Load the sections as an image file and run the query. The outcome, or a failed
    // assertion when the image is refused.
    Outcome loadAndRun(Session& session, const CapSections& sections, bool& loaded) {
        const std::string file = (dir_ / "damaged.VekRun").string();
        platform::writeWholeFile(file, component::WriteImage(sections));
        loaded = session.pcom().LoadCap(file) == 1;
        if (!loaded) return {};
        Watchdog watchdog(std::chrono::milliseconds(100));
        return session.run(kQuery);
    }

    // The run ended in one of the ways a run may end: answers, or an error with a
    // message of the machine or the compiler.
    static void expectCleanEnd(const Outcome& out, const std::string& what) {
        for (const std::string& answer : out.answers) {
            const bool known = answer.rfind("yes ", 0) == 0 || answer.rfind("no ", 0) == 0 || answer == "error ";
            EXPECT_TRUE(known) << what << ": " << answer;
        }
        if (out.hasError()) {
            EXPECT_FALSE(out.error.empty()) << what;
            EXPECT_EQ(out.answers.back(), "error ") << what;
        }
    }

    fs::path dir_;
};

TEST_F(DamagedImages, TheUndamagedProgramAnswers) {
    Session session;
    bool loaded = false;
    const Outcome out = loadAndRun(session, programSections(), loaded);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(out.answers.size(), 1u) << out.error;
    EXPECT_EQ(out.answers[0].rfind("yes L = [abc, \"text\", 'sq', 3.5, f(g(x), [1, 2|_", 0), 0u) << out.answers[0];
}

// Every operand of every code cell set to each value that no table holds.
TEST_F(DamagedImages, EveryOperandOfEveryCellOutOfRange) {
    const CapSections program = programSections();
    ASSERT_FALSE(program.code.empty());
    struct Damage {
        const char* what;
        std::function<void(machine::CodeCell&)> apply;
    };
    const Damage damages[] = {
        {"operand1 -1", [](machine::CodeCell& c) { c.operand1 = -1; }},
        {"operand1 0", [](machine::CodeCell& c) { c.operand1 = 0; }},
        {"operand1 512", [](machine::CodeCell& c) { c.operand1 = 512; }},
        {"operand1 65536", [](machine::CodeCell& c) { c.operand1 = 65536; }},
        {"operand1 INT32_MAX", [](machine::CodeCell& c) { c.operand1 = INT32_MAX; }},
        {"operand1 INT32_MIN", [](machine::CodeCell& c) { c.operand1 = INT32_MIN; }},
        {"operand2 256", [](machine::CodeCell& c) { c.operand2 = 256; }},
        {"operand2 65535", [](machine::CodeCell& c) { c.operand2 = 65535; }},
        {"operand2 0", [](machine::CodeCell& c) { c.operand2 = 0; }},
        {"opcode 7", [](machine::CodeCell& c) { c.opcode = 7; }},
        {"opcode 65535", [](machine::CodeCell& c) { c.opcode = 65535; }},
    };
    Session session;
    for (std::size_t i = 0; i < program.code.size(); ++i) {
        for (const Damage& damage : damages) {
            const std::string what = "cell " + std::to_string(i + 1) + " " + damage.what;
            CapSections sections = program;
            damage.apply(sections.code[i]);
            bool loaded = false;
            const Outcome out = loadAndRun(session, sections, loaded);
            ASSERT_TRUE(loaded) << what;  // the loader does not look into cells
            expectCleanEnd(out, what);
        }
    }
    // The session still runs the undamaged program.
    bool loaded = false;
    const Outcome out = loadAndRun(session, program, loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(out.answers.size(), 1u) << out.error;
}

// A cell of the clause body replaced by a cell of each valid opcode (and a few invalid
// ones) with operands that are out of range for it: each opcode reaches its own operand
// checks.
TEST_F(DamagedImages, EveryOpcodeWithWildOperands) {
    const CapSections program = programSections();
    const int opcodes[] = {0,  7,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                           26, 27, 28, 29, 30, 31, 33, 35, 38, 40, 41, 43, 45, 46, 47, 48, 49, 50, 51,
                           52, 53, 54, 60, 61, 62, 71, 72, 73, 74, 80, 81, 82, 83, 84, 85, 99, 100, 65535};
    Session session;
    for (const int opcode : opcodes) {
        for (const int32_t operand1 : {-7, 300, 1000000}) {
            for (const uint16_t operand2 : {uint16_t{0}, uint16_t{2}, uint16_t{400}}) {
                CapSections sections = program;
                // The cell after getFromQuolvin's allocate cell: the first cell its call runs.
                sections.code[2] = machine::CodeCell{
                    .opcode = static_cast<uint16_t>(opcode), .operand2 = operand2, .operand1 = operand1};
                const std::string what = "opcode " + std::to_string(opcode) + " (" + std::to_string(operand1) +
                                         ", " + std::to_string(operand2) + ")";
                bool loaded = false;
                const Outcome out = loadAndRun(session, sections, loaded);
                ASSERT_TRUE(loaded) << what;
                expectCleanEnd(out, what);
            }
        }
    }
}

// Registry entries whose fields point outside the code store or the registry, or that
// link to themselves or into a cycle.
TEST_F(DamagedImages, RegistryEntriesOutOfRange) {
    const CapSections program = programSections();
    ASSERT_FALSE(program.registry.empty());
    const auto codeSize = static_cast<int32_t>(program.code.size());
    const auto lastIndex = static_cast<int32_t>(11 + program.registry.size());
    struct Damage {
        const char* what;
        std::function<void(store::ClauseEntry&, int32_t self)> apply;
    };
    const Damage damages[] = {
        {"code past the code top", [&](store::ClauseEntry& e, int32_t) { e.code = codeSize + 1; }},
        {"code far away", [](store::ClauseEntry& e, int32_t) { e.code = INT32_MAX; }},
        {"code negative", [](store::ClauseEntry& e, int32_t) { e.code = -5; }},
        {"code 0", [](store::ClauseEntry& e, int32_t) { e.code = 0; }},
        {"next past the registry", [&](store::ClauseEntry& e, int32_t) { e.next = lastIndex + 1; }},
        {"next far away", [](store::ClauseEntry& e, int32_t) { e.next = INT32_MAX; }},
        {"next negative", [](store::ClauseEntry& e, int32_t) { e.next = -1; }},
        {"next to itself", [](store::ClauseEntry& e, int32_t self) { e.next = self; }},
        {"next to the first entry", [](store::ClauseEntry& e, int32_t) { e.next = 12; }},
        {"next into the reserved entries", [](store::ClauseEntry& e, int32_t) { e.next = 3; }},
        {"arity negative", [](store::ClauseEntry& e, int32_t) { e.arity = -1; }},
        {"arity 300", [](store::ClauseEntry& e, int32_t) { e.arity = 300; }},
        {"ordinal 0", [](store::ClauseEntry& e, int32_t) { e.ordinal = 0; }},
        {"ordinal 1", [](store::ClauseEntry& e, int32_t) { e.ordinal = 1; }},
        {"ordinal negative", [](store::ClauseEntry& e, int32_t) { e.ordinal = -3; }},
        {"empty name", [](store::ClauseEntry& e, int32_t) { e.name = store::Name(""); }},
    };
    Session session;
    for (std::size_t i = 0; i < program.registry.size(); ++i) {
        for (const Damage& damage : damages) {
            const auto self = static_cast<int32_t>(12 + i);
            const std::string what = "entry " + std::to_string(self) + " " + damage.what;
            CapSections sections = program;
            damage.apply(sections.registry[i], self);
            bool loaded = false;
            const Outcome out = loadAndRun(session, sections, loaded);
            if (!loaded) continue;  // refused at load: also a clean outcome
            expectCleanEnd(out, what);
        }
    }
}

// Table texts that the machine reads as numbers or names: number texts that do not
// convert, names with every kind of byte.
TEST_F(DamagedImages, TableTextsThatMeanNothing) {
    const CapSections program = programSections();
    Session session;
    for (const std::string& text : {std::string(""), std::string("abc"), std::string("1e99999"), std::string("-"),
                                   std::string("NAN"), std::string(32, '9'), std::string("\x01\xff", 2)}) {
        CapSections sections = program;
        for (std::string& number : sections.numbers)
            number = text;
        for (std::string& atom : sections.atoms)
            atom = text;
        for (std::string& quoted : sections.quoted)
            quoted = text;
        bool loaded = false;
        const Outcome out = loadAndRun(session, sections, loaded);
        if (!loaded) continue;
        expectCleanEnd(out, "texts " + text);
    }
}

}  // namespace
}  // namespace vek::hostile
