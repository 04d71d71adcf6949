#include "script/builtins/string_builtins.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/oem_code_page.h"
#include "script/builtins.h"
#include "script/builtins/builtin_arguments.h"
#include "script/builtins/text_format.h"
#include "script/run_time_module.h"
#include "tool/field_line.h"

namespace qv::script {
namespace {

using Arguments = const pcVariable*;

// A new string of the given size filled by fill(bytes), stored as the result.
template <typename Fill>
void AssignFilled(pcVariable* result, size_t size, Fill fill) {
  tbSimpleString* s = NewStringOfSize(size);
  if (s && size > 0) fill(SimpleStringBuffer(s));
  AssignNewString(result, s);
}

// StrConcat, StrLeft, StrRight, StrUpper, StrLower, StrCharCode, StrReplace, StrSplit, StrOemToAnsi
// and StrAnsiToOem make their text arguments strings in place before they read them.
void ConvertTexts(Arguments a, uint32_t n, std::initializer_list<uint32_t> texts) {
  for (uint32_t i : texts) ConvertTextArgument(a, n, i);
}

// Limits n to 0 .. length.
size_t Clamp(int32_t n, size_t length) { return n <= 0 ? 0 : std::min(static_cast<size_t>(n), length); }

void StrConcat(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  ConvertTexts(a, n, {0, 1});
  ValueText first(ArgumentAt(a, n, 0));
  ValueText second(ArgumentAt(a, n, 1));
  AssignFilled(result, first.size() + second.size(), [&](char* out) {
    if (first.size()) std::memcpy(out, first.data(), first.size());
    if (second.size()) std::memcpy(out + first.size(), second.data(), second.size());
  });
}

// The piece of s from start, count bytes; a start beyond the end selects the last byte.
void StrMid(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  std::string_view s = StringBytes(ArgumentAt(a, n, 0));
  int32_t start = std::max(IntegerArgument(a, n, 1), 0);
  int32_t count = n == 2 ? INT32_MAX : std::max(IntegerArgument(a, n, 2), 0);
  if (s.empty()) return AssignNewString(result, nullptr);
  size_t from = std::min(static_cast<size_t>(start), s.size() - 1);
  AssignBytes(result, s.substr(from, static_cast<size_t>(count)));
}

// The length limits n before s is converted: a number has length 0 here, so its text gives nothing.
void StrLeft(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  const size_t length = StringBytes(ArgumentAt(a, n, 0)).size();
  ConvertTexts(a, n, {0});
  std::string_view s = StringBytes(ArgumentAt(a, n, 0));
  AssignBytes(result, s.substr(0, Clamp(IntegerArgument(a, n, 1), length)));
}

void StrRight(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  const size_t length = StringBytes(ArgumentAt(a, n, 0)).size();
  ConvertTexts(a, n, {0});
  std::string_view s = StringBytes(ArgumentAt(a, n, 0));
  AssignBytes(result, s.substr(s.size() - Clamp(IntegerArgument(a, n, 1), length)));
}

void StrFormatVector(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  pcFormatText(ArgumentAt(a, n, 0), result);
}

void StrFormat(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  pcFormatValues(a, n, result);
}

// Changes the ASCII letters of the text up to its first zero byte; the bytes behind keep theirs.
template <char kFrom, char kTo>
void ChangeCase(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  ConvertTexts(a, n, {0});
  ValueText s(ArgumentAt(a, n, 0));
  size_t letters = s.CText().size();
  AssignFilled(result, s.size(), [&](char* out) {
    std::memcpy(out, s.data(), s.size());
    for (size_t i = 0; i < letters; ++i)
      if (out[i] >= kFrom && out[i] <= kFrom + 25) out[i] = static_cast<char>(out[i] - kFrom + kTo);
  });
}
constexpr BuiltInFunction StrUpper = ChangeCase<'a', 'A'>;
constexpr BuiltInFunction StrLower = ChangeCase<'A', 'a'>;

void StrCharCode(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  ConvertTexts(a, n, {0});
  ValueText s(ArgumentAt(a, n, 0));
  int32_t index = n == 1 ? 0 : std::max(IntegerArgument(a, n, 1), 0);
  double code = static_cast<size_t>(index) < s.size() ? static_cast<unsigned char>(s.data()[index]) : 0;
  pcbVariableAssignDouble(result, code);
}

void StrFromCharCode(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  char byte = static_cast<char>(IntBits(NumberArgument(a, n, 0)));
  AssignBytes(result, std::string_view(&byte, 1));
}

void StrRepeat(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  ValueText s(ArgumentAt(a, n, 0));
  int32_t times = IntegerArgument(a, n, 1);
  if (times <= 0 || s.size() == 0) return AssignNewString(result, nullptr);
  uint64_t size = uint64_t(s.size()) * uint64_t(times);  // at most 2^32 * 2^31: no overflow
  AssignFilled(result, static_cast<size_t>(size), [&](char* out) {
    for (int32_t i = 0; i < times; ++i) std::memcpy(out + size_t(i) * s.size(), s.data(), s.size());
  });
}

void StrFind(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  ValueText s(ArgumentAt(a, n, 0));
  ValueText sub(ArgumentAt(a, n, 1));
  size_t at = s.CText().find(sub.CText());
  pcbVariableAssignDouble(result, at == std::string_view::npos ? -1.0 : static_cast<double>(at));
}

// Every occurrence of find replaced, left to right without overlaps; inserted text is not searched
// again. An empty find would match without advancing: the text comes back unchanged.
void StrReplace(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  ConvertTexts(a, n, {0, 1, 2});
  ValueText sText(ArgumentAt(a, n, 0));
  ValueText findText(ArgumentAt(a, n, 1));
  ValueText replacementText(ArgumentAt(a, n, 2));
  std::string_view s = sText.CText();
  std::string_view find = findText.CText();
  std::string_view replacement = replacementText.CText();
  if (find.empty()) return AssignBytes(result, s);
  std::string out;
  size_t position = 0;
  for (size_t at; (at = s.find(find, position)) != std::string_view::npos; position = at + find.size()) {
    out.append(s.substr(position, at - position));
    out.append(replacement);
  }
  out.append(s.substr(position));
  AssignBytes(result, out);
}

void StrReverse(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  ValueText s(ArgumentAt(a, n, 0));
  AssignFilled(result, s.size(), [&](char* out) { std::reverse_copy(s.data(), s.data() + s.size(), out); });
}

void StrTrim(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  pcTrimText(ArgumentAt(a, n, 0), kTrimBoth, result);
}
void StrTrimLeft(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  pcTrimText(ArgumentAt(a, n, 0), kTrimLeading, result);
}
void StrTrimRight(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  pcTrimText(ArgumentAt(a, n, 0), kTrimTrailing, result);
}

void StrScan(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  pcScanText(ArgumentAt(a, n, 0), ArgumentAt(a, n, 1), result);
}

// The fields of a comma-separated field line as strings, one per field index; the empty string for
// a line without fields.
void StrSplit(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  ConvertTexts(a, n, {0});
  ValueText line(ArgumentAt(a, n, 0));
  tCStringArray fields;
  fields.AssignLine(line.data());  // the C text: up to the first zero byte
  uint32_t size = fields.GetSize();
  if (size == 0) return AssignNewString(result, nullptr);
  pcVariable items;
  if (InitVectorOfSize(&items, size)) {
    pcVariable* elements = pcVectorElements(items.vector);
    for (uint32_t i = 0; i < size; ++i) {
      uint32_t length = 0;
      const char* data = fields.GetData(i, &length);
      AssignBytes(&elements[i], std::string_view(data, length));
    }
  }
  MoveIntoResult(result, &items);
}

// The field line of the elements, each read as a text; the empty string for any other value.
void StrJoin(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  const pcVariable* v = ArgumentAt(a, n, 0);
  uint32_t size = pcbVariableGetSize(v);
  if (size == 0) return AssignNewString(result, nullptr);
  tCStringArray fields;
  // From the last element down, so that the line is sized once.
  for (uint32_t i = size; i-- > 0;) {
    tbSimpleString* text = nullptr;
    pcbVariableGetString(&VectorItems(v)[i], &text);
    fields.AssignData(i, SimpleStringText(text), static_cast<int32_t>(SimpleStringLength(text)));
    tbSimpleStringDestroy(text);
  }
  AssignBytes(result, fields.GetLine());
}

template <void (*kConvert)(char*, size_t)>
void ConvertCodePage(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  ConvertTexts(a, n, {0});
  ValueText s(ArgumentAt(a, n, 0));
  std::string_view text = s.CText();
  AssignFilled(result, text.size(), [&](char* out) {
    std::memcpy(out, text.data(), text.size());
    kConvert(out, text.size());
  });
}
constexpr BuiltInFunction StrOemToAnsi = ConvertCodePage<OemToAnsiInPlace>;
constexpr BuiltInFunction StrAnsiToOem = ConvertCodePage<AnsiToOemInPlace>;

void StrFromBytes(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  const pcVariable* v = ArgumentAt(a, n, 0);
  const pcVariable* items = VectorItems(v);
  AssignFilled(result, pcbVariableGetSize(v), [&](char* out) {
    for (uint32_t i = 0; i < pcbVariableGetSize(v); ++i) out[i] = static_cast<char>(IntBits(NumberOf(&items[i])));
  });
}

void StrToBytes(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  std::string_view s = StringBytes(ArgumentAt(a, n, 0));
  if (s.empty()) return pcbVariableAssignDouble(result, 0.0);
  pcVariable bytes;
  if (InitVectorOfSize(&bytes, s.size())) {
    pcVariable* elements = pcVectorElements(bytes.vector);
    for (size_t i = 0; i < s.size(); ++i) elements[i].number = static_cast<unsigned char>(s[i]);
  }
  MoveIntoResult(result, &bytes);
}

}  // namespace

void pcTrimText(const pcVariable* value, int mode, pcVariable* result) {
  ValueText valueText(value);
  std::string_view text = valueText.CText();
  // A blank is any byte that reads as at most 32 when signed: the controls, the space and every byte
  // from 0x80 on.
  auto blank = [](char c) { return static_cast<signed char>(c) <= 32; };
  size_t begin = 0;
  size_t end = text.size();
  if (mode & kTrimLeading)
    while (begin < end && blank(text[begin])) ++begin;
  if (mode & kTrimTrailing)
    while (end > begin && blank(text[end - 1])) --end;
  AssignBytes(result, text.substr(begin, end - begin));
}

void AddStringBuiltIns(BuiltInTable& table) {
  table[50] = StrConcat;
  table[51] = StrMid;
  table[52] = StrLeft;
  table[53] = StrRight;
  table[54] = StrFormatVector;
  table[55] = StrFormat;
  table[56] = StrUpper;
  table[57] = StrLower;
  table[58] = StrCharCode;
  table[59] = StrFromCharCode;
  table[60] = StrRepeat;
  table[61] = StrFind;
  table[62] = StrReplace;
  table[63] = StrReverse;
  table[64] = StrTrim;
  table[65] = StrTrimLeft;
  table[66] = StrTrimRight;
  table[67] = StrScan;
  table[68] = StrSplit;
  table[69] = StrJoin;
  table[70] = StrOemToAnsi;
  table[71] = StrAnsiToOem;
  table[72] = StrFromBytes;
  table[73] = StrToBytes;
}

}  // namespace qv::script
