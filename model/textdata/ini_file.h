// Read-only key=value description files held in memory, and the helpers that split comma-separated
// values with quoted, escaped items. Used by the measurement splitting module and the language
// program as well, so this unit needs nothing but the standard library and platform/.
//
// Syntax as the lookup reads it: lines end at a line feed; leading white space is skipped; a line
// "[name]" starts a section; a line with "=" inside a section is a key line. Section names and keys
// are compared without regard to ASCII case and must match in length. There is no comment syntax.
// Lists are zero-separated: each string followed by a zero byte, the list closed by one more zero.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

class IniFile {
 public:
  IniFile() = default;
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Reads the whole file; a missing, empty or unreadable file leaves the object empty.
  void Load(const char* fileName);
  // Takes the text of a file that has been read (and perhaps converted) already; the file name
  // stays as it was.
  void LoadText(std::string_view bytes);

  // With a key: its value in the section, or def. With a null key: the zero-separated list of the
  // section's lines; with a null section too: the list of all section names (def when a list does
  // not fit). The answer stays valid until the next lookup on this object.
  const char* GetString(const char* section, const char* key, const char* def);
  // The value read as a C-locale number ("1,5" gives 1.0); def when the value is empty or missing.
  double GetNumber(const char* section, const char* key, double def);

  const std::string& fileName() const { return file_name_; }
  bool empty() const { return !text_; }

 private:
  // One allocation of twice the file length plus 2 bytes: the text with its zero byte, then the
  // answer area, so that no answer can be longer than the area.
  std::unique_ptr<char[]> text_;
  char* result_ = nullptr;
  std::string file_name_;
  uint32_t result_size_ = 0;
};

// The lookup behind IniFile::GetString on any zero-terminated text; output receives the answer (the
// default when the key is not found). False when the key is not found or a list does not fit.
bool ReadProfileText(const char* section, const char* key, const char* def, char* output, uint32_t outputSize,
                     const char* text);

// Size in bytes of a zero-separated list including its closing zero (0 for null), the number of its
// strings, and the string after the given one (the closing zero shows as an empty string).
uint32_t GetStringListSize(const char* list);
uint32_t GetStringListCount(const char* list);
const char* GetNextListString(const char* string);

// Turns a comma-separated text into a zero-separated list in place. Items quoted with ' or " are
// decoded from their escaped form. The closing zero may lie one byte beyond the text's own zero
// byte: the buffer needs one spare byte.
void SplitCommaList(char* text);

// Decodes backslash escapes of input (length -1: up to the zero byte) into output; written receives
// the byte count. True when the whole input was consumed, false when output was full first or
// outputSize is 0. Output may lie at or before the input in the same buffer.
bool UnescapeCString(char* output, uint32_t outputSize, uint32_t* written, const char* input, int32_t inputLength);

// For a text opening with ' or ", the index of its unescaped closing quote, or length when it is not
// closed; 0 when the text does not open with a quote.
uint32_t FindClosingQuote(const char* text, uint32_t length);

}  // namespace qv
