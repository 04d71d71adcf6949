// Test support: a card logger's side of a recording. CardGenerator writes a card file (sector 0 with
// the recording parameters block's timing, ratio and channel lists, an optional embedded document,
// the pointer sector, and segments, linear or ring with N1/N2/N3 and wrap-around) from a script of
// items per block: fast and combined records whose values come from a deterministic sample
// function, time stamps, items of other classes, block ends, sectors of another kind. Alongside it
// works out what a decoder must produce: the fast and slow data files and the time and segment
// lists. Header only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "deviceops/card/card_record_stream.h"
#include "platform/byte_order.h"

namespace qv::testing {

// The value a record carries for channel c; k numbers the records in the order they were written.
inline uint16_t CardSample(uint32_t k, uint32_t c) { return static_cast<uint16_t>(k * 257u + c * 31u + 7u); }

struct CardExpectation {
  std::string fast, slow;
  std::vector<TSampleTime> times;
  std::vector<uint32_t> segments;
  uint32_t samples = 0;
};

class CardGenerator {
 public:
  CardGenerator(uint32_t n_fast, uint32_t n_slow, uint16_t ratio, uint16_t block_words = 256)
      : n_fast_(n_fast), n_slow_(n_slow), ratio_(ratio), w_(block_words) {}

  // Sector 0 and the blocks it points to.
  CardGenerator& Timing(uint32_t base_tick, uint16_t divider) { base_ = base_tick, divider_ = divider; return *this; }
  CardGenerator& Document(std::string bytes, uint32_t device_index) {
    document_ = std::move(bytes), device_index_ = device_index, has_document_ = true;
    return *this;
  }
  // The segment flags (bit 15 clear: saved) and the pointer sector's segment count.
  CardGenerator& Flags(uint16_t flags) { flags_ = flags; return *this; }
  CardGenerator& SegmentCount(uint32_t count) { count_ = count, has_count_ = true; return *this; }

  // Starts a segment: linear (ring 0) or a ring of that many blocks (the script must fill at least
  // as many). A continuation segment's first block continues the segment before it.
  CardGenerator& Segment(uint32_t ring = 0, bool continuation = false) {
    segments_.push_back({ring, continuation, {}});
    return *this;
  }
  CardGenerator& Fast(uint32_t n = 1) {
    for (uint32_t i = 0; i < n; ++i) AddRecord(n_fast_);
    return *this;
  }
  CardGenerator& Combined(uint32_t n = 1) {
    for (uint32_t i = 0; i < n; ++i) AddRecord(n_fast_ + n_slow_);
    return *this;
  }
  // Whole slow groups: R - 1 fast records and one combined record (one fast record without slow
  // channels).
  CardGenerator& Groups(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      if (n_slow_ == 0) Fast();
      else Fast(ratio_ - 1).Combined();
    }
    return *this;
  }
  // A time stamp with a time (bit 11) or without one (time 0).
  CardGenerator& Time(uint32_t time, uint32_t type = 0, uint16_t code = 5) {
    std::string bytes(time ? 6 : 2, '\0');
    StoreLE16(bytes.data(), static_cast<uint16_t>(0x4000 | (type << 12) | (time ? 0x0800 : 0) | (code & 0x7FF)));
    if (time) StoreLE32(bytes.data() + 2, time);
    return Add({Item::kTime, bytes, {type, 0, time, code & 0x7FFu}, {}});
  }
  // An item the decoder skips (another class, or a record of another length).
  CardGenerator& Skipped(std::string bytes) { return Add({Item::kSkip, std::move(bytes), {}, {}}); }
  // Ends the block with the tag (a filler 0, or a block-level item of subtype 4 or 5) and a record
  // behind it that must not count.
  CardGenerator& EndBlock(uint16_t tag = 0x0000) {
    std::string bytes(2, '\0');
    StoreLE16(bytes.data(), tag);
    Add({Item::kEnd, bytes, {}, {}});
    if (current().blocks.back().Used() + 2 + 2 * n_fast_ <= BlockSize()) {
      Fast();
      current().blocks.back().items.back().ignored = true;
    }
    return NextBlock();
  }
  CardGenerator& NextBlock() {
    if (!current().blocks.empty()) current().blocks.push_back(NewBlock());
    return *this;
  }
  // A sector that is neither a header nor a block, before the next block (linear segments only).
  CardGenerator& JunkSector() {
    NextBlock();
    if (current().blocks.empty()) current().blocks.push_back(NewBlock());
    ++current().blocks.back().junk_before;
    return *this;
  }
  // Fast records written into the newest block behind its valid words (N3 stops before them).
  CardGenerator& StaleTail(uint32_t records) {
    for (uint32_t i = 0; i < records; ++i) {
      Fast();
      current().blocks.back().items.back().ignored = true;
      current().blocks.back().stale += 1;
    }
    return *this;
  }

  uint32_t BlockSize() const { return 2u * w_; }

  // Offsets: sector 0, the document, the two blocks, the pointer sector A, the segments.
  uint32_t PointerOffset() const {
    const uint32_t e = has_document_ ? static_cast<uint32_t>(document_.size()) + 512 : 0;
    return 512 + Round(e) + 512 + 3072;
  }

  std::string Bytes() const {
    std::string bytes(PointerOffset() + 512, '\0');
    auto* b = reinterpret_cast<unsigned char*>(bytes.data());
    const uint32_t a = PointerOffset();
    const uint32_t e = has_document_ ? static_cast<uint32_t>(document_.size()) + 512 : 0;
    const uint32_t s1 = 512 + Round(e), s2 = s1 + 512;
    StoreLE32(b + 256, 0xB2817F34);
    StoreLE32(b + 392, 512);
    StoreLE32(b + 396, e);
    StoreLE32(b + 400, s1);
    StoreLE32(b + 404, 396);
    StoreLE32(b + 408, s2);
    StoreLE32(b + 412, 3020);
    StoreLE32(b + 448, a);
    StoreLE16(b + 454, w_);
    if (has_document_) {
      StoreLE32(b + 512, 0x63BF2A48);
      StoreLE32(b + 512 + 264, device_index_);
      std::copy(document_.begin(), document_.end(), bytes.begin() + 1024);
    }
    StoreLE32(b + s2 + 4, base_);
    StoreLE16(b + s2 + 8, divider_);
    StoreLE16(b + s2 + 10, ratio_);
    uint32_t at = s2 + 16;
    for (uint32_t i = 0; i < n_fast_; ++i, at += 2) StoreLE16(b + at, static_cast<uint16_t>(0x20 + i));
    at += 2;
    for (uint32_t i = 0; i < n_slow_; ++i, at += 2) StoreLE16(b + at, static_cast<uint16_t>(0x100 + i));
    uint32_t d = 0;
    for (const SegmentScript& segment : segments_) {
      d = static_cast<uint32_t>(bytes.size());
      AppendSegment(bytes, segment);
    }
    b = reinterpret_cast<unsigned char*>(bytes.data());
    StoreLE32(b + a, has_count_ ? count_ : static_cast<uint32_t>(segments_.size()));
    StoreLE32(b + a + 4, d);
    return bytes;
  }

  // Records onto a card that holds a configuration image: the pointer sector at the image's A
  // names the segments written behind it (the generator's block length must be the image's).
  void RecordOnto(std::string& card) const {
    const uint32_t a = LoadLE32(card.data() + 448);
    card.resize(a + 512);
    uint32_t d = 0;
    for (const SegmentScript& segment : segments_) {
      d = static_cast<uint32_t>(card.size());
      AppendSegment(card, segment);
    }
    StoreLE32(card.data() + a, has_count_ ? count_ : static_cast<uint32_t>(segments_.size()));
    StoreLE32(card.data() + a + 4, d);
  }

  void WriteTo(const std::string& path) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Bytes();
  }

  // What the decoder must produce.
  CardExpectation Expected() const {
    CardExpectation x;
    uint32_t group = 0;
    std::string pending;  // the fast records of the unfinished group
    for (const SegmentScript& segment : segments_) {
      x.times.push_back({0, x.samples, 0, CardTimeCode::kSegmentStart});
      group = 0, pending.clear();
      x.segments.push_back(x.samples);
      for (const BlockScript* block : ReadOrder(segment)) {
        for (uint32_t j = 0; j < block->junk_before; ++j)
          x.times.push_back({0, x.samples, 0, CardTimeCode::kSkippedSector});
        if (block == &segment.blocks.front() && segment.continuation && !x.segments.empty()) x.segments.pop_back();
        for (const Item& item : block->items) {
          if (item.ignored || item.kind == Item::kEnd) continue;
          if (item.kind == Item::kTime) {
            TSampleTime t = item.time;
            t.idx = x.samples;
            x.times.push_back(t);
            group = 0, pending.clear();
          } else if (item.kind == Item::kFast) {
            if (ratio_ == 0 || n_slow_ == 0) {
              x.fast += item.values, ++x.samples;
            } else {
              if (group == uint32_t(ratio_ - 1)) pending.erase(0, 2 * n_fast_);
              else ++group;
              pending += item.values;
            }
          } else if (item.kind == Item::kCombined && n_slow_ != 0 && group == uint32_t(ratio_ - 1)) {
            x.fast += pending + item.values.substr(0, 2 * n_fast_);
            x.slow += item.values.substr(2 * n_fast_);
            x.samples += ratio_;
            group = 0, pending.clear();
          }
        }
      }
    }
    return x;
  }

 private:
  struct Item {
    enum Kind { kFast, kCombined, kTime, kSkip, kEnd } kind;
    std::string bytes;
    TSampleTime time;
    std::string values;    // the record's words
    bool ignored = false;  // behind a block end or behind the valid words
  };
  struct BlockScript {
    uint8_t start = 0x24;
    std::vector<Item> items;
    uint32_t junk_before = 0;
    uint32_t stale = 0;
    uint32_t Used() const {
      uint32_t n = 2;
      for (const Item& item : items) n += static_cast<uint32_t>(item.bytes.size());
      return n;
    }
    uint32_t ValidWords() const {
      uint32_t n = 2;
      for (size_t i = 0; i + stale < items.size(); ++i) n += static_cast<uint32_t>(items[i].bytes.size());
      return n / 2;
    }
  };
  struct SegmentScript {
    uint32_t ring;
    bool continuation;
    std::vector<BlockScript> blocks;
  };

  static uint32_t Round(uint32_t n) { return (n + 511) / 512 * 512; }
  SegmentScript& current() {
    if (segments_.empty()) Segment();
    return segments_.back();
  }
  BlockScript NewBlock() {
    BlockScript block;
    if (current().continuation && current().blocks.empty()) block.start = 0x2C;
    return block;
  }
  CardGenerator& Add(Item item) {
    SegmentScript& segment = current();
    if (segment.blocks.empty() || segment.blocks.back().Used() + item.bytes.size() > BlockSize())
      segment.blocks.push_back(NewBlock());
    segment.blocks.back().items.push_back(std::move(item));
    return *this;
  }
  void AddRecord(uint32_t words) {
    std::string bytes(2 + 2 * words, '\0');
    StoreLE16(bytes.data(), static_cast<uint16_t>(0x8000 | words));
    for (uint32_t c = 0; c < words; ++c) StoreLE16(bytes.data() + 2 + 2 * c, CardSample(records_, c));
    ++records_;
    Add({words == n_fast_ ? Item::kFast : Item::kCombined, bytes, {}, bytes.substr(2)});
  }
  std::string BlockBytes(const BlockScript& block) const {
    std::string bytes(BlockSize(), '\0');
    bytes[1] = static_cast<char>(block.start);
    size_t at = 2;
    for (const Item& item : block.items) {
      std::copy(item.bytes.begin(), item.bytes.end(), bytes.begin() + at);
      at += item.bytes.size();
    }
    return bytes;
  }
  // The blocks a decoder reads, oldest first: all of a linear segment, the last ring-many of a ring.
  std::vector<const BlockScript*> ReadOrder(const SegmentScript& segment) const {
    std::vector<const BlockScript*> order;
    const size_t first = segment.ring && segment.blocks.size() > segment.ring ? segment.blocks.size() - segment.ring : 0;
    for (size_t i = first; i < segment.blocks.size(); ++i) order.push_back(&segment.blocks[i]);
    return order;
  }
  void AppendSegment(std::string& bytes, const SegmentScript& segment) const {
    // A segment without blocks: N1 = 0 and N3 = 0.
    const size_t k = segment.blocks.size();
    const uint32_t n1 = k == 0 ? 0 : segment.ring ? static_cast<uint32_t>((k - 1) % segment.ring) : static_cast<uint32_t>(k - 1);
    std::string header(512, '\0');
    StoreLE16(header.data(), 0x2200);
    StoreLE16(header.data() + 2, flags_);
    StoreLE32(header.data() + 4, n1);
    StoreLE32(header.data() + 8, segment.ring);
    StoreLE16(header.data() + 12, static_cast<uint16_t>(k == 0 ? 0 : segment.blocks.back().ValidWords()));
    bytes += header;
    if (k == 0) return;
    if (segment.ring == 0) {
      for (const BlockScript& block : segment.blocks) {
        for (uint32_t j = 0; j < block.junk_before; ++j) bytes += std::string(512, '\xEE');
        bytes += BlockBytes(block);
      }
      return;
    }
    std::string ring(size_t(segment.ring) * BlockSize(), '\0');
    for (size_t i = 0; i < k; ++i) {
      const std::string block = BlockBytes(segment.blocks[i]);
      std::copy(block.begin(), block.end(), ring.begin() + (i % segment.ring) * BlockSize());
    }
    bytes += ring;
  }

  uint32_t n_fast_, n_slow_;
  uint16_t ratio_, w_;
  uint32_t base_ = 1000;
  uint16_t divider_ = 10;
  std::string document_;
  uint32_t device_index_ = 0;
  bool has_document_ = false;
  uint16_t flags_ = 0x8000;
  uint32_t count_ = 0;
  bool has_count_ = false;
  std::vector<SegmentScript> segments_;
  uint32_t records_ = 0;
};

}  // namespace qv::testing
