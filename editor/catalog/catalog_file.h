// The sensor catalog: named sets of input scaling settings kept in ".cat" files of the named
// directory "Catalog". An entry's name is its catalog kind (the page of the items it fits), a
// backslash and its path; its settings are a property map of text keys.
//
// File format: one section per entry, "[" name "]", then one line per key in the map's order (by
// byte value) of the form key="value" with the value escaped by the tool library's codec (so a
// value of several lines stays on one), an empty line after each section, every line ended by
// CR LF. Reading takes any such text (lines may end with LF or CR alone, a section name reaches to the
// last "]" of its line, lines beginning with ";" are comments): section and key names are compared without regard to case and
// the first occurrence of each counts; a line counts only inside a section and when it holds "=";
// key and value are trimmed, a value in a pair of double or single quotes loses them and is
// decoded; keys keep their case.
#pragma once

#include <string>
#include <vector>

#include "model/base/variant.h"

namespace qv {
class TreeNode;
}

namespace qv::editor {

// The catalog kinds, by the page of the items an entry fits.
inline constexpr const char* kAnalogCatalogKind = "AnalogInItem";
inline constexpr const char* kDigitalCatalogKind = "DigitalInItem";
inline constexpr const char* kSerialCatalogKind = "SerialInItem";

// The catalog kind of the node's item; empty for a null node, one without node data, or a kind
// without a catalog.
std::string GetCatalogKind(const TreeNode* node);

struct tCatalogItem {
  std::string Name;  // kind, backslash, path
  tVariantMap Properties;

  // The texts of "_Comment" and "_Info"; empty when missing.
  std::string GetComment() const;
  std::string GetInfo() const;
  // "_ReadOnly" read as a number (its first "," taken as the decimal point) is not 0: the entry may
  // be loaded but neither erased nor overwritten.
  bool IsProtected() const;
};

// The order of a catalog: by ComparePaths on the names.
bool CatalogItemLess(const tCatalogItem& a, const tCatalogItem& b);

class tCatalog : public std::vector<tCatalogItem> {
 public:
  // Replaces the content by the entries of the file, sorted, one per name; a missing file gives an
  // empty catalog. Always true. When the file is there but cannot be read whole (it cannot be
  // read, is in UTF-16, holds bytes that are not text or lines the format does not know), problem
  // receives why, and the catalog holds only what was understood: writing it back would lose the
  // rest, so the caller must not.
  bool Read(const std::string& file_name, std::string* problem = nullptr);
  // Writes the whole catalog in its present order through the safe replacement of the file, so a
  // failed write keeps the old file; false, with the error, when it fails.
  bool Write(const std::string& file_name, std::string* error = nullptr) const;
  void Sort();
};

}  // namespace qv::editor
