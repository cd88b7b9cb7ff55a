// The interactive toplevel: a "?- " prompt with line editing and history, sentences over
// several lines, answers one at a time as bindings with ";" for the next, Ctrl-C to stop
// a running query; source files loaded with consult(File) or [File].
#include "toplevel.h"

#include <signal.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_editor.h"
#include "platform/files.h"
#include "platform/stop_flag.h"
#include "sentence_scan.h"
#include "store/names.h"
#include "toplevel_commands.h"

namespace vek::tools {

namespace {

constexpr const char* kPrompt = "?- ";
constexpr const char* kContinuationPrompt = "|    ";
constexpr const char* kHistoryFile = ".vek_history";
constexpr int kHistorySize = 1000;
constexpr const char* kAnswerHelp =
    "\nActions: ';', 'n', 'r', space or TAB: next answer; Enter, 'c', 'a' or '.': stop\n";

// Set by SIGINT: the running query stops (through the engine's stop flag) and a read
// waiting at the prompt gives up. Unlike the signal handlers of platform, it does not
// mark the process as terminating, so later queries run normally.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
    platform::requestStop();
}

// Owns the toplevel's signal dispositions. Reads from the terminal are interruptible, so
// that Ctrl-C and SIGTERM end a wait at the prompt; everything else restarts its system
// calls, so that a signal does not cut a write to the terminal short.
class SignalScope {
  public:
    SignalScope() {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &savedInterrupt_);
        sigaction(SIGTERM, nullptr, &savedTerminate_);
        setReadsInterruptible(false);
    }
    ~SignalScope() {
        sigaction(SIGINT, &savedInterrupt_, nullptr);
        sigaction(SIGTERM, &savedTerminate_, nullptr);
    }
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;

    void setReadsInterruptible(bool interruptible) {
        for (int signalNumber : {SIGINT, SIGTERM}) {
            struct sigaction action {};
            sigaction(signalNumber, nullptr, &action);
            if (interruptible)
                action.sa_flags &= ~SA_RESTART;
            else
                action.sa_flags |= SA_RESTART;
            sigaction(signalNumber, &action, nullptr);
        }
    }

  private:
    struct sigaction savedInterrupt_ {};
    struct sigaction savedTerminate_ {};
};

// Standard output as the toplevel writes it: CR LF line ends (the engine's) become plain
// line ends, and it knows whether the cursor stands at the start of a line.
class Screen {
  public:
    void write(std::string_view text) {
        if (text.empty()) return;
        std::string plain;
        plain.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
        std::cout << plain;
        atLineStart_ = plain.back() == '\n';
    }
    // Ends a line that printed text left open, so that an answer starts on its own line.
    void startLine() {
        if (!atLineStart_) write("\n");
    }
    void flush() { std::cout.flush(); }

  private:
    bool atLineStart_ = true;
};

// The binding lines of an answer ("X = a" each, each followed by CR LF; a value may hold
// plain line breaks of its own); lines left empty (by a directive, which prints nothing)
// are dropped.
std::vector<std::string> bindingLines(const std::string& bindings) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bindings.size()) {
        std::size_t end = bindings.find("\r\n", start);
        if (end == std::string::npos) end = bindings.size();
        if (end > start) lines.push_back(bindings.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// With more than one binding, the engine also writes one line break per binding to the
// printed text, after whatever the query printed; the toplevel shows bindings on lines
// of their own and drops those breaks.
void dropBindingBreaks(std::string& printed, std::size_t bindingCount) {
    if (bindingCount < 2) return;
    for (std::size_t k = 0; k < bindingCount && printed.ends_with("\r\n"); ++k)
        printed.resize(printed.size() - 2);
}

std::string asQuery(std::string_view sentence) {
    std::string_view text = store::trimView(sentence);
    if (text.starts_with("?-") || text.starts_with(":-")) return std::string(text);
    return "?- " + std::string(text);
}

class Toplevel {
  public:
    Toplevel(Session& session, LineEditor& editor) : session_(session), editor_(editor) {}

    int run() {
        component::TPcom& pcom = session_.pcom();
        const component::TPcom::THaltNotifyEvent previousHalt = pcom.OnHalt;
        pcom.OnHalt = [this, previousHalt](component::TPcom& sender) {
            halted_ = true;
            if (previousHalt) previousHalt(sender);
        };
        session_.onPrinted = [this](const std::string& printed) { printed_ += printed; };
        session_.onAnswer = [this](machine::AnswerKind kind, const std::string& bindings) {
            showAnswer(kind, bindings);
        };

        bool endOfInput = readAndRun();

        session_.onAnswer = nullptr;
        session_.onPrinted = nullptr;
        pcom.OnHalt = previousHalt;
        if (endOfInput) screen_.write("\n");
        screen_.flush();
        return status_;
    }

  private:
    // Reads lines and runs the sentences they complete until halt, end of input or a
    // termination signal. True when input ended.
    bool readAndRun() {
        std::string pending;  // typed text not yet run: an unfinished sentence
        std::string line;
        while (!platform::terminationRequested()) {
            screen_.flush();
            interrupted = 0;
            signals_.setReadsInterruptible(true);
            const ReadStatus status = editor_.readLine(pending.empty() ? kPrompt : kContinuationPrompt, line);
            signals_.setReadsInterruptible(false);
            if (status == ReadStatus::EndOfInput) return true;
            if (status == ReadStatus::Interrupted) {
                // Ctrl-C at the prompt drops what was typed, as a shell does.
                pending.clear();
                screen_.write("\n");
                continue;
            }
            pending += line;
            if (!pending.ends_with('\n')) pending += '\n';

            std::vector<std::string> sentences;
            std::size_t consumed = 0;
            for (;;) {
                SentenceEnd end = findSentenceEnd(std::string_view(pending).substr(consumed));
                if (end.length == 0) break;
                sentences.push_back(pending.substr(consumed, end.length));
                consumed += end.length;
            }
            if (!sentences.empty())
                editor_.addHistory(store::trim(std::string_view(pending).substr(0, consumed)));
            pending.erase(0, consumed);
            if (findSentenceEnd(pending).onlyLayout) pending.clear();

            for (const std::string& sentence : sentences) {
                runSentence(sentence);
                if (halted_ || platform::terminationRequested()) return false;
            }
        }
        return false;
    }

    void runSentence(const std::string& sentence) {
        if (const std::optional<std::vector<std::string>> files = consultedFiles(sentence)) {
            consult(*files);
            return;
        }
        if (const std::optional<bool> on = traceSwitch(sentence)) {
            // The trace goes to standard error, as vek --trace writes it.
            session_.trace(*on ? &std::cerr : nullptr);
            screen_.startLine();
            screen_.write("true.\n\n");
            return;
        }
        if (const std::optional<std::string> hint = clauseHint(sentence)) {
            screen_.startLine();
            screen_.write(*hint + "\n");
            return;
        }
        interrupted = 0;
        wantsMore_ = false;
        printed_.clear();
        session_.startTimeLimit();
        TextRun run = session_.run(asQuery(sentence), "user");
        platform::cancelTimeLimit();
        showLeftoverPrinted();
        if (run.last == Outcome::Error) {
            // The engine's messages mostly name themselves ("Error: ...", "Syntax Error
            // ..."); the others get a prefix.
            const std::string& message = session_.pcom().LastError;
            const bool named = message.starts_with("Error") || message.starts_with("Syntax Error");
            reportError((named ? "" : "error: ") + message + Session::memoryNote());
            return;
        }
        status_ = run.last == Outcome::No ? 1 : 0;
        if (halted_) return;
        if (reportStop()) return;
        if (wantsMore_) {
            // ";" asked for another answer and the query had none left.
            screen_.write("false.\n\n");
            status_ = 1;
        }
    }

    // A run that the time limit or Ctrl-C stopped: says so and gives true.
    bool reportStop() {
        if (session_.timeLimitSeconds > 0 && platform::timeLimitReached()) {
            screen_.startLine();
            screen_.write("% Execution aborted: " + session_.timeLimitText() + "\n\n");
            status_ = 2;
            return true;
        }
        if (interrupted) {
            // The terminal has echoed ^C where the cursor stood.
            screen_.write("\n% Execution aborted\n\n");
            return true;
        }
        return false;
    }

    // Loads the files in order as vek FILE does: their clauses are added, their
    // directives and queries run (what they print is shown, their answers are not).
    // A file that is missing or has an error ends the load with a message; the files
    // before it stay loaded.
    void consult(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            const std::optional<std::string> path = sourceFileFor(name);
            std::string text;
            std::string problem;
            if (!path) {
                const bool bare = std::filesystem::path(name).extension().empty();
                problem = "no such file: " + name + (bare ? " (nor " + name + ".pl)" : "");
            } else {
                try {
                    text = platform::readWholeFile(*path);
                } catch (const std::exception& failure) {
                    problem = failure.what();
                }
            }
            if (!problem.empty()) {
                reportError("error: " + problem);
                return;
            }
            interrupted = 0;
            printed_.clear();
            consulting_ = true;
            session_.startTimeLimit();
            const TextRun run = session_.run(text, *path);
            platform::cancelTimeLimit();
            consulting_ = false;
            showLeftoverPrinted();
            if (run.last == Outcome::Error) {
                reportError("error: " + run.error);
                return;
            }
            if (halted_ || reportStop()) return;
        }
        screen_.startLine();
        screen_.write("true.\n\n");
        status_ = 0;
    }

    // An error on standard error, between the answers on the screen.
    void reportError(const std::string& message) {
        screen_.startLine();
        screen_.flush();
        std::cerr << message << "\n" << std::flush;
        screen_.write("\n");
        status_ = 2;
    }

    // Text that a query printed after its last answer stays in the engine when the query
    // was stopped or ran into an error; it is shown, then dropped so that the next
    // query does not report it as its own.
    void showLeftoverPrinted() {
        component::TPcom& pcom = session_.pcom();
        std::string text = printed_ + pcom.shared().PrintoutText + pcom.engine().PendingLine;
        printed_.clear();
        pcom.shared().PrintoutText.clear();
        pcom.engine().PendingLine.clear();
        screen_.write(text);
    }

    void showAnswer(machine::AnswerKind kind, const std::string& bindings) {
        const std::vector<std::string> lines = bindingLines(bindings);
        std::string printed = std::move(printed_);
        printed_.clear();
        dropBindingBreaks(printed, lines.size());
        screen_.write(printed);
        wantsMore_ = false;
        // halt ends the toplevel quietly; the queries of a consulted file show what
        // they print, not their answers.
        if (halted_ || consulting_) return;
        screen_.startLine();
        if (kind != machine::AnswerKind::Yes) {
            screen_.write("false.\n\n");
            return;
        }
        std::string answer;
        for (const std::string& line : lines)
            answer += (answer.empty() ? "" : ",\n") + line;
        if (answer.empty()) answer = "true";
        screen_.write(answer);

        // The engine has moved to the query's end when this answer is the last one;
        // otherwise choice points remain and the user decides whether to look further.
        if (session_.pcom().engine().AtQueryEnd()) {
            screen_.write(".\n\n");
            return;
        }
        if (askForMore(answer)) {
            screen_.write(" ;\n");
            wantsMore_ = true;
        } else {
            screen_.write(".\n\n");
            session_.pcom().Stop();
            interrupted = 0;  // a Ctrl-C at this point only declined further answers
        }
    }

    // Waits for a key after an answer: true for the next answer, false to stop. The time
    // the user takes does not count against the query's time limit.
    bool askForMore(const std::string& answer) {
        const double left = platform::pauseTimeLimit();
        struct Resume {
            double left;
            ~Resume() { platform::resumeTimeLimit(left); }
        } resume{left};
        for (;;) {
            screen_.flush();
            char key = 0;
            signals_.setReadsInterruptible(true);
            const ReadStatus status = editor_.readKey(key);
            signals_.setReadsInterruptible(false);
            if (status != ReadStatus::Text) return false;
            switch (key) {
                case ';':
                case 'n':
                case 'r':
                case ' ':
                case '\t':
                    return true;
                case '\r':
                case '\n':
                case '.':
                case 'c':
                case 'a':
                case 4:  // Ctrl-D
                    return false;
                case 'h':
                case '?':
                    screen_.write(kAnswerHelp);
                    screen_.write(answer);
                    break;
                default:
                    break;  // other keys are ignored
            }
        }
    }

    Session& session_;
    LineEditor& editor_;
    SignalScope signals_;
    Screen screen_;
    std::string printed_;     // printed text of the answer being reported
    bool halted_ = false;     // halt or exit ran
    bool wantsMore_ = false;  // the last answer was answered with ";"
    bool consulting_ = false; // a consulted file runs
    int status_ = 0;
};

}  // namespace

int runToplevel(Session& session) {
    // Line editing follows the terminal's character encoding; nothing else depends on
    // the locale. libedit drops every byte above 127 in the ASCII locale "C", so that
    // one gives way to UTF-8, the encoding of nearly every terminal.
    const char* encoding = std::setlocale(LC_CTYPE, "");
    if (!encoding || std::string_view(encoding) == "C" || std::string_view(encoding) == "POSIX")
        std::setlocale(LC_CTYPE, "C.UTF-8");
    LineEditor editor(LineEditor::defaultHistoryPath(kHistoryFile), kHistorySize);
    Toplevel toplevel(session, editor);
    return toplevel.run();
}

}  // namespace vek::tools
