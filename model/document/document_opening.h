// What opening a document file read, what it left out and why: the reader's outcome, which the side
// that shows the document words and tells the user (DocumentOpeningWarning, TellDocumentOpening).
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct DocumentOpening {
  enum class Kind {
    Whole,             // everything opened, and nothing is to be told
    WholeButOneCount,  // everything opened, but a count or end mark does not fit it (damage says which)
    OneNumberMended,   // one count or length did not fit the rest (damage), read as mended_to
    EndedEarly,        // the file ends early: left_out says what is missing
    ZerosNeverWritten, // the file ends in zeros where its end was never written: left_out says what
    ZerosReadAsEnd,    // zeros read as end marks or values: left_out says where and which
    BytesAfter,        // a whole document followed by bytes: left_out says which
    DamagedPart,       // damage no one number mends (damage): what reads whole before it opened
  };
  Kind kind = Kind::Whole;
  // The file read: a converted document's temporary file for a foreign file.
  std::string file_name;
  // What of the file was left out, as the document's LeftInFile holds it.
  std::string left_out;
  // The damage met: the clause naming a count that does not fit or the mended number, or the
  // sentence of damage that no one number mends.
  std::string damage;
  uint32_t mended_to = 0;
};

// The warning for a document that opened with something to tell; empty for one opened whole.
std::string DocumentOpeningWarning(const DocumentOpening& opening);
// Shows that warning, when there is one, in a message box.
void TellDocumentOpening(const DocumentOpening& opening);

}  // namespace qv
