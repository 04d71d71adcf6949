#include "model/files/binary_file.h"

#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/files/disk_space.h"
#include "model/ui/ui_services.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

std::string Pattern(size_t n, unsigned seed = 0) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
  return bytes;
}

std::string Contents(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

// Changes bytes of a file behind the object's back, to tell buffered bytes from bytes read anew.
void Overwrite(const std::string& path, size_t offset, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

class BinaryFileTest : public ::testing::Test {
 protected:
  std::string MakeFile(const std::string& name, const std::string& bytes) {
    std::string path = scratch.File(name);
    EXPECT_TRUE(ReplaceFileContents(path, bytes));
    return path;
  }
  std::string ReadBytes(tBinaryFile& file, uint32_t n) {
    std::string bytes(n, '\0');
    EXPECT_TRUE(file.Read(bytes.data(), n));
    return bytes;
  }
  testing::ScratchDirectory scratch;
};

TEST_F(BinaryFileTest, ReadingNothingSucceedsEvenWhenClosed) {
  tBinaryFile file;
  char byte = 0;
  EXPECT_TRUE(file.Read(&byte, 0));
  EXPECT_FALSE(file.Ok());
  EXPECT_FALSE(file.Read(&byte, 1));
}

TEST_F(BinaryFileTest, OpenOfMissingFileFailsClosed) {
  tBinaryFile file;
  EXPECT_FALSE(file.OpenRead(scratch.File("missing")));
  EXPECT_FALSE(file.Ok());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Close());
}

TEST_F(BinaryFileTest, ReadsUpToTheEndOfTheFile) {
  struct Case {
    uint32_t buffer_size;
    std::vector<uint32_t> reads;
    bool last_ok;
  };
  // A 100-byte file, read in steps; the last read either ends exactly at the end or passes it.
  const Case cases[] = {
      {1048576, {100}, true},   {1048576, {60, 40}, true}, {1048576, {100, 1}, false},
      {1048576, {101}, false},  {16, {100}, true},         {16, {10, 90}, true},
      {16, {10, 91}, false},    {30, {10, 20, 70}, true},  {30, {10, 20, 71}, false},
  };
  std::string bytes = Pattern(100);
  std::string path = MakeFile("f", bytes);
  for (const Case& c : cases) {
    tBinaryFile file;
    ASSERT_TRUE(file.OpenRead(path));
    ASSERT_TRUE(file.SetBufferSize(c.buffer_size));
    std::string got;
    bool ok = true;
    for (uint32_t n : c.reads) {
      std::string part(n, '\0');
      ok = file.Read(part.data(), n);
      if (ok) got += part;
    }
    EXPECT_EQ(ok, c.last_ok) << c.buffer_size << " " << c.reads.size();
    EXPECT_EQ(file.Ok(), c.last_ok);
    if (c.last_ok) {
      EXPECT_EQ(got, bytes);
    }
  }
}

TEST_F(BinaryFileTest, LargeReadBypassesTheBufferAndSmallReadRefillsOnce) {
  const uint32_t mib = 1048576;
  std::string bytes = Pattern(4 * mib);
  std::string path = MakeFile("big", bytes);
  tBinaryFile file;
  ASSERT_TRUE(file.OpenRead(path));
  EXPECT_EQ(ReadBytes(file, mib - 100), bytes.substr(0, mib - 100));
  EXPECT_EQ(file.BufferedBytes(), 100u);
  // 100 buffered bytes, then the rest straight into the destination: the buffer stays empty.
  EXPECT_EQ(ReadBytes(file, 2 * mib), bytes.substr(mib - 100, 2 * mib));
  EXPECT_EQ(file.BufferedBytes(), 0u);
  EXPECT_EQ(file.Tell(), 3 * mib - 100);

  ASSERT_TRUE(file.SetBufferSize(1000));
  EXPECT_EQ(ReadBytes(file, 900), bytes.substr(3 * mib - 100, 900));
  EXPECT_EQ(file.BufferedBytes(), 100u);
  // 100 buffered bytes, then one refill of the whole buffer for the other 100.
  EXPECT_EQ(ReadBytes(file, 200), bytes.substr(3 * mib + 800, 200));
  EXPECT_EQ(file.BufferedBytes(), 900u);
  EXPECT_EQ(file.Tell(), 3 * mib + 1000);
}

TEST_F(BinaryFileTest, RelativeSeekForwardInsideTheBufferCostsNoRead) {
  std::string bytes = Pattern(200);
  std::string path = MakeFile("f", bytes);
  tBinaryFile file;
  ASSERT_TRUE(file.OpenRead(path));
  ReadBytes(file, 100);
  EXPECT_EQ(file.BufferedBytes(), 100u);
  Overwrite(path, 0, std::string(200, 'x'));

  file.Seek(5, 1);
  EXPECT_EQ(file.Tell(), 105u);
  EXPECT_EQ(ReadBytes(file, 10), bytes.substr(105, 10));  // still the buffered bytes

  file.Seek(-5, 1);  // backwards: through the system, buffer discarded
  EXPECT_EQ(file.Tell(), 110u);
  EXPECT_EQ(ReadBytes(file, 10), std::string(10, 'x'));
}

// Stepping over data that is not wanted (the sample blocks of a document) must not fetch a whole
// buffer behind each step: after a seek past the buffer a refill fetches, in whole pages, as much as
// was read between the last two seeks, and half again of what was read since the seek once that is
// used up. The bytes delivered are the file's whatever the refills' sizes.
TEST_F(BinaryFileTest, AfterASeekPastTheBufferRefillsFetchWhatTheReadsBetweenSeeksUsed) {
  const uint32_t mib = 1048576;
  std::string bytes = Pattern(6 * mib);
  std::string path = MakeFile("big", bytes);
  tBinaryFile file;
  ASSERT_TRUE(file.OpenRead(path));
  EXPECT_EQ(ReadBytes(file, 10000), bytes.substr(0, 10000));
  EXPECT_EQ(file.BufferedBytes(), mib - 10000);  // reading from the start fills the whole buffer

  file.Seek(2 * mib, 0);
  EXPECT_EQ(ReadBytes(file, 100), bytes.substr(2 * mib, 100));
  EXPECT_EQ(file.BufferedBytes(), 12288u - 100);  // 10000 bytes read before: three pages
  // Reading on past the prediction: refills of half again what was read since the seek.
  EXPECT_TRUE(ReadBytes(file, 40000) == bytes.substr(2 * mib + 100, 40000));
  EXPECT_LT(file.BufferedBytes(), 40100u / 2 + 4096);

  file.Seek(mib, 1);
  const uint32_t at = 3 * mib + 40100;
  EXPECT_EQ(file.Tell(), at);
  EXPECT_EQ(ReadBytes(file, 1), bytes.substr(at, 1));
  EXPECT_EQ(file.BufferedBytes(), 40960u - 1);  // 40100 bytes between the seeks: ten pages
  // A read larger than the prediction but smaller than the buffer, then one beyond the buffer.
  EXPECT_TRUE(ReadBytes(file, 300000) == bytes.substr(at + 1, 300000));
  EXPECT_TRUE(ReadBytes(file, mib + 5) == bytes.substr(at + 300001, mib + 5));
  EXPECT_TRUE(file.Ok());

  // A seek back to the start reads the file as written.
  file.Seek(0, 0);
  std::string all(6 * mib, '\0');
  ASSERT_TRUE(file.Read(all.data(), 6 * mib));
  EXPECT_TRUE(all == bytes);
}

TEST_F(BinaryFileTest, SeeksFromEachOrigin) {
  std::string bytes = Pattern(1000);
  std::string path = MakeFile("f", bytes);
  tBinaryFile file;
  ASSERT_TRUE(file.OpenRead(path));
  file.Seek(400, 0);
  EXPECT_EQ(ReadBytes(file, 4), bytes.substr(400, 4));
  file.Seek(-10, 2);
  EXPECT_EQ(file.Tell(), 990u);
  EXPECT_EQ(ReadBytes(file, 10), bytes.substr(990, 10));
  file.Seek(-2000, 1);  // before the start: the position stays
  EXPECT_EQ(file.Tell(), 1000u);
  file.Seek(0, 7);  // unknown origin: nothing
  EXPECT_EQ(file.Tell(), 1000u);
  EXPECT_TRUE(file.Ok());
}

TEST_F(BinaryFileTest, SeekHasNoEffectOnceTheFileFailed) {
  std::string path = MakeFile("f", Pattern(10));
  tBinaryFile file;
  ASSERT_TRUE(file.OpenRead(path));
  ReadBytes(file, 10);
  char byte;
  EXPECT_FALSE(file.Read(&byte, 1));
  EXPECT_FALSE(file.Ok());
  file.Seek(0, 0);
  EXPECT_EQ(file.Tell(), 10u);
  EXPECT_FALSE(file.Read(&byte, 1));
}

TEST_F(BinaryFileTest, WritePositionCountsPendingBytes) {
  std::string path = scratch.File("out");
  tBinaryFile file;
  ASSERT_TRUE(file.OpenWrite(path));
  ASSERT_TRUE(file.Write("0123456789", 10));
  EXPECT_EQ(file.Tell(), 10u);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(Contents(path), "0123456789");
}

TEST_F(BinaryFileTest, LargeWriteGoesStraightToTheFileAfterThePendingBytes) {
  std::string path = scratch.File("out");
  std::string bytes = Pattern(45);
  tBinaryFile file;
  ASSERT_TRUE(file.OpenWrite(path));
  ASSERT_TRUE(file.SetBufferSize(16));
  ASSERT_TRUE(file.Write(bytes.data(), 5));
  ASSERT_TRUE(file.Write(bytes.data() + 5, 20));
  EXPECT_EQ(file.BufferedBytes(), 0u);
  EXPECT_EQ(Contents(path), bytes.substr(0, 25));
  ASSERT_TRUE(file.Write(bytes.data() + 25, 12));  // fits the buffer
  ASSERT_TRUE(file.Write(bytes.data() + 37, 8));   // does not: pending bytes go, the 8 wait
  EXPECT_EQ(file.BufferedBytes(), 8u);
  EXPECT_EQ(file.Tell(), 45u);
  file.Seek(-45, 1);
  ASSERT_TRUE(file.Write("AB", 2));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(Contents(path), "AB" + bytes.substr(2));
}

TEST_F(BinaryFileTest, WrongDirectionClearsTheUsableFlag) {
  std::string path = MakeFile("f", Pattern(10));
  tBinaryFile reader;
  ASSERT_TRUE(reader.OpenRead(path));
  std::string big(2 * tBinaryFile::kDefaultBufferSize, 'a');
  EXPECT_FALSE(reader.Write(big.data(), static_cast<uint32_t>(big.size())));
  EXPECT_FALSE(reader.Ok());

  tBinaryFile writer;
  ASSERT_TRUE(writer.OpenWrite(scratch.File("out")));
  ASSERT_TRUE(writer.Write("pending", 7));
  char byte;
  EXPECT_FALSE(writer.Read(&byte, 1));  // never hands out the bytes waiting to be written
  EXPECT_FALSE(writer.Ok());
  EXPECT_FALSE(writer.Close());
}

TEST_F(BinaryFileTest, FullDeviceIsReportedByWriteAndClose) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  {
    // The last buffered bytes fail at close: that must not read as success.
    tBinaryFile file;
    ASSERT_TRUE(file.OpenWrite("/dev/full"));
    EXPECT_TRUE(file.Write("0123456789", 10));
    EXPECT_FALSE(file.Close());
  }
  {
    tBinaryFile file;
    ASSERT_TRUE(file.OpenWrite("/dev/full"));
    ASSERT_TRUE(file.SetBufferSize(16));
    EXPECT_FALSE(file.Write(Pattern(100).data(), 100));
    EXPECT_FALSE(file.Ok());
    EXPECT_FALSE(file.Write("x", 1) && file.Flush());
    EXPECT_FALSE(file.Close());
  }
}

TEST_F(BinaryFileTest, CopyMovesTheProgressOnFromItsStart) {
  std::string bytes = Pattern(10003);
  std::string source_path = MakeFile("src", bytes);
  tBinaryFile source;
  ASSERT_TRUE(source.OpenRead(source_path));
  ReadBytes(source, 3);  // the copy starts at the logical position, not the buffer's
  tBinaryFile target;
  ASSERT_TRUE(target.OpenWrite(scratch.File("dst")));
  ASSERT_TRUE(target.Write("head", 4));
  ASSERT_TRUE(target.SetBufferSize(4096));

  ScriptedUserInterface::Progress progress;
  progress.Start("copy", 100000, 1, "B");
  progress.SetProgress(1000);
  progress.record().positions.clear();
  ASSERT_TRUE(target.CopyFrom(source, 10000, &progress));
  EXPECT_EQ(progress.record().positions, (std::vector<uint32_t>{1000 + 4096, 1000 + 8192, 11000}));
  EXPECT_EQ(progress.Position, 11000u);
  EXPECT_EQ(source.Tell(), 10003u);
  EXPECT_EQ(target.Tell(), 10004u);
  EXPECT_TRUE(target.Close());
  EXPECT_EQ(Contents(scratch.File("dst")), "head" + bytes.substr(3));
}

TEST_F(BinaryFileTest, CopyStopsOnCancelOrShortSource) {
  std::string source_path = MakeFile("src", Pattern(10000));
  struct Case {
    uint32_t n;
    uint32_t cancel_at;
    std::vector<uint32_t> positions;
  };
  const Case cases[] = {
      {10000, 4096, {4096}},          // cancelled after the first chunk
      {10001, 0, {4096, 8192}},       // the source ends early
  };
  for (const Case& c : cases) {
    tBinaryFile source, target;
    ASSERT_TRUE(source.OpenRead(source_path));
    ASSERT_TRUE(target.OpenWrite(scratch.File("dst")));
    ASSERT_TRUE(target.SetBufferSize(4096));
    ScriptedUserInterface::Progress progress;
    progress.Start("copy", 100000, 1, "B");
    progress.record().cancel_at = c.cancel_at;
    EXPECT_FALSE(target.CopyFrom(source, c.n, &progress));
    EXPECT_FALSE(target.Ok());
    EXPECT_EQ(progress.record().positions, c.positions);
    EXPECT_FALSE(target.Close());
  }
  tBinaryFile source, target;
  ASSERT_TRUE(source.OpenRead(source_path));
  ASSERT_TRUE(target.OpenWrite(scratch.File("dst")));
  char byte;
  source.Read(&byte, 1);
  source.Seek(20000, 0);
  EXPECT_FALSE(source.Read(&byte, 1));
  EXPECT_FALSE(target.CopyFrom(source, 1, nullptr));  // an unusable source copies nothing
}

// ---- tInOutBinaryFile ---------------------------------------------------------------------------

class InOutBinaryFileTest : public BinaryFileTest {
 protected:
  void SetUp() override {
    // 512-byte sectors: the window grows in steps of 1024 bytes.
    disk_.emplace(SetDiskQuery, [](const std::string&, DiskFigures& figures) {
      figures.sector_size = 512;
      figures.cluster_size = 4096;
      return true;
    });
    bytes_ = Pattern(10000);
    path_ = MakeFile("io", bytes_);
    ASSERT_TRUE(file_.Open(path_));
    ASSERT_EQ(file_.BlockSize(), 512u);
    ASSERT_TRUE(file_.LoadWindow(0, 1024));
    ASSERT_EQ(file_.WindowCapacity(), 1024u);
  }

  std::string At(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

  std::optional<ScopedOverride<DiskQuery>> disk_;
  std::string bytes_;
  std::string path_;
  tInOutBinaryFile file_;
};

TEST_F(InOutBinaryFileTest, MapInsideTheWindowReadsNothing) {
  Overwrite(path_, 0, std::string(1024, 'x'));
  uint8_t* p = file_.Map(100, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, file_.WindowBegin() + 100);
  EXPECT_EQ(At(p, 16), bytes_.substr(100, 16));
}

TEST_F(InOutBinaryFileTest, MapMovesTheWindowInHalfWindowSteps) {
  struct Case {
    uint32_t offset, n, window_offset;
  };
  const Case cases[] = {
      {1500, 16, 1024},   // rounded down to a multiple of half the window (512)
      {3000, 600, 3000},  // 3000 % 512 = 440, 440 + 600 > 1024: at the offset itself
      {3100, 16, 3000},   // inside the window now
      {4096, 1024, 4096},
      {0, 1024, 0},
  };
  for (const Case& c : cases) {
    uint8_t* p = file_.Map(c.offset, c.n);
    ASSERT_NE(p, nullptr) << c.offset;
    EXPECT_EQ(file_.WindowOffset(), c.window_offset) << c.offset;
    EXPECT_EQ(At(p, c.n), bytes_.substr(c.offset, c.n)) << c.offset;
  }
}

TEST_F(InOutBinaryFileTest, MapReturnsNullUnlessAllBytesAreThere) {
  EXPECT_EQ(file_.Map(9990, 16), nullptr);   // past the end of the file
  EXPECT_EQ(file_.Map(20000, 1), nullptr);
  uint8_t* p = file_.Map(9984, 16);           // ends exactly at the end
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(At(p, 16), bytes_.substr(9984, 16));
  p = file_.Map(100, 5000);  // larger than the window: it grows
  ASSERT_NE(p, nullptr);
  EXPECT_GE(file_.WindowCapacity(), 5000u);
  EXPECT_EQ(file_.WindowCapacity() % 1024, 0u);
  EXPECT_EQ(At(p, 5000), bytes_.substr(100, 5000));
}

TEST_F(InOutBinaryFileTest, OnlyMarkedChangesReachTheFile) {
  uint8_t* p = file_.Map(0, 4);
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "LOST", 4);  // not marked
  ASSERT_NE(file_.Map(5000, 4), nullptr);
  EXPECT_EQ(Contents(path_).substr(0, 4), bytes_.substr(0, 4));

  p = file_.Map(5000, 4);
  std::memcpy(p, "KEPT", 4);
  file_.MarkWindowChanged();
  ASSERT_NE(file_.Map(0, 4), nullptr);  // the move writes the window back
  EXPECT_EQ(Contents(path_).substr(5000, 4), "KEPT");

  p = file_.Map(2000, 4);
  std::memcpy(p, "GROW", 4);
  file_.SetChangedRange(p, p + 4);
  ASSERT_NE(file_.Map(0, 4096), nullptr);  // a larger window replaces the buffer: changes go first
  EXPECT_EQ(Contents(path_).substr(2000, 4), "GROW");

  p = file_.Map(8, 4);
  std::memcpy(p, "LAST", 4);
  file_.SetChangedRange(p, p + 4);
  EXPECT_TRUE(file_.Close());
  std::string expected = bytes_;
  expected.replace(5000, 4, "KEPT");
  expected.replace(8, 4, "LAST");
  expected.replace(2000, 4, "GROW");
  EXPECT_EQ(Contents(path_), expected);
}

}  // namespace
}  // namespace qv
