// What a logger of the MX40 family holds, read block by block out of its memory through the client:
// configuration, write pointers, the measurement header with its stored parameter document, the
// time-stamp table, the block table, sampling and clock, the channel table and the statistics area;
// checked, repaired where the logger left them inconsistent, and turned into sizes, intervals and
// time stamps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deviceops/readout/logger_client.h"
#include "deviceops/readout/logger_routines.h"
#include "model/base/scaled_factor.h"
#include "model/base/simple_vector.h"
#include "model/measurement/measurement.h"

namespace qv {

// Addresses and lengths of the blocks in logger memory.
namespace LoggerMemory {
constexpr uint32_t kConfiguration = 0x500;
constexpr uint32_t kConfigurationSize = 0x60;
constexpr uint32_t kIdentity = 0x800004;
constexpr uint32_t kIdentitySize = 8;
constexpr uint32_t kWritePointers = 0xF8;
constexpr uint32_t kWritePointersSize = 8;
constexpr uint32_t kHeader = 0x801000;
constexpr uint32_t kHeaderSize = 0x1F;
constexpr uint32_t kMaxFileNameLength = 500;
constexpr uint32_t kTimeStampHeader = 0x800724;
constexpr uint32_t kTimeStampHeaderSize = 0x12;
constexpr uint32_t kBlockTableHeader = 0x800704;
constexpr uint32_t kBlockTableHeaderSize = 0xE;
constexpr uint32_t kSampling = 0x57A;
constexpr uint32_t kSamplingSize = 4;
constexpr uint32_t kClock = 0x800700;
constexpr uint32_t kClockSize = 4;
constexpr uint32_t kStatisticsArea = 0x800600;
constexpr uint32_t kStatisticsAreaSize = 0x66;
// Versions (identity offset 240) from which the logger keeps the clock block, the block table and
// the time-stamp table with 32-byte block records.
constexpr uint16_t kClockVersion = 240;
constexpr uint16_t kBlockTableVersion = 260;
constexpr uint16_t kTimeStampVersion = 290;
// Header state flags.
constexpr uint32_t kStateSaved = 1;
constexpr uint32_t kStateErased = 2;
}  // namespace LoggerMemory

struct MX40TimeStamp {
  uint32_t AddressWord = 0;  // bits 0-23 the fast-area address, bits 30 and 31 flags
  uint32_t TimeWord = 0;
};

struct tTimeStampTableHeader {
  uint16_t Mode = 0;  // 0 none, 1 plain list, 2 and 3 ring list
  uint16_t Count = 0;
  uint16_t Capacity = 0;
  uint32_t TableAddress = 0;
  uint32_t OldestAddress = 0;
};

struct tBlockTableHeader {
  uint16_t BlockMode = 0;
  uint16_t Blocks = 0;
  uint16_t MaxBlocks = 0;
  uint32_t TableAddress = 0;
};

struct tBlockDataInfo {
  uint8_t Invalid = 0;
  uint32_t FastRows = 0;
  uint32_t SlowRows = 0;
};

// The logger as opened: its model and the version number of its identity record.
struct tLoggerModel {
  bool MX40P = false;
  bool MX40RS = false;
  uint16_t Version = 0;
};

struct tMemoryDescriptionOptions {
  bool RescueTimestamps = false;  // the setting "RescueTimestamps" of "Options"
  int CurrentYear = 0;            // for the two-digit years of time words; 0: the system clock's
};

struct tLoggerMemoryDescription {
  // As read.
  std::string Configuration;    // 96 bytes
  std::string Identity;         // 8 bytes
  std::string WritePointers;    // 8 bytes
  std::string Header;           // 31 bytes
  std::string ParameterFileName;
  uint32_t ParameterDocumentAddress = 0;
  uint32_t ParameterDocumentLength = 0;
  std::string StatisticsArea;   // 102 bytes, zero for models other than MX40P

  bool RingBuffer = false;
  uint8_t DescriptionValid = 0;  // left alone by ReadMemoryDescription until the header passed
  uint8_t MeasurementPresent = 0;
  std::string Warning;
  // The header's state flags as they count for this recording (0 when they belong to another).
  uint32_t StateFlags = 0;
  uint32_t Status = 0;  // the logger value "ST"

  tTimeStampTableHeader TimeStampHeader;
  std::vector<MX40TimeStamp> TimeStampEntries;  // oldest first
  tBlockTableHeader BlockHeader;
  std::vector<MX40BlockData2> Blocks;
  std::vector<tBlockDataInfo> BlockInfos;
  MX40BlockData2 WholeMemory;

  uint64_t UsedBytes = 0;
  uint64_t CapacityKB = 0;
  uint32_t FillPercentage = 0;
  uint32_t NFast = 0;
  uint32_t NSlow = 0;
  uint16_t Ratio = 0;
  uint16_t Divider = 0;
  uint32_t FastFrameSize = 0;
  uint32_t SlowRecordSize = 0;
  tScaledFactor FastSampleInterval;
  tScaledFactor SlowSampleInterval;
  SimpleVector<tCalItem> ChannelTable;
  tMeasTimeStampVector FastTimeStamps;
  tMeasTimeStampVector SlowTimeStamps;

  // What the "Info" page shows.
  std::string ParFileNameText;  // the file name without folder and extension
  std::string MeasurementsText;  // "blocks/maximum" in block mode
  bool MeasurementsVisible = false;
  bool MeasurementFinishedVisible = true;
  bool MeasurementAlreadySaved = false;
  bool MeasurementFinished = false;

  // How the reading ended: every block read, or stopped at a failed read or at contents that
  // cannot be laid out (a channel count beyond the configuration block, an impossible time word).
  bool Complete = false;
  std::string Fault;

  // Block mode: the block table header's mode and maximum both non-zero.
  bool BlockMode() const { return BlockHeader.BlockMode != 0 && BlockHeader.MaxBlocks != 0; }
};

// Reads the description through the open handle, replacing what description held before apart
// from its valid flag, which is set once the header passed its checks (the caller clears it).
void ReadMemoryDescription(LoggerClient& client, uint32_t handle, const tLoggerModel& model,
                           const tMemoryDescriptionOptions& options, tLoggerMemoryDescription& description);

// Validates one block record and repairs it: a begin beyond its end, a write pointer outside its
// area. True when the record was sound. ring_buffer decides where an out-of-range write pointer
// goes for the whole memory (begin with wrapping, else end); block records always use the begin.
bool ValidateBlockRecord(MX40BlockData2& record, bool whole_memory, bool ring_buffer);

}  // namespace qv
