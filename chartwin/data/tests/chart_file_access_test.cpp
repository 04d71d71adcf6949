#include "chartwin/data/chart_file_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <fstream>
#include <vector>

#include "platform/memory_status.h"
#include "platform/scoped_override.h"
#include "testing/scratch_directory.h"

namespace qv::chartwin {
namespace {

constexpr int64_t kMiB = 1024 * 1024;

uint64_t g_free_memory = 0;
uint64_t FakeFreeMemory() { return g_free_memory; }

class ChartFileAccess : public ::testing::Test {
 protected:
  // A file of n bytes whose byte k is a function of k, so that any misplaced byte shows.
  std::string MakeFile(const std::string& name, size_t n) {
    bytes_.resize(n);
    for (size_t k = 0; k < n; ++k) bytes_[k] = static_cast<uint8_t>((k * 2654435761u) >> 13);
    const std::string path = scratch_.File(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()),
                                                static_cast<std::streamsize>(n));
    return path;
  }
  void SetFreeMemory(uint64_t bytes) { g_free_memory = bytes; }

  testing::ScratchDirectory scratch_;
  std::vector<uint8_t> bytes_;
  ScopedOverride<MemoryStatusQuery> memory_{SetMemoryStatusQuery, &FakeFreeMemory};
};

TEST_F(ChartFileAccess, WindowSizeFollowsFreeMemoryWithReserveAndMinimum) {
  const std::string path = MakeFile("data.bin", 64 * 1024 + 10);
  tFastBinaryInputFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.FileSize(), 64u * 1024 + 10);
  EXPECT_GT(file.SectorSize(), 0u);
  struct Case {
    uint64_t free;
    int64_t range_length;
    int64_t window;
  } cases[] = {
      {4096 * kMiB, 1000, 1000},                // a small range is held whole
      {16 * kMiB + 100, 20 * kMiB, 65536},      // just above the reserve: the minimum
      {16 * kMiB + 100, 1000, 1000},            // ... or the range when that is smaller
      {16 * kMiB, 20 * kMiB, 16 * kMiB},        // at or below the reserve: all that is free
      {10 * kMiB, 20 * kMiB, 10 * kMiB},
      {10 * kMiB, 3 * kMiB, 3 * kMiB},
      {1000, 20 * kMiB, 65536},                 // never below the minimum
      {17 * kMiB, 20 * kMiB, 1 * kMiB},         // the reserve is kept
      {(uint64_t{1} << 36) + 16 * kMiB, 5 * 1024 * kMiB, 5 * 1024 * kMiB},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    SCOPED_TRACE(c.range_length);
    EXPECT_EQ(tInputFileCache::FirstWindowSize(c.free, c.range_length), c.window);
    if (c.window > 64 * kMiB) continue;  // no test allocates gigabytes
    SetFreeMemory(c.free);
    tInputFileCache cache;
    ASSERT_TRUE(cache.Open(&file, 10, 10 + c.range_length));
    EXPECT_EQ(cache.WindowSize(), c.window);
    EXPECT_EQ(cache.WholeRangeHeld(), c.window == c.range_length);
    EXPECT_EQ(cache.WindowStart(), 10);
    EXPECT_EQ(cache.RangeLength(), c.range_length);
  }
  SetFreeMemory(4096 * kMiB);
  tInputFileCache cache;
  EXPECT_FALSE(cache.Open(&file, 100, 100));
  EXPECT_FALSE(cache.Open(&file, 100, 50));
  EXPECT_EQ(cache.Buffer(), nullptr);
}

TEST_F(ChartFileAccess, MissRecentresClampedToTheRangeAndReadsAroundTheWindowKeepIt) {
  const int64_t n = 1 * kMiB;
  const std::string path = MakeFile("data.bin", static_cast<size_t>(n));
  tFastBinaryInputFile file;
  ASSERT_TRUE(file.Open(path));
  SetFreeMemory(16 * kMiB + 1);  // a window of 65,536 bytes
  tInputFileCache cache;
  const int64_t start = 1000, end = n - 1000;
  ASSERT_TRUE(cache.Open(&file, start, end));
  ASSERT_EQ(cache.WindowSize(), 65536);
  ASSERT_FALSE(cache.WholeRangeHeld());

  // In the middle: centred on the request.
  const uint8_t* p = cache.GetData(500000, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(cache.WindowStart(), 500000 - 32768);
  EXPECT_EQ(std::memcmp(p, &bytes_[500000], 16), 0);
  // Near the start: the window starts at the range start, not before.
  p = cache.GetData(start + 5, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(cache.WindowStart(), start);
  EXPECT_EQ(std::memcmp(p, &bytes_[start + 5], 8), 0);
  // Near the end: the window ends at the range end; a request passing it gives nothing.
  p = cache.GetData(end - 8, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(cache.WindowEnd(), end);
  EXPECT_EQ(std::memcmp(p, &bytes_[end - 8], 8), 0);
  EXPECT_EQ(cache.GetData(end - 4, 8), nullptr);
  EXPECT_EQ(cache.GetData(start - 1, 4), nullptr);

  // Scattered reads go around the window.
  const int64_t window_start = cache.WindowStart();
  uint8_t out[32];
  EXPECT_TRUE(cache.Read(start + 10, out, sizeof out));
  EXPECT_EQ(std::memcmp(out, &bytes_[start + 10], sizeof out), 0);
  EXPECT_TRUE(cache.Read(end - 20, out, 16));
  EXPECT_EQ(std::memcmp(out, &bytes_[end - 20], 16), 0);
  EXPECT_EQ(cache.WindowStart(), window_start);
  EXPECT_TRUE(cache.ReadsComplete());

  cache.Close();
  EXPECT_EQ(cache.Buffer(), nullptr);
  EXPECT_EQ(cache.WindowSize(), 0);
  EXPECT_EQ(cache.RangeEnd(), end);
}

TEST_F(ChartFileAccess, ScanningALargeFileBothWaysMatchesTheFile) {
  const size_t n = 64 * kMiB;
  const std::string path = MakeFile("large.bin", n);
  tFastBinaryInputFile file;
  ASSERT_TRUE(file.Open(path));
  SetFreeMemory(16 * kMiB + 3 * kMiB + 12345);  // an odd window: requests straddle its edges
  tInputFileCache cache;
  const int64_t start = 37, record = 4093;
  const int64_t records = (static_cast<int64_t>(n) - start) / record;
  ASSERT_TRUE(cache.Open(&file, start, start + records * record));
  ASSERT_FALSE(cache.WholeRangeHeld());
  int64_t mismatches = 0;
  for (int64_t r = 0; r < records; ++r) {
    const uint8_t* p = cache.GetData(start + r * record, record);
    if (p == nullptr || std::memcmp(p, &bytes_[start + r * record], record) != 0) ++mismatches;
  }
  for (int64_t r = records - 1; r >= 0; --r) {
    const uint8_t* p = cache.GetData(start + r * record, record);
    if (p == nullptr || std::memcmp(p, &bytes_[start + r * record], record) != 0) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_TRUE(cache.ReadsComplete());
}

TEST_F(ChartFileAccess, ShortReadsGiveZerosAndSaySo) {
  const std::string path = MakeFile("short.bin", 70000);
  tFastBinaryInputFile file;
  EXPECT_FALSE(file.Open(scratch_.File("missing.bin")));
  EXPECT_FALSE(file.IsOpen());
  uint8_t out[8];
  std::memset(out, 0x55, sizeof out);
  EXPECT_FALSE(file.ReadAt(0, out, sizeof out));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(file.ReadableEnd(), 0) << "a file that did not open gives nothing";

  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.ReadableEnd(), INT64_MAX);
  std::memset(out, 0x55, sizeof out);
  EXPECT_FALSE(file.ReadAt(69996, out, sizeof out));
  EXPECT_EQ(std::memcmp(out, &bytes_[69996], 4), 0);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[7], 0);
  EXPECT_EQ(file.ReadableEnd(), 70000) << "the first byte the read could not give";
  EXPECT_FALSE(file.ReadAt(80000, out, sizeof out));
  EXPECT_EQ(file.ReadableEnd(), 70000) << "a later failure further on does not move it";

  // A range that claims more than the file holds.
  SetFreeMemory(4096 * kMiB);
  tInputFileCache cache;
  ASSERT_TRUE(cache.Open(&file, 0, 80000));
  EXPECT_FALSE(cache.ReadsComplete());
  const uint8_t* p = cache.GetData(69990, 20);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, &bytes_[69990], 10), 0);
  EXPECT_EQ(p[10], 0);
  EXPECT_EQ(p[19], 0);
}

// A data file cut (or moved away and gone) under a window read later: the read stops at the first step
// the file cannot give, rather than asking the file for every step of the rest.
TEST_F(ChartFileAccess, AWindowReadLaterStopsAtTheFirstStepTheFileCannotGive) {
  const int64_t n = tInputFileCache::kFillStep + 1000;
  const std::string path = MakeFile("cut.bin", static_cast<size_t>(n));
  tFastBinaryInputFile file;
  ASSERT_TRUE(file.Open(path));
  SetFreeMemory(4096 * kMiB);
  tInputFileCache cache;
  ASSERT_TRUE(cache.Open(&file, 0, 16 * tInputFileCache::kFillStep, tInputFileCache::Fill::Later));
  const std::atomic<bool> go_on{false};
  EXPECT_TRUE(cache.FillWindow(go_on));
  EXPECT_TRUE(cache.WindowFilled());
  EXPECT_FALSE(cache.ReadsComplete());
  EXPECT_EQ(cache.ReadableEnd(), n);
  EXPECT_LE(file.BytesRead(), static_cast<uint64_t>(2 * tInputFileCache::kFillStep));
  const uint8_t* held = cache.HeldBytes(0, 16 * tInputFileCache::kFillStep);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(std::memcmp(held, bytes_.data(), static_cast<size_t>(n)), 0);
  EXPECT_EQ(held[n], 0);
  EXPECT_EQ(held[16 * tInputFileCache::kFillStep - 1], 0);
}

// A window opened for a later read leaves the reading to whoever calls FillWindow (the chart's worker):
// meanwhile readers get the file's bytes straight from it and the window stays where it is; a read
// told to stop reads nothing more, two threads filling at once read it once, and afterwards the whole
// range is held without the lock. A range longer than the file reads zeros there and says so.
TEST_F(ChartFileAccess, AWindowReadLaterGivesTheFilesBytesBeforeDuringAndAfterItsRead) {
  // Two fill steps at least, and readers in the middle and at the end more than a passing read
  // beyond the part a reader at the start reads.
  const int64_t n = std::max(2 * tInputFileCache::kFillStep, 8 * tInputFileCache::kPassingRead) + 12345;
  const std::string path = MakeFile("later.bin", static_cast<size_t>(n));
  tFastBinaryInputFile file;
  ASSERT_TRUE(file.Open(path));
  SetFreeMemory(4096 * kMiB);
  tInputFileCache cache;
  const int64_t start = 100, end = n + 50;  // 50 bytes past the file's end
  ASSERT_TRUE(cache.Open(&file, start, end, tInputFileCache::Fill::Later));
  ASSERT_TRUE(cache.WholeRangeHeld());
  EXPECT_FALSE(cache.WindowFilled());
  EXPECT_EQ(cache.FilledFraction(), 0.0);
  EXPECT_EQ(cache.HeldBytes(start, 8), nullptr);
  auto check = [&](int64_t offset, size_t count) {
    std::lock_guard lock(cache.Mutex());
    const uint8_t* p = cache.GetData(offset, count);
    if (p == nullptr) return false;
    std::vector<uint8_t> copy(count);
    cache.Read(offset, copy.data(), count);
    for (size_t k = 0; k < count; ++k) {
      const uint8_t expected = offset + static_cast<int64_t>(k) < n ? bytes_[static_cast<size_t>(offset) + k] : 0;
      if (p[k] != expected || copy[k] != expected) return false;
    }
    return true;
  };
  for (const int64_t offset : {start, n / 2, n - 4096, start + 7, end - 4096}) EXPECT_TRUE(check(offset, 4096)) << offset;
  EXPECT_EQ(cache.WindowStart(), start);
  EXPECT_FALSE(cache.WindowFilled()) << "readers far from the part read do not read the window";
  const double read_by_readers = cache.FilledFraction();
  EXPECT_GT(read_by_readers, 0.0) << "a reader at the window's start took its read on";
  EXPECT_LT(read_by_readers, 0.5);

  const std::atomic<bool> stop{true}, go_on{false};
  EXPECT_FALSE(cache.FillWindow(stop));
  EXPECT_EQ(cache.FilledFraction(), read_by_readers);

  // Two fillers and a reader at once.
  std::atomic<int> mismatches{0};
  std::atomic<bool> filled_a{false}, filled_b{false};
  std::thread a([&] { filled_a = cache.FillWindow(go_on); });
  std::thread b([&] { filled_b = cache.FillWindow(go_on); });
  for (int64_t offset = start; offset + 65536 <= end; offset += 65536 * 7) mismatches += check(offset, 65536) ? 0 : 1;
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_TRUE(filled_a && filled_b);
  EXPECT_TRUE(cache.WindowFilled());
  EXPECT_EQ(cache.FilledFraction(), 1.0);
  const uint8_t* held = cache.HeldBytes(start, end - start);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(std::memcmp(held, &bytes_[start], static_cast<size_t>(n - start)), 0);
  EXPECT_EQ(held[end - start - 1], 0);
  EXPECT_FALSE(cache.ReadsComplete());
}

// Readers taking turns at different places while the window is read (the curves of a printout
// started during the read, each walking the file from its start) read each byte of the file about
// once, the window's own read included, and get the file's bytes: with the window read alongside on
// another thread, and without.
TEST_F(ChartFileAccess, ReadersTakingTurnsDuringTheWindowsReadReadEachByteAboutOnce) {
  const int64_t n = 6 * tInputFileCache::kFillStep + 4321;
  const std::string path = MakeFile("turns.bin", static_cast<size_t>(n));
  SetFreeMemory(4096 * kMiB);
  for (const bool alongside : {false, true}) {
    SCOPED_TRACE(alongside ? "read alongside" : "read afterwards");
    tFastBinaryInputFile file;
    ASSERT_TRUE(file.Open(path));
    tInputFileCache cache;
    ASSERT_TRUE(cache.Open(&file, 0, n, tInputFileCache::Fill::Later));
    const std::atomic<bool> go_on{false};
    std::atomic<bool> filled{false};
    std::thread worker;
    if (alongside) worker = std::thread([&] { filled = cache.FillWindow(go_on); });
    // Three readers, 1.5 MiB apart, take turns on records of 4 KiB.
    constexpr int64_t kRecord = 4096, kLag = 3 * kMiB / 2;
    int mismatches = 0;
    for (int64_t at = 0; at + kRecord <= n + 2 * kLag; at += kRecord) {
      for (int reader = 0; reader < 3; ++reader) {
        const int64_t offset = at - reader * kLag;
        if (offset < 0 || offset + kRecord > n) continue;
        std::lock_guard lock(cache.Mutex());
        const uint8_t* p = cache.GetData(offset, kRecord);
        mismatches += p == nullptr || std::memcmp(p, &bytes_[static_cast<size_t>(offset)], kRecord) != 0;
      }
    }
    if (alongside) worker.join();
    if (!alongside) filled = cache.FillWindow(go_on);
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(filled);
    EXPECT_LE(static_cast<double>(file.BytesRead()), 1.5 * static_cast<double>(n));
  }
}

}  // namespace
}  // namespace qv::chartwin
