// Random access to a measurement's data file. Charts, cursors, markers, exports and scripts read
// single records at random places, millions of times while a chart is drawn. `tFastBinaryInputFile`
// is the file opened read-only for random access; `tInputFileCache` is a read window over one byte
// range of such a file, as large as the free physical memory allows (keeping a reserve), so that most
// measurements sit wholly in memory. Offsets and sizes are 64-bit. A large window may be read after it
// was opened, on another thread, while readers get the bytes not read yet straight from the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace qv::chartwin {

class tFastBinaryInputFile {
 public:
  tFastBinaryInputFile() = default;
  ~tFastBinaryInputFile();
  tFastBinaryInputFile(const tFastBinaryInputFile&) = delete;
  tFastBinaryInputFile& operator=(const tFastBinaryInputFile&) = delete;

  // Closes an open file, then opens an existing file for reading with the random-access hint. False
  // (closed) when it cannot be opened. Records the file system's sector size (65,536 when unknown)
  // and the file's size (0 when it cannot be read; the file stays open).
  bool Open(const std::string& file_name);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads count bytes at the absolute offset. Bytes the file cannot give (its end, a read error, a
  // closed file) are set to 0; false then.
  bool ReadAt(int64_t offset, void* buffer, size_t count);
  // The offset of the first byte a read could not give since the file was opened (a file moved away
  // before it was opened, cut or failing meanwhile): what lies from there on is not the file's. 0 while
  // closed, INT64_MAX while every read succeeded. Any thread.
  int64_t ReadableEnd() const { return fd_ >= 0 ? readable_end_.load(std::memory_order_acquire) : 0; }

  uint32_t SectorSize() const { return sector_size_; }
  uint64_t FileSize() const { return file_size_; }
  // Bytes asked of the file by ReadAt since it was opened, on every thread.
  uint64_t BytesRead() const { return bytes_read_.load(std::memory_order_relaxed); }

 private:
  int fd_ = -1;
  std::atomic<uint64_t> bytes_read_{0};
  std::atomic<int64_t> readable_end_{INT64_MAX};
  uint32_t sector_size_ = 0;
  uint64_t file_size_ = 0;
};

class tInputFileCache {
 public:
  // Kept free of the window when more than this is available.
  static constexpr int64_t kMemoryReserve = 16 * 1024 * 1024;
  static constexpr int64_t kMinimumWindow = 65536;

  // The window a range gets before allocation: the free memory less the reserve (all of it when no
  // more than the reserve is free), at least the minimum, at most the range.
  static int64_t FirstWindowSize(uint64_t available, int64_t range_length);

  // Bytes a window reads in one step when it is read after opening.
  static constexpr int64_t kFillStep = 1024 * 1024;
  // Bytes read at a time straight from the file for readers while the window is not read yet.
  static constexpr int64_t kPassingRead = 1024 * 1024;

  enum class Fill { AtOpen, Later };

  tInputFileCache() = default;
  tInputFileCache(const tInputFileCache&) = delete;
  tInputFileCache& operator=(const tInputFileCache&) = delete;

  // Sizes the window from the available memory, allocates it and reads it from the range's start (or,
  // with Fill::Later, leaves the reading to `FillWindow`). False for an empty range or when not even the
  // minimum window can be allocated.
  bool Open(tFastBinaryInputFile* file, int64_t range_start, int64_t range_end, Fill fill = Fill::AtOpen);
  // Reads the part of the window not read yet, a step at a time, until the window is whole or `stop`
  // is set between two steps (a read by another thread is waited for the same way); true when the
  // window is whole. A step the file cannot give whole ends the read: the rest of the window is set
  // to 0 and counts as read (the file's readable end says where its bytes end). Any thread; the
  // window stays where it is meanwhile.
  bool FillWindow(const std::atomic<bool>& stop);
  bool WindowFilled() const { return filled_.load(std::memory_order_acquire) == window_size_; }
  // The part of the window read so far, 0 to 1.
  double FilledFraction() const;
  // The address of count bytes at a file offset, valid until the next call on this cache. A request
  // outside the window re-centres the window on it and reads it anew. While the window is not read
  // whole it stays: bytes close behind the part read so far are read into the window (the reader
  // takes the window's read on to them, so that no byte is read twice), bytes further on come
  // straight from the file. Null when the bytes pass the range's end, lie before its start, or are
  // more than the window can hold behind the offset.
  const uint8_t* GetData(int64_t offset, size_t count);
  // Copies count bytes at a file offset: from the window when it holds them, otherwise straight from
  // the file, leaving the window where it is. False when the file could not give every byte (the
  // rest is 0).
  bool Read(int64_t offset, void* destination, size_t count);
  // Bytes that a window holding the whole range has read: they never move, and readers on any thread
  // use them without the lock. Null for bytes not read yet, outside the range, or of a smaller window.
  const uint8_t* HeldBytes(int64_t offset, int64_t count) const {
    if (!whole_range_held_ || offset < window_start_) return nullptr;
    if (offset + count > window_start_ + filled_.load(std::memory_order_acquire)) return nullptr;
    return buffer_.get() + (offset - window_start_);
  }
  // Frees the window; the file and the range stay recorded. Not while `FillWindow` runs.
  void Close();

  // False once a read of the window came out short (the missing bytes read as 0).
  bool ReadsComplete() const { return reads_complete_; }
  // The file's readable end (`tFastBinaryInputFile::ReadableEnd`); 0 without a file.
  int64_t ReadableEnd() const { return file_ != nullptr ? file_->ReadableEnd() : 0; }
  // Readers on several threads (a curve drawn by a worker while the window reads cursor values)
  // hold this while they use GetData or Read and the bytes these give; `HeldBytes` needs no lock.
  std::mutex& Mutex() { return mutex_; }

  const uint8_t* Buffer() const { return buffer_.get(); }
  int64_t WindowStart() const { return window_start_; }
  int64_t WindowEnd() const { return window_end_; }
  int64_t WindowSize() const { return window_size_; }
  int64_t RangeStart() const { return range_start_; }
  int64_t RangeEnd() const { return range_end_; }
  int64_t RangeLength() const { return range_length_; }
  bool WholeRangeHeld() const { return whole_range_held_; }

 private:
  // Reads the whole window at its place.
  void ReadWindow();
  // count bytes at the offset read straight from the file into a passing buffer, with what follows up
  // to `kPassingRead`: a reader walking on finds its next bytes there. Readers taking turns (the
  // curves of a printout) each keep a buffer of their own: the one used longest ago is read anew.
  const uint8_t* PassingData(int64_t offset, int64_t count);
  // Takes the window's read on to the window offset end, when that is at most `kPassingRead` beyond
  // the part read (waiting while another thread reads the window); false, having read nothing, for
  // bytes further on.
  bool ReadWindowOnTo(int64_t end);

  static constexpr std::align_val_t kHugePage{2 * 1024 * 1024};
  struct FreeWindow {
    void operator()(uint8_t* bytes) const;
  };
  // A window's bytes, on large pages where the system gives them; null when they cannot be allocated.
  static std::unique_ptr<uint8_t[], FreeWindow> WindowBuffer(size_t size);

  std::unique_ptr<uint8_t[], FreeWindow> buffer_;
  tFastBinaryInputFile* file_ = nullptr;
  int64_t window_start_ = 0;
  int64_t window_end_ = 0;
  int64_t window_size_ = 0;
  int64_t range_start_ = 0;
  int64_t range_end_ = 0;
  int64_t range_length_ = 0;
  bool whole_range_held_ = false;
  std::atomic<bool> reads_complete_{true};
  // Bytes of the window read, from its start; all of it except while a window opened for a later read
  // is being read.
  std::atomic<int64_t> filled_{0};
  struct Passing {
    std::vector<uint8_t> bytes;
    int64_t start = 0;
    uint64_t used = 0;
  };
  static constexpr size_t kPassingBuffers = 4;
  Passing passing_[kPassingBuffers];
  uint64_t passing_uses_ = 0;
  std::mutex mutex_;
  std::mutex fill_mutex_;
};

}  // namespace qv::chartwin
