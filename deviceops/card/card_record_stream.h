// Decoding what a card logger recorded: the chain of segments behind the pointer sector, each a
// segment header and blocks of 2W bytes (linear, or a ring whose oldest block follows the newest),
// every block a walk of tagged items: fast records, combined fast and slow records, time stamps and
// items of other kinds that are skipped. All segments become one stream of fast samples; the fast
// and slow values go to two data files, the time stamps and segment starts to lists.
//
// Card contents come from outside: every length is checked against the block that holds it, and a
// card whose frame does not fit the rules fails the decoding instead of being read past its ends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "deviceops/card/card_file.h"
#include "deviceops/card/card_progress.h"

namespace qv {

class tBinaryFile;

// One entry of the time list. type 1 carries the absolute time of the type-0 entry before it;
// code is the time stamp's code, 0x7F for a segment start, 0x7E for a skipped sector.
struct TSampleTime {
  uint32_t type = 0;
  uint32_t idx = 0;
  uint32_t time = 0;  // seconds since 2000-01-01 00:00:00; 0 = no time
  uint32_t code = 0;
  bool operator==(const TSampleTime&) const = default;
};

namespace CardTimeCode {
constexpr uint32_t kSegmentStart = 0x7F;
constexpr uint32_t kSkippedSector = 0x7E;
}  // namespace CardTimeCode

struct CardStreamInput {
  VOXL1_File* file = nullptr;  // positioned right behind the pointer sector
  const uint8_t* pointer_sector = nullptr;  // 512 bytes
  uint32_t end_of_data = 0;
  uint32_t block_size = 0;  // 2W
  uint32_t n_fast = 0, n_slow = 0;
  uint32_t rate_ratio = 0;  // R; 0 without slow channels
  TCfProgress* progress = nullptr;  // may be null
  tBinaryFile* fast = nullptr;
  tBinaryFile* slow = nullptr;
  // The card file is read, and the data files are written, in pieces of this many bytes (at least
  // a block), each on a thread of its own while the decoding goes on (card_read_ahead.h); 0 takes
  // 4 MiB.
  uint32_t io_chunk = 0;
};

struct CardStreamResult {
  bool ok = false;
  uint32_t samples = 0;  // S, the fast samples written
  std::vector<TSampleTime> times;
  std::vector<uint32_t> segments;  // the fast sample index at which each segment starts
};

// Walks the chain once. A sector that cannot be read shows "Read Error at offset %lu!" (caption
// "KORAX") and fails; so does a cancel in the progress window (without a message), and a card the
// rules do not cover: no fast channel, slow channels without a ratio, a block length below 512 or
// not a multiple of it, a chain that does not start with a segment header, a fast record of a group that cannot hold one, or a data file that
// cannot be written. Disk space for what the data can hold is reserved at the data files' ends
// while the decoding runs (when the volume has it) and what is not used is given back at the end.
CardStreamResult DecodeCardRecordStream(const CardStreamInput& input);

}  // namespace qv
