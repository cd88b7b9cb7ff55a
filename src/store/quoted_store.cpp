// The quoted-string store: creation, reading and comparison of the texts of string cells,
// with the store's four run-time messages.
#include "store/quoted_store.h"

#include <algorithm>

#include "platform/collation.h"
#include "platform/memory_budget.h"
#include "store/names.h"

namespace vek::store {

int32_t QuotedStore::NewQuoted() {
    if (count_ >= kMaxQuoted) {
        // The count stays at the limit, so every index it covers has a record.
        errors_.runtimeError(kTooManyQuoted);
        return 0;
    }
    ++count_;
    const auto slot = static_cast<std::size_t>(count_);
    // DropLastQuoted lowers the count but keeps the slot. With strings 1 to 3 there are 4 slots;
    // after a drop the count is 2, and the next call clears and reuses slot 3 instead of adding
    // one.
    if (slot < texts_.size())
        texts_[slot].clear();
    else
        texts_.emplace_back();
    return count_;
}

void QuotedStore::AppendQuoted(int32_t index, std::string_view text) {
    if (!valid(index)) {
        errors_.runtimeError(kBadQuoted);
        return;
    }
    std::string& target = texts_[static_cast<std::size_t>(index)];
    const std::size_t needed = target.size() + text.size();
    // A string that outgrows the memory budget ends the run as the store's limit does.
    if (needed > target.capacity()) {
        const std::size_t doubled = std::max(needed, 2 * target.capacity());
        if (platform::memoryAllows(doubled, platform::Refusal::Try)) {
            target.reserve(doubled);
        } else if (platform::memoryAllows(needed)) {
            // Half of what the budget has left, not a byte at a time.
            target.reserve(std::max(needed, std::min(doubled, platform::memoryRoom() / 2)));
        } else {
            errors_.runtimeError(kTooManyQuoted);
            return;
        }
    }
    target.append(text);
}

int32_t QuotedStore::QuotedLength(int32_t index) {
    if (!valid(index)) {
        errors_.runtimeError(kBadQuotedIndex);
        return 0;
    }
    return static_cast<int32_t>(texts_[static_cast<std::size_t>(index)].size());
}

int QuotedStore::QuotedChar(int32_t index, int32_t position) {
    if (!valid(index)) {
        errors_.runtimeError(kBadQuotedIndex);
        return 0;
    }
    const std::string& text = texts_[static_cast<std::size_t>(index)];
    if (position < 1 || static_cast<std::size_t>(position) > text.size()) {
        errors_.runtimeError(kBadQuotedPosition);
        return 0;
    }
    // Through unsigned char, so a byte above 127 does not come out negative; position 1 reads
    // text[0].
    return static_cast<unsigned char>(text[static_cast<std::size_t>(position) - 1]);
}

bool QuotedStore::QuotedText(int32_t index, std::string& out) {
    if (!valid(index)) {
        errors_.runtimeError(kBadQuotedIndex);
        return false;
    }
    out = texts_[static_cast<std::size_t>(index)];
    return true;
}

std::string_view QuotedStore::textOf(int32_t index) const {
    if (!valid(index)) return {};
    // The view points into the store. Changing or dropping this string, or a NewQuoted that makes
    // the vector grow, can invalidate it.
    return texts_[static_cast<std::size_t>(index)];
}

int QuotedStore::CompareQuoted(int32_t a, int32_t b, bool caseSensitive) {
    // Tested before the indices are checked, so two equal bad indices give 0 without a message.
    if (a == b) return 0;
    // A bad index reports its message and compares as an empty text.
    std::string first, second;
    QuotedText(a, first);
    QuotedText(b, second);
    if (!caseSensitive) {
        first = upperKey(first);
        second = upperKey(second);
    }
    return platform::compareLocale(first, second);
}

void QuotedStore::DropLastQuoted() {
    if (count_ < 1) return;
    // The swap releases the string's memory, which clear() need not do.
    std::string().swap(texts_[static_cast<std::size_t>(count_)]);
    --count_;
}

bool QuotedStore::IsDots(int32_t index) const {
    if (!valid(index)) return false;
    const std::string& text = texts_[static_cast<std::size_t>(index)];
    // The empty test is needed because find_first_not_of also returns npos for an empty text.
    return !text.empty() && text.size() <= 3 && text.find_first_not_of('.') == std::string::npos;
}

void QuotedStore::FreeAllQuoted() {
    texts_.clear();
    texts_.shrink_to_fit();
    // Without this slot the next NewQuoted would put string 1 at position 0, and index 1 would lie
    // past the end.
    texts_.emplace_back();  // slot 0 unused
    count_ = 0;
}

}  // namespace vek::store
