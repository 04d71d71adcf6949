#include "deviceops/card/card_record_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "model/files/binary_file.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"

namespace qv {

namespace {
namespace F = CardFrame;
constexpr uint32_t kLargestStep = 10485760;
// Records are copied in whole 16-byte pieces; the buffers they come from and go to carry this
// many spare bytes behind their ends for the last piece.
constexpr uint32_t kSlack = 16;
// Large pieces keep the hand-overs between the threads few: on a busy machine each one may wait
// for a processor.
constexpr uint32_t kDefaultReadChunk = 4194304;
constexpr uint32_t kDefaultWriteChunk = 4194304;
// Buffers per data file: one being filled while the others wait for or are in the writer, enough
// that a writer held up for a while does not stop the decoding.
constexpr size_t kBuffersPerFile = 8;

// Copies a record of n bytes (n > 0) in 16-byte pieces: it reads and writes up to 15 bytes past it.
inline void CopyRecord(uint8_t* to, const uint8_t* from, uint32_t n) {
  uint32_t k = 0;
  do {
    std::memcpy(to + k, from + k, 16);
    k += 16;
  } while (k < n);
}

// Starts the thread; false when the system has none to give (the work is then done in line).
template <typename Work>
bool StartThread(std::thread& thread, Work&& work) {
  try {
    thread = std::thread(std::forward<Work>(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Writes the full buffers of the data files on a thread of its own, in the order they come, so
// that the file system's work overlaps the decoding. The thread starts with the first buffer.
class WriterThread {
 public:
  struct Job {
    tBinaryFile* file;
    uint8_t* data;
    uint32_t length;
    std::vector<uint8_t*>* written;  // where the buffer goes back once written
  };
  WriterThread() = default;
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;
  ~WriterThread() { Finish(); }

  void Submit(const Job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable() && !StartThread(thread_, [this] { Run(); })) {
      // Without a thread the buffer is written here and now.
      Write(job);
      job.written->push_back(job.data);
      return;
    }
    jobs_.push_back(job);
    wake_.notify_one();
  }
  // A written buffer from the list, waiting for one while the list is empty (a buffer of that
  // list must be queued then).
  uint8_t* TakeWritten(std::vector<uint8_t*>& list) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return !list.empty(); });
    uint8_t* buffer = list.back();
    list.pop_back();
    return buffer;
  }
  bool Failed() const { return failed_.load(std::memory_order_relaxed); }
  // Writes what is queued and ends the thread; false when a write failed.
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    return !Failed();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      const Job job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      Write(job);
      lock.lock();
      job.written->push_back(job.data);
      done_.notify_all();
    }
  }
  void Write(const Job& job) {
    // After a failure the rest is not written; the buffers still come back.
    if (!Failed() && !job.file->Write(job.data, job.length)) failed_.store(true, std::memory_order_relaxed);
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// One data file's output: the decoded bytes gather in a large buffer, and a full one goes to the
// writer thread while the next fills.
class DataOutput {
 public:
  DataOutput(tBinaryFile* file, WriterThread* writer, uint32_t capacity)
      : file_(file), writer_(writer), capacity_(capacity) {}

  // Room for n bytes (at most the capacity) at the returned address; Commit moves past them.
  uint8_t* Room(uint32_t n) {
    if (static_cast<size_t>(end_ - cursor_) < n) Next();
    return cursor_;
  }
  void Commit(uint8_t* end) { cursor_ = end; }
  void Put(const uint8_t* bytes, uint32_t n) {
    while (n != 0) {
      if (cursor_ == end_) Next();
      const uint32_t part = std::min<uint32_t>(n, static_cast<uint32_t>(end_ - cursor_));
      std::memcpy(cursor_, bytes, part);
      cursor_ += part;
      bytes += part;
      n -= part;
    }
  }
  // Hands the last buffer to the writer.
  void Finish() {
    if (cursor_ != begin_) writer_->Submit({file_, begin_, static_cast<uint32_t>(cursor_ - begin_), &written_});
    begin_ = cursor_ = end_ = nullptr;
  }

 private:
  void Next() {
    if (cursor_ != begin_) writer_->Submit({file_, begin_, static_cast<uint32_t>(cursor_ - begin_), &written_});
    if (owned_.size() < kBuffersPerFile) {
      owned_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity_) + kSlack));
      begin_ = owned_.back().get();
    } else {
      begin_ = writer_->TakeWritten(written_);
    }
    cursor_ = begin_;
    end_ = begin_ + capacity_;
  }

  tBinaryFile* file_;
  WriterThread* writer_;
  uint32_t capacity_;
  std::vector<std::unique_ptr<uint8_t[]>> owned_;
  std::vector<uint8_t*> written_;  // guarded by the writer's lock
  uint8_t* begin_ = nullptr;
  uint8_t* cursor_ = nullptr;
  uint8_t* end_ = nullptr;
};

// Reads the card file's next piece on a thread of its own while the decoding walks the one before.
// Only one side uses the file at a time: the decoding waits for the read in flight before it
// reads itself. Each buffer keeps room in front of its data for the unread tail of the piece
// before, so that a block reaching from one piece into the next stays in one piece.
class ReaderThread {
 public:
  ReaderThread() = default;
  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;
  ~ReaderThread() { Stop(); }

  // Starts reading length bytes at offset into the spare buffer, behind front bytes of room.
  void Start(VOXL1_File* file, uint32_t offset, uint32_t length, uint32_t front) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = file;
    offset_ = offset;
    length_ = length;
    front_ = front;
    state_ = kRequested;
    if (!thread_.joinable() && !StartThread(thread_, [this] { Run(); })) {
      // Without a thread the piece is read here and now.
      state_ = ReadPiece(file, offset, length, front) ? kRead : kFailed;
      return;
    }
    wake_.notify_one();
  }
  // Waits for the read in flight. When it read from offset without failing, swaps its buffer
  // with the given one and returns the bytes read (behind the room in front); else 0.
  uint32_t Take(uint32_t offset, std::vector<uint8_t>& buffer) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return state_ != kRequested; });
    const bool match = state_ == kRead && offset_ == offset;
    state_ = kIdle;
    if (!match) return 0;
    buffer.swap(spare_);
    return length_;
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  enum State { kIdle, kRequested, kRead, kFailed };
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || state_ == kRequested; });
      if (state_ != kRequested) return;
      const uint32_t offset = offset_, length = length_, front = front_;
      VOXL1_File* file = file_;
      lock.unlock();
      const bool read = ReadPiece(file, offset, length, front);
      lock.lock();
      state_ = read ? kRead : kFailed;
      done_.notify_all();
    }
  }

  bool ReadPiece(VOXL1_File* file, uint32_t offset, uint32_t length, uint32_t front) {
    if (spare_.size() < size_t(front) + length + kSlack) spare_.resize(size_t(front) + length + kSlack);
    return file->SetPosition(offset) && file->Read(spare_.data() + front, length);
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  State state_ = kIdle;
  bool stop_ = false;
  VOXL1_File* file_ = nullptr;
  uint32_t offset_ = 0, length_ = 0, front_ = 0;
  std::vector<uint8_t> spare_;  // the reader's while a read is in flight
  std::thread thread_;
};

// Reserves disk space for up to n more bytes of the data file, so that the file system allocates
// it in a few large extents instead of page by page while the data come; the size stays as it is.
void ReserveSpace(tBinaryFile& file, uint64_t n) {
  if (n == 0 || !file.IsOpen()) return;
  const int fd = file.Handle();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  ::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(n));
}

// Writes what the data file holds back and gives back what was reserved beyond its end (truncating
// it to its own size). The data are complete without that: its failure only leaves the space
// taken until the file is removed.
bool ReleaseSpace(tBinaryFile& file) {
  if (!file.IsOpen() || !file.Flush()) return false;
  const int fd = file.Handle();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    [[maybe_unused]] const int trimmed = ::ftruncate(fd, st.st_size);
  }
  return true;
}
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
      : in_(input),
        own_progress_(nullptr, input.end_of_data),
        progress_(input.progress ? input.progress : &own_progress_),
        fast_(input.fast, &writer_, Chunk(input, kDefaultWriteChunk)),
        slow_(input.slow, &writer_, Chunk(input, kDefaultWriteChunk)) {}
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
  // What has been read ahead: whole sectors from ahead_begin_ on, as far as the data reach, at
  // ahead_base_ inside ahead_; next_ is the buffer that the next piece goes to.
  std::vector<uint8_t> ahead_, next_;
  const uint8_t* ahead_base_ = nullptr;
  uint32_t ahead_begin_ = 0, ahead_valid_ = 0;
  bool reading_ahead_ = false;  // the reader thread has the piece that follows ahead_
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
  // The writer ends (writing what is queued) before the outputs' buffers go.
  DataOutput fast_, slow_;
  WriterThread writer_;
  ReaderThread reader_;
};

// Reading ahead saves a transfer per sector and per block: the pieces are whole sectors at sector
// offsets, as the card file takes them, and never reach past the end of the data. The piece that
// follows is read on the reader thread while this one is walked.
bool CardStreamDecoder::Fill(uint32_t length) {
  const uint32_t kAhead = Chunk(in_, kDefaultReadChunk);
  const uint64_t data_end = (uint64_t(in_.end_of_data) + F::kSector - 1) / F::kSector * F::kSector;
  // Room in front of a piece for the unread tail of the one before; a tail is shorter than a block.
  const uint32_t front = in_.block_size;
  const uint64_t end = uint64_t(ahead_begin_) + ahead_valid_;
  bool filled = false;
  if (reading_ahead_) {
    reading_ahead_ = false;
    const uint32_t got = reader_.Take(static_cast<uint32_t>(end), next_);
    const uint32_t tail = position_ >= ahead_begin_ && position_ <= end ? static_cast<uint32_t>(end - position_) : 0;
    if (got != 0 && position_ >= ahead_begin_ && position_ <= end && uint64_t(tail) + got >= length) {
      std::memcpy(next_.data() + front - tail, ahead_base_ + (position_ - ahead_begin_), tail);
      ahead_.swap(next_);
      ahead_base_ = ahead_.data() + front - tail;
      ahead_begin_ = position_;
      ahead_valid_ = tail + got;
      filled = true;
    }
  }
  if (!filled) {
    uint32_t chunk = length;
    if (position_ >= exact_until_ && data_end > position_)
      chunk = static_cast<uint32_t>(std::max<uint64_t>(length, std::min<uint64_t>(kAhead, data_end - position_)));
    if (ahead_.size() < size_t(front) + chunk + kSlack) ahead_.resize(size_t(front) + std::max(chunk, kAhead) + kSlack);
    uint8_t* base = ahead_.data() + front;
    ahead_base_ = base;
    ahead_valid_ = 0;
    ahead_begin_ = position_;
    if (in_.file->SetPosition(position_) && in_.file->Read(base, chunk)) {
      ahead_valid_ = chunk;
    } else {
      if (chunk == length) return false;
      exact_until_ = position_ + chunk;
      if (!in_.file->SetPosition(position_) || !in_.file->Read(base, length)) return false;
      ahead_valid_ = length;
    }
  }
  const uint64_t next = uint64_t(ahead_begin_) + ahead_valid_;
  if (next < data_end && next >= exact_until_) {
    reader_.Start(in_.file, static_cast<uint32_t>(next), static_cast<uint32_t>(std::min<uint64_t>(kAhead, data_end - next)), front);
    reading_ahead_ = true;
  }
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
  const uint8_t* piece = ahead_base_ + (position_ - ahead_begin_);
  position_ += length;
  return piece;
}

const uint8_t* CardStreamDecoder::FetchBlockRest() {
  const uint32_t size = in_.block_size;
  const uint32_t sector = position_ - F::kSector;
  if (sector >= ahead_begin_ && uint64_t(sector) + size <= uint64_t(ahead_begin_) + ahead_valid_) {
    position_ = sector + size;
    return ahead_base_ + (sector - ahead_begin_);
  }
  block_.resize(size + kSlack);
  std::memcpy(block_.data(), ahead_base_ + (sector - ahead_begin_), F::kSector);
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
  // most n_slow slow words for n_fast + n_slow words.
  const uint64_t fast = Remaining();
  const uint64_t slow = in_.n_slow == 0 ? 0 : fast * in_.n_slow / (uint64_t(in_.n_fast) + in_.n_slow);
  // Only when the volume holds both in full: a reservation must not take space the other file needs.
  struct statvfs volume;
  if (!in_.fast->IsOpen() || ::fstatvfs(in_.fast->Handle(), &volume) != 0 ||
      uint64_t(volume.f_bavail) * volume.f_frsize < 2 * (fast + slow))
    return;
  ReserveSpace(*in_.fast, fast);
  ReserveSpace(*in_.slow, slow);
}

bool CardStreamDecoder::FinishOutput() {
  fast_.Finish();
  slow_.Finish();
  const bool written = writer_.Finish();
  const bool fast_released = ReleaseSpace(*in_.fast);
  const bool slow_released = ReleaseSpace(*in_.slow);
  return written && fast_released && slow_released;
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
  Reserve();
  const bool walked = Walk();
  reader_.Stop();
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
    const uint8_t* sector = Fetch(F::kSector);
    if (!sector) return false;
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
    if (kind == 0x2C) {
      if (result_.segments.empty()) return false;
      result_.segments.pop_back();
    }
    const uint8_t* block = sector;
    if (size > F::kSector) {
      if (Remaining() == 0) break;
      if (!progress_->Advance(size - F::kSector)) return false;
      block = FetchBlockRest();
      if (!block) return false;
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
