// Wide and deep documents: 100,000 siblings and 10,000 levels of nesting convert without
// touching the C++ stack per node, in the order the levels imply.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "convert/fact_checker.h"
#include "convert/fact_match.h"
#include "convert/markup.h"
#include "convert/query_convert.h"

namespace vek::convert {
namespace {

using testing::FactReader;
using testing::Term;

std::string repeat(std::string_view unit, int times) {
    std::string out;
    out.reserve(unit.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

std::vector<Term> readFacts(std::string facts) {
    FactReader reader(std::move(facts));
    auto read = reader.readAll();
    EXPECT_TRUE(read) << reader.error();
    return read ? *read : std::vector<Term>{};
}

TEST(LargeDocuments, HundredThousandSingleTagSiblings) {
    auto [root, facts] = MarkupToFacts(repeat("<i n=\"1\"/>", 100000));
    const std::vector<Term> read = readFacts(facts);
    ASSERT_EQ(read.size(), 100000u);
    const std::string parent = read[0].args[0].text;
    for (const Term& fact : read) {
        ASSERT_EQ(fact.text, root);
        ASSERT_EQ(fact.args[0].text, parent);
        ASSERT_EQ(fact.args[3].text, "singleTag");
    }
}

// Every element gets its own children's functor: 100,000 distinct names, each followed
// at once by its child's fact.
TEST(LargeDocuments, HundredThousandElementSiblings) {
    auto [root, facts] = MarkupToFacts(repeat("<i>t</i>", 100000));
    const std::vector<Term> read = readFacts(facts);
    ASSERT_EQ(read.size(), 200000u);
    std::set<std::string> children;
    for (std::size_t i = 0; i < read.size(); i += 2) {
        const Term& element = read[i];
        const Term& text = read[i + 1];
        ASSERT_EQ(element.text, root);
        ASSERT_EQ(text.text, element.args[3].text);
        ASSERT_EQ(text.args[0].text, root);
        ASSERT_EQ(text.args[1].text, "t");
        ASSERT_TRUE(children.insert(element.args[3].text).second);
    }
}

TEST(LargeDocuments, TenThousandLevelsDeep) {
    constexpr int kDepth = 10000;
    auto [root, facts] = MarkupToFacts(repeat("<a>", kDepth) + "x" + repeat("</a>", kDepth));
    const std::vector<Term> read = readFacts(facts);
    ASSERT_EQ(read.size(), static_cast<std::size_t>(kDepth + 1));
    // Each level's functor is the child name of the level above, whose functor is its parent.
    EXPECT_EQ(read[0].text, root);
    for (int level = 1; level <= kDepth; ++level) {
        ASSERT_EQ(read[level].text, read[level - 1].args[3].text) << level;
        ASSERT_EQ(read[level].args[0].text, read[level - 1].text) << level;
    }
    EXPECT_EQ(read[kDepth].args[1].text, "x");
    EXPECT_EQ(read[kDepth].args[3].text, "none");
}

// Nested elements of one name, each level holding a single tag of the same name and
// a sibling after it: the end tags pair up level by level.
TEST(LargeDocuments, DeepSameNameWithSingleTags) {
    constexpr int kDepth = 10000;
    auto [root, facts] = MarkupToFacts(repeat("<a><a/>", kDepth) + repeat("</a><b/>", kDepth));
    const std::vector<Term> read = readFacts(facts);
    // Per level: the element, its single-tag child; then, closing, one b per level.
    ASSERT_EQ(read.size(), static_cast<std::size_t>(3 * kDepth));
    for (int level = 0; level < kDepth; ++level) {
        ASSERT_EQ(read[2 * level].args[1].text, "a");
        ASSERT_EQ(read[2 * level + 1].args[3].text, "singleTag");
    }
    // After the innermost level, the b siblings come level by level from the inside out.
    for (int k = 0; k < kDepth; ++k) {
        const Term& single = read[2 * kDepth + k];
        ASSERT_EQ(single.args[1].text, "b");
        ASSERT_EQ(single.text, read[2 * (kDepth - 1 - k)].text) << k;
    }
}

TEST(LargeDocuments, DeepDocumentWithMissingEndTag) {
    constexpr int kDepth = 10000;
    std::string error;
    auto [root, facts] = MarkupToFacts(repeat("<a>", kDepth) + repeat("</a>", kDepth - 1), &error);
    EXPECT_EQ(facts, "");
    EXPECT_EQ(error, "Starting and Ending tags about a are not paired.");
}

TEST(LargeDocuments, LongFactsTextBreaksIntoShortLines) {
    auto [root, lines] = MarkupToFactLines(repeat("<i>t</i>", 20000));
    const std::vector<Term> read = readFacts(lines);
    EXPECT_EQ(read.size(), 40000u);
}

}  // namespace
}  // namespace vek::convert
