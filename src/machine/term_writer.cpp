// The output pipeline (items, Print, EmitText and the print targets) and the term
// writer. The writer keeps the compound terms it is inside of on an explicit stack, so
// the nesting depth of a term is limited by memory, not by the C++ stack.
#include <algorithm>
#include <string>

#include "machine/engine.h"

namespace vek::machine {

namespace {

constexpr std::size_t kStringItemLength = 32;  // strings travel in items of at most 32 bytes

uint64_t pathKey(const Cell& cell) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(cell.tag)) << 32) | static_cast<uint32_t>(cell.value);
}

bool isCompound(const Cell& cell) {
    return cell.is(Tag::Struct) || cell.is(Tag::ListPair) || cell.is(Tag::OpSeq) || cell.is(Tag::Group);
}

}  // namespace

// ---- Items -------------------------------------------------------------------------------

OutputItem OutputItem::make(ItemKind kind, std::string_view text) {
    OutputItem item;
    item.kind = kind;
    item.length = static_cast<uint8_t>(std::min(text.size(), kTextLength));
    std::copy_n(text.data(), item.length, item.text);
    return item;
}

OutputItem OutputItem::integer(int32_t number) {
    OutputItem item;
    item.kind = ItemKind::Integer;
    item.number = number;
    return item;
}

OutputItem OutputItem::lineBreak() {
    OutputItem item;
    item.kind = ItemKind::LineBreak;
    return item;
}

void TEngine::AddItem(const OutputItem& item, int32_t extraBreaks, bool flush) {
    if (AbortOutput) return;
    if (itemCount_ >= kItemBufferSize) FlushItems();
    items_[static_cast<std::size_t>(itemCount_++)] = item;
    for (int32_t i = 0; i < extraBreaks; ++i) {
        if (itemCount_ >= kItemBufferSize) FlushItems();
        items_[static_cast<std::size_t>(itemCount_++)] = OutputItem::lineBreak();
    }
    if (flush || itemCount_ >= kItemBufferSize) FlushItems();
}

void TEngine::printItem(const OutputItem& item) {
    switch (item.kind) {
        case ItemKind::Integer:
            Print(0, std::to_string(item.number));
            break;
        case ItemKind::NumberText:
        case ItemKind::Text:
            Print(0, item.view());
            break;
        case ItemKind::AnswerName:
            // With several answer variables each binding starts on a line of its own.
            if (AnswerVarCount > 1) Print(1, {});
            Print(0, item.view());
            break;
        case ItemKind::LineBreak:
            Print(1, {});
            break;
    }
}

void TEngine::FlushItems() {
    if (AbortOutput) return;
    for (int32_t i = 0; i < itemCount_; ++i)
        printItem(items_[static_cast<std::size_t>(i)]);
    itemCount_ = 0;
}

std::string& TEngine::printTarget() {
    return DepotOn ? DepotText : shared.PrintoutText;
}

void TEngine::Print(int32_t lineBreaks, std::string_view text) {
    if (CaptureMode) {
        CaptureText += text;
    } else if (!Silent) {
        EmitText(lineBreaks, text);
    }
}

void TEngine::EmitText(int32_t lineBreaks, std::string_view text) {
    PendingLine += text;
    if (lineBreaks == 0) return;
    std::string& target = printTarget();
    target += PendingLine;
    PendingLine.clear();
    for (int32_t i = 0; i < lineBreaks; ++i)
        target += "\r\n";
}

// ---- Term writer -------------------------------------------------------------------------

void TEngine::addText(std::string_view text) {
    AddItem(OutputItem::make(ItemKind::Text, text));
}

void TEngine::addQuoted(std::string_view text, char quote, bool doubled) {
    std::string body;
    body.reserve(text.size());
    for (char c : text) {
        body += c;
        if (doubled && c == quote) body += c;
    }
    addText(std::string_view(&quote, 1));
    for (std::size_t at = 0; at < body.size(); at += kStringItemLength)
        addText(std::string_view(body).substr(at, kStringItemLength));
    addText(std::string_view(&quote, 1));
}

void TEngine::addRecursiveOccurrence() {
    addText("recursive_occurrence");
    addText("_error");
}

// The pair after pair (a list pair's head address), or 0 when its tail is not a pair
// on the heap.
int32_t TEngine::nextListPair(int32_t pair) const {
    Cell tail = heapAt(pair + 1);
    DerefCell(tail);
    if (!tail.is(Tag::ListPair) || tail.value < 1 || tail.value > H) return 0;
    return tail.value;
}

// The number of distinct pairs along the tails from firstPair when the tails lead back
// to a pair already passed (a cyclic list), else INT32_MAX. Brent's cycle search: no
// memory, time linear in the length of the list.
int32_t TEngine::distinctListPairs(int32_t firstPair) const {
    int32_t power = 1;
    int32_t cycleLength = 1;
    int32_t tortoise = firstPair;
    int32_t hare = nextListPair(firstPair);
    while (hare != tortoise) {
        if (hare == 0) return INT32_MAX;
        if (power == cycleLength) {
            tortoise = hare;
            power *= 2;
            cycleLength = 0;
        }
        hare = nextListPair(hare);
        ++cycleLength;
    }
    // The first pair of the cycle: start one pointer cycleLength pairs ahead.
    tortoise = hare = firstPair;
    for (int32_t i = 0; i < cycleLength; ++i)
        hare = nextListPair(hare);
    int32_t before = 0;
    while (tortoise != hare) {
        tortoise = nextListPair(tortoise);
        hare = nextListPair(hare);
        ++before;
    }
    return before + cycleLength;
}

TEngine::Opened TEngine::beginTerm(Cell cell, bool& ok) {
    ok = false;
    if (AbortOutput || cell.tag == 0 || cell.value == 0) return Opened::No;
    if (cell.is(Tag::Ref)) {
        const int32_t address = DerefAddress(cell.value);
        cell = heapAt(address);
        if (cell.isUnboundAt(address)) {
            addText("_");
            AddItem(OutputItem::integer(address));
            ok = true;
            return Opened::No;
        }
    }
    if (isCompound(cell)) {
        // A compound term met again inside itself: a cyclic term. The path list keeps
        // every enclosing term, so each cycle is reported where it closes.
        if (writerPath_.count(pathKey(cell)) != 0) {
            addRecursiveOccurrence();
            return Opened::No;
        }
        WriterFrame frame;
        frame.tag = cell.kind();
        frame.pathCell = cell;
        frame.next = cell.value;
        switch (cell.kind()) {
            case Tag::Struct: {
                const Cell functor = heapAt(cell.value);
                if (functor.is(Tag::EndMark)) return Opened::No;  // no functor cell there
                addText(registry.ReadEntry(functor.tag).name.view());
                addText("(");
                frame.next = cell.value + 1;
                frame.remaining = std::max(functor.value, 0);
                break;
            }
            case Tag::ListPair:
                addText("[");
                frame.remaining = distinctListPairs(cell.value);
                break;
            case Tag::Group:
                addText("(");
                break;
            default:
                break;
        }
        writerPath_.insert(pathKey(cell));
        writerStack_.push_back(frame);
        ok = true;
        return Opened::Yes;
    }
    ok = true;
    switch (cell.kind()) {
        case Tag::Atom:
            addText(atoms.AtomName(cell.value));
            break;
        case Tag::Nil:
            addText("[]");
            break;
        case Tag::Number:
            AddItem(OutputItem::make(ItemKind::NumberText, numbers.Spelling(cell.value).view()));
            break;
        case Tag::DqString:
            addQuoted(quoted.textOf(cell.value), '"', QuoteStrings);
            break;
        case Tag::SqString:
            if (QuoteStrings) {
                addQuoted(quoted.textOf(cell.value), '\'', true);
            } else {
                const std::string_view text = quoted.textOf(cell.value);
                for (std::size_t at = 0; at < text.size(); at += kStringItemLength)
                    addText(text.substr(at, kStringItemLength));
            }
            break;
        default:  // an end mark, a bound Ref that led nowhere, or no valid tag
            ok = false;
            break;
    }
    return Opened::No;
}

int32_t TEngine::nextChild(WriterFrame& frame) {
    const std::string_view separator = CaptureMode ? "," : ", ";
    switch (frame.tag) {
        case Tag::Struct:
            if (frame.remaining <= 0) return 0;
            if (!frame.first) addText(separator);
            frame.first = false;
            --frame.remaining;
            return frame.next++;
        case Tag::OpSeq:
        case Tag::Group: {
            if (frame.next < 1 || heapAt(frame.next).is(Tag::EndMark)) return 0;
            if (!frame.first) addText(frame.tag == Tag::OpSeq ? std::string_view(" ") : separator);
            frame.first = false;
            return frame.next++;
        }
        case Tag::ListPair: {
            if (!frame.atTail) {
                if (frame.next < 1 || frame.next > H) return 0;
                frame.atTail = true;
                return frame.next;
            }
            Cell tail = heapAt(frame.next + 1);
            const int32_t tailAddress = tail.is(Tag::Ref) ? DerefAddress(tail.value) : frame.next + 1;
            DerefCell(tail);
            if (tail.is(Tag::ListPair)) {
                if (--frame.remaining <= 0) {
                    // The tails lead back to a pair already written.
                    addText("|");
                    addRecursiveOccurrence();
                    frame.ok = false;
                    return 0;
                }
                addText(separator);
                frame.next = tail.value;
                frame.atTail = false;
                return nextChild(frame);  // one level: the head of the next pair
            }
            if (tail.isUnboundAt(tailAddress)) {
                addText("|");
                addText("_");
                AddItem(OutputItem::integer(tailAddress));
            } else if (!tail.is(Tag::Nil)) {
                frame.ok = false;  // an improper tail is not written
            }
            return 0;
        }
        default:
            return 0;
    }
}

void TEngine::finishFrame(WriterFrame& frame) {
    switch (frame.tag) {
        case Tag::Struct:
            addText(")");
            break;
        case Tag::ListPair:
            addText("]");
            break;
        case Tag::Group:
            addText(")");
            FlushItems();
            break;
        default:
            break;
    }
    writerPath_.erase(pathKey(frame.pathCell));
}

bool TEngine::WriteTerm(Cell cell) {
    const std::size_t base = writerStack_.size();
    bool ok = false;
    if (beginTerm(cell, ok) == Opened::No) return ok;
    while (writerStack_.size() > base) {
        if (AbortOutput) {
            while (writerStack_.size() > base) {
                writerPath_.erase(pathKey(writerStack_.back().pathCell));
                writerStack_.pop_back();
            }
            return false;
        }
        const std::size_t top = writerStack_.size() - 1;
        const int32_t child = nextChild(writerStack_[top]);
        if (child == 0) {
            finishFrame(writerStack_[top]);
            const bool frameOk = writerStack_[top].ok;
            writerStack_.pop_back();
            if (writerStack_.size() > base)
                writerStack_.back().ok = writerStack_.back().ok && frameOk;
            else
                ok = frameOk;
            continue;
        }
        Cell childCell = heapAt(child);
        DerefCell(childCell);
        bool childOk = false;
        // A child that opens a frame reports into its own frame when that is finished.
        if (beginTerm(childCell, childOk) == Opened::No)
            writerStack_[top].ok = writerStack_[top].ok && childOk;
    }
    return ok;
}

bool TEngine::WriteTermAt(int32_t address) {
    if (address < 1) return false;
    Cell cell = heapAt(address);
    DerefCell(cell);
    return WriteTerm(cell);
}

}  // namespace vek::machine
