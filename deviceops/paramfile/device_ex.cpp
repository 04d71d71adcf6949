/*
 * Reads the extra logger parameters a user types into a device comment. The comment is split into
 * lines, the lines of its parameter blocks are gathered, and the first "[ExParameters]" section
 * among them is turned into a map from lower-case key to line. ReadDpfText resets the property
 * table to its defaults and then looks each property up in that map, marking those it finds as
 * Present. Values pass through the comma-line codec on the way in, so the Value and Fields of an
 * item agree.
 */
#include "deviceops/paramfile/device_ex.h"

#include <optional>
#include <unordered_map>

#include "platform/ascii_text.h"
#include "tool/field_line.h"

namespace qv {
namespace {

// A whole number: an optional sign, then decimal digits or "$" and hexadecimal digits, within 32
// bits; nothing otherwise.
std::optional<int64_t> ParseCount(const std::string& text) {
  // For example "-$1F" gives -31: the sign is taken first, then "$" switches to base 16, and 1 *
  // 16 + 15 is negated. A sign or "$" with nothing after it gives nothing.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') base = 16, ++i;
  if (i >= text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    const int digit = base == 16 ? HexDigitValue(ch) : ch >= '0' && ch <= '9' ? ch - '0' : -1;
    // The limit is tested before the next digit is added, so value stays far below the 64-bit
    // range however long the text is. 2147483648 can still arise from the last digit, which lets
    // -2147483648 pass the final range check.
    if (digit < 0 || value > 0x7fffffff) return std::nullopt;
    value = value * base + digit;
  }
  value = negative ? -value : value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

// The lines of every parameter block, each with its number in the comment (from 1).
std::vector<std::string> CollectNumberedDpfLines(std::string_view comment, std::vector<size_t>* numbers) {
  std::vector<std::string> lines = SplitCommentLines(comment), collected;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Only the start of the line is compared, so text after the tag is ignored and a tag behind a
    // space does not count.
    if (lines[i].compare(0, 5, "<DPF>") != 0) continue;
    for (size_t k = i + 1; k < lines.size() && lines[k].compare(0, 6, "</DPF>") != 0; ++k) {
      collected.push_back(lines[k]);
      // Both vectors grow together, so numbers[n] belongs to collected[n].
      if (numbers) numbers->push_back(k + 1);
    }
  }
  return collected;
}

// The key of a section line in lower case, with the place of its "="; false for a line without one.
bool LineKey(const std::string& line, std::string& key, size_t& eq) {
  eq = line.find('=');
  if (line.empty() || eq == std::string::npos) return false;
  key = std::string(TrimAsciiSpace(std::string_view(line).substr(0, eq)));
  for (char& ch : key) ch = AsciiLower(ch);
  return true;
}

}  // namespace

void tDeviceExItem::SplitValue() {
  tCStringArray fields;
  fields.AssignLine(Value.c_str());
  Fields.clear();
  for (uint32_t i = 0; i < fields.GetSize(); ++i) {
    uint32_t length = 0;
    const char* data = fields.GetData(i, &length);
    Fields.emplace_back(data, length);
  }
}

void tDeviceExItem::JoinValue() {
  tCStringArray fields;
  for (size_t i = Fields.size(); i-- > 0;)
    fields.AssignData(static_cast<uint32_t>(i), Fields[i].data(), static_cast<int32_t>(Fields[i].size()));
  Value = fields.GetLine();
}

// The split has to come first: JoinValue builds Value from Fields alone and would otherwise
// replace the text with whatever Fields held before.
void tDeviceExItem::Normalize() {
  SplitValue();
  JoinValue();
}

// Earlier items are dropped, so the property ends with exactly one item, even for an empty value.
void tDeviceExProperty::SetValue(const std::string& value) {
  Items.assign(1, tDeviceExItem{value, {}});
  Items[0].Normalize();
}

void tDeviceEx::SetDefaults() {
  struct Row {
    const char* name;
    uint8_t kind, flag2;
    const char* value;  // null: no items
  };
  // The order matters: the DeviceEx constants index this table, so MpxMode has to stay at place 12
  // and SerialMode at place 24. An empty text still makes one item, whereas null makes none.
  static const Row rows[] = {
      {"CalcCycleTime", 1, 0, "10"},     {"TimeStamps", 1, 0, "1000"},      {"CanBaudrate", 1, 1, "500000"},
      {"CanFrame", 2, 1, nullptr},       {"Can0FrameCond", 2, 0, nullptr},  {"Can0FrameRequest", 2, 0, nullptr},
      {"LinBaudrate", 1, 0, "0"},        {"LinFrame", 2, 0, nullptr},       {"LinSchedule", 2, 0, nullptr},
      {"LinInChan", 2, 0, nullptr},      {"LinOutChan", 2, 0, nullptr},     {"LinFrameCounter", 2, 0, nullptr},
      {"MpxMode", 1, 0, "0"},            {"MpxAddress", 1, 1, "1"},         {"MpxCode", 1, 0, ""},
      {"MpxSignal", 2, 0, nullptr},      {"MpxOverlay", 1, 0, "0"},
      {"AnalogInSuppressionDuration", 2, 0, nullptr},
      {"ActionCode", 1, 1, ""},          {"String", 2, 1, nullptr},         {"StringList", 2, 1, nullptr},
      {"DI1.ReloadValue", 1, 1, "32768"}, {"DI2.ReloadValue", 1, 1, "32768"}, {"DI3.ReloadValue", 1, 1, "32768"},
      {"SerialMode", 1, 1, "0"},         {"GPSBaudrate", 1, 1, "4800"},     {"GPSFlags", 1, 1, "1"},
      {"GPSMessages", 1, 1, "5"},        {"GPSTrigger", 1, 1, "4"},         {"GPSDataSize", 1, 1, "0"},
  };
  Properties.clear();
  for (const Row& row : rows) {
    tDeviceExProperty p;
    p.Name = row.name, p.Kind = row.kind, p.Flag2 = row.flag2;
    if (row.value) p.SetValue(row.value);
    Properties.push_back(std::move(p));
  }
}

bool tDeviceEx::ReadDpfText(std::string_view comment, std::string* error) {
  SetDefaults();
  std::vector<size_t> numbers;
  std::vector<std::string> lines = CollectNumberedDpfLines(comment, &numbers);
  // The section runs from the line after the "[ExParameters]" header up to and including the next
  // line that begins with "[".
  size_t first = lines.size(), end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i] = std::string(TrimSpaceAndControls(lines[i]));
    // first keeps the value lines.size() until the header is seen, which also leaves the range
    // empty when there is no header.
    if (first == lines.size()) {
      if (EqualsIgnoreCase(lines[i], "[ExParameters]")) first = i + 1;
    } else if (!lines[i].empty() && lines[i][0] == '[') {
      end = i + 1;
      break;
    }
  }
  // The first line of each key, so that a long list is looked up in one pass over the section.
  std::unordered_map<std::string, size_t> first_line;
  for (size_t i = first; i < end; ++i) {
    std::string key;
    size_t eq = 0;
    if (LineKey(lines[i], key, eq)) first_line.emplace(std::move(key), i);
  }
  // Returns the index of the line in lines, or lines.size() when the key is missing, and then
  // value is left as it was.
  auto find = [&](const std::string& name, std::string& value) -> size_t {
    std::string key = name;
    for (char& ch : key) ch = AsciiLower(ch);
    auto it = first_line.find(key);
    if (it == first_line.end()) return lines.size();
    const std::string& line = lines[it->second];
    value = std::string(TrimAsciiSpace(std::string_view(line).substr(line.find('=') + 1)));
    return it->second;
  };
  for (tDeviceExProperty& p : Properties) {
    std::string value;
    if (p.Kind == 1) {
      if (find(p.Name, value) < lines.size()) p.SetValue(value), p.Present = 1;
      continue;
    }
    // A list is read only through its count line: with "CanFrameCount=2" and a "CanFrame0" line,
    // two items are made and the second stays empty, while "CanFrame0" without a count is ignored.
    // A count of 0 still sets Present.
    const size_t at = find(p.Name + "Count", value);
    if (at == lines.size()) continue;
    // A list has no more items than the comment has characters: a count beyond that is a slip,
    // and would take memory and time without end before the first item is read.
    const std::optional<int64_t> n = ParseCount(value);
    if (!n || *n < 0 || static_cast<uint64_t>(*n) > comment.size()) {
      if (error) {
        *error = "Line " + std::to_string(numbers[at]) + " of the device's comment: " + lines[at] +
                 (!n || *n < 0 ? " is not a number of items." : " counts more items than the comment can hold.");
      }
      return false;
    }
    p.Items.assign(static_cast<size_t>(*n), tDeviceExItem{});
    for (int64_t i = 0; i < *n; ++i) {
      if (find(p.Name + std::to_string(i), value) == lines.size()) continue;
      p.Items[size_t(i)].Value = value;
      p.Items[size_t(i)].Normalize();
    }
    p.Present = 1;
  }
  return true;
}

std::vector<std::string> SplitCommentLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    // Steps over the second half of a CR LF pair, so "a", CR LF, LF, "b" gives three lines: "a",
    // an empty one and "b".
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> CollectDpfLines(std::string_view comment) {
  return CollectNumberedDpfLines(comment, nullptr);
}

}  // namespace qv
