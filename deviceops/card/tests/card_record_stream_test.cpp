#include "deviceops/card/card_record_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/files/binary_file.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/safe_file.h"
#include "testing/allocation_peak.h"
#include "testing/card_generator.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using testing::CardExpectation;
using testing::CardGenerator;

std::string Tag(uint16_t tag, std::string body = "") {
  std::string bytes(2, '\0');
  StoreLE16(bytes.data(), tag);
  return bytes + body;
}

class CardRecordStreamTest : public ::testing::Test {
 protected:
  struct Decoded {
    CardStreamResult result;
    std::string fast, slow;
  };

  // Decodes the bytes as the conversion does: the state test's end of data, the pointer sector,
  // the position behind it; n_fast, n_slow and R as given.
  Decoded Decode(const std::string& card, uint32_t n_fast, uint32_t n_slow, uint32_t ratio,
                 TCfProgress* progress = nullptr, int64_t end_of_data = -1, uint32_t io_chunk = 0,
                 const std::string& fast_path = "") {
    const std::string path = scratch_.File("00000001.ZMF");
    EXPECT_TRUE(ReplaceFileContents(path, card));
    VOXL1_CfFile file;
    EXPECT_TRUE(file.Open(path, false));
    uint32_t end = 0;
    if (end_of_data < 0) {
      EXPECT_TRUE(HasMeasurement(GetCardMeasurementState(file, &end)));
    }
    else end = static_cast<uint32_t>(end_of_data);
    const uint32_t a = LoadLE32(card.data() + 448);
    tBinaryFile fast, slow;
    EXPECT_TRUE(fast.OpenWrite(fast_path.empty() ? scratch_.File("fast") : fast_path));
    EXPECT_TRUE(slow.OpenWrite(scratch_.File("slow")));
    CardStreamInput input;
    input.file = &file;
    input.pointer_sector = reinterpret_cast<const uint8_t*>(card.data() + a);
    input.end_of_data = end;
    input.block_size = 2u * LoadLE16(card.data() + 454);
    input.n_fast = n_fast, input.n_slow = n_slow, input.rate_ratio = ratio;
    input.progress = progress;
    input.fast = &fast, input.slow = &slow;
    input.io_chunk = io_chunk;
    file.SetPosition(a + 512);
    Decoded decoded;
    decoded.result = DecodeCardRecordStream(input);
    fast.Close(), slow.Close();
    ReadWholeFile(scratch_.File("fast"), decoded.fast);
    ReadWholeFile(scratch_.File("slow"), decoded.slow);
    return decoded;
  }

  void ExpectDecodes(const CardGenerator& card, uint32_t n_fast, uint32_t n_slow, uint32_t ratio, const char* name) {
    const CardExpectation x = card.Expected();
    EXPECT_FALSE(x.fast.empty()) << name;
    // Once in pieces larger than the card, once read and written a block at a time (pieces that
    // start at a segment header end inside a block).
    for (const uint32_t chunk : {0u, 1u}) {
      const Decoded d = Decode(card.Bytes(), n_fast, n_slow, ratio, nullptr, -1, chunk);
      ASSERT_TRUE(d.result.ok) << name << ", chunk " << chunk;
      EXPECT_EQ(d.fast, x.fast) << name << ", chunk " << chunk;
      EXPECT_EQ(d.slow, x.slow) << name << ", chunk " << chunk;
      EXPECT_EQ(d.result.times, x.times) << name;
      EXPECT_EQ(d.result.segments, x.segments) << name;
      EXPECT_EQ(d.result.samples, x.samples) << name;
    }
  }

  testing::ScratchDirectory scratch_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_{ui_};
};

TEST_F(CardRecordStreamTest, StreamsDecodeAsTheLoggerWroteThem) {
  struct Case {
    const char* name;
    CardGenerator card;
    uint32_t n_fast, n_slow, ratio;
  };
  std::vector<Case> cases;
  cases.push_back({"linear", CardGenerator(2, 0, 0).Segment().Time(1000).Fast(200), 2, 0, 0});
  cases.push_back({"two segments", CardGenerator(2, 0, 0).Segment().Fast(70).Segment().Time(50).Fast(30), 2, 0, 0});
  {
    // Eleven blocks in a ring of eight: N1 = 2, blocks 3..7 then 0..2 are read, block 2 up to its
    // N3 words (three stale records lie behind them).
    CardGenerator ring(3, 0, 0);
    ring.Segment(8);
    for (int b = 0; b < 10; ++b) ring.Fast(20 + b).NextBlock();
    ring.Fast(5).StaleTail(3);
    cases.push_back({"wrapped ring", std::move(ring), 3, 0, 0});
  }
  {
    CardGenerator ring(3, 0, 0);
    ring.Segment().Fast(9).Segment(4);
    for (int b = 0; b < 6; ++b) ring.Fast(10 + b).NextBlock();
    ring.Fast(2);
    cases.push_back({"ring after a linear segment", std::move(ring), 3, 0, 0});
  }
  cases.push_back({"continuation", CardGenerator(2, 0, 0).Segment().Fast(90).Segment(0, true).Fast(90), 2, 0, 0});
  // R = 4: three fast records and a combined one make a group of four fast samples and one slow.
  cases.push_back({"groups", CardGenerator(2, 1, 4).Segment().Groups(60), 2, 1, 4});
  // A time stamp after two fast records of a group discards them; a combined record of an
  // unfinished group is dropped.
  cases.push_back({"broken group", CardGenerator(2, 1, 4).Segment().Groups(2).Fast(2).Time(77).Groups(2).Fast(1).Combined().Groups(1), 2, 1, 4});
  cases.push_back({"ratio 1", CardGenerator(2, 2, 1).Segment().Combined(30), 2, 2, 1});
  cases.push_back({"skipped items",
                   CardGenerator(2, 0, 0)
                       .Segment()
                       .Fast(3)
                       .Skipped(Tag(0x8005, std::string(10, 'x')))
                       .Skipped(Tag(0x6001, std::string(4, 'x')))
                       .Skipped(Tag(0x60FF, std::string(6, 'x')))
                       .Skipped(Tag(0xA000))
                       .Skipped(Tag(0xB000, std::string(4, 'x')))
                       .Skipped(Tag(0xC300, std::string(6, 'x')))
                       .Skipped(Tag(0xD300, std::string(8, 'x')))
                       .Skipped(Tag(0xE000))
                       .Skipped(Tag(0xE800, std::string(2, 'x')))
                       .Skipped(Tag(0xF000, std::string("\x06\x00", 2) + std::string(6, 'x')))
                       .Skipped(Tag(0x2003, std::string(6, 'x')))
                       .Skipped(Tag(0x20FF, std::string("\x04\x00", 2) + std::string(4, 'x')))
                       .Fast(3),
                   2, 0, 0});
  cases.push_back({"block ends",
                   CardGenerator(2, 0, 0).Segment().Fast(4).EndBlock(0x2800).Fast(4).EndBlock(0x2A00).Fast(4).EndBlock().Fast(4),
                   2, 0, 0});
  cases.push_back({"sectors of another kind", CardGenerator(2, 0, 0).Segment().Fast(150).JunkSector().Fast(10).Segment().Fast(5), 2, 0, 0});
  cases.push_back({"blocks of several sectors",
                   CardGenerator(5, 2, 3, 1024).Segment(3).Groups(250).Segment().Time(9, 0, 3).Groups(10), 5, 2, 3});
  // Blocks of four sectors behind headers of one: read in pieces of a block, most blocks start in
  // one piece and end in the next.
  cases.push_back({"blocks of four sectors", CardGenerator(3, 0, 0, 2048).Segment().Fast(700).Segment().Fast(300), 3, 0, 0});
  for (Case& c : cases) ExpectDecodes(c.card, c.n_fast, c.n_slow, c.ratio, c.name);
}

// The rate ratio comes from the card: a group takes memory for the fast records it really gets,
// never for the ratio's 65,534 records of 1,000 bytes each (65 MB) ahead.
TEST_F(CardRecordStreamTest, AGroupTakesMemoryOnlyForTheRecordsItGets) {
  if (!testing::AllocationPeak::Available()) GTEST_SKIP() << "no allocation hooks in this build";
  const CardGenerator card = CardGenerator(500, 1, 65535, 1024).Segment().Fast(3);
  testing::AllocationPeak allocation;
  const Decoded d = Decode(card.Bytes(), 500, 1, 65535);
  EXPECT_TRUE(d.result.ok);
  EXPECT_LT(allocation.Bytes(), uint64_t{16} << 20);
}

TEST_F(CardRecordStreamTest, ASegmentWithoutBlocksGivesOnlyItsStart) {
  // Linear, N1 = 0 and N3 = 0: only the header; saved, so the state test counts it.
  const std::string card = CardGenerator(2, 0, 0).Flags(0x0000).Segment().Bytes();
  const Decoded decoded = Decode(card, 2, 0, 0);
  ASSERT_TRUE(decoded.result.ok);
  EXPECT_EQ(decoded.result.samples, 0u);
  EXPECT_EQ(decoded.result.times, (std::vector<TSampleTime>{{0, 0, 0, 0x7F}}));
  EXPECT_EQ(decoded.result.segments, std::vector<uint32_t>{0});
}

TEST_F(CardRecordStreamTest, AContinuationWithNoSegmentStartLeftIsDecodedAsABlock) {
  // The first segment continues nothing: its first block takes its start back; a second
  // continuation block finds the list empty and is walked like any block.
  CardGenerator card(2, 0, 0);
  card.Segment(0, true).Fast(40).NextBlock().Fast(30);
  std::string bytes = card.Bytes();
  const uint32_t second_block = LoadLE32(bytes.data() + 448) + 512 + 512 + card.BlockSize();
  ASSERT_EQ(static_cast<uint8_t>(bytes[second_block + 1]), 0x24);
  bytes[second_block + 1] = 0x2C;
  const CardExpectation x = card.Expected();
  const Decoded decoded = Decode(bytes, 2, 0, 0);
  ASSERT_TRUE(decoded.result.ok);
  EXPECT_EQ(decoded.result.samples, 70u);
  EXPECT_EQ(decoded.fast, x.fast);
  EXPECT_TRUE(decoded.result.segments.empty());
  EXPECT_EQ(decoded.result.times, x.times);
}

TEST_F(CardRecordStreamTest, ACardFileCutInsideItsBlocksFailsWithTheReadErrorAtTheCut) {
  // Blocks of four sectors; the file ends two sectors into the third block. The data end where the
  // header says, so the rest of that block cannot be read.
  CardGenerator card(2, 0, 0, 1024);
  card.Segment().Fast(300).NextBlock().Fast(300).NextBlock().Fast(100);
  const std::string whole = card.Bytes();
  const uint32_t third_block = LoadLE32(whole.data() + 448) + 512 + 512 + 2 * card.BlockSize();
  const std::string cut = whole.substr(0, third_block + 1024);
  for (const uint32_t chunk : {0u, 1u}) {
    const size_t before = ui_.shown().size();
    const Decoded decoded = Decode(cut, 2, 0, 0, nullptr, -1, chunk);
    EXPECT_FALSE(decoded.result.ok) << chunk;
    ASSERT_EQ(ui_.shown().size(), before + 1) << chunk;
    EXPECT_EQ(ui_.shown().back().text, "Read Error at offset " + std::to_string(third_block + 512) + "!");
  }
}

TEST_F(CardRecordStreamTest, AReadErrorNamesTheSectorInDecimal) {
  const std::string card = CardGenerator(2, 0, 0).Segment().Fast(300).Bytes();
  const uint32_t a = LoadLE32(card.data() + 448);
  // The card file ends two sectors into the recording.
  for (const uint32_t chunk : {0u, 1u}) {
    const size_t before = ui_.shown().size();
    const Decoded decoded =
        Decode(card.substr(0, a + 512 + 1024), 2, 0, 0, nullptr, static_cast<int32_t>(card.size()), chunk);
    EXPECT_FALSE(decoded.result.ok);
    ASSERT_EQ(ui_.shown().size(), before + 1) << chunk;
    EXPECT_EQ(ui_.shown().back().text, "Read Error at offset " + std::to_string(a + 512 + 1024) + "!");
    EXPECT_EQ(ui_.shown().back().caption, "KORAX");
    EXPECT_EQ(ui_.shown().back().flags, MB_OK | MB_ICONERROR);
  }
}

TEST_F(CardRecordStreamTest, CancellingStopsWithFailure) {
  const std::string card = CardGenerator(2, 0, 0).Segment().Fast(3000).Bytes();
  ui_.CancelProgressAt(card.size() / 2);
  auto form = ui_.CreateProgressForm();
  form->Start("Transfer Measurement", static_cast<uint32_t>(card.size()), 1048576, "MB/s");
  TCfProgress progress(std::move(form), static_cast<uint32_t>(card.size()));
  const Decoded decoded = Decode(card, 2, 0, 0, &progress);
  EXPECT_FALSE(decoded.result.ok);
  EXPECT_TRUE(ui_.shown().empty());
  const auto& positions = ui_.progress_windows().back()->positions;
  ASSERT_GT(positions.size(), 10u);
  EXPECT_LT(positions.size(), 60u);  // once every hundredth, not per sector
}

TEST_F(CardRecordStreamTest, AFullDiskFailsTheDecoding) {
  // Over a megabyte of fast data: the writer's pieces go to the file directly, past its buffer.
  const std::string card = CardGenerator(2, 0, 0).Segment().Fast(300000).Bytes();
  for (const uint32_t chunk : {0u, 1u, 1048576u}) {
    const Decoded decoded = Decode(card, 2, 0, 0, nullptr, -1, chunk, "/dev/full");
    EXPECT_FALSE(decoded.result.ok) << chunk;
  }
}

TEST_F(CardRecordStreamTest, CardsOutsideTheRulesFail) {
  struct Case {
    const char* name;
    std::string card;
    uint32_t n_fast, n_slow, ratio;
  };
  std::string small_blocks = CardGenerator(2, 0, 0).Segment().Fast(10).Bytes();
  StoreLE16(small_blocks.data() + 454, 128);
  std::string odd_blocks = CardGenerator(2, 0, 0, 384).Segment().Fast(10).Bytes();
  std::string no_header = CardGenerator(2, 0, 0).Segment().Fast(10).Bytes();
  StoreLE16(no_header.data() + LoadLE32(no_header.data() + 448) + 512, 0x2401);
  const Case cases[] = {
      {"no fast channel", CardGenerator(2, 0, 0).Segment().Fast(10).Bytes(), 0, 0, 0},
      {"slow channels without ratio", CardGenerator(2, 1, 0).Segment().Combined(10).Bytes(), 2, 1, 0},
      {"blocks below a sector", small_blocks, 2, 0, 0},
      {"blocks not whole sectors", odd_blocks, 2, 0, 0},
      {"a fast record where groups are one sample", CardGenerator(2, 1, 1).Segment().Combined(2).Fast(1).Bytes(), 2, 1, 1},
      {"a chain without a header", no_header, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t d = LoadLE32(c.card.data() + LoadLE32(c.card.data() + 448) + 4);
    const Decoded decoded = Decode(c.card, c.n_fast, c.n_slow, c.ratio, nullptr, d + 512 + 4 * 512);
    EXPECT_FALSE(decoded.result.ok) << c.name;
  }
}

TEST_F(CardRecordStreamTest, AnItemPastItsBlockEndsTheBlock) {
  // A record whose length word claims more than the block holds, then a good block.
  CardGenerator card(2, 0, 0);
  card.Segment().Fast(2).Skipped(Tag(0x9FFF, std::string("\xF0\x7F", 2))).NextBlock().Fast(3);
  const Decoded decoded = Decode(card.Bytes(), 2, 0, 0);
  ASSERT_TRUE(decoded.result.ok);
  EXPECT_EQ(decoded.fast, card.Expected().fast);
  EXPECT_EQ(decoded.result.samples, 5u);
}

}  // namespace
}  // namespace qv
