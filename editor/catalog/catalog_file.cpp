#include "editor/catalog/catalog_file.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "editor/catalog/catalog_paths.h"
#include "model/base/tree_node.h"
#include "model/base/tree_node_data.h"
#include "platform/ascii_text.h"
#include "platform/desktop_text.h"
#include "platform/safe_file.h"
#include "platform/windows_1252.h"
#include "tool/escape.h"

namespace qv::editor {
namespace {

std::string Decoded(std::string_view escaped) {
  tSimpleCString value;
  value.AssignCStr(std::string(escaped).c_str());
  return std::string(value.data(), value.length());
}

std::string Escaped(const std::string& plain) {
  tSimpleCString value;
  value.AssignData(plain.data(), static_cast<uint32_t>(plain.size()));
  return value.cstr();
}

std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The text without regard to case, as a key for the sets of names seen.
std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(FoldWindows1252(static_cast<unsigned char>(c)));
  return folded;
}

// A byte no text file of this kind holds: a control character other than tab, line feed,
// vertical tab, form feed and carriage return.
bool IsBinary(unsigned char c) { return (c < 0x20 && (c < 0x09 || c > 0x0D)); }

// The sections of an INI text in file order, each with its key lines and the other lines it holds;
// a repeated section or key (compared without regard to case) is left out. Lines end with CR LF, LF
// or CR alone. What the reading cannot take whole (a text in UTF-16, bytes that are not text, a "["
// line without "]") is described in problem: the first such thing, with its line number. The lines
// in front of the first section go to preamble; the lines behind the last section's keys that an
// empty line parts from them go to trailer.
// The lines of UTF-8 text in the suite's texts. A line with a character they cannot hold keeps that
// character as spelled (as a file's name is kept), so that entries named 測定 and 速度 stay two
// entries; unkept names the first such line: such a catalog is shown but never written back.
std::string SuiteTextOfUtf8Lines(std::string_view utf8, std::string& unkept) {
  std::string text;
  size_t number = 0;
  while (!utf8.empty()) {
    size_t end = utf8.find_first_of("\r\n");
    if (end != std::string_view::npos && utf8[end] == '\r' && end + 1 < utf8.size() && utf8[end + 1] == '\n') ++end;
    const size_t next = end == std::string_view::npos ? utf8.size() : end + 1;
    const std::string_view line = utf8.substr(0, next);
    utf8.remove_prefix(next);
    ++number;
    if (std::optional<std::string> held = SuiteTextFromFileText(line)) {
      text += *held;
      continue;
    }
    text += KeptTextFromUtf8(line);
    if (unkept.empty())
      unkept = "line " + std::to_string(number) + " holds characters that the Western European code page " +
               "(Windows-1252) of the catalog's texts cannot hold (shown as the file spells them)";
  }
  return text;
}

std::vector<tCatalogItem> ParseSections(std::string_view text, std::vector<std::string>& preamble,
                                        std::vector<std::string>& trailer, std::string& problem) {
  std::vector<tCatalogItem> items;
  problem.clear();
  if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
    problem = "it is written in UTF-16, not in 8-bit characters";
    return items;
  }
  std::unordered_set<std::string> sections;
  std::unordered_set<std::string> keys;  // of the current section
  tCatalogItem* current = nullptr;
  bool in_section = false;
  size_t number = 0;
  std::string last_key;  // of the current section, as written in the file
  // The lines of the current section since its last key line (or its section line), empty ones too:
  // where they belong is known only at the next key or section, or at the end of the file.
  std::vector<std::string> pending;
  auto keep = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (current && !TrimAsciiSpace(pending[i]).empty()) current->Lines.push_back({last_key, pending[i]});
  };
  auto flush = [&] {
    keep(0, pending.size());
    pending.clear();
  };
  auto note = [&](const std::string& what) {
    if (problem.empty()) problem = "line " + std::to_string(number) + " " + what;
  };
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    const std::string_view raw = text.substr(0, end);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    text.remove_prefix(next);
    ++number;
    if (std::any_of(raw.begin(), raw.end(), [](char c) { return IsBinary(static_cast<unsigned char>(c)); }))
      note("holds bytes that are not text");
    const std::string_view line = TrimAsciiSpace(raw);
    if (line.empty()) {
      // Empty lines in front of the first section stay too: dropped, they could bring a kept line
      // to the start of the file, where its first bytes would be taken for a mark of UTF-16.
      if (!in_section) preamble.emplace_back(raw);
      else pending.emplace_back(raw);
      continue;
    }
    if (line.front() == '[') {
      flush();
      // The name reaches to the last "]": a name may hold one.
      const size_t close = line.rfind(']');
      if (close == std::string_view::npos) {
        note("starts a section without \"]\"");
        // What follows belongs to a section that cannot be read.
        current = nullptr;
        in_section = true;
        continue;
      }
      const std::string_view name = line.substr(1, close - 1);
      current = nullptr;
      in_section = true;
      keys.clear();
      last_key.clear();
      if (sections.insert(Folded(name)).second) {
        items.push_back({std::string(name), {}});
        current = &items.back();
      }
      continue;
    }
    // Lines that hold no key of an entry count for nothing, but they stay where they stood.
    const size_t equals = line.find('=');
    if (!in_section) {
      preamble.emplace_back(raw);
      continue;
    }
    if (equals == std::string_view::npos || line.front() == ';' || line.front() == '#') {
      pending.emplace_back(raw);
      continue;
    }
    flush();
    if (!current) continue;
    const std::string key(TrimAsciiSpace(line.substr(0, equals)));
    if (!keys.insert(Folded(key)).second) continue;
    // Lines after a key without a name stay with the key before it: that one is written first.
    if (!key.empty()) last_key = key;
    current->Properties[tVariant(key)] = tVariant(Decoded(Unquoted(TrimAsciiSpace(line.substr(equals + 1)))));
  }
  // At the end of the file, lines that an empty line parts from the last keys (a closing comment)
  // belong to the file, not to the last entry: they stay at the end when entries are added or erased.
  // Those of a section that could not be read go with it.
  const auto blank = std::find_if(pending.begin(), pending.end(),
                                  [](const std::string& raw) { return TrimAsciiSpace(raw).empty(); });
  const auto first_blank = static_cast<size_t>(blank - pending.begin());
  keep(0, first_blank);
  if (current && std::any_of(blank, pending.end(), [](const std::string& raw) { return !TrimAsciiSpace(raw).empty(); }))
    trailer.assign(blank + 1, pending.end());
  return items;
}

}  // namespace

std::string GetCatalogKind(const TreeNode* node) {
  if (!node || !node->Data()) return {};
  switch (node->Kind()) {
    case NodeKind::AnalogIn: return kAnalogCatalogKind;
    case NodeKind::DigitalIn: return kDigitalCatalogKind;
    case NodeKind::SerialIn: return kSerialCatalogKind;
    default: return {};
  }
}

std::string tCatalogItem::GetComment() const { return FindVariantStringByName(Properties, "_Comment"); }
std::string tCatalogItem::GetInfo() const { return FindVariantStringByName(Properties, "_Info"); }
bool tCatalogItem::IsProtected() const { return FindVariantDoubleByName(Properties, "_ReadOnly", 0.0) != 0.0; }

bool CatalogItemLess(const tCatalogItem& a, const tCatalogItem& b) { return ComparePaths(a.Name, b.Name, '\\') < 0; }

void tCatalog::Sort() { std::stable_sort(begin(), end(), CatalogItemLess); }

bool tCatalog::Read(const std::string& file_name, std::string* problem) {
  clear();
  Preamble.clear();
  Trailer.clear();
  if (problem) problem->clear();
  std::string text;
  if (!ReadWholeFile(file_name, text)) {
    // A missing file is an empty catalog; one that is there but cannot be read is not.
    std::error_code ignored;
    if (problem && std::filesystem::exists(file_name, ignored)) *problem = "it cannot be read";
    return true;
  }
  // A catalog written in UTF-8 is read into the suite's texts and written back in UTF-8 again.
  const TextFileBytes file = DecodeTextFile(text);
  utf8_ = file.utf8;
  byte_order_mark_ = file.byte_order_mark;
  std::string unkept;
  if (utf8_) text = SuiteTextOfUtf8Lines(file.content, unkept);
  std::string found;
  std::vector<tCatalogItem> items = ParseSections(text, Preamble, Trailer, found);
  if (found.empty()) found = std::move(unkept);
  if (problem) *problem = std::move(found);
  reserve(items.size());
  for (tCatalogItem& item : items) push_back(std::move(item));
  Sort();
  // Names that are equal by the catalog's order are one entry; the first one stays.
  erase(std::unique(begin(), end(), [](const tCatalogItem& a, const tCatalogItem& b) {
          return ComparePaths(a.Name, b.Name, '\\') == 0;
        }),
        end());
  return true;
}

bool tCatalog::Write(const std::string& file_name, std::string* error) const {
  std::string text;
  for (const std::string& line : Preamble) text += line + "\r\n";
  for (const tCatalogItem& item : *this) {
    text += "[" + item.Name + "]\r\n";
    // The kept lines follow the key they followed in the file; those of a key the entry no longer
    // has close the section.
    auto lines_after = [&](const std::string& key) {
      for (const tCatalogLine& line : item.Lines)
        if (line.After == key) text += line.Text + "\r\n";
    };
    lines_after({});
    for (const auto& [key, value] : item.Properties) {
      const std::string name = VariantToString(key);
      text += name + "=\"" + Escaped(VariantToString(value)) + "\"\r\n";
      if (!name.empty()) lines_after(name);
    }
    for (const tCatalogLine& line : item.Lines) {
      if (!line.After.empty() && item.Properties.find(tVariant(line.After)) == item.Properties.end())
        text += line.Text + "\r\n";
    }
    text += "\r\n";
  }
  // Behind the empty line that closes the last section, as in the file.
  for (const std::string& line : Trailer) text += line + "\r\n";
  // A file read in single bytes is written so again, unless its bytes then happen to spell UTF-8
  // ("\xC3\xBC" in a name, "\xEF\xBB\xBF" at the start), once the bytes that made it no UTF-8 went with
  // an erased entry or an unread part of a line: read back, its texts would be other characters. Such
  // a text is written in UTF-8 behind the byte-order mark, which reads back as it stands. A name kept
  // as spelled is written in UTF-8 as spelled.
  if (utf8_ || DecodeTextFile(text).utf8) {
    const bool mark = byte_order_mark_ || !utf8_;
    text = (mark ? std::string(kUtf8ByteOrderMark) : std::string()) + Utf8FromKeptText(text);
  }
  return ReplaceFileContents(file_name, text, error);
}

}  // namespace qv::editor
