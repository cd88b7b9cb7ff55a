// op/3 on the machine: the entries it appends to the operator table, the lookup after a
// second definition of the same name, and its two messages.
#include <gtest/gtest.h>

#include "machine/builtins/operators_builtin.h"
#include "machine/engine.h"
#include "machine_fixture.h"

namespace vek::machine {
namespace {

using testing::Answer;
using testing::describe;
using testing::Machine;

// ?- op(Precedence, Type, Name).
const std::vector<Answer>& defineOperator(Machine& m, const std::string& precedence, const std::string& type,
                                          const std::string& name) {
    // The query has no variables of its own, so a success reads "yes 1 []", without bindings. The
    // precedence is passed as text, which lets a case give a fraction such as 700.5.
    return m.ask(0, {"put_number " + precedence + " A1", "put_atom " + type + " A2",
                     "put_atom " + name + " A3", "builtin op/3"});
}

struct TypeCase {
    const char* name;
    const char* type;
    int16_t arity;
    // 0 stands for a side without an operand: fx has left 0 and right 'x', xf the reverse. The
    // arity is the number of sides that are not 0.
    char left, right;
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.name;
}

const TypeCase kTypes[] = {
    {"fx", "fx", 1, 0, 'x'},     {"fy", "fy", 1, 0, 'y'},     {"xf", "xf", 1, 'x', 0},
    {"yf", "yf", 1, 'y', 0},     {"xfx", "xfx", 2, 'x', 'x'}, {"xfy", "xfy", 2, 'x', 'y'},
    {"yfx", "yfx", 2, 'y', 'x'}, {"yfy", "yfy", 2, 'y', 'y'},
};

class OperatorTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(OperatorTypes, AppendTheirEntry) {
    const TypeCase& c = GetParam();
    Machine m;
    const int32_t before = m.engine.operators.count();
    EXPECT_EQ(describe(defineOperator(m, "650", c.type, "newop")), "yes 1 []\n");
    // Entries are numbered from 1, so the new one sits at the new count. This is an ASSERT because
    // the lines below read that entry and mean nothing if it was not added.
    ASSERT_EQ(m.engine.operators.count(), before + 1);
    const OperatorEntry& entry = m.engine.operators.Entry(before + 1);
    EXPECT_EQ(entry.kind, OperatorClass::Operator);
    EXPECT_EQ(entry.name.view(), "newop");
    EXPECT_EQ(entry.arity, c.arity);
    EXPECT_EQ(entry.precedence, 650);
    EXPECT_EQ(entry.leftType, c.left);
    EXPECT_EQ(entry.rightType, c.right);
}

INSTANTIATE_TEST_SUITE_P(Machine, OperatorTypes, ::testing::ValuesIn(kTypes), testing::caseName<TypeCase>);

TEST(OpBuiltin, SecondDefinitionIsAppendedButNotFound) {
    Machine m;
    defineOperator(m, "700", "xfx", "likes");
    defineOperator(m, "800", "xfx", "likes");
    EXPECT_EQ(m.engine.operators.count(), kInitialOperatorCount + 2);
    // Filter 0 accepts either arity and the search stops at the first match, so the entry with 700
    // hides the later one with 800, though both count.
    EXPECT_EQ(m.engine.operators.FindOperator("likes", 0).precedence, 700);
    EXPECT_EQ(m.engine.operators.FindOperator("LIKES", 2).precedence, 700);
    // A definition with another number of operands is found by its own arity.
    defineOperator(m, "150", "fy", "likes");
    // Filter 1 passes over the two entries with two operands and reaches the third definition;
    // filter 0 still stops at the first.
    EXPECT_EQ(m.engine.operators.FindOperator("likes", 1).precedence, 150);
    EXPECT_EQ(m.engine.operators.FindOperator("likes", 0).precedence, 700);
}

TEST(OpBuiltin, LongNameIsCutTo32Characters) {
    Machine m;
    const std::string name(40, 'q');
    defineOperator(m, "500", "yfx", name);
    // The newest entry has the index count(), so it can be read without a lookup by name.
    EXPECT_EQ(m.engine.operators.Entry(m.engine.operators.count()).name.view(), std::string(32, 'q'));
}

struct PrecedenceCase {
    const char* name;
    const char* precedence;
    int32_t stored;
};

void PrintTo(const PrecedenceCase& c, std::ostream* os) {
    *os << c.name;
}

// Out of range or not whole: the message, and the entry added with the clamped value.
const PrecedenceCase kBadPrecedences[] = {
    {"zero", "0", 1},
    {"negative", "-5", 1},
    {"above 1200", "1300", 1200},
    {"fraction", "700.5", 700},
};

class BadPrecedence : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(BadPrecedence, ReportsAndStillAdds) {
    const PrecedenceCase& c = GetParam();
    Machine m;
    const auto& answers = defineOperator(m, c.precedence, "xfx", "foo");
    // An error ends the run without an answer, which differs from a "no"; the entry is there all
    // the same, as the last check shows.
    EXPECT_TRUE(answers.empty()) << describe(answers);
    EXPECT_TRUE(m.engine.ErrorRaised);
    EXPECT_EQ(m.shared.ErrorText, kPrecedenceOutOfRange);
    // The literal pins the wording, which the constant alone would let change unnoticed.
    EXPECT_EQ(m.shared.ErrorText, "-- Error: Precedence is out of range in op/3 --");
    EXPECT_EQ(m.engine.operators.FindOperator("foo", 2).precedence, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Machine, BadPrecedence, ::testing::ValuesIn(kBadPrecedences),
                         testing::caseName<PrecedenceCase>);

// Both ends belong to the range: 1 and 1200 pass unchanged, while 0 and 1300 in the table above
// are reported.
TEST(OpBuiltin, PrecedenceLimitsAreAccepted) {
    Machine m;
    EXPECT_EQ(describe(defineOperator(m, "1", "xfx", "low")), "yes 1 []\n");
    Machine n;
    EXPECT_EQ(describe(defineOperator(n, "1200", "xfx", "high")), "yes 1 []\n");
    EXPECT_FALSE(n.engine.ErrorRaised);
    EXPECT_EQ(n.engine.operators.FindOperator("high", 0).precedence, 1200);
}

TEST(OpBuiltin, WrongSpecifierReportsAndAddsNothing) {
    for (const char* type : {"xy", "xfz", "fxx", "f", "xfxf", "yff"}) {
        // A shared machine would still hold the message of the specifier before, and the check
        // below could pass on it.
        Machine m;
        const auto& answers = defineOperator(m, "200", type, "foo");
        EXPECT_TRUE(answers.empty()) << type;
        EXPECT_EQ(m.shared.ErrorText, "-- Error: Specifier is wrong in op/3 --") << type;
        EXPECT_EQ(m.engine.operators.count(), kInitialOperatorCount) << type;
    }
}

TEST(OpBuiltin, PrecedenceMessageComesFirstWhenBothAreWrong) {
    Machine m;
    defineOperator(m, "0", "xy", "foo");
    EXPECT_EQ(m.shared.ErrorText, "-- Error: Precedence is out of range in op/3 --");
    // A bad precedence alone still adds an entry; here the bad specifier keeps the table unchanged
    // although its own message is not the one shown.
    EXPECT_EQ(m.engine.operators.count(), kInitialOperatorCount);
}

TEST(OpBuiltin, WrongArgumentKindsFail) {
    // An argument of the wrong kind makes op/3 fail with "no" and no error. Each query spoils one
    // argument: an atom as precedence, a quoted string as type, then a string as name.
    Machine a;
    EXPECT_EQ(describe(a.ask(0, {"put_atom x A1", "put_atom xfx A2", "put_atom foo A3", "builtin op/3"})),
              "no 1 []\n");
    Machine b;
    EXPECT_EQ(describe(b.ask(
                  0, {"put_number 700 A1", "put_sq_string 'xfx' A2", "put_atom foo A3", "builtin op/3"})),
              "no 1 []\n");
    Machine c;
    EXPECT_EQ(describe(c.ask(
                  0, {"put_number 700 A1", "put_atom xfx A2", R"(put_dq_string "foo" A3)", "builtin op/3"})),
              "no 1 []\n");
    EXPECT_EQ(c.engine.operators.count(), kInitialOperatorCount);
    EXPECT_FALSE(c.engine.ErrorRaised);
}

}  // namespace
}  // namespace vek::machine
