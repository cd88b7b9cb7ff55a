// CompilerLink: what the machine needs of the compiler while a query runs. halt and exit
// end the program text, assert and retract compile the clause text they queue, and
// markup loading compiles the facts of a document. The machine does not own a compiler:
// whoever creates both the machine and the compiler implements the link and hands it to
// the machine.
#pragma once

#include <cstdint>

namespace vek::machine {

// The text that one sentence is read from, numbered as the compiler's source modes.
enum class SentenceSource : int32_t {
    Pieces = 1,        // the component's PieceList: the program text being run
    ConsultLines = 2,  // the shared ConsultList: the facts of markup loading
    ClauseQueue = 3,   // the machine's clause-text queue: assert and retract
};

class CompilerLink {
  public:
    virtual ~CompilerLink() = default;
    // halt and exit ran: no further sentence of the current program text is read.
    virtual void halt() = 0;
    // Compile one sentence from the source (a directive or query in it runs at once);
    // true when it compiled without an error.
    virtual bool compileSentence(SentenceSource source) = 0;
    // The compiler's stop flag, which halt sets: no further sentence is to be read.
    virtual bool stopped() const = 0;
};

}  // namespace vek::machine
