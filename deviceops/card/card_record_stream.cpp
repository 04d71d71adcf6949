#include "deviceops/card/card_record_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/files/binary_file.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"

namespace qv {

namespace {
namespace F = CardFrame;
constexpr uint32_t kLargestStep = 10485760;
}  // namespace

// ---- progress -------------------------------------------------------------------------------------

TCfProgress::TCfProgress(std::unique_ptr<TProgressForm> form, uint32_t end_of_data)
    : form_(std::move(form)), end_of_data_(end_of_data), step_(std::min(end_of_data / 100, kLargestStep)) {}

TCfProgress::~TCfProgress() = default;

bool TCfProgress::Begin(uint32_t position) {
  remaining_ = end_of_data_ > position ? end_of_data_ - position : 0;
  accumulated_ = 0;
  return !form_ || form_->SetProgress(position);
}

bool TCfProgress::Advance(uint32_t n) {
  if (remaining_ == 0) return true;
  if (remaining_ < n) {
    remaining_ = 0;
    return !form_ || form_->SetProgress(form_->Total);
  }
  remaining_ -= n;
  accumulated_ += n;
  if (accumulated_ < step_) return true;
  const uint32_t position = form_ ? form_->Position + accumulated_ : 0;
  accumulated_ = 0;
  return !form_ || form_->SetProgress(position);
}

// ---- decoding -------------------------------------------------------------------------------------

class CardStreamDecoder {
 public:
  explicit CardStreamDecoder(const CardStreamInput& input)
      : in_(input), own_progress_(nullptr, input.end_of_data), progress_(input.progress ? input.progress : &own_progress_) {}
  CardStreamResult Run();

 private:
  // The walk of one block's items; false when the decoding must stop with a failure.
  bool WalkBlock(const uint8_t* block);
  bool Record(const uint8_t* words, uint32_t count);
  void Header(const uint8_t* sector);
  // The next length bytes at the reading position as one piece, the position moved past them;
  // null after a failed read, whose message names the position that failed.
  const uint8_t* Fetch(uint32_t length);
  // The rest of the block whose first sector was fetched last, the whole block as one piece.
  const uint8_t* FetchBlockRest();
  bool Fill(uint32_t length);
  void MoveTo(uint64_t offset) {
    if (offset % F::kSector == 0 && offset <= UINT32_MAX) position_ = static_cast<uint32_t>(offset);
  }
  uint32_t Remaining() const { return progress_->Remaining(); }

  const CardStreamInput& in_;
  CardStreamResult result_;
  // What has been read ahead: whole sectors from ahead_begin_ on, as far as the data reach.
  std::vector<uint8_t> ahead_;
  uint32_t ahead_begin_ = 0, ahead_valid_ = 0;
  uint32_t position_ = 0;
  uint32_t exact_until_ = 0;  // after a failed read ahead: read only what is asked up to here
  std::vector<uint8_t> block_;  // a block that the read-ahead holds only in part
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
};

// Reading ahead saves a transfer per sector and per block: the pieces are whole sectors at sector
// offsets, as the card file takes them, and never reach past the end of the data.
bool CardStreamDecoder::Fill(uint32_t length) {
  constexpr uint32_t kAhead = 1048576;
  const uint64_t data_end = (uint64_t(in_.end_of_data) + F::kSector - 1) / F::kSector * F::kSector;
  uint32_t chunk = length;
  if (position_ >= exact_until_ && data_end > position_)
    chunk = static_cast<uint32_t>(std::max<uint64_t>(length, std::min<uint64_t>(kAhead, data_end - position_)));
  if (ahead_.size() < chunk) ahead_.resize(std::max<size_t>(chunk, kAhead));
  ahead_valid_ = 0;
  ahead_begin_ = position_;
  if (in_.file->SetPosition(position_) && in_.file->Read(ahead_.data(), chunk)) {
    ahead_valid_ = chunk;
    return true;
  }
  if (chunk == length) return false;
  exact_until_ = position_ + chunk;
  if (!in_.file->SetPosition(position_) || !in_.file->Read(ahead_.data(), length)) return false;
  ahead_valid_ = length;
  return true;
}

const uint8_t* CardStreamDecoder::Fetch(uint32_t length) {
  const bool held = position_ >= ahead_begin_ && uint64_t(position_) + length <= uint64_t(ahead_begin_) + ahead_valid_;
  if (!held && !Fill(length)) {
    char text[64];
    std::snprintf(text, sizeof text, "Read Error at offset %lu!", static_cast<unsigned long>(position_));
    CurrentUserInterface().MessageBox(text, "KORAX", MB_OK | MB_ICONERROR);
    return nullptr;
  }
  const uint8_t* piece = ahead_.data() + (position_ - ahead_begin_);
  position_ += length;
  return piece;
}

const uint8_t* CardStreamDecoder::FetchBlockRest() {
  const uint32_t size = in_.block_size;
  const uint32_t sector = position_ - F::kSector;
  if (sector >= ahead_begin_ && uint64_t(sector) + size <= uint64_t(ahead_begin_) + ahead_valid_) {
    position_ = sector + size;
    return ahead_.data() + (sector - ahead_begin_);
  }
  block_.resize(size);
  std::memcpy(block_.data(), ahead_.data() + (sector - ahead_begin_), F::kSector);
  const uint8_t* rest = Fetch(size - F::kSector);
  if (!rest) return nullptr;
  std::memcpy(block_.data() + F::kSector, rest, size - F::kSector);
  return block_.data();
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
    ring_start_ = position_;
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
      if (!in_.fast->Write(words, fast_bytes)) return false;
      ++result_.samples;
      return true;
    }
    // A group of one sample has no room for a fast record on its own.
    if (group_capacity_ == 0) return false;
    if (group_count_ == group_capacity_) {
      std::memmove(group_.data(), group_.data() + record_bytes_, group_.size() - record_bytes_);
      std::memcpy(group_.data() + group_.size() - record_bytes_, words, fast_bytes);
    } else {
      std::memcpy(group_.data() + group_count_++ * record_bytes_, words, fast_bytes);
    }
    return true;
  }
  if (in_.n_slow != 0 && count == in_.n_fast + in_.n_slow) {
    if (group_count_ != group_capacity_) return true;  // an unfinished group: dropped
    if (!group_.empty() && !in_.fast->Write(group_.data(), static_cast<uint32_t>(group_.size()))) return false;
    group_count_ = 0;
    if (!in_.fast->Write(words, fast_bytes) || !in_.slow->Write(words + fast_bytes, 2 * in_.n_slow)) return false;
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
      if (at + 2 + plain_bytes > size) return true;
      if (!in_.fast->Write(b + at + 2, plain_bytes)) return false;
      ++result_.samples;
      at += 2 + plain_bytes;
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

CardStreamResult CardStreamDecoder::Run() {
  const uint32_t size = in_.block_size;
  if (!in_.file || !in_.pointer_sector || !in_.fast || !in_.slow || in_.n_fast == 0 || size < F::kSector ||
      size % F::kSector != 0 || (in_.n_slow != 0 && in_.rate_ratio == 0))
    return result_;
  record_bytes_ = 2 * in_.n_fast;
  if (in_.rate_ratio >= 2) {
    group_capacity_ = in_.rate_ratio - 1;
    group_.assign(size_t(group_capacity_) * record_bytes_, 0);
  }
  in_.file->GetPosition(position_);
  if (!progress_->Begin(position_)) return result_;
  bool first_header = true;
  for (;;) {
    if (Remaining() == 0) break;
    if (!progress_->Advance(F::kSector)) return result_;
    const uint8_t* sector = Fetch(F::kSector);
    if (!sector) return result_;
    const uint16_t first = LoadLE16(sector);
    if (first == F::kSegmentSignature) {
      Header(sector);
      first_header = false;
      continue;
    }
    // The chain must begin with a segment header.
    if (first_header) return result_;
    const uint8_t kind = first >> 8;
    if (kind != 0x24 && kind != 0x26 && kind != 0x2C) {
      result_.times.push_back({0, result_.samples, 0, CardTimeCode::kSkippedSector});
      continue;
    }
    if (kind == 0x2C) {
      if (result_.segments.empty()) return result_;
      result_.segments.pop_back();
    }
    const uint8_t* block = sector;
    if (size > F::kSector) {
      if (Remaining() == 0) break;
      if (!progress_->Advance(size - F::kSector)) return result_;
      block = FetchBlockRest();
      if (!block) return result_;
    }
    if (!WalkBlock(block)) return result_;
    ++done_;
    if (stop_) break;
    if (countdown_ != 0 && --countdown_ == 0 && ring_start_ != 0) MoveTo(ring_start_);
  }
  result_.ok = true;
  return result_;
}

CardStreamResult DecodeCardRecordStream(const CardStreamInput& input) {
  CardStreamDecoder decoder(input);
  return decoder.Run();
}

}  // namespace qv
