// Arithmetic evaluation below the level that Prolog programs see: shapes, signed numbers,
// the symbolic rules for signed terms, flattening of results, and evaluation of terms
// that are odd, cyclic or deeply nested. The results that programs print are covered by
// the golden programs in tests/programs/arithmetic.
#include <gtest/gtest.h>

#include <string>

#include "machine/arithmetic.h"
#include "machine/engine.h"
#include "machine_fixture.h"

namespace vek::machine {
namespace {

using testing::Machine;
using testing::Terms;

// A term as the writer prints it.
std::string text(Machine& m, const Cell& cell) {
    m.engine.PendingLine.clear();
    m.engine.WriteTerm(cell);
    m.engine.FlushItems();
    std::string written = m.engine.PendingLine;
    m.engine.PendingLine.clear();
    return written;
}

Cell evaluate(Machine& m, Terms& t, const Cell& term) {
    return EvaluateTerm(m.engine, t.at(term));
}

TEST(Shapes, RowsColumnsAndMatrices) {
    Machine m;
    Terms t(m);
    auto n = [&](const char* number) { return t.number(number); };
    auto group = [&](std::vector<Cell> items) { return t.items(Tag::Group, items); };
    auto rows = [&](std::vector<Cell> items) { return group({t.items(Tag::OpSeq, items)}); };
    struct Expected {
        const char* name;
        Cell value;
        int32_t rows;
        int32_t columns;
    };
    const Expected cases[] = {
        {"(1, 2, 3)", group({n("1"), n("2"), n("3")}), 1, 3},
        {"((1) (2) (3))", rows({group({n("1")}), group({n("2")}), group({n("3")})}), 3, 1},
        {"((1, 2) (3, 4) (5, 6))",
         rows({group({n("1"), n("2")}), group({n("3"), n("4")}), group({n("5"), n("6")})}), 3, 2},
        {"((1, 2, 3)): one-item groups around a row", group({group({n("1"), n("2"), n("3")})}), 1, 3},
        {"((1, 2) (3)): rows of different lengths", rows({group({n("1"), n("2")}), group({n("3")})}), 0, 0},
        {"((1)): one row of one", rows({group({n("1")})}), 0, 0},
        {"(5)", group({n("5")}), 0, 0},
        {"((1) 2): a row that is not a group", rows({group({n("1")}), n("2")}), 0, 0},
        {"5", n("5"), 0, 0},
    };
    for (const Expected& expected : cases) {
        const Shape shape = ShapeOf(m.engine, expected.value);
        EXPECT_EQ(shape.rows, expected.rows) << expected.name;
        EXPECT_EQ(shape.columns, expected.columns) << expected.name;
    }
}

TEST(SignedNumbers, ASignAndANumber) {
    Machine m;
    Terms t(m);
    struct Expected {
        const char* name;
        Cell value;
        bool signedNumber;
        double number;
    };
    const Expected cases[] = {
        {"- 5", t.items(Tag::OpSeq, {t.atom("-"), t.number("5")}), true, -5},
        {"+ 2.5", t.items(Tag::OpSeq, {t.atom("+"), t.number("2.5")}), true, 2.5},
        {"- a", t.items(Tag::OpSeq, {t.atom("-"), t.atom("a")}), false, 0},
        {"* 5", t.items(Tag::OpSeq, {t.atom("*"), t.number("5")}), false, 0},
        {"- 5 6", t.items(Tag::OpSeq, {t.atom("-"), t.number("5"), t.number("6")}), false, 0},
        {"(- 5)", t.items(Tag::Group, {t.atom("-"), t.number("5")}), false, 0},
        {"5", t.number("5"), false, 0},
    };
    for (const Expected& expected : cases) {
        double value = 0;
        EXPECT_EQ(SignedNumber(m.engine, expected.value, value), expected.signedNumber) << expected.name;
        if (expected.signedNumber) {
            EXPECT_EQ(value, expected.number) << expected.name;
        }
    }
}

TEST(Symbolic, ASignedTermInAGroupFoldsItsSignOnlyForAtomsNumbersAndGroups) {
    Machine m;
    Terms t(m);
    const Cell a = t.atom("a");
    // a - (- (1, 2)) and a - (- f(x)).
    const Cell negatedGroup =
        t.items(Tag::Group,
                {t.items(Tag::OpSeq, {t.atom("-"), t.items(Tag::Group, {t.number("1"), t.number("2")})})});
    const Cell negatedStructure =
        t.items(Tag::Group, {t.items(Tag::OpSeq, {t.atom("-"), t.structure("f/1", {t.atom("x")})})});
    EXPECT_EQ(text(m, Sub(m.engine, a, negatedGroup)), "a + (1, 2)");
    EXPECT_EQ(text(m, Sub(m.engine, a, negatedStructure)), "a - (- f(x))");
    EXPECT_EQ(text(m, Add(m.engine, a, negatedStructure)), "a + (- f(x))");
    // - b written as a sequence of two items, without a group.
    const Cell negated = t.items(Tag::OpSeq, {t.atom("-"), t.atom("b")});
    EXPECT_EQ(text(m, Sub(m.engine, a, negated)), "a + b");
    EXPECT_EQ(text(m, Add(m.engine, a, negated)), "a - b");
    // A sequence that begins with an operator is grouped by Add, any sequence by Sub.
    const Cell product = t.items(Tag::OpSeq, {t.atom("b"), t.atom("*"), t.atom("c")});
    EXPECT_EQ(text(m, Add(m.engine, a, product)), "a + b * c");
    EXPECT_EQ(text(m, Sub(m.engine, a, product)), "a - (b * c)");
    const Cell operatorFirst = t.items(Tag::OpSeq, {t.atom("*"), t.atom("b"), t.atom("c")});
    EXPECT_EQ(text(m, Add(m.engine, a, operatorFirst)), "a + (* b c)");
    EXPECT_FALSE(m.engine.ErrorRaised);
}

TEST(EvaluateTerm, FlattensASequenceResultThatHoldsSequences) {
    Machine m;
    Terms t(m);
    // S - (- b) with S = a + c: Sub gives (S', +, b) with the sequence S' = a + c as its
    // first item; the result is one flat sequence of five items.
    const Cell s = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("c")});
    const Cell negated = t.items(Tag::Group, {t.items(Tag::OpSeq, {t.atom("-"), t.atom("b")})});
    const Cell result = evaluate(m, t, t.items(Tag::OpSeq, {s, t.atom("-"), negated}));
    ASSERT_TRUE(result.is(Tag::OpSeq));
    int32_t items = 0;
    for (Cell item = m.engine.heapAt(result.value); !item.is(Tag::EndMark);
         item = m.engine.heapAt(result.value + ++items))
        EXPECT_FALSE(item.is(Tag::OpSeq)) << "item " << items + 1;
    EXPECT_EQ(items, 5);
    EXPECT_EQ(m.engine.heapAt(result.value + 5), Cell::make(Tag::EndMark, 5));
    EXPECT_EQ(text(m, result), "a + c + b");
}

TEST(EvaluateTerm, TheOperatorOfAnAtomIsLookedUpAgainAfterTheTablesChange) {
    Machine m;
    Terms t(m);
    const Cell plus = t.atom("+");
    const Cell sum = t.items(Tag::OpSeq, {t.number("2"), plus, t.number("3")});
    EXPECT_EQ(text(m, evaluate(m, t, sum)), "5");
    EXPECT_EQ(m.engine.BinaryOperatorOf(plus.value).sign, '+');
    // The image loader may write another name at an index already in use.
    m.engine.atoms.StoreAtom(plus.value, "*");
    EXPECT_EQ(m.engine.BinaryOperatorOf(plus.value).sign, '*');
    EXPECT_EQ(text(m, evaluate(m, t, sum)), "6");
    // A name that is no operator at all.
    m.engine.atoms.StoreAtom(plus.value, "plus");
    EXPECT_EQ(m.engine.BinaryOperatorOf(plus.value).index, 0);
    // op/3 may add the name as a binary operator.
    m.engine.operators.AddOperator(OperatorClass::Operator, "plus", 2, 500, 'y', 'x');
    EXPECT_NE(m.engine.BinaryOperatorOf(plus.value).index, 0);
    EXPECT_EQ(m.engine.BinaryOperatorOf(plus.value).sign, 0);
}

TEST(EvaluateTerm, OddTermsGiveAValueWithoutAnError) {
    Machine m;
    Terms t(m);
    const int32_t variable = t.var();
    EXPECT_EQ(evaluate(m, t, t.ref(variable)), Cell::make(Tag::Ref, variable));
    EXPECT_TRUE(evaluate(m, t, t.items(Tag::OpSeq, {})).is(Tag::EndMark));
    EXPECT_TRUE(evaluate(m, t, t.items(Tag::Group, {})).is(Tag::Group));
    // F = f(F + 1): the inner occurrence is left as it is.
    const int32_t f = t.var();
    const Cell structure = t.structure("f/1", {t.items(Tag::OpSeq, {t.ref(f), t.atom("+"), t.number("1")})});
    m.engine.WriteCell(f, structure);
    const Cell value = evaluate(m, t, structure);
    EXPECT_TRUE(value.is(Tag::Struct));
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

TEST(EvaluateTerm, DeepNestingDoesNotRecurse) {
    Machine m;
    Terms t(m);
    constexpr int kDepth = 200000;
    Cell sum = t.number("0");
    for (int level = 0; level < kDepth; ++level)
        sum = t.items(Tag::OpSeq, {t.number("1"), t.atom("+"), sum});
    EXPECT_EQ(text(m, evaluate(m, t, sum)), "200000");
    Cell groups = t.number("7");
    for (int level = 0; level < kDepth; ++level)
        groups = t.items(Tag::Group, {groups});
    EXPECT_EQ(text(m, evaluate(m, t, t.items(Tag::OpSeq, {groups, t.atom("*"), t.number("2")}))), "14");
    Cell terms = t.atom("zero");
    for (int level = 0; level < kDepth; ++level)
        terms = t.structure("s/1", {terms});
    EXPECT_TRUE(evaluate(m, t, terms).is(Tag::Struct));
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

}  // namespace
}  // namespace vek::machine
