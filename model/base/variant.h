// The small typed value of property maps: no value, a number or a text. Documents, measurements and
// signals carry ordered maps from text keys to number or text values.
#pragma once

#include <cstdint>
#include <map>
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

}  // namespace qv
