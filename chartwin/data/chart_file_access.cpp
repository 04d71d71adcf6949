/*
 * Serves bytes of a data file from a memory window over part or the whole of one byte range. File
 * reads go through ReadAt, which sets what it cannot read to zero and lowers the readable end. The
 * window is read at opening or later in steps; filled_ is raised after the bytes are written, with
 * release order, so that a reader loading it with acquire order sees them. fill_mutex_ lets one
 * thread at a time extend a window being read, while mutex_ guards the bytes that GetData hands
 * out.
 */
#include "chartwin/data/chart_file_access.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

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
  bytes_read_.store(0, std::memory_order_relaxed);
  readable_end_.store(INT64_MAX, std::memory_order_release);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  const uint32_t sector = GetSectorSize(file_name);
  sector_size_ = sector != 0 ? sector : 65536;
  struct stat st {};
  file_size_ = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

void tFastBinaryInputFile::Close() {
  // bytes_read_ and readable_end_ keep their values until the next Open resets them; ReadableEnd
  // tests fd_ and gives 0 meanwhile.
  if (fd_ < 0) return;
  CloseFile(fd_);
  fd_ = -1;
  sector_size_ = 0;
  file_size_ = 0;
}

bool tFastBinaryInputFile::ReadAt(int64_t offset, void* buffer, size_t count) {
  size_t got = 0;
  if (fd_ >= 0 && offset >= 0) {
    bytes_read_.fetch_add(count, std::memory_order_relaxed);
    got = ReadAllAt(fd_, buffer, count, offset).bytes;
  }
  // With a file of 1000 bytes, 200 bytes asked at 900 give got = 100: the last 100 bytes of the
  // buffer become 0 and the readable end drops to 1000. A closed file or a negative offset clears
  // the whole buffer and leaves the readable end alone.
  if (got < count) {
    std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
    if (fd_ >= 0 && offset >= 0) {
      const int64_t end = offset + static_cast<int64_t>(got);
      int64_t known = readable_end_.load(std::memory_order_relaxed);
      // Keeps the minimum over all threads: a failed exchange reloads known, and the loop ends
      // once another thread has stored an end as low as this one.
      while (end < known && !readable_end_.compare_exchange_weak(known, end, std::memory_order_acq_rel)) {
      }
    }
  }
  return got == count;
}

// With 100 MB available and a range of 500 MB the window is 84 MB; with 20,000 bytes available it
// is 65,536. The range is applied last, so a range of 1000 bytes gets 1000 and not the minimum.
int64_t tInputFileCache::FirstWindowSize(uint64_t available, int64_t range_length) {
  if (range_length <= 0) return 0;
  uint64_t wanted = available > static_cast<uint64_t>(kMemoryReserve) ? available - kMemoryReserve : available;
  wanted = std::max<uint64_t>(wanted, kMinimumWindow);
  return static_cast<int64_t>(std::min<uint64_t>(wanted, static_cast<uint64_t>(range_length)));
}

// The alignment must be the one WindowBuffer allocated with; aligned new and delete have to match.
void tInputFileCache::FreeWindow::operator()(uint8_t* bytes) const { ::operator delete[](bytes, kHugePage); }

// The request for large pages covers whole 2 MB pieces: a window of 5 MB asks for them on its
// first 4 MB.
std::unique_ptr<uint8_t[], tInputFileCache::FreeWindow> tInputFileCache::WindowBuffer(size_t size) {
  std::unique_ptr<uint8_t[], FreeWindow> bytes(static_cast<uint8_t*>(::operator new[](size, kHugePage, std::nothrow)));
  // Large pages: a window of hundreds of megabytes otherwise has hundreds of thousands of pages, and
  // the first look at each after the read filled it costs several microseconds on some systems (the
  // first scan of a freshly read window took ten times as long as the next). A system without large
  // pages ignores the request.
  if (bytes != nullptr && size >= static_cast<size_t>(kHugePage)) {
    ::madvise(bytes.get(), size & ~(static_cast<size_t>(kHugePage) - 1), MADV_HUGEPAGE);
  }
  return bytes;
}

bool tInputFileCache::Open(tFastBinaryInputFile* file, int64_t range_start, int64_t range_end, Fill fill) {
  Close();
  file_ = file;
  range_start_ = range_start;
  range_end_ = range_end;
  range_length_ = range_end - range_start;
  reads_complete_ = true;
  if (range_length_ <= 0) return false;
  int64_t size = FirstWindowSize(AvailablePhysicalMemory(), range_length_);
  // A refused allocation is tried again at half the size. The test comes before the halving, so
  // the last try may lie below the minimum: 100,000 is followed by 50,000.
  for (;;) {
    buffer_ = WindowBuffer(static_cast<size_t>(size));
    if (buffer_ != nullptr) break;
    if (size <= kMinimumWindow) {
      Close();
      return false;
    }
    size /= 2;
  }
  window_size_ = size;
  // A window as long as the range has one possible place, so GetData never moves it; HeldBytes
  // relies on this to hand out bytes without the lock.
  whole_range_held_ = window_size_ == range_length_;
  window_start_ = range_start_;
  window_end_ = range_start_ + window_size_;
  if (fill == Fill::AtOpen) ReadWindow();
  return true;
}

// Overwrites the buffer in place, so addresses given out earlier now show other bytes. The window
// counts as filled even after a short read, its missing bytes being 0.
void tInputFileCache::ReadWindow() {
  if (file_ == nullptr || !file_->ReadAt(window_start_, buffer_.get(), static_cast<size_t>(window_size_))) {
    if (file_ == nullptr) std::memset(buffer_.get(), 0, static_cast<size_t>(window_size_));
    reads_complete_ = false;
  }
  filled_.store(window_size_, std::memory_order_release);
}

bool tInputFileCache::FillWindow(const std::atomic<bool>& stop) {
  if (WindowFilled()) return true;
  // Trying the lock every millisecond keeps stop effective while another thread reads; a blocking
  // lock would not notice it.
  std::unique_lock fill(fill_mutex_, std::defer_lock);
  while (!fill.try_lock()) {
    if (stop) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int64_t done = filled_.load(std::memory_order_acquire); done < window_size_;) {
    if (stop) return false;
    const int64_t step = std::min(kFillStep, window_size_ - done);
    uint8_t* const at = buffer_.get() + done;
    if (file_ == nullptr || !file_->ReadAt(window_start_ + done, at, static_cast<size_t>(step))) {
      // The file gives no more (moved away, cut, failing): the rest is not read step by step, each
      // failing again. The step keeps what the file gave of it.
      if (file_ == nullptr) std::memset(at, 0, static_cast<size_t>(step));
      std::memset(at + step, 0, static_cast<size_t>(window_size_ - done - step));
      reads_complete_ = false;
      done = window_size_;
    } else {
      done += step;
    }
    filled_.store(done, std::memory_order_release);
  }
  // The bytes read from the file on the way are in the window now.
  std::lock_guard lock(mutex_);
  // Done under mutex_, since a reader holding it may still be using an address from PassingData.
  for (Passing& passing : passing_) passing = Passing();
  return true;
}

double tInputFileCache::FilledFraction() const {
  return window_size_ > 0 ? static_cast<double>(filled_.load(std::memory_order_acquire)) / window_size_ : 1.0;
}

// A request must lie wholly in one buffer to be served from it. Otherwise the buffer with the
// lowest use number is read anew; unused buffers carry 0 and go first.
const uint8_t* tInputFileCache::PassingData(int64_t offset, int64_t count) {
  if (offset + count > range_end_) return nullptr;
  Passing* oldest = &passing_[0];
  for (Passing& passing : passing_) {
    const int64_t held = static_cast<int64_t>(passing.bytes.size());
    if (offset >= passing.start && offset + count <= passing.start + held) {
      passing.used = ++passing_uses_;
      return passing.bytes.data() + (offset - passing.start);
    }
    if (passing.used < oldest->used) oldest = &passing;
  }
  Passing& passing = *oldest;
  const int64_t size = std::min(std::max(count, kPassingRead), range_end_ - offset);
  passing.bytes.resize(static_cast<size_t>(size));
  passing.start = offset;
  passing.used = ++passing_uses_;
  if (file_ == nullptr) {
    std::memset(passing.bytes.data(), 0, passing.bytes.size());
    reads_complete_ = false;
  } else if (!file_->ReadAt(offset, passing.bytes.data(), passing.bytes.size())) {
    reads_complete_ = false;
  }
  return passing.bytes.data();
}

// With 3 MB read, a request ending at 3.5 MB reads on to 4 MB, while one ending at 5 MB is refused
// because it lies more than 1 MB ahead.
bool tInputFileCache::ReadWindowOnTo(int64_t end) {
  const int64_t wanted = end - window_start_;
  if (wanted > window_size_) return false;
  for (;;) {
    int64_t done = filled_.load(std::memory_order_acquire);
    if (done >= wanted) return true;
    if (wanted - done > kPassingRead) return false;
    std::unique_lock fill(fill_mutex_, std::try_to_lock);
    if (!fill.owns_lock()) {
      // Another thread reads the window and passes here within a step, or stops and leaves it to us.
      // It takes no lock a reader holds before the window is whole.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    // The count is loaded again under the lock, as another thread may have read on between the
    // first load and the lock.
    done = filled_.load(std::memory_order_acquire);
    if (done >= wanted) return true;
    // On to the bytes wanted and what follows up to a passing read: a reader walking on reads on.
    const int64_t target = std::min(window_size_, std::max(wanted, done + kPassingRead));
    uint8_t* const at = buffer_.get() + done;
    const size_t step = static_cast<size_t>(target - done);
    if (file_ == nullptr) {
      std::memset(at, 0, step);
      reads_complete_ = false;
    } else if (!file_->ReadAt(window_start_ + done, at, step)) {
      reads_complete_ = false;
    }
    filled_.store(target, std::memory_order_release);
    return true;
  }
}

const uint8_t* tInputFileCache::GetData(int64_t offset, size_t count) {
  if (buffer_ == nullptr || offset < range_start_) return nullptr;
  const int64_t n = static_cast<int64_t>(count);
  const int64_t filled_end = window_start_ + filled_.load(std::memory_order_acquire);
  if (offset >= window_start_ && offset + n <= filled_end) return buffer_.get() + (offset - window_start_);
  // A window being read stays where it is.
  if (filled_end < window_end_) {
    if (offset >= window_start_ && ReadWindowOnTo(offset + n)) return buffer_.get() + (offset - window_start_);
    return PassingData(offset, n);
  }
  // Centres the window on the offset and shifts it back inside the range. For a range of 0 to 1000
  // and a window of 200, offset 500 gives 400 to 600, offset 950 gives 800 to 1000 and offset 30
  // gives 0 to 200.
  int64_t start = offset - window_size_ / 2;
  if (start < range_start_) start = range_start_;
  if (start + window_size_ > range_end_) start = range_end_ - window_size_;
  if (start != window_start_) {
    window_start_ = start;
    window_end_ = start + window_size_;
    ReadWindow();
  }
  // In the middle of the range only half the window lies behind the offset: with the window at 400
  // to 600, 150 bytes at 500 do not fit.
  if (offset + n > window_end_) return nullptr;
  return buffer_.get() + (offset - window_start_);
}

bool tInputFileCache::Read(int64_t offset, void* destination, size_t count) {
  const int64_t n = static_cast<int64_t>(count);
  const int64_t filled_end = window_start_ + filled_.load(std::memory_order_acquire);
  if (buffer_ != nullptr && offset >= window_start_ && offset + n <= filled_end) {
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
  filled_.store(0, std::memory_order_release);
  for (Passing& passing : passing_) passing = Passing();
  whole_range_held_ = false;
}

}  // namespace qv::chartwin
