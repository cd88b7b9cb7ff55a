// What the image compiler and the runner share: a component on an empty program, and
// running a program text with its errors mapped back to the source file and line.
#pragma once

#include <functional>
#include <string>

#include "component/pcom.h"

namespace vek::tools {

// The outcome of the last answer of a run.
enum class Outcome { None, Yes, No, Error };

struct TextRun {
    Outcome last = Outcome::None;
    std::string error;  // "FILE:LINE: message" for an error
};

// Line (from 1) at which piece index starts in text, given the pieces that the splitter
// made of it. Splitting trims the text and may drop blanks between sentences, so pieces
// are located in the text in order.
int lineOfPiece(const std::string& text, const std::vector<std::string>& pieces, std::size_t index);

class Session {
public:
    Session();
    // Loads an image over the current program; the error text when it fails.
    bool loadImage(const std::string& path, std::string& error);
    // Runs a program text; every printed text goes to onPrinted and every answer to
    // onAnswer (kind 1 yes, 2 no) as the component reports them.
    TextRun run(const std::string& text, const std::string& sourceName);

    std::function<void(const std::string& printed)> onPrinted;
    std::function<void(int kind, const std::string& bindings)> onAnswer;

    component::TPcom& pcom() { return pcom_; }

private:
    component::TPcom pcom_;
};

}  // namespace vek::tools
