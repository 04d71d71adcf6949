/*
 * Orders, finds and converts the values of property maps. The lookups by name wrap the name in a
 * text variant and go through FindVariant, which answers an absent key with a shared empty value.
 * The converters turn that empty kind into the default, so a missing key and a stored empty value
 * look the same to the caller. Searching with find rather than operator[] keeps a read from
 * inserting keys.
 */
#include "model/base/variant.h"

#include <cmath>
#include <cstring>

#include "tool/simple_string.h"

namespace qv {

// std::map treats two keys as the same when neither is less than the other, so this must remain a
// strict weak ordering.
bool operator<(const tVariant& a, const tVariant& b) {
  if (&a == &b) return false;
  if (a.kind != b.kind) return a.kind < b.kind;
  // NaN is no number the others sort among: every NaN is one key, after all numbers. Compared as
  // plain doubles a NaN would equal every number, and a map would find (and overwrite) another key.
  if (a.kind == tVariant::kNumber) {
    // With 5 and NaN this gives true, with NaN and 5 false, and with two NaNs false both ways,
    // which makes them one key.
    if (std::isnan(a.number) || std::isnan(b.number)) return !std::isnan(a.number);
    return a.number < b.number;
  }
  // std::string compares its bytes through char_traits<char>, which orders them as unsigned char.
  if (a.kind == tVariant::kText) return a.text < b.text;
  return false;
}

// A reference taken while no map is held stays on the static empty map and does not show values
// stored later.
const tVariantMap& tSparseVariantMap::get() const {
  static const tVariantMap empty;
  return map_ ? *map_ : empty;
}

const tVariant& FindVariant(const tVariantMap& map, const tVariant& key) {
  static const tVariant empty;
  auto it = map.find(key);
  return it == map.end() ? empty : it->second;
}

void EraseVariant(tVariantMap& map, const tVariant& key) { map.erase(key); }

double VariantToDouble(const tVariant& value, double default_value) {
  if (value.kind == tVariant::kNumber) return value.number;
  if (value.kind != tVariant::kText) return default_value;
  tSimpleString copy(value.text.data(), static_cast<uint32_t>(value.text.size()));
  if (char* bytes = copy.MutableData()) {
    // Works on the copy, so the stored text keeps its comma. Only the first one changes: "1,5" is
    // read as "1.5", and "1,2,3" becomes "1.2,3".
    if (char* comma = static_cast<char*>(std::memchr(bytes, ',', copy.length()))) *comma = '.';
  }
  return tbSimpleStringGetDouble(copy.get());
}

std::string VariantToString(const tVariant& value) {
  if (value.kind == tVariant::kText) return value.text;
  if (value.kind != tVariant::kNumber) return {};
  tSimpleString text = tSimpleString::Adopt(tbSimpleStringCreateFromDouble(value.number));
  return std::string(text.text(), text.length());
}

std::string VariantToStringOr(const tVariant& value, const std::string& default_text) {
  if (value.kind != tVariant::kNumber && value.kind != tVariant::kText) return default_text;
  return VariantToString(value);
}

double FindVariantDouble(const tVariantMap& map, const tVariant& key, double default_value) {
  return VariantToDouble(FindVariant(map, key), default_value);
}

double FindVariantDoubleByName(const tVariantMap& map, const std::string& name, double default_value) {
  return FindVariantDouble(map, tVariant(name), default_value);
}

std::string FindVariantString(const tVariantMap& map, const tVariant& key) {
  return VariantToString(FindVariant(map, key));
}

std::string FindVariantStringByName(const tVariantMap& map, const std::string& name) {
  return FindVariantString(map, tVariant(name));
}

std::string FindVariantStringByNameOr(const tVariantMap& map, const std::string& name,
                                      const std::string& default_text) {
  return VariantToStringOr(FindVariant(map, tVariant(name)), default_text);
}

}  // namespace qv
