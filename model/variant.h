// The small typed value of property maps: no value, a number or a text. Documents, measurements and
// signals carry ordered maps from text keys to number or text values.
#pragma once

#include <cstdint>
#include <map>
#include <string>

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
