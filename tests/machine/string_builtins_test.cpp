// The character, string, date and random built-ins, run as queries on the machine:
// results, failures for wrong argument kinds, strings that share their store entry,
// the date forms and the random generator's seeding and ranges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "machine/builtins/dates_random.h"
#include "machine/engine.h"
#include "machine_fixture.h"

namespace vek::machine {
namespace {

using testing::describe;
using testing::Machine;

// One query for the machine and the answers it must give. The rows are plain data, so a new case
// needs a new row and no new code.
struct QueryCase {
    const char* name;
    // Number of answer variables of the query. It matches the length of names in the rows below: 0
    // goes with an empty list, 2 with two names.
    int vars;
    // Instructions in source form, one per string, run in order. The arguments go into A1, A2 and
    // so on before the built-in is called in the last string, because the call finds them there.
    std::vector<std::string> body;
    std::vector<std::string> names;
    // The carriage return and line feed after a binding appear here as backslash letters, hence
    // the doubled backslashes in the rows, while the newline at the very end is a real one. A
    // failing query still gives one answer, "no 1 []", and not an empty text.
    const char* answers;  // as describe() writes them
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QueryCase. Without it a failing row would be shown as a dump of its bytes instead of its name.
void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.name;
}

// X1 is the first answer variable; each body loads the arguments and runs the built-in.
const QueryCase kStringCases[] = {
    // ordchr
    {"ordchr code to one-character string",
     1,
     {"put_variable X1 A1", "put_number 65 A2", "builtin ordchr/2"},
     {"C"},
     "yes 1 [C = 'A'\\r\\n]\n"},
    {"ordchr takes the whole part of the code",
     1,
     {"put_variable X1 A1", "put_number 66.9 A2", "builtin ordchr/2"},
     {"C"},
     "yes 1 [C = 'B'\\r\\n]\n"},
    {"ordchr code 200 fails",
     1,
     {"put_variable X1 A1", "put_number 200 A2", "builtin ordchr/2"},
     {"C"},
     "no 1 []\n"},
    {"ordchr code 0 fails",
     1,
     {"put_variable X1 A1", "put_number 0 A2", "builtin ordchr/2"},
     {"C"},
     "no 1 []\n"},
    {"ordchr code 127 is the last",
     1,
     {"put_variable X1 A1", "put_number 127 A2", "builtin ordchr/2"},
     {"C"},
     "yes 1 [C = '\x7f'\\r\\n]\n"},
    {"ordchr atom to code",
     1,
     {"put_atom a A1", "put_variable X1 A2", "builtin ordchr/2"},
     {"N"},
     "yes 1 [N = 97\\r\\n]\n"},
    {"ordchr digit to its character code",
     1,
     {"put_number 5 A1", "put_variable X1 A2", "builtin ordchr/2"},
     {"N"},
     "yes 1 [N = 53\\r\\n]\n"},
    {"ordchr two-digit number fails",
     1,
     {"put_number 12 A1", "put_variable X1 A2", "builtin ordchr/2"},
     {"N"},
     "no 1 []\n"},
    {"ordchr string to code",
     1,
     {R"(put_dq_string "z" A1)", "put_variable X1 A2", "builtin ordchr/2"},
     {"N"},
     "yes 1 [N = 122\\r\\n]\n"},
    {"ordchr byte above 127 of a string",
     1,
     {"put_sq_string '\xe9' A1", "put_variable X1 A2", "builtin ordchr/2"},
     {"N"},
     "yes 1 [N = 233\\r\\n]\n"},
    {"ordchr longer atom fails",
     1,
     {"put_atom ab A1", "put_variable X1 A2", "builtin ordchr/2"},
     {"N"},
     "no 1 []\n"},
    {"ordchr checks a given code",
     0,
     {"put_atom a A1", "put_number 97 A2", "builtin ordchr/2"},
     {},
     "yes 1 []\n"},
    {"ordchr wrong given code fails",
     0,
     {"put_atom a A1", "put_number 98 A2", "builtin ordchr/2"},
     {},
     "no 1 []\n"},
    {"ordchr both unbound fails",
     2,
     {"put_variable X1 A1", "put_variable X2 A2", "builtin ordchr/2"},
     {"C", "N"},
     "no 1 []\n"},
    {"ordchr code an atom fails",
     1,
     {"put_variable X1 A1", "put_atom a A2", "builtin ordchr/2"},
     {"C"},
     "no 1 []\n"},
    {"ordchr of a structure fails",
     1,
     {"put_structure f/1 A1", "set_atom a", "put_variable X1 A2", "builtin ordchr/2"},
     {"N"},
     "no 1 []\n"},
    // converttoquote
    {"converttoquote atom to dq",
     1,
     {"put_atom abc A1", "put_number 2 A2", "put_variable X1 A3", "builtin converttoquote/3"},
     {"S"},
     "yes 1 [S = \"abc\"\\r\\n]\n"},
    {"converttoquote atom to sq",
     1,
     {"put_atom abc A1", "put_number 1 A2", "put_variable X1 A3", "builtin converttoquote/3"},
     {"S"},
     "yes 1 [S = 'abc'\\r\\n]\n"},
    {"converttoquote number to sq for any kind but 2",
     1,
     {"put_number 3.5 A1", "put_number 7 A2", "put_variable X1 A3", "builtin converttoquote/3"},
     {"S"},
     "yes 1 [S = '3.5'\\r\\n]\n"},
    {"converttoquote dq string to sq",
     1,
     {R"(put_dq_string "it's" A1)", "put_number 1 A2", "put_variable X1 A3", "builtin converttoquote/3"},
     {"S"},
     "yes 1 [S = 'it''s'\\r\\n]\n"},
    {"converttoquote bound result fails",
     0,
     {"put_atom abc A1", "put_number 2 A2", "put_atom x A3", "builtin converttoquote/3"},
     {},
     "no 1 []\n"},
    {"converttoquote kind not a number fails",
     1,
     {"put_atom abc A1", "put_atom dq A2", "put_variable X1 A3", "builtin converttoquote/3"},
     {"S"},
     "no 1 []\n"},
    // escapeChr
    {"escapeChr 13 is a carriage return",
     1,
     {"put_number 13 A1", "put_variable X1 A2", "builtin escapeChr/2"},
     {"S"},
     "yes 1 [S = '\\r'\\r\\n]\n"},
    {"escapeChr 255",
     1,
     {"put_number 255 A1", "put_variable X1 A2", "builtin escapeChr/2"},
     {"S"},
     "yes 1 [S = '\xff'\\r\\n]\n"},
    {"escapeChr 0 fails",
     1,
     {"put_number 0 A1", "put_variable X1 A2", "builtin escapeChr/2"},
     {"S"},
     "no 1 []\n"},
    {"escapeChr 256 fails",
     1,
     {"put_number 256 A1", "put_variable X1 A2", "builtin escapeChr/2"},
     {"S"},
     "no 1 []\n"},
    {"escapeChr bound result fails",
     0,
     {"put_number 65 A1", "put_atom a A2", "builtin escapeChr/2"},
     {},
     "no 1 []\n"},
    // sQuoteXdQuote
    {"sQuoteXdQuote sq to dq",
     1,
     {"put_sq_string 'a b' A1", "put_variable X1 A2", "builtin sQuoteXdQuote/2"},
     {"D"},
     "yes 1 [D = \"a b\"\\r\\n]\n"},
    {"sQuoteXdQuote dq to sq",
     1,
     {"put_variable X1 A1", R"(put_dq_string "a b" A2)", "builtin sQuoteXdQuote/2"},
     {"S"},
     "yes 1 [S = 'a b'\\r\\n]\n"},
    {"sQuoteXdQuote equal texts",
     0,
     {"put_sq_string 'ab' A1", R"(put_dq_string "ab" A2)", "builtin sQuoteXdQuote/2"},
     {},
     "yes 1 []\n"},
    {"sQuoteXdQuote compares case",
     0,
     {"put_sq_string 'ab' A1", R"(put_dq_string "AB" A2)", "builtin sQuoteXdQuote/2"},
     {},
     "no 1 []\n"},
    {"sQuoteXdQuote two sq fails",
     0,
     {"put_sq_string 'ab' A1", "put_sq_string 'ab' A2", "builtin sQuoteXdQuote/2"},
     {},
     "no 1 []\n"},
    {"sQuoteXdQuote both unbound fails",
     2,
     {"put_variable X1 A1", "put_variable X2 A2", "builtin sQuoteXdQuote/2"},
     {"A", "B"},
     "no 1 []\n"},
    // isQuote
    {"isQuote sq",
     1,
     {"put_sq_string 'x' A1", "put_variable X1 A2", "builtin isQuote/2"},
     {"K"},
     "yes 1 [K = sq\\r\\n]\n"},
    {"isQuote dq",
     1,
     {R"(put_dq_string "x" A1)", "put_variable X1 A2", "builtin isQuote/2"},
     {"K"},
     "yes 1 [K = dq\\r\\n]\n"},
    {"isQuote wrong atom fails",
     0,
     {R"(put_dq_string "x" A1)", "put_atom sq A2", "builtin isQuote/2"},
     {},
     "no 1 []\n"},
    {"isQuote number kind is not compared",
     0,
     {R"(put_dq_string "x" A1)", "put_number 1 A2", "builtin isQuote/2"},
     {},
     "yes 1 []\n"},
    {"isQuote of an atom fails",
     1,
     {"put_atom x A1", "put_variable X1 A2", "builtin isQuote/2"},
     {"K"},
     "no 1 []\n"},
    // atomic2SQ
    {"atomic2SQ atom",
     1,
     {"put_atom hello A1", "put_variable X1 A2", "builtin atomic2SQ/2"},
     {"S"},
     "yes 1 [S = 'hello'\\r\\n]\n"},
    {"atomic2SQ number",
     1,
     {"put_number 2.5 A1", "put_variable X1 A2", "builtin atomic2SQ/2"},
     {"S"},
     "yes 1 [S = '2.5'\\r\\n]\n"},
    {"atomic2SQ string fails",
     1,
     {"put_sq_string 'x' A1", "put_variable X1 A2", "builtin atomic2SQ/2"},
     {"S"},
     "no 1 []\n"},
    // compareStr
    {"compareStr no ignores case",
     1,
     {"put_atom no A1", "put_atom abc A2", "put_sq_string 'ABC' A3", "put_variable X1 A4",
      "builtin compareStr/4"},
     {"R"},
     "yes 1 [R = 0\\r\\n]\n"},
    {"compareStr yes puts lower case first",
     1,
     {"put_atom yes A1", "put_atom abc A2", "put_sq_string 'ABC' A3", "put_variable X1 A4",
      "builtin compareStr/4"},
     {"R"},
     "yes 1 [R = -1\\r\\n]\n"},
    {"compareStr yes equal texts",
     1,
     {"put_atom yes A1", R"(put_dq_string "abc" A2)", "put_sq_string 'abc' A3", "put_variable X1 A4",
      "builtin compareStr/4"},
     {"R"},
     "yes 1 [R = 0\\r\\n]\n"},
    {"compareStr numbers by value",
     1,
     {"put_atom x A1", "put_number 10 A2", "put_number 9 A3", "put_variable X1 A4", "builtin compareStr/4"},
     {"R"},
     "yes 1 [R = 1\\r\\n]\n"},
    {"compareStr number and text compare as texts",
     1,
     {"put_atom x A1", "put_number 10 A2", "put_sq_string '9' A3", "put_variable X1 A4",
      "builtin compareStr/4"},
     {"R"},
     "yes 1 [R = -1\\r\\n]\n"},
    {"compareStr locale order puts accented e before f",
     1,
     {"put_atom yes A1", "put_sq_string '\xe9t\xe9' A2", "put_atom fa A3", "put_variable X1 A4",
      "builtin compareStr/4"},
     {"R"},
     "yes 1 [R = -1\\r\\n]\n"},
    {"compareStr mode not an atom fails",
     1,
     {"put_number 1 A1", "put_atom a A2", "put_atom b A3", "put_variable X1 A4", "builtin compareStr/4"},
     {"R"},
     "no 1 []\n"},
    // random
    {"random 5 3 fails",
     1,
     {"put_number 5 A1", "put_number 3 A2", "put_variable X1 A3", "builtin random/3"},
     {"R"},
     "no 1 []\n"},
    {"random 3 3 gives 3",
     1,
     {"put_number 3 A1", "put_number 3 A2", "put_variable X1 A3", "builtin random/3"},
     {"R"},
     "yes 1 [R = 3\\r\\n]\n"},
    {"random of a negative bound gives 0",
     1,
     {"put_number -4 A1", "put_variable X1 A2", "builtin random/2"},
     {"R"},
     "yes 1 [R = 0\\r\\n]\n"},
    {"random of 1 gives 0",
     1,
     {"put_number 1 A1", "put_variable X1 A2", "builtin random/2"},
     {"R"},
     "yes 1 [R = 0\\r\\n]\n"},
    {"random with a bound result fails",
     0,
     {"put_number 1 A1", "put_number 0 A2", "builtin random/2"},
     {},
     "no 1 []\n"},
    {"random of an atom fails",
     1,
     {"put_atom a A1", "put_variable X1 A2", "builtin random/2"},
     {"R"},
     "no 1 []\n"},
    // datenow and timenow
    {"datenow with a bound result fails",
     0,
     {"put_sq_string '' A1", "put_atom x A2", "builtin datenow/2"},
     {},
     "no 1 []\n"},
    {"timenow of a number pattern fails",
     1,
     {"put_number 1 A1", "put_variable X1 A2", "builtin timenow/2"},
     {"T"},
     "no 1 []\n"},
    {"datenow of a literal pattern",
     1,
     {R"(put_dq_string "'today'" A1)", "put_variable X1 A2", "builtin datenow/2"},
     {"D"},
     "yes 1 [D = \"today\"\\r\\n]\n"},
    {"datenow result is cut to 32 characters",
     1,
     {"put_sq_string '\"0123456789012345678901234567890123456789\"' A1", "put_variable X1 A2",
      "builtin datenow/2"},
     {"D"},
     "yes 1 [D = '01234567890123456789012345678901'\\r\\n]\n"},
};

// Carries the row as the test parameter. The instantiated suite is called Machine/StringBuiltins,
// so the plain TESTs further down that also use the name StringBuiltins form a suite of their own
// and take no parameter.
class StringBuiltins : public ::testing::TestWithParam<QueryCase> {};

TEST_P(StringBuiltins, Answer) {
    Machine m;
    const QueryCase& c = GetParam();
    // Kind, bindings and number of answers are compared in one text, so an extra solution fails
    // the row too. The values can depend on the argument kinds: compareStr of the numbers 10 and 9
    // gives 1, but of 10 and the string '9' it gives -1, since as texts "1" sorts before "9".
    EXPECT_EQ(describe(m.ask(c.vars, c.body, c.names)), c.answers);
    // Arguments of a wrong kind must make the built-in fail quietly. A machine error is a
    // different outcome, and the answer text alone might not tell the two apart, so the flag is
    // checked as well.
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

// caseName supplies the last part of each test's name. GoogleTest wants these to be unique within
// a suite, so two rows must not share a name.
INSTANTIATE_TEST_SUITE_P(Machine, StringBuiltins, ::testing::ValuesIn(kStringCases),
                         testing::caseName<QueryCase>);

// The cell bound to the query's first variable after a query whose body ends in the
// built-in: the answer handler reads it while the heap is still there.
Cell boundCell(Machine& m, const std::vector<std::string>& body) {
    // Filled in by the handler during the run. If no answer arrives it stays a default cell, which
    // the callers catch by asserting the tag before they use the value.
    Cell bound;
    // The handler holds references to the local cell and to the machine, so it is valid only until
    // this function returns.
    m.sink.onAnswer = [&](const testing::Answer&) {
        // X1 is the register of the query's only answer variable. It may hold just a reference, so
        // the copy is dereferenced in place; otherwise the callers would see a reference cell and
        // not the tag of the bound term.
        bound = m.engine.X(1);
        m.engine.DerefCell(bound);
    };
    // The returned answers are not needed, because the handler has already taken the cell. The
    // name V serves only to declare the variable.
    m.ask(1, body, {"V"});
    // Removes the handler before the local cell goes out of scope. Callers run further queries on
    // the same machine, and a handler left in place would write through a dangling reference.
    m.sink.onAnswer = nullptr;
    return bound;
}

TEST(StringBuiltins, KindConversionsShareTheStoreEntry) {
    Machine m;
    // Taken before the first query, so that the checks count only the entries the two bodies add
    // and do not depend on what a new machine already stores.
    const int32_t before = m.engine.quoted.count();
    const Cell dq =
        boundCell(m, {"put_sq_string 'shared' A1", "put_variable X1 A2", "builtin sQuoteXdQuote/2"});
    // The index check below makes sense only for a string cell, so a wrong tag ends the test here.
    ASSERT_TRUE(dq.is(Tag::DqString));
    EXPECT_EQ(dq.value, before + 1);  // the index of the sq string the body made
    // One new entry serves two strings: the cells differ in their tag and share the index. With 4
    // entries before, the literal becomes entry 5 and the result is also 5; a conversion that
    // stored its own copy would raise the count to 6.
    EXPECT_EQ(m.engine.quoted.count(), before + 1);

    // The same check for the other direction and the other built-in. The text differs from the
    // first one, so it needs a new entry, and the expected before + 2 also shows that the entry of
    // the first query is still counted.
    const Cell sq = boundCell(m, {R"(put_dq_string "again" A1)", "put_number 1 A2", "put_variable X1 A3",
                                  "builtin converttoquote/3"});
    ASSERT_TRUE(sq.is(Tag::SqString));
    EXPECT_EQ(sq.value, before + 2);
    EXPECT_EQ(m.engine.quoted.count(), before + 2);
}

TEST(StringBuiltins, DateOfAnAtomPatternIsAnAtom) {
    Machine m;
    // The result takes the kind of the pattern: an atom here, while the next test gets a
    // single-quoted and a double-quoted string from patterns of those kinds.
    const Cell date = boundCell(m, {"put_atom yyyy A1", "put_variable X1 A2", "builtin datenow/2"});
    // The value is an index into the atom table only if the tag is Atom, so this has to hold
    // before AtomName is called.
    ASSERT_TRUE(date.is(Tag::Atom));
    // MatchesRegex has to match the whole text, so this demands exactly four digits without tying
    // the test to a certain year.
    EXPECT_THAT(std::string(m.engine.atoms.AtomName(date.value)), ::testing::MatchesRegex("[0-9]{4}"));
}

TEST(StringBuiltins, DefaultDateAndTimeForms) {
    Machine m;
    // The date answer is checked completely before the time query runs. Keep that order: the
    // result is held by reference, and the next ask may reuse what it refers to.
    const auto& date = m.ask(1, {"put_sq_string '' A1", "put_variable X1 A2", "builtin datenow/2"}, {"D"});
    ASSERT_EQ(date.size(), 1u);
    // mm/dd/yyyy, a single-quoted string.
    EXPECT_THAT(date[0].result,
                ::testing::MatchesRegex("D = '(0[1-9]|1[0-2])/(0[1-9]|[12][0-9]|3[01])/[0-9]{4}'\r\n"));

    // The pattern is double-quoted this time, which is why the expected text below has double
    // quotes where the date had single ones.
    const auto& time = m.ask(1, {R"(put_dq_string "" A1)", "put_variable X1 A2", "builtin timenow/2"}, {"T"});
    ASSERT_EQ(time.size(), 1u);
    // hh:mm:ss, a double-quoted string.
    EXPECT_THAT(time[0].result,
                ::testing::MatchesRegex("T = \"([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\"\r\n"));
}

// Each built-in is given the other one's pattern. This shows that datenow passes on a date without
// a time of day and timenow a time without a date, and it makes both results independent of the
// clock.
TEST(StringBuiltins, DateHasMidnightAndTimeHasDayZero) {
    Machine m;
    const auto& date =
        m.ask(1, {"put_sq_string 'hh:nn:ss' A1", "put_variable X1 A2", "builtin datenow/2"}, {"D"});
    ASSERT_EQ(date.size(), 1u);
    // The minutes are written nn, because mm stands for the month, as in the pattern of the second
    // query.
    EXPECT_EQ(date[0].result, "D = '00:00:00'\r\n");
    const auto& time =
        m.ask(1, {"put_sq_string 'yyyy-mm-dd' A1", "put_variable X1 A2", "builtin timenow/2"}, {"T"});
    ASSERT_EQ(time.size(), 1u);
    // Day zero is 1899-12-30, so a value that holds only a time of day shows this date whenever
    // the test runs.
    EXPECT_EQ(time[0].result, "T = '1899-12-30'\r\n");
}

// Two draws in quick succession (well within one clock tick) differ: the generator is
// seeded once, not from the clock at every call. Drawing from 10^9 values, equal
// neighbours among 20 draws have a chance of about 2 in 10^8.
TEST(Random, DrawsInOneTickDiffer) {
    Machine m;
    std::set<std::string> results;
    for (int i = 0; i < 20; ++i) {
        const auto& answers =
            m.ask(1, {"put_number 1000000000 A1", "put_variable X1 A2", "builtin random/2"}, {"R"});
        ASSERT_EQ(answers.size(), 1u);
        // The whole binding line stands for the number drawn: equal draws give equal texts, and
        // the set keeps one of them.
        results.insert(answers[0].result);
    }
    // At least 16 of the 20 draws must differ. A generator seeded from the clock at every call
    // would repeat its value within a tick and leave only a few distinct texts, far below this
    // limit.
    EXPECT_GT(results.size(), 15u);
}

TEST(Random, FractionIsBelowOne) {
    Machine m;
    for (int i = 0; i < 50; ++i) {
        // The one argument of random/1 is the result itself, so X1 is put into A1 and boundCell
        // reads the number from there.
        const Cell r = boundCell(m, {"put_variable X1 A1", "builtin random/1"});
        ASSERT_TRUE(r.is(Tag::Number));
        // A number cell holds an index into the number store, not the number, hence the tag check
        // before it and the lookup here.
        const double value = m.engine.numbers.NumberValue(r.value);
        EXPECT_GE(value, 0.0);
        EXPECT_LT(value, 1.0);
    }
}

// A case for drawRandom, which is called directly and not through a query, so that thousands of
// draws stay cheap.
struct RangeCase {
    const char* name;
    // Arity of the built-in including its result argument: 2 takes one bound n, 3 takes lo and hi.
    int32_t arity;
    // With arity 2 only the first bound has a meaning, and the rows put 0 into the second.
    double bounds[2];
    double low, high;  // every draw within [low, high]
    bool coversRange;  // and every integer of the range drawn in 2000 draws
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

// The upper bound is itself excluded: 5 and 8 give 5 to 7. Flooring comes first, so 3.9 acts as 3
// and gives 0 to 2. A bound of 1e15 must still give less than 1e10, and from lo = 2e10 only lo
// itself may come out although hi is 3e10.
const RangeCase kRanges[] = {
    {"zero to n minus 1", 2, {4, 0}, 0, 3, true},
    {"n is floored", 2, {3.9, 0}, 0, 2, true},
    {"lo to hi minus 1", 3, {5, 8}, 5, 7, true},
    {"negative lo counts as 0", 3, {-3, 2}, 0, 1, true},
    {"large n stays below it", 2, {1e15, 0}, 0, 1e10 - 1, false},
    {"lo at the exact limit", 3, {2e10, 3e10}, 2e10, 2e10, true},
};

class RandomRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RandomRanges, StayInRange) {
    const RangeCase& c = GetParam();
    std::set<double> seen;
    // The covered ranges have at most four values, so with evenly spread draws the chance that
    // 2000 of them miss one is practically zero.
    for (int i = 0; i < 2000; ++i) {
        // Set anew for each draw and below the low end of every row, so a call that reports
        // success without storing a number fails the range check.
        double value = -1;
        ASSERT_TRUE(drawRandom(c.arity, c.bounds, value));
        EXPECT_GE(value, c.low);
        EXPECT_LE(value, c.high);
        seen.insert(value);
    }
    if (c.coversRange) {
        // For the first row this is 3 - 0 + 1 = 4 distinct values. The count also catches
        // fractions: a draw of 0.5 lies within the range but would be a fifth member of the set.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.high - c.low + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Machine, RandomRanges, ::testing::ValuesIn(kRanges), testing::caseName<RangeCase>);

TEST(Random, HiBelowLoAndNaNFail) {
    double value = 0;
    // Only a hi below lo is refused. Equal bounds are valid and give lo, as the row "random 3 3
    // gives 3" in the string table shows.
    const double reversed[2] = {5, 3};
    EXPECT_FALSE(drawRandom(3, reversed, value));
    // Comparisons with NaN are false, so a test such as n < 0 does not catch it; drawRandom has to
    // refuse it explicitly or by the way its conditions are put.
    const double nan[2] = {std::nan(""), 0};
    EXPECT_FALSE(drawRandom(2, nan, value));
}

}  // namespace
}  // namespace vek::machine
