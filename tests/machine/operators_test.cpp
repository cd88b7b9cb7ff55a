// The operator table and ParseSequence: lookups, the trees built for operator sequences,
// the three parse errors, terms that contain themselves and the node limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/engine.h"
#include "machine/operators.h"
#include "machine_fixture.h"

namespace vek::machine {
namespace {

using testing::Machine;
using testing::Terms;

// ---- Table ------------------------------------------------------------------------------

struct EntryRow {
    int32_t index;
    OperatorClass kind;
    const char* name;
    int16_t arity;
    int32_t precedence;
    char left;
    char right;
};

// The order matters because a lookup takes the first match: the two-operand "+" at 1 has to
// precede the one-operand "+" at 3. The function entries take one operand yet carry 'x' on both
// sides, unlike a prefix operator, whose left side is 0.
TEST(OperatorTable, HoldsTheNineteenInitialEntriesInOrder) {
    const EntryRow rows[] = {
        {1, OperatorClass::Operator, "+", 2, 500, 'y', 'y'},
        {2, OperatorClass::Operator, "-", 2, 500, 'y', 'y'},
        {3, OperatorClass::Operator, "+", 1, 200, 0, 'y'},
        {4, OperatorClass::Operator, "-", 1, 200, 0, 'y'},
        {5, OperatorClass::Operator, "*", 2, 400, 'y', 'y'},
        {6, OperatorClass::Operator, "/", 2, 400, 'y', 'y'},
        {7, OperatorClass::Operator, "mod", 2, 300, 'x', 'x'},
        {8, OperatorClass::Operator, "div", 2, 300, 'x', 'x'},
        {9, OperatorClass::Function, "sin", 1, 300, 'x', 'x'},
        {10, OperatorClass::Function, "cos", 1, 300, 'x', 'x'},
        {11, OperatorClass::Function, "ln", 1, 300, 'x', 'x'},
        {12, OperatorClass::Function, "exp", 1, 300, 'x', 'x'},
        {13, OperatorClass::Function, "abs", 1, 300, 'x', 'x'},
        {14, OperatorClass::Function, "sqr", 1, 300, 'x', 'x'},
        {15, OperatorClass::Function, "sqrt", 1, 300, 'x', 'x'},
        {16, OperatorClass::Function, "arctan", 1, 300, 'x', 'x'},
        {17, OperatorClass::Function, "floor", 1, 300, 'x', 'x'},
        {18, OperatorClass::Function, "char", 1, 300, 'x', 'x'},
        {19, OperatorClass::Function, "val", 1, 300, 'x', 'x'},
    };
    OperatorTable table;
    EXPECT_EQ(table.count(), 19);
    for (const EntryRow& row : rows) {
        const OperatorEntry& entry = table.Entry(row.index);
        EXPECT_EQ(entry.kind, row.kind) << row.index;
        EXPECT_EQ(entry.name.view(), row.name) << row.index;
        EXPECT_EQ(entry.arity, row.arity) << row.index;
        EXPECT_EQ(entry.precedence, row.precedence) << row.index;
        EXPECT_EQ(entry.leftType, row.left) << row.index;
        EXPECT_EQ(entry.rightType, row.right) << row.index;
    }
    // Index 0 and the index past the last entry give an entry without a name, so the 0 of a failed
    // lookup can be read like an index.
    EXPECT_TRUE(table.Entry(0).name.empty());
    EXPECT_TRUE(table.Entry(20).name.empty());
}

TEST(OperatorTable, FindOperatorTakesTheFirstEntryOfTheNameAndArity) {
    struct Lookup {
        const char* name;
        // 0 and -1 accept an entry of either arity, 1 and 2 only one with that many operands.
        int32_t filter;
        int32_t index;
    };
    const Lookup lookups[] = {
        {"+", 0, 1},   {"+", 1, 3},   {"+", 2, 1},    {"-", -1, 2},  {"-", 1, 4}, {"MOD", 0, 7},
        {"Sin", 0, 9}, {"sin", 2, 0}, {"val", 1, 19}, {"foo", 0, 0}, {"", 0, 0},  {"*", 1, 0},
    };
    OperatorTable table;
    for (const Lookup& lookup : lookups)
        EXPECT_EQ(table.FindOperator(lookup.name, lookup.filter).index, lookup.index)
            << lookup.name << " filter " << lookup.filter;
    const FoundOperator minus = table.FindOperator("-", 1);
    EXPECT_EQ(minus.precedence, 200);
    EXPECT_EQ(minus.arity, 1);
}

TEST(OperatorTable, AddedEntriesComeAfterAndNeverReplace) {
    OperatorTable table;
    const int32_t pct = table.AddOperator(OperatorClass::Operator, "pct", 1, 700, 'x', 0);
    EXPECT_EQ(pct, 20);
    EXPECT_EQ(table.FindOperator("PCT", 0).index, 20);
    // A second "+" of one operand is shadowed by entry 3; a one-operand "mod" is found
    // only when the filter excludes the two-operand entry 7.
    const int32_t plus = table.AddOperator(OperatorClass::Operator, "+", 1, 900, 0, 'x');
    const int32_t mod = table.AddOperator(OperatorClass::Operator, "mod", 1, 100, 0, 'y');
    EXPECT_EQ(table.FindOperator("+", 1).index, 3);
    EXPECT_NE(plus, 3);
    EXPECT_EQ(table.FindOperator("mod", 0).index, 7);
    EXPECT_EQ(table.FindOperator("mod", 1).index, mod);
    EXPECT_EQ(table.count(), 22);
    // The reset drops the three added entries, so the count goes from 22 back to 19 and "pct" is
    // no longer found.
    table.reset();
    EXPECT_EQ(table.count(), 19);
    EXPECT_EQ(table.FindOperator("pct", 0).index, 0);
}

// ---- Parse ------------------------------------------------------------------------------

// A parse tree as text: an operator node as (name children) with "pre"/"post" for the
// fixity of one-operand operators, a structure as name[children], a group as
// group[...], a sequence of items side by side as seq[...], a leaf as its term.
class TreeText {
  public:
    TreeText(TEngine& engine, const ExprTree& tree) : engine_(engine), tree_(tree) {}

    // Writes the children first, then wraps them by the kind of node. It calls itself once per
    // child, so it suits small trees; the tests on huge and deep terms look at the nodes directly.
    std::string of(int32_t id) const {
        const ExprNode& node = tree_.nodes[static_cast<std::size_t>(id)];
        std::string children;
        for (int32_t i = 1; i <= node.count; ++i)
            children += (i > 1 ? " " : "") + of(tree_.child(node, i));
        switch (node.kind) {
            case NodeKind::Leaf:
                return leaf(node.cell);
            case NodeKind::Operator: {
                // The value of an operator's cell is an atom index, so the name is spelled as in
                // the atom table, not as in the operator table.
                const std::string name(engine_.atoms.AtomName(node.cell.value));
                const char* fixity = node.fixity == Fixity::Prefix    ? "pre "
                                     : node.fixity == Fixity::Postfix ? "post "
                                                                      : "";
                return "(" + std::string(fixity) + name + " " + children + ")";
            }
            case NodeKind::Compound:
                // Groups and sequences share this kind with structures, so their tags are tested
                // first; what is left has a registry index as its tag.
                if (node.cell.is(Tag::Group)) return "group[" + children + "]";
                if (node.cell.is(Tag::OpSeq)) return "seq[" + children + "]";
                return std::string(engine_.registry.ReadEntry(node.cell.tag).name.view()) + "[" + children +
                       "]";
        }
        return "?";
    }

  private:
    std::string leaf(const Cell& cell) const {
        switch (cell.kind()) {
            case Tag::Atom:
                return std::string(engine_.atoms.AtomName(cell.value));
            case Tag::Number:
                return std::string(engine_.numbers.NumberText(cell.value));
            case Tag::Ref:
                return "_";
            // Shows by tag name a term that was left unexpanded, such as the argument of val/1,
            // which prints as <OpSeq>.
            default:
                return std::string("<") + kTagNames[cell.tag] + ">";
        }
    }

    TEngine& engine_;
    const ExprTree& tree_;
};

struct Parsed {
    std::string tree;
    bool errorRaised = false;
    std::string errorText;
};

// Parse a term built on the machine's heap (by the one Terms object of the test).
Parsed parse(Machine& m, const Cell& term) {
    // ParseSequence starts from a heap address, so the term is pushed and H, which then points at
    // it, is passed on.
    m.engine.PushCell(term);
    const int32_t address = m.engine.H;
    ExprTree tree;
    // 1200 is the highest precedence op/3 accepts, so at the outermost level no operator in that
    // range is shut out.
    const int32_t root = ParseSequence(m.engine, tree, address, 1, 1200);
    // The error fields are read from the machine as they stand and nothing here clears them, so a
    // parse after an error needs a new machine to be judged by itself.
    return {TreeText(m.engine, tree).of(root), m.engine.ErrorRaised, m.shared.ErrorText};
}

// The items of a sequence written as words: numbers, atoms, and "(x)" for a group of
// one number.
Cell sequenceOf(Terms& t, const std::vector<std::string>& words) {
    std::vector<Cell> items;
    for (const std::string& word : words) {
        // Cuts the first and last characters: "(1)" gives substr(1, 1), the number 1. A sign has
        // to be a word of its own, since "-3" does not begin with a digit and would become an
        // atom.
        if (word.size() > 2 && word.front() == '(') {
            items.push_back(t.items(Tag::Group, {t.number(word.substr(1, word.size() - 2).c_str())}));
        } else if (std::isdigit(static_cast<unsigned char>(word[0]))) {
            items.push_back(t.number(word.c_str()));
        } else {
            items.push_back(t.atom(word.c_str()));
        }
    }
    return t.items(Tag::OpSeq, items);
}

struct ParseCase {
    const char* name;
    std::vector<std::string> items;
    const char* tree;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// The operator with the higher precedence ends up nearer the root: in 2 + 3 * 4, "+" has 500 and
// "*" 400, so the product is the operand. "-" has 'y' on both sides and would allow either
// grouping of 1 - 2 - 3; the tree fixes the left one. In first position "-" is entry 4 with
// precedence 200, so it takes just the 3.
const ParseCase kParseCases[] = {
    {"equal precedences group to the left", {"1", "-", "2", "-", "3"}, "(- (- 1 2) 3)"},
    {"times binds tighter than a later plus", {"2", "*", "3", "+", "4"}, "(+ (* 2 3) 4)"},
    {"times binds tighter than an earlier plus", {"2", "+", "3", "*", "4"}, "(+ 2 (* 3 4))"},
    {"a sign in first position is a prefix operator", {"-", "3", "+", "4"}, "(+ (pre - 3) 4)"},
    {"a function name before its operand is a prefix operator", {"sin", "1"}, "(pre sin 1)"},
    {"a name in another letter case finds the operator", {"7", "MoD", "2"}, "(MoD 7 2)"},
    {"mod inside a plus", {"1", "+", "7", "mod", "2"}, "(+ 1 (mod 7 2))"},
    {"items side by side", {"(1)", "(2)", "(3)"}, "seq[group[1] group[2] group[3]]"},
    {"a lone sign is the atom", {"-"}, "-"},
    {"a lone binary operator is the atom", {"*"}, "*"},
    {"one number", {"42"}, "42"},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, BuildsTheTree) {
    Machine m;
    Terms t(m);
    const Parsed parsed = parse(m, sequenceOf(t, GetParam().items));
    EXPECT_EQ(parsed.tree, GetParam().tree);
    EXPECT_FALSE(parsed.errorRaised) << parsed.errorText;
}

INSTANTIATE_TEST_SUITE_P(Machine, ParseTable, ::testing::ValuesIn(kParseCases), testing::caseName<ParseCase>);

TEST(ParseSequence, StructuresAndGroupsParseTheirPartsAndValTakesItsArgumentAsItIs) {
    Machine m;
    Terms t(m);
    // The same sequence cell serves three parses: the results go into separate trees, and the term
    // on the heap has to stay as it was.
    const Cell sum = t.items(Tag::OpSeq, {t.number("1"), t.atom("+"), t.number("2")});
    EXPECT_EQ(parse(m, t.structure("f/2", {sum, t.atom("a")})).tree, "f[(+ 1 2) a]");
    EXPECT_EQ(parse(m, t.structure("val/1", {sum})).tree, "val[<OpSeq>]");
    EXPECT_EQ(parse(m, t.items(Tag::Group, {sum, t.number("3")})).tree, "group[(+ 1 2) 3]");
    // sin(1) is a structure whose node names operator entry 9.
    const int32_t address = t.at(t.structure("sin/1", {t.number("1")}));
    ExprTree tree;
    const int32_t root = ParseSequence(m.engine, tree, address, 1, 1200);
    // The structure sin(1) stays a compound node with its operator entry noted in op, whereas the
    // sequence of "sin" and "1" in the table above becomes a prefix operator node.
    EXPECT_EQ(tree.nodes[static_cast<std::size_t>(root)].kind, NodeKind::Compound);
    EXPECT_EQ(tree.nodes[static_cast<std::size_t>(root)].op, 9);
}

TEST(ParseSequence, ANestedSequenceIsParsedInPlaceWithTheSameMaximum) {
    Machine m;
    Terms t(m);
    const Cell product = t.items(Tag::OpSeq, {t.number("2"), t.atom("*"), t.number("3")});
    EXPECT_EQ(parse(m, t.items(Tag::OpSeq, {product, t.atom("+"), t.number("1")})).tree, "(+ (* 2 3) 1)");
    // a + b where at most 400 is allowed.
    Machine n;
    Terms u(n);
    const Cell sum = u.items(Tag::OpSeq, {u.atom("a"), u.atom("+"), u.atom("b")});
    // "*" has precedence 400 and 'y' on its left, so its left operand may reach 400. The nested
    // sum needs 500 and fails, while the product in the first half, 400 under a "+" of 500, fits.
    const Parsed parsed = parse(n, u.items(Tag::OpSeq, {sum, u.atom("*"), u.atom("c")}));
    EXPECT_EQ(parsed.errorText, "-- Operator + precedence error --");
}

TEST(ParseSequence, APostfixOperatorAddedLater) {
    Machine m;
    // 'x' on the left and 0 on the right make a postfix operator; it must be in the table before
    // the parse looks the name up.
    m.engine.operators.AddOperator(OperatorClass::Operator, "pct", 1, 700, 'x', 0);
    Terms t(m);
    EXPECT_EQ(parse(m, sequenceOf(t, {"50", "pct"})).tree, "(post pct 50)");
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> items;
    const char* message;
    const char* tree;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// mod has precedence 300 with 'x' on both sides, so each operand must stay below 300. In 7 mod 2
// mod 3 the last mod becomes the root and its left operand, 7 mod 2, needs 300 itself: that part
// becomes operator_error and the rest of the tree is kept. In the last case the root of the
// right-hand part was written dIv but prints as DIV, because both spellings share the atom that
// was entered first.
const ErrorCase kErrorCases[] = {
    {"mod inside the left operand of mod",
     {"7", "mod", "2", "mod", "3"},
     "-- Operator mod precedence error --",
     "(mod operator_error 3)"},
    {"binary operator last", {"1", "+"}, "-- binary operator + has no operand --", "operator_error"},
    {"binary operator first", {"*", "1"}, "-- binary operator * has no operand --", "operator_error"},
    {"one-operand operator in the middle",
     {"1", "sin", "2"},
     "-- Operator precedence error --",
     "operator_error"},
    {"the name as the atom table holds it",
     {"1", "-", "7", "DIV", "2", "dIv", "3"},
     "-- Operator DIV precedence error --",
     "(- 1 (DIV operator_error 3))"},
};

class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, ReportTheMessageAndLeaveOperatorError) {
    Machine m;
    Terms t(m);
    // An arbitrary mark, compared again after the parse.
    m.engine.P = 77;
    const Parsed parsed = parse(m, sequenceOf(t, GetParam().items));
    EXPECT_TRUE(parsed.errorRaised);
    EXPECT_EQ(parsed.errorText, GetParam().message);
    EXPECT_EQ(parsed.tree, GetParam().tree);
    // Reported through RaiseError: the code pointer is left alone.
    EXPECT_EQ(m.engine.P, 77);
}

INSTANTIATE_TEST_SUITE_P(Machine, ParseErrors, ::testing::ValuesIn(kErrorCases),
                         testing::caseName<ErrorCase>);

TEST(ParseSequence, TheFirstErrorIsReportedAndTheParseGoesOn) {
    Machine m;
    Terms t(m);
    const Cell first = t.items(Tag::OpSeq, {t.number("1"), t.atom("+")});
    const Cell second = t.items(Tag::OpSeq, {t.number("1"), t.atom("sin"), t.number("2")});
    // Both sequences are faulty in different ways, and each leaves its own operator_error. The
    // message is that of the first, and the 5 after them shows that the remaining parts are still
    // parsed.
    const Parsed parsed = parse(m, t.items(Tag::Group, {first, second, t.number("5")}));
    EXPECT_EQ(parsed.errorText, "-- binary operator + has no operand --");
    EXPECT_EQ(parsed.tree, "group[operator_error operator_error 5]");
}

TEST(ParseSequence, ATermInsideItselfIsNotExpandedAgain) {
    Machine m;
    Terms t(m);
    // S = (S + 1) and F = f(F), made by binding variables to terms that hold them.
    const int32_t s = t.var();
    // The variable is made first so that the term can refer to it; writing the term into the
    // variable's cell then closes the loop.
    const Cell sequence = t.items(Tag::OpSeq, {t.ref(s), t.atom("+"), t.number("1")});
    m.engine.WriteCell(s, sequence);
    const int32_t f = t.var();
    const Cell structure = t.structure("f/1", {t.ref(f)});
    m.engine.WriteCell(f, structure);
    // The outer term is expanded once, and where it meets itself it becomes a leaf shown by its
    // tag. Without that check the expansion would have no end.
    EXPECT_EQ(parse(m, sequence).tree, "(+ <OpSeq> 1)");
    EXPECT_EQ(parse(m, structure).tree, "f[<Struct>]");
    EXPECT_FALSE(m.engine.ErrorRaised);
}

TEST(ParseSequence, AnExpressionTooLargeForMemoryStopsTheRun) {
    Machine m;
    Terms t(m);
    // t(k+1) = g(t(k), t(k)) shares its parts: 30 levels on the heap stand for 2^30 nodes.
    Cell term = t.number("1");
    // Each level adds one structure to the heap but doubles the tree, because both arguments are
    // the same term.
    for (int level = 0; level < 30; ++level)
        term = t.structure("g/2", {term, term});
    const int32_t address = t.at(term);
    ExprTree tree;
    ParseSequence(m.engine, tree, address, 1, 1200);
    EXPECT_TRUE(m.engine.ErrorRaised);
    EXPECT_EQ(m.shared.ErrorText, kExpressionTooLarge);
    // The limit has to stop the growth while the tree is being built; the 64 allows a small
    // overshoot.
    EXPECT_LE(static_cast<int32_t>(tree.nodes.size()), kMaxExpressionNodes + 64);
}

TEST(ParseSequence, DeepNestingDoesNotRecurse) {
    Machine m;
    Terms t(m);
    // ((((1) + 1) + 1) ... ), each level a sequence holding the previous one.
    Cell term = t.number("1");
    // Deep enough that one nested call per level would be likely to exhaust the call stack, which
    // is also why the tree is not turned into text here.
    constexpr int kDepth = 200000;
    for (int level = 0; level < kDepth; ++level)
        term = t.items(Tag::OpSeq, {term, t.atom("+"), t.number("1")});
    const int32_t address = t.at(term);
    ExprTree tree;
    const int32_t root = ParseSequence(m.engine, tree, address, 1, 1200);
    EXPECT_FALSE(m.engine.ErrorRaised);
    EXPECT_EQ(tree.nodes[static_cast<std::size_t>(root)].kind, NodeKind::Operator);
    // Each level adds an operator node and a leaf for its "1", and the innermost number is one
    // more: 2 * 200000 + 1 = 400001. The nested sequences add no nodes of their own.
    EXPECT_EQ(tree.nodes.size(), static_cast<std::size_t>(2 * kDepth + 1));
}

}  // namespace
}  // namespace vek::machine
