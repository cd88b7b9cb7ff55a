// The built-in dispatcher and the bodies built so far (true, fail, print, nl and the
// built-ins without effect), and the fact collection that factstolist will drive.
#include <gtest/gtest.h>

#include "machine/engine.h"
#include "machine_fixture.h"

namespace vek::machine {
namespace {

using testing::Answer;
using testing::describe;
using testing::Machine;

struct BuiltinCase {
    const char* name;
    int vars;
    std::vector<std::string> body;
    const char* answers;   // as describe() writes them
    const char* printout;  // of the first answer
};

void PrintTo(const BuiltinCase& c, std::ostream* os) {
    *os << c.name;
}

const BuiltinCase kBuiltins[] = {
    {"true", 0, {"builtin true/0"}, "yes 1 []\n", ""},
    {"TRUE in capitals is true", 0, {"builtin TRUE/0"}, "yes 1 []\n", ""},
    {"fail", 0, {"builtin fail/0"}, "no 1 []\n", ""},
    {"print of no arguments", 0, {"builtin print/0"}, "yes 1 []\n", ""},
    {"print writes its arguments one after another",
     1,
     {"set_variable X1", "put_atom a A1", R"(put_dq_string "b" A2)", "put_sq_string 'c''d' A3",
      "put_number 2 A4", "put_value X1 A5", "builtin print/5"},
     "yes 1 []\n",
     "a\"b\"c'd2_1"},
    {"print quotes a single-quoted text inside a structure",
     0,
     {"put_structure f/1 A1", "set_string 'x y'", "builtin print/1"},
     "yes 1 []\n",
     "f('x y')"},
    {"print follows a variable to its value",
     1,
     {"put_variable X1 A1", "put_sq_string 'it''s' A2", "get_value X1 A2", "put_value X1 A1",
      "builtin print/1"},
     "yes 1 []\n",
     "it's"},
    {"nl ends the line", 0, {"put_atom x A1", "builtin print/1", "builtin nl/0"}, "yes 1 []\n", "x\r\n"},
    {"trace, notrace, traceall succeed",
     0,
     {"builtin trace/0", "builtin notrace/0", "builtin traceall/0"},
     "yes 1 []\n",
     ""},
    {"doit3 succeeds without effect",
     0,
     {"put_atom a A1", "put_atom b A2", "put_atom c A3", "builtin doit3/3"},
     "yes 1 []\n",
     ""},
    {"a code no row has succeeds", 0, {"builtin #14 #0"}, "yes 1 []\n", ""},
    {"a code above the table succeeds", 0, {"builtin #500 #0"}, "yes 1 []\n", ""},
};

class BuiltinTable : public ::testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinTable, Runs) {
    Machine m;
    const BuiltinCase& c = GetParam();
    const auto& answers = m.ask(c.vars, c.body);
    EXPECT_EQ(describe(answers), c.answers);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers[0].printout, c.printout);
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

INSTANTIATE_TEST_SUITE_P(Machine, BuiltinTable, ::testing::ValuesIn(kBuiltins),
                         testing::caseName<BuiltinCase>);

TEST(Builtins, CaptureModeSkipsBuiltins) {
    Machine m;
    m.sink.answers.clear();
    m.code.query(0, {"builtin fail/0", "builtin var/1"}, {}, [&] { m.engine.CaptureMode = true; });
    ASSERT_EQ(m.sink.answers.size(), 1u);
    EXPECT_EQ(m.sink.answers[0].kind, AnswerKind::Yes);
    EXPECT_FALSE(m.engine.ErrorRaised);
}

// A built-in in the middle of a clause leaves the clause's registers, environment and
// continuation as they were.
TEST(Builtins, CallerStateSurvivesABuiltin) {
    Machine m;
    // r(X, Y) :- print(X), Y = X (by eq), nl.
    m.code.clause("eq/2", 1, {"get_variable X1 A1", "get_value X1 A2"});
    m.code.clause("r/2", 2,
                  {"get_variable X1 A1", "get_variable X2 A2", "put_value X1 A1", "builtin print/1",
                   "put_value X2 A1", "put_value X1 A2", "call eq/2", "builtin nl/0"});
    const auto& answers = m.ask(1, {"put_atom v A1", "put_variable X1 A2", "call r/2"}, {"Y"});
    EXPECT_EQ(describe(answers), "yes 1 [Y = v\\r\\n]\n");
    EXPECT_EQ(answers[0].printout, "v\r\n");
}

// ---- Fact collection ---------------------------------------------------------------------
//
// The factstolist body is not written yet; the tests stand in for it from the answer
// handler of a query ?- L = _: at the query's last cell they push the built-in's frame
// and start the collection into L. When the collection ends it continues at the answer
// cell, which reports L.

struct Collected {
    std::string result;
    std::vector<Answer> answers;
};

Collected collect(Machine& m, const char* predicate) {
    const int32_t functor = m.code.predicate(predicate);
    const store::ClauseEntry entry = m.engine.registry.ReadEntry(functor);
    int32_t head = 0;
    const int32_t headCode = m.engine.registry.HeadCode(entry.name.view(), entry.arity, head);
    m.sink.onAnswer = [&m, functor, headCode, arity = entry.arity](const Answer&) {
        if (m.sink.answers.size() != 1) return;
        TEngine& e = m.engine;
        e.P = e.QueryEnd;
        e.Allocate(e.VarCount, false);
        Cell list = e.X(1);
        e.DerefCell(list);
        e.StartFactCollection(functor, arity, headCode, list);
    };
    Collected result;
    result.answers = m.ask(1, {"set_variable X1"}, {"L"});
    m.sink.onAnswer = nullptr;
    if (result.answers.size() == 2) result.result = result.answers[1].result;
    return result;
}

TEST(FactCollection, CollectsTheFactsInClauseOrderAndSkipsRules) {
    Machine m;
    // p(a, 1).  p(X, Y) :- q(X, Y).  p(b, 2).
    m.code.clauses(
        "p/2", 2,
        {{"get_atom a A1", "get_number 1 A2"},
         {"get_variable X1 A1", "get_variable X2 A2", "put_value X1 A1", "put_value X2 A2", "call q/2"},
         {"get_atom b A1", "get_number 2 A2"}});
    const Collected collected = collect(m, "p/2");
    EXPECT_EQ(collected.result, "L = [p(a, 1), p(b, 2)]\r\n") << describe(collected.answers);
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
    // Every deallocate cell is back.
    for (int32_t address = 1; address <= m.engine.CodeTopOf(); ++address)
        EXPECT_NE(m.engine.ReadCode(address).opcode, static_cast<uint16_t>(Op::collect_fact)) << address;
}

TEST(FactCollection, RulesOnlyGiveTheEmptyList) {
    Machine m;
    m.code.clauses("r/1", 1,
                   {{"get_variable X1 A1", "put_value X1 A1", "call q/1"},
                    {"get_variable X1 A1", "put_value X1 A1", "builtin print/1"}});
    EXPECT_EQ(collect(m, "r/1").result, "L = []\r\n");
}

TEST(FactCollection, SingleFact) {
    Machine m;
    m.code.clause("s/1", 0, {"get_atom a A1"});
    EXPECT_EQ(collect(m, "s/1").result, "L = [s(a)]\r\n");
}

TEST(FactCollection, FollowsAJumpBetweenChoiceCellAndAllocate) {
    Machine m;
    // Two clauses of t/1; the first one's allocate is reached through a jump, as after
    // the clauses were reordered.
    const int32_t first = m.engine.CodeTopOf() + 1;
    m.code.emit({"try Second", "jump Body", "raw 0 0 0", "Body:", "allocate 0", "get_atom a A1", "deallocate",
                 "Second:", "trust", "allocate 0", "get_atom b A1", "deallocate"});
    const int32_t head = m.engine.registry.RegisterPredicate("t", 1, store::RegisterMode::NewClause);
    m.engine.registry.SetEntryCode(head, first);
    m.engine.registry.RegisterPredicate("t", 1, store::RegisterMode::NewClause);
    m.engine.registry.SetEntryCode(m.engine.registry.ChainWalk(head, 2), first + 7);
    EXPECT_EQ(collect(m, "t/1").result, "L = [t(a), t(b)]\r\n");
}

TEST(FactCollection, CollectFactCellOutsideACollectionActsAsDeallocate) {
    Machine m;
    const int32_t clause = m.code.clause("w/0", 0, {});
    // Turn the clause's deallocate into a collect_fact cell, as a damaged image might.
    m.engine.PutCodeAt(clause + 2, cell(Op::collect_fact));
    EXPECT_EQ(describe(m.ask(0, {"call w/0"})), "yes 1 []\n");
}

}  // namespace
}  // namespace vek::machine
