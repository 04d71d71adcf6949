#include "deviceops/paramfile/device_ex.h"

#include <stdexcept>

#include "deviceops/readout/auto_calc.h"
#include "platform/ascii_text.h"
#include "tool/field_line.h"

namespace qv {
namespace {

// A whole number: an optional sign, then decimal digits or "$" and hexadecimal digits.
int64_t ParseCount(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') base = 16, ++i;
  if (i >= text.size()) throw std::invalid_argument("'" + text + "' is not a valid integer value");
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    const int digit = base == 16 ? HexDigitValue(ch) : ch >= '0' && ch <= '9' ? ch - '0' : -1;
    if (digit < 0 || value > 0x7fffffff) throw std::invalid_argument("'" + text + "' is not a valid integer value");
    value = value * base + digit;
  }
  value = negative ? -value : value;
  if (value < INT32_MIN || value > INT32_MAX)
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return value;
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

void tDeviceExItem::Normalize() {
  SplitValue();
  JoinValue();
}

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

bool tDeviceEx::ReadDpfText(std::string_view comment) {
  SetDefaults();
  std::vector<std::string> lines = CollectDpfLines(comment);
  // The section runs from the line after the "[ExParameters]" header up to and including the next
  // line that begins with "[".
  size_t first = lines.size(), end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i] = std::string(TrimSpaceAndControls(lines[i]));
    if (first == lines.size()) {
      if (EqualsIgnoreCase(lines[i], "[ExParameters]")) first = i + 1;
    } else if (!lines[i].empty() && lines[i][0] == '[') {
      end = i + 1;
      break;
    }
  }
  auto begin_it = lines.cbegin() + static_cast<ptrdiff_t>(first), end_it = lines.cbegin() + static_cast<ptrdiff_t>(end);
  for (tDeviceExProperty& p : Properties) {
    std::string value;
    if (p.Kind == 1) {
      if (FindKeyValue(begin_it, end_it, p.Name, value)) p.SetValue(value), p.Present = 1;
      continue;
    }
    if (!FindKeyValue(begin_it, end_it, p.Name + "Count", value)) continue;
    int64_t n = ParseCount(value);
    if (n < 0) throw std::invalid_argument("'" + value + "' is not a valid item count");
    p.Items.assign(static_cast<size_t>(n), tDeviceExItem{});
    for (int64_t i = 0; i < n; ++i) {
      if (!FindKeyValue(begin_it, end_it, p.Name + std::to_string(i), value)) continue;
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
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> CollectDpfLines(std::string_view comment) {
  std::vector<std::string> lines = SplitCommentLines(comment), collected;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, 5, "<DPF>") != 0) continue;
    for (size_t k = i + 1; k < lines.size() && lines[k].compare(0, 6, "</DPF>") != 0; ++k)
      collected.push_back(lines[k]);
  }
  return collected;
}

}  // namespace qv
