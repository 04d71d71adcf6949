// What the memory-description fuzz target runs for one input, shared by the libFuzzer program (built
// with clang by scripts/fuzz-logger-memory.sh) and by the test that replays seeds and fixed mutations
// under the normal sanitizer build. The input is the logger: its first three bytes choose the model
// and the identity's version, then every block the reader asks for takes the next bytes of the input
// in the order asked (a read beyond the input fails), and so do the logger values "RB" and "ST". So
// every area of the memory, and every count and address in it, gets arbitrary bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "deviceops/readout/logger_client.h"
#include "deviceops/readout/memory_description.h"
#include "platform/byte_order.h"

namespace qv::fuzz {

class StreamLoggerClient : public LoggerClient {
 public:
  StreamLoggerClient(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  std::span<const tF6DeviceInfo> DeviceTable() override { return {}; }
  uint32_t DevOpen(uint32_t) override { return 0; }
  void DevClose(uint32_t) override {}
  bool DevReadInfo(uint32_t, std::string& record) override {
    record.clear();
    return false;
  }
  bool DevF6PutDword(uint32_t, const std::string&, uint32_t) override { return true; }
  bool DevF6GetDword(uint32_t, const std::string&, uint32_t& value) override {
    std::string bytes;
    if (!Take(4, bytes)) return false;
    value = LoadLE32(bytes.data());
    return true;
  }
  bool DevF6Request(uint32_t, const std::string&) override { return false; }
  bool DevF6Read(uint32_t, std::string& answer) override {
    answer.clear();
    return false;
  }
  bool DevF6ReadBlock(uint32_t, uint32_t, uint32_t size, std::string& data) override { return Take(size, data); }
  bool DevF6WriteBlock(uint32_t, uint32_t, const std::string&) override { return false; }

 private:
  bool Take(size_t n, std::string& out) {
    out.clear();
    if (n > size_ - pos_) return false;
    out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Where the results are summed, so that reading them is not optimised away.
inline volatile uint64_t memory_fuzz_sink = 0;

// Reads one input; true when the description came out valid. Every result is looked at, so that a
// value left undefined shows under the sanitizers.
inline bool RunOneMemoryInput(const uint8_t* data, size_t size) {
  if (size < 3) return false;
  tLoggerModel model;
  model.MX40P = (data[0] & 1) != 0;
  model.MX40RS = (data[0] & 2) != 0;
  model.Version = LoadLE16(data + 1);
  tMemoryDescriptionOptions options;
  options.RescueTimestamps = (data[0] & 4) != 0;
  options.CurrentYear = 2026;
  StreamLoggerClient client(data + 3, size - 3);
  tLoggerMemoryDescription d;
  ReadMemoryDescription(client, 1, model, options, d);
  uint64_t sink = d.UsedBytes + d.CapacityKB + d.FillPercentage + d.Warning.size() + d.ParFileNameText.size();
  for (const tMeasTimeStamp& s : d.FastTimeStamps) sink += s.SampleIndex + (s.Time > 0);
  for (const tMeasTimeStamp& s : d.SlowTimeStamps) sink += s.SampleIndex + (s.Time > 0);
  for (const tBlockDataInfo& b : d.BlockInfos) sink += b.FastRows + b.SlowRows + b.Invalid;
  for (const tCalItem& c : d.ChannelTable) sink += c.Channel;
  const tRingPieces p = ComputeRingPieces(d.WholeMemory, d.FastFrameSize, d.SlowRecordSize);
  sink += p.Fast1.Length + p.Fast2.Length + p.Slow1.Length + p.Slow2.Length;
  memory_fuzz_sink = memory_fuzz_sink + sink;
  return d.DescriptionValid != 0 && d.Complete;
}

// A sound logger as the stream the reader takes: the blocks in the order they are read.
struct SeedLogger {
  uint8_t flags = 0;  // bit 0 MX40P, bit 1 MX40RS, bit 2 rescue time stamps
  uint16_t version = 300;
  uint32_t fast_begin = 0x1000, fast_end = 0x9000, slow_begin = 0x9000, slow_end = 0xB000;
  uint32_t wrapped = 0, fast_write = 0x3000, slow_write = 0x9400;
  std::string name = "C:\\Data\\run.krx";
  uint16_t ts_mode = 1;
  std::vector<std::pair<uint32_t, uint32_t>> stamps = {{0x1000, 0x6A8A1000}, {0x2000, 0x6A8A1040}};
  uint16_t block_mode = 0;
  std::vector<std::vector<uint32_t>> blocks;  // 8 words each
  uint32_t ring_buffer = 0;
};

inline std::string U16(uint16_t v) {
  std::string b(2, '\0');
  StoreLE16(b.data(), v);
  return b;
}
inline std::string U32(uint32_t v) {
  std::string b(4, '\0');
  StoreLE32(b.data(), v);
  return b;
}

inline std::string SeedStream(const SeedLogger& s) {
  std::string out;
  out += static_cast<char>(s.flags);
  out += U16(s.version);
  std::string config(96, '\0');
  StoreLE32(config.data() + 8, s.fast_begin);
  StoreLE32(config.data() + 12, s.slow_begin);
  StoreLE32(config.data() + 16, s.fast_end);
  StoreLE32(config.data() + 20, s.slow_end);
  StoreLE32(config.data() + 24, s.wrapped);
  config[28] = 2;
  config[31] = 1;
  out += config;
  const std::string identity = "recid001";
  out += identity;
  out += U32(s.fast_write) + U32(s.slow_write);
  out += std::string("KoRaX") + U16(0) + U32(1) + identity + U16(0) + std::string(8, '\0') +
         U16(static_cast<uint16_t>(s.name.size()));
  out += s.name;
  out += U32(0);
  out += U32(s.ring_buffer);
  if (s.version >= 290) {
    const uint16_t n = static_cast<uint16_t>(s.stamps.size());
    out += U16(s.ts_mode) + U16(n) + U16(n) + U32(0x800800) + U32(0x800800) + U32(0);
    if (s.ts_mode != 0)
      for (const auto& [address, time] : s.stamps) out += U32(address) + U32(time);
  }
  if (s.version >= 260) {
    const uint16_t n = static_cast<uint16_t>(s.blocks.size());
    out += U16(s.block_mode) + U16(n) + U16(8) + U32(0x800900) + U32(0);
    if (s.block_mode != 0)
      for (const auto& words : s.blocks)
        for (size_t i = 0; i < (s.version >= 290 ? 8u : 7u); ++i) out += U32(words[i]);
  }
  out += U16(4) + U16(40);
  if (!(s.flags & 2) && s.version >= 240) out += U16(10000) + U16(0);
  std::string table(241, '\0');
  table[0] = '\xFF';
  out += table;
  if (s.flags & 1) out += std::string(102, '\x11');
  out += U32(0);
  return out;
}

inline std::vector<std::string> MemorySeeds() {
  std::vector<std::string> seeds;
  SeedLogger plain;
  seeds.push_back(SeedStream(plain));
  SeedLogger ring = plain;
  ring.ts_mode = 3;
  ring.wrapped = 1;
  ring.ring_buffer = 1;
  ring.stamps = {{0x4000, 0x6A8A1000}, {0, 0}, {0x80001000, 0x6A8A1100}, {0x1800, 0x6A8A1140}};
  seeds.push_back(SeedStream(ring));
  SeedLogger blocks = plain;
  blocks.flags = 1;
  blocks.block_mode = 1;
  blocks.blocks = {{0x1000, 0x3000, 0x3000, 0x3800, 0x2000, 0x3200, 0, 0x6A8A1000},
                   {0x3800, 0x5800, 0x5800, 0x6000, 0x4000, 0x5800, 1, 0x6A8A2000}};
  seeds.push_back(SeedStream(blocks));
  SeedLogger old = plain;
  old.version = 270;
  old.flags = 2;
  old.block_mode = 1;
  old.blocks = blocks.blocks;
  seeds.push_back(SeedStream(old));
  return seeds;
}

// A few edits of a seed: flipped and replaced bytes, cuts, and counts or addresses set to extremes.
inline std::string MutateMemory(const std::string& seed, std::mt19937& random) {
  std::string bytes = seed;
  const unsigned edits = 1 + random() % 4;
  for (unsigned e = 0; e < edits && !bytes.empty(); ++e) {
    const size_t at = random() % bytes.size();
    switch (random() % 5) {
      case 0:
        bytes[at] = static_cast<char>(bytes[at] ^ (1u << (random() % 8)));
        break;
      case 1:
        bytes[at] = static_cast<char>(random());
        break;
      case 2:
        bytes.resize(at);
        break;
      case 3: {
        static const uint32_t kExtremes[] = {0, 1, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x800000};
        const std::string word = U32(kExtremes[random() % 8]);
        bytes.replace(at, std::min<size_t>(4, bytes.size() - at), word.substr(0, std::min<size_t>(4, bytes.size() - at)));
        break;
      }
      default:
        bytes.insert(at, std::string(1 + random() % 8, static_cast<char>(random())));
        break;
    }
  }
  return bytes;
}

}  // namespace qv::fuzz
