/*
 * Keeps a simulated logger's memory as sparse 4 KB pages and fills it with the blocks a read-out
 * expects. The block setters lay out little-endian fields in a byte string and store it through
 * Write, which folds the address first; Read folds the same way, so aliased addresses show the
 * same bytes. Key values, live values and the identity record live outside the pages and have no
 * address. A later setter overwrites whatever bytes it shares with an earlier one, and LoadInto
 * copies the state as it stands at the call.
 */
#include "testing/simulated_logger_memory.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/byte_order.h"
#include "testing/simulated_logger.h"

namespace qv::testing {

// The accepted sizes are all powers of two, which the mask in Fold depends on. A new memory starts
// with an identity, so it can be identified before SetIdentity is called.
SimulatedLoggerMemory::SimulatedLoggerMemory(uint32_t megabytes) : memory_size_(megabytes << 20) {
  if (megabytes != 1 && megabytes != 2 && megabytes != 4 && megabytes != 8)
    throw std::invalid_argument("memory of 1, 2, 4 or 8 MB");
  SetIdentity("MX40R", 300);
}

// Clears the address bits above the memory size: with 1 MB, 0x123456 lands on 0x23456. Addresses
// from kSystemArea on pass through unchanged.
uint32_t SimulatedLoggerMemory::Fold(uint32_t address) const {
  return address < kSystemArea ? address & (memory_size_ - 1) : address;
}

// Both go page by page: a run inside one page of addresses stays inside one page after folding,
// since the memory sizes and the system area's start are whole pages.
void SimulatedLoggerMemory::Write(uint32_t address, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const uint32_t at = static_cast<uint32_t>(address + i);
    // Cuts the run at the page end: 4 bytes written to 0x1FFE go as 2 into page 1 and 2 into page
    // 2. Each run is folded afresh, so a write across the end of a 1 MB memory goes on at address
    // 0.
    const size_t run = std::min<size_t>(bytes.size() - i, kPage - at % kPage);
    const uint32_t a = Fold(at);
    std::string& page = pages_[a / kPage];
    // A page gets its full size on first use; Read and LoadInto rely on that when they copy from
    // it.
    if (page.empty()) page.assign(kPage, '\0');
    std::memcpy(page.data() + a % kPage, bytes.data() + i, run);
    i += run;
  }
}

void SimulatedLoggerMemory::WriteU16(uint32_t address, uint16_t value) {
  std::string b(2, '\0');
  StoreLE16(b.data(), value);
  Write(address, b);
}

void SimulatedLoggerMemory::WriteU32(uint32_t address, uint32_t value) {
  std::string b(4, '\0');
  StoreLE32(b.data(), value);
  Write(address, b);
}

std::string SimulatedLoggerMemory::Read(uint32_t address, uint32_t size) const {
  std::string out(size, '\0');
  for (uint32_t i = 0; i < size;) {
    const uint32_t at = address + i;
    const uint32_t run = std::min<uint32_t>(size - i, kPage - at % kPage);
    const uint32_t a = Fold(at);
    const auto it = pages_.find(a / kPage);
    // Looks the page up without creating it; a missing page leaves the zeros that out was filled
    // with.
    if (it != pages_.end()) std::memcpy(out.data() + i, it->second.data() + a % kPage, run);
    i += run;
  }
  return out;
}

uint32_t SimulatedLoggerMemory::ReadU32(uint32_t address) const { return LoadLE32(Read(address, 4).data()); }

void SimulatedLoggerMemory::SetIdentity(const std::string& type_text, uint16_t version) {
  identity_.assign(493, '\0');
  identity_.replace(0, 3, "F6B");
  // At most 229 characters fill offsets 10 to 238, so the byte at 239 stays zero and ends the text
  // before the version.
  identity_.replace(10, std::min<size_t>(type_text.size(), 229), type_text.substr(0, 229));
  StoreLE16(identity_.data() + 240, version);
}

void SimulatedLoggerMemory::SetConfiguration(const Configuration& c) {
  // The block covers 0x500 to 0x55F, so writing it again leaves the sampling values at 0x57A and
  // 0x57C alone.
  std::string b(0x60, '\0');
  StoreLE32(b.data() + 8, c.fast_begin);
  StoreLE32(b.data() + 12, c.slow_begin);
  StoreLE32(b.data() + 16, c.fast_end);
  StoreLE32(b.data() + 20, c.slow_end);
  StoreLE32(b.data() + 24, c.wrapped);
  // The two lists are packed without a gap: with two fast channels the count is at 28, the
  // channels at 29 and 30, and the slow count at 31. Channels that would pass the end of the block
  // are dropped, though the count still includes them.
  size_t p = 28;
  b[p++] = static_cast<char>(c.fast_channels.size());
  for (uint8_t ch : c.fast_channels)
    if (p < b.size()) b[p++] = static_cast<char>(ch);
  if (p < b.size()) b[p++] = static_cast<char>(c.slow_channels.size());
  for (uint8_t ch : c.slow_channels)
    if (p < b.size()) b[p++] = static_cast<char>(ch);
  Write(0x500, b);
}

void SimulatedLoggerMemory::SetWritePointers(uint32_t fast, uint32_t slow) {
  WriteU32(0xF8, fast);
  WriteU32(0xFC, slow);
}

void SimulatedLoggerMemory::SetMeasurementIdentity(const std::string& eight_bytes) {
  // Pads with zeros to exactly eight bytes, so a shorter identity leaves nothing of an earlier one
  // behind.
  Write(0x800004, eight_bytes.substr(0, 8) + std::string(8 - std::min<size_t>(8, eight_bytes.size()), '\0'));
}

void SimulatedLoggerMemory::SetHeader(const Header& h) {
  std::string b(31, '\0');
  b.replace(0, 5, h.signature.substr(0, 5));
  StoreLE16(b.data() + 5, h.format);
  StoreLE32(b.data() + 7, h.state_flags);
  b.replace(11, 8, (h.identity_copy + std::string(8, '\0')).substr(0, 8));
  StoreLE16(b.data() + 19, h.device_number);
  StoreLEDouble(b.data() + 21, h.setup_time);
  // An explicit name_length changes only this field. The document length still follows the real
  // name bytes, so a test can store a header whose length and name disagree.
  StoreLE16(b.data() + 29, h.name_length ? *h.name_length : static_cast<uint16_t>(h.file_name.size()));
  b += h.file_name;
  std::string length(4, '\0');
  StoreLE32(length.data(), static_cast<uint32_t>(h.document.size()));
  b += length;
  b += h.document;
  Write(0x801000, b);
}

void SimulatedLoggerMemory::SetTimeStampHeader(uint16_t mode, uint16_t count, uint16_t capacity, uint32_t table,
                                               uint32_t oldest) {
  // The fields take 14 bytes; the last four stay zero.
  std::string b(18, '\0');
  StoreLE16(b.data(), mode);
  StoreLE16(b.data() + 2, count);
  StoreLE16(b.data() + 4, capacity);
  StoreLE32(b.data() + 6, table);
  StoreLE32(b.data() + 10, oldest);
  Write(0x800724, b);
}

void SimulatedLoggerMemory::SetTimeStampTable(uint16_t mode, uint32_t base, uint16_t capacity,
                                              const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  // Writes the header alone, since a ring without slots would divide by zero below.
  if (capacity == 0) {
    SetTimeStampHeader(mode, 0, 0, base, base);
    return;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // A ring reuses slots from the start, while a list stops at its capacity and keeps its first
    // entries.
    const uint32_t slot = mode >= 3 ? static_cast<uint32_t>(i % capacity) : static_cast<uint32_t>(i);
    if (mode < 3 && slot >= capacity) break;
    WriteU32(base + slot * 8, entries[i].first);
    WriteU32(base + slot * 8 + 4, entries[i].second);
  }
  if (mode >= 3) {
    // In a ring, count is the next slot to write, not the number of entries held. Six entries in
    // four slots leave entries 4 and 5 in slots 0 and 1, so count is 2 and the oldest, entry 2, is
    // at base + 16. An exactly full ring gives count 0 and base.
    const uint16_t count = static_cast<uint16_t>(entries.size() % capacity);
    SetTimeStampHeader(mode, count, capacity, base, base + count * 8u);
  } else {
    const uint16_t count = static_cast<uint16_t>(std::min<size_t>(entries.size(), capacity));
    SetTimeStampHeader(mode, count, capacity, base, base);
  }
}

void SimulatedLoggerMemory::SetBlockTable(uint16_t block_mode, uint16_t max_blocks, uint32_t address,
                                          const std::vector<BlockRecord>& records, uint32_t record_size) {
  std::string h(14, '\0');
  StoreLE16(h.data(), block_mode);
  StoreLE16(h.data() + 2, static_cast<uint16_t>(records.size()));
  StoreLE16(h.data() + 4, max_blocks);
  StoreLE32(h.data() + 6, address);
  Write(0x800704, h);
  std::string b;
  for (const BlockRecord& r : records) {
    std::string one(32, '\0');
    // Begin and end are paired per rate here, unlike in the configuration block, where both begins
    // come first.
    const uint32_t fields[] = {r.fast_begin, r.fast_end, r.slow_begin, r.slow_end,
                               r.fast_write, r.slow_write, r.wrapped, r.time_word};
    for (int i = 0; i < 8; ++i) StoreLE32(one.data() + 4 * i, fields[i]);
    // The time word is the last field, so a record size of 28 cuts off just that.
    b += one.substr(0, record_size);
  }
  Write(address, b);
}

void SimulatedLoggerMemory::SetSampling(uint16_t ratio, uint16_t divider) {
  WriteU16(0x57A, ratio);
  WriteU16(0x57C, divider);
}

void SimulatedLoggerMemory::SetClock(uint16_t clock_code) { WriteU16(0x800700, clock_code); }

void SimulatedLoggerMemory::SetChannelTable(const std::vector<ChannelRecord>& records) {
  std::string b;
  for (const ChannelRecord& r : records) {
    std::string one(17, '\0');
    one[0] = static_cast<char>(r.channel);
    StoreLEDouble(one.data() + 1, r.offset);
    StoreLEDouble(one.data() + 9, r.factor);
    b += one;
  }
  // The sum covers the records without the end mark, modulo 65536. Reading the bytes as unsigned
  // keeps values from 0x80 up from being subtracted.
  uint16_t sum = 0;
  for (unsigned char c : b) sum = static_cast<uint16_t>(sum + c);
  b += '\xFF';
  std::string s(2, '\0');
  StoreLE16(s.data(), sum);
  b += s;
  // Fourteen records give 14 * 17 + 3 = 241 bytes, exactly 0xF1; shorter tables are zero-filled to
  // that size and longer ones keep their length.
  if (b.size() < 0xF1) b.resize(0xF1, '\0');
  Write(0xF400, b);
}

// More than 256 bytes would run into the clock code at 0x800700.
void SimulatedLoggerMemory::SetStatisticsArea(const std::string& bytes) { Write(0x800600, bytes); }

// Fields run from the year down to the second, so later times give larger words for years 2000 to
// 2063. The time 06:07:08 fills the low 17 bits with 0x61C8.
uint32_t SimulatedLoggerMemory::TimeWord(int year, int month, int day, int hour, int minute, int second) {
  return (uint32_t((year - 2000) & 63) << 26) | (uint32_t(month & 15) << 22) | (uint32_t(day & 31) << 17) |
         (uint32_t(hour & 31) << 12) | (uint32_t(minute & 63) << 6) | uint32_t(second & 63);
}

std::optional<uint32_t> SimulatedLoggerMemory::Dword(const std::string& key) const {
  const auto it = dwords_.find(key);
  if (it == dwords_.end()) return std::nullopt;
  return it->second;
}

// The second byte of a pair is not checked. An unset channel reads 0, and an odd last byte is
// answered with 0.
std::string SimulatedLoggerMemory::AnswerRequest(const std::string& request) const {
  std::string answer(request.size(), '\0');
  for (size_t i = 0; i + 1 < request.size(); i += 2) {
    const auto it = live_.find(static_cast<uint8_t>(request[i]));
    const uint16_t value = it == live_.end() ? 0 : it->second;
    answer[i] = static_cast<char>(value & 0xFF);
    answer[i + 1] = static_cast<char>(value >> 8);
  }
  return answer;
}

void SimulatedLoggerMemory::LoadInto(SimulatedLogger& logger) const {
  // The image is flat from address 0 to the end of the highest page, with gaps as zeros. One write
  // to the system area therefore makes it larger than 8 MB.
  uint32_t end = 0;
  for (const auto& [page, bytes] : pages_) end = std::max(end, (page + 1) * kPage);
  std::string flat(end, '\0');
  for (const auto& [page, bytes] : pages_) flat.replace(page * kPage, kPage, bytes);
  logger.SetMemory(flat);
  for (const auto& [key, value] : dwords_) logger.SetDword(key, value);
  // The live value answers a request byte for its channel and the poll byte after it.
  for (const auto& [channel, value] : live_) {
    std::string bytes(2, '\0');
    StoreLE16(bytes.data(), value);
    logger.SetValue(channel, bytes);
  }
  // The identity frame that gives the record's type text and version when the logger is identified.
  std::string record = identity_;
  // SetIdentityRecord accepts any length, so a short record is extended before offsets 10 and 240
  // are read.
  record.resize(493, '\0');
  SimulatedIdentity identity;
  identity.name = std::string(record.data() + 10, strnlen(record.data() + 10, 229));
  identity.version = LoadLE16(record.data() + 240);
  logger.SetIdentityFrame(BuildIdentityFrame(identity));
}

}  // namespace qv::testing
