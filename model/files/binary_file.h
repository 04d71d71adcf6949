// Buffered binary files.
//
// tBinaryFile reads a file front to back, or writes one front to back, through a large buffer; reads
// and writes of at least the buffer size go straight to the file. A file being written gets its
// buffer at the first write that needs one, of the size last set: one written in large pieces never
// makes one, and setting a size before writing never makes the default one first. A reader that seeks past its
// buffer (stepping over data it does not want) refills it only with what it is likely to read before
// its next seek: as much as it read between its last two seeks, growing by half again with every
// refill once that is used up; so the bytes it steps over are not fetched with the next refill. Its usable flag (Ok) is cleared by
// every failed operation, so callers may run a series of reads or writes and test it once.
//
// tInOutBinaryFile opens an existing file for reading and writing and shows a movable part of it (the
// window) in memory, addressed by file offset.
//
// Positions are 32-bit: seeks reach at most 2 GiB - 1 bytes, and files of 4 GiB or more are not
// supported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace qv {

class TProgressForm;

// Hint that a file is short-lived; accepted for the temporary files, no effect on this platform.
inline constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;

class tBinaryFile {
 public:
  static constexpr uint32_t kDefaultBufferSize = 1048576;

  tBinaryFile() = default;
  // Closes the file, writing what is pending; a failure there cannot be reported: call Close first
  // when the result matters.
  ~tBinaryFile();
  tBinaryFile(const tBinaryFile&) = delete;
  tBinaryFile& operator=(const tBinaryFile&) = delete;

  // Opens an existing file for reading (closing whatever was open). False, closed, when it fails.
  bool OpenRead(const std::string& name);
  // Creates or truncates a file for writing (closing whatever was open).
  bool OpenWrite(const std::string& name, uint32_t attributes = 0);
  // Writes what is pending and closes. Writing, true only when everything written reached the file
  // (no failure since the open); reading, true when the file closed. False when nothing was open.
  bool Close();

  // Flushes, then gives the file a buffer of n bytes (a file being written that has none yet gets
  // it at its first write that needs one). False (closed to all use) when that fails.
  bool SetBufferSize(uint32_t n);

  // Delivers exactly n bytes, or false at the end of the file or on failure.
  bool Read(void* destination, uint32_t n) {
    // Signed: while writing, the cursor stands past the data end.
    if (static_cast<ptrdiff_t>(n) <= data_end_ - cursor_) {
      if (n != 0) std::memcpy(destination, cursor_, n);
      cursor_ += n;
      return true;
    }
    return ReadThrough(destination, n);
  }
  bool Write(const void* source, uint32_t n) {
    if (static_cast<ptrdiff_t>(n) <= buffer_end_ - cursor_) {
      if (n != 0) std::memcpy(cursor_, source, n);
      cursor_ += n;
      return true;
    }
    return WriteThrough(source, n);
  }

  // Reading: the bytes fetched and not yet handed out, for a reader that parses them in place; their
  // count in available (0 when none are, or while writing). Consume hands out n of them (at most
  // available) as a Read would.
  const uint8_t* Buffered(uint32_t& available) const {
    available = mode_ == 0 && data_end_ > cursor_ ? static_cast<uint32_t>(data_end_ - cursor_) : 0;
    return cursor_;
  }
  void Consume(uint32_t n) { cursor_ += n; }

  bool ReadThrough(void* destination, uint32_t n);
  bool WriteThrough(const void* source, uint32_t n);

  // Writing: writes the pending bytes (dropping them when that fails). Reading: moves the file back
  // to the logical position and empties the buffer.
  bool Flush();

  // The logical position: what has been read or written so far, buffered bytes counted.
  uint32_t Tell() const {
    const int64_t position =
        mode_ == 1 ? file_position_ + (cursor_ - buffer_begin_) : file_position_ - (data_end_ - cursor_);
    return static_cast<uint32_t>(position);
  }
  // origin 0 from the start, 1 from the logical position, 2 from the end; no effect while not Ok.
  void Seek(int32_t offset, int origin);

  // Copies n bytes from the source's position to this file's position, in chunks of this file's
  // buffer size; the kernel copies file to file where it can, else the chunks pass through the
  // buffer. With a progress window, its position moves on from where it stood by the bytes copied;
  // a cancel there stops the copy. False (and this file no longer Ok) when not all was copied.
  bool CopyFrom(tBinaryFile& source, uint32_t n, TProgressForm* progress);

  // Reading: the n (at most 8) bytes at the file position are read as the given ones instead of
  // the file's, for a reader that reads a file as it would be with one number mended. Cleared by
  // Close.
  void ReadAs(uint64_t position, const uint8_t* bytes, uint32_t n);

  bool Ok() const { return ok_ != 0; }
  // The error number of the first write that failed since the file was opened (kept after Close, so
  // that a caller can tell a full disk from other failures); 0 when none failed.
  int WriteError() const { return write_error_; }
  bool IsOpen() const { return handle_ >= 0; }
  bool IsWriting() const { return mode_ == 1; }
  int Handle() const { return handle_; }
  uint32_t BufferCapacity() const {
    return buffer_begin_ ? static_cast<uint32_t>(buffer_end_ - buffer_begin_) : planned_size_;
  }
  // Reading: bytes fetched but not yet handed out. Writing: bytes waiting to be written.
  uint32_t BufferedBytes() const {
    return static_cast<uint32_t>(mode_ == 1 ? cursor_ - buffer_begin_ : data_end_ - cursor_);
  }

 private:
  bool Open(const std::string& name, int flags, uint8_t mode);
  void FreeBuffer();
  // Replaces the buffer by one of n bytes; false (closed to all use) when there is no memory.
  bool MakeBuffer(uint32_t n);
  bool SeekTo(int64_t position);
  // System reads and writes of whole counts (retrying after interruptions and short transfers).
  // ReadFully returns the bytes read (fewer at the end of the file) or -1.
  int64_t ReadFully(void* destination, size_t n);
  bool WriteFully(const void* source, size_t n);
  int64_t KernelCopy(tBinaryFile& source, size_t n);
  // Reading: how many bytes the next refill fetches.
  size_t RefillSize(size_t remainder) const;
  // Reading: moves to a position beyond the buffer, dropping the buffered bytes.
  void SeekBeyondBuffer(int64_t position);
  // Keeps errno as the write error unless an earlier one is kept.
  void NoteWriteError();

  int handle_ = -1;
  uint8_t mode_ = 0;
  int8_t ok_ = 0;
  int write_error_ = 0;
  // Writing, while no buffer is made: the size it will have.
  uint32_t planned_size_ = 0;
  uint8_t* buffer_begin_ = nullptr;
  uint8_t* cursor_ = nullptr;
  uint8_t* data_end_ = nullptr;
  uint8_t* buffer_end_ = nullptr;
  // Where the system's file position stands (kept here so that Tell needs no system call).
  int64_t file_position_ = 0;
  // Reading after a seek: where the reads since the last seek began, and how many bytes were read
  // between the two seeks before it.
  bool after_seek_ = false;
  int64_t run_start_ = 0;
  int64_t last_run_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  // ReadAs's bytes and where they stand; none while read_as_size_ is 0.
  uint64_t read_as_at_ = 0;
  uint32_t read_as_size_ = 0;
  uint8_t read_as_[8] = {};
};

class tInOutBinaryFile {
 public:
  tInOutBinaryFile() = default;
  ~tInOutBinaryFile();
  tInOutBinaryFile(const tInOutBinaryFile&) = delete;
  tInOutBinaryFile& operator=(const tInOutBinaryFile&) = delete;

  // Opens an existing file for reading and writing (closing whatever was open). The window grows in
  // multiples of twice the drive's sector size.
  bool Open(const std::string& name);
  // Writes the changed bytes back and closes. True when that succeeded.
  bool Close();
  // Writes the changed range back and marks it empty (also when writing failed).
  bool Flush();
  // Loads n bytes from the file offset into the window (after writing the changed bytes back).
  bool LoadWindow(uint32_t offset, uint32_t n);
  // The address of n bytes at the file offset inside the window, moving or growing the window when
  // needed; null when those bytes cannot all be loaded (past the end of the file, or no memory).
  uint8_t* Map(uint32_t offset, uint32_t n);
  // Makes the window buffer at least n bytes large.
  bool ReserveWindow(uint32_t n);

  // Bytes written through a mapped address reach the file only when marked as changed.
  void SetChangedRange(uint8_t* begin, uint8_t* end) {
    dirty_begin_ = begin;
    dirty_end_ = end;
  }
  // Marks everything loaded in the window as changed.
  void MarkWindowChanged() { SetChangedRange(buffer_begin_, data_end_); }

  bool IsOpen() const { return handle_ >= 0; }
  uint32_t WindowOffset() const { return window_offset_; }
  uint32_t WindowCapacity() const { return static_cast<uint32_t>(buffer_end_ - buffer_begin_); }
  uint32_t LoadedBytes() const { return static_cast<uint32_t>(data_end_ - buffer_begin_); }
  uint32_t BlockSize() const { return block_size_; }
  uint8_t* WindowBegin() const { return buffer_begin_; }

 private:
  void ResetChangedRange() {
    dirty_begin_ = data_end_;
    dirty_end_ = buffer_begin_;
  }

  int handle_ = -1;
  uint32_t window_offset_ = 0;
  uint32_t block_size_ = 65536;
  uint32_t half_window_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  uint8_t* buffer_begin_ = nullptr;
  uint8_t* data_end_ = nullptr;
  uint8_t* buffer_end_ = nullptr;
  uint8_t* dirty_begin_ = nullptr;
  uint8_t* dirty_end_ = nullptr;
};

}  // namespace qv
