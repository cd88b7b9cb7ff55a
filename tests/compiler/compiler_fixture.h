// Test fixture of the compiler: a machine, the shared state and one TCoding, with
// helpers that compile sentences from pieces and list the cells they wrote.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/coding.h"
#include "compiler/listing.h"
#include "machine/engine.h"
#include "machine/shared_state.h"

namespace vek::compiler::testing {

// Records the answers a run reports.
class RecordingSink : public machine::AnswerSink {
  public:
    struct Answer {
        machine::AnswerKind kind;
        std::string result;
        std::string printout;
    };
    void ReportAnswer(machine::AnswerKind y1n2e3, int32_t, const std::string& resultString,
                      const std::string& printoutStr) override {
        answers.push_back(Answer{y1n2e3, resultString, printoutStr});
    }
    std::vector<Answer> answers;
};

class CompilerTest : public ::testing::Test {
  protected:
    // The machine's link to the fixture's compiler: it compiles as the component's does;
    // halt and exit stop nothing here, as the fixture's loops do not look at the stop.
    struct Link final : machine::CompilerLink {
        CompilerTest& test;
        explicit Link(CompilerTest& owner) : test(owner) {}
        void halt() override {}
        bool compileSentence(SentenceSource source) override {
            test.coding->CompileSentence(source);
            return !test.coding->errorReported();
        }
        bool stopped() const override { return false; }
    };

    CompilerTest() { restart(); }

    // A fresh machine (with the given capacities) and compiler on an empty store.
    void restart(machine::Limits limits = {}) {
        coding.reset();
        engine.reset();
        shared = machine::SharedState{};
        shared.CurrentPcom = &sink;
        engine = std::make_unique<machine::TEngine>(shared, limits);
        coding = std::make_unique<TCoding>(*engine, shared);
        // The database built-ins compile clause text through the machine, as in the
        // component.
        engine->compilerLink = &link;
    }

    // The cell before the query's answer cell: the call of a one-goal query.
    std::string callCellOf(const std::string& query) {
        const std::string listing = compile(query);
        std::vector<std::string> lines;
        for (std::size_t begin = 0, end; (end = listing.find('\n', begin)) != std::string::npos;
             begin = end + 1)
            lines.push_back(listing.substr(begin, end - begin));
        for (std::size_t k = 1; k < lines.size(); ++k)
            if (lines[k].ends_with(": answer")) return lines[k - 1].substr(lines[k - 1].find(": ") + 2);
        return listing;
    }

    // Compile one sentence from the given pieces (the Pieces source). Returns the listing
    // of every cell the sentence wrote: for a clause the cells up to the code top, for a
    // directive or query its cells up to the stop cell (the run gives them back to the
    // store, but they stay readable).
    std::string compile(const std::vector<std::string>& pieces) {
        shared.PieceList = pieces;
        shared.PieceIndex = 0;
        shared.RunState = machine::RunStatus::RunningPieces;
        shared.ErrorText.clear();
        const int32_t start = engine->CodeTopOf();
        engine->QueryStart = 0;
        coding->CompileSentence(SentenceSource::Pieces);
        if (coding->errorReported()) return "error: " + shared.ErrorText;
        if (engine->QueryStart == start + 2) return listCode(*engine, start + 1, engine->QueryEnd + 2);
        return listCode(*engine, start + 1, engine->CodeTopOf());
    }
    std::string compile(const std::string& text) { return compile(std::vector<std::string>{text}); }
    std::string compile(std::initializer_list<std::string> pieces) {
        return compile(std::vector<std::string>(pieces));
    }

    // Compile every sentence of the pieces, as the component's run loop does; false at
    // the first error.
    bool compileAll(const std::vector<std::string>& pieces) {
        shared.PieceList = pieces;
        shared.PieceIndex = 0;
        shared.RunState = machine::RunStatus::RunningPieces;
        shared.ErrorText.clear();
        while (shared.RunState == machine::RunStatus::RunningPieces) {
            coding->CompileSentence(SentenceSource::Pieces);
            if (coding->errorReported() || engine->ErrorRaised) return false;
        }
        return true;
    }

    // Compiles and runs one sentence, and appends each answer it reported as one text,
    // "SENTENCE -> KIND [bindings] [printed]", then its error with the text printed
    // before it, if there was one.
    void appendAnswersOf(const std::string& sentence, std::vector<std::string>& out) {
        sink.answers.clear();
        compileAll({sentence});
        for (const auto& answer : sink.answers)
            out.push_back(sentence + " -> " + std::to_string(static_cast<int32_t>(answer.kind)) + " [" +
                          answer.result + "] [" + answer.printout + "]");
        if (!shared.ErrorText.empty())
            out.push_back(sentence + " -> error " + shared.ErrorText + " [" + shared.PrintoutText + "]");
    }

    // The error text of compiling the pieces, with the check that the failed sentence
    // left no cell behind.
    std::string errorOf(const std::vector<std::string>& pieces) {
        const int32_t start = engine->CodeTopOf();
        const std::string listing = compile(pieces);
        EXPECT_EQ(engine->CodeTopOf(), start) << "cells left behind by: " << pieces.front();
        EXPECT_EQ(shared.RunState, machine::RunStatus::Stopped);
        return listing.rfind("error: ", 0) == 0 ? listing.substr(7) : "(no error) " + listing;
    }
    std::string errorOf(const std::string& text) { return errorOf(std::vector<std::string>{text}); }
    std::string errorOf(std::initializer_list<std::string> pieces) {
        return errorOf(std::vector<std::string>(pieces));
    }

    // The token table of one scanned text, one token per word: names, variables,
    // numbers and punctuation by their text, the space marker as <sp>, strings as 'n or
    // "n (n their quoted-string index), the empty token as <empty>.
    std::string tokensOf(const std::string& text) {
        coding->setText(text);
        if (!coding->ScanText()) return "error: " + shared.ErrorText;
        std::string out;
        for (int32_t slot = 1; slot <= coding->tokenCount(); ++slot) {
            const Token& token = coding->token(slot);
            if (!out.empty()) out += ' ';
            switch (token.kind) {
                case tkSpace:
                    out += "<sp>";
                    break;
                case tkNone:
                    out += "<empty>";
                    break;
                case tkSingleQuoted:
                    out += "'" + token.text.str();
                    break;
                case tkDoubleQuoted:
                    out += "\"" + token.text.str();
                    break;
                default:
                    out += token.text.str();
                    break;
            }
        }
        return out;
    }

    machine::SharedState shared;
    RecordingSink sink;
    std::unique_ptr<machine::TEngine> engine;
    std::unique_ptr<TCoding> coding;
    Link link{*this};
};

// "X1, X2, ..., Xn" with the given prefix.
inline std::string numbered(const std::string& prefix, int from, int to,
                            const std::string& separator = ", ") {
    std::string out;
    for (int k = from; k <= to; ++k) {
        if (k > from) out += separator;
        out += prefix + std::to_string(k);
    }
    return out;
}

// n copies of item separated by separator.
inline std::string repeated(const std::string& item, int n, const std::string& separator = ", ") {
    std::string out;
    for (int k = 0; k < n; ++k) {
        if (k > 0) out += separator;
        out += item;
    }
    return out;
}

}  // namespace vek::compiler::testing
