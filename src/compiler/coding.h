// TCoding: the Prolog compiler. One call of CompileSentence reads one sentence from its
// source piece by piece, scans each piece into tokens (lexer.cpp), cuts the sentence
// into parts and checks and rewrites each part (parser.cpp), writes the code cells of
// heads and goals (codegen.cpp) and of the control constructs (control.cpp), and either
// chains a clause into the registry or hands a directive or query to the machine
// (driver.cpp).
//
// The object has a fixed size: every table below is a fixed array, filled and reused
// sentence after sentence; nothing is allocated per token. Positions in the token
// table and the part table count from 1, as the parser's rules are stated.
//
// Errors: a step that finds an error stores its message in pendingError_ and calls
// ReportCodingError, which keeps the first error of a sentence only, cuts the code store
// back to the sentence start and hands the message to the component (ErrorText,
// RunState Stopped). The step then returns false and the sentence is abandoned.
#pragma once

#include <array>
#include <vector>
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/sentence_compiler.h"
#include "compiler/token.h"
#include "machine/code.h"
#include "machine/engine.h"
#include "machine/shared_state.h"
#include "store/names.h"

namespace vek::compiler {

// Limits of the compiler's tables.
inline constexpr int32_t kMaxTokens = 254;           // tokens of one piece of text
inline constexpr int32_t kMaxPartTokens = 511;       // tokens of one part (range check 7)
inline constexpr int32_t kSentenceTokens = 4095;     // tokens gathered for a top-level part (range check 6)
inline constexpr int32_t kCarryTokens = 254;         // tokens carried to the next piece (range check 8)
inline constexpr int32_t kMaxTopSeparators = 125;    // top-level separators of one piece
inline constexpr int32_t kMaxGroupSeparators = 124;  // separators of one group
inline constexpr int32_t kMaxNames = 254;            // distinct variables of a sentence (range check 5)
inline constexpr int32_t kMaxJumps = 254;            // saved end jumps of one group or of the top level
inline constexpr int32_t kMaxPairs = 256;  // bracket pairs of one part (at most 255 fit in 511 tokens)

// The kinds of range check; the message of kind k has k in place of %d.
enum class RangeKind : int {
    GoalsInRule = 1,
    StructureElements = 2,
    Arguments = 3,
    TopLevelOrs = 4,
    Variables = 5,
    SentenceLength = 6,
    PartLength = 7,
    CarryLength = 8,
};

class TCoding final : public SentenceCompiler {
  public:
    TCoding(machine::TEngine& engine, machine::SharedState& shared);
    // Method slot 0: the compiler owns nothing beyond its fixed tables.
    ~TCoding() override = default;
    TCoding(const TCoding&) = delete;
    TCoding& operator=(const TCoding&) = delete;

    // ---- SentenceCompiler ------------------------------------------------------------
    void CompileSentence(SentenceSource source) override;
    void clearErrorFlags() override { errorReported_ = false; }
    void resetLexicalState() override;
    bool errorReported() const override { return errorReported_; }
    bool stopRequested() const override { return stop_; }
    void setStop(bool stop) override { stop_ = stop; }
    void ResetCoding() override;
    void setGoalObserver(GoalObserver* observer) override { observer_ = observer; }

    // ---- Method slots 1 and 2 ----------------------------------------------------------
    // Hand text to the machine's output unless the machine is silent.
    void OutputText(int32_t lineBreaks, std::string_view text);
    // Report the pending error message (see the file comment).
    void ReportCodingError();

    // ---- Lexer -------------------------------------------------------------------------
    // The current text; ScanText scans it into the token table.
    void setText(std::string_view text) { text_.assign(text); }
    const std::string& text() const { return text_; }
    // True when the text was scanned without error; false for an empty text or after a
    // reported error.
    bool ScanText();
    int32_t tokenCount() const { return tokenCount_; }
    // Token slot 1..tokenCount().
    const Token& token(int32_t slot) const { return tokens_[static_cast<std::size_t>(slot)]; }

    // ---- Code generation helpers shared with the listing tests ---------------------------
    // Format and report the message of a range check kind when value reaches limit.
    bool RangeCheck(int32_t value, int32_t limit, RangeKind kind);
    // Append a built-in call cell when name/arity is a built-in; false (nothing appended)
    // otherwise.
    bool EmitBuiltinCall(std::string_view name, int32_t arity);

  private:
    // An item of an argument, a list element, a group element or a sequence.
    enum class ItemKind : uint8_t {
        None,
        Variable,
        Atom,
        Number,
        DoubleQuoted,
        SingleQuoted,
        Structure,
        List,
        Group
    };
    struct Item {
        ItemKind kind = ItemKind::None;
        int32_t pos = 0;  // token position; for a bracket pair its opening position
    };
    // One element between the separators of a bracket pair: tokens [begin, end).
    struct Element {
        int32_t begin = 0;
        int32_t end = 0;
        int32_t items = 0;
        Item first;
    };
    // A clause head registered in this sentence and not yet chained; undone when the
    // sentence fails, so that the registry keeps no trace of it.
    struct PendingClause {
        bool active = false;
        int32_t head = 0;          // index RegisterPredicate returned
        int32_t added = 0;         // entry appended to an existing chain (0 when none)
        bool startedHead = false;  // the entry became or was made a head of its own
    };
    // The register file a built or matched term goes to: argument or temporary.
    using Space = machine::RegisterSelector;

    // ---- Lexer (lexer.cpp) -------------------------------------------------------------
    unsigned char charAt(int32_t index) const {
        return index >= 0 && index < static_cast<int32_t>(text_.size())
                   ? static_cast<unsigned char>(text_[static_cast<std::size_t>(index)])
                   : 0;
    }
    void putToken(uint16_t kind, std::string_view text);
    uint16_t kindAt(int32_t slot) const;
    void dropLastToken();
    void scanName(bool variable);
    void scanNumber(bool signed_);
    void scanEnd(bool& stop);
    bool fail(std::string_view message);

    // ---- Parser (parser.cpp) -------------------------------------------------------------
    bool CompileGroup(const Token* base, int32_t begin, int32_t end, Token finalSep, bool negate,
                      int32_t depth);
    bool compileGroupPart(const Token* base, int32_t begin, int32_t end, const Token& sep, bool negate,
                          int32_t depth);
    bool CompilePart(bool negate);
    bool switchToQuery();
    bool CheckPart();
    bool CheckSentenceForm();
    bool buildPairs();
    bool CountArguments();
    bool insertPartToken(int32_t at, const Token& token);
    void showPart(GoalRole role);

    // ---- Code generation (codegen.cpp) ---------------------------------------------------
    bool internPart(bool head, bool& dropped);
    int32_t registerHead(std::string_view name, int32_t arity);
    int32_t variableIndex(std::string_view name);
    bool compileGoal();
    bool compileHead();
    Item itemAt(int32_t& pos, int32_t end) const;
    Element elementAt(int32_t begin, int32_t close) const;
    int32_t elementsOf(int32_t open, std::array<Element, kMaxPairs>& out, bool& bar) const;
    ItemKind pairKind(int32_t open) const;
    int32_t newTemp() { return ++tempCounter_; }
    int32_t variableRegister(int32_t nameIndex, bool& first);
    // Append a cell; its index.
    int32_t addCell(machine::Op op, int32_t operand1 = 0, uint16_t operand2 = 0);
    // The put (goal) or get (head) cell of a single item as a whole argument.
    void argumentCell(const Item& item, int32_t argument, bool head);
    // Goal side.
    bool buildPair(int32_t open, Space into);
    bool buildSequence(const Element& element, Space into);
    void putArgument(const Item& item, int32_t argument);
    void setItem(const Item& item);
    void setElement(const Element& element);
    bool buildOwnSequences(int32_t open);
    // Head side.
    bool matchPair(int32_t open, int32_t reg, Space space);
    void matchSequence(const Element& element, int32_t reg, Space space);
    void getArgument(const Item& item, int32_t argument);
    void unifyItem(const Item& item);
    void unifyElement(const Element& element);
    void matchOwnSequences(int32_t open);

    // ---- Control (control.cpp) -----------------------------------------------------------
    void forgetVariablesAbove(int32_t count);
    // Give every variable of a group with alternatives that has no register yet a fresh
    // one before the group's first control cell; false after a range error.
    bool allocateGroupVariables(const Token* base, int32_t begin, int32_t end);
    bool topLevelControl(uint16_t separator);

    // ---- Driver (driver.cpp) ---------------------------------------------------------------
    void beginSentence();
    bool readSentence(SentenceSource source);
    bool nextPiece(SentenceSource source);
    bool compileTopPart();
    // Grows sentence_ to hold tokens tokens (RangeCheck has bounded the count).
    void roomInSentence(int32_t tokens);
    bool appendSentence(int32_t fromSlot, int32_t toSlot);
    void chainClause();
    void runQuery();
    void abandonSentence();
    void undoPendingClause();

    machine::TEngine& engine_;
    machine::SharedState& shared_;
    GoalObserver* observer_ = nullptr;

    // ---- Lexer state -----------------------------------------------------------------------
    std::string text_;
    int32_t pos_ = 0;                             // 0-based index of the current character in text_
    std::array<Token, kMaxTokens + 2> tokens_{};  // slots 1..254; slot 255 takes the overflow
    int32_t tokenCount_ = 0;
    int32_t nextSlot_ = 1;
    bool inComment_ = false;
    char quoteChar_ = 0;      // the quote of the open quoted string, 0 when none
    std::string quotedText_;  // characters of the open quoted string not yet stored
    std::string pendingError_;
    bool errorReported_ = false;
    bool stop_ = false;

    // ---- Sentence state --------------------------------------------------------------------
    SentenceSource sourceMode_ = SentenceSource::Pieces;
    int32_t sentenceStart_ = 0;  // code top when the sentence began (S)
    int32_t cellA_ = 0, cellB_ = 0, cellC_ = 0;
    int32_t sentencePredicate_ = 0;
    bool firstPart_ = true;
    bool queryMode_ = false;
    bool inBody_ = false;
    bool headJustCompiled_ = false;
    int32_t anonymousCount_ = 0;
    PendingClause pendingClause_;
    bool storeWasEmptied_ = false;  // a report cut the store back to 0 (registry reset)

    // Variables of the sentence: names in order of first appearance (1..nameCount_), the
    // register of each and whether a cell was written for it; the name index held by
    // each register.
    std::array<store::Name, kMaxNames + 1> names_{};
    std::array<int32_t, kMaxNames + 1> nameRegister_{};
    std::array<bool, kMaxNames + 1> seen_{};
    std::array<int32_t, kMaxNames + 1> nameStamp_{};
    std::array<int32_t, kMaxNames + 2> registerName_{};
    int32_t nameCount_ = 0;
    int32_t varCount_ = 0;
    int32_t maxVarCount_ = 0;

    // ---- Part state ------------------------------------------------------------------------
    static constexpr std::size_t kPartSlots = kMaxPartTokens + 2;
    std::array<Token, kPartSlots> part_{};  // 1..partLen_, the separator last
    int32_t partLen_ = 0;
    int32_t partSerial_ = 0;
    std::array<int32_t, kPartSlots> symbol_{};     // interned index of each token
    std::array<uint16_t, kPartSlots> marks_{};     // argument counting marks
    std::array<uint16_t, kPartSlots> argCount_{};  // element count under each opening bracket
    std::array<int32_t, kPartSlots> closeOf_{};    // closing position under each opening bracket
    std::array<uint16_t, kPartSlots> depthOf_{};   // nesting depth under each opening bracket
    std::array<int32_t, kPartSlots> pairReg_{};    // X register holding or bound to a pair
    std::array<int32_t, kPartSlots> seqReg_{};     // X register of a sequence element, by its begin
    std::array<int32_t, kMaxPairs> openOrder_{};   // pairs in the order of their opening brackets
    std::array<int32_t, kMaxPairs> closeOrder_{};  // pairs in the order of their closing brackets
    int32_t pairCount_ = 0;
    int32_t tempCounter_ = 0;
    int32_t argCounter_ = 0;
    std::array<Element, kMaxPairs> listElements_{};

    // ---- Driver buffers ---------------------------------------------------------------------
    // 0-based; grown as sentences need it (at most kSentenceTokens + 1), so that a compiler
    // made for a short text does not clear room for the longest sentence.
    std::vector<Token> sentence_;
    int32_t sentenceLen_ = 0;
    std::array<Token, kCarryTokens + 1> carry_{};  // 0-based
    int32_t carryLen_ = 0;
    std::array<int32_t, kMaxTopSeparators + 1> pieceSeparators_{};
    int32_t parenDepth_ = 0;
    int32_t bracketDepth_ = 0;

    // ---- Top-level control ---------------------------------------------------------------------
    int32_t placeholder_ = 0;  // P: cell C, or cell J once a head has been compiled
    int32_t neckCell_ = 0;     // J
    int32_t topAlternatives_ = 0;
    bool topIfThen_ = false;
    bool topElse_ = false;
    int32_t topThenJump_ = 0;
    int32_t topLastTrust_ = 0;
    int32_t headVarCount_ = 0;
    std::array<int32_t, kMaxJumps + 1> topJumps_{};
    int32_t topJumpCount_ = 0;

    // ---- Group control: the saved end jumps of the open groups, innermost last ------------------
    std::array<int32_t, kSentenceTokens + 1> groupJumps_{};
    int32_t groupJumpTop_ = 0;
    int32_t controlDepth_ = 0;  // open groups that laid down a try or alt_push_else
};

}  // namespace vek::compiler
