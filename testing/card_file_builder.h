// Test support: card files made byte by byte. CardFileBuilder writes the frame of a card file
// (sector 0, the pointer sector, a chain of segment headers with the flags and N1/N2/N3 asked for,
// each followed by room for its blocks); CardRootScope makes scratch folders that the card
// discovery finds as card volumes. Header only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "testing/environment_scope.h"
#include "testing/scratch_directory.h"

namespace qv::testing {

struct CardSegmentHeader {
  uint16_t flags = 0x8000;
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  uint16_t n3 = 0;
  uint16_t signature = 0x2200;
};

class CardFileBuilder {
 public:
  // The pointer sector's offset A (4096 as a configuration without a document leaves it).
  CardFileBuilder& PointerSector(uint32_t a) { a_ = a; return *this; }
  // W: blocks of 2W bytes.
  CardFileBuilder& BlockWords(uint16_t w) { w_ = w; return *this; }
  CardFileBuilder& Version(uint16_t version) { version_ = version; return *this; }
  CardFileBuilder& Magic(uint32_t magic) { magic_ = magic; return *this; }
  CardFileBuilder& FirstByte(uint8_t value) { first_byte_ = value; return *this; }
  // Appends a segment behind the previous one (the first right behind the pointer sector), with room
  // for its R blocks; the pointer sector names the last one.
  CardFileBuilder& Segment(const CardSegmentHeader& header) { segments_.push_back(header); return *this; }
  // Puts the last segment header at d instead of behind the previous one (d = 0: no measurement).
  CardFileBuilder& LastSegmentAt(uint32_t d) { d_override_ = d; has_d_override_ = true; return *this; }
  CardFileBuilder& SegmentCount(uint32_t n) { count_ = n; has_count_ = true; return *this; }
  // Extra bytes of 0xCC after the last segment (the reserved room of a recording).
  CardFileBuilder& Tail(uint32_t bytes) { tail_ = bytes; return *this; }

  static uint32_t Blocks(const CardSegmentHeader& h) { return h.n2 != 0 ? h.n2 : h.n1 + (h.n3 != 0 ? 1 : 0); }

  // The offset of segment header i as laid out.
  uint32_t SegmentOffset(size_t i) const {
    uint32_t at = a_ + 512;
    for (size_t k = 0; k < i; ++k) at += 512 + Blocks(segments_[k]) * 2u * w_;
    return at;
  }

  std::string Bytes() const {
    uint32_t d = segments_.empty() ? 0 : SegmentOffset(segments_.size() - 1);
    if (has_d_override_) d = d_override_;
    uint32_t end = segments_.empty() ? a_ + 512 : SegmentOffset(segments_.size());
    if (has_d_override_ && !segments_.empty()) end = std::max(end, d + 512 + Blocks(segments_.back()) * 2u * w_);
    std::string bytes(end + tail_, '\0');
    if (tail_) std::fill(bytes.begin() + end, bytes.end(), '\xCC');
    auto* b = reinterpret_cast<unsigned char*>(bytes.data());
    b[0] = first_byte_;
    StoreLE32(b + 256, magic_);
    StoreLE16(b + 264, version_);
    StoreLE32(b + 448, a_);
    StoreLE16(b + 454, w_);
    StoreLE32(b + a_, has_count_ ? count_ : static_cast<uint32_t>(segments_.size()));
    StoreLE32(b + a_ + 4, d);
    for (size_t i = 0; i < segments_.size(); ++i) {
      const uint32_t at = (i + 1 == segments_.size()) ? d : SegmentOffset(i);
      if (at < a_ + 512 || at + 512 > bytes.size()) continue;
      const CardSegmentHeader& h = segments_[i];
      StoreLE16(b + at, h.signature);
      StoreLE16(b + at + 2, h.flags);
      StoreLE32(b + at + 4, h.n1);
      StoreLE32(b + at + 8, h.n2);
      StoreLE16(b + at + 12, h.n3);
    }
    return bytes;
  }

  void WriteTo(const std::string& path) const {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Bytes();
  }

 private:
  uint32_t a_ = 4096;
  uint16_t w_ = 256;
  uint16_t version_ = 0;
  uint32_t magic_ = 0xB2817F34;
  uint8_t first_byte_ = 0;
  std::vector<CardSegmentHeader> segments_;
  uint32_t d_override_ = 0;
  bool has_d_override_ = false;
  uint32_t count_ = 0;
  bool has_count_ = false;
  uint32_t tail_ = 0;
};

// Scratch folders that the card discovery takes as card volumes (through QUORVIK_CARD_ROOTS) for the
// life of the scope. Root(i) is the i-th folder, named stem and its number; CardFile(i, serial) the
// path a card file of that logger folder has on it ("" serial text for the card folder itself).
class CardRootScope {
 public:
  explicit CardRootScope(int count = 1, const std::string& stem = "card") {
    std::string list;
    for (int i = 0; i < count; ++i) {
      roots_.push_back(scratch_.File(stem + std::to_string(i)));
      std::filesystem::create_directories(roots_.back());
      list += (i ? ":" : "") + roots_.back();
    }
    variable_ = std::make_unique<EnvironmentScope>("QUORVIK_CARD_ROOTS", list.c_str());
  }
  const std::string& Root(size_t i = 0) const { return roots_[i]; }
  std::string CardFolder(size_t i = 0) const { return roots_[i] + "/QUORVIK/VOXL"; }
  // Makes the card folder, and the logger folder when one is named.
  std::string MakeFolder(size_t i = 0, const std::string& logger = "") const {
    const std::string folder = logger.empty() ? CardFolder(i) : CardFolder(i) + "/" + logger;
    std::filesystem::create_directories(folder);
    return folder;
  }
  std::string CardFile(size_t i = 0, const std::string& logger = "") const {
    return MakeFolder(i, logger) + "/00000001.ZMF";
  }

 private:
  ScratchDirectory scratch_;
  std::vector<std::string> roots_;
  std::unique_ptr<EnvironmentScope> variable_;
};

}  // namespace qv::testing
