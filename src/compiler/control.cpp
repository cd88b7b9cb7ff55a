// Control cells at the top level of a sentence: the neck jump of a rule, and the
// if-then, if-then-else and disjunction of a body, directive or query, laid around the
// placeholder cell P. (The same constructs inside a parenthesised group are laid down
// by CompileGroup.)
#include "compiler/coding.h"

namespace vek::compiler {

using machine::Op;

// Variables first met above count are forgotten: their next occurrence is a first one
// again and takes a register afresh, from count on.
void TCoding::forgetVariablesAbove(int32_t count) {
    for (int32_t k = 1; k <= nameCount_; ++k) {
        const auto slot = static_cast<std::size_t>(k);
        if (seen_[slot] && nameRegister_[slot] > count) seen_[slot] = false;
    }
    varCount_ = count;
}

bool TCoding::topLevelControl(uint16_t separator) {
    switch (separator) {
        case tkNeck: {
            // J: a jump to the cell after it, rewritten by a top-level ";" or "->".
            neckCell_ = engine_.CodeTopOf() + 1;
            addCell(Op::jump, neckCell_ + 1);
            if (!queryMode_) placeholder_ = neckCell_;
            headVarCount_ = varCount_;
            return true;
        }
        case tkArrow:
            // A second arrow would pop the alternative of the first twice.
            if (topAlternatives_ > 0 || topIfThen_) return fail("Error: syntax error of outmost \"->\"");
            topIfThen_ = true;
            addCell(Op::alt_pop);
            return true;
        case tkSemicolon:
            if (topIfThen_) {
                if (topElse_) return fail("\"->\" syntax error");
                topThenJump_ = addCell(Op::jump);
                engine_.PutCodeAt(placeholder_, machine::cell(Op::alt_push_else, topThenJump_ + 1));
                topElse_ = true;
                // The else branch did not run the condition or the then branch.
                forgetVariablesAbove(headVarCount_);
                return true;
            }
            if (!RangeCheck(topJumpCount_ + 1, kMaxJumps + 1, RangeKind::TopLevelOrs)) return false;
            topJumps_[static_cast<std::size_t>(topJumpCount_++)] = addCell(Op::jump);
            {
                const int32_t trust = addCell(Op::trust);
                if (topLastTrust_ == 0)
                    engine_.PutCodeAt(placeholder_, machine::cell(Op::try_, trust));
                else
                    engine_.PutCodeAt(topLastTrust_, machine::cell(Op::retry, trust));
                topLastTrust_ = trust;
            }
            ++topAlternatives_;
            forgetVariablesAbove(headVarCount_);
            return true;
        case tkEnd: {
            const int32_t next = engine_.CodeTopOf() + 1;
            if (topIfThen_) {
                if (topElse_)
                    engine_.PutCodeAt(topThenJump_, machine::cell(Op::jump, next));
                else
                    engine_.PutCodeAt(placeholder_, machine::cell(Op::alt_push_else, next));
            } else {
                for (int32_t k = 0; k < topJumpCount_; ++k)
                    engine_.PutCodeAt(topJumps_[static_cast<std::size_t>(k)], machine::cell(Op::jump, next));
            }
            return true;
        }
        default:
            return true;
    }
}

}  // namespace vek::compiler
