/*
 * Checks the card file layer on real files in a scratch folder: first raw transfers, locking,
 * creation and growth, then the measurement state, the saved mark and deletion that are built on
 * them. CardFileBuilder makes the card images, and the tests damage single fields of them. Write
 * errors and free space are injected through scoped overrides that end with their block. The
 * offsets used in the checks come from the builder's layout: the pointer sector at 4096, the first
 * segment header at 4608 and its blocks from 5120.
 */
#include "deviceops/card/card_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/files/disk_space.h"
#include "model/settings/config.h"
#include "model/settings/settings.h"
#include "platform/byte_order.h"
#include "platform/file_io.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/card_file_builder.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

using S = CardMeasurementState;
using testing::CardFileBuilder;
using testing::CardSegmentHeader;

class CardFileTest : public ::testing::Test {
 protected:
  void SetUp() override { RestartLog(); }
  void TearDown() override { RestartLog(); }

  // Returns the same path on every call, so a test works with one card at a time.
  std::string Write(const CardFileBuilder& builder) {
    const std::string path = settings_.File("card/00000001.ZMF");
    builder.WriteTo(path);
    return path;
  }
  std::string Bytes(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
  }
  // The lines the card file wrote to the log from now on.
  std::string StartLog() {
    const std::string log = settings_.File("card.log");
    EXPECT_TRUE(WriteSettingString("Options", "LogFile", log));
    return log;
  }
  std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    // Only lines that begin with WARNING or ERROR count, so other log output does not disturb the
    // comparison.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("WARNING", 0) == 0 || line.rfind("ERROR", 0) == 0) lines.push_back(line);
    return lines;
  }

  testing::SettingsScope settings_;
};

// A card file in memory that records its reads, for the shape of the transfers.
class RecordingFile : public VOXL1_File {
 public:
  explicit RecordingFile(std::string bytes) : bytes_(std::move(bytes)) {}
  bool SetPosition(uint32_t offset) override { position_ = offset; return true; }
  bool Read(void* buffer, uint32_t length) override {
    // Noted before the size check, so that a refused read shows up in the list too.
    reads.push_back({position_, length});
    // The sum is taken in 64 bits so that a position near 4 GiB cannot wrap and pass. A refused
    // read leaves the position where it was.
    if (uint64_t(position_) + length > bytes_.size()) return false;
    std::memcpy(buffer, bytes_.data() + position_, length);
    position_ += length;
    return true;
  }
  bool Write(const void*, uint32_t) override { return false; }
  bool GetPosition(uint32_t& offset) override { offset = position_; return true; }
  bool GetSize(uint32_t& size) override { size = static_cast<uint32_t>(bytes_.size()); return true; }
  bool Reserve(uint32_t) override { return false; }
  std::vector<std::pair<uint32_t, uint32_t>> reads;

 private:
  std::string bytes_;
  uint32_t position_ = 0;
};

TEST_F(CardFileTest, TransfersMoveWholeRangesAndAdvanceThePosition) {
  const std::string path = settings_.File("plain.bin");
  ASSERT_TRUE(ReplaceFileContents(path, std::string(2048, 'x')));
  VOXL1_CfFile file;
  ASSERT_TRUE(file.Open(path, true));
  const std::string data(512, 'y');
  ASSERT_TRUE(file.SetPosition(1024));
  ASSERT_TRUE(file.Write(data.data(), 512));
  uint32_t position = 0, size = 0;
  ASSERT_TRUE(file.GetPosition(position));
  // Writing 512 bytes at 1024 moves the position to 1536. The range lies inside the file, so the
  // size checked further down stays 2048.
  EXPECT_EQ(position, 1536u);
  char back[512];
  ASSERT_TRUE(file.SetPosition(1024));
  ASSERT_TRUE(file.Read(back, 512));
  EXPECT_EQ(std::string(back, 512), data);
  ASSERT_TRUE(file.GetSize(size));
  EXPECT_EQ(size, 2048u);
  file.Close();
  EXPECT_FALSE(file.Read(back, 512));
  EXPECT_TRUE(file.Path().empty());
}

TEST_F(CardFileTest, FailedTransfersAreTriedThreeTimesLoggedAndLeaveThePosition) {
  const std::string path = settings_.File("plain.bin");
  ASSERT_TRUE(ReplaceFileContents(path, std::string(4096, 'x')));
  const std::string log = StartLog();
  VOXL1_CfFile file;
  ASSERT_TRUE(file.Open(path, true));
  ASSERT_TRUE(file.SetPosition(1024));
  char buffer[512] = {};
  {
    // The function returns the error number to inject, or 0 to let the call through. EIO is 5 on
    // Linux, which is the number in the expected log lines. The override ends with this block, so
    // the read below meets the real file.
    ScopedOverride<FileCallFailure> fail(SetFileCallFailure, [](FileCall call, const char*) {
      return call == FileCall::kWrite ? EIO : 0;
    });
    EXPECT_FALSE(file.Write(buffer, 512));
  }
  uint32_t position = 0;
  file.GetPosition(position);
  EXPECT_EQ(position, 1024u);
  // Reading at the end moves fewer bytes than asked.
  ASSERT_TRUE(file.SetPosition(4096));
  EXPECT_FALSE(file.Read(buffer, 512));
  // Each failed transfer logs one warning per try and one error at the end. The read gets no
  // system error, just 0 of 512 bytes, so its warnings name the two sizes and not an error number.
  const std::vector<std::string> expected = {
      "WARNING: WriteFile error in CF-Write @ 1024 (ErrNo = 5)",
      "WARNING: WriteFile error in CF-Write @ 1024 (ErrNo = 5)",
      "WARNING: WriteFile error in CF-Write @ 1024 (ErrNo = 5)",
      "ERROR: Write error in CF-Write @ 1024 (512 bytes)",
      "WARNING: Read size mismatch error in CF-Read @ 4096 (0 <> 512)",
      "WARNING: Read size mismatch error in CF-Read @ 4096 (0 <> 512)",
      "WARNING: Read size mismatch error in CF-Read @ 4096 (0 <> 512)",
      "ERROR: Read error in CF-Read @ 4096 (512 bytes)",
  };
  EXPECT_EQ(LogLines(log), expected);
}

TEST_F(CardFileTest, OnlyOneWriterAtATime) {
  const std::string path = settings_.File("plain.bin");
  ASSERT_TRUE(ReplaceFileContents(path, std::string(512, 'x')));
  VOXL1_CfFile writer, second, reader;
  ASSERT_TRUE(writer.Open(path, true));
  // An open writer shuts out a second writer and also readers. Readers share the file with each
  // other, but as long as they hold it a writer is refused, as the last check shows.
  EXPECT_FALSE(second.Open(path, true));
  EXPECT_FALSE(reader.Open(path, false));
  writer.Close();
  ASSERT_TRUE(reader.Open(path, false));
  VOXL1_CfFile another_reader;
  EXPECT_TRUE(another_reader.Open(path, false));
  EXPECT_FALSE(writer.Open(path, true));
}

TEST_F(CardFileTest, CreateMakesOnlyNewFiles) {
  const std::string path = settings_.File("plain.bin");
  ASSERT_TRUE(ReplaceFileContents(path, "unsaved measurement"));
  VOXL1_CfFile file;
  EXPECT_FALSE(file.Create(path));
  // The refused Create must leave the old content alone: opening with truncation before the check
  // would lose a measurement.
  EXPECT_EQ(Bytes(path), "unsaved measurement");
  EXPECT_TRUE(file.Create(settings_.File("new.bin")));
  uint32_t size = 1;
  ASSERT_TRUE(file.GetSize(size));
  EXPECT_EQ(size, 0u);
}

TEST_F(CardFileTest, ReadingAtAnOffsetUsesWholeUnits) {
  std::string bytes(2048, '\0');
  // The pattern repeats after 256 bytes, so it reveals a shift inside a unit, while the list of
  // reads shows which units were fetched.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  RecordingFile file(bytes);
  char buffer[700];
  // Offset 100 is no multiple of 512, so the call is refused before it touches the file.
  EXPECT_FALSE(ReadCardFileAt(file, 100, buffer, 700));
  EXPECT_TRUE(file.reads.empty());
  ASSERT_TRUE(ReadCardFileAt(file, 512, buffer, 700));
  // 700 bytes from 512 are one full unit and 188 bytes of the next, which is still read whole. The
  // buffer holds only 700 bytes, so that second unit cannot be read straight into it.
  EXPECT_EQ(file.reads, (std::vector<std::pair<uint32_t, uint32_t>>{{512, 512}, {1024, 512}}));
  EXPECT_EQ(std::string(buffer, 700), bytes.substr(512, 700));
  file.reads.clear();
  ASSERT_TRUE(ReadCardFileAt(file, 1536, buffer, 0));
  EXPECT_TRUE(file.reads.empty());
  uint32_t position = 0;
  file.GetPosition(position);
  EXPECT_EQ(position, 1536u);
  // The unit holding the rest must be whole.
  EXPECT_FALSE(ReadCardFileAt(file, 1536, buffer, 600));
}

// Free space as a file system reports it.
DiskQuery FreeSpace(uint64_t free, uint32_t cluster) {
  // Captured by value, because the query is called after this function has returned and its
  // parameters are gone.
  return [=](const std::string&, DiskFigures& f) {
    f.free_available = f.total_free = free;
    f.total = free * 2;
    f.cluster_size = cluster;
    f.sector_size = 512;
    return true;
  };
}

TEST_F(CardFileTest, ReserveFillsWithCcNeverShrinksAndRewinds) {
  const std::string path = settings_.File("plain.bin");
  ASSERT_TRUE(ReplaceFileContents(path, std::string(1000, 'x')));
  ScopedOverride<DiskQuery> disk(SetDiskQuery, FreeSpace(1 << 20, 4096));
  VOXL1_CfFile file;
  ASSERT_TRUE(file.Open(path, true));
  file.SetPosition(512);
  ASSERT_TRUE(file.Reserve(1000));  // the same size: nothing written
  EXPECT_EQ(Bytes(path), std::string(1000, 'x'));
  // A size below the present 1000 bytes is a failure and not a request to cut the file.
  EXPECT_FALSE(file.Reserve(999));
  // 2000 bytes are missing, which rounds up to 2048, or four units of 512, so the file ends at
  // 3048.
  ASSERT_TRUE(file.Reserve(3000));
  // From the old end in whole units until the size is reached or passed.
  EXPECT_EQ(Bytes(path), std::string(1000, 'x') + std::string(2048, '\xCC'));
  uint32_t position = 1;
  file.GetPosition(position);
  EXPECT_EQ(position, 0u);
}

TEST_F(CardFileTest, ReserveStopsAtTheFreeSpace) {
  const std::string path = settings_.File("plain.bin");
  ASSERT_TRUE(ReplaceFileContents(path, std::string(1024, 'x')));
  VOXL1_CfFile file;
  ASSERT_TRUE(file.Open(path, true));
  {
    // The rest of the last 4096-byte cluster and one free cluster.
    ScopedOverride<DiskQuery> disk(SetDiskQuery, FreeSpace(4096 + 100, 4096));
    // Succeeds although far less than the requested size was reached, so a caller that needs the
    // real size must ask for it.
    ASSERT_TRUE(file.Reserve(0xFFFFFFFF));
  }
  uint32_t size = 0;
  ASSERT_TRUE(file.GetSize(size));
  EXPECT_EQ(size, 8192u);
}

TEST_F(CardFileTest, ReserveOnAVolumeWithMoreThan4GiBFreeStaysBelow4GiB) {
  // Only the limit is looked at: a short write stops the loop before anything large is written.
  const std::string path = settings_.File("plain.bin");
  ASSERT_TRUE(ReplaceFileContents(path, std::string(512, 'x')));
  VOXL1_CfFile file;
  ASSERT_TRUE(file.Open(path, true));
  uint64_t written = 0;
  ScopedOverride<DiskQuery> disk(SetDiskQuery, FreeSpace((uint64_t(1) << 32) + 32768, 32768));
  ScopedOverride<FileCallFailure> fail(SetFileCallFailure, [&](FileCall call, const char*) {
    // Only writes are counted, as the right side of the && is not evaluated for other calls. Four
    // go through and the fifth fails with a full disk, which keeps the test file small.
    return call == FileCall::kWrite && ++written > 4 ? ENOSPC : 0;
  });
  // With a 32-bit sum 4 GiB + 32 KB free would wrap to 32 KB and the reserve would succeed after
  // one write; the 64-bit limit keeps it going until the injected failure.
  EXPECT_FALSE(file.Reserve(0xFFFFFFFF));
  EXPECT_GT(written, 4u);
}

// The arguments are the header's flags and the counts N1, N2 and N3. The signature keeps its
// default, so the header is accepted as genuine.
CardFileBuilder OneSegment(uint16_t flags, uint32_t n1, uint32_t n2, uint16_t n3) {
  return CardFileBuilder().Segment({flags, n1, n2, n3});
}

TEST_F(CardFileTest, StateTest) {
  struct Case {
    const char* name;
    CardFileBuilder card;
    S state;
    const char* why = "";  // what the test says is wrong
  };
  // The cases fix the order of the checks: a wrong magic wins over an unknown version. Bit 15 of
  // the flags tells unsaved (0x8000) from saved (0x7FFF), but 0xA7E1 is special even with that bit
  // set and all counts at 0. A first segment with no blocks and at most one word counts as empty,
  // while the same counts in a later segment are a measurement.
  std::vector<Case> cases = {
      {"no measurement", CardFileBuilder(), S::CardFileEmpty},
      {"first byte set", CardFileBuilder().FirstByte(1), S::CardFileInvalid,
       "it is no card file or its first sector is damaged"},
      {"wrong magic, version 1", CardFileBuilder().Magic(1).Version(1), S::CardFileInvalid},
      {"version 1", OneSegment(0x8000, 3, 0, 0).Version(1), S::CardFileVersionUnsupported,
       "its format version 1 is newer than this program reads"},
      {"A below 512", CardFileBuilder().PointerSector(0), S::CardFileInvalid},
      {"A not aligned", CardFileBuilder().PointerSector(1000), S::CardFileInvalid,
       "its pointer sector offset 1000 is damaged"},
      {"D inside the pointer sector", OneSegment(0x8000, 1, 0, 0).LastSegmentAt(4096), S::CardFileInvalid},
      {"D not aligned", OneSegment(0x8000, 1, 0, 0).LastSegmentAt(5000), S::CardFileInvalid,
       "the offset 5000 of its last recording segment is damaged"},
      {"no signature", CardFileBuilder().Segment({0x8000, 1, 0, 0, 0x1234}), S::CardFileInvalid,
       "the header of its last recording segment at byte 4608 is damaged"},
      {"saved", OneSegment(0x7FFF, 2, 0, 0), S::CardMeasurementSaved},
      {"unsaved", OneSegment(0x8000, 2, 0, 0), S::CardMeasurementUnsaved},
      {"special", OneSegment(0xA7E1, 0, 0, 0), S::CardMeasurementSpecial},
      {"first segment, one word", OneSegment(0x8000, 0, 0, 1), S::CardFileEmpty},
      {"first segment, no word", OneSegment(0x8000, 0, 0, 0), S::CardFileEmpty},
      {"first segment, two words", OneSegment(0x8000, 0, 0, 2), S::CardMeasurementUnsaved},
      {"first segment as a ring", OneSegment(0x8000, 0, 2, 0), S::CardMeasurementUnsaved},
      {"later segment, one word", OneSegment(0x8000, 0, 0, 1).LastSegmentAt(5120), S::CardMeasurementUnsaved},
  };
  for (Case& c : cases) {
    VOXL1_CfFile file;
    ASSERT_TRUE(file.Open(Write(c.card), false)) << c.name;
    std::string why = "unchanged";
    EXPECT_EQ(GetCardMeasurementState(file, nullptr, &why), c.state) << c.name;
    // Error states listed without a text are not checked for their reason. The states from
    // CardFileEmpty on must leave the string alone, which relies on the error states coming before
    // it in the enum.
    if (*c.why) {
      EXPECT_EQ(why, c.why) << c.name;
    } else if (c.state >= S::CardFileEmpty) {
      EXPECT_EQ(why, "unchanged") << c.name;
    }
  }
}

TEST_F(CardFileTest, EndOfDataCountsTheLastSegmentsBlocks) {
  struct Case {
    CardSegmentHeader header;
    uint32_t blocks;
  };
  // With N2 set, the segment is a ring and takes N2 blocks whatever N1 and N3 say: 10 here.
  // Otherwise it takes N1 blocks and one more if N3 is not 0: 5 + 1 = 6, or just 5.
  const Case cases[] = {{{0x8000, 7, 10, 1}, 10}, {{0x8000, 5, 0, 7}, 6}, {{0x8000, 5, 0, 0}, 5}};
  for (const Case& c : cases) {
    const CardFileBuilder card = CardFileBuilder().Segment({0x8000, 1, 0, 0}).Segment(c.header);
    VOXL1_CfFile file;
    ASSERT_TRUE(file.Open(Write(card), false));
    uint32_t end = 0;
    EXPECT_EQ(GetCardMeasurementState(file, &end), S::CardMeasurementUnsaved);
    // The data begin one sector after the header. Blocks are 512 bytes here, and the segment
    // before the last one adds nothing.
    EXPECT_EQ(end, card.SegmentOffset(1) + 512 + c.blocks * 512);
  }
}

TEST_F(CardFileTest, AHeaderWhoseBlocksWrap32BitsIsInvalidOneCutShortEndsWhereItsHeaderSays) {
  // W = 0x8000 and N2 = 0x10000 give 2^32 bytes of blocks: in 32 bits the end wraps onto the
  // header. N1 = 2 asks for one block more than the file holds: a file cut short, whose data end
  // where the header says (reading them fails at the cut).
  struct Case {
    int field;
    uint32_t value;
    S state;
    uint32_t end;
  };
  // N1 lies at byte 4 of the header and N2 at byte 8. The value 12345 marks an end that was not
  // written, which is what an invalid header must leave behind.
  for (const Case& c : {Case{8, 0x10000, S::CardFileInvalid, 12345}, Case{4, 2, S::CardMeasurementUnsaved, 4608 + 512 + 2 * 65536}}) {
    CardFileBuilder card = CardFileBuilder().BlockWords(0x8000).Segment({0x8000, 1, 0, 0});
    std::string bytes = card.Bytes();
    // Patched into the finished bytes, so the file keeps the single 65536-byte block it was built
    // with while its header claims more.
    StoreLE32(reinterpret_cast<unsigned char*>(bytes.data()) + 4608 + c.field, c.value);
    bytes += std::string(100, '\0');  // not a whole sector
    const std::string path = settings_.File("damaged.ZMF");
    ASSERT_TRUE(ReplaceFileContents(path, bytes));
    VOXL1_CfFile file;
    ASSERT_TRUE(file.Open(path, false));
    uint32_t end = 12345;
    EXPECT_EQ(GetCardMeasurementState(file, &end), c.state) << c.field;
    EXPECT_EQ(end, c.end) << c.field;
  }
}

TEST_F(CardFileTest, MarkingSavedClearsOnlyTheFlagOfTheLastHeader) {
  const CardFileBuilder card = CardFileBuilder().Segment({0x8000, 1, 0, 0}).Segment({0x8123, 1, 0, 0});
  const std::string path = Write(card);
  const std::string before = Bytes(path);
  VOXL1_CfFile file;
  ASSERT_TRUE(file.Open(path, true));
  ASSERT_TRUE(MarkCardMeasurementSaved(file));
  EXPECT_EQ(GetCardMeasurementState(file), S::CardMeasurementSaved);
  std::string expected = before;
  // The flags are stored low byte first at byte 2 of the header, so bit 15 is in byte 3: 0x81
  // becomes 0x01. The earlier segment keeps its own 0x8000, as only the last header decides the
  // state.
  expected[card.SegmentOffset(1) + 3] = 0x01;  // 0x8123 becomes 0x0123
  EXPECT_EQ(Bytes(path), expected);
  // Saved already: nothing is written (a read-only file would refuse a write).
  file.Close();
  ASSERT_TRUE(file.Open(path, false));
  EXPECT_TRUE(MarkCardMeasurementSaved(file));
}

TEST_F(CardFileTest, DeletingKeepsTheFormerPointersAndTheSegments) {
  const CardFileBuilder card = OneSegment(0x8000, 3, 0, 0);
  const std::string path = Write(card);
  const std::string before = Bytes(path);
  VOXL1_CfFile file;
  ASSERT_TRUE(file.Open(path, true));
  ASSERT_TRUE(DeleteCardMeasurement(file));
  EXPECT_EQ(GetCardMeasurementState(file), S::CardFileEmpty);
  const std::string after = Bytes(path);
  // The eight pointer bytes move up by eight and zeros take their place, which is what makes the
  // card read as empty. The data from 4608 on stay, so only the way to them is removed.
  EXPECT_EQ(after.substr(4096 + 8, 8), before.substr(4096, 8));
  EXPECT_EQ(after.substr(4096, 8), std::string(8, '\0'));
  EXPECT_EQ(after.substr(4608), before.substr(4608));
  // Nothing left to delete, nothing written.
  EXPECT_FALSE(DeleteCardMeasurement(file));
  // A second delete must not shift again, or the zeros would overwrite the former pointers kept by
  // the first.
  EXPECT_EQ(Bytes(path), after);
  // A damaged frame is neither marked nor deleted.
  file.Close();
  const std::string damaged = Write(OneSegment(0x8000, 3, 0, 0).Magic(0));
  ASSERT_TRUE(file.Open(damaged, true));
  EXPECT_FALSE(MarkCardMeasurementSaved(file));
  EXPECT_FALSE(DeleteCardMeasurement(file));
}

}  // namespace
}  // namespace qv
