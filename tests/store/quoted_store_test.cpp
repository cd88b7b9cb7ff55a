// The quoted-string store: its texts, its limit and its four run-time messages.
#include "store/quoted_store.h"

#include <string>

#include <gtest/gtest.h>

#include "store/recording_sink.h"

namespace vek::store {
namespace {

using testing::RecordingSink;

class QuotedStoreTest : public ::testing::Test {
  protected:
    // Adds a string holding text and returns its index. The index is not checked here, so use this
    // only while the store is below its limit, where NewQuoted does not return 0.
    int32_t make(std::string_view text) {
        const int32_t index = store.NewQuoted();
        store.AppendQuoted(index, text);
        return index;
    }

    // Must stay declared before store: members are constructed in declaration order, and store is
    // initialised with the sink.
    RecordingSink sink;
    QuotedStore store{sink};
};

TEST_F(QuotedStoreTest, StringsAreBuiltByAppending) {
    // Both strings exist before the first append, which shows that an older string can still grow
    // and that the newer one stays empty meanwhile.
    const int32_t first = store.NewQuoted();
    const int32_t second = store.NewQuoted();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    store.AppendQuoted(first, "hello");
    store.AppendQuoted(first, ", world");
    std::string text = "unchanged";
    // The text replaces what the variable held; it is not appended to "unchanged".
    EXPECT_TRUE(store.QuotedText(first, text));
    EXPECT_EQ(text, "hello, world");
    // 5 bytes of "hello" and 7 of ", world".
    EXPECT_EQ(store.QuotedLength(first), 12);
    EXPECT_EQ(store.QuotedLength(second), 0);
    EXPECT_EQ(store.textOf(first), "hello, world");
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(QuotedStoreTest, QuotedCharChecksIndexAndPosition) {
    // Three bytes, so positions 1 to 3 are valid. The last byte must come back as 233; read as a
    // signed char it would be -23.
    const int32_t index = make("ab\xe9");
    struct Case {
        int32_t index;
        int32_t position;
        int expected;
        std::string_view message;  // empty: none
    };
    const Case cases[] = {
        {index, 1, 'a', {}},
        {index, 3, 0xe9, {}},  // bytes read unsigned
        {index, 0, 0, kBadQuotedPosition},
        {index, 4, 0, kBadQuotedPosition},  // length + 1
        {index, -1, 0, kBadQuotedPosition},
        {0, 1, 0, kBadQuotedIndex},
        {index + 1, 1, 0, kBadQuotedIndex},
    };
    for (const Case& c : cases) {
        // The sink accumulates, so it is emptied for each row to compare that row's messages
        // alone.
        sink.messages.clear();
        EXPECT_EQ(store.QuotedChar(c.index, c.position), c.expected) << c.index << "," << c.position;
        if (c.message.empty())
            EXPECT_TRUE(sink.messages.empty());
        else
            EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(c.message)});
    }
}

TEST_F(QuotedStoreTest, BadIndicesReportTheirMessages) {
    make("x");
    // With one string stored, 2 is the first index above the count.
    for (int32_t bad : {0, -1, 2}) {
        sink.messages.clear();
        EXPECT_EQ(store.QuotedLength(bad), 0);
        std::string text = "unchanged";
        EXPECT_FALSE(store.QuotedText(bad, text));
        EXPECT_EQ(text, "unchanged");
        store.AppendQuoted(bad, "y");
        EXPECT_EQ(store.textOf(bad), "");
        EXPECT_FALSE(store.IsDots(bad));
        // Five calls leave exactly three messages, so at least two of them report nothing. The
        // comparison also fixes the order and the different text of the last one.
        EXPECT_EQ(sink.messages,
                  (std::vector<std::string>{std::string(kBadQuotedIndex), std::string(kBadQuotedIndex),
                                            std::string(kBadQuoted)}))
            << bad;
    }
    // The refused appends have not touched the one valid string.
    EXPECT_EQ(store.textOf(1), "x");
}

TEST_F(QuotedStoreTest, TheStringAfterTheLimitIsRefused) {
    for (int32_t k = 1; k <= kMaxQuoted; ++k)
        ASSERT_EQ(store.NewQuoted(), k);
    EXPECT_TRUE(sink.messages.empty());
    // Indices start at 1, so 0 can stand for a refusal.
    EXPECT_EQ(store.NewQuoted(), 0);
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kTooManyQuoted)});
    // The count stays at the limit, so every valid index still has its record.
    EXPECT_EQ(store.count(), kMaxQuoted);
    EXPECT_EQ(store.QuotedLength(kMaxQuoted), 0);
    // Dropping one string makes room for one more, which gets the same last index. The message
    // count below is still 1, so neither step reports anything.
    store.DropLastQuoted();
    EXPECT_EQ(store.NewQuoted(), kMaxQuoted);
    EXPECT_EQ(sink.messages.size(), 1u);
}

TEST_F(QuotedStoreTest, CompareQuoted) {
    const int32_t lower = make("abc");
    const int32_t upper = make("ABC");
    const int32_t other = make("abd");
    const int32_t copy = make("abc");
    // The last argument selects whether case counts: "abc" and "ABC" differ with true and are
    // equal with false. The sign gives the order, -1 when the first text is the smaller.
    EXPECT_EQ(store.CompareQuoted(lower, copy, true), 0);
    EXPECT_NE(store.CompareQuoted(lower, upper, true), 0);
    EXPECT_EQ(store.CompareQuoted(lower, upper, false), 0);
    EXPECT_EQ(store.CompareQuoted(lower, other, true), -1);
    EXPECT_EQ(store.CompareQuoted(other, upper, false), 1);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(QuotedStoreTest, AnIndexComparedWithItselfIsEqualEvenWhenBad) {
    // The store is still empty, so 7 and -2 are both bad; equal indices give 0 without a message.
    EXPECT_EQ(store.CompareQuoted(7, 7, true), 0);
    EXPECT_EQ(store.CompareQuoted(-2, -2, false), 0);
    EXPECT_TRUE(sink.messages.empty());
    // Two different indices are read, and a bad one reports.
    const int32_t text = make("a");
    // The bad index reports, and "a" compares as greater, the same result an empty text would
    // give.
    EXPECT_EQ(store.CompareQuoted(text, 9, true), 1);
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kBadQuotedIndex)});
}

TEST_F(QuotedStoreTest, DropLastQuotedGivesTheIndexBackEmpty) {
    make("kept");
    make("dropped");
    store.DropLastQuoted();
    EXPECT_EQ(store.count(), 1);
    EXPECT_EQ(store.QuotedLength(2), 0);
    EXPECT_EQ(sink.messages.size(), 1u);  // index 2 is gone
    const int32_t again = store.NewQuoted();
    EXPECT_EQ(again, 2);
    // The reissued index must not show the text "dropped" of its former string.
    EXPECT_EQ(store.textOf(again), "");
    EXPECT_EQ(store.textOf(1), "kept");

    // Two strings are left, so the third drop meets an empty store. The count must stop at 0, or
    // the next index would not be 1.
    store.DropLastQuoted();
    store.DropLastQuoted();
    store.DropLastQuoted();  // nothing left to drop
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.NewQuoted(), 1);
}

TEST_F(QuotedStoreTest, IsDots) {
    struct Case {
        std::string_view text;
        bool dots;
    };
    const Case cases[] = {{".", true}, {"..", true},  {"...", true}, {"....", false},
                          {"", false}, {".a", false}, {"a", false},  {". ", false}};
    // Only one to three dots and nothing else qualify. Every case adds a string of its own, so the
    // index tested moves up by one each time.
    for (const Case& c : cases)
        EXPECT_EQ(store.IsDots(make(c.text)), c.dots) << '"' << c.text << '"';
}

TEST_F(QuotedStoreTest, FreeAllQuotedEmptiesTheStore) {
    make("one");
    make("two");
    store.FreeAllQuoted();
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.QuotedLength(1), 0);
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kBadQuotedIndex)});
    // Numbering starts again at 1, so an index kept from before FreeAllQuoted can name a different
    // string afterwards.
    EXPECT_EQ(make("three"), 1);
    EXPECT_EQ(store.textOf(1), "three");
}

}  // namespace
}  // namespace vek::store
