// The sentence driver: one sentence from one of three sources, piece by piece, into
// top-level parts; the sentence's entry, exit and control cells; clause chaining; and
// the set-up and run of a directive or query.
#include "compiler/coding.h"

#include <algorithm>

namespace vek::compiler {

using machine::Op;

TCoding::TCoding(machine::TEngine& engine, machine::SharedState& shared) : engine_(engine), shared_(shared) {
    sentenceStart_ = engine_.CodeTopOf();
    ResetCoding();
}

void TCoding::ResetCoding() {
    errorReported_ = false;
    varCount_ = 0;
    maxVarCount_ = 0;
    nameCount_ = 0;
    inBody_ = false;
    queryMode_ = false;
    part_.fill(Token{});
    partLen_ = 0;
}

// ---- Sources -----------------------------------------------------------------------------

bool TCoding::nextPiece(SentenceSource source) {
    text_.clear();
    switch (source) {
        case SentenceSource::Pieces:
            if (shared_.RunState != machine::RunStatus::RunningPieces) return false;
            while (shared_.PieceIndex >= 0 &&
                   shared_.PieceIndex < static_cast<int32_t>(shared_.PieceList.size())) {
                const std::string& piece = shared_.PieceList[static_cast<std::size_t>(shared_.PieceIndex++)];
                if (!piece.empty()) {
                    text_.assign(piece);
                    return true;
                }
            }
            shared_.RunState = machine::RunStatus::Stopped;
            return false;
        case SentenceSource::ConsultLines:
            if (shared_.RunState != machine::RunStatus::RunningConsult) return false;
            if (shared_.ConsultIndex >= 0 &&
                shared_.ConsultIndex < static_cast<int32_t>(shared_.ConsultList.size())) {
                text_.assign(shared_.ConsultList[static_cast<std::size_t>(shared_.ConsultIndex++)]);
                text_ += "\r\n";
                return true;
            }
            shared_.RunState = machine::RunStatus::Stopped;
            return false;
        case SentenceSource::ClauseQueue:
            // An empty line inside the queue is skipped; an empty queue ends the source.
            while (!engine_.clauseLines.empty()) {
                text_ = engine_.PopLine();
                if (!text_.empty()) return true;
            }
            return false;
    }
    return false;
}

// ---- One sentence ----------------------------------------------------------------------------

void TCoding::beginSentence() {
    errorReported_ = false;
    queryMode_ = false;
    inBody_ = false;
    headJustCompiled_ = false;
    firstPart_ = true;
    varCount_ = 0;
    maxVarCount_ = 0;
    nameCount_ = 0;
    tokenCount_ = 0;
    anonymousCount_ = 0;
    sentencePredicate_ = 0;
    pendingClause_ = PendingClause{};
    storeWasEmptied_ = false;
    registerName_.fill(0);
    pairCount_ = 0;
    controlDepth_ = 0;
    groupJumpTop_ = 0;

    sentenceLen_ = 0;
    carryLen_ = 0;
    parenDepth_ = 0;
    bracketDepth_ = 0;

    // Prologue: A jumps to B, B allocates (patched at the end), C jumps to the next cell
    // and stands ready for a top-level ";" or "->" of a directive or query.
    sentenceStart_ = engine_.CodeTopOf();
    cellA_ = engine_.ReserveCode();
    engine_.PutCodeAt(cellA_, machine::cell(Op::jump, cellA_ + 1));
    cellB_ = engine_.ReserveCode();
    cellC_ = engine_.ReserveCode();
    engine_.PutCodeAt(cellC_, machine::cell(Op::jump, sentenceStart_ + 4));

    placeholder_ = cellC_;
    neckCell_ = 0;
    topAlternatives_ = 0;
    topIfThen_ = false;
    topElse_ = false;
    topThenJump_ = 0;
    topLastTrust_ = 0;
    headVarCount_ = 0;
    topJumpCount_ = 0;
}

void TCoding::CompileSentence(SentenceSource source) {
    sourceMode_ = source;
    beginSentence();
    if (source == SentenceSource::ClauseQueue) engine_.SplitLongLines();
    if (!readSentence(source) || errorReported_ || engine_.ErrorRaised) {
        abandonSentence();
        return;
    }
    // Epilogue.
    if (!queryMode_) addCell(Op::deallocate);
    engine_.PutCodeAt(cellB_, machine::cell(Op::allocate, 0, static_cast<uint16_t>(maxVarCount_)));
    if (!queryMode_) {
        chainClause();
        return;
    }
    runQuery();
}

void TCoding::roomInSentence(int32_t tokens) {
    const auto wanted = static_cast<std::size_t>(tokens);
    constexpr auto kMost = static_cast<std::size_t>(kSentenceTokens + 1);
    if (sentence_.size() < wanted) sentence_.resize(std::max(wanted, std::min(2 * sentence_.size(), kMost)));
}

bool TCoding::appendSentence(int32_t fromSlot, int32_t toSlot) {
    if (toSlot < fromSlot) return true;
    if (!RangeCheck(sentenceLen_ + (toSlot - fromSlot + 1), kSentenceTokens + 1, RangeKind::SentenceLength))
        return false;
    roomInSentence(sentenceLen_ + (toSlot - fromSlot + 1));
    for (int32_t slot = fromSlot; slot <= toSlot; ++slot)
        sentence_[static_cast<std::size_t>(sentenceLen_++)] = tokens_[static_cast<std::size_t>(slot)];
    return true;
}

bool TCoding::compileTopPart() {
    const Token sep = sentence_[static_cast<std::size_t>(sentenceLen_ - 1)];
    const bool ok = CompileGroup(sentence_.data(), 0, sentenceLen_ - 1, sep, false, 0);
    sentenceLen_ = 0;
    if (!ok) return false;
    if (sep.kind == tkNeck || sep.kind == tkArrow || sep.kind == tkSemicolon || sep.kind == tkEnd)
        return topLevelControl(sep.kind);
    return true;
}

bool TCoding::readSentence(SentenceSource source) {
    bool ended = false;
    while (!ended) {
        if (errorReported_ || engine_.ErrorRaised) return false;
        if (!RangeCheck(sentenceLen_ + carryLen_, kSentenceTokens + 1, RangeKind::SentenceLength))
            return false;
        roomInSentence(sentenceLen_ + carryLen_);
        for (int32_t k = 0; k < carryLen_; ++k)
            sentence_[static_cast<std::size_t>(sentenceLen_++)] = carry_[static_cast<std::size_t>(k)];
        carryLen_ = 0;

        if (!nextPiece(source) || !ScanText()) return false;
        if (engine_.ErrorRaised) return false;
        const int32_t count = tokenCount_;
        ended = count > 0 && tokens_[static_cast<std::size_t>(count)].kind == tkEnd;

        // Brackets over the whole sentence, and the separators outside every bracket.
        int32_t separators = 0;
        for (int32_t slot = 1; slot <= count; ++slot) {
            const uint16_t kind = tokens_[static_cast<std::size_t>(slot)].kind;
            if (kind == tkOpen) {
                ++parenDepth_;
            } else if (kind == tkClose) {
                if (parenDepth_ == 0) return fail("Error: \"(\" mismatch");
                --parenDepth_;
            } else if (kind == tkOpenList) {
                ++bracketDepth_;
            } else if (kind == tkCloseList) {
                if (bracketDepth_ == 0) return fail("Error: \"[\" mismatch");
                --bracketDepth_;
            } else if (parenDepth_ == 0 && bracketDepth_ == 0 && isTopSeparator(kind)) {
                if (separators >= kMaxTopSeparators) return fail("Error: Too many Clauses in one line");
                // The sentence ends at its first end token; only blanks and a comment may
                // follow it (a consult line can have points inside its file name).
                if (kind == tkEnd && slot != count) return fail("Error: Extra character(s) after \".\"");
                pieceSeparators_[static_cast<std::size_t>(separators++)] = slot;
            }
        }
        if (ended) {
            if (bracketDepth_ > 0) return fail("Error: \"]\" mismatch");
            if (parenDepth_ > 0) return fail("Error: \")\" mismatch");
        }

        int32_t carryFrom = 1;
        if (separators > 0) {
            int32_t from = 1;
            for (int32_t k = 0; k < separators; ++k) {
                const int32_t to = pieceSeparators_[static_cast<std::size_t>(k)];
                if (!appendSentence(from, to) || !compileTopPart()) return false;
                from = to + 1;
            }
            carryFrom = from;
        }
        for (int32_t slot = carryFrom; slot <= count; ++slot) {
            if (!RangeCheck(carryLen_ + 1, kCarryTokens + 1, RangeKind::CarryLength)) return false;
            carry_[static_cast<std::size_t>(carryLen_++)] = tokens_[static_cast<std::size_t>(slot)];
        }
    }
    return true;
}

// ---- Epilogue ------------------------------------------------------------------------------------

void TCoding::chainClause() {
    store::Registry& registry = engine_.registry;
    const int32_t head = sentencePredicate_;
    const int32_t clauses = registry.ChainLength(head);
    if (clauses == 1) {
        // The only clause is entered at its allocate cell.
        registry.SetEntryCode(head, cellB_);
    } else if (clauses == 2) {
        // The first clause's choice cell becomes try -> this clause.
        const int32_t firstAllocate = registry.EntryCode(head);
        if (firstAllocate > 1) {
            engine_.PutCodeAt(firstAllocate - 1, machine::cell(Op::try_, cellA_));
            registry.SetEntryCode(head, firstAllocate - 1);
        }
        registry.SetEntryCode(registry.ChainWalk(head, 2), cellA_);
        engine_.PutCodeAt(cellA_, machine::cell(Op::trust, cellA_));
    } else if (clauses > 2) {
        // The previous last clause's trust becomes retry -> this clause.
        const int32_t previous = registry.EntryCode(registry.ChainWalk(head, clauses - 1));
        engine_.PutCodeAt(previous, machine::cell(Op::retry, cellA_));
        registry.SetEntryCode(registry.ChainWalk(head, clauses), cellA_);
        engine_.PutCodeAt(cellA_, machine::cell(Op::trust, cellA_));
    }
    pendingClause_ = PendingClause{};
}

void TCoding::runQuery() {
    engine_.BeginQuery();
    // The variables start unbound: a top-level alternative that does not meet a variable
    // leaves its register unset, and the answer still reads it.
    for (int32_t k = 1; k <= maxVarCount_; ++k) {
        const machine::Cell var = machine::Cell::make(machine::Tag::Ref, engine_.H + 1);
        engine_.PushCell(var);
        engine_.X(k) = var;
    }
    engine_.SetQueryStart(sentenceStart_ + 2);
    engine_.SetAnswerVarCount(0);
    for (int32_t k = 1; k <= maxVarCount_ && k <= nameCount_; ++k) {
        const int32_t nameIndex = registerName_[static_cast<std::size_t>(k)];
        const std::string_view registerName =
            nameIndex > 0 ? names_[static_cast<std::size_t>(nameIndex)].view() : std::string_view();
        engine_.AddAnswerVariable(registerName, names_[static_cast<std::size_t>(k)].view());
    }
    engine_.MarkQueryEnd();
    addCell(Op::answer);
    engine_.AddCode(machine::CodeCell{});
    // The run may compile further sentences with this object (assert, markup loading):
    // nothing of this sentence is used after it.
    engine_.Run();
    engine_.EndQuery();
}

// ---- Failure -------------------------------------------------------------------------------------

void TCoding::undoPendingClause() {
    if (!pendingClause_.active) return;
    store::Registry& registry = engine_.registry;
    if (pendingClause_.added != 0) {
        // Unlink the entry appended to the chain and free it.
        const int32_t head = pendingClause_.head;
        const int32_t length = registry.ChainLength(head);
        if (length >= 2 && registry.ChainWalk(head, length) == pendingClause_.added) {
            store::ClauseEntry before = registry.ReadEntry(registry.ChainWalk(head, length - 1));
            const int32_t beforeIndex = registry.ChainWalk(head, length - 1);
            before.next = 0;
            registry.WriteEntry(beforeIndex, before);
        }
        registry.ClearEntry(pendingClause_.added);
    } else if (pendingClause_.startedHead) {
        // A head without a clause is a placeholder again.
        store::ClauseEntry entry = registry.ReadEntry(pendingClause_.head);
        if (entry.ordinal == 1 && entry.code == 0) {
            entry.ordinal = 0;
            registry.WriteEntry(pendingClause_.head, entry);
        }
    }
    pendingClause_ = PendingClause{};
}

void TCoding::abandonSentence() {
    // No cell of a failed, dropped or unfinished sentence stays in the code store, and
    // no registry entry of its head.
    if (!errorReported_) engine_.ResetCodeStore(sentenceStart_);
    if (sentenceStart_ == 0) storeWasEmptied_ = true;
    if (!storeWasEmptied_) undoPendingClause();
    pendingClause_ = PendingClause{};
}

}  // namespace vek::compiler
