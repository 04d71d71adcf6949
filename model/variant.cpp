#include "model/variant.h"

bool operator<(const tVariant& a, const tVariant& b) {
  if (&a == &b) return false;
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.kind == tVariant::kNumber) return a.number < b.number;
  // std::string compares its bytes through char_traits<char>, which orders them as unsigned char.
  if (a.kind == tVariant::kText) return a.text < b.text;
  return false;
}

const tVariant& FindVariant(const tVariantMap& map, const tVariant& key) {
  static const tVariant empty;
  auto it = map.find(key);
  return it == map.end() ? empty : it->second;
}

void EraseVariant(tVariantMap& map, const tVariant& key) { map.erase(key); }
