/*
 * Turns a calculation rule file into rules and name lists, and works out from name lists which
 * record columns a result keeps. Read takes the comment from the raw bytes and everything else
 * from one section, where list entries and the include and exclude lines go through the same field
 * decoder. The remaining functions keep no state: one expands parameters from a property map, and
 * the output names are first built as an ordered list, then resolved to columns.
 */
#include "model/calc/calc_rules.h"

#include <algorithm>

#include "platform/c_numbers.h"
#include "platform/desktop_text.h"
#include "platform/safe_file.h"
#include "tool/field_line.h"
#include "tool/text_file.h"
#include "tool/text_file_list.h"

namespace qv {
namespace {

constexpr const char* kSection = "Rules";

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  return true;
}

// The decoded fields of a field line; empty for a null or empty line.
std::vector<std::string> Fields(const char* line) {
  tCStringArray fields;
  fields.AssignLine(line);
  std::vector<std::string> out;
  const uint32_t n = fields.GetSize();
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    // The reported length is used rather than a search for a NUL; a null pointer becomes an empty
    // field, so later fields keep their positions.
    uint32_t length = 0;
    const char* data = fields.GetData(i, &length);
    out.emplace_back(data ? data : "", data ? length : 0);
  }
  return out;
}

// The entries of a numbered list of the section, at most limit of them.
std::vector<std::vector<std::string>> ListEntries(tTextFile& file, const char* name, uint32_t limit) {
  tTextFileList list(file, name);
  // A negative count becomes 0 before the cast, which would otherwise turn -1 into 4294967295 and
  // read entries up to the limit.
  const uint32_t count = list.count() < 0 ? 0 : std::min(static_cast<uint32_t>(list.count()), limit);
  std::vector<std::vector<std::string>> entries;
  entries.reserve(count);
  // A missing entry reads as "" and gives an entry without fields instead of being skipped, so
  // index i here still matches index i of the list.
  for (uint32_t i = 0; i < count; ++i) entries.push_back(Fields(list.GetString(static_cast<int32_t>(i), "")));
  return entries;
}

std::vector<std::string> NonEmptyFields(const char* line) {
  std::vector<std::string> fields = Fields(line);
  // An empty field names no signal (and has no first character to test for "*").
  fields.erase(std::remove(fields.begin(), fields.end(), std::string()), fields.end());
  return fields;
}

}  // namespace

bool ExtractRuleComment(std::string_view bytes, std::string& comment) {
  static constexpr std::string_view kMarker = "[Comment]";
  const size_t found = bytes.find(kMarker);
  if (found == std::string_view::npos) return false;
  size_t i = found + kMarker.size();
  while (i < bytes.size() && bytes[i] == ' ') ++i;
  while (i < bytes.size() && bytes[i] == '\r') ++i;
  // Only one line feed is taken, so a blank line after the marker stays in part: "[Comment]
  // \r\n\r\nText" gives "\nText", because the second carriage return is skipped but the second
  // line feed is not.
  if (i < bytes.size() && bytes[i] == '\n') ++i;
  while (i < bytes.size() && bytes[i] == '\r') ++i;
  comment.assign(bytes.substr(i));
  return true;
}

bool tCalcRuleFile::Read(const std::string& path) {
  *this = tCalcRuleFile();
  std::string bytes;
  std::string why;
  if (!ReadWholeFile(path, bytes, &why)) {
    error_ = "The calculation rule file " + TextFromDesktopName(DesktopName(path)) + " cannot be read: " + why;
    return false;
  }
  has_comment = ExtractRuleComment(bytes, comment);

  tTextFile file(path.c_str());
  if (!file.handle()) {
    error_ = "The calculation rule file " + TextFromDesktopName(DesktopName(path)) + " cannot be read: out of memory";
    return false;
  }
  file.SelectSection(kSection);
  uint32_t first = 0;
  uint32_t lines = 0;
  const bool has_section = tbTextFileFindSection(file.handle(), kSection, &first, &lines);

  mpx_cycle_size = StrToInt32C(file.GetString("MpxCycleSize", "0"), nullptr, 10);

  // A count key may promise more entries than the file has lines. Every entry past the section's
  // lines is missing, and the first missing "Def" entry already fails to load, so the lists are
  // cut one entry past the section: what a run does with the file stays the same.
  const uint32_t limit = lines == UINT32_MAX ? lines : lines + 1;
  // With a section of 10 lines and a count of 1000000, at most 11 entries are read. The UINT32_MAX
  // case above keeps the limit from wrapping to 0, which would empty both lists.
  for (std::vector<std::string>& fields : ListEntries(file, "DeMpxSignal", limit)) {
    if (fields.size() < 3) continue;
    dempx_rules.push_back({fields[0], fields[1], StrToInt32C(fields[2].c_str(), nullptr, 10)});
  }
  for (std::vector<std::string>& fields : ListEntries(file, "Def", limit)) {
    tCalcDefRule rule;
    // Cutting at 255 bytes leaves room for the closing NUL in the 256-byte Name of a signal
    // record.
    if (fields.size() > 0) rule.name = fields[0].substr(0, kMaxNameLength);
    if (fields.size() > 1) rule.module = fields[1];
    if (fields.size() > 2) rule.parameters.assign(fields.begin() + 2, fields.end());
    def_rules.push_back(std::move(rule));
  }
  // The null default tells an absent key from an empty one, as the two get different error texts
  // below. After the "Exclude" lookup the pointer is only compared with null.
  const char* include_line = file.GetString("Include", nullptr);
  include = NonEmptyFields(include_line);
  exclude = NonEmptyFields(file.GetString("Exclude", ""));

  if (!has_section)
    error_ = "The calculation rule file " + TextFromDesktopName(DesktopName(path)) + " has no section \"Rules\".";
  else if (!include_line)
    error_ = "The calculation rule file " + TextFromDesktopName(DesktopName(path)) + " has no entry \"Include\".";
  else if (include.empty())
    error_ = "The entry \"Include\" of the calculation rule file " + TextFromDesktopName(DesktopName(path)) +
             " names no signal.";
  return error_.empty();
}

std::string ExpandRuleParameter(const tVariantMap& properties, std::string_view text) {
  if (text.empty() || text[0] != '$') return std::string(text);
  const std::string_view kind = text.substr(1, 4);
  const bool number = StartsWithNoCase(kind, "NUM(");
  if (!number && !StartsWithNoCase(kind, "STR(")) return std::string(text);
  std::string_view key = text.substr(5);
  const size_t close = key.find(')');
  // For "$NUM(File.Gain) dB" the key is "File.Gain", so "Gain" is looked up and " dB" is lost. A
  // key without the "File." prefix returns the whole text unchanged, parentheses included.
  if (close != std::string_view::npos) key = key.substr(0, close);
  if (!StartsWithNoCase(key, "File.")) return std::string(text);
  const tVariant& value = FindVariant(properties, tVariant(std::string(key.substr(5))));
  if (number) return FormatFifteenDigits(VariantToDouble(value, 0.0), 'g');
  return VariantToString(value);
}

tbSimpleString* ExpandRuleParameter(const tVariantMap& properties, tbSimpleString* text) {
  // The view points into text, so the expansion must be complete in its own string before text is
  // destroyed.
  const std::string expanded =
      ExpandRuleParameter(properties, std::string_view(SimpleStringText(text), SimpleStringLength(text)));
  tbSimpleStringDestroy(text);
  return tbSimpleStringCreateFromCharArray(expanded.data(), static_cast<uint32_t>(expanded.size()));
}

std::vector<std::string> BuildCalcOutputNames(const std::vector<std::string>& include,
                                              const std::vector<std::string>& exclude,
                                              const std::vector<std::string>& source_names,
                                              const std::vector<std::string>& new_names) {
  std::vector<std::string> names;
  // A repeated name keeps its first position: include fields "B" and "*" over sources A, B and new
  // signal C give B, A, C.
  auto add = [&names](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const std::string& field : include) {
    if (field.empty()) continue;
    // Only the first character counts, so "*x" acts like "*". Other names are added without a
    // check that such a signal exists; ResolveCalcOutputColumns drops unknown ones.
    if (field[0] != '*') {
      add(field);
      continue;
    }
    for (const std::string& name : source_names) add(name);
    for (const std::string& name : new_names)
      if (!name.empty()) add(name);
  }
  // Names are compared literally here, so "*" removes only a signal of exactly that name. One
  // erase per field is enough because add lets each name in once.
  for (const std::string& field : exclude) {
    const auto found = std::find(names.begin(), names.end(), field);
    if (found != names.end()) names.erase(found);
  }
  return names;
}

std::vector<tCalcOutputColumn> ResolveCalcOutputColumns(const std::vector<std::string>& names,
                                                        const std::vector<std::string>& source_names,
                                                        const std::vector<std::string>& new_names) {
  std::vector<tCalcOutputColumn> columns;
  const uint32_t sources = static_cast<uint32_t>(source_names.size());
  for (const std::string& name : names) {
    const auto source = std::find(source_names.begin(), source_names.end(), name);
    if (source != source_names.end()) {
      const uint32_t i = static_cast<uint32_t>(source - source_names.begin());
      columns.push_back({name, false, i, i});
      continue;
    }
    const auto created = std::find(new_names.begin(), new_names.end(), name);
    if (created != new_names.end()) {
      const uint32_t k = static_cast<uint32_t>(created - new_names.begin());
      // New signals follow the sources in a record: with 2 sources, new signal 0 has index 0 and
      // column 2, whereas a source's index and column are equal.
      columns.push_back({name, true, k, sources + k});
    }
  }
  return columns;
}

}  // namespace qv
