// The sentence parser: groups are split into parts, each part is checked and brought
// into the one shape the code generator takes (a name, optionally an argument list in
// parentheses, a separator), and bracket pairs and argument counts are worked out.
#include "compiler/coding.h"

namespace vek::compiler {

namespace {

const Token kCommaToken = Token::make(tkComma, ",");
const Token kOpenToken = Token::make(tkOpen, "(");
const Token kCloseToken = Token::make(tkClose, ")");

bool isInfixOperator(std::string_view text) {
    return text == "=" || text == "==" || text == "\\=" || text == "\\==" || text == "<" || text == "=<" ||
           text == ">" || text == ">=" || text == "is" || text == "iS" || text == "=..";
}

// not, noT, nOt, nOT: the name that negates the group after it.
bool isNotName(const Token& token) {
    const std::string_view text = token.view();
    return token.kind == tkName && text.size() == 3 && text[0] == 'n' && (text[1] == 'o' || text[1] == 'O') &&
           (text[2] == 't' || text[2] == 'T');
}

// The partner of the "(" at begin within [begin, end), or -1.
int32_t closingParen(const Token* base, int32_t begin, int32_t end) {
    int32_t depth = 0;
    for (int32_t i = begin; i < end; ++i) {
        if (base[i].kind == tkOpen) {
            ++depth;
        } else if (base[i].kind == tkClose) {
            if (--depth == 0) return i;
        }
    }
    return -1;
}

// True when the ")" at end - 1 closes the "(" at begin: the count of the brackets in
// between never goes below zero.
bool enclosesAll(const Token* base, int32_t begin, int32_t end) {
    int32_t depth = 0;
    for (int32_t i = begin + 1; i < end - 1; ++i) {
        if (base[i].kind == tkOpen) {
            ++depth;
        } else if (base[i].kind == tkClose && --depth < 0) {
            return false;
        }
    }
    return true;
}

// A separator inside a negated group: "," and ";" or "|" swap (De Morgan).
uint16_t negatedSeparator(uint16_t kind) {
    if (kind == tkComma) return tkSemicolon;
    if (kind == tkSemicolon || kind == tkBar) return tkComma;
    return kind;
}

}  // namespace

// ---- Groups ---------------------------------------------------------------------------------

bool TCoding::CompileGroup(const Token* base, int32_t begin, int32_t end, Token finalSep, bool negate,
                           int32_t depth) {
    // Each nested group strips at least one pair of parentheses from a part of at most
    // 511 tokens, so the depth stays below 256; the bound keeps that explicit.
    if (depth > kMaxPartTokens / 2 + 1)
        return RangeCheck(kMaxPartTokens + 1, kMaxPartTokens + 1, RangeKind::PartLength);
    if (finalSep.kind == tkArrow || finalSep.kind == tkSemicolon) finalSep = kCommaToken;

    while (end - begin >= 2 && base[begin].kind == tkOpen && base[end - 1].kind == tkClose &&
           enclosesAll(base, begin, end)) {
        ++begin;
        --end;
    }

    // Split: count separators, alternatives and the arrow, with the split's messages,
    // before any part is compiled.
    int32_t paren = 0, bracket = 0, separators = 0, alternatives = 1;
    bool arrow = false;
    for (int32_t i = begin; i <= end; ++i) {
        uint16_t kind = i < end ? base[i].kind : finalSep.kind;
        if (i < end) {
            if (kind == tkClose) {
                if (paren == 0) return fail("Error: \"(\" mismatch");
                --paren;
                continue;
            }
            if (kind == tkCloseList) {
                if (bracket == 0) return fail("Error: \"[\" mismatch");
                --bracket;
                continue;
            }
            if (kind == tkOpen) ++paren;
            if (kind == tkOpenList) ++bracket;
            if (paren != 0 || bracket != 0 || !isGroupSeparator(kind)) continue;
        }
        if (kind == tkArrow && separators > 0) return fail("Error: syntax error of \"->\"");
        if (++separators > kMaxGroupSeparators) return fail("Error: Too many Clauses in one line");
        if (kind == tkArrow) arrow = true;
        if (i < end) {
            if (negate) kind = negatedSeparator(kind);
            if (kind == tkSemicolon || kind == tkBar) ++alternatives;
        }
    }

    // Control cells before the first part.
    if ((arrow || alternatives >= 2) && !allocateGroupVariables(base, begin, end)) return false;
    int32_t firstCell = 0;
    if (arrow) {
        addCell(machine::Op::alt_push_else);
        firstCell = engine_.CodeTopOf();
    } else if (alternatives >= 2) {
        addCell(machine::Op::try_);
        firstCell = engine_.CodeTopOf();
    }
    if (firstCell != 0) ++controlDepth_;
    const int32_t groupVarCount = varCount_;
    const int32_t jumpBase = groupJumpTop_;
    int32_t lastTrust = 0, thenJump = 0, alternative = 1;
    bool elseBranch = false;

    bool ok = true;
    uint16_t previousSep = tkNone;
    int32_t partBegin = begin;
    paren = bracket = 0;
    for (int32_t i = begin; i <= end && ok; ++i) {
        if (i < end) {
            const uint16_t kind = base[i].kind;
            if (kind == tkOpen) ++paren;
            if (kind == tkClose) --paren;
            if (kind == tkOpenList) ++bracket;
            if (kind == tkCloseList) --bracket;
            if (paren != 0 || bracket != 0 || !isGroupSeparator(kind)) continue;
        }
        Token sep = i < end ? base[i] : finalSep;
        if (negate && i < end && sep.kind != tkArrow) {
            const uint16_t swapped = negatedSeparator(sep.kind);
            if (swapped != sep.kind) sep = swapped == tkComma ? kCommaToken : Token::make(tkSemicolon, ";");
        }

        // A new alternative starts after ";" or "|".
        if (previousSep == tkSemicolon || previousSep == tkBar) {
            ++alternative;
            if (!arrow) {
                // Each alternative gives the variables it meets first their registers
                // afresh, from the count the group began with.
                forgetVariablesAbove(groupVarCount);
                if (!RangeCheck(groupJumpTop_ - jumpBase + 1, kMaxJumps + 1, RangeKind::GoalsInRule) ||
                    groupJumpTop_ >= kSentenceTokens) {
                    ok = false;
                    break;
                }
                addCell(machine::Op::jump);
                groupJumps_[static_cast<std::size_t>(++groupJumpTop_)] = engine_.CodeTopOf();
                addCell(machine::Op::trust);
                const int32_t trust = engine_.CodeTopOf();
                if (lastTrust == 0)
                    engine_.PutCodeAt(firstCell, machine::cell(machine::Op::try_, trust));
                else
                    engine_.PutCodeAt(lastTrust, machine::cell(machine::Op::retry, trust));
                lastTrust = trust;
            } else {
                if (alternative > 2) {
                    ok = fail("\"->\" syntax error");
                    break;
                }
                // The else branch starts with the registers of the group's start too:
                // the condition and the then branch did not run on this path.
                forgetVariablesAbove(groupVarCount);
                addCell(machine::Op::jump);
                thenJump = engine_.CodeTopOf();
                engine_.PutCodeAt(firstCell, machine::cell(machine::Op::alt_push_else, thenJump + 1));
                elseBranch = true;
            }
        }

        ok = compileGroupPart(base, partBegin, i, sep, negate, depth);
        if (ok && sep.kind == tkArrow) addCell(machine::Op::alt_pop);
        previousSep = sep.kind;
        partBegin = i + 1;
    }

    if (ok) {
        const int32_t next = engine_.CodeTopOf() + 1;
        for (int32_t k = jumpBase + 1; k <= groupJumpTop_; ++k)
            engine_.PutCodeAt(groupJumps_[static_cast<std::size_t>(k)],
                              machine::cell(machine::Op::jump, next));
        if (arrow && elseBranch) engine_.PutCodeAt(thenJump, machine::cell(machine::Op::jump, next));
        if (arrow && !elseBranch)
            engine_.PutCodeAt(firstCell, machine::cell(machine::Op::alt_push_else, next));
    }
    groupJumpTop_ = jumpBase;
    if (firstCell != 0) --controlDepth_;
    return ok;
}

bool TCoding::compileGroupPart(const Token* base, int32_t begin, int32_t end, const Token& sep, bool negate,
                               int32_t depth) {
    if (!RangeCheck(end - begin + 1, kMaxPartTokens + 1, RangeKind::PartLength)) return false;
    if (end - begin >= 3 && isNotName(base[begin]) && base[begin + 1].kind == tkOpen &&
        base[end - 1].kind == tkClose) {
        ++begin;
        negate = !negate;  // a second not cancels the first
    }
    if (end - begin >= 2 && base[begin].kind == tkOpen && base[end - 1].kind == tkClose &&
        closingParen(base, begin, end) == end - 1)
        return CompileGroup(base, begin, end, sep, negate, depth + 1);

    partLen_ = 0;
    for (int32_t i = begin; i < end; ++i)
        part_[static_cast<std::size_t>(++partLen_)] = base[i];
    part_[static_cast<std::size_t>(++partLen_)] =
        (sep.kind == tkArrow || sep.kind == tkSemicolon) ? kCommaToken : sep;
    return CompilePart(negate);
}

// ---- Parts ---------------------------------------------------------------------------------------

bool TCoding::CompilePart(bool negate) {
    if (partLen_ < 1) return true;
    if (part_[1].kind == tkNeck || part_[1].kind == tkQuery) return switchToQuery();

    const bool head = !queryMode_ && !inBody_;
    if (!CheckPart()) return false;
    if (head && (negate || controlDepth_ > 0)) return fail("Error: not a valid rule");

    const uint16_t sep = part_[static_cast<std::size_t>(partLen_)].kind;
    const bool quotedFirst = part_[1].kind == tkDoubleQuoted || part_[1].kind == tkSingleQuoted;
    if (quotedFirst) {
        // A string is not a predicate name: as a head it is refused; as a goal it may
        // only stand alone, and then it has no cells.
        if (head) return fail("Error: not a valid rule");
        if (partLen_ > 2) return fail("Syntax Error : not a Prolog clause");
    }

    ++partSerial_;
    tempCounter_ = 0;
    argCounter_ = 0;
    for (int32_t i = 1; i <= partLen_; ++i) {
        pairReg_[static_cast<std::size_t>(i)] = 0;
        seqReg_[static_cast<std::size_t>(i)] = 0;
    }
    bool dropped = false;
    if (!internPart(head, dropped)) {
        if (dropped) showPart(GoalRole::DroppedHead);
        return false;
    }

    int32_t negation = 0;
    if (negate) {
        addCell(machine::Op::alt_push);
        negation = engine_.CodeTopOf();
    }
    bool ok = true;
    if (head) {
        ok = compileHead();
    } else if (quotedFirst) {
        // no cells
    } else if (partLen_ == 2 && part_[1].kind == tkName && part_[1].view() == "!") {
        addCell(headJustCompiled_ ? machine::Op::neck_cut : machine::Op::cut);
    } else {
        ok = compileGoal();
    }
    if (!ok) return false;
    if (negate) {
        addCell(machine::Op::alt_pop_fail);
        engine_.PutCodeAt(negation, machine::cell(machine::Op::alt_push, engine_.CodeTopOf() + 1));
    }
    if (!RangeCheck(tempCounter_, 255, RangeKind::StructureElements)) return false;
    if (!RangeCheck(argCounter_, 255, RangeKind::Arguments)) return false;

    if (head)
        showPart(GoalRole::Head);
    else if (!quotedFirst && !(partLen_ == 2 && part_[1].view() == "!"))
        showPart(GoalRole::Goal);

    if (head && sep == tkNeck) inBody_ = true;
    headJustCompiled_ = sep == tkNeck;
    firstPart_ = false;
    return true;
}

void TCoding::showPart(GoalRole role) {
    if (observer_ == nullptr) return;
    CompiledGoal shown;
    shown.role = role;
    shown.inQuery = queryMode_;
    shown.source = sourceMode_;
    shown.name = part_[1].view();
    shown.arity = partLen_ >= 3 && part_[2].kind == tkOpen ? argCount_[2] : 0;
    shown.tokens = std::span<const Token>(part_.data() + 1, static_cast<std::size_t>(partLen_));
    observer_->onCompiled(shown);
}

bool TCoding::switchToQuery() {
    const bool neck = part_[1].kind == tkNeck;
    if (!firstPart_) {
        // A ":-" or "?-" after the first part: the form check gives the message that
        // fits where it stands; otherwise (capture mode) the part is ignored.
        if (!CheckSentenceForm()) return false;
        headJustCompiled_ = neck;
        return true;
    }
    // Directives and queries run at once; a sentence compiled from inside a running
    // query (asserted text, loaded markup) must not start a run of its own.
    if ((sourceMode_ == SentenceSource::ConsultLines || sourceMode_ == SentenceSource::ClauseQueue) &&
        engine_.QueryMode)
        return fail("Error: Query Should NOT CONTAIN \":-\"");
    queryMode_ = true;
    engine_.Silent = neck;
    headJustCompiled_ = neck;
    firstPart_ = false;
    return true;
}

bool TCoding::insertPartToken(int32_t at, const Token& token) {
    if (!RangeCheck(partLen_ + 1, kMaxPartTokens + 1, RangeKind::PartLength)) return false;
    for (int32_t i = partLen_; i >= at; --i)
        part_[static_cast<std::size_t>(i + 1)] = part_[static_cast<std::size_t>(i)];
    part_[static_cast<std::size_t>(at)] = token;
    ++partLen_;
    return true;
}

bool TCoding::CheckPart() {
    int32_t& length = partLen_;

    // Anonymous variables: each "_" becomes a distinct variable of the sentence.
    for (int32_t i = 1; i <= length; ++i) {
        Token& token = part_[static_cast<std::size_t>(i)];
        if (token.view() == "_") token = Token::make(tkVariable, "_" + std::to_string(++anonymousCount_));
    }

    // A name and the marker of a name that ended its piece, then the separator: the
    // marker goes (before the parentheses check, which would refuse the three tokens).
    if (length == 3 && part_[1].kind == tkName && part_[2].kind == tkSpace) {
        const uint16_t sep = part_[3].kind;
        if (sep == tkComma || sep == tkArrow || sep == tkEnd || sep == tkNeck || sep == tkSemicolon) {
            part_[2] = part_[3];
            length = 2;
        }
    }

    // Infix goals.
    int32_t operatorPos = 0, depth = 0;
    bool hasOpen = false;
    for (int32_t i = 1; i <= length; ++i) {
        const Token& token = part_[static_cast<std::size_t>(i)];
        if (token.kind == tkOpen) {
            hasOpen = true;
            ++depth;
        } else if (token.kind == tkClose) {
            --depth;
        } else if (i >= 2 && depth == 0 && operatorPos == 0 && token.kind == tkName &&
                   isInfixOperator(token.view())) {
            operatorPos = i;
        }
    }
    if (length >= 3 && operatorPos == 0 && !hasOpen) return fail("Error: parentheses are needed");
    if (operatorPos != 0 && length >= 3) {
        // A op B sep  ->  op ( A , B ) sep
        if (!RangeCheck(length + 3, kMaxPartTokens + 1, RangeKind::PartLength)) return false;
        const Token sep = part_[static_cast<std::size_t>(length)];
        for (int32_t i = length - 1; i >= 1; --i)
            part_[static_cast<std::size_t>(i + 2)] = part_[static_cast<std::size_t>(i)];
        part_[2] = kOpenToken;
        part_[static_cast<std::size_t>(length + 2)] = kCloseToken;
        part_[static_cast<std::size_t>(length + 3)] = sep;
        length += 3;
        int32_t replaced = 0;
        for (int32_t i = 3; i <= length - 2; ++i) {
            Token& token = part_[static_cast<std::size_t>(i)];
            if (token.kind == tkName && isInfixOperator(token.view())) {
                part_[1] = token;
                token = kCommaToken;
                ++replaced;
            }
        }
        if (replaced > 1) return fail("Error: not a Prolog clause");
    }

    if (length == 1) return fail("Syntax Error : empty clause");
    const uint16_t first = part_[1].kind;
    if (first != tkName && first != tkDoubleQuoted && first != tkSingleQuoted)
        return fail("Syntax Error : not a Prolog clause");

    // Symbol names before "(" are operators, not functors: an empty token separates them.
    for (int32_t i = length; i >= 3; --i) {
        const Token& before = part_[static_cast<std::size_t>(i - 1)];
        if (part_[static_cast<std::size_t>(i)].kind == tkOpen && before.kind == tkName &&
            !before.view().empty() && !(before.view()[0] >= 'a' && before.view()[0] <= 'z')) {
            if (!insertPartToken(i, Token{})) return false;
        }
    }

    if (!CheckSentenceForm()) return false;
    if (!buildPairs()) return false;

    // Every part must be name(...) followed by its separator. (Goals in a rule body are
    // held to it too: nothing else compiles to a meaningful call.)
    if (length > 3) {
        const int32_t firstOpen = pairCount_ > 0 ? openOrder_[0] : 0;
        if (firstOpen != 2 || closeOf_[2] != length - 1)
            return fail("Syntax Error: some item not inside parentheses");
    }
    return CountArguments();
}

bool TCoding::CheckSentenceForm() {
    const uint16_t sep = part_[static_cast<std::size_t>(partLen_)].kind;
    const bool capture = engine_.CaptureMode;
    // A second "?-" means the sentence before it lacks its end: in a query, and in a
    // rule body as well.
    if ((queryMode_ || inBody_) && sep == tkQuery) return fail("Last \"?-\" does not end up with \".\"");
    if (!capture && inBody_ && sep == tkNeck) return fail("Error: At most one \":-\" in each rule");
    if (!capture && queryMode_ && sep == tkNeck) return fail("Error: Query Should NOT CONTAIN \":-\"");
    if (!queryMode_ && !inBody_) {
        const uint16_t second = partLen_ >= 2 ? part_[2].kind : uint16_t{tkNone};
        if ((sep != tkEnd && sep != tkNeck) || (second != tkOpen && second != tkEnd && second != tkNeck))
            return fail("Error: not a valid rule");
    }
    return true;
}

bool TCoding::buildPairs() {
    pairCount_ = 0;
    std::array<int32_t, kMaxPairs> stack{};
    int32_t top = 0;
    int32_t closed = 0;
    for (int32_t i = 1; i < partLen_; ++i) {
        const uint16_t kind = part_[static_cast<std::size_t>(i)].kind;
        if (kind == tkOpen || kind == tkOpenList) {
            if (top >= kMaxPairs || pairCount_ >= kMaxPairs)
                return RangeCheck(kMaxPartTokens + 1, kMaxPartTokens + 1, RangeKind::PartLength);
            stack[static_cast<std::size_t>(top++)] = i;
            depthOf_[static_cast<std::size_t>(i)] = static_cast<uint16_t>(top);
            openOrder_[static_cast<std::size_t>(pairCount_++)] = i;
        } else if (kind == tkClose || kind == tkCloseList) {
            const uint16_t opening = kind == tkClose ? tkOpen : tkOpenList;
            if (top == 0 ||
                part_[static_cast<std::size_t>(stack[static_cast<std::size_t>(top - 1)])].kind != opening)
                return fail(kind == tkClose ? "Error: \"(\" mismatch" : "Error: \"[\" mismatch");
            const int32_t open = stack[static_cast<std::size_t>(--top)];
            closeOf_[static_cast<std::size_t>(open)] = i;
            closeOrder_[static_cast<std::size_t>(closed++)] = open;
        }
    }
    if (top > 0) {
        for (int32_t k = 0; k < top; ++k)
            if (part_[static_cast<std::size_t>(stack[static_cast<std::size_t>(k)])].kind == tkOpenList)
                return fail("Error: \"]\" mismatch");
        return fail("Error: \")\" mismatch");
    }
    return true;
}

bool TCoding::CountArguments() {
    for (int32_t i = 1; i <= partLen_; ++i) {
        marks_[static_cast<std::size_t>(i)] = part_[static_cast<std::size_t>(i)].kind;
        argCount_[static_cast<std::size_t>(i)] = 0;
    }
    auto opensArgument = [](uint16_t mark) {
        return mark == tkOpen || mark == tkComma || mark == tkSemicolon || mark == tkOpenList ||
               mark == tkBar;
    };
    auto closesArgument = [](uint16_t mark) {
        return mark == tkClose || mark == tkComma || mark == tkSemicolon || mark == tkCloseList ||
               mark == tkBar;
    };
    // Innermost pairs first (by closing position), so that each pair counts only its
    // own level once the pairs inside it are folded.
    for (int32_t k = 0; k < pairCount_; ++k) {
        const int32_t open = closeOrder_[static_cast<std::size_t>(k)];
        const int32_t close = closeOf_[static_cast<std::size_t>(open)];
        int32_t count = 0;
        if (close > open + 1) {
            count = 1;
            for (int32_t i = open + 1; i < close; ++i) {
                const uint16_t mark = marks_[static_cast<std::size_t>(i)];
                if (mark != tkComma && mark != tkSemicolon && mark != tkBar) continue;
                if (mark != tkSemicolon) ++count;
                if (opensArgument(marks_[static_cast<std::size_t>(i - 1)]) ||
                    closesArgument(marks_[static_cast<std::size_t>(i + 1)]))
                    return fail("Error: empty argument");
            }
        }
        argCount_[static_cast<std::size_t>(open)] = static_cast<uint16_t>(count);
        const bool list = part_[static_cast<std::size_t>(open)].kind == tkOpenList;
        marks_[static_cast<std::size_t>(open)] = list ? 8 : 7;
        if (!list && open > 1 && marks_[static_cast<std::size_t>(open - 1)] == tkName)
            marks_[static_cast<std::size_t>(open - 1)] = 0;
        for (int32_t i = open + 1; i <= close; ++i)
            marks_[static_cast<std::size_t>(i)] = 0;
    }
    return true;
}

}  // namespace vek::compiler
