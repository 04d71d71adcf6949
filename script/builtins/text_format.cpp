#include "script/builtins/text_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/byte_order.h"
#include "platform/c_numbers.h"
#include "platform/extended_float.h"
#include "script/builtins/builtin_arguments.h"
#include "script/owned_variable.h"
#include "script/run_time_module.h"

namespace qv::script {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A blank of the scanner: the bytes 1 to 32.
bool IsScanBlank(unsigned char c) { return c >= 1 && c <= 32; }

// Reads a run of decimal digits at format[i], saturating above the cap so that any run gives a
// bounded figure. Returns the number of digits read.
size_t ReadDigits(std::string_view format, size_t i, int32_t cap, int32_t& value) {
  size_t start = i;
  int64_t figure = 0;
  while (i < format.size() && IsDigit(format[i])) {
    figure = std::min<int64_t>(figure * 10 + (format[i] - '0'), int64_t(cap) + 1);
    ++i;
  }
  value = static_cast<int32_t>(std::min<int64_t>(figure, INT32_MAX));
  return i - start;
}

// One binary field "%<" N t ... ">": the bits N and the type letter t.
struct BinaryField {
  int32_t bits = 0;
  char letter = 0;

  size_t bytes() const { return static_cast<size_t>(bits / 8); }
  bool bigEndian() const { return letter >= 'A' && letter <= 'Z'; }
  char kind() const { return static_cast<char>(letter | 0x20); }  // the letter in lower case
  bool valid() const {
    switch (kind()) {
      case 'f':
        return bits == 32 || bits == 64 || bits == 80;
      case 'i':
      case 'u':
        return bits == 8 || bits == 16 || bits == 32;
      default:
        return false;
    }
  }
};

// Parses N and the letter after "%<" at format[i]; i moves behind the letter (not past the end).
BinaryField ReadBinaryField(std::string_view format, size_t& i) {
  BinaryField field;
  i += ReadDigits(format, i, 80, field.bits);
  if (i < format.size()) field.letter = format[i++];
  return field;
}

// The little-endian bytes of a field's value (in bytes[0..field.bytes())).
void EncodeBinaryField(const BinaryField& field, const pcVariable* value, unsigned char bytes[10]) {
  double number = NumberOf(value);
  if (field.kind() == 'f') {
    if (field.bits == 32)
      StoreLEFloat(bytes, static_cast<float>(number));
    else if (field.bits == 64)
      StoreLEDouble(bytes, number);
    else
      ExtendedFromDouble(number, bytes);
  } else {
    StoreLE32(bytes, IntBits(number));  // the low bytes are the field
  }
}

double DecodeBinaryField(const BinaryField& field, const unsigned char bytes[10]) {
  if (field.kind() == 'f') {
    if (field.bits == 32) return LoadLEFloat(bytes);
    if (field.bits == 64) return LoadLEDouble(bytes);
    return DoubleFromExtended(bytes);
  }
  uint32_t bits = field.bits == 8 ? bytes[0] : field.bits == 16 ? LoadLE16(bytes) : LoadLE32(bytes);
  // Signed readings apply only to the full 32 bits; narrower signed fields read as unsigned.
  if (field.kind() == 'i' && field.bits == 32) return static_cast<int32_t>(bits);
  return bits;
}

// The directive of one output field (flags, width, precision, type), as the C library is asked for it.
struct OutputSpec {
  char flag = 0;          // ' ', '#', '+' or '-'
  bool leftAlign = false;  // from a negative "*" width
  bool zeroPad = false;    // a width written with a leading 0
  int32_t width = -1;
  int32_t precision = -1;

  // "%" flags width .precision conversion, into text (room for 24 bytes).
  void Write(char conversion, char* text) const {
    char* p = text;
    *p++ = '%';
    if (flag) *p++ = flag;
    if (leftAlign) *p++ = '-';
    if (zeroPad) *p++ = '0';
    if (width > 0) p += std::snprintf(p, 8, "%d", static_cast<int>(width));
    if (precision >= 0) p += std::snprintf(p, 9, ".%d", static_cast<int>(precision));
    *p++ = conversion;
    *p = '\0';
  }
};

class Formatter {
 public:
  Formatter(const pcVariable* items, uint32_t count, std::string& out)
      : items_(items), count_(count), out_(out), formatText_(&items[0]), format_(formatText_.CText()) {}

  void Run() {
    size_t i = 0;
    while (i < format_.size()) {
      size_t percent = format_.find('%', i);
      if (percent == std::string_view::npos) percent = format_.size();
      out_.append(format_.data() + i, percent - i);
      if (percent == format_.size()) break;
      i = Conversion(percent + 1);
    }
  }

 private:
  // The element at k, or the empty string beyond the last.
  const pcVariable* Element(uint32_t k) const { return ArgumentAt(items_, count_, k); }

  // A "*" field: the next element read as an integer, when there is one.
  std::optional<int32_t> StarArgument() {
    if (next_ >= count_) return std::nullopt;
    return IntegerOf(NumberOf(&items_[next_++]));
  }

  // Parses the directive behind a "%" at format[i] and carries it out; returns where the
  // ordinary text goes on.
  size_t Conversion(size_t i) {
    OutputSpec spec;
    std::string_view f = format_;
    if (i < f.size() && (f[i] == ' ' || f[i] == '#' || f[i] == '+' || f[i] == '-')) spec.flag = f[i++];
    if (i < f.size() && f[i] == '*') {
      ++i;
      if (std::optional<int32_t> width = StarArgument()) {
        int64_t w = *width;
        spec.leftAlign = w < 0;
        spec.width = static_cast<int32_t>(std::min<int64_t>(w < 0 ? -w : w, kMaxFormatField));
      }
    } else {
      spec.zeroPad = i < f.size() && f[i] == '0';
      int32_t width = 0;
      if (ReadDigits(f, i, kMaxFormatField, width) > 0) spec.width = std::min(width, kMaxFormatField);
      while (i < f.size() && IsDigit(f[i])) ++i;
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      spec.precision = 0;
      if (i < f.size() && f[i] == '*') {
        ++i;
        if (std::optional<int32_t> precision = StarArgument()) {
          // A negative precision counts as none, as for the C library's own "*".
          spec.precision = *precision < 0 ? -1 : std::min(*precision, kMaxFormatField);
        }
      } else {
        int32_t precision = 0;
        ReadDigits(f, i, kMaxFormatField, precision);
        spec.precision = std::min(precision, kMaxFormatField);
        while (i < f.size() && IsDigit(f[i])) ++i;
      }
    }
    if (i < f.size() && (f[i] == 'N' || f[i] == 'F' || f[i] == 'L' || f[i] == 'h' || f[i] == 'l')) ++i;
    if (i >= f.size()) return i;  // a "%" at the end puts out nothing

    char conversion = f[i];
    const pcVariable* value = Element(next_);
    switch (conversion) {
      case 'd':
      case 'i':
        ++next_;
        Print(spec, conversion, static_cast<int>(IntegerOf(NumberOf(value))));
        return i + 1;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        ++next_;
        Print(spec, conversion, static_cast<unsigned>(IntBits(NumberOf(value))));
        return i + 1;
      case 'e':
      case 'f':
      case 'g':
      case 'E':
      case 'G':
        ++next_;
        if (!locale_) locale_.emplace();
        Print(spec, conversion, NumberOf(value));
        return i + 1;
      case 's': {
        ++next_;
        ValueText text(value);
        if (spec.flag == 0 && spec.width < 0 && spec.precision < 0)
          out_.append(text.CText());
        else
          Print(spec, 's', text.data());
        return i + 1;
      }
      case 'c':
        ++next_;
        out_.push_back(static_cast<char>(IntBits(NumberOf(value))));
        return i + 1;
      case '%':
        out_.push_back('%');
        return i + 1;
      case '<':
        ++next_;
        return BinaryOutput(i + 1, value);
      default:
        return i;  // no conversion: the byte is ordinary text
    }
  }

  // Appends what the C library formats, sized from the library's own count.
  template <typename T>
  void Print(const OutputSpec& spec, char conversion, T value) {
    char text[32];
    spec.Write(conversion, text);
    size_t old = out_.size();
    constexpr size_t kFirstTry = 64;
    out_.resize(old + kFirstTry);
    int n = std::snprintf(out_.data() + old, kFirstTry, text, value);
    if (n < 0) {
      out_.resize(old);
      return;
    }
    if (static_cast<size_t>(n) >= kFirstTry) {
      out_.resize(old + static_cast<size_t>(n) + 1);
      std::snprintf(out_.data() + old, static_cast<size_t>(n) + 1, text, value);
    }
    out_.resize(old + static_cast<size_t>(n));
  }

  size_t BinaryOutput(size_t i, const pcVariable* value) {
    BinaryField field = ReadBinaryField(format_, i);
    if (field.valid()) {
      unsigned char bytes[10];
      EncodeBinaryField(field, value, bytes);
      if (field.bigEndian()) std::reverse(bytes, bytes + field.bytes());
      out_.append(reinterpret_cast<const char*>(bytes), field.bytes());
    }
    size_t close = format_.find('>', i);
    return close == std::string_view::npos ? format_.size() : close + 1;
  }

  const pcVariable* items_;
  uint32_t count_;
  std::string& out_;
  ValueText formatText_;
  std::string_view format_;
  uint32_t next_ = 1;
  std::optional<CLocaleScope> locale_;  // taken at the first floating-point field
};

class Scanner {
 public:
  Scanner(const pcVariable* text, const pcVariable* format)
      : inputText_(text), formatText_(format), input_(inputText_.bytes()), format_(formatText_.CText()) {
    values_.tag = pcVector;
    values_.vector = nullptr;
  }
  ~Scanner() { pcbVariableDestroyData(&values_); }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  void Run() {
    size_t i = 0;
    while (i < format_.size()) {
      char b = format_[i];
      if (b == '%' && (i + 1 == format_.size() || format_[i + 1] != '%')) {
        if (!Conversion(i + 1, i)) return;
        continue;
      }
      i += b == '%' ? 2 : 1;  // "%%" is one "%" of ordinary text
      if (!OrdinaryByte(static_cast<unsigned char>(b))) return;
    }
  }

  // The stored values, or the empty string when nothing was stored.
  void TakeResult(pcVariable* result) {
    if (!stored_) {
      AssignNewString(result, nullptr);
      return;
    }
    pcbVariableDestroyData(result);
    *result = values_;
    values_.vector = nullptr;
  }

 private:
  unsigned char At(size_t p) const { return p < input_.size() ? static_cast<unsigned char>(input_[p]) : 0; }

  // The input bytes from p up to the first zero byte (or the end).
  size_t TextLength(size_t p) const {
    if (p >= input_.size()) return 0;
    const void* zero = std::memchr(input_.data() + p, 0, input_.size() - p);
    return zero ? static_cast<size_t>(static_cast<const char*>(zero) - (input_.data() + p)) : input_.size() - p;
  }

  void SkipBlanks() {
    while (IsScanBlank(At(p_))) ++p_;
  }

  bool OrdinaryByte(unsigned char b) {
    if (p_ >= input_.size()) return false;
    if (IsScanBlank(b)) {
      unsigned char c = At(p_);
      if (c != 0 && !IsScanBlank(c)) return false;
      SkipBlanks();
      return true;
    }
    if (At(p_) != b) return false;
    ++p_;
    return true;
  }

  void Store(const pcVariable& value) {
    if (pcbVariablePushBack(&values_, &value)) stored_ = true;
  }
  void StoreNumber(double d) {
    pcVariable v;
    pcbVariableInitFromDouble(&v, d);
    Store(v);
  }
  void StoreBytes(size_t from, size_t length) {
    OwnedVariable v;
    pcbVariableAssignString(v.get(), nullptr);
    AssignBytes(v.get(), input_.substr(from, length));
    Store(*v.get());
  }

  // Carries out the conversion behind a "%" at format[i]; next is where the format goes on. False
  // stops the scan.
  bool Conversion(size_t i, size_t& next) {
    std::string_view f = format_;
    bool suppress = i < f.size() && f[i] == '*';
    if (suppress) ++i;
    int32_t width = 0;
    bool hasWidth = ReadDigits(f, i, INT32_MAX - 1, width) > 0;
    while (i < f.size() && IsDigit(f[i])) ++i;
    if (i < f.size() && (f[i] == 'F' || f[i] == 'N')) ++i;
    if (i < f.size() && (f[i] == 'L' || f[i] == 'h' || f[i] == 'l')) ++i;
    if (i >= f.size()) return false;
    char conversion = f[i++];
    next = i;
    switch (conversion) {
      case 'd': case 'D': return Number(kSigned, 10, suppress, hasWidth, width);
      case 'i': case 'I': return Number(kSigned, 0, suppress, hasWidth, width);
      case 'o': case 'O': return Number(kSigned, 8, suppress, hasWidth, width);
      case 'x': case 'X': return Number(kSigned, 16, suppress, hasWidth, width);
      case 'u': case 'U': return Number(kUnsigned, 10, suppress, hasWidth, width);
      case 'e': case 'f': case 'g': case 'E': case 'G': return Number(kFloating, 0, suppress, hasWidth, width);
      case 's':
        Word(suppress);
        return true;
      case 'c':
        Characters(suppress, hasWidth, width);
        return true;
      case '[':
        return Set(i, next, suppress);
      case '<':
        return Binary(i, next, suppress);
      default:
        return false;
    }
  }

  enum NumberKind { kSigned, kUnsigned, kFloating };

  // Integers (with their base, 0 for the base from the prefix) and floating-point numbers, read by
  // the C library's parsers with 32-bit integer limits.
  bool Number(NumberKind kind, int base, bool suppress, bool hasWidth, int32_t width) {
    SkipBlanks();
    // The input always has a zero byte behind it (see ValueText); only a width needs a copy.
    const char* text = p_ < input_.size() ? input_.data() + p_ : "";
    std::string cut;
    if (hasWidth && static_cast<size_t>(width) < TextLength(p_)) {
      cut.assign(text, static_cast<size_t>(width));
      text = cut.c_str();
    }
    char* end = nullptr;
    double value;
    if (kind == kFloating)
      value = StrToDoubleC(text, &end);
    else if (kind == kUnsigned)
      value = StrToUInt32C(text, &end, base);
    else
      value = StrToInt32C(text, &end, base);
    if (end == text) return false;
    if (!suppress) StoreNumber(value);
    p_ += static_cast<size_t>(end - text);
    return true;
  }

  void Word(bool suppress) {
    SkipBlanks();
    if (At(p_) == 0) return;
    size_t end = p_;
    while (end < input_.size() && static_cast<signed char>(input_[end]) > 32) ++end;
    if (!suppress) StoreBytes(p_, end - p_);
    p_ = end;
  }

  void Characters(bool suppress, bool hasWidth, int32_t width) {
    if (p_ >= input_.size()) return;
    size_t n = hasWidth ? std::min(static_cast<size_t>(width), TextLength(p_)) : 1;
    if (!suppress) StoreBytes(p_, n);
    p_ += n;
  }

  bool Set(size_t i, size_t& next, bool suppress) {
    std::string_view f = format_;
    bool members[256] = {};
    bool negate = i < f.size() && f[i] == '^';
    if (negate) ++i;
    bool closed = false;
    if (i < f.size() && f[i] == ']') {
      closed = true;  // "[]" and "[^]" are empty sets
      ++i;
    }
    while (!closed && i < f.size()) {
      auto first = static_cast<unsigned char>(f[i]);
      if (first == ']') {
        closed = true;
        ++i;
        break;
      }
      if (i + 2 < f.size() && f[i + 1] == '-' && f[i + 2] != ']' && static_cast<unsigned char>(f[i + 2]) > first) {
        for (unsigned c = first; c <= static_cast<unsigned char>(f[i + 2]); ++c) members[c] = true;
        i += 3;
      } else {
        members[first] = true;
        ++i;
      }
    }
    if (!closed) return false;
    next = i;
    size_t end = p_;
    while (end < input_.size() && input_[end] != 0 && members[static_cast<unsigned char>(input_[end])] != negate)
      ++end;
    if (!suppress) StoreBytes(p_, end - p_);
    p_ = end;
    return true;
  }

  bool Binary(size_t i, size_t& next, bool suppress) {
    BinaryField field = ReadBinaryField(format_, i);
    size_t close = format_.find('>', i);
    if (close == std::string_view::npos || !field.valid()) return false;
    next = close + 1;
    if (input_.size() - std::min(p_, input_.size()) < field.bytes()) return false;
    unsigned char bytes[10];
    std::memcpy(bytes, input_.data() + p_, field.bytes());
    if (field.bigEndian()) std::reverse(bytes, bytes + field.bytes());
    if (!suppress) StoreNumber(DecodeBinaryField(field, bytes));
    p_ += field.bytes();
    return true;
  }

  ValueText inputText_;
  ValueText formatText_;
  std::string_view input_;
  std::string_view format_;
  size_t p_ = 0;
  pcVariable values_;
  bool stored_ = false;
};

}  // namespace

void FormatItems(const pcVariable* items, uint32_t count, std::string& out) {
  if (count == 0 || !items) return;
  Formatter(items, count, out).Run();
}

void pcFormatValues(const pcVariable* items, uint32_t count, pcVariable* result) {
  // One buffer per thread, kept between calls unless an output made it large.
  thread_local std::string out;
  out.clear();
  FormatItems(items, count, out);
  AssignBytes(result, out);
  if (out.capacity() > 65536) std::string().swap(out);
}

void pcFormatText(const pcVariable* v, pcVariable* result) {
  pcFormatValues(VectorItems(v), pcbVariableGetSize(v), result);
}

void pcScanText(const pcVariable* text, const pcVariable* format, pcVariable* result) {
  Scanner scanner(text, format);
  scanner.Run();
  scanner.TakeResult(result);
}

}  // namespace qv::script
