// The sensor catalog: named sets of input scaling settings kept in ".cat" files of the named
// directory "Catalog". An entry's name is its catalog kind (the page of the items it fits), a
// backslash and its path; its settings are a property map of text keys.
//
// File format: one section per entry, "[" name "]", then one line per key in the map's order (by
// byte value) of the form key="value" with the value escaped by the tool library's codec (so a
// value of several lines stays on one), an empty line after each section, every line ended by
// CR LF. Reading takes any such text (lines may end with LF or CR alone, a section name reaches to the
// last "]" of its line): section and key names are compared without regard to case and the first
// occurrence of each counts; a line counts only inside a section and when it holds "="; key and
// value are trimmed, a value in a pair of double or single quotes loses them and is decoded; keys
// keep their case. Every other line (a comment beginning with ";" or "#", also one holding "=", a
// note without "=", text before the first section) counts for nothing but is kept and written back
// unchanged: beside the key it followed, in front of the first section, or at the end of the file
// when an empty line parts it from the last section's keys.
#pragma once

#include <string>
#include <utility>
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

// A line of a catalog file that holds no key (a comment, a note), kept to be written back as it was:
// behind the line of the key it followed, or right behind the section line when After is empty.
struct tCatalogLine {
  std::string After;
  std::string Text;
  bool operator==(const tCatalogLine&) const = default;
};

struct tCatalogItem {
  tCatalogItem() = default;
  tCatalogItem(std::string name, tVariantMap properties) : Name(std::move(name)), Properties(std::move(properties)) {}

  std::string Name;  // kind, backslash, path
  tVariantMap Properties;
  // The section's lines without a key, in file order; they go with the entry.
  std::vector<tCatalogLine> Lines;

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
  // empty catalog. Always true. A file in UTF-8 (see DecodeTextFile) is read into the suite's texts
  // and written back in UTF-8. When the file is there but cannot be read whole (it cannot be read,
  // is in UTF-16, holds bytes that are not text, characters the texts cannot hold or a section line
  // without "]"), problem receives why, and the catalog holds only what was understood: writing it
  // back would lose the rest, so the caller must not.
  bool Read(const std::string& file_name, std::string* problem = nullptr);
  // Writes the whole catalog in its present order through the safe replacement of the file, so a
  // failed write keeps the old file; false, with the error, when it fails. A catalog read in UTF-8 is
  // written in UTF-8; one read in single bytes is written so, unless those bytes would read back as
  // UTF-8: then in UTF-8 behind the byte-order mark, so that its texts come back as they are.
  bool Write(const std::string& file_name, std::string* error = nullptr) const;
  void Sort();

  // The lines in front of the first section, kept as they were.
  std::vector<std::string> Preamble;
  // The lines at the end of the file that an empty line parts from the last section's keys (a
  // closing comment), kept as they were and written behind all entries.
  std::vector<std::string> Trailer;

 private:
  // The file was read as UTF-8 (with a byte-order mark): it is written so again.
  bool utf8_ = false;
  bool byte_order_mark_ = false;
};

}  // namespace qv::editor
