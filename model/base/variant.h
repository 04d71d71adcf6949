// The small typed value of property maps: no value, a number or a text. Documents, measurements and
// signals carry ordered maps from text keys to number or text values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qv {

struct tVariant {
  enum : int8_t { kEmpty = 0, kNumber = 1, kText = 2 };

  int8_t kind = kEmpty;
  double number = 0.0;  // meaningful when kind is kNumber
  std::string text;     // meaningful when kind is kText

  tVariant() = default;
  explicit tVariant(std::string t) : kind(kText), text(std::move(t)) {}
  explicit tVariant(const char* t) : tVariant(std::string(t)) {}

  static tVariant Number(double v) {
    tVariant result;
    result.SetNumber(v);
    return result;
  }
  // Storing a number leaves the text as it was.
  void SetNumber(double v) {
    kind = kNumber;
    number = v;
  }

  // Empty values before numbers before texts; numbers by value; texts byte-wise as unsigned
  // characters, case significant, a prefix before every longer text; all empty values are equal.
  friend bool operator<(const tVariant& a, const tVariant& b);
};

using tVariantMap = std::map<tVariant, tVariant>;

// A property map that takes memory only once something is stored in it: records that exist by the
// hundred thousand and rarely carry properties hold theirs this way. Reading goes through the
// conversion to a const map (an empty one while none is held); writing through Mutable().
class tSparseVariantMap {
 public:
  tSparseVariantMap() = default;
  tSparseVariantMap(const tSparseVariantMap& other) { *this = other; }
  tSparseVariantMap(tSparseVariantMap&&) noexcept = default;
  tSparseVariantMap& operator=(const tSparseVariantMap& other) {
    if (this != &other) *this = other.get();
    return *this;
  }
  tSparseVariantMap& operator=(tSparseVariantMap&&) noexcept = default;
  tSparseVariantMap& operator=(const tVariantMap& map) {
    map_ = map.empty() ? nullptr : std::make_unique<tVariantMap>(map);
    return *this;
  }
  tSparseVariantMap& operator=(tVariantMap&& map) {
    map_ = map.empty() ? nullptr : std::make_unique<tVariantMap>(std::move(map));
    return *this;
  }

  const tVariantMap& get() const;
  operator const tVariantMap&() const { return get(); }
  // The map for changing; made empty when none is held yet.
  tVariantMap& Mutable() {
    if (!map_) map_ = std::make_unique<tVariantMap>();
    return *map_;
  }
  tVariant& operator[](const tVariant& key) { return Mutable()[key]; }

  bool empty() const { return !map_ || map_->empty(); }
  size_t size() const { return map_ ? map_->size() : 0; }
  void clear() { map_.reset(); }
  tVariantMap::const_iterator begin() const { return get().begin(); }
  tVariantMap::const_iterator end() const { return get().end(); }

 private:
  std::unique_ptr<tVariantMap> map_;
};

// The value stored under key, or a shared empty value (never changed) when the key is absent.
const tVariant& FindVariant(const tVariantMap& map, const tVariant& key);
void EraseVariant(tVariantMap& map, const tVariant& key);

// A number as it is; a text read as a number, its first ',' taken as the decimal point (a text
// without a number gives 0.0); anything else gives default_value.
double VariantToDouble(const tVariant& value, double default_value);
// A number in the tool library's number text (up to 15 significant digits), a text as it is, and
// anything else as an empty text.
std::string VariantToString(const tVariant& value);
// As VariantToString, but a value that is neither number nor text gives default_text.
std::string VariantToStringOr(const tVariant& value, const std::string& default_text);

// Lookups in a property map that leave the map unchanged: the value under the key as a number
// (default_value when missing or of no kind) or as a text (empty, or default_text, when missing).
double FindVariantDouble(const tVariantMap& map, const tVariant& key, double default_value);
double FindVariantDoubleByName(const tVariantMap& map, const std::string& name, double default_value);
std::string FindVariantString(const tVariantMap& map, const tVariant& key);
std::string FindVariantStringByName(const tVariantMap& map, const std::string& name);
std::string FindVariantStringByNameOr(const tVariantMap& map, const std::string& name,
                                      const std::string& default_text);

}  // namespace qv
