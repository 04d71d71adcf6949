#include "model/tff/tagged_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "model/tff/tests/tagged_file_test_support.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using namespace qv::testing;

class TffObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = scratch_.File("source.bin");
    WriteFileBytes(source_, Hex("10 11 20 21 22 23 24 25 26"));
  }

  // Writes the sample file and opens it with the cursor on the root record.
  void OpenSample(TffObject& file) {
    TffObject writer;
    ASSERT_TRUE(writer.Create(Path()));
    ASSERT_TRUE(fuzz::WriteSample(writer, source_));
    ASSERT_TRUE(writer.Close());
    ASSERT_TRUE(file.Open(Path()));
    ASSERT_TRUE(file.CheckMagic());
    ASSERT_TRUE(file.ReadFormat());
  }

  // Opens a file made of the magic, a format block around schema and the given value bytes.
  void OpenMade(TffObject& file, const std::string& schema, const std::string& value) {
    WriteFileBytes(Path(), Concat({Bytes(kTffMagic, kTffMagic + 4), FormatBlock(Hex(schema)), Hex(value)}));
    ASSERT_TRUE(file.Open(Path()));
    ASSERT_TRUE(file.CheckMagic());
    ASSERT_TRUE(file.ReadFormat());
  }

  std::string Read(TffObject& file) {
    file.buffer.size = 0;
    if (!file.ReadValue()) return "<failed>";
    return std::string(reinterpret_cast<const char*>(file.buffer.data.get()), file.buffer.size);
  }

  std::string Path() const { return scratch_.File("file.tff"); }

  ScratchDirectory scratch_;
  std::string source_;
};

TEST_F(TffObjectTest, WriterLaysOutRecordsAsTheExampleShows) {
  const Bytes block = FormatBlock(Hex("00 13 02 02 28 30"));
  for (bool withString : {true, false}) {
    TffObject file;
    ASSERT_TRUE(file.Create(Path()));
    EXPECT_TRUE(file.WriteMagic());
    EXPECT_TRUE(file.WriteBytes(block.data(), static_cast<uint32_t>(block.size())));
    if (withString) {
      EXPECT_TRUE(file.WriteFieldString(1, "abc", 3));
    }
    EXPECT_TRUE(file.WriteFieldUInt(2, 5, 1));
    EXPECT_TRUE(file.WriteNumber(0));
    ASSERT_TRUE(file.Close());
    const Bytes bytes = ReadFileBytes(Path());
    ASSERT_GT(bytes.size(), 4 + block.size());
    EXPECT_EQ(ToHex(bytes.data() + 4 + block.size(), bytes.size() - 4 - block.size()),
              withString ? "01 03 61 62 63 02 05 00" : "02 05 00");
  }
}

TEST_F(TffObjectTest, ReadsBackEveryKindOfValue) {
  TffObject file;
  OpenSample(file);
  EXPECT_EQ(file.dataStart, 4 + fuzz::SampleSchemaBlock().size());
  ASSERT_TRUE(file.Enter());
  ASSERT_TRUE(file.FindField(1));
  EXPECT_EQ(Read(file), "abc");
  EXPECT_EQ(file.buffer.data[3], 0);  // usable as zero-terminated text
  unsigned char u8 = 0;
  ASSERT_TRUE(file.FindField(2));
  ASSERT_TRUE(file.ReadValueTo(&u8, 1));
  EXPECT_EQ(u8, 5);

  // An array of records: the second element leaves field 2 out.
  ASSERT_TRUE(file.FindField(3));
  ASSERT_EQ(file.GetElementCount(), 2u);
  ASSERT_TRUE(file.Enter());
  std::string seen;
  for (int i = 0; i < 2; ++i) {
    if (file.FindField(1)) seen += std::to_string(LoadLE32(Read(file).data()));
    if (file.FindField(2)) seen += Read(file);
    seen += ";";
    file.SkipFields();
  }
  EXPECT_TRUE(file.Leave());
  EXPECT_EQ(seen, "7x;8;");

  // The data block stays in the file; only its place is noted.
  ASSERT_TRUE(file.FindField(4));
  uint32_t position = 0, length = 0;
  ASSERT_TRUE(file.GetBlock(position, length));
  EXPECT_EQ(length, 5u);
  const Bytes bytes = ReadFileBytes(Path());
  EXPECT_EQ(ToHex(bytes.data() + position, length), "20 21 22 23 24");

  ASSERT_TRUE(file.FindField(5));
  const std::string pair = Read(file);
  ASSERT_EQ(pair.size(), 16u);
  EXPECT_EQ(LoadLEDouble(pair.data()), 1.5);
  EXPECT_EQ(LoadLEDouble(pair.data() + 8), 2.5);
  ASSERT_TRUE(file.FindField(6));
  EXPECT_EQ(Read(file), "\x09tuple");

  // An array of strings: the cursor enters the string type and reads each in turn.
  ASSERT_TRUE(file.FindField(7));
  ASSERT_EQ(file.GetElementCount(), 2u);
  ASSERT_TRUE(file.Enter());
  EXPECT_EQ(Read(file), "a");
  EXPECT_EQ(Read(file), "bc");
  EXPECT_TRUE(file.Leave());
  EXPECT_EQ(file.current->id, 7u);

  EXPECT_FALSE(file.FindField(8));
  file.SkipFields();
  EXPECT_TRUE(file.Leave());
  EXPECT_EQ(file.current, &file.format.root);
  EXPECT_EQ(file.error, 0u);
}

TEST_F(TffObjectTest, CountingMatchesTheSizeOfTheWrittenFile) {
  TffObject file;
  file.BeginCount();
  ASSERT_TRUE(fuzz::WriteSample(file, source_));
  const uint32_t counted = file.byteCount;
  EXPECT_FALSE(std::filesystem::exists(Path()));
  ASSERT_TRUE(file.Create(Path()));  // the same object, after the counting pass
  EXPECT_EQ(file.byteCount, 0u);
  ASSERT_TRUE(fuzz::WriteSample(file, source_));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(std::filesystem::file_size(Path()), counted);
}

TEST_F(TffObjectTest, WritesThatCannotBeStoredFail) {
  TffObject file;
  ASSERT_TRUE(file.Create(Path()));
  EXPECT_FALSE(file.WriteNumber(0xFFFFFFFF));
  EXPECT_FALSE(file.WriteArrayHeader(1, 0xFFFFFFFF));
  EXPECT_FALSE(file.WriteFieldUInt(1, 5, 3));
  EXPECT_TRUE(file.WriteNumber(254));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ToHex(ReadFileBytes(Path())), "01 FE");  // the refused array header wrote only its id

  // A missing source fails the copy; counting refuses sizes past 32 bits.
  uint32_t position = 0;
  ASSERT_TRUE(file.Create(Path()));
  EXPECT_FALSE(file.WriteFieldFromFile(4, scratch_.File("missing"), nullptr, position, 5, 0));
  EXPECT_FALSE(file.WriteFieldFromFile(4, source_, nullptr, position, 50, 0));  // source too short
  file.BeginCount();
  EXPECT_TRUE(file.WriteFieldFromFile(4, scratch_.File("missing"), nullptr, position, 0xFFFFFF00, 0));
  EXPECT_FALSE(file.WriteFieldFromFile(4, scratch_.File("missing"), nullptr, position, 0x1000, 0));
}

TEST_F(TffObjectTest, CloseReportsDataThatNeverReachedTheDisk) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TffObject file;
  ASSERT_TRUE(file.Create("/dev/full"));
  EXPECT_TRUE(file.WriteMagic());  // buffered
  EXPECT_FALSE(file.Close());
}

TEST_F(TffObjectTest, FindFieldKeepsALargerIdPending) {
  // Root: field 1 a record of five u8 fields, field 2 a u8 after it.
  const std::string schema = "00 13 02 13 05 30 30 30 30 30 30";
  TffObject file;
  OpenMade(file, schema, "01 01 0A 02 0B 05 0E 00 02 63 00");
  ASSERT_TRUE(file.Enter());
  ASSERT_TRUE(file.FindField(1));
  ASSERT_TRUE(file.Enter());
  EXPECT_FALSE(file.FindField(3));  // skips 1 and 2, stops at 5
  EXPECT_EQ(file.pendingId, 5);
  EXPECT_FALSE(file.FindField(4));
  ASSERT_TRUE(file.FindField(5));
  EXPECT_EQ(Read(file), "\x0E");
  EXPECT_FALSE(file.FindField(2));  // already passed
  file.SkipFields();
  ASSERT_TRUE(file.Leave());
  ASSERT_TRUE(file.FindField(2));
  EXPECT_EQ(Read(file), "c");

  // A record value of the single byte 00 holds no field at all.
  TffObject empty;
  OpenMade(empty, schema, "01 00 02 63 00");
  ASSERT_TRUE(empty.Enter());
  ASSERT_TRUE(empty.FindField(1));
  ASSERT_TRUE(empty.Enter());
  for (uint32_t id = 1; id <= 5; ++id) EXPECT_FALSE(empty.FindField(id));
  empty.SkipFields();
  ASSERT_TRUE(empty.Leave());
  ASSERT_TRUE(empty.FindField(2));
  EXPECT_EQ(Read(empty), "c");
  EXPECT_EQ(empty.error, 0u);
}

TEST_F(TffObjectTest, TellPointsAtAFieldIdReadAheadNotPastIt) {
  // Root: field 1 a record of five u8 fields, field 2 a u8 after it. The record's id 5 is stored in
  // one byte, then in the three-byte form of the same number.
  const std::string schema = "00 13 02 13 05 30 30 30 30 30 30";
  struct Case {
    const char* value;
    uint32_t id5Size;
  } cases[] = {{"01 01 0A 02 0B 05 0E 00 02 63 00", 1}, {"01 01 0A 02 0B FF 05 00 0E 00 02 63 00", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TffObject file;
    OpenMade(file, schema, c.value);
    const uint32_t start = file.Tell();
    EXPECT_EQ(start, file.dataStart);
    ASSERT_TRUE(file.Enter());
    ASSERT_TRUE(file.FindField(1));
    EXPECT_EQ(file.Tell(), start + 1);  // the record's first field id
    ASSERT_TRUE(file.Enter());
    EXPECT_FALSE(file.FindField(3));
    EXPECT_EQ(file.Tell(), start + 5) << "the pending id 5 is not consumed yet";
    EXPECT_FALSE(file.FindField(4));
    EXPECT_EQ(file.Tell(), start + 5);
    ASSERT_TRUE(file.FindField(5));
    const uint32_t value5 = start + 5 + c.id5Size;
    EXPECT_EQ(file.Tell(), value5);
    EXPECT_EQ(Read(file), "\x0E");
    EXPECT_FALSE(file.FindField(6));
    EXPECT_EQ(file.Tell(), value5 + 1) << "the record's end mark, read ahead";
    file.SkipFields();
    EXPECT_EQ(file.Tell(), value5 + 2);
    ASSERT_TRUE(file.Leave());
    ASSERT_TRUE(file.FindField(2));
    EXPECT_EQ(file.Tell(), value5 + 3);
  }

  // Writing: the position of the next byte, buffered bytes counted.
  TffObject writer;
  ASSERT_TRUE(writer.Create(Path()));
  ASSERT_TRUE(writer.WriteMagic() && writer.WriteFieldUInt(300, 7, 4));
  EXPECT_EQ(writer.Tell(), 4u + 3 + 4);
}

TEST_F(TffObjectTest, UnknownFieldIdSetsError4AndEndsTheRecord) {
  struct Case {
    const char* schema;
    const char* value;
  } cases[] = {
      {"00 13 02 30 30", "01 07 09 01 00"},        // numbered: only ids 1 and 2
      {"00 0B 02 02 30 05 30", "02 07 03 01 00"},  // explicit ids 2 and 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    TffObject file;
    OpenMade(file, c.schema, c.value);
    ASSERT_TRUE(file.Enter());
    EXPECT_FALSE(file.FindField(3));
    EXPECT_EQ(file.error, kTffErrorUnknownField);
    EXPECT_FALSE(file.FindField(5));
    EXPECT_EQ(file.error, kTffErrorUnknownField);
  }
}

TEST_F(TffObjectTest, RecordsOfCodes12And20CannotBeReadOrSkipped) {
  for (const char* schema : {"00 13 01 14 01 30", "00 13 01 0C 01 01 30"}) {
    SCOPED_TRACE(schema);
    TffObject file;
    OpenMade(file, schema, "01 01 05 00 00");
    ASSERT_TRUE(file.Enter());
    ASSERT_TRUE(file.FindField(1));
    EXPECT_FALSE(file.Skip());
    EXPECT_EQ(file.error, kTffErrorUnreadable);
    EXPECT_EQ(Read(file), "<failed>");
    EXPECT_EQ(file.current->id, 1u);  // the cursor stays on the field
  }
}

TEST_F(TffObjectTest, SkipStepsOverFixedTuplesWholeAndVariableOnesMemberByMember) {
  TffObject file;
  OpenSample(file);
  ASSERT_TRUE(file.Enter());
  ASSERT_TRUE(file.FindField(5));
  // The fixed tuple is stepped over as one block of its fixed size: the cursor never enters it.
  const TffNode* pair = file.current;
  EXPECT_EQ(pair->size, 16u);
  ASSERT_TRUE(file.Skip());
  EXPECT_EQ(file.current, pair);
  EXPECT_TRUE(file.nodeStack.empty());
  // The tuple with a string member is walked through its members and left again.
  ASSERT_TRUE(file.FindField(6));
  const TffNode* tuple = file.current;
  EXPECT_EQ(tuple->size, 0u);
  ASSERT_TRUE(file.Skip());
  EXPECT_EQ(file.current, tuple);
  EXPECT_TRUE(file.nodeStack.empty());
  ASSERT_TRUE(file.FindField(7));
  EXPECT_EQ(file.GetElementCount(), 2u);
}

TEST_F(TffObjectTest, ReadValueToAndGetBlockRefuseWhatDoesNotFit) {
  TffObject file;
  OpenSample(file);
  ASSERT_TRUE(file.Enter());
  ASSERT_TRUE(file.FindField(1));
  char small[2] = {'-', '-'};
  EXPECT_FALSE(file.ReadValueTo(small, 2));
  EXPECT_EQ(std::string(small, 2), "--");
  ASSERT_TRUE(file.FindField(3));
  uint32_t position = 0, length = 0;
  EXPECT_FALSE(file.GetBlock(position, length));  // an array of two
}

TEST_F(TffObjectTest, ReadsTheHeaderRecord) {
  // Root field 1: the header record (string, version, string, string, u8) with its user types.
  const Bytes block = FormatBlock(Hex("80 02 02 28 01 03 30 30 32 13 01 13 05 80 81 80 80 30"));
  TffObject writer;
  ASSERT_TRUE(writer.Create(Path()));
  const unsigned char version[4] = {1, 0, 1, 0};
  ASSERT_TRUE(writer.WriteMagic() && writer.WriteBytes(block.data(), static_cast<uint32_t>(block.size())) &&
              writer.WriteNumber(1) && writer.WriteFieldString(1, "KORAX", 5) && writer.WriteField(2, version, 4) &&
              writer.WriteFieldString(3, "Quorvik Davidizizu GmbH", 23) && writer.WriteNumber(0) &&
              writer.WriteNumber(0));
  ASSERT_TRUE(writer.Close());

  TffObject file;
  ASSERT_TRUE(file.Open(Path()) && file.CheckMagic() && file.ReadFormat());
  TffInfo info;
  ASSERT_TRUE(file.Enter());
  ASSERT_TRUE(file.FindField(1));
  ASSERT_TRUE(info.Read(file));
  EXPECT_EQ(info.creator, "KORAX");
  EXPECT_EQ(info.Major(), 1);
  EXPECT_EQ(info.Minor(), 0);
  EXPECT_EQ(info.Build(), 1);
  EXPECT_EQ(info.company, "");  // not read
  EXPECT_FALSE(file.FindField(2));
  file.SkipFields();
  EXPECT_EQ(file.error, 0u);

  // Only a record without dimension is a header.
  TffObject again;
  ASSERT_TRUE(again.Open(Path()) && again.CheckMagic() && again.ReadFormat());
  ASSERT_TRUE(again.Enter() && again.FindField(1) && again.Enter());
  TffInfo other;
  EXPECT_FALSE(other.Read(again));
  EXPECT_EQ(other.creator, "");
}

TEST_F(TffObjectTest, BadMagicOrBlockIsRejectedAndLeavesNoFormat) {
  TffObject file;
  WriteFileBytes(Path(), Concat({Hex("6B 51 F1 04"), fuzz::SampleSchemaBlock()}));
  ASSERT_TRUE(file.Open(Path()));
  EXPECT_FALSE(file.CheckMagic());
  Bytes broken = Concat({Bytes(kTffMagic, kTffMagic + 4), fuzz::SampleSchemaBlock()});
  broken[10] ^= 0x40;
  WriteFileBytes(Path(), broken);
  ASSERT_TRUE(file.Open(Path()));
  ASSERT_TRUE(file.CheckMagic());
  EXPECT_FALSE(file.ReadFormat());
  EXPECT_EQ(file.format.root.children.size(), 0u);
  EXPECT_EQ(file.current, nullptr);
  EXPECT_FALSE(file.Open(scratch_.File("missing")));
  EXPECT_EQ(file.name, "");
}

// Files whose stored lengths and counts lie: every read fails with error 7 at once, without
// allocating or looping by the stored figure.
TEST_F(TffObjectTest, HostileLengthsAndCountsFailCleanly) {
  struct Case {
    const char* what;
    const char* schema;
    const char* value;
  } cases[] = {
      {"format block longer than the file", nullptr, "FF FF FF FE FF FF FF 00"},
      {"string length past the end", "80 01 02 28 13 01 80", "01 FF FF FF FE FF FF FF 61 62"},
      {"record count past the end", "00 13 01 02 13 01 30", "01 FF FF FF FE FF FF FF 01 05 00 00"},
      {"data block past the end", "00 13 01 1E", "01 FF FF FF 00 00 00 10 AB"},
      {"open dimensions that overflow", "00 13 01 05 02 00 00 31", "01 FF FF FF 00 00 01 00 FF FF FF 00 00 01 00"},
      {"array of strings past the end", "80 01 02 28 13 01 02 80", "01 FF FF FF 00 00 00 01 01 61"},
      {"fixed value cut short", "00 13 01 36", "01 01 02 03"},
      {"field id cut short", "00 13 01 30", "01 05 FF 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TffObject file;
    if (!c.schema) {
      WriteFileBytes(Path(), Concat({Bytes(kTffMagic, kTffMagic + 4), Hex(c.value)}));
      ASSERT_TRUE(file.Open(Path()) && file.CheckMagic());
      EXPECT_FALSE(file.ReadFormat());
    } else {
      OpenMade(file, c.schema, c.value);
      EXPECT_FALSE(file.Skip());
      EXPECT_EQ(file.error, kTffErrorDamaged);
      EXPECT_LT(file.buffer.capacity, 64u);
      EXPECT_EQ(file.ReadNumber(), 0u);  // nothing more is read
      EXPECT_FALSE(fuzz::WalkTaggedFile(Path()));
    }
  }
}

TEST_F(TffObjectTest, GetBlockRefusesABlockPastTheEndOfTheFile) {
  for (const char* value : {"01 06 AA BB CC DD EE", "01 07 AA BB CC DD EE", "01 FF FF FF FE FF FF FF AA"}) {
    SCOPED_TRACE(value);
    TffObject file;
    OpenMade(file, "00 13 01 1E", value);
    ASSERT_TRUE(file.Enter());
    ASSERT_TRUE(file.FindField(1));
    uint32_t position = 0, length = 0;
    EXPECT_FALSE(file.GetBlock(position, length));
    EXPECT_EQ(file.error, kTffErrorDamaged);
  }
  TffObject file;
  OpenMade(file, "00 13 01 1E", "01 05 AA BB CC DD EE 00");
  ASSERT_TRUE(file.Enter() && file.FindField(1));
  uint32_t position = 0, length = 0;
  ASSERT_TRUE(file.GetBlock(position, length));
  EXPECT_EQ(length, 5u);
  EXPECT_FALSE(file.FindField(2));  // the closing 0 right behind the block
  EXPECT_EQ(file.error, 0u);
}

TEST_F(TffObjectTest, CountsOfZeroByteElementsAreCappedByTheBytesLeft) {
  // Root field 1: an array [d] of a tuple of two empty values; field 2: a u8. Elements of no bytes
  // cannot be checked against the file by their size, yet callers size their arrays by the count: a
  // count beyond the bytes left is refused like any other, and smaller ones read without looping.
  struct Case {
    const char* dimension;
    uint32_t count;
  } cases[] = {{"03", 3}, {"FF FF FF FE FF FF FF", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dimension);
    TffObject file;
    OpenMade(file, std::string("80 01 01 02 1D 1D 13 02 03 ") + c.dimension + " 80 30", "01 02 07 00");
    ASSERT_TRUE(file.Enter());
    ASSERT_TRUE(file.FindField(1));
    EXPECT_EQ(file.GetElementCount(), c.count);
    if (c.count == 0) {
      EXPECT_EQ(file.error, kTffErrorDamaged);
      EXPECT_FALSE(fuzz::WalkTaggedFile(Path()));
      continue;
    }
    EXPECT_EQ(Read(file), "");
    ASSERT_TRUE(file.FindField(2));
    EXPECT_EQ(Read(file), "\x07");
    file.SkipFields();
    EXPECT_EQ(file.error, 0u);
    EXPECT_TRUE(fuzz::WalkTaggedFile(Path()));
  }
}

TEST_F(TffObjectTest, EveryTruncationOfAFileFailsTheWalk) {
  TffObject writer;
  ASSERT_TRUE(writer.Create(Path()));
  ASSERT_TRUE(fuzz::WriteSample(writer, source_));
  ASSERT_TRUE(writer.Close());
  const Bytes whole = ReadFileBytes(Path());
  ASSERT_TRUE(fuzz::WalkTaggedFile(Path()));
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    WriteFileBytes(Path(), Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
    EXPECT_FALSE(fuzz::WalkTaggedFile(Path()));
  }
}

}  // namespace
}  // namespace qv
