// The answer routine: binding lines of the answer variables and the answer event that
// hands them, with the printed text, to the component.
#include <algorithm>
#include <string>
#include <utility>

#include "machine/engine.h"

namespace vek::machine {

void TEngine::raiseAnswer(AnswerKind kind) {
    ++shared.AnswerCount;
    std::string result;
    for (const std::string& line : shared.AnswerLines) {
        result += line;
        result += "\r\n";
    }
    // The texts are handed over and emptied before the handler runs: it may start a
    // nested run, whose answers must not carry this answer's lines or printed text.
    const std::string printout = std::move(shared.PrintoutText);
    shared.AnswerLines.clear();
    shared.PrintoutText.clear();
    if (shared.CurrentPcom != nullptr)
        shared.CurrentPcom->ReportAnswer(kind, shared.AnswerCount, result, printout);
}

void TEngine::ReportMachineAnswer() {
    if (Exhausted) {
        if (itemCount_ > 0) FlushItems();
        EmitText(-1, {});
        raiseAnswer(AnswerKind::No);
        return;
    }
    const int32_t count = std::min(AnswerVarCount, kMaxAnswerVars);
    for (int32_t k = 1; k <= count; ++k) {
        int32_t reg = 0;
        for (int32_t j = 1; j <= count; ++j)
            if (RegisterNames[static_cast<std::size_t>(j)] == AnswerNames[static_cast<std::size_t>(k)])
                reg = j;
        AnswerRegister[static_cast<std::size_t>(k)] = reg;
    }
    bool ok = true;
    for (int32_t k = 1; k <= count; ++k) {
        const Cell value = X(AnswerRegister[static_cast<std::size_t>(k)]);
        // A register that was never loaded (or holds no term) has no binding line.
        if (!value.is(Tag::Ref) && (value.tag < static_cast<int32_t>(Tag::Struct) || value.tag >= kTagCount))
            continue;
        if (itemCount_ > 0) FlushItems();
        EmitText(-1, {});
        AddItem(OutputItem::make(ItemKind::AnswerName, AnswerNames[static_cast<std::size_t>(k)].view()));
        AddItem(OutputItem::make(ItemKind::Text, " = "));
        const bool written = value.is(Tag::Ref) ? WriteTermAt(DerefAddress(value.value)) : WriteTerm(value);
        FlushItems();
        shared.AnswerLines.push_back(PendingLine);
        PendingLine.clear();
        ok = ok && written;
    }
    if (itemCount_ > 0) FlushItems();
    EmitText(-1, {});
    raiseAnswer(ok ? AnswerKind::Yes : AnswerKind::No);
    itemCount_ = 0;
}

}  // namespace vek::machine
