#include "platform/desktop_text.h"

#include <vector>

#include "platform/utf8.h"
#include "platform/windows_1252.h"

namespace qv {
namespace {

// Whether the bytes are valid UTF-8 with a multi-byte sequence among them.
bool IsUtf8BeyondAscii(std::string_view bytes) {
  bool beyond_ascii = false;
  for (size_t i = 0; i < bytes.size();) {
    size_t length = 1;
    if (DecodeUtf8(bytes, i, length) < 0) return false;
    beyond_ascii = beyond_ascii || length > 1;
    i += length;
  }
  return beyond_ascii;
}

}  // namespace

std::string KeptTextFromUtf8(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    size_t length = 1;
    const int32_t code_point = DecodeUtf8(utf8, i, length);
    if (code_point >= 0 && !HoldsInWindows1252(static_cast<uint32_t>(code_point)))
      text.append(1, kKeptCharacterMark).append(utf8.substr(i, length));
    else text += Windows1252FromUtf8(utf8.substr(i, length));
    i += length;
  }
  return text;
}

std::string Utf8FromKeptText(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (size_t i = 0; i < text.size();) i += AppendShownCharacter(utf8, text, i);
  return utf8;
}

std::string TextFromEditedDisplay(std::string_view before, std::string_view edited_utf8) {
  // The characters before showed: where each starts in before, and its UTF-8.
  struct Shown {
    size_t at;
    std::string utf8;
  };
  std::vector<Shown> shown;
  for (size_t i = 0; i < before.size();) {
    Shown character{i, {}};
    i += AppendShownCharacter(character.utf8, before, i);
    shown.push_back(std::move(character));
  }
  // The characters the edit kept in front and behind; every one is a whole UTF-8 sequence, so a
  // match never cuts a character of the edited text.
  size_t head = 0;
  std::string_view middle = edited_utf8;
  while (head < shown.size() && middle.starts_with(shown[head].utf8)) middle.remove_prefix(shown[head++].utf8.size());
  size_t tail = shown.size();
  while (tail > head && middle.ends_with(shown[tail - 1].utf8)) middle.remove_suffix(shown[--tail].utf8.size());
  const size_t kept_head = head < shown.size() ? shown[head].at : before.size();
  const size_t kept_tail = tail < shown.size() ? shown[tail].at : before.size();
  return std::string(before.substr(0, kept_head)) + KeptTextFromUtf8(middle) + std::string(before.substr(kept_tail));
}

std::string TextFromDesktopName(const DesktopName& name) {
  const std::string& spelling = name.spelling();
  // No UTF-8 (single-byte names on a file system): the system's bytes as they are.
  for (size_t i = 0, length = 1; i < spelling.size(); i += length)
    if (DecodeUtf8(spelling, i, length) < 0) return spelling;
  return KeptTextFromUtf8(spelling);
}

DesktopName DesktopNameFromText(std::string_view text) { return DesktopName(Utf8FromKeptText(text)); }

std::optional<std::string> SuiteTextFromFileText(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    size_t length = 1;
    const int32_t code_point = DecodeUtf8(utf8, i, length);
    if (code_point >= 0 && !HoldsInWindows1252(static_cast<uint32_t>(code_point))) return std::nullopt;
    i += length;
  }
  return Windows1252FromUtf8(utf8);
}

TextFileBytes DecodeTextFile(std::string_view bytes) {
  if (bytes.starts_with(kUtf8ByteOrderMark)) return {bytes.substr(kUtf8ByteOrderMark.size()), true, true};
  return {bytes, IsUtf8BeyondAscii(bytes), false};
}

}  // namespace qv
