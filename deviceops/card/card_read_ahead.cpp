/*
 * Keeps file transfers running beside the decoder in both directions. Fetch serves bytes from the
 * piece in memory; Fill replaces that piece, from the reader thread if its read fits, else by a
 * direct read, and then requests the following one. CardDataOutput submits its buffers to the
 * writer, which returns them through the output's list for reuse. Both threads do their file work
 * with the mutex released. An output's Finish must precede the writer's, or its last buffer is
 * missing from the result.
 */
#include "deviceops/card/card_read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "model/files/binary_file.h"

namespace qv {
namespace {

namespace F = CardFrame;

// Buffers per data file: one being filled while the others wait for or are in the writer, enough
// that a writer held up for a while does not stop the decoding.
constexpr size_t kBuffersPerFile = 8;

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

}  // namespace

// ---- writing ----------------------------------------------------------------------------------------

void CardWriterThread::Submit(const Job& job) {
  // The lock also covers the in-line write, since the written list is changed under it. A failed
  // thread start is tried again with the next buffer.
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

uint8_t* CardWriterThread::TakeWritten(std::vector<uint8_t*>& list) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return !list.empty(); });
  uint8_t* buffer = list.back();
  list.pop_back();
  return buffer;
}

// May be called twice, as the destructor does after an explicit call: the second time there is no
// thread left to join.
bool CardWriterThread::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  return !Failed();
}

void CardWriterThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    // Only an empty queue ends the thread, so buffers queued before the stop are still written.
    if (jobs_.empty()) return;
    const Job job = jobs_.front();
    jobs_.pop_front();
    lock.unlock();
    Write(job);
    lock.lock();
    // The buffer goes back even when its write failed or was skipped; otherwise TakeWritten could
    // wait forever.
    job.written->push_back(job.data);
    done_.notify_all();
  }
}

void CardWriterThread::Write(const Job& job) {
  // After a failure the rest is not written; the buffers still come back.
  if (!Failed() && !job.file->Write(job.data, job.length)) failed_.store(true, std::memory_order_relaxed);
}

// Splits the bytes across buffers where needed: with 2 bytes free, 5 bytes go out as 2 and then 3.
// Room never splits and submits a partly filled buffer instead.
void CardDataOutput::Put(const uint8_t* bytes, uint32_t n) {
  while (n != 0) {
    if (cursor_ == end_) Next();
    const uint32_t part = std::min<uint32_t>(n, static_cast<uint32_t>(end_ - cursor_));
    std::memcpy(cursor_, bytes, part);
    cursor_ += part;
    bytes += part;
    n -= part;
  }
}

void CardDataOutput::Finish() {
  if (cursor_ != begin_) writer_->Submit({file_, begin_, static_cast<uint32_t>(cursor_ - begin_), &written_});
  begin_ = cursor_ = end_ = nullptr;
}

void CardDataOutput::Next() {
  if (cursor_ != begin_) writer_->Submit({file_, begin_, static_cast<uint32_t>(cursor_ - begin_), &written_});
  // New buffers are made only up to the limit. From then on all of them are queued, being written
  // or in the list, so the wait in TakeWritten ends.
  if (owned_.size() < kBuffersPerFile) {
    owned_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity_) + kCardCopySlack));
    begin_ = owned_.back().get();
  } else {
    begin_ = writer_->TakeWritten(written_);
  }
  cursor_ = begin_;
  end_ = begin_ + capacity_;
}

// The result of the reservation is ignored because writing works without it.
void ReserveDataSpace(tBinaryFile& file, uint64_t n) {
  if (n == 0 || !file.IsOpen()) return;
  const int fd = file.Handle();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  ::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(n));
}

bool ReleaseDataSpace(tBinaryFile& file) {
  // Flushing comes first so that the size read below includes the buffered bytes; truncating to an
  // older size would cut them off.
  if (!file.IsOpen() || !file.Flush()) return false;
  const int fd = file.Handle();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    [[maybe_unused]] const int trimmed = ::ftruncate(fd, st.st_size);
  }
  return true;
}

// ---- reading ----------------------------------------------------------------------------------------

void CardReaderThread::Start(VOXL1_File* file, uint32_t offset, uint32_t length, uint32_t front) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = file;
  offset_ = offset;
  length_ = length;
  front_ = front;
  // Set before the thread can start, so that Run finds the request at once. The previous piece
  // must have been taken, since the read overwrites spare_.
  state_ = kRequested;
  if (!thread_.joinable() && !StartThread(thread_, [this] { Run(); })) {
    // Without a thread the piece is read here and now.
    state_ = ReadPiece(file, offset, length, front) ? kRead : kFailed;
    return;
  }
  wake_.notify_one();
}

uint32_t CardReaderThread::Take(uint32_t offset, std::vector<uint8_t>& buffer) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return state_ != kRequested; });
  const bool match = state_ == kRead && offset_ == offset;
  // The result is used up whether it matches or not; a failed or unwanted piece is not offered
  // again.
  state_ = kIdle;
  if (!match) return 0;
  buffer.swap(spare_);
  return length_;
}

void CardReaderThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void CardReaderThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || state_ == kRequested; });
    // A request outranks the stop: a read already asked for is finished before the thread ends.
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

bool CardReaderThread::ReadPiece(VOXL1_File* file, uint32_t offset, uint32_t length, uint32_t front) {
  if (spare_.size() < size_t(front) + length + kCardCopySlack) spare_.resize(size_t(front) + length + kCardCopySlack);
  return file->SetPosition(offset) && file->Read(spare_.data() + front, length);
}

CardReadAhead::CardReadAhead(VOXL1_File* file, uint32_t position, uint32_t end_of_data, uint32_t block_size,
                             uint32_t chunk)
    : file_(file), end_of_data_(end_of_data), block_size_(block_size), chunk_(std::max(chunk, block_size)),
      position_(position) {}

// Reading ahead saves a transfer per sector and per block. The piece that follows is read on the
// reader thread while this one is walked.
bool CardReadAhead::Fill(uint32_t length) {
  // Rounded up to a whole sector, in 64 bits so that an end near the 4 GiB limit does not wrap.
  const uint64_t data_end = (uint64_t(end_of_data_) + F::kSector - 1) / F::kSector * F::kSector;
  // Room in front of a piece for the unread tail of the one before; a tail is shorter than a block.
  const uint32_t front = block_size_;
  const uint64_t end = uint64_t(ahead_begin_) + ahead_valid_;
  bool filled = false;
  if (reading_ahead_) {
    reading_ahead_ = false;
    // Taken even if the position has moved elsewhere, because the wait is what frees file_ for the
    // direct read below.
    const uint32_t got = reader_.Take(static_cast<uint32_t>(end), next_);
    const uint32_t tail = position_ >= ahead_begin_ && position_ <= end ? static_cast<uint32_t>(end - position_) : 0;
    if (got != 0 && position_ >= ahead_begin_ && position_ <= end && uint64_t(tail) + got >= length) {
      // Puts the unread tail directly before the new bytes, so that a request across the boundary
      // is one piece. With 6144 bytes held from 0 and the position at 5120, the tail is 1024 bytes
      // and the new data start at 6144. ahead_ must stay untouched until this copy is done.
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
      chunk = static_cast<uint32_t>(std::max<uint64_t>(length, std::min<uint64_t>(chunk_, data_end - position_)));
    // Room for a whole read-ahead piece, but not beyond the data: a small card takes little memory.
    const uint64_t left = data_end > position_ ? data_end - position_ : 0;
    const uint64_t room = std::max<uint64_t>(chunk, std::min<uint64_t>(chunk_, left));
    if (ahead_.size() < size_t(front) + chunk + kCardCopySlack) ahead_.resize(size_t(front) + room + kCardCopySlack);
    uint8_t* base = ahead_.data() + front;
    ahead_base_ = base;
    // Cleared before reading, so that a failed read leaves no bytes that Fetch would take as held.
    ahead_valid_ = 0;
    ahead_begin_ = position_;
    if (file_->SetPosition(position_) && file_->Read(base, chunk)) {
      ahead_valid_ = chunk;
    } else {
      if (chunk == length) return false;
      // A large read failed, but the requested bytes may still be readable. Up to this offset only
      // the requested length is read and nothing ahead, which confines the failure to the requests
      // that touch the bad place.
      exact_until_ = position_ + chunk;
      if (!file_->SetPosition(position_) || !file_->Read(base, length)) return false;
      ahead_valid_ = length;
    }
  }
  const uint64_t next = uint64_t(ahead_begin_) + ahead_valid_;
  if (next < data_end && next >= exact_until_) {
    reader_.Start(file_, static_cast<uint32_t>(next), static_cast<uint32_t>(std::min<uint64_t>(chunk_, data_end - next)),
                  front);
    reading_ahead_ = true;
  }
  return true;
}

const uint8_t* CardReadAhead::Fetch(uint32_t length) {
  const bool held = position_ >= ahead_begin_ && uint64_t(position_) + length <= uint64_t(ahead_begin_) + ahead_valid_;
  if (!held && !Fill(length)) return nullptr;
  const uint8_t* piece = ahead_base_ + (position_ - ahead_begin_);
  position_ += length;
  return piece;
}

const uint8_t* CardReadAhead::FetchBlockRest() {
  const uint32_t size = block_size_;
  // Relies on the last Fetch having been for exactly one sector, the block's first.
  const uint32_t sector = position_ - F::kSector;
  if (sector >= ahead_begin_ && uint64_t(sector) + size <= uint64_t(ahead_begin_) + ahead_valid_) {
    position_ = sector + size;
    return ahead_base_ + (sector - ahead_begin_);
  }
  block_.resize(size + kCardCopySlack);
  // Saved before Fetch, which may refill or swap the buffer that holds this sector.
  std::memcpy(block_.data(), ahead_base_ + (sector - ahead_begin_), F::kSector);
  const uint8_t* rest = Fetch(size - F::kSector);
  if (!rest) return nullptr;
  std::memcpy(block_.data() + F::kSector, rest, size - F::kSector);
  return block_.data();
}

}  // namespace qv
