// Control cells at the top level of a sentence: the neck jump of a rule, and the
// if-then, if-then-else and disjunction of a body, directive or query, laid around the
// placeholder cell P. (The same constructs inside a parenthesised group are laid down
// by CompileGroup.)
#include "compiler/coding.h"

namespace vek::compiler {

using machine::Op;

// Variables first met above count are forgotten: their next occurrence is a first one
// again, which sets their register afresh. Each keeps the register it had, so that a
// register never stands for two variables of one sentence (a query's answers name
// registers) and variables met first in a later alternative take new ones.
void TCoding::forgetVariablesAbove(int32_t count) {
    for (int32_t k = 1; k <= nameCount_; ++k) {
        const auto slot = static_cast<std::size_t>(k);
        if (seen_[slot] && nameRegister_[slot] > count) seen_[slot] = false;
    }
}

// A variable first met inside one branch of a group would be set only on the paths
// through that branch, yet the goals after the group, and the other branches, use the
// same register. So before the group every such variable gets its register with a
// fresh unbound variable in it; each branch then binds it, and backtracking into the
// next branch undoes that binding.
bool TCoding::allocateGroupVariables(const Token* base, int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
        const Token& token = base[i];
        // An anonymous variable is renamed apart for each occurrence when its part is checked.
        if (token.kind != tkVariable || token.view() == "_") continue;
        const int32_t nameIndex = variableIndex(token.view());
        if (nameIndex == 0) return false;
        if (seen_[static_cast<std::size_t>(nameIndex)]) continue;
        bool first = false;
        const int32_t reg = variableRegister(nameIndex, first);
        if (reg == 0) return false;
        addCell(Op::set_variable, reg);
    }
    return true;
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
