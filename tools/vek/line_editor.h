// The toplevel's terminal input: lines read with editing and a history kept in a file
// (through libedit), and single key presses read without echo.
#pragma once

#include <optional>
#include <string>

struct editline;
struct history;

namespace vek::tools {

// What a read from the terminal gave.
enum class ReadStatus {
    Text,         // a line or a key
    EndOfInput,   // end of file (Ctrl-D on an empty line) or a read error
    Interrupted,  // a signal arrived while waiting (Ctrl-C)
};

class LineEditor {
  public:
    // Reads standard input, which must be a terminal. historyPath names the history file
    // ("" for none); it is loaded now and rewritten after every added entry, keeping
    // the newest historySize entries.
    LineEditor(const std::string& historyPath, int historySize);
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // One line with its line break (a recalled multi-line entry gives all its lines).
    ReadStatus readLine(const std::string& prompt, std::string& line);
    // One key press, without echo and without waiting for a line end.
    ReadStatus readKey(char& key);
    // Adds an entry to the history (newest last) and saves the history file.
    void addHistory(const std::string& entry);

    // The history file in the user's home directory: $HOME, else the password entry;
    // "" when neither names a directory.
    static std::string defaultHistoryPath(const char* fileName);

  private:
    editline* editor_ = nullptr;
    history* history_ = nullptr;
    std::string historyPath_;
    std::string prompt_;
    static char* promptOf(editline* editor);
};

}  // namespace vek::tools
