// Small routines of the logger read-out shared with calibration and the online display: the channel
// table, the hex dump, the logger's packed time word and the readable pieces of a ring-recorded area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/base/simple_vector.h"

namespace qv {

// One channel's internal calibration: a corrected value is raw x Factor + Offset.
struct tCalItem {
  uint8_t Channel = 0;
  double Offset = 0.0;
  double Factor = 0.0;
};

// Where and how long the channel table lies in logger memory.
constexpr uint32_t kChannelTableAddress = 0xF400;
constexpr uint32_t kChannelTableSize = 0xF1;

// Parses the channel table read from kChannelTableAddress: records of 17 bytes {u8 channel, f64
// offset, f64 factor}, the end mark 0xFF and a u16 sum of the record bytes. Any fault (a block under
// 20 bytes, no end mark, a wrong sum) leaves the table empty.
void ParseLoggerChannelTable(SimpleVector<tCalItem>& table, std::string_view block);

// Lines of 16 bytes: the address in at least four upper-case hex digits, ": ", then " XX" per byte
// with one more blank after the eighth; every line ends with "\r\n".
std::string FormatHexDump(std::string_view bytes, uint32_t start, size_t count);

// The year from the system clock.
int CurrentYear();

// A packed logger time (bits 0-5 second, 6-11 minute, 12-16 hour, 17-21 day, 22-25 month, 26-31
// year - 2000 modulo 64, taken as the latest such year not after current_year) as a day count since
// 1899-12-30. The word 0 gives 0; an impossible date or time gives no value.
std::optional<double> DecodeLoggerTimeStamp(uint32_t word, int current_year);

// A recorded block of a logger, and the whole memory in the same form.
struct MX40BlockData2 {
  uint32_t FastBegin = 0;
  uint32_t FastEnd = 0;
  uint32_t SlowBegin = 0;
  uint32_t SlowEnd = 0;
  uint32_t FastWritePointer = 0;
  uint32_t SlowWritePointer = 0;
  uint32_t Wrapped = 0;
  uint32_t TimeWord = 0;  // of the block's last fast row; 0 when the logger keeps none

  friend bool operator==(const MX40BlockData2&, const MX40BlockData2&) = default;
};

struct tMemoryPiece {
  uint32_t Address = 0;
  uint32_t Length = 0;
  friend bool operator==(const tMemoryPiece&, const tMemoryPiece&) = default;
};

// The readable pieces of one block: piece 1 the older data, piece 2 the newer; length 0 is empty.
struct tRingPieces {
  tMemoryPiece Fast1, Fast2, Slow1, Slow2;
  friend bool operator==(const tRingPieces&, const tRingPieces&) = default;
};

// The pieces of a block with fast frames of fast_frame bytes and slow records of slow_record bytes.
// A wrapped area leaves out the frame at the write position, which the logger may be overwriting.
tRingPieces ComputeRingPieces(const MX40BlockData2& block, uint32_t fast_frame, uint32_t slow_record);

}  // namespace qv
