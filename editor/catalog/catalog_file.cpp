#include "editor/catalog/catalog_file.h"

#include <algorithm>

#include "editor/catalog/catalog_paths.h"
#include "model/base/tree_node.h"
#include "model/base/tree_node_data.h"
#include "platform/ascii_text.h"
#include "platform/safe_file.h"
#include "platform/windows_1252.h"
#include "tool/escape.h"

namespace qv::editor {
namespace {

bool SameName(std::string_view a, std::string_view b) { return CompareIgnoreCase1252(a, b) == 0; }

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

// The sections of an INI text in file order, each with its key lines; a repeated section or key
// (compared without regard to case) is left out.
std::vector<tCatalogItem> ParseSections(std::string_view text) {
  std::vector<tCatalogItem> items;
  tCatalogItem* current = nullptr;
  std::vector<std::string> keys;  // of the current section
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = TrimAsciiSpace(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos) {
      const std::string_view name = line.substr(1, line.find(']') - 1);
      const bool seen = std::any_of(items.begin(), items.end(), [&](const tCatalogItem& i) { return SameName(i.Name, name); });
      current = nullptr;
      keys.clear();
      if (!seen) {
        items.push_back({std::string(name), {}});
        current = &items.back();
      }
      continue;
    }
    const size_t equals = line.find('=');
    if (!current || equals == std::string_view::npos) continue;
    const std::string key(TrimAsciiSpace(line.substr(0, equals)));
    if (std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return SameName(k, key); })) continue;
    keys.push_back(key);
    current->Properties[tVariant(key)] = tVariant(Decoded(Unquoted(TrimAsciiSpace(line.substr(equals + 1)))));
  }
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

bool tCatalog::Read(const std::string& file_name) {
  clear();
  std::string text;
  if (!ReadWholeFile(file_name, text)) return true;
  for (tCatalogItem& item : ParseSections(text)) push_back(std::move(item));
  Sort();
  // Names that differ in their separators only are one entry too; the first one stays.
  for (size_t i = 1; i < size();) {
    if (ComparePaths((*this)[i].Name, (*this)[i - 1].Name, '\\') == 0) erase(begin() + static_cast<ptrdiff_t>(i));
    else ++i;
  }
  return true;
}

bool tCatalog::Write(const std::string& file_name, std::string* error) const {
  std::string text;
  for (const tCatalogItem& item : *this) {
    text += "[" + item.Name + "]\r\n";
    for (const auto& [key, value] : item.Properties)
      text += VariantToString(key) + "=\"" + Escaped(VariantToString(value)) + "\"\r\n";
    text += "\r\n";
  }
  return ReplaceFileContents(file_name, text, error);
}

}  // namespace qv::editor
