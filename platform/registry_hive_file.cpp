/*
 * Turns a tree of registry keys and values into line-based text and back, and finds or makes keys
 * by their path. Serialize walks the tree depth first and writes each key's full path, then its
 * values, then its subkeys. Parse takes the text line by line through LineReader: a key line goes
 * through MakePath and selects the key that the value lines after it fill. Nothing here locks or
 * touches the disk.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/c_numbers.h"
#include "platform/registry_internal.h"

namespace qv::detail {

// Descends one name at a time and stops at the first one missing; spelled then holds the stored
// names of the part that was found. An empty path gives the root itself.
const Key* FindPath(const Key& root, const std::vector<std::string>& path,
                    std::vector<std::string>* spelled) {
  const Key* key = &root;
  if (spelled) spelled->clear();
  for (const std::string& name : path) {
    key = key->FindKey(name);
    if (!key) return nullptr;
    if (spelled) spelled->push_back(key->name);
  }
  return key;
}
Key* FindPath(Key& root, const std::vector<std::string>& path) {
  return const_cast<Key*>(FindPath(static_cast<const Key&>(root), path));
}

// The returned reference points into the parent's item list, so it holds only until that list next
// grows or loses an item.
Key& MakePath(Key& root, std::vector<std::string>& path) {
  Key* key = &root;
  for (std::string& name : path) {
    Key* child = key->FindKey(name);
    if (!child) {
      // Adding to this list may move its items, but the loop only goes down from here, so the
      // pointer it continues with stays good.
      child = &key->keys.Add(Key{name, {}, {}});
    }
    name = child->name;
    key = child;
  }
  return *key;
}

// ---- The hive file --------------------------------------------------------------------------------
//
//   QUORVIK-REGISTRY 1
//   key                                   the root's own values follow
//   value "" sz "default text"
//   key "Software" "Quorvik"              a key by its full path; its values follow
//   value "Count" dword 42
//   value "Data" binary 00ff10
//   value "Other" type 7 "a\x00b\x00"
//
// Quoted texts escape '"' and '\' with a backslash and every other byte outside printable ASCII as
// \xHH, so any 8-bit name or value survives the round trip.

namespace {

constexpr const char* kHeader = "QUORVIK-REGISTRY 1";

// A line break in the text becomes \x0a, so a quoted text never spans two lines and Parse can
// split at '\n' first.
void AppendQuoted(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    // Unsigned, so that bytes from 0x80 up give a valid index below: 0xe9 gives 14 and 9, written
    // as \xe9.
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// path is one shared stack holding the names from the root down to key; each call leaves it as it
// found it. The key line is written even without values, so empty keys survive.
void SerializeKey(std::string& out, const Key& key, std::vector<std::string>& path) {
  out += "key";
  for (const std::string& name : path) {
    out.push_back(' ');
    AppendQuoted(out, name);
  }
  out.push_back('\n');
  for (const Value& value : key.values) {
    out += "value ";
    AppendQuoted(out, value.name);
    switch (value.type) {
      case REG_SZ:
        out += " sz ";
        AppendQuoted(out, value.data);
        break;
      case REG_EXPAND_SZ:
        out += " expand_sz ";
        AppendQuoted(out, value.data);
        break;
      case REG_DWORD:
        // Reads four bytes without looking at the size, so a REG_DWORD value must hold them;
        // ParseValue refuses one of another size. The bytes 2a 00 00 00 are written as 42.
        out += " dword " + std::to_string(LoadLE32(value.data.data()));
        break;
      case REG_BINARY: {
        out += " binary ";
        static const char kHex[] = "0123456789abcdef";
        for (char c : value.data) {
          out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
          out.push_back(kHex[static_cast<unsigned char>(c) & 15]);
        }
        break;
      }
      default:
        out += " type " + std::to_string(value.type) + " ";
        AppendQuoted(out, value.data);
        break;
    }
    out.push_back('\n');
  }
  for (const Key& child : key.keys) {
    path.push_back(child.name);
    SerializeKey(out, child, path);
    path.pop_back();
  }
}

}  // namespace

std::string Serialize(const Key& root) {
  std::string out = std::string(kHeader) + "\n";
  std::vector<std::string> path;
  SerializeKey(out, root, path);
  return out;
}

namespace {

// Reads the tokens of one line; every method returns false on text that does not fit.
class LineReader {
 public:
  // Keeps only a view: the text of the line must outlive the reader.
  explicit LineReader(std::string_view line) : line_(line) {}

  bool AtEnd() const { return pos_ >= line_.size(); }
  bool Space() {
    if (pos_ >= line_.size() || line_[pos_] != ' ') return false;
    ++pos_;
    return true;
  }
  // Stops before the space and leaves it for Space(); false at a space or at the end of the line.
  bool Word(std::string& word) {
    size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ') ++pos_;
    word.assign(line_.substr(start, pos_ - start));
    return !word.empty();
  }
  // Leaves the position just after the closing quote. On failure text may hold the part decoded so
  // far.
  bool Quoted(std::string& text) {
    text.clear();
    if (pos_ >= line_.size() || line_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < line_.size()) {
      char c = line_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        text.push_back(c);
        continue;
      }
      if (pos_ >= line_.size()) return false;
      char e = line_[pos_++];
      if (e == '"' || e == '\\') {
        text.push_back(e);
      } else if (e == 'x' && pos_ + 2 <= line_.size() && HexDigitValue(line_[pos_]) >= 0 &&
                 HexDigitValue(line_[pos_ + 1]) >= 0) {
        // \x41 gives 4 * 16 + 1 = 65, the letter A.
        text.push_back(static_cast<char>(HexDigitValue(line_[pos_]) * 16 + HexDigitValue(line_[pos_ + 1])));
        pos_ += 2;
      } else {
        return false;
      }
    }
    return false;
  }
  bool Number(uint64_t limit, uint64_t& number) {
    std::string word;
    // Ten digits are enough for 4294967295 and cannot overflow 64 bits, so 4294967296 is computed
    // correctly and then refused by the limit.
    if (!Word(word) || word.size() > 10) return false;
    number = 0;
    for (char c : word) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    return number <= limit;
  }
  // Takes the rest of the line, so it must be the last token. No digits at all is an empty value;
  // an odd count fails.
  bool Hex(std::string& bytes) {
    bytes.clear();
    while (pos_ < line_.size()) {
      if (pos_ + 2 > line_.size()) return false;
      int high = HexDigitValue(line_[pos_]), low = HexDigitValue(line_[pos_ + 1]);
      if (high < 0 || low < 0) return false;
      bytes.push_back(static_cast<char>(high * 16 + low));
      pos_ += 2;
    }
    return true;
  }

 private:
  std::string_view line_;
  size_t pos_ = 0;
};

bool ParseValue(LineReader& reader, Value& value) {
  std::string type;
  // The space after the type is required even before empty binary data, where SerializeKey leaves
  // it at the end of the line.
  if (!reader.Quoted(value.name) || !reader.Space() || !reader.Word(type) || !reader.Space()) return false;
  if (type == "sz" || type == "expand_sz") {
    value.type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
    if (!reader.Quoted(value.data)) return false;
  } else if (type == "dword") {
    uint64_t number;
    if (!reader.Number(UINT32_MAX, number)) return false;
    value.type = REG_DWORD;
    // StoreLE32 writes in place, so the four bytes must exist first.
    value.data.assign(4, '\0');
    StoreLE32(value.data.data(), static_cast<uint32_t>(number));
  } else if (type == "binary") {
    value.type = REG_BINARY;
    if (!reader.Hex(value.data)) return false;
  } else if (type == "type") {
    uint64_t number;
    if (!reader.Number(UINT32_MAX, number) || !reader.Space() || !reader.Quoted(value.data)) return false;
    value.type = static_cast<uint32_t>(number);
    // A dword may also arrive in the numbered form; this keeps the four-byte rule SerializeKey
    // relies on.
    if (value.type == REG_DWORD && value.data.size() != 4) return false;
  } else {
    return false;
  }
  return reader.AtEnd();
}

}  // namespace

// Adds to whatever root already holds, and on failure leaves the lines read so far in it, so the
// caller should pass an empty tree and drop it on false.
bool Parse(std::string_view text, Key& root, std::string& error) {
  size_t line_number = 0;
  // Null until the first key line, so a value line before it is refused.
  Key* current = nullptr;
  size_t pos = 0;
  bool header = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // After a last line without '\n' this lies past the end, which ends the loop.
    pos = end + 1;
    ++line_number;
    // Accepts CRLF line ends; a carriage return inside a name or value is written as \x0d and is
    // not affected.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!header) {
      if (line != kHeader) {
        error = "line 1 is not \"" + std::string(kHeader) + "\"";
        return false;
      }
      header = true;
      continue;
    }
    if (line.empty()) continue;
    LineReader reader(line);
    std::string word;
    // The result can be ignored: a line starting with a space gives an empty word, which matches
    // neither kind and fails below.
    reader.Word(word);
    bool ok = false;
    if (word == "key") {
      std::vector<std::string> path;
      ok = true;
      while (ok && !reader.AtEnd()) {
        std::string name;
        // The depth is tested before the name is added, so a path of 512 names passes and the
        // 513th fails.
        ok = reader.Space() && reader.Quoted(name) && !name.empty() && name.find('\\') == std::string::npos &&
             path.size() < kMaxKeyDepth;
        path.push_back(std::move(name));
      }
      // Making keys may move the one current pointed to, so it is set anew with each key line. A
      // bare "key" has an empty path and selects the root.
      if (ok) current = &MakePath(root, path);
    } else if (word == "value" && current && reader.Space()) {
      Value value;
      ok = ParseValue(reader, value);
      if (ok) {
        // Add needs a name the list does not hold. For a repeated name, compared without regard to
        // case, the later line wins and keeps the earlier one's place.
        if (Value* existing = current->FindValue(value.name)) {
          *existing = std::move(value);
        } else {
          current->values.Add(std::move(value));
        }
      }
    }
    if (!ok) {
      error = "line " + std::to_string(line_number) + " cannot be read";
      return false;
    }
  }
  if (!header) {
    error = "the file is empty";
    return false;
  }
  return true;
}

}  // namespace qv::detail
