#include "deviceops/card/card_record_stream.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "deviceops/card/card_read_ahead.h"
#include "model/files/binary_file.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"

namespace qv {

namespace {
namespace F = CardFrame;
// Large pieces keep the hand-overs between the threads few: on a busy machine each one may wait
// for a processor.
constexpr uint32_t kDefaultReadChunk = 4194304;
constexpr uint32_t kDefaultWriteChunk = 4194304;

// Copies a record of n bytes (n > 0) in 16-byte pieces: it reads and writes up to 15 bytes past it,
// which the read-ahead's pieces and the outputs' buffers hold in spare (kCardCopySlack).
inline void CopyRecord(uint8_t* to, const uint8_t* from, uint32_t n) {
  static_assert(kCardCopySlack >= 16);
  uint32_t k = 0;
  do {
    std::memcpy(to + k, from + k, 16);
    k += 16;
  } while (k < n);
}
}  // namespace

// ---- decoding -------------------------------------------------------------------------------------

class CardStreamDecoder {
 public:
  explicit CardStreamDecoder(const CardStreamInput& input)
      : in_(input),
        own_progress_(nullptr, input.end_of_data),
        progress_(input.progress ? input.progress : &own_progress_),
        fast_(input.fast, &writer_, OutputChunk(input)),
        slow_(input.slow, &writer_, OutputChunk(input)),
        read_(input.file, Start(input), input.end_of_data, input.block_size, Chunk(input, kDefaultReadChunk)) {}
  CardStreamResult Run();

 private:
  // The walk of one block's items; false when the decoding must stop with a failure.
  bool WalkBlock(const uint8_t* block);
  bool Record(const uint8_t* words, uint32_t count);
  bool Walk();
  // Reserves space in the data files for what the data can hold at most, when the volume has it.
  void Reserve();
  // Writes what is left and gives back unused reserved space; false when a write failed.
  bool FinishOutput();
  // A piece holds a whole block at least.
  static uint32_t Chunk(const CardStreamInput& input, uint32_t default_size) {
    return std::max(input.io_chunk != 0 ? input.io_chunk : default_size, input.block_size);
  }
  // An output buffer holds a write piece, but not more than the card file holds behind the start
  // (every data byte comes from a record at least two bytes longer), so a small card takes small
  // buffers; it holds a whole block at least.
  static uint32_t OutputChunk(const CardStreamInput& input) {
    uint32_t chunk = input.io_chunk != 0 ? input.io_chunk : kDefaultWriteChunk;
    uint32_t size = 0;
    if (input.file && input.file->GetSize(size)) {
      const uint32_t start = Start(input);
      chunk = std::min(chunk, std::max(size > start ? size - start : 0u, 1u));
    }
    return std::max(chunk, input.block_size);
  }
  // Where the chain starts: the card file's position when the decoding begins.
  static uint32_t Start(const CardStreamInput& input) {
    uint32_t position = 0;
    if (input.file) input.file->GetPosition(position);
    return position;
  }
  void Header(const uint8_t* sector);
  // Shows the message for a read that failed at the reading position.
  void ReadError() const;
  void MoveTo(uint64_t offset) { read_.MoveTo(offset); }
  uint32_t Remaining() const { return progress_->Remaining(); }

  const CardStreamInput& in_;
  CardStreamResult result_;
  // The group buffer: the fast records of an unfinished slow group, oldest first.
  std::vector<uint8_t> group_;
  uint32_t group_capacity_ = 0, group_count_ = 0, record_bytes_ = 0;
  // The current segment.
  uint32_t n1_ = 0, n2_ = 0, n3_ = 0, last_ = 0, done_ = 0;
  uint64_t ring_start_ = 0;
  uint32_t countdown_ = 0;
  bool stop_ = false;
  TCfProgress own_progress_;  // counts without a window when the caller gives none
  TCfProgress* progress_;
  // The writer ends (writing what is queued) before the outputs' buffers go.
  CardDataOutput fast_, slow_;
  CardWriterThread writer_;
  CardReadAhead read_;
};

void CardStreamDecoder::ReadError() const {
  char text[64];
  std::snprintf(text, sizeof text, "Read Error at offset %lu!", static_cast<unsigned long>(read_.Position()));
  CurrentUserInterface().MessageBox(text, "KORAX", MB_OK | MB_ICONERROR);
}

void CardStreamDecoder::Header(const uint8_t* sector) {
  n1_ = LoadLE32(sector + 4);
  n2_ = LoadLE32(sector + 8);
  n3_ = LoadLE16(sector + 12);
  last_ = n2_ != 0 ? n2_ - 1 : n1_;
  ring_start_ = 0;
  countdown_ = 0;
  if (n2_ != 0 && n2_ - 1 > n1_) {
    // A wrapped ring: its oldest block follows the newest one.
    ring_start_ = read_.Position();
    MoveTo(ring_start_ + (uint64_t(n1_) + 1) * in_.block_size);
    countdown_ = n2_ - n1_ - 1;
  }
  result_.times.push_back({0, result_.samples, 0, CardTimeCode::kSegmentStart});
  group_count_ = 0;
  result_.segments.push_back(result_.samples);
  done_ = 0;
}

bool CardStreamDecoder::Record(const uint8_t* words, uint32_t count) {
  const uint32_t fast_bytes = 2 * in_.n_fast;
  if (count == in_.n_fast) {
    if (in_.rate_ratio == 0) {
      fast_.Put(words, fast_bytes);
      ++result_.samples;
      return true;
    }
    // A group of one sample has no room for a fast record on its own.
    if (group_capacity_ == 0) return false;
    if (group_count_ == group_capacity_) {
      std::memmove(group_.data(), group_.data() + record_bytes_, group_.size() - record_bytes_);
      std::memcpy(group_.data() + group_.size() - record_bytes_, words, fast_bytes);
    } else {
      // The group's room grows with the records it really gets, not with the ratio the card states.
      const size_t end = size_t(group_count_ + 1) * record_bytes_;
      if (group_.size() < end) group_.resize(end);
      std::memcpy(group_.data() + group_count_++ * record_bytes_, words, fast_bytes);
    }
    return true;
  }
  if (in_.n_slow != 0 && count == in_.n_fast + in_.n_slow) {
    if (group_count_ != group_capacity_) return true;  // an unfinished group: dropped
    if (!group_.empty()) fast_.Put(group_.data(), static_cast<uint32_t>(group_.size()));
    group_count_ = 0;
    fast_.Put(words, fast_bytes);
    slow_.Put(words + fast_bytes, 2 * in_.n_slow);
    result_.samples += in_.rate_ratio;
  }
  return true;
}

bool CardStreamDecoder::WalkBlock(const uint8_t* b) {
  const uint32_t size = in_.block_size;
  // Plain fast records without slow channels are the bulk of a recording: they take the short way.
  const bool plain = in_.rate_ratio == 0;
  const uint16_t plain_tag = static_cast<uint16_t>(0x8000 | in_.n_fast);
  const uint32_t plain_bytes = 2 * in_.n_fast;
  // Items before this walk position lie inside the segment.
  const uint64_t segment_end = last_ > done_ ? UINT64_MAX : last_ == done_ ? 2 * uint64_t(n3_) : 0;
  for (uint32_t at = 0; at + 2 <= size;) {
    if (at >= segment_end) {
      if (ring_start_ != 0) MoveTo(ring_start_ + uint64_t(n2_) * size);
      n1_ = n2_ = n3_ = last_ = 0;
      ring_start_ = 0;
      countdown_ = 0;
      if (result_.segments.size() == LoadLE32(in_.pointer_sector)) stop_ = true;
      return true;
    }
    const uint16_t tag = LoadLE16(b + at);
    if (plain && tag == plain_tag && plain_tag < 0x9FFF) {
      // A run of them is copied straight into the output, which has room for a whole block.
      uint8_t* const first = fast_.Room(size);
      uint8_t* out = first;
      bool block_ends = false;
      do {
        if (at + 2 + plain_bytes > size) {
          block_ends = true;
          break;
        }
        CopyRecord(out, b + at + 2, plain_bytes);
        out += plain_bytes;
        at += 2 + plain_bytes;
      } while (at + 2 <= size && at < segment_end && LoadLE16(b + at) == plain_tag);
      fast_.Commit(out);
      result_.samples += static_cast<uint32_t>((out - first) / plain_bytes);
      if (block_ends) return true;
      continue;
    }
    // The word after the tag, when the block holds it.
    auto word = [&](uint32_t offset, uint32_t& value) {
      if (at + offset + 2 > size) return false;
      value = LoadLE16(b + at + offset);
      return true;
    };
    uint64_t item = 2;
    uint32_t value = 0;
    bool block_ends = false;
    switch (tag & 0xE000) {
      case 0x0000:
        return true;  // filler: the rest of the block
      case 0x2000:
        if ((tag & 0xFF) == 0xFF) {
          if (!word(2, value)) return true;
          item = 4 + 2 * uint64_t(value / 2);
        } else {
          item = 2 + 2 * uint64_t(tag & 0xFF);
        }
        block_ends = ((tag >> 9) & 7) == 4 || ((tag >> 9) & 7) == 5;
        break;
      case 0x4000: {
        item = (tag & 0x0800) ? 6 : 2;
        if (at + item > size) return true;
        const uint32_t time = (tag & 0x0800) ? LoadLE32(b + at + 2) : 0;
        result_.times.push_back({(tag >> 12) & 1u, result_.samples, time, tag & 0x7FFu});
        group_count_ = 0;
        break;
      }
      case 0x6000: item = (tag & 0xFF) == 0xFF ? 8 : 6; break;
      case 0x8000: {
        uint64_t words = tag & 0x1FFF;
        uint32_t head = 2;
        if (words == 0x1FFF) {
          if (!word(2, value)) return true;
          words = value / 2;
          head = 4;
        }
        item = head + 2 * words;
        if (at + item > size) return true;
        if (!Record(b + at + head, static_cast<uint32_t>(words))) return false;
        break;
      }
      case 0xA000: item = (tag & 0x1000) ? 6 : 2; break;
      case 0xC000: item = 2 + 2 * uint64_t((tag >> 8) & 0xF) + ((tag & 0x1000) ? 2 : 0); break;
      case 0xE000: {
        item = (tag & 0x0800) ? 4 : 2;
        if (tag & 0x1000) {
          if (!word(static_cast<uint32_t>(item), value)) return true;
          item += 2 + 2 * uint64_t(value / 2);
        }
        break;
      }
    }
    // An item that would reach past its block ends the walk of that block.
    if (at + item > size || block_ends) return true;
    at += static_cast<uint32_t>(item);
  }
  return true;
}

void CardStreamDecoder::Reserve() {
  // Every data byte comes from a record at least two bytes longer; a combined record holds at
  // most n_slow slow words for n_fast + n_slow words. Only what the card file holds can be read,
  // whatever a (damaged) header claims.
  uint32_t file_size = 0;
  if (!in_.file->GetSize(file_size)) return;
  const uint64_t fast = std::min<uint64_t>(Remaining(), file_size > read_.Position() ? file_size - read_.Position() : 0);
  const uint64_t slow = in_.n_slow == 0 ? 0 : fast * in_.n_slow / (uint64_t(in_.n_fast) + in_.n_slow);
  // Only when the volume holds both in full: a reservation must not take space the other file needs.
  struct statvfs volume;
  if (!in_.fast->IsOpen() || ::fstatvfs(in_.fast->Handle(), &volume) != 0 ||
      uint64_t(volume.f_bavail) * volume.f_frsize < 2 * (fast + slow))
    return;
  ReserveDataSpace(*in_.fast, fast);
  ReserveDataSpace(*in_.slow, slow);
}

bool CardStreamDecoder::FinishOutput() {
  fast_.Finish();
  slow_.Finish();
  const bool written = writer_.Finish();
  const bool fast_released = ReleaseDataSpace(*in_.fast);
  const bool slow_released = ReleaseDataSpace(*in_.slow);
  return written && fast_released && slow_released;
}

CardStreamResult CardStreamDecoder::Run() {
  const uint32_t size = in_.block_size;
  if (!in_.file || !in_.pointer_sector || !in_.fast || !in_.slow || in_.n_fast == 0 || size < F::kSector ||
      size % F::kSector != 0 || (in_.n_slow != 0 && in_.rate_ratio == 0))
    return result_;
  record_bytes_ = 2 * in_.n_fast;
  if (in_.rate_ratio >= 2) group_capacity_ = in_.rate_ratio - 1;
  if (!progress_->Begin(read_.Position())) return result_;
  Reserve();
  const bool walked = Walk();
  read_.Stop();
  // The output is finished in every case: the writer stops, and reserved space goes back.
  result_.ok = FinishOutput() && walked;
  return result_;
}

bool CardStreamDecoder::Walk() {
  const uint32_t size = in_.block_size;
  bool first_header = true;
  for (;;) {
    if (writer_.Failed()) return false;
    if (Remaining() == 0) break;
    if (!progress_->Advance(F::kSector)) return false;
    const uint8_t* sector = read_.Fetch(F::kSector);
    if (!sector) {
      ReadError();
      return false;
    }
    const uint16_t first = LoadLE16(sector);
    if (first == F::kSegmentSignature) {
      Header(sector);
      first_header = false;
      continue;
    }
    // The chain must begin with a segment header.
    if (first_header) return false;
    const uint8_t kind = first >> 8;
    if (kind != 0x24 && kind != 0x26 && kind != 0x2C) {
      result_.times.push_back({0, result_.samples, 0, CardTimeCode::kSkippedSector});
      continue;
    }
    // A continuation block: its segment goes on from the one before, so it starts no segment of its
    // own (with no segment start left to take back, there is nothing to take).
    if (kind == 0x2C && !result_.segments.empty()) result_.segments.pop_back();
    const uint8_t* block = sector;
    if (size > F::kSector) {
      if (Remaining() == 0) break;
      if (!progress_->Advance(size - F::kSector)) return false;
      block = read_.FetchBlockRest();
      if (!block) {
        ReadError();
        return false;
      }
    }
    if (!WalkBlock(block)) return false;
    ++done_;
    if (stop_) break;
    if (countdown_ != 0 && --countdown_ == 0 && ring_start_ != 0) MoveTo(ring_start_);
  }
  return true;
}

CardStreamResult DecodeCardRecordStream(const CardStreamInput& input) {
  CardStreamDecoder decoder(input);
  return decoder.Run();
}

}  // namespace qv
