#include "platform/desktop_text.h"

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

std::string TextFromEditedDisplay(std::string_view, std::string_view edited_utf8) {
  // Every text shows as characters that read back as its own bytes (a kept character behind its
  // mark, any other byte as the code page's character, the undefined ones included), so what the
  // edit left alone at either end reads back as the bytes it had; the text before the edit adds
  // nothing.
  return KeptTextFromUtf8(edited_utf8);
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
