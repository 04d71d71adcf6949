// Where the desktop's texts meet the suite's. The suite keeps its texts (names, units, comments,
// captions, messages, settings) in the single-byte code page Windows-1252; the desktop spells file
// and folder names, the command line, the environment and most text files in UTF-8. A name the
// desktop gives is a DesktopName, a different type from the suite's std::string texts, and the two
// cross only through the functions here:
//
// - TextFromDesktopName: a file or folder name put into a text (a list entry, a caption, a
//   message, a comment, a report variable). Each character Windows-1252 holds becomes its byte;
//   one it cannot hold (測定, 🚗) is kept as spelled behind kKeptCharacterMark, so the name is never
//   lost or garbled: everything that shows a text shows it as that character (Utf8FromKeptText).
// - DesktopNameFromText: the name a text stands for, to open or list the file.
// - SuiteTextFromFileText: a name or unit read from a UTF-8 text file, which must be a text of the
//   suite of its own (compared, stored, typed over); none when a character cannot be held, so the
//   caller keeps the names distinct and says which could not be kept as spelled.
// - DecodeTextFile: the one decision how a text file a user writes is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

// A name as the desktop spells it: the bytes the system's file calls, the command line and the
// environment give and take (UTF-8 on this desktop, though a file system may hold other bytes).
class DesktopName {
 public:
  DesktopName() = default;
  explicit DesktopName(std::string spelling) : spelling_(std::move(spelling)) {}
  // The bytes, for the system's calls and for Qt's file names; never a text of the suite.
  const std::string& spelling() const { return spelling_; }
  bool empty() const { return spelling_.empty(); }
  bool operator==(const DesktopName&) const = default;

 private:
  std::string spelling_;
};

// The name as a text of the suite, as described above: DesktopNameFromText(TextFromDesktopName(n))
// == n for every UTF-8 name. A name whose bytes are no UTF-8 (single-byte names on a file system) is
// kept as it is and reads as the code page spells it; FindFileByName finds such a file by either
// spelling.
std::string TextFromDesktopName(const DesktopName& name);
// The name a text of the suite stands for: its kept characters as spelled, every other byte read as
// Windows-1252.
DesktopName DesktopNameFromText(std::string_view text);

// The one reading of a text of the suite, wherever it is shown (a tree, a field, a label, the chart,
// the printed page, a script): the text as UTF-8, each kept character as spelled and every other
// byte the code page's; and back, each character the code page holds as its byte and every other one
// kept behind its mark. The user cannot type such a character (the field refuses it); one the text
// already held stays.
std::string Utf8FromKeptText(std::string_view text);
std::string KeptTextFromUtf8(std::string_view utf8);

// For a field that shows a text (Utf8FromKeptText) and gives back what the user made of it: the text the
// field showed before the edit, and the field's text now as UTF-8. What the edit left unchanged at the
// start and at the end keeps the bytes of before, since every text shows as characters that read back
// as its own bytes; the edited text alone tells them, read as KeptTextFromUtf8 reads it (the field
// refuses a character the code page cannot hold unless the text held it before).
std::string TextFromEditedDisplay(std::string_view before, std::string_view edited_utf8);

// The text of UTF-8 that Windows-1252 holds whole, in Windows-1252; none when a character of it
// cannot be held (nothing is ever replaced by '?').
std::optional<std::string> SuiteTextFromFileText(std::string_view utf8);

// A text file as a user writes it: UTF-8 when it begins with the UTF-8 byte-order mark or its bytes
// are valid UTF-8 holding at least one multi-byte sequence, single-byte (Windows-1252) otherwise.
struct TextFileBytes {
  std::string_view content;  // the bytes behind the byte-order mark
  bool utf8 = false;
  bool byte_order_mark = false;
};
TextFileBytes DecodeTextFile(std::string_view bytes);

// The UTF-8 byte-order mark.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace qv
