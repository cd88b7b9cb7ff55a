// The run loop on hand-built programs: the worked example, solutions in order, cut,
// if-then-else and negation shapes, the get instructions, the answer step, errors, stop
// requests and nested runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "machine/engine.h"
#include "machine_fixture.h"
#include "platform/stop_flag.h"

namespace vek::machine {
namespace {

using testing::Answer;
using testing::describe;
using testing::Machine;

// Predicates shared by the query table.
void installLibrary(testing::Assembler& code) {
    code.clauses("p/1", 0, {{"get_atom a A1"}, {"get_atom b A1"}, {"get_atom c A1"}});
    code.clauses("two/1", 0, {{"get_atom a A1"}, {"get_atom b A1"}});
    code.clause("mark_yes/1", 0, {"get_atom yes A1"});
    code.clause("mark_no/1", 0, {"get_atom no A1"});
    code.clause("eq/2", 1, {"get_variable X1 A1", "get_value X1 A2"});
    // first(X) :- p(X), !.
    code.clause("first/1", 1, {"get_variable X1 A1", "put_value X1 A1", "call p/1", "cut"});
    // nc(a) :- !.   nc(b).
    code.clauses("nc/1", 0, {{"get_atom a A1", "neck_cut"}, {"get_atom b A1"}});
    // u(X, Y) :- p(X), v(Y).   v(Y) :- p(Y), !.
    code.clause("u/2", 2,
                {"get_variable X1 A1", "get_variable X2 A2", "put_value X1 A1", "call p/1", "put_value X2 A1",
                 "call v/1"});
    code.clause("v/1", 1, {"get_variable X1 A1", "put_value X1 A1", "call p/1", "cut"});
    code.clauses("s1/1", 0, {{"get_number 1 A1"}, {"get_number 2 A1"}});
    code.clause("num/1", 0, {"get_number 2 A1"});
    code.clause("dq/1", 0, {R"(get_dq_string "ABC" A1)"});
    code.clause("sq/1", 0, {"get_sq_string 'abc' A1"});
    code.clause("e/1", 0, {"get_nil A1"});
}

struct QueryCase {
    const char* name;
    int vars;
    std::vector<std::string> body;
    std::vector<std::string> names;
    const char* expected;  // as describe() writes the answers
};

void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.name;
}

// ( Condition -> X = yes ; X = no ), with the condition's cells in between.
std::vector<std::string> ifThenElse(std::vector<std::string> condition) {
    std::vector<std::string> body{"set_variable X1", "alt_push_else Else"};
    body.insert(body.end(), condition.begin(), condition.end());
    for (const char* line : {"alt_pop", "put_value X1 A1", "call mark_yes/1", "jump End",
                             "Else:", "put_value X1 A1", "call mark_no/1", "End:"})
        body.emplace_back(line);
    return body;
}

// not(Goal)
std::vector<std::string> negation(std::vector<std::string> goal) {
    std::vector<std::string> body{"alt_push After"};
    body.insert(body.end(), goal.begin(), goal.end());
    body.emplace_back("alt_pop_fail");
    body.emplace_back("After:");
    return body;
}

const QueryCase kQueries[] = {
    {"three solutions in clause order",
     1,
     {"put_variable X1 A1", "call p/1"},
     {"X"},
     "yes 1 [X = a\\r\\n]\nyes 2 [X = b\\r\\n]\nyes 3 [X = c\\r\\n]\n"},
    {"two solutions",
     1,
     {"put_variable X1 A1", "call two/1"},
     {"X"},
     "yes 1 [X = a\\r\\n]\nyes 2 [X = b\\r\\n]\n"},
    {"no solution gives one no answer", 0, {"put_atom d A1", "call p/1"}, {}, "no 1 []\n"},
    {"last solution leaves a choice point", 0, {"put_number 1 A1", "call s1/1"}, {}, "yes 1 []\n"},
    {"undefined predicate fails silently", 0, {"put_atom a A1", "call nothere/1"}, {}, "no 1 []\n"},
    {"other arity fails silently", 0, {"put_atom a A1", "put_atom a A2", "call p/2"}, {}, "no 1 []\n"},
    {"neck cut drops the later clauses",
     1,
     {"put_variable X1 A1", "call nc/1"},
     {"X"},
     "yes 1 [X = a\\r\\n]\n"},
    {"cut after a call", 1, {"put_variable X1 A1", "call first/1"}, {"X"}, "yes 1 [X = a\\r\\n]\n"},
    {"cut keeps the caller's choice points",
     2,
     {"put_variable X1 A1", "put_variable X2 A2", "call u/2"},
     {"X", "Y"},
     "yes 1 [X = a\\r\\nY = a\\r\\n]\nyes 2 [X = b\\r\\nY = a\\r\\n]\nyes 3 [X = c\\r\\nY = a\\r\\n]\n"},
    {"if-then-else, condition true",
     1,
     ifThenElse({"put_atom a A1", "call p/1"}),
     {"X"},
     "yes 1 [X = yes\\r\\n]\n"},
    {"if-then-else, condition false",
     1,
     ifThenElse({"put_atom d A1", "call p/1"}),
     {"X"},
     "yes 1 [X = no\\r\\n]\n"},
    // alt_pop commits to the condition's first solution: its choice points are cut.
    {"if-then-else commits to the condition's first solution",
     2,
     ifThenElse({"put_variable X2 A1", "call p/1"}),
     {"X", "Y"},
     "yes 1 [X = yes\\r\\nY = a\\r\\n]\n"},
    {"negation of a failing goal succeeds", 0, negation({"put_atom d A1", "call p/1"}), {}, "yes 1 []\n"},
    {"negation of a succeeding goal fails", 0, negation({"put_atom a A1", "call p/1"}), {}, "no 1 []\n"},
    {"get_number compares values: 2 and 2.0", 0, {"put_number 2.0 A1", "call num/1"}, {}, "yes 1 []\n"},
    {"get_number: 2 and 3", 0, {"put_number 3 A1", "call num/1"}, {}, "no 1 []\n"},
    {"\"ABC\" head matches 'abc'", 0, {"put_sq_string 'abc' A1", "call dq/1"}, {}, "yes 1 []\n"},
    {"\"ABC\" head does not match \"abc\"", 0, {R"(put_dq_string "abc" A1)", "call dq/1"}, {}, "no 1 []\n"},
    {"\"ABC\" head matches \"ABC\"", 0, {R"(put_dq_string "ABC" A1)", "call dq/1"}, {}, "yes 1 []\n"},
    {"'abc' head matches \"ABC\"", 0, {R"(put_dq_string "ABC" A1)", "call sq/1"}, {}, "yes 1 []\n"},
    {"get_nil against a list",
     0,
     {"put_nil X2", "put_list A1", "set_atom a", "set_value X2", "call e/1"},
     {},
     "no 1 []\n"},
    {"get_nil binds a variable", 1, {"put_variable X1 A1", "call e/1"}, {"X"}, "yes 1 [X = []\\r\\n]\n"},
};

class QueryTable : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryTable, GivesItsAnswers) {
    Machine m;
    installLibrary(m.code);
    const QueryCase& c = GetParam();
    const std::vector<Answer>& answers = m.ask(c.vars, c.body, c.names);
    EXPECT_EQ(describe(answers), c.expected);
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

INSTANTIATE_TEST_SUITE_P(Machine, QueryTable, ::testing::ValuesIn(kQueries), testing::caseName<QueryCase>);

// q(a).  p(X) :- q(X).  ?- p(Y).  The frames and the heap at the answer, slot by slot.
// q(a).  p(X) :- q(X).  ?- p(Y).  p's call of q is its last call: with last calls, p's
// environment is left before q is entered, q's frame takes p's slot and saves the query's
// registers, and q returns straight to the answer cell. Without them (the frames of the
// machine that keeps every environment until its deallocate) q's frame lies above p's and
// returns into p. The answer is the same either way.
TEST(RunLoop, WorkedExample) {
    for (const bool lastCalls : {true, false}) {
        SCOPED_TRACE(lastCalls ? "last calls" : "every environment kept");
        Machine m;
        m.engine.LastCalls = lastCalls;
        m.code.clause("q/1", 0, {"get_atom a A1"});
        const int32_t pClause = m.code.clause("p/1", 1, {"get_variable X1 A1", "put_value X1 A1", "call q/1"});
        const int32_t pDeallocate = pClause + 5;
        const Cell a = Cell::make(Tag::Atom, m.engine.atoms.InternAtom("a"));
        bool inspected = false;
        m.sink.onAnswer = [&](const Answer&) {
            TEngine& e = m.engine;
            inspected = true;
            EXPECT_EQ(e.E, 1);
            EXPECT_EQ(e.B, 0);
            EXPECT_EQ(e.FirstFrame, 5);
            EXPECT_EQ(e.ReadFrame(1), Cell::raw(0, 1));  // the query's frame: no registers saved
            EXPECT_EQ(e.ReadFrame(4), Cell::raw(0, 0));
            // p's frame at 1 + 0 + 4, or q's in its place: both return to the answer
            // cell and save the query's X1.
            EXPECT_EQ(e.ReadFrame(5), Cell::raw(1, 1));
            EXPECT_EQ(e.ReadFrame(6), Cell::raw(e.QueryEnd + 1, 0));
            EXPECT_EQ(e.ReadFrame(8), Cell::raw(1, 0));
            EXPECT_EQ(e.ReadFrame(9), Cell::make(Tag::Ref, 1));
            if (!lastCalls) {
                EXPECT_EQ(e.ReadFrame(10), Cell::raw(5, 1));  // q's frame at 5 + 1 + 4
                EXPECT_EQ(e.ReadFrame(11), Cell::raw(pDeallocate, 0));
            }
            EXPECT_EQ(e.heapAt(1), a);
            EXPECT_EQ(e.TR, 0);  // no choice point: the binding is not trailed
        };
        const std::vector<Answer>& answers = m.ask(1, {"put_variable X1 A1", "call p/1"}, {"Y"});
        EXPECT_TRUE(inspected);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].kind, AnswerKind::Yes);
        EXPECT_EQ(answers[0].serial, 1);
        EXPECT_EQ(answers[0].result, "Y = a\r\n");
        EXPECT_EQ(answers[0].printout, "");
    }
}

TEST(RunLoop, QueryCodeIsGivenBackWhenNothingWasAdded) {
    Machine m;
    m.code.clause("q/1", 0, {"get_atom a A1"});
    const int32_t before = m.engine.CodeTopOf();
    m.ask(0, {"put_atom a A1", "call q/1"});
    EXPECT_EQ(m.engine.CodeTopOf(), before);
}

// p(X) :- ... binds Y after a nested predicate's trust: Y is older than the choice point
// that is newest again after the trust, so the binding must be trailed and undone when
// backtracking into that choice point.
TEST(RunLoop, TrustLeavesBindingsOfOlderCellsTrailed) {
    Machine m;
    m.code.clauses("p/1", 0, {{"get_atom a A1"}, {"get_atom b A1"}});
    // m(Y, X): m(zz, _) :- fail.   m(Y, X) :- Y = X.
    m.code.clauses("m/2", 1,
                   {{"get_atom zz A1", "builtin fail/0"}, {"get_variable X1 A1", "get_value X1 A2"}});
    // ?- make Y's cell younger than any frame slot number, then p(X), m(Y, X).
    const std::vector<Answer>& answers =
        m.ask(3,
              {"put_structure_x pad/8 X3", "set_atom z", "set_atom z", "set_atom z", "set_atom z",
               "set_atom z", "set_atom z", "set_atom z", "set_atom z", "put_variable X2 A1",
               "put_variable X1 A1", "call p/1", "put_value X2 A1", "put_value X1 A2", "call m/2"},
              {"X", "Y"});
    EXPECT_EQ(describe(answers), "yes 1 [X = a\\r\\nY = a\\r\\n]\nyes 2 [X = b\\r\\nY = b\\r\\n]\n");
}

TEST(RunLoop, CallFindsThePredicateByNameInAnyCase) {
    Machine m;
    m.code.clause("foo/0", 0, {});
    // An entry that names the predicate in other letters, as another image may have it.
    const int32_t other = m.engine.registry.count() + 1;
    store::ClauseEntry entry;
    entry.name = store::Name("FOO");
    m.engine.registry.WriteEntry(other, entry);
    m.engine.registry.setCount(other);
    EXPECT_EQ(describe(m.ask(0, {"call #" + std::to_string(other) + " 0"})), "yes 1 []\n");
}

TEST(RunLoop, CallCellOfABuiltinNameRunsTheBuiltin) {
    Machine m;
    const std::vector<Answer>& answers = m.ask(0, {"call nl/0"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].kind, AnswerKind::Yes);
    EXPECT_EQ(answers[0].printout, "\r\n");
}

TEST(RunLoop, UnknownOpcodeIsARunTimeErrorWithoutAnswer) {
    Machine m;
    m.shared.RunState = RunStatus::RunningPieces;
    const std::vector<Answer>& answers = m.ask(0, {"raw 7 0 0"});
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(m.engine.ErrorRaised);
    EXPECT_EQ(m.shared.ErrorText, "Run time error: unknown operation ");
    EXPECT_EQ(m.shared.RunState, RunStatus::Stopped);
}

TEST(RunLoop, FirstErrorOfARunIsTheOneReported) {
    Machine m;
    m.engine.runtimeError("-- first --");
    m.engine.runtimeError("-- second --");
    EXPECT_EQ(m.shared.ErrorText, "-- first --");
    EXPECT_EQ(m.engine.ErrorMessage, "-- second --");
    m.engine.ResetAfterRun();  // the component's reset clears the error
    EXPECT_FALSE(m.engine.ErrorRaised);
}

// Cells of a damaged image: every operand out of range stops the run with a message
// instead of reaching outside the machine's tables.
struct DamagedCase {
    const char* name;
    std::vector<std::string> body;
    std::string_view message;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

const DamagedCase kDamaged[] = {
    {"X register 300", {"put_variable #300 A1"}, kBadRegister},
    {"A register 999", {"set_variable X1", "put_value X1 #999"}, kBadRegister},
    {"negative register", {"set_variable #-1"}, kBadRegister},
    {"list register 256", {"put_list #256 1"}, kBadRegister},
    {"allocate of 300 registers", {"raw 50 0 300"}, kBadRegisterCount},
    {"call with 300 arguments", {"call p/1 #300"}, kBadRegisterCount},
    {"builtin with 300 arguments", {"builtin #19 #300"}, kBadRegisterCount},
    {"predicate index 9999", {"call #9999 0"}, kBadPredicateIndex},
    {"structure of predicate index 0", {"put_structure #0 A1"}, kBadPredicateIndex},
    {"atom index 9999", {"put_atom #9999 A1"}, kBadAtomIndex},
    {"number index 9999", {"put_number #9999 A1"}, kBadNumberIndex},
    {"string index 9999", {"put_dq_string #9999 A1"}, store::kBadQuotedIndex},
    {"jump past the code", {"jump #99999999"}, kBadCodeAddress},
    {"try to address 0", {"try #0"}, kBadCodeAddress},
    {"retry without a choice point", {"retry Next", "Next:"}, kNoChoicePoint},
    {"trust without a choice point", {"trust"}, kNoChoicePoint},
};

class DamagedCode : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedCode, StopsWithAMessage) {
    Machine m;
    m.code.predicate("p/1");
    const std::vector<Answer>& answers = m.ask(1, GetParam().body);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(m.engine.ErrorRaised);
    EXPECT_EQ(m.shared.ErrorText, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Machine, DamagedCode, ::testing::ValuesIn(kDamaged), testing::caseName<DamagedCase>);

TEST(RunLoop, HeadCodeBeyondTheCodeTopIsAnError) {
    Machine m;
    const int32_t index = m.code.predicate("far/0");
    store::ClauseEntry entry = m.engine.registry.ReadEntry(index);
    entry.ordinal = 1;
    entry.code = 1000000;
    m.engine.registry.WriteEntry(index, entry);
    EXPECT_TRUE(m.ask(0, {"call far/0"}).empty());
    EXPECT_EQ(m.shared.ErrorText, kBadCodeAddress);
}

// Overflow of each stack: one program that fits and one that needs one entry more.
struct LimitCase {
    const char* name;
    Limits limits;
    std::string_view message;  // empty: the run fits
};

// A recursion 20 calls deep (through a 20-element list), with one choice point per call
// (the second clause of walk/1 is never reached) and bindings trailed behind them.
void walkProgram(testing::Assembler& code) {
    // walk([_|T]) :- walk(T).   walk([]).
    code.clauses("walk/1", 1,
                 {{"get_list A1", "unify_variable X2", "unify_variable X1", "put_value X1 A1", "call walk/1"},
                  {"get_nil A1"}});
}

std::vector<std::string> walkQuery(int length) {
    std::vector<std::string> body{"put_nil X2"};
    for (int i = 0; i < length; ++i) {
        body.emplace_back("put_list X1");
        body.emplace_back("set_atom a");
        body.emplace_back("set_value X2");
        body.emplace_back("put_value X1 A1");
        body.emplace_back("get_variable X2 A1");
    }
    body.emplace_back("put_value X2 A1");
    body.emplace_back("call walk/1");
    return body;
}

TEST(Limits, LocalStackOverflow) {
    // 20 calls, each with an environment of 4 + 1 slots and a choice point of 1 + 1 + 7.
    Machine fits(Limits{.localSlots = 400});
    walkProgram(fits.code);
    EXPECT_EQ(describe(fits.ask(2, walkQuery(20))), "yes 1 []\n");
    Machine small(Limits{.localSlots = 100});
    walkProgram(small.code);
    EXPECT_TRUE(small.ask(2, walkQuery(20)).empty());
    EXPECT_EQ(small.shared.ErrorText, kLocalOverflow);
}

TEST(Limits, HeapOverflow) {
    Machine fits(Limits{.heapCells = 200});
    walkProgram(fits.code);
    EXPECT_EQ(describe(fits.ask(2, walkQuery(20))), "yes 1 []\n");
    Machine small(Limits{.heapCells = 40});
    walkProgram(small.code);
    EXPECT_TRUE(small.ask(2, walkQuery(20)).empty());
    EXPECT_EQ(small.shared.ErrorText, kHeapOverflow);
}

TEST(Limits, TrailOverflow) {
    // Every get_list of walk/1 binds nothing (the list exists); binding the answer
    // variable through 20 choice points trails it once per level at most. Use a query
    // whose bindings all happen behind a choice point instead: p(X) binds X after try.
    auto program = [](testing::Assembler& code) {
        code.clauses("bind3/3", 0, {{"get_atom a A1", "get_atom a A2", "get_atom a A3"}, {}});
    };
    Machine fits(Limits{.trailEntries = 3});
    program(fits.code);
    EXPECT_EQ(fits.ask(3, {"put_variable X1 A1", "put_variable X2 A2", "put_variable X3 A3", "call bind3/3"})
                  .size(),
              2u);
    Machine small(Limits{.trailEntries = 2});
    program(small.code);
    EXPECT_TRUE(
        small.ask(3, {"put_variable X1 A1", "put_variable X2 A2", "put_variable X3 A3", "call bind3/3"})
            .empty());
    EXPECT_EQ(small.shared.ErrorText, kTrailOverflow);
}

TEST(Limits, AlternativeStackOverflow) {
    auto nested = [](int depth) {
        std::vector<std::string> body;
        for (int i = 0; i < depth; ++i)
            body.emplace_back("alt_push End");
        body.emplace_back("End:");
        return body;
    };
    Machine fits(Limits{.altEntries = 6});
    EXPECT_EQ(describe(fits.ask(0, nested(3))), "yes 1 []\n");
    Machine small(Limits{.altEntries = 6});
    EXPECT_TRUE(small.ask(0, nested(4)).empty());
    EXPECT_EQ(small.shared.ErrorText, kAltOverflow);
}

TEST(Limits, UnificationStackOverflow) {
    // Two terms f(f(f(..., x), x), x) nested to the left: unifying them keeps one
    // pending pair per level.
    auto leftNested = [](int depth, int reg) {
        std::vector<std::string> body{"put_structure_x f/2 X" + std::to_string(reg), "set_atom x",
                                      "set_atom x"};
        for (int i = 1; i < depth; ++i) {
            const int previous = i % 2 == 1 ? reg : reg + 1;
            const int next = i % 2 == 1 ? reg + 1 : reg;
            body.emplace_back("put_structure_x f/2 X" + std::to_string(next));
            body.emplace_back("set_value X" + std::to_string(previous));
            body.emplace_back("set_atom x");
        }
        return body;
    };
    auto program = [&](int depth) {
        std::vector<std::string> body = leftNested(depth, 1);
        std::vector<std::string> second = leftNested(depth, 3);
        body.insert(body.end(), second.begin(), second.end());
        const std::string first = depth % 2 == 1 ? "X1" : "X2";
        const std::string other = depth % 2 == 1 ? "X3" : "X4";
        body.emplace_back("put_value " + first + " A1");
        body.emplace_back("get_value " + other + " A1");
        return body;
    };
    Machine fits(Limits{.pendingCells = 24});
    EXPECT_EQ(describe(fits.ask(4, program(10))), "yes 1 []\n");
    Machine small(Limits{.pendingCells = 24});
    EXPECT_TRUE(small.ask(4, program(14)).empty());
    EXPECT_EQ(small.shared.ErrorText, kPendingOverflow);
}

// VEK_PLAIN in the environment turns the fast paths off for every machine made after it.
TEST(RunLoop, PlainMachineOnDemand) {
    const struct {
        const char* value;  // nullptr: unset
        bool fast;
    } cases[] = {{nullptr, true}, {"1", false}, {"yes", false}, {"0", true}, {"", true}};
    for (const auto& c : cases) {
        if (c.value == nullptr)
            unsetenv("VEK_PLAIN");
        else
            setenv("VEK_PLAIN", c.value, 1);
        Machine m;
        EXPECT_EQ(m.engine.FastPaths, c.fast) << (c.value == nullptr ? "unset" : c.value);
    }
    unsetenv("VEK_PLAIN");
}

// ---- Stop requests and nested runs --------------------------------------------------------

TEST(Stop, PlatformStopFlagEndsALoopingRun) {
    platform::clearStop();
    Machine m;
    m.shared.RunState = RunStatus::RunningPieces;
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::requestStop();
    });
    const std::vector<Answer>& answers = m.ask(0, {"Loop:", "jump Loop"});
    stopper.join();
    platform::clearStop();
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(m.shared.RunState, RunStatus::Stopped);
    EXPECT_FALSE(m.engine.ErrorRaised);
}

TEST(Stop, StopFlagSetByAnAnswerHandlerEndsTheRunBeforeTheNextCell) {
    platform::clearStop();
    Machine m;
    installLibrary(m.code);
    m.sink.onAnswer = [](const Answer&) { platform::requestStop(); };
    const std::vector<Answer>& answers = m.ask(1, {"put_variable X1 A1", "call p/1"}, {"X"});
    platform::clearStop();
    EXPECT_EQ(describe(answers), "yes 1 [X = a\\r\\n]\n");
}

// Ends a test's run, with the platform's stop flag, when nothing else has ended it
// within a few seconds.
class Backstop {
  public:
    Backstop()
        : thread_([this] {
              for (int k = 0; k < 500 && !done_; ++k)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              if (done_) return;
              fired_ = true;
              platform::requestStop();
          }) {}
    ~Backstop() {
        if (thread_.joinable()) finish();
    }
    Backstop(const Backstop&) = delete;
    Backstop& operator=(const Backstop&) = delete;

    // Whether the backstop had to end the run.
    bool finish() {
        done_ = true;
        thread_.join();
        return fired_;
    }

  private:
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

TEST(Stop, MachineRequestFromTheAnswerHandlerEndsTheRunAtThatAnswer) {
    platform::clearStop();
    Machine m;
    installLibrary(m.code);
    m.shared.RunState = RunStatus::RunningPieces;
    m.sink.onAnswer = [&](const Answer&) {
        m.engine.RequestStop();
        // Output ends at once; the query at the poll after the answer cell.
        EXPECT_TRUE(m.engine.AbortOutput);
        EXPECT_EQ(m.shared.RunState, RunStatus::Stopped);
        // Should the request go unseen, the answer cell would report again and again.
        if (m.sink.answers.size() > 3) platform::requestStop();
    };
    EXPECT_EQ(describe(m.ask(1, {"put_variable X1 A1", "call p/1"}, {"X"})), "yes 1 [X = a\\r\\n]\n");
    platform::clearStop();
    EXPECT_EQ(m.shared.RunState, RunStatus::Stopped);
    // The reset after the run drops the request.
    EXPECT_FALSE(m.engine.StopRequested());
    EXPECT_FALSE(m.engine.AbortOutput);
}

// A request made before the run ends it after its first cell, also where the fast paths
// would run the loop's cells without going back to the poll.
TEST(Stop, MachineRequestMadeBeforeTheRunEndsALoopAtOnce) {
    for (bool fastPaths : {true, false}) {
        platform::clearStop();
        Machine m;
        m.engine.FastPaths = fastPaths;
        m.shared.RunState = RunStatus::RunningPieces;
        m.engine.RequestStop();
        Backstop backstop;
        const std::vector<Answer>& answers = m.ask(0, {"Loop:", "jump Loop"});
        EXPECT_FALSE(backstop.finish()) << "fast paths " << fastPaths;
        platform::clearStop();
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(m.shared.RunState, RunStatus::Stopped);
        EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
        EXPECT_FALSE(m.engine.StopRequested());
        EXPECT_FALSE(platform::attentionSet());
    }
}

TEST(Stop, MachineRequestStopsOnlyItsOwnMachineUntilCleared) {
    platform::clearStop();
    Machine idle;
    Machine running;
    installLibrary(running.code);
    idle.engine.RequestStop();
    EXPECT_EQ(describe(running.ask(1, {"put_variable X1 A1", "call p/1"}, {"X"})),
              "yes 1 [X = a\\r\\n]\nyes 2 [X = b\\r\\n]\nyes 3 [X = c\\r\\n]\n");
    EXPECT_TRUE(idle.engine.StopRequested());
    idle.engine.RequestStop();  // twice is one request
    idle.engine.ClearStopRequest();
    EXPECT_FALSE(idle.engine.StopRequested());
    EXPECT_FALSE(platform::attentionSet());
    // A machine that goes away with its request pending takes the request along.
    {
        Machine gone;
        gone.engine.RequestStop();
    }
    EXPECT_FALSE(platform::attentionSet());
}

TEST(NestedRun, AQueryRunFromAnAnswerHandlerEndsTheOuterRun) {
    Machine m;
    installLibrary(m.code);
    bool nested = false;
    m.sink.onAnswer = [&](const Answer&) {
        if (nested) return;
        nested = true;
        m.code.query(1, {"put_variable X1 A1", "call two/1"}, {"Z"});
    };
    const std::vector<Answer>& answers = m.ask(1, {"put_variable X1 A1", "call p/1"}, {"X"});
    EXPECT_EQ(describe(answers), "yes 1 [X = a\\r\\n]\nyes 2 [Z = a\\r\\n]\nyes 3 [Z = b\\r\\n]\n");
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

}  // namespace
}  // namespace vek::machine
