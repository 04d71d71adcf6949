/*
 * Looks up keys and sections in a text held in memory, and splits and decodes comma-separated
 * values. Load reads a file and hands its bytes to LoadText, which makes one block for the text
 * and the answer; GetString then scans that text from its start on every call through
 * ReadProfileText, and GetNumber converts what it finds. All lookups on an object share the one
 * answer area. SplitCommaList works apart from this: it finds quoted items with FindClosingQuote,
 * decodes them with UnescapeCString and leaves a list that the GetStringList functions and
 * GetNextListString can walk.
 */
#include "model/textdata/ini_file.h"

#include <cstring>
#include <new>
#include <string_view>

#include "platform/ascii_text.h"
#include "platform/c_numbers.h"
#include "platform/safe_file.h"

namespace qv {
namespace {

bool IsWhite(char c) { return IsAsciiSpace(c); }
bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
  return s;
}

// Writes a string and its zero into a list; false when it does not fit the room left.
bool Append(char*& out, size_t& room, std::string_view s) {
  if (room < s.size() + 1) return false;
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = 0;
  out += s.size() + 1;
  room -= s.size() + 1;
  return true;
}

}  // namespace

void IniFile::Load(const char* fileName) {
  text_.reset();
  result_ = nullptr;
  result_size_ = 0;
  // The name is kept even when the read fails, so a caller can still report which file was meant.
  file_name_ = fileName ? fileName : "";
  std::string bytes;
  if (fileName && ReadWholeFile(fileName, bytes)) LoadText(bytes);
}

void IniFile::LoadText(std::string_view bytes) {
  // The old block goes before the new bytes are copied, so bytes must not point into this object's
  // own text or answer.
  text_.reset();
  result_ = nullptr;
  result_size_ = 0;
  // The answer area's size is a 32-bit count.
  if (bytes.empty() || bytes.size() >= 0x7FFFFFFF) return;
  const size_t length = bytes.size();
  // The trailing parentheses zero the block, which supplies the text's closing zero. For 10 bytes
  // of text the block has 22: text at 0 to 9, its zero at 10, the answer area from 11 to 21.
  text_.reset(new (std::nothrow) char[2 * length + 2]());
  if (!text_) return;
  std::memcpy(text_.get(), bytes.data(), length);
  result_ = text_.get() + length + 1;
  result_size_ = static_cast<uint32_t>(length + 1);
}

const char* IniFile::GetString(const char* section, const char* key, const char* def) {
  if (!text_) return def;
  // The area is cleared before the search, so no argument may point to an earlier answer. On
  // failure the caller's own def pointer is returned, not the copy in the area.
  return ReadProfileText(section, key, def, result_, result_size_, text_.get()) ? result_ : def;
}

double IniFile::GetNumber(const char* section, const char* key, double def) {
  if (!key) return def;
  // The null default tells a missing key apart from a found one.
  const char* value = GetString(section, key, nullptr);
  if (!value || !*value) return def;
  return StrToDoubleC(value);
}

bool ReadProfileText(const char* section, const char* key, const char* def, char* output, uint32_t outputSize,
                     const char* text) {
  if (!output || outputSize == 0) return false;
  output[0] = 0;
  if (!def) def = "";
  const size_t def_length = std::strlen(def);
  // A default that does not fit whole is left out, not cut, and output stays empty.
  if (def_length < outputSize) std::memcpy(output, def, def_length + 1);
  if (!text) return false;

  const bool list_mode = key == nullptr;
  size_t room = 0;
  char* out = output;
  if (list_mode) {
    if (outputSize < 5) return false;
    // This also wipes the default. Append never uses the last two bytes, so the zeros set here
    // close the list.
    std::memset(output, 0, outputSize);
    room = outputSize - 2;  // keeps space for the closing zeros
  } else if (!section) {
    return false;  // a key needs a section
  }
  const bool collecting_names = section == nullptr;
  const std::string_view wanted_section = section ? section : "";
  const std::string_view wanted_key = key ? key : "";
  // Lines before the first section header belong to no section and are passed over.
  bool inside = false;

  const char* p = text;
  for (;;) {
    while (IsWhite(*p)) ++p;
    if (!*p) break;
    // The line runs to its line feed; "]" and "=" are only looked for within it.
    const char* end = std::strchr(p, '\n');
    if (!end) end = p + std::strlen(p);
    const std::string_view line(p, static_cast<size_t>(end - p));
    const size_t close = line.find(']');
    // A line such as "[Chan" without its bracket is an ordinary line and does not change the
    // section. Text after the bracket is ignored.
    if (line[0] == '[' && close != std::string_view::npos) {
      const std::string_view name = line.substr(1, close - 1);
      if (collecting_names) {
        if (!Append(out, room, name)) return false;
      } else {
        inside = SameName(name, wanted_section);
      }
    } else if (inside) {
      if (!list_mode) {
        const size_t equals = line.find('=');
        // The first "=" divides the line, so "Ext = a=b" has the key "Ext" and the value "a=b".
        if (equals != std::string_view::npos && SameName(TrimEnd(line.substr(0, equals)), wanted_key)) {
          std::string_view value = line.substr(equals + 1);
          while (!value.empty() && IsBlankOrTab(value.front())) value.remove_prefix(1);
          value = TrimEnd(value);
          // A value that is too long is skipped and the search goes on, so a later line with the
          // same key can still answer.
          if (value.size() < outputSize) {
            std::memcpy(output, value.data(), value.size());
            output[value.size()] = 0;
            return true;
          }
        }
      } else if (!Append(out, room, TrimEnd(line))) {
        return false;
      }
    }
    p = *end ? end + 1 : end;
  }
  // Reaching the end means failure for a key but success for a list, even an empty one.
  return list_mode;
}

uint32_t GetStringListSize(const char* list) {
  if (!list) return 0;
  const char* p = list;
  while (*p) p += std::strlen(p) + 1;
  return static_cast<uint32_t>(p - list + 1);
}

uint32_t GetStringListCount(const char* list) {
  if (!list) return 0;
  uint32_t count = 0;
  for (const char* p = list; *p; p += std::strlen(p) + 1) ++count;
  return count;
}

const char* GetNextListString(const char* string) {
  if (!string) return nullptr;
  // Must not be called on the closing zero, as the result would lie beyond the list.
  return string + std::strlen(string) + 1;
}

uint32_t FindClosingQuote(const char* text, uint32_t length) {
  if (!text || length == 0 || (text[0] != '\'' && text[0] != '"')) return 0;
  bool escaped = false;
  uint32_t i = 1;
  for (; i < length; ++i) {
    if (text[i] == '\\') {
      // Backslashes cancel in pairs, so a quote after two of them closes the item while a quote
      // after one does not.
      escaped = !escaped;
    } else {
      if (text[i] == text[0] && !escaped) break;
      escaped = false;
    }
  }
  return i;
}

bool UnescapeCString(char* output, uint32_t outputSize, uint32_t* written, const char* input, int32_t inputLength) {
  if (!output || outputSize == 0) return false;
  const size_t n = !input ? 0 : inputLength < 0 ? std::strlen(input) : static_cast<size_t>(inputLength);
  size_t i = 0;
  uint32_t count = 0;
  auto put = [&](int byte) { output[count++] = static_cast<char>(byte); };
  // Each turn reads at least one byte and writes at most one, so this single check protects output
  // and decoding in place never overtakes the input.
  while (count < outputSize && i < n) {
    char c = input[i++];
    if (c != '\\') {
      put(c);
      continue;
    }
    if (i == n) break;  // a backslash at the very end writes nothing
    c = input[i++];
    switch (c) {
      case 'a': put(7); break;
      case 'b': put(8); break;
      case 'f': put(12); break;
      case 'n': put(10); break;
      case 'r': put(13); break;
      case 't': put(9); break;
      case 'v': put(11); break;
      case 'x':
      case 'X':
        if (i < n && HexDigitValue(input[i]) >= 0) {
          int value = HexDigitValue(input[i++]);
          // At most two hex digits are taken: "\x414" gives byte 65 and then the character "4".
          if (i < n && HexDigitValue(input[i]) >= 0) value = value * 16 + HexDigitValue(input[i++]);
          put(value);
        } else {
          put(c);
        }
        break;
      default:
        if (c >= '0' && c <= '7') {
          const int first = c - '0';
          int value = first;
          if (i < n && input[i] >= '0' && input[i] <= '7') {
            value = value * 8 + (input[i++] - '0');
            // A third octal digit is taken only after a first digit up to 3, which keeps the value
            // within 255. "\477" gives 39 and then the character "7".
            if (first <= 3 && i < n && input[i] >= '0' && input[i] <= '7') value = value * 8 + (input[i++] - '0');
          }
          put(value);
        } else {
          put(c);  // backslash, quotes, question mark and every other character stand for themselves
        }
    }
  }
  if (written) *written = count;
  return i == n;
}

void SplitCommaList(char* text) {
  if (!text) return;
  char* in = text;
  char* out = text;
  for (;;) {
    while (IsWhite(*in)) ++in;
    if (!*in) break;
    if (*in == '\'' || *in == '"') {
      const size_t rest = std::strlen(in);
      const uint32_t close = FindClosingQuote(in, static_cast<uint32_t>(std::min<size_t>(rest, 0xFFFFFFFFu)));
      // An item whose quote is never closed falls through and is read as plain text up to the next
      // comma.
      if (close < rest && in[close] == in[0]) {
        uint32_t written = 0;
        // Decoding never makes an item longer, so the output stays behind the input.
        UnescapeCString(out, close > 1 ? close - 1 : 1, &written, in + 1, static_cast<int32_t>(close - 1));
        out += written;
        *out++ = 0;
        in += close + 1;
        while (IsWhite(*in)) ++in;
        if (*in) ++in;  // the comma
        continue;
      }
    }
    char* end = std::strchr(in, ',');
    // The next position is fixed before anything is written, because the item's closing zero may
    // land on the comma.
    char* next = end ? end + 1 : in + std::strlen(in);
    if (!end) end = next;
    size_t length = static_cast<size_t>(end - in);
    while (length > 0 && IsWhite(in[length - 1])) --length;
    // Source and target can overlap, which memmove allows and memcpy does not.
    std::memmove(out, in, length);
    out += length;
    *out++ = 0;
    in = next;
  }
  *out = 0;
}

}  // namespace qv
