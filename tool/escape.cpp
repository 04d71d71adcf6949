/*
 * Converts byte values to and from backslash-escaped text, and keeps reference-counted records
 * that hold a value in both forms. Encoder and decoder look letters up in one shared table and
 * clear the destination before writing. Assigning one form to a record derives the other from it
 * through these two functions. The helpers for quoting, closing quotes and trimming are what the
 * field-line code uses to split and join its lines.
 */
#include "tool/escape.h"

#include <cstdlib>
#include <cstring>

#include "platform/ascii_text.h"

namespace {

// The tool library's white space: blank, tab, LF, VT, FF, CR. Bytes from 0x80 up are never white.
bool IsWhite(unsigned char c) { return qv::IsAsciiSpace(static_cast<char>(c)); }
bool IsOctal(unsigned char c) { return c >= '0' && c <= '7'; }

struct EscapeEntry {
  char letter;
  unsigned char byte;
};
// Read in both directions, so each letter and each byte may occur only once. A new entry changes
// what is written as well as what is read.
constexpr EscapeEntry kEscapes[] = {
    {'a', 0x07}, {'b', 0x08}, {'f', 0x0C}, {'n', 0x0A}, {'r', 0x0D}, {'t', 0x09},
    {'v', 0x0B}, {'\\', 0x5C}, {'\'', 0x27}, {'"', 0x22}, {'?', 0x3F},
};

int LetterForByte(unsigned char byte) {
  for (const EscapeEntry& e : kEscapes)
    if (e.byte == byte) return e.letter;
  return -1;
}

int ByteForLetter(unsigned char letter) {
  for (const EscapeEntry& e : kEscapes)
    if (static_cast<unsigned char>(e.letter) == letter) return e.byte;
  return -1;
}

// A length as the functions take it: negative means "up to the zero byte"; a null text is empty.
size_t TextLength(const char* text, int32_t length) {
  // Comes before the length test, so a null text given with a positive length is never read.
  if (!text) return 0;
  if (length < 0) return std::strlen(text);
  return static_cast<size_t>(length);
}

// At this length 4 * n + 1 is 0xFFFFFFF9, which still fits a 32-bit size. StoreEncoded in
// tool/field_line.cpp repeats the number as a literal, so the two must change together.
constexpr uint64_t kMaxEscapableLength = 0x3FFFFFFE;

// The pointers are cleared because the record itself lives on and may be assigned again or
// destroyed later.
void ReleaseBoth(tbSimpleCString* record) {
  tbSimpleStringDestroy(record->data);
  tbSimpleStringDestroy(record->cstr);
  record->data = nullptr;
  record->cstr = nullptr;
}

// A private copy of a string with the same capacity, or null (also for null).
tbSimpleString* CopyOf(tbSimpleString* s) {
  if (!s) return nullptr;
  // The added reference is the one handed over here, so the record that owns s keeps its own.
  return tbSimpleStringUnique(tbSimpleStringNewRef(s));
}

}  // namespace

extern "C" {

// The room checks count no terminating zero: "\n" fills a 2-byte dst exactly and the result is
// true. A caller that reads dst as text needs one byte more, which the 4 * n + 1 sizes include.
bool str_to_cstr(char* dst, uint32_t dstSize, const char* src, int32_t srcLength) {
  if (!dst || dstSize == 0) return false;
  std::memset(dst, 0, dstSize);
  size_t n = TextLength(src, srcLength);
  uint32_t written = 0;
  for (size_t i = 0; i < n; ++i) {
    auto byte = static_cast<unsigned char>(src[i]);
    uint32_t room = dstSize - written;
    int letter = LetterForByte(byte);
    if (letter >= 0) {
      if (room < 2) return false;
      dst[written++] = '\\';
      dst[written++] = static_cast<char>(letter);
    } else if (byte < 0x20 || byte >= 0x7F) {
      if (room < 4) return false;
      dst[written++] = '\\';
      // Always three digits, so that a digit following in the value is not read as part of the
      // escape: byte 0x01 before '7' gives \0017. Byte 0x9C gives 2, 3, 4, written as \234.
      dst[written++] = static_cast<char>('0' + (byte >> 6));
      dst[written++] = static_cast<char>('0' + ((byte >> 3) & 7));
      dst[written++] = static_cast<char>('0' + (byte & 7));
    } else {
      if (room < 1) return false;
      dst[written++] = static_cast<char>(byte);
    }
  }
  return true;
}

bool cstr_to_str(char* dst, uint32_t dstSize, uint32_t* dstLength, const char* src, int32_t srcLength) {
  if (!dst || dstSize == 0) return false;
  std::memset(dst, 0, dstSize);
  size_t n = TextLength(src, srcLength);
  auto at = [&](size_t i) { return static_cast<unsigned char>(src[i]); };
  size_t i = 0;
  uint32_t written = 0;
  // Every pass writes at most one byte and reads at least one, so a dst as large as src is always
  // enough.
  while (written < dstSize && i < n) {
    unsigned char c = at(i++);
    if (c != '\\') {
      dst[written++] = static_cast<char>(c);
      continue;
    }
    if (i == n) break;  // a backslash at the very end produces nothing
    c = at(i++);
    int byte = ByteForLetter(c);
    if (byte >= 0) {
      dst[written++] = static_cast<char>(byte);
    } else if (c == 'x' || c == 'X') {
      if (i < n && qv::HexDigitValue(at(i)) >= 0) {
        int value = qv::HexDigitValue(at(i++));
        if (i < n && qv::HexDigitValue(at(i)) >= 0) value = value * 16 + qv::HexDigitValue(at(i++));
        dst[written++] = static_cast<char>(value);
      } else {
        // Without a hexadecimal digit after it, the letter stands for itself, in the case it was
        // written.
        dst[written++] = static_cast<char>(c);
      }
    } else if (IsOctal(c)) {
      // The first digit decides whether a third may follow: \101 is 65, while \477 is byte 39 (4 *
      // 8 + 7) followed by a plain '7'.
      int first = c - '0';
      int value = first;
      if (i < n && IsOctal(at(i))) {
        value = value * 8 + (at(i++) - '0');
        // A third digit only when the value stays within a byte.
        if (first <= 3 && i < n && IsOctal(at(i))) value = value * 8 + (at(i++) - '0');
      }
      dst[written++] = static_cast<char>(value);
    } else {
      dst[written++] = static_cast<char>(c);
    }
  }
  if (dstLength) *dstLength = written;
  return i == n;
}

int32_t max_cstr_len(const char* text, int32_t length) {
  // Only the -1 form reads the text; a given length stands for itself.
  uint64_t n = length >= 0 ? static_cast<uint64_t>(length) : TextLength(text, length);
  if (n > kMaxEscapableLength) return -1;
  // From n = 0x20000000 up the result is negative as a signed number, but it never equals -1,
  // because 4 * n + 1 cannot be 0xFFFFFFFF.
  return static_cast<int32_t>(static_cast<uint32_t>(4 * n + 1));
}

// tbCStringArrayGetLine asks once to size the line and again to write it, so the answer must
// depend on the arguments alone.
bool is_cstr_required(const char* text, int32_t length, const char* specials) {
  size_t n = TextLength(text, length);
  if (n == 0) return false;
  auto first = static_cast<unsigned char>(text[0]);
  auto last = static_cast<unsigned char>(text[n - 1]);
  // Splitting a line trims unquoted fields and takes a leading quote as the start of a quoted one,
  // so such texts would not survive unquoted.
  if (IsWhite(first) || IsWhite(last)) return true;
  if (first == '\'' || first == '"') return true;
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F) return true;
    // A zero byte would match the end of specials in strchr, but the control byte test above has
    // already returned for it.
    if (specials && std::strchr(specials, c)) return true;
  }
  return false;
}

uint32_t cstr_len(const char* text, int32_t length) {
  size_t n = TextLength(text, length);
  if (n == 0 || (text[0] != '\'' && text[0] != '"')) return 0;
  const char quote = text[0];
  // Toggles on each backslash in a run, so a quote closes only after an even number of them. In
  // "a\"b" the quote at 3 is skipped and 5 is returned.
  bool escaped = false;
  for (size_t i = 1; i < n; ++i) {
    if (text[i] == '\\') {
      escaped = !escaped;
    } else {
      if (text[i] == quote && !escaped) return static_cast<uint32_t>(i);
      escaped = false;
    }
  }
  return static_cast<uint32_t>(n);
}

void str_trim(char* text, uint32_t flags, uint32_t offset) {
  if (!text) return;
  size_t length = std::strlen(text);
  // The offset is cut off even when flag 1 is not set.
  size_t from = offset < length ? offset : length;  // never past the terminating zero
  if (flags & 1)
    while (from < length && IsWhite(static_cast<unsigned char>(text[from]))) ++from;
  if (from != 0) {
    // The extra byte is the terminating zero. With flags 3, "  ab " moves 4 bytes to give "ab ",
    // and the end trim then works on the reduced length.
    std::memmove(text, text + from, length - from + 1);
    length -= from;
  }
  if (flags & 2)
    while (length > 0 && IsWhite(static_cast<unsigned char>(text[length - 1]))) text[--length] = 0;
}

tbSimpleCString* tbSimpleCStringCreate() {
  // Zeroed memory leaves both strings null until the first assignment.
  auto* record = static_cast<tbSimpleCString*>(std::calloc(1, sizeof(tbSimpleCString)));
  if (record) record->refCount = 1;
  return record;
}

void tbSimpleCStringDestroy(tbSimpleCString* record) {
  if (!record) return;
  if (--record->refCount != 0) return;
  ReleaseBoth(record);
  std::free(record);
}

// Takes over the caller's reference: a sole holder gets the same record back, otherwise the
// reference is dropped and a new record returned. After a null result the caller no longer holds
// the old record either.
tbSimpleCString* tbSimpleCStringUnique(tbSimpleCString* record) {
  if (!record) return nullptr;
  if (record->refCount == 1) return record;
  --record->refCount;
  tbSimpleCString* copy = tbSimpleCStringCreate();
  if (!copy) return nullptr;
  copy->data = CopyOf(record->data);
  copy->cstr = CopyOf(record->cstr);
  // A null copy counts as failure only where the source string was not null, since an unassigned
  // record has null fields.
  if ((record->data && !copy->data) || (record->cstr && !copy->cstr)) {
    tbSimpleCStringDestroy(copy);
    return nullptr;
  }
  return copy;
}

void tbSimpleCStringAssignData(tbSimpleCString* record, const char* data, uint32_t length) {
  if (!record) return;
  if (!data) {
    data = "";
    length = 0;
  }
  // The escaped string gets room for the worst case; a value too long for that fails as a whole.
  if (length > kMaxEscapableLength) {
    ReleaseBoth(record);
    return;
  }
  record->data = tbSimpleStringAssignCharArray(record->data, data, length);
  if (!record->data) {
    ReleaseBoth(record);
    return;
  }
  const auto size = static_cast<uint32_t>(4 * static_cast<uint64_t>(length) + 1);
  record->cstr = tbSimpleStringResize(record->cstr, size);
  if (!record->cstr) {
    ReleaseBoth(record);
    return;
  }
  char* escaped = SimpleStringBuffer(record->cstr);
  // The worst case always fits, so the encoding cannot fail here.
  str_to_cstr(escaped, size, data, static_cast<int32_t>(length));
  // The buffer was sized for the worst case, so it is cut to the real length. strlen finds that
  // length because escaped text has no zero bytes and the cleared buffer keeps at least one at the
  // end.
  record->cstr = tbSimpleStringResize(record->cstr, static_cast<uint32_t>(std::strlen(escaped)));
}

void tbSimpleCStringAssignCStr(tbSimpleCString* record, const char* cstr) {
  if (!record) return;
  if (!cstr) cstr = "";
  // Kept exactly as given, not rewritten in the encoder's form: \x41 stays \x41 while data becomes
  // "A".
  record->cstr = tbSimpleStringAssignString(record->cstr, cstr);
  if (!record->cstr) {
    ReleaseBoth(record);
    return;
  }
  const uint32_t size = record->cstr->length;
  record->data = tbSimpleStringResize(record->data, size);
  if (!record->data) {
    ReleaseBoth(record);
    return;
  }
  // Must start at 0: for an empty text size is 0, and cstr_to_str then returns without setting it.
  uint32_t produced = 0;
  cstr_to_str(SimpleStringBuffer(record->data), size, &produced, SimpleStringText(record->cstr),
              static_cast<int32_t>(size));
  // Decoding can only shorten: a\x41 has 5 bytes and gives 2, so the length is set to what was
  // produced.
  record->data->length = produced;
}

}  // extern "C"
