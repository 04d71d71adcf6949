// Test support: the memory of a simulated MX40 logger as the logger read-out sees it. A sparse
// address space with builders for every block the read-out reads (configuration, identity, write
// pointers, the measurement header with its parameter document, time-stamp tables in the three modes
// with ring wrap, block tables, sampling and clock, the channel table with its sum, the statistics
// area), the logger's two-letter values, live values per channel, and the identity record. It stands
// behind the read-out's client interface (simulated_logger_client.h) and can be loaded into the
// simulated F6 logger (simulated_logger.h) to be read over a real port.
//
// Address folding: the sample memory is 1, 2, 4 or 8 MB; addresses below 0x800000 wrap at its size,
// as a logger with fewer address lines sees them. The system area from 0x800000 on (identity, header,
// tables) lies beside the sample memory and is never folded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::testing {

class SimulatedLogger;

class SimulatedLoggerMemory {
 public:
  static constexpr uint32_t kSystemArea = 0x800000;

  explicit SimulatedLoggerMemory(uint32_t megabytes = 8);

  uint32_t MemorySize() const { return memory_size_; }
  // The address a byte really lands on.
  uint32_t Fold(uint32_t address) const;

  // Raw access; unwritten bytes read 0.
  void Write(uint32_t address, const std::string& bytes);
  void WriteU16(uint32_t address, uint16_t value);
  void WriteU32(uint32_t address, uint32_t value);
  std::string Read(uint32_t address, uint32_t size) const;
  uint32_t ReadU32(uint32_t address) const;

  // --- the identity record (493 bytes: "F6B", the type text at 10, the version at 240) ---
  void SetIdentity(const std::string& type_text, uint16_t version);
  const std::string& IdentityRecord() const { return identity_; }
  void SetIdentityRecord(const std::string& record) { identity_ = record; }

  // --- blocks ---
  struct Configuration {
    uint32_t fast_begin = 0x1000;
    uint32_t slow_begin = 0x1000;
    uint32_t fast_end = 0x1000;
    uint32_t slow_end = 0x1000;
    uint32_t wrapped = 0;
    std::vector<uint8_t> fast_channels;
    std::vector<uint8_t> slow_channels;
  };
  void SetConfiguration(const Configuration& c);
  void SetWritePointers(uint32_t fast, uint32_t slow);
  void SetMeasurementIdentity(const std::string& eight_bytes);

  struct Header {
    std::string signature = "KoRaX";
    uint16_t format = 0;
    uint32_t state_flags = 0;
    std::string identity_copy = std::string(8, '\0');
    uint16_t device_number = 0;
    double setup_time = 0.0;
    std::string file_name;
    std::optional<uint16_t> name_length;  // stored instead of the name's length when set
    std::string document;                 // the parameter document's bytes
  };
  void SetHeader(const Header& h);

  // A time-stamp table: mode 1 and 2 lists, mode 3 a ring of capacity slots from base. Entries are
  // given in the order the logger wrote them, {address word, time word}; a ring that took more
  // entries than it holds keeps the newest. The header stores count, capacity, the table address
  // and the oldest entry's address as the logger does: for a ring, the newest entries run from base
  // and the older ones from base + count x 8 to the ring's end.
  void SetTimeStampTable(uint16_t mode, uint32_t base, uint16_t capacity,
                         const std::vector<std::pair<uint32_t, uint32_t>>& entries);
  void SetTimeStampHeader(uint16_t mode, uint16_t count, uint16_t capacity, uint32_t table, uint32_t oldest);

  struct BlockRecord {
    uint32_t fast_begin = 0, fast_end = 0, slow_begin = 0, slow_end = 0;
    uint32_t fast_write = 0, slow_write = 0, wrapped = 0, time_word = 0;
  };
  // The block table header and, at address, the records of 32 bytes (or 28 without the time word).
  void SetBlockTable(uint16_t block_mode, uint16_t max_blocks, uint32_t address,
                     const std::vector<BlockRecord>& records, uint32_t record_size = 32);

  void SetSampling(uint16_t ratio, uint16_t divider);
  void SetClock(uint16_t clock_code);
  // Records {channel, offset, factor}, the end mark and the sum, at 0xF400.
  struct ChannelRecord {
    uint8_t channel = 0;
    double offset = 0.0;
    double factor = 1.0;
  };
  void SetChannelTable(const std::vector<ChannelRecord>& records);
  void SetStatisticsArea(const std::string& bytes);

  // A packed logger time word.
  static uint32_t TimeWord(int year, int month, int day, int hour, int minute, int second);

  // --- values and live readings ---
  void SetDword(const std::string& key, uint32_t value) { dwords_[key] = value; }
  std::optional<uint32_t> Dword(const std::string& key) const;
  void SetLiveValue(uint8_t channel, uint16_t value) { live_[channel] = value; }
  // The answer to a live request: per pair {channel, 0xF6} the channel's value, low byte first.
  std::string AnswerRequest(const std::string& request) const;

  // Copies the memory, its values and its identity into the F6 logger, which then serves them: the
  // memory image from address 0, the two-letter values, each live value as the value address of its
  // channel, and an identity frame with the record's type text and version.
  void LoadInto(SimulatedLogger& logger) const;

 private:
  static constexpr uint32_t kPage = 4096;
  uint32_t memory_size_;
  std::map<uint32_t, std::string> pages_;  // page number -> kPage bytes
  std::string identity_;
  std::map<std::string, uint32_t> dwords_;
  std::map<uint8_t, uint16_t> live_;
};

}  // namespace qv::testing
