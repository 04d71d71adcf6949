// The card stream's read-ahead pipeline. The card file is read in large pieces of whole sectors at
// sector offsets (as the card file takes them, never past the end of the data), the next piece on
// a thread of its own while the decoder walks the one before; the decoded values gather in large
// buffers that a writer thread hands to the data files in the order they come, so that the file
// system's work overlaps the decoding. Where the system gives no thread, the work is done in line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "deviceops/card/card_file.h"

namespace qv {

class tBinaryFile;

// Records are copied in whole 16-byte pieces; the buffers they come from and go to carry this many
// spare bytes behind their ends for the last piece.
inline constexpr uint32_t kCardCopySlack = 16;

// Writes full buffers of the data files on a thread of its own, in the order they come. The thread
// starts with the first buffer.
class CardWriterThread {
 public:
  struct Job {
    tBinaryFile* file;
    uint8_t* data;
    uint32_t length;
    std::vector<uint8_t*>* written;  // where the buffer goes back once written
  };
  CardWriterThread() = default;
  CardWriterThread(const CardWriterThread&) = delete;
  CardWriterThread& operator=(const CardWriterThread&) = delete;
  ~CardWriterThread() { Finish(); }

  void Submit(const Job& job);
  // A written buffer from the list, waiting for one while the list is empty (a buffer of that list
  // must be queued then).
  uint8_t* TakeWritten(std::vector<uint8_t*>& list);
  bool Failed() const { return failed_.load(std::memory_order_relaxed); }
  // Writes what is queued and ends the thread; false when a write failed.
  bool Finish();

 private:
  void Run();
  void Write(const Job& job);

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// One data file's output: the bytes gather in a large buffer (with kCardCopySlack spare bytes
// behind it), and a full one goes to the writer while the next fills.
class CardDataOutput {
 public:
  CardDataOutput(tBinaryFile* file, CardWriterThread* writer, uint32_t capacity)
      : file_(file), writer_(writer), capacity_(capacity) {}

  // Room for n bytes (at most the capacity) at the returned address; Commit moves past them.
  uint8_t* Room(uint32_t n) {
    if (static_cast<size_t>(end_ - cursor_) < n) Next();
    return cursor_;
  }
  void Commit(uint8_t* end) { cursor_ = end; }
  void Put(const uint8_t* bytes, uint32_t n);
  // Hands the last buffer to the writer.
  void Finish();

 private:
  void Next();

  tBinaryFile* file_;
  CardWriterThread* writer_;
  uint32_t capacity_;
  std::vector<std::unique_ptr<uint8_t[]>> owned_;
  std::vector<uint8_t*> written_;  // guarded by the writer's lock
  uint8_t* begin_ = nullptr;
  uint8_t* cursor_ = nullptr;
  uint8_t* end_ = nullptr;
};

// Reads one piece of the card file on a thread of its own. Only one side uses the file at a time:
// the reading side waits for the read in flight before it reads itself. Each buffer keeps room in
// front of its data for the unread tail of the piece before.
class CardReaderThread {
 public:
  CardReaderThread() = default;
  CardReaderThread(const CardReaderThread&) = delete;
  CardReaderThread& operator=(const CardReaderThread&) = delete;
  ~CardReaderThread() { Stop(); }

  // Starts reading length bytes at offset into the spare buffer, behind front bytes of room.
  void Start(VOXL1_File* file, uint32_t offset, uint32_t length, uint32_t front);
  // Waits for the read in flight. When it read from offset without failing, swaps its buffer with
  // the given one and returns the bytes read (behind the room in front); else 0.
  uint32_t Take(uint32_t offset, std::vector<uint8_t>& buffer);
  void Stop();

 private:
  enum State { kIdle, kRequested, kRead, kFailed };
  void Run();
  bool ReadPiece(VOXL1_File* file, uint32_t offset, uint32_t length, uint32_t front);

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  State state_ = kIdle;
  bool stop_ = false;
  VOXL1_File* file_ = nullptr;
  uint32_t offset_ = 0, length_ = 0, front_ = 0;
  std::vector<uint8_t> spare_;  // the reader's while a read is in flight
  std::thread thread_;
};

// The reading side: hands out the card file's bytes from the reading position on, as pieces that
// stay valid until the next call, and keeps the next piece coming on the reader thread. Every piece
// has kCardCopySlack readable bytes behind it.
class CardReadAhead {
 public:
  // Reads from position on, in pieces of chunk bytes (at least a block of block_size bytes); the
  // data end where end_of_data says.
  CardReadAhead(VOXL1_File* file, uint32_t position, uint32_t end_of_data, uint32_t block_size, uint32_t chunk);

  // The next length bytes at the reading position as one piece, the position moved past them;
  // null after a failed read, the position then still at the bytes that failed.
  const uint8_t* Fetch(uint32_t length);
  // The block whose first sector was fetched last, as one piece, the position moved past it; null
  // when its rest cannot be read (the position then at that rest).
  const uint8_t* FetchBlockRest();
  // Moves the reading position; an offset that is not a whole sector's is not moved to.
  void MoveTo(uint64_t offset) {
    if (offset % CardFrame::kSector == 0 && offset <= UINT32_MAX) position_ = static_cast<uint32_t>(offset);
  }
  uint32_t Position() const { return position_; }
  // Ends the reader thread (waiting for a read in flight).
  void Stop() { reader_.Stop(); }

 private:
  bool Fill(uint32_t length);

  VOXL1_File* file_;
  const uint32_t end_of_data_, block_size_, chunk_;
  // What has been read ahead: whole sectors from ahead_begin_ on, as far as the data reach, at
  // ahead_base_ inside ahead_; next_ is the buffer that the next piece goes to.
  std::vector<uint8_t> ahead_, next_;
  const uint8_t* ahead_base_ = nullptr;
  uint32_t ahead_begin_ = 0, ahead_valid_ = 0;
  bool reading_ahead_ = false;  // the reader thread has the piece that follows ahead_
  uint32_t position_ = 0;
  uint32_t exact_until_ = 0;  // after a failed read ahead: read only what is asked up to here
  std::vector<uint8_t> block_;  // a block that the read-ahead holds only in part
  CardReaderThread reader_;
};

// Reserves disk space for up to n more bytes of the data file, so that the file system allocates
// it in a few large extents instead of page by page while the data come; the size stays as it is.
void ReserveDataSpace(tBinaryFile& file, uint64_t n);
// Writes what the data file holds and gives back what was reserved beyond its end (truncating it
// to its own size). The data are complete without that: its failure only leaves the space taken
// until the file is removed. False when the file cannot be written.
bool ReleaseDataSpace(tBinaryFile& file);

}  // namespace qv
