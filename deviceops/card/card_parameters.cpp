/*
 * Turns raw text from an IniFile into the numbers, keys and lists that the card builder works
 * with. IndexedValues and HasSection walk the zero-separated lists that GetString returns when the
 * key, or the section too, is null. ParameterFields splits and trims its line once in the
 * constructor, and its accessors convert a field at each call, falling back to a default when the
 * field is absent.
 */
#include "deviceops/card/card_parameters.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include "platform/ascii_text.h"

namespace qv {

int64_t TruncateNumber(double value) {
  if (std::isnan(value)) return 0;
  // The limits sit just below 2^63 (about 9.223e18), because casting a double outside the int64_t
  // range is undefined.
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

int64_t RoundNumber(double value) { return TruncateNumber(value + 0.5); }

std::string Key(const char* pattern, int index) {
  char key[64];
  std::snprintf(key, sizeof key, pattern, index);
  return key;
}

std::string Key(const char* pattern, int first, int second) {
  char key[64];
  std::snprintf(key, sizeof key, pattern, first, second);
  return key;
}

std::vector<std::string> SplitParameterList(const std::string& text) {
  // The split may put its closing zero one byte behind the text's own.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.resize(text.size() + 2, '\0');
  SplitCommaList(buffer.data());
  std::vector<std::string> items;
  const char* item = buffer.data();
  for (uint32_t n = GetStringListCount(item); n > 0; --n, item = GetNextListString(item)) items.emplace_back(item);
  return items;
}

std::vector<std::pair<int64_t, std::string>> IndexedValues(IniFile& file, const char* section, const std::string& prefix,
                                                           int64_t count) {
  // The map puts the indexes in order, and emplace ignores an index already present, so the first
  // of two equal keys wins.
  std::map<int64_t, std::string> found;
  // The section's lines, each without the blanks around it, as the lookup sees them.
  for (const char* line = file.GetString(section, nullptr, ""); line && *line; line = GetNextListString(line)) {
    const std::string_view text(line);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = TrimAsciiSpace(text.substr(0, equals));
    if (key.size() <= prefix.size() || !EqualsIgnoreCase(key.substr(0, prefix.size()), prefix)) continue;
    // The index as the key of a lookup writes it: decimal, without leading zeros.
    const std::string_view digits = key.substr(prefix.size());
    // Ten digits at most keep the sum below far inside int64_t. "Demux0" passes, "Demux01" does
    // not, and "DemuxCount" falls out at the digit test.
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) continue;
    int64_t index = 0;
    bool number = true;
    for (char ch : digits) {
      number = number && ch >= '0' && ch <= '9';
      index = index * 10 + (ch - '0');
    }
    if (!number || index >= count || index > INT32_MAX) continue;
    found.emplace(index, std::string(TrimAsciiSpace(text.substr(equals + 1))));
  }
  return {found.begin(), found.end()};
}

bool HasSection(IniFile& file, const char* section) {
  for (const char* name = file.GetString(nullptr, nullptr, ""); name && *name; name = GetNextListString(name))
    if (EqualsIgnoreCase(name, section)) return true;
  return false;
}

ParameterFields::ParameterFields(const std::string& line) {
  size_t begin = 0;
  if (TrimAsciiSpace(line).empty()) return;
  // The comparison includes the end position so that a trailing comma yields a last empty field:
  // "1," gives "1" and "".
  while (begin <= line.size()) {
    size_t end = line.find(',', begin);
    if (end == std::string::npos) end = line.size();
    fields_.emplace_back(TrimAsciiSpace(std::string_view(line).substr(begin, end - begin)));
    begin = end + 1;
  }
}

int64_t ParameterFields::Int(size_t i) const {
  if (i >= fields_.size()) return 0;
  return StrToLongC(fields_[i].c_str(), nullptr, 10);
}

double ParameterFields::Real(size_t i, double def) const {
  if (i >= fields_.size() || fields_[i].empty()) return def;
  return StrToDoubleC(fields_[i].c_str());
}

}  // namespace qv
