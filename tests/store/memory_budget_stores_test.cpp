// The tables that grow at run time (atoms, number texts, quoted strings) under the
// process's memory budget: a new entry past the budget is refused with the table's
// message, what the table held stays as it was, and with room again it goes on.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory_budget.h"
#include "store/quoted_store.h"
#include "store/recording_sink.h"
#include "store/symbol_tables.h"

namespace vek::store {
namespace {

using testing::RecordingSink;

class TablesUnderBudget : public ::testing::Test {
  protected:
    void SetUp() override { platform::setMemoryBudget(platform::memoryInUse() + (std::size_t{1} << 20)); }
    void TearDown() override { platform::setMemoryBudget(0); }

    // Adds entries 1, 2, ... until add refuses one; how many it took.
    template <typename Add>
    static int addUntilRefused(Add add) {
        int added = 0;
        while (added < 10000000 && add(added + 1))
            ++added;
        return added;
    }
    // The refusal came once, with message, after the table had taken a fair amount.
    void expectRefused(std::string_view message, int added) {
        EXPECT_GT(added, 100);
        EXPECT_LT(added, 10000000) << "never refused";
        EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(message)});
        EXPECT_TRUE(platform::memoryLimitReached());
    }
    static std::string entry(int n) { return "e" + std::to_string(n); }

    RecordingSink sink;
};

TEST_F(TablesUnderBudget, AtomTable) {
    AtomTable table(&sink);
    const int added = addUntilRefused([&](int n) { return table.InternAtom(entry(n)) == n; });
    expectRefused(kTooManyAtoms, added);
    EXPECT_EQ(table.count(), added);
    EXPECT_EQ(table.AtomName(added), entry(added));
    EXPECT_EQ(table.InternAtom("E1"), 1);  // known atoms are still found
    platform::setMemoryBudget(0);
    EXPECT_EQ(table.InternAtom(entry(added + 1)), added + 1);
    EXPECT_EQ(sink.messages.size(), 1u);
}

TEST_F(TablesUnderBudget, NumberTable) {
    NumberTable table(&sink);
    const int added = addUntilRefused([&](int n) { return table.InternNumber(n + 0.5) == n; });
    expectRefused(kTooManyNumbers, added);
    EXPECT_EQ(table.count(), added);
    EXPECT_EQ(table.NumberValue(added), added + 0.5);
    EXPECT_EQ(table.InternNumber(1.5), 1);
    platform::setMemoryBudget(0);
    EXPECT_EQ(table.InternNumberText("0.25"), added + 1);
    EXPECT_EQ(sink.messages.size(), 1u);
}

TEST_F(TablesUnderBudget, AQuotedStringThatOutgrowsTheBudget) {
    QuotedStore store(sink);
    const int32_t index = store.NewQuoted();
    const std::string piece(1000, 'q');
    const int added = addUntilRefused([&](int) {
        const std::size_t before = store.textOf(index).size();
        store.AppendQuoted(index, piece);
        return store.textOf(index).size() > before;
    });
    expectRefused(kTooManyQuoted, added);
    EXPECT_EQ(store.textOf(index).size(), static_cast<std::size_t>(added) * piece.size());
    platform::setMemoryBudget(0);
    store.AppendQuoted(index, "!");
    EXPECT_EQ(store.textOf(index).back(), '!');
}

}  // namespace
}  // namespace vek::store
