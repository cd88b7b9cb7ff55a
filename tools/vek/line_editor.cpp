// Terminal input for the toplevel through libedit.
#include "line_editor.h"

#include <histedit.h>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vek::tools {

// Reads terminal input in two ways: whole lines through libedit, or plain stdio when el_init
// fails, and single keys by a direct read with the terminal briefly out of canonical mode. The
// constructor prepares the history first because the editor is then given its handle. Either
// handle may be null, so the code using one tests it first.
LineEditor::LineEditor(const std::string& historyPath, int historySize) : historyPath_(historyPath) {
    HistEvent event;
    history_ = history_init();
    if (history_) {
        ::history(history_, &event, H_SETSIZE, historySize);
        ::history(history_, &event, H_SETUNIQUE, 1);  // no repeats of the entry just before
        // The size limit is already set, so a longer file is cut to its newest entries while
        // loading.
        if (!historyPath_.empty()) ::history(history_, &event, H_LOAD, historyPath_.c_str());
    }
    editor_ = el_init("vek", stdin, stdout, stderr);
    if (!editor_) return;
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_PROMPT, &LineEditor::promptOf);
    el_set(editor_, EL_EDITOR, "emacs");
    if (history_) el_set(editor_, EL_HIST, ::history, history_);
    // The user's own key bindings from ~/.editrc, as other libedit programs read them.
    el_source(editor_, nullptr);
}

LineEditor::~LineEditor() {
    if (editor_) el_end(editor_);
    if (history_) history_end(history_);
}

// libedit passes only its own handle, so the object comes back from the client data set in the
// constructor.
char* LineEditor::promptOf(editline* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return static_cast<LineEditor*>(data)->prompt_.data();
}

ReadStatus LineEditor::readLine(const std::string& prompt, std::string& line) {
    line.clear();
    if (!editor_) {
        // Without an editor (el_init failed) the line is read plainly.
        std::fputs(prompt.c_str(), stdout);
        std::fflush(stdout);
        int c;
        errno = 0;
        while ((c = std::getchar()) != EOF) {
            line += static_cast<char>(c);
            if (c == '\n') return ReadStatus::Text;
        }
        // getchar gives EOF for a signal as well as for the end of input; errno, cleared before
        // the loop, tells them apart.
        if (errno == EINTR) {
            std::clearerr(stdin);
            return ReadStatus::Interrupted;
        }
        return line.empty() ? ReadStatus::EndOfInput : ReadStatus::Text;
    }
    // Must be set before el_gets, which asks promptOf for the text while it runs.
    prompt_ = prompt;
    int count = 0;
    errno = 0;
    const char* text = el_gets(editor_, &count);
    // A negative count marks a failed read, a null text with count 0 the end of input.
    if (!text || count <= 0) {
        if (count < 0 && errno == EINTR) return ReadStatus::Interrupted;
        return ReadStatus::EndOfInput;
    }
    line.assign(text, static_cast<std::size_t>(count));
    return ReadStatus::Text;
}

ReadStatus LineEditor::readKey(char& key) {
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        // Keys arrive one at a time and unechoed; Ctrl-C still raises SIGINT (ISIG stays).
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    // Kept now because restoring the terminal mode may overwrite errno.
    const int readError = errno;
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (got == 1) return ReadStatus::Text;
    if (got < 0 && readError == EINTR) return ReadStatus::Interrupted;
    return ReadStatus::EndOfInput;
}

void LineEditor::addHistory(const std::string& entry) {
    if (!history_ || entry.empty()) return;
    HistEvent event;
    ::history(history_, &event, H_ENTER, entry.c_str());
    // Saved at once, so that a closed terminal or a killed process loses nothing.
    if (!historyPath_.empty()) ::history(history_, &event, H_SAVE, historyPath_.c_str());
}

// An empty HOME counts as unset. "/srv/u" and "/srv/u/" give the same path, and a "" result makes
// the constructor and addHistory skip the file.
std::string LineEditor::defaultHistoryPath(const char* fileName) {
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && *variable) {
        home = variable;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
        home = entry->pw_dir;
    }
    if (home.empty()) return {};
    if (home.back() != '/') home += '/';
    return home + fileName;
}

}  // namespace vek::tools
