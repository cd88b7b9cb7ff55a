// Test support for the machine: an answer sink that records answers, and a small
// assembler that lays down clauses and queries from cells written as text, the way the
// compiler lays them out (choice cell, allocate, body, deallocate; try/retry/trust
// chaining; the query prologue and its answer and stop cells).
//
// One cell per line: the opcode name, then its operands by the opcode table's kinds:
//   registers  X3, A2 (for a register with a selector, A2 means selector 1, X3 selector 2)
//   functor    p/2 (registered as a reference)      atom     abc (interned)
//   number     2.0 (interned as text)                string   "a""b" or 'it''s'
//   addr       a label defined by a line "name:"    builtin  print/2 (code and arity)
//   anything   #123 (the raw integer)
// "raw 7 0 0" writes a cell with those three numbers.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "machine/builtins/builtin_table.h"
#include "machine/engine.h"
#include "machine/shared_state.h"

namespace vek::machine::testing {

struct Answer {
    AnswerKind kind = AnswerKind::No;
    int32_t serial = 0;
    std::string result;
    std::string printout;
};

class RecordingSink : public AnswerSink {
  public:
    std::vector<Answer> answers;
    // Called after an answer is recorded, inside the machine's answer event.
    std::function<void(const Answer&)> onAnswer;

    void ReportAnswer(AnswerKind y1n2e3, int32_t serialOrder, const std::string& resultString,
                      const std::string& printoutStr) override {
        answers.push_back(Answer{y1n2e3, serialOrder, resultString, printoutStr});
        if (onAnswer) onAnswer(answers.back());
    }
};

// A compiler link whose parts do what the test gives them: unset, halt does nothing,
// nothing compiles and the compiler is never stopped.
struct TestLink final : CompilerLink {
    std::function<void()> onHalt;
    std::function<bool(SentenceSource)> onCompile;
    bool isStopped = false;

    void halt() override {
        if (onHalt) onHalt();
    }
    bool compileSentence(SentenceSource source) override { return onCompile && onCompile(source); }
    bool stopped() const override { return isStopped; }
};

class Assembler {
  public:
    explicit Assembler(TEngine& engine) : engine_(engine) {}

    // Append the cells of lines at the code top; labels are local to the call.
    void emit(const std::vector<std::string>& lines) {
        std::map<std::string, int32_t> labels;
        std::vector<std::pair<int32_t, std::string>> fixups;
        for (const std::string& line : lines) {
            std::vector<std::string> tokens = tokenize(line);
            if (tokens.empty()) continue;
            if (tokens.size() == 1 && tokens[0].back() == ':') {
                labels[tokens[0].substr(0, tokens[0].size() - 1)] = engine_.CodeTopOf() + 1;
                continue;
            }
            engine_.AddCode(parse(tokens, fixups));
        }
        for (const auto& [address, label] : fixups) {
            auto found = labels.find(label);
            if (found == labels.end()) {
                ADD_FAILURE() << "undefined label " << label;
                continue;
            }
            CodeCell cell = engine_.ReadCode(address);
            cell.operand1 = found->second;
            engine_.PutCodeAt(address, cell);
        }
    }

    // One clause of predicate "name/arity" with vars permanent variables, chained to the
    // predicate's earlier clauses. Returns the address of its choice cell.
    int32_t clause(std::string_view predicate, int vars, const std::vector<std::string>& body) {
        const auto [name, arity] = splitIndicator(predicate);
        const int32_t head = engine_.registry.RegisterPredicate(name, arity, store::RegisterMode::NewClause);
        const int32_t choice = engine_.CodeTopOf() + 1;
        engine_.AddCode(cell(Op::jump, choice + 1));
        engine_.AddCode(cell(Op::allocate, 0, static_cast<uint16_t>(vars)));
        emit(body);
        engine_.AddCode(cell(Op::deallocate));
        const int32_t count = engine_.registry.ChainLength(head);
        if (count == 1) {
            engine_.registry.SetEntryCode(head, choice + 1);
        } else if (count == 2) {
            const int32_t first = engine_.registry.EntryCode(head);
            engine_.PutCodeAt(first - 1, cell(Op::try_, choice));
            engine_.registry.SetEntryCode(head, first - 1);
            engine_.registry.SetEntryCode(engine_.registry.ChainWalk(head, 2), choice);
            engine_.PutCodeAt(choice, cell(Op::trust, choice));
        } else {
            const int32_t previous = engine_.registry.EntryCode(engine_.registry.ChainWalk(head, count - 1));
            engine_.PutCodeAt(previous, cell(Op::retry, choice));
            engine_.registry.SetEntryCode(engine_.registry.ChainWalk(head, count), choice);
            engine_.PutCodeAt(choice, cell(Op::trust, choice));
        }
        return choice;
    }

    // Facts: one clause per body.
    void clauses(std::string_view predicate, int vars, const std::vector<std::vector<std::string>>& bodies) {
        for (const auto& body : bodies)
            clause(predicate, vars, body);
    }

    // Lay down a query with vars variables whose answer names are names (the name of X1,
    // X2, ...), then run it. before runs just before Run (to set flags).
    void query(int vars, const std::vector<std::string>& body, const std::vector<std::string>& names = {},
               const std::function<void()>& before = {}) {
        const int32_t start = engine_.CodeTopOf();
        engine_.AddCode(cell(Op::jump, start + 2));
        engine_.AddCode(cell(Op::allocate, 0, static_cast<uint16_t>(vars)));
        engine_.AddCode(cell(Op::jump, start + 4));
        emit(body);
        engine_.BeginQuery();
        engine_.SetQueryStart(start + 2);
        engine_.SetAnswerVarCount(0);
        for (const std::string& name : names)
            engine_.AddAnswerVariable(name, name);
        engine_.MarkQueryEnd();
        engine_.AddCode(cell(Op::answer));
        engine_.AddCode(CodeCell{});
        if (before) before();
        engine_.Run();
        engine_.EndQuery();
    }

    int32_t atom(std::string_view name) { return engine_.atoms.InternAtom(name); }
    int32_t predicate(std::string_view indicator) {
        const auto [name, arity] = splitIndicator(indicator);
        return engine_.registry.RegisterPredicate(name, arity, store::RegisterMode::Reference);
    }

  private:
    static std::pair<std::string, int> splitIndicator(std::string_view text) {
        const std::size_t slash = text.rfind('/');
        return {std::string(text.substr(0, slash)), std::stoi(std::string(text.substr(slash + 1)))};
    }

    static std::vector<std::string> tokenize(std::string_view line) {
        std::vector<std::string> tokens;
        std::size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            if (c == ' ' || c == ',' || c == '\t') {
                ++i;
                continue;
            }
            std::string token;
            if (c == '"' || c == '\'') {
                // A quoted token runs to its closing quote; a doubled quote continues it.
                token += line[i++];
                while (i < line.size()) {
                    token += line[i];
                    if (line[i] == c) {
                        if (i + 1 < line.size() && line[i + 1] == c) {
                            token += line[++i];
                        } else {
                            ++i;
                            break;
                        }
                    }
                    ++i;
                }
            } else {
                while (i < line.size() && line[i] != ' ' && line[i] != ',' && line[i] != '\t')
                    token += line[i++];
            }
            tokens.push_back(token);
        }
        return tokens;
    }

    static bool isRaw(const std::string& token) { return token.size() > 1 && token[0] == '#'; }
    static int32_t rawValue(const std::string& token) { return std::stoi(token.substr(1)); }

    int32_t quotedString(const std::string& token) {
        const char quote = token[0];
        std::string text;
        for (std::size_t i = 1; i + 1 < token.size(); ++i) {
            text += token[i];
            if (token[i] == quote) ++i;  // a doubled quote stands for one
        }
        const int32_t index = engine_.quoted.NewQuoted();
        engine_.quoted.AppendQuoted(index, text);
        return index;
    }

    int32_t operandValue(std::string_view kind, const std::string& token, int32_t address,
                         std::vector<std::pair<int32_t, std::string>>& fixups) {
        if (isRaw(token)) return rawValue(token);
        if (kind == "reg" || kind == "xreg" || kind == "areg") {
            if (std::isalpha(static_cast<unsigned char>(token[0]))) return std::stoi(token.substr(1));
            return std::stoi(token);
        }
        if (kind == "functor") return predicate(token);
        if (kind == "atom") return atom(token);
        if (kind == "number") return engine_.numbers.InternNumberText(token);
        if (kind == "string") return quotedString(token);
        if (kind == "addr") {
            if (std::isdigit(static_cast<unsigned char>(token[0]))) return std::stoi(token);
            fixups.emplace_back(address, token);
            return 0;
        }
        return std::stoi(token);
    }

    CodeCell parse(const std::vector<std::string>& tokens,
                   std::vector<std::pair<int32_t, std::string>>& fixups) {
        if (tokens[0] == "raw")
            return CodeCell{static_cast<uint16_t>(std::stoi(tokens[1])),
                            static_cast<uint16_t>(std::stoi(tokens[3])), std::stoi(tokens[2])};
        uint16_t opcode = 0;
        for (uint16_t op = 0; op < kOpcodeLimit; ++op)
            if (isValidOpcode(op) && opcodeName(op) == tokens[0]) opcode = op;
        if (opcode == 0) {
            ADD_FAILURE() << "unknown opcode name " << tokens[0];
            return CodeCell{};
        }
        const OpcodeInfo& info = kOpcodes[opcode];
        const int32_t address = engine_.CodeTopOf() + 1;
        CodeCell result{opcode, 0, 0};
        std::size_t next = 1;
        auto take = [&]() -> const std::string* { return next < tokens.size() ? &tokens[next++] : nullptr; };
        if (info.operand1 == "builtin") {
            const std::string& token = *take();
            if (isRaw(token)) {
                result.operand1 = rawValue(token);
                result.operand2 = static_cast<uint16_t>(rawValue(*take()));
            } else {
                const auto [name, arity] = splitIndicator(token);
                result.operand1 = BuiltinCode(name, arity);
                result.operand2 = static_cast<uint16_t>(arity);
            }
            return result;
        }
        if (info.operand1 != "none") {
            const std::string* token = take();
            if (token == nullptr) return result;
            result.operand1 = operandValue(info.operand1, *token, address, fixups);
            if (info.operand2 == "sel" && !isRaw(*token) &&
                std::isalpha(static_cast<unsigned char>((*token)[0]))) {
                result.operand2 = (*token)[0] == 'A' ? 1 : 2;
            }
            // call p/2: the arity comes with the indicator.
            if (info.operand2 == "arity" && !isRaw(*token))
                result.operand2 = static_cast<uint16_t>(splitIndicator(*token).second);
            if (info.operand2 == "kind" && ((*token)[0] == '"' || (*token)[0] == '\'')) {
                result.operand2 = (*token)[0] == '"' ? 2 : 1;
            }
        }
        // A second operand that was not derived from the first and is omitted is 0.
        if (info.operand2 != "none")
            if (const std::string* token = take())
                result.operand2 = static_cast<uint16_t>(operandValue(info.operand2, *token, address, fixups));
        return result;
    }

    TEngine& engine_;
};

// A machine with its shared state, a recording sink and an assembler.
struct Machine {
    explicit Machine(Limits limits = {}) : engine(shared, limits), code(engine) { shared.reset(&sink); }

    // Run a query and return its answers.
    const std::vector<Answer>& ask(int vars, const std::vector<std::string>& body,
                                   const std::vector<std::string>& names = {}) {
        // As the component does before a run: no error raised, no error text.
        sink.answers.clear();
        shared.ErrorText.clear();
        engine.ErrorRaised = false;
        code.query(vars, body, names);
        return sink.answers;
    }

    SharedState shared;
    RecordingSink sink;
    TEngine engine;
    Assembler code;
};

// Builds terms on the heap of a machine.
class Terms {
  public:
    explicit Terms(Machine& m) : m_(m), e_(m.engine) { e_.BeginQuery(); }

    // A new unbound variable; its address.
    int32_t var() {
        e_.PushCell(Cell::make(Tag::Ref, e_.H + 1));
        return e_.H;
    }
    Cell atom(const char* name) { return Cell::make(Tag::Atom, e_.atoms.InternAtom(name)); }
    Cell number(const char* text) { return Cell::make(Tag::Number, e_.numbers.InternNumberText(text)); }
    Cell ref(int32_t address) { return Cell::make(Tag::Ref, address); }
    Cell string(Tag tag, const char* text) {
        const int32_t index = e_.quoted.NewQuoted();
        e_.quoted.AppendQuoted(index, text);
        return Cell::make(tag, index);
    }
    // f(args...): the functor cell and its arguments; the Struct cell for it.
    Cell structure(const char* indicator, const std::vector<Cell>& args) {
        const int32_t functor = m_.code.predicate(indicator);
        e_.PushCell(Cell::raw(functor, static_cast<int32_t>(args.size())));
        const int32_t at = e_.H;
        for (const Cell& arg : args)
            e_.PushCell(arg);
        return Cell::make(Tag::Struct, at);
    }
    // An operator sequence or a group of items, closed by its end mark.
    Cell items(Tag tag, const std::vector<Cell>& items) {
        const int32_t first = e_.H + 1;
        for (const Cell& item : items)
            e_.PushCell(item);
        e_.PushCell(Cell::make(Tag::EndMark, static_cast<int32_t>(items.size())));
        return Cell::make(tag, first);
    }
    // [elements | tail]
    Cell list(const std::vector<Cell>& elements, Cell tail) {
        Cell rest = tail;
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
            e_.PushCell(*it);
            const int32_t head = e_.H;
            e_.PushCell(rest);
            rest = Cell::make(Tag::ListPair, head);
        }
        return rest;
    }
    Cell nil() {
        e_.PushCell(Cell::make(Tag::Nil, e_.H + 1));
        return e_.heapAt(e_.H);
    }
    // The term on the heap: its address.
    int32_t at(const Cell& cell) {
        e_.PushCell(cell);
        return e_.H;
    }
    // The cell that address stands for, dereferenced.
    Cell value(int32_t address) {
        Cell cell = Cell::make(Tag::Ref, address);
        e_.DerefCell(cell);
        return cell;
    }

  private:
    Machine& m_;
    TEngine& e_;
};

// A test name from a case's name field: letters and digits kept, a few signs spelled
// out, the rest '_'.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    std::string name;
    for (const char* c = param.param.name; *c != 0; ++c) {
        switch (*c) {
            case '+':
                name += "plus";
                break;
            case '-':
                name += "minus";
                break;
            case '*':
                name += "times";
                break;
            case '"':
                name += "dq";
                break;
            case '\'':
                name += "sq";
                break;
            case '|':
                name += "bar";
                break;
            default:
                name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
    }
    return name;
}

inline std::string describe(const std::vector<Answer>& answers) {
    std::string text;
    for (const Answer& answer : answers) {
        text += answer.kind == AnswerKind::Yes ? "yes " : "no ";
        text += std::to_string(answer.serial) + " [";
        for (char c : answer.result)
            text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
        text += "]\n";
    }
    return text;
}

}  // namespace vek::machine::testing
