// Test support: where a whole tagged file stores its counts and sizes, found by walking its bytes
// along its own schema (the readers under test are not used). Each place is an element count, a
// text or block length, or a fixed-size unsigned value of a record field, so that a test can set
// any of them to another value the file can still hold. Header only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/tff/tagged_file.h"
#include "platform/byte_order.h"

namespace qv::testing {

struct TffNumberPlace {
  enum Kind { kCount, kLength, kField };
  Kind kind;
  size_t at;     // first byte of the number or value
  size_t width;  // its bytes: 1, 3 or 7 for a number in the format's encoding, 1, 2 or 4 for a field
  uint32_t value;
  const TffNode* node;  // the array, text or block counted, or the field
};

class TffNumberWalker {
 public:
  explicit TffNumberWalker(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}

  // The places of the whole file at path (whose bytes the walker holds); false when the file's
  // schema cannot be read or its values do not walk to the file's end.
  bool Walk(const std::string& path, std::vector<TffNumberPlace>& places) {
    TffObject object;
    if (!object.Open(path) || !object.CheckMagic() || !object.ReadFormat()) return false;
    places_ = &places;
    pos_ = object.dataStart;
    ok_ = true;
    Value(object.format.root);
    return ok_ && pos_ == bytes_.size();
  }

 private:
  uint32_t Number(TffNumberPlace::Kind kind, const TffNode* node) {
    const size_t at = pos_;
    if (pos_ >= bytes_.size()) return Fail();
    uint32_t v = bytes_[pos_++];
    size_t width = 1;
    if (v == 0xFF) {
      if (pos_ + 2 > bytes_.size()) return Fail();
      v = LoadLE16(&bytes_[pos_]);
      pos_ += 2;
      width = 3;
      if (v == 0xFFFF) {
        if (pos_ + 4 > bytes_.size()) return Fail();
        v = LoadLE32(&bytes_[pos_]);
        pos_ += 4;
        width = 7;
      }
    }
    if (node) places_->push_back({kind, at, width, v, node});
    return v;
  }
  uint32_t Fail() {
    ok_ = false;
    pos_ = bytes_.size();
    return 0;
  }
  uint64_t Elements(const TffNode& node) {
    uint64_t n = 1;
    for (uint32_t d : node.dims) n *= d != 0 ? d : Number(TffNumberPlace::kCount, &node);
    return n;
  }
  void Fields(const TffNode& record) {
    while (ok_) {
      const uint32_t id = Number(TffNumberPlace::kCount, nullptr);
      if (id == 0) return;
      const TffNode* field = nullptr;
      for (const TffNode& child : record.children) {
        if (child.id == id) field = &child;
      }
      if (!field) {
        Fail();
        return;
      }
      Value(*field);
    }
  }
  void Value(const TffNode& node) {
    if (!ok_) return;
    if (node.size != 0) {
      const bool unsigned_field = node.dims.empty() && node.parent && node.parent->IsRecord() &&
                                  (node.type == kTffUInt8 || node.type == kTffUInt16 || node.type == kTffUInt32);
      if (unsigned_field && pos_ + node.size <= bytes_.size()) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < node.size; ++i) v |= uint32_t{bytes_[pos_ + i]} << (8 * i);
        places_->push_back({TffNumberPlace::kField, pos_, node.size, v, &node});
      }
      pos_ += node.size;
      if (pos_ > bytes_.size()) Fail();
      return;
    }
    switch (node.ValueClass()) {
      case TffValueClass::kTuple:
        for (const TffNode& member : node.children) Value(member);
        return;
      case TffValueClass::kRecord:
        Fields(node);
        return;
      case TffValueClass::kRecordArray:
        for (uint64_t n = Elements(node); n > 0 && ok_; --n) Fields(node);
        return;
      case TffValueClass::kBasic:
        if (node.type == kTffDataBlock) {
          pos_ += Number(TffNumberPlace::kLength, &node);
        } else {
          // A text is an open array of characters: its length is the count read here.
          pos_ += Elements(node) * node.ElementSize();
          if (!places_->empty() && places_->back().node == &node) places_->back().kind = TffNumberPlace::kLength;
        }
        if (pos_ > bytes_.size()) Fail();
        return;
      case TffValueClass::kReference:
        for (uint64_t n = Elements(node); n > 0 && ok_; --n) Value(*node.ref);
        return;
      default:
        Fail();
    }
  }

  const std::vector<unsigned char>& bytes_;
  std::vector<TffNumberPlace>* places_ = nullptr;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The bytes with the number or field at place set to value, in the place's own width; false when
// value does not fit that width (the file's size stays as it is).
inline bool SetNumberAt(std::vector<unsigned char>& bytes, const TffNumberPlace& place, uint32_t value) {
  unsigned char* p = &bytes[place.at];
  if (place.kind == TffNumberPlace::kField) {
    if (place.width < 4 && value >> (8 * place.width) != 0) return false;
    for (size_t i = 0; i < place.width; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
    return true;
  }
  switch (place.width) {
    case 1:
      if (value >= 0xFF) return false;
      p[0] = static_cast<unsigned char>(value);
      return true;
    case 3:
      if (value >= 0xFFFF) return false;
      StoreLE16(p + 1, static_cast<uint16_t>(value));
      return true;
    default:
      if (value == 0xFFFFFFFF) return false;
      StoreLE32(p + 3, value);
      return true;
  }
}

}  // namespace qv::testing
