#include "chartwin/data/chart_file_access.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "model/files/disk_space.h"
#include "platform/file_io.h"
#include "platform/memory_status.h"

namespace qv::chartwin {

tFastBinaryInputFile::~tFastBinaryInputFile() { Close(); }

bool tFastBinaryInputFile::Open(const std::string& file_name) {
  Close();
  const int fd = OpenFile(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  fd_ = fd;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  const uint32_t sector = GetSectorSize(file_name);
  sector_size_ = sector != 0 ? sector : 65536;
  struct stat st {};
  file_size_ = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

void tFastBinaryInputFile::Close() {
  if (fd_ < 0) return;
  CloseFile(fd_);
  fd_ = -1;
  sector_size_ = 0;
  file_size_ = 0;
}

bool tFastBinaryInputFile::ReadAt(int64_t offset, void* buffer, size_t count) {
  size_t got = 0;
  if (fd_ >= 0 && offset >= 0) got = ReadAllAt(fd_, buffer, count, offset).bytes;
  if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
  return got == count;
}

int64_t tInputFileCache::FirstWindowSize(uint64_t available, int64_t range_length) {
  if (range_length <= 0) return 0;
  uint64_t wanted = available > static_cast<uint64_t>(kMemoryReserve) ? available - kMemoryReserve : available;
  wanted = std::max<uint64_t>(wanted, kMinimumWindow);
  return static_cast<int64_t>(std::min<uint64_t>(wanted, static_cast<uint64_t>(range_length)));
}

bool tInputFileCache::Open(tFastBinaryInputFile* file, int64_t range_start, int64_t range_end) {
  Close();
  file_ = file;
  range_start_ = range_start;
  range_end_ = range_end;
  range_length_ = range_end - range_start;
  reads_complete_ = true;
  if (range_length_ <= 0) return false;
  int64_t size = FirstWindowSize(AvailablePhysicalMemory(), range_length_);
  for (;;) {
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (buffer_ != nullptr) break;
    if (size <= kMinimumWindow) {
      Close();
      return false;
    }
    size /= 2;
  }
  window_size_ = size;
  whole_range_held_ = window_size_ == range_length_;
  window_start_ = range_start_;
  window_end_ = range_start_ + window_size_;
  FillWindow();
  return true;
}

void tInputFileCache::FillWindow() {
  if (file_ == nullptr || !file_->ReadAt(window_start_, buffer_.get(), static_cast<size_t>(window_size_))) {
    if (file_ == nullptr) std::memset(buffer_.get(), 0, static_cast<size_t>(window_size_));
    reads_complete_ = false;
  }
}

const uint8_t* tInputFileCache::GetData(int64_t offset, size_t count) {
  if (buffer_ == nullptr || offset < range_start_) return nullptr;
  const int64_t n = static_cast<int64_t>(count);
  if (offset >= window_start_ && offset + n <= window_end_) return buffer_.get() + (offset - window_start_);
  int64_t start = offset - window_size_ / 2;
  if (start < range_start_) start = range_start_;
  if (start + window_size_ > range_end_) start = range_end_ - window_size_;
  if (start != window_start_) {
    window_start_ = start;
    window_end_ = start + window_size_;
    FillWindow();
  }
  if (offset + n > window_end_) return nullptr;
  return buffer_.get() + (offset - window_start_);
}

bool tInputFileCache::Read(int64_t offset, void* destination, size_t count) {
  const int64_t n = static_cast<int64_t>(count);
  if (buffer_ != nullptr && offset >= window_start_ && offset + n <= window_end_) {
    std::memcpy(destination, buffer_.get() + (offset - window_start_), count);
    return true;
  }
  if (file_ == nullptr) {
    std::memset(destination, 0, count);
    return false;
  }
  return file_->ReadAt(offset, destination, count);
}

void tInputFileCache::Close() {
  buffer_.reset();
  window_start_ = window_end_ = window_size_ = 0;
  whole_range_held_ = false;
}

}  // namespace qv::chartwin
