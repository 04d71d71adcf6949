/*
 * Moves file bytes between descriptors and memory, either as a buffered stream or through a window
 * addressed by file offset. In the stream, the inline Read and Write work inside the buffer and
 * fall back to ReadThrough and WriteThrough when it runs out; these reach the file through
 * ReadFully and WriteFully. The buffer pointers and file_position_, which mirrors the descriptor's
 * own offset, are shared state, so Flush has to bring them in line before a copy, a close or a
 * seek from the end. The window class reads and writes at explicit offsets instead, and Map
 * decides when LoadWindow must move it.
 */
#include "model/files/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

#include "model/files/disk_space.h"
#include "model/ui/ui_services.h"
#include "platform/file_io.h"

namespace qv {

// ---- tBinaryFile ----------------------------------------------------------------------------------

tBinaryFile::~tBinaryFile() { Close(); }

bool tBinaryFile::Open(const std::string& name, int flags, uint8_t mode) {
  // Close still needs the old mode_ to decide whether buffered bytes are written, so mode_ may
  // change only after it.
  Close();
  mode_ = mode;
  int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  handle_ = fd;
  file_position_ = 0;
  write_error_ = 0;
  after_seek_ = false;
  run_start_ = last_run_ = 0;
  ok_ = 1;
  // A file written gets its buffer when a write needs one.
  if (mode == 1) {
    planned_size_ = kDefaultBufferSize;
    return true;
  }
  // A file read that is smaller than the buffer gets a buffer of its size: every open of a small
  // file would otherwise take (and, under the sanitizers, map) the full megabyte.
  uint32_t size = kDefaultBufferSize;
  struct stat st;
  // An empty file gives size 0: MakeBuffer then allocates one byte but the capacity stays 0, so
  // reads take the direct way in ReadThrough.
  if (mode == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < static_cast<off_t>(size))
    size = static_cast<uint32_t>(st.st_size);
  return SetBufferSize(size);
}

bool tBinaryFile::OpenRead(const std::string& name) { return Open(name, O_RDONLY, 0); }

bool tBinaryFile::OpenWrite(const std::string& name, uint32_t /*attributes*/) {
  return Open(name, O_WRONLY | O_CREAT | O_TRUNC, 1);
}

bool tBinaryFile::Close() {
  bool result = false;
  if (handle_ >= 0) {
    // Needs the handle still open; the descriptor is closed below even when this fails.
    bool flushed = Flush();
    result = mode_ == 1 ? flushed && ok_ != 0 : true;
    // A failing close may be the first report of a write that did not reach the disk.
    if (::close(handle_) != 0) {
      if (mode_ == 1) NoteWriteError();
      result = false;
    }
    handle_ = -1;
  }
  ok_ = 0;
  FreeBuffer();
  file_position_ = 0;
  read_as_size_ = 0;
  return result;
}

void tBinaryFile::FreeBuffer() {
  buffer_.reset();
  buffer_begin_ = cursor_ = data_end_ = buffer_end_ = nullptr;
}

bool tBinaryFile::SetBufferSize(uint32_t n) {
  Flush();
  if (mode_ == 1 && !buffer_begin_) {
    // A planned size of 1 makes WriteThrough send every non-empty write straight to the file.
    planned_size_ = n == 0 ? 1 : n;
    return true;
  }
  if (n != BufferCapacity() || !buffer_begin_) return MakeBuffer(n);
  return true;
}

bool tBinaryFile::MakeBuffer(uint32_t n) {
  FreeBuffer();
  // Whatever the old buffer held is gone by now, so callers flush first. With nothrow, a lack of
  // memory arrives as a null pointer and ends in ok_ = 0.
  buffer_.reset(new (std::nothrow) uint8_t[n == 0 ? 1 : n]);
  if (!buffer_) {
    ok_ = 0;
    return false;
  }
  buffer_begin_ = cursor_ = data_end_ = buffer_.get();
  buffer_end_ = buffer_begin_ + n;
  return true;
}

void tBinaryFile::ReadAs(uint64_t position, const uint8_t* bytes, uint32_t n) {
  read_as_at_ = position;
  read_as_size_ = std::min<uint32_t>(n, sizeof read_as_);
  std::memcpy(read_as_, bytes, read_as_size_);
}

int64_t tBinaryFile::ReadFully(void* destination, size_t n) {
  const IoCount count = ReadAll(handle_, destination, n);
  if (read_as_size_ != 0 && mode_ == 0) {
    // The bytes ReadAs gives, where they fall into what was read.
    const uint64_t start = static_cast<uint64_t>(file_position_);
    const uint64_t end = start + count.bytes;
    // With 4 bytes given for position 100 and a read of 10 bytes from 98, at runs from 100 to 103
    // and replaces destination[2] to destination[5].
    for (uint64_t at = std::max(start, read_as_at_); at < std::min(end, read_as_at_ + read_as_size_); ++at)
      static_cast<uint8_t*>(destination)[at - start] = read_as_[at - read_as_at_];
  }
  // Counted even when the read failed part way, since the descriptor has moved by those bytes.
  file_position_ += static_cast<int64_t>(count.bytes);
  return count.ok ? static_cast<int64_t>(count.bytes) : -1;
}

bool tBinaryFile::WriteFully(const void* source, size_t n) {
  const IoCount count = WriteAll(handle_, source, n);
  file_position_ += static_cast<int64_t>(count.bytes);
  if (!count.ok) NoteWriteError();
  return count.ok;
}

void tBinaryFile::NoteWriteError() {
  // Has to run before another system call changes errno. A 0 there becomes EIO, because 0 in
  // write_error_ means that no write failed.
  if (write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
}

// Uses up the buffered bytes, then reads the rest directly or refills and copies from the buffer.
// With 100 bytes buffered and a 1 MiB buffer, a request for 300 copies 100, refills and copies
// 200. On false the destination may already hold part of the data.
bool tBinaryFile::ReadThrough(void* destination, uint32_t n) {
  auto* out = static_cast<uint8_t*>(destination);
  size_t remainder = n;
  for (;;) {
    if (!ok_) return false;
    if (mode_ == 1) {
      ok_ = 0;
      return false;
    }
    if (remainder == 0) return true;

    size_t buffered = std::min<size_t>(remainder, static_cast<size_t>(data_end_ - cursor_));
    if (buffered != 0) std::memcpy(out, cursor_, buffered);
    cursor_ += buffered;
    out += buffered;
    remainder -= buffered;
    if (remainder == 0) return true;

    // Large remainders go straight into the destination; the buffer stays empty.
    if (remainder >= BufferCapacity()) {
      if (ReadFully(out, remainder) != static_cast<int64_t>(remainder)) {
        ok_ = 0;
        return false;
      }
      return true;
    }

    int64_t got = ReadFully(buffer_begin_, RefillSize(remainder));
    if (got <= 0) {
      ok_ = 0;
      return false;
    }
    cursor_ = buffer_begin_;
    data_end_ = buffer_begin_ + got;
    // A refill too short for the request is used up by the next round, which refills again; at the
    // end of the file that refill returns 0 and the read fails.
    if (remainder > static_cast<size_t>(got)) continue;
    std::memcpy(out, cursor_, remainder);
    cursor_ += remainder;
    return true;
  }
}

size_t tBinaryFile::RefillSize(size_t remainder) const {
  const size_t capacity = BufferCapacity();
  if (!after_seek_) return capacity;
  constexpr size_t kPage = 4096;
  const int64_t done = file_position_ - run_start_;
  // After a last run of 10000 bytes the first refill wants 10000, rounded up to 12288. Once those
  // are fetched, last_run_ - done is negative and done / 2 = 6144 takes over, rounded to 8192.
  const int64_t predicted = std::max<int64_t>(last_run_ - done, done / 2);
  const size_t want = std::max<size_t>(static_cast<size_t>(std::max<int64_t>(predicted, 0)), remainder);
  const size_t rounded = (want + kPage - 1) / kPage * kPage;
  return std::clamp<size_t>(rounded, kPage, capacity);
}

void tBinaryFile::SeekBeyondBuffer(int64_t position) {
  // Taken before the buffer is emptied, as the logical position depends on the unread bytes. A run
  // begun at 1000 and read up to 1600 gives last_run_ = 600, however far ahead the descriptor
  // stands.
  const int64_t here = file_position_ - (data_end_ - cursor_);
  cursor_ = data_end_ = buffer_begin_;
  last_run_ = here - run_start_;
  if (!SeekTo(position)) ok_ = 0;
  after_seek_ = true;
  run_start_ = position;
}

bool tBinaryFile::WriteThrough(const void* source, uint32_t n) {
  if (!ok_) return false;
  if (mode_ == 0) {
    ok_ = 0;
    return false;
  }
  if (!buffer_begin_) {
    if (n >= planned_size_) {
      if (!WriteFully(source, n)) ok_ = 0;
      return ok_ != 0;
    }
    if (!MakeBuffer(planned_size_)) return false;
  }
  // Pending bytes go out first, else a large block written directly would land in the file ahead
  // of bytes handed over earlier.
  if (cursor_ != buffer_begin_) {
    if (!WriteFully(buffer_begin_, static_cast<size_t>(cursor_ - buffer_begin_))) {
      ok_ = 0;
      return false;
    }
    cursor_ = buffer_begin_;
  }
  if (n >= BufferCapacity()) {
    if (!WriteFully(source, n)) ok_ = 0;
  } else {
    if (n != 0) std::memcpy(cursor_, source, n);
    cursor_ += n;
  }
  return ok_ != 0;
}

bool tBinaryFile::Flush() {
  if (mode_ == 1) {
    if (cursor_ != buffer_begin_ && !WriteFully(buffer_begin_, static_cast<size_t>(cursor_ - buffer_begin_))) {
      data_end_ = cursor_ = buffer_begin_;
      ok_ = 0;
      return false;
    }
    cursor_ = data_end_ = buffer_begin_;
    return true;
  }
  bool result = true;
  // The descriptor stands past the bytes not yet handed out: with 4096 fetched from offset 0 and
  // 100 consumed, 4096 - 3996 puts it back at 100.
  if (data_end_ != cursor_) result = SeekTo(file_position_ - (data_end_ - cursor_));
  cursor_ = data_end_ = buffer_begin_;
  return result;
}

bool tBinaryFile::SeekTo(int64_t position) {
  if (position < 0 || handle_ < 0) return false;
  if (::lseek(handle_, position, SEEK_SET) != position) return false;
  file_position_ = position;
  return true;
}

void tBinaryFile::Seek(int32_t offset, int origin) {
  if (!ok_) return;
  int64_t target = 0;
  switch (origin) {
    case 0:
      target = offset;
      break;
    case 1:
      // Forward within the read buffer: only the cursor moves.
      if (mode_ == 0 && offset >= 0 && offset < data_end_ - cursor_) {
        cursor_ += offset;
        return;
      }
      target = int64_t{Tell()} + offset;
      break;
    case 2: {
      // While writing, the pending bytes must reach the file first, or fstat's size would leave
      // them out.
      Flush();
      struct stat st;
      if (::fstat(handle_, &st) != 0) return;
      target = int64_t{st.st_size} + offset;
      break;
    }
    default:
      return;
  }
  // A reader's backward or absolute seek drops the buffer even when the target is still in memory;
  // only the forward move above keeps it.
  if (mode_ == 0 && target >= 0) {
    SeekBeyondBuffer(target);
  } else {
    Flush();
    SeekTo(target);
  }
}

// Moves n bytes from the source's file position to this file's position inside the kernel, so the
// bytes pass through no buffer of ours. The result is the bytes moved (fewer at the source's end), or
// -1 when the kernel cannot copy between these two files (the caller then copies through the buffer)
// or failed.
int64_t tBinaryFile::KernelCopy(tBinaryFile& source, size_t n) {
  size_t total = 0;
  int64_t result = 0;
  while (total < n) {
    // Null offsets make the kernel use and advance each descriptor's own position, so both files
    // must be flushed beforehand, as CopyFrom does.
    ssize_t moved = ::copy_file_range(source.handle_, nullptr, handle_, nullptr, n - total, 0);
    if (moved < 0) {
      if (errno == EINTR) continue;
      // Before the first byte the caller copies through the buffer, which meets the cause again.
      if (total != 0) NoteWriteError();
      result = -1;
      break;
    }
    if (moved == 0) break;
    total += static_cast<size_t>(moved);
  }
  source.file_position_ += static_cast<int64_t>(total);
  file_position_ += static_cast<int64_t>(total);
  // A failure after some bytes returns the short count instead, so CopyFrom stops rather than
  // copying the chunk again through the buffer.
  if (result < 0 && total == 0) return -1;
  return static_cast<int64_t>(total);
}

bool tBinaryFile::CopyFrom(tBinaryFile& source, uint32_t n, TProgressForm* progress) {
  if (!ok_ || !source.ok_) return false;
  if (!Flush() || !source.Flush()) return false;

  uint32_t running = progress ? progress->Position : 0;
  uint32_t remaining = n;
  // The kernel copies while it can; after its first refusal the chunks go through the buffer.
  bool kernel = true;
  while (remaining > 0) {
    // With the default size, 2.5 MiB are copied as chunks of 1, 1 and 0.5 MiB.
    uint32_t chunk = std::min(remaining, BufferCapacity());
    if (chunk == 0) break;
    int64_t got = kernel ? KernelCopy(source, chunk) : -1;
    if (got < 0) {
      kernel = false;
      if (!buffer_begin_ && !MakeBuffer(planned_size_)) break;
      // The buffer was emptied by Flush and serves only as a carrier: cursor_ stays at its start,
      // so nothing is left pending after WriteFully.
      got = source.ReadFully(buffer_begin_, chunk);
      if (got < 0) {
        source.ok_ = 0;
        break;
      }
      if (got < chunk) break;
      if (!WriteFully(buffer_begin_, chunk)) break;
    } else if (got < chunk) {
      break;
    }
    remaining -= chunk;
    if (progress) {
      running += chunk;
      // A cancel reported after the last chunk changes nothing, as remaining is already 0 and the
      // copy counts as complete.
      if (!progress->SetProgress(running)) break;
    }
  }
  if (remaining > 0) {
    ok_ = 0;
    return false;
  }
  return true;
}

// ---- tInOutBinaryFile -----------------------------------------------------------------------------

tInOutBinaryFile::~tInOutBinaryFile() { Close(); }

bool tInOutBinaryFile::Open(const std::string& name) {
  Close();
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  uint32_t sector = GetSectorSize(name);
  // Must not be 0, since ReserveWindow divides by twice this figure.
  block_size_ = sector != 0 ? sector : 65536;
  return true;
}

bool tInOutBinaryFile::Close() {
  bool result = Flush();
  if (handle_ >= 0) {
    if (::close(handle_) != 0) result = false;
    handle_ = -1;
  }
  buffer_.reset();
  window_offset_ = 0;
  half_window_ = 0;
  buffer_begin_ = data_end_ = buffer_end_ = dirty_begin_ = dirty_end_ = nullptr;
  return result;
}

bool tInOutBinaryFile::Flush() {
  // An empty range has its begin at data_end_ and its end at buffer_begin_, so the difference is
  // zero or negative.
  if (dirty_end_ - dirty_begin_ < 1) return true;
  bool result = handle_ >= 0;
  if (result) {
    const size_t size = static_cast<size_t>(dirty_end_ - dirty_begin_);
    // Changed bytes that begin 100 into a window loaded from 8192 go to file position 8292.
    const int64_t position = int64_t{window_offset_} + (dirty_begin_ - buffer_begin_);
    result = WriteAllAt(handle_, dirty_begin_, size, position).ok;
  }
  ResetChangedRange();
  return result;
}

bool tInOutBinaryFile::ReserveWindow(uint32_t n) {
  if (n <= WindowCapacity() && buffer_begin_) return true;
  // Changed bytes would go with the old buffer.
  bool flushed = Flush();
  buffer_.reset();
  buffer_begin_ = data_end_ = buffer_end_ = nullptr;
  uint64_t granule = uint64_t{block_size_} * 2;
  // Rounds up to whole pairs of blocks, so that half a window is a whole number of blocks: with
  // blocks of 4096, 10000 bytes give 16384 and a half window of 8192.
  uint64_t size = std::max<uint64_t>((uint64_t{n} + granule - 1) / granule * granule, granule);
  if (size > UINT32_MAX) size = uint64_t{UINT32_MAX} / granule * granule;
  if (size < n) {
    ResetChangedRange();
    return false;
  }
  buffer_.reset(new (std::nothrow) uint8_t[size]);
  if (!buffer_) {
    half_window_ = 0;
    ResetChangedRange();
    return false;
  }
  buffer_begin_ = buffer_.get();
  data_end_ = buffer_end_ = buffer_begin_ + size;
  half_window_ = static_cast<uint32_t>(size / 2);
  ResetChangedRange();
  return flushed;
}

bool tInOutBinaryFile::LoadWindow(uint32_t offset, uint32_t n) {
  bool result = Flush();
  if (!ReserveWindow(n)) return false;
  // Set only after the flush above, which works out the file position of the changed bytes from
  // the old offset.
  window_offset_ = offset;
  const IoCount count = ReadAllAt(handle_, buffer_begin_, n, int64_t{offset});
  if (!count.ok) result = false;
  const size_t total = count.bytes;
  // Near the end of the file fewer bytes arrive than asked for; that is no failure here, and Map
  // checks the count.
  data_end_ = buffer_begin_ + total;
  ResetChangedRange();
  return result;
}

// An address from an earlier call no longer holds once the window moves or grows, and changes made
// through it must be marked before then or they are lost.
uint8_t* tInOutBinaryFile::Map(uint32_t offset, uint32_t n) {
  if (buffer_begin_ && offset >= window_offset_ && uint64_t{offset - window_offset_} + n <= LoadedBytes())
    return buffer_begin_ + (offset - window_offset_);

  if (n > WindowCapacity() && !ReserveWindow(n)) return nullptr;
  // Starts the window on a half-window boundary, which keeps some bytes before the offset mapped
  // too. In a full window of 8192, offset 10000 with n = 100 steps back 1808 and loads from 8192;
  // with n = 7000, 8808 would not fit, so loading starts at 10000 itself.
  uint32_t back_step = half_window_ != 0 ? offset % half_window_ : 0;
  if (uint64_t{n} + back_step > LoadedBytes()) back_step = 0;
  if (!LoadWindow(offset - back_step, WindowCapacity())) return nullptr;
  if (uint64_t{back_step} + n > LoadedBytes()) return nullptr;
  return buffer_begin_ + back_step;
}

}  // namespace qv
