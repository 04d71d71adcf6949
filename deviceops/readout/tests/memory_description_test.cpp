// Reading a logger's memory description against the simulated logger memory: the versions and what
// they read, the header checks, sample intervals, time-stamp modes, the repairs and their texts,
// block mode, and how a failed read ends the reading.

#include "deviceops/readout/memory_description.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/day_count_date.h"
#include "testing/simulated_logger.h"
#include "testing/simulated_logger_client.h"
#include "testing/simulated_logger_memory.h"

namespace qv {
namespace {

using testing::SimulatedLoggerClient;
using testing::SimulatedLoggerMemory;
namespace LM = LoggerMemory;

// A sound recording: 2 fast channels at ratio 4 (16-byte frames, 4-byte rows), 1 slow channel
// (nSlow 3, 6-byte records), fast area 0x1000..0x9000, slow area 0x9000..0xB000.
class MemoryDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory = SimulatedLoggerMemory();
    config = {0x1000, 0x9000, 0x9000, 0xB000, 0, {1, 2}, {3}};
    header = SimulatedLoggerMemory::Header();
    model = {false, false, 300};
    options = tMemoryDescriptionOptions();
    d = tLoggerMemoryDescription();
    memory.SetIdentity("MX40R", 300);
    memory.SetConfiguration(config);
    memory.SetWritePointers(0x3000, 0x9400);
    memory.SetMeasurementIdentity("recid001");
    header.state_flags = LM::kStateSaved;
    header.identity_copy = "recid001";
    header.file_name = "C:\\Data\\run.krx";
    header.document = "DOC";
    memory.SetHeader(header);
    memory.SetSampling(4, 40);
    memory.SetClock(10000);
    memory.SetChannelTable({{1, 0.5, 2.0}, {2, -1.0, 0.25}});
    memory.SetDword("ST", 0);
    options.CurrentYear = 2026;
  }

  const tLoggerMemoryDescription& Read() {
    client.AddLogger("/dev/ttyS0", memory);
    const uint32_t handle = client.DevOpen(0);
    EXPECT_NE(handle, 0u);
    client.calls.clear();
    ReadMemoryDescription(client, handle, model, options, d);
    return d;
  }
  bool Asked(const std::string& call) const {
    return std::find(client.calls.begin(), client.calls.end(), call) != client.calls.end();
  }
  static std::string ReadCall(uint32_t address, uint32_t size) {
    return "read " + std::to_string(address) + " " + std::to_string(size);
  }

  SimulatedLoggerMemory memory;
  SimulatedLoggerMemory::Configuration config{0x1000, 0x9000, 0x9000, 0xB000, 0, {1, 2}, {3}};
  SimulatedLoggerMemory::Header header;
  SimulatedLoggerClient client;
  tLoggerModel model{false, false, 300};
  tMemoryDescriptionOptions options;
  tLoggerMemoryDescription d;
};

double Time(int year, int month, int day, int hour, int minute, int second) {
  return ToDayCount({year, month, day, hour, minute, second, 0});
}

TEST_F(MemoryDescriptionTest, ASoundRecordingGivesTheWholeDescription) {
  memory.SetDword("ST", 2);  // still recording
  Read();
  EXPECT_TRUE(d.Complete) << d.Fault;
  EXPECT_EQ(d.DescriptionValid, 1);
  EXPECT_EQ(d.MeasurementPresent, 1);
  EXPECT_EQ(d.Warning, "");
  EXPECT_EQ(d.ParameterFileName, "C:\\Data\\run.krx");
  EXPECT_EQ(d.ParFileNameText, "run");
  EXPECT_EQ(d.ParameterDocumentAddress, 0x801023u + 15);
  EXPECT_EQ(d.ParameterDocumentLength, 3u);
  EXPECT_EQ(memory.Read(d.ParameterDocumentAddress, 3), "DOC");
  EXPECT_EQ(d.NFast, 2u);
  EXPECT_EQ(d.NSlow, 1u);  // the count after the fast channels
  EXPECT_EQ(d.FastFrameSize, 16u);
  EXPECT_EQ(d.SlowRecordSize, 2u);
  EXPECT_EQ(d.UsedBytes, 0x2000u + 0x400u);
  EXPECT_EQ(d.CapacityKB, 40u);
  EXPECT_EQ(d.FillPercentage, 22u);  // 9216 x 100 / 40960
  EXPECT_EQ(d.FastSampleInterval.Get(-6), 4000.0);  // 40 ticks of 100 us
  EXPECT_EQ(d.SlowSampleInterval.Get(-6), 16000.0);
  ASSERT_EQ(d.ChannelTable.size(), 2u);
  EXPECT_EQ(d.ChannelTable[1].Factor, 0.25);
  EXPECT_TRUE(d.MeasurementAlreadySaved);
  EXPECT_FALSE(d.MeasurementFinished);
  EXPECT_TRUE(d.MeasurementFinishedVisible);
  EXPECT_FALSE(d.MeasurementsVisible);
  EXPECT_EQ(d.StatisticsArea, std::string(102, '\0'));
  EXPECT_FALSE(Asked(ReadCall(LM::kStatisticsArea, LM::kStatisticsAreaSize)));
}

TEST_F(MemoryDescriptionTest, VersionsDecideTheTablesAndTheirRecordSizes) {
  const SimulatedLoggerMemory::BlockRecord block{0x1000, 0x3000, 0x3000, 0x3400, 0x2000, 0x3100, 0, 0};
  const struct {
    uint16_t version;
    bool time_stamps;
    bool block_table;
    uint32_t record_size;
    bool clock;
  } cases[] = {{239, false, false, 0, false}, {240, false, false, 0, true}, {259, false, false, 0, true},
               {260, false, true, 28, true},  {289, false, true, 28, true}, {290, true, true, 32, true}};
  for (const auto& c : cases) {
    SetUp();
    memory.SetBlockTable(1, 4, 0x800900, {block, block}, c.record_size ? c.record_size : 32);
    memory.SetTimeStampTable(1, 0x800A00, 4, {});
    model.Version = c.version;
    Read();
    EXPECT_TRUE(d.Complete) << c.version;
    EXPECT_EQ(Asked(ReadCall(LM::kTimeStampHeader, 18)), c.time_stamps) << c.version;
    EXPECT_EQ(Asked(ReadCall(LM::kBlockTableHeader, 14)), c.block_table) << c.version;
    EXPECT_EQ(Asked(ReadCall(LM::kClock, 4)), c.clock) << c.version;
    if (c.record_size) {
      EXPECT_TRUE(Asked(ReadCall(0x800900, 2 * c.record_size))) << c.version;
      ASSERT_EQ(d.Blocks.size(), 2u) << c.version;
      EXPECT_EQ(d.Blocks[1].FastWritePointer, 0x2000u);
    } else {
      EXPECT_TRUE(d.Blocks.empty());
    }
  }
}

TEST_F(MemoryDescriptionTest, HeaderChecks) {
  const struct {
    const char* what;
    std::string signature;
    uint16_t format;
    uint16_t name_length;
    bool valid;
  } cases[] = {{"name of 500", "KoRaX", 0, 500, true},
               {"name of 501", "KoRaX", 0, 501, false},
               {"name of 0", "KoRaX", 0, 0, true},
               {"signature", "KORAX", 0, 3, false},
               {"format 1", "KoRaX", 1, 3, false}};
  for (const auto& c : cases) {
    SetUp();
    header.signature = c.signature;
    header.format = c.format;
    header.file_name = std::string(c.name_length <= 500 ? c.name_length : 3, 'n');
    header.name_length = c.name_length;
    memory.SetHeader(header);
    Read();
    EXPECT_EQ(d.DescriptionValid, c.valid ? 1 : 0) << c.what;
    EXPECT_EQ(d.Complete, c.valid) << c.what;
    if (!c.valid) {
      EXPECT_FALSE(Asked(ReadCall(0x80101F, c.name_length))) << c.what;
      continue;
    }
    EXPECT_EQ(d.ParameterFileName.size(), c.name_length) << c.what;
    EXPECT_TRUE(Asked(ReadCall(0x80101F + c.name_length, 4))) << c.what;
    EXPECT_EQ(d.ParameterDocumentAddress, 0x801023u + c.name_length);
  }
  // The valid flag is the caller's to clear: a rejected header leaves it as it was.
  SetUp();
  header.signature = "xxxxx";
  memory.SetHeader(header);
  d.DescriptionValid = 1;
  Read();
  EXPECT_EQ(d.DescriptionValid, 1);
}

TEST_F(MemoryDescriptionTest, ClockTickByModelVersionAndClockCode) {
  const struct {
    bool rs;
    uint16_t version;
    uint16_t clock_code;
    double fast_us;
  } cases[] = {{true, 300, 0, 4000}, {false, 300, 10000, 4000}, {false, 300, 9999, 10000}, {false, 239, 10000, 10000}};
  for (const auto& c : cases) {
    SetUp();
    memory.SetClock(c.clock_code);
    model.MX40RS = c.rs;
    model.Version = c.version;
    Read();
    EXPECT_EQ(d.FastSampleInterval.Get(-6), c.fast_us) << c.rs << " " << c.version << " " << c.clock_code;
    EXPECT_EQ(d.SlowSampleInterval.Get(-6), 4 * c.fast_us);
    EXPECT_EQ(Asked(ReadCall(LM::kClock, 4)), !c.rs && c.version >= 240);
  }
}

TEST_F(MemoryDescriptionTest, PlainTimeStampListAndCountClamp) {
  const uint32_t t1 = SimulatedLoggerMemory::TimeWord(2026, 5, 1, 12, 0, 0);
  const uint32_t t2 = SimulatedLoggerMemory::TimeWord(1990, 5, 1, 12, 0, 10);  // code 54: 1990 in 2026
  memory.SetTimeStampTable(1, 0x800A00, 8, {{0x1000, t1}, {0x1000 + 400, t2}});
  Read();
  ASSERT_EQ(d.FastTimeStamps.size(), 2u);
  EXPECT_EQ(d.FastTimeStamps[1].SampleIndex, 100u);
  EXPECT_DOUBLE_EQ(d.FastTimeStamps[0].Time, Time(2026, 5, 1, 12, 0, 0));
  EXPECT_DOUBLE_EQ(d.FastTimeStamps[1].Time, Time(1990, 5, 1, 12, 0, 10));
  ASSERT_EQ(d.SlowTimeStamps.size(), 2u);
  EXPECT_EQ(d.SlowTimeStamps[1].SampleIndex, 25u);
  EXPECT_DOUBLE_EQ(d.SlowTimeStamps[0].Time, Time(2026, 5, 1, 12, 0, 0) + 0.004 * 3 / 86400);

  // A count beyond the capacity reads only the capacity.
  SetUp();
  memory.SetTimeStampTable(2, 0x800A00, 8, {});
  memory.SetTimeStampHeader(2, 10, 4, 0x800A00, 0x800A00);
  client = SimulatedLoggerClient();
  Read();
  EXPECT_EQ(d.TimeStampHeader.Count, 4u);
  EXPECT_TRUE(Asked(ReadCall(0x800A00, 32)));
}

TEST_F(MemoryDescriptionTest, RingTableReadsOldestFirstAcrossTheWrap) {
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (uint32_t i = 0; i < 8; ++i) entries.push_back({0x1000 + 4 * i, SimulatedLoggerMemory::TimeWord(2026, 1, 1, 0, 0, i)});
  memory.SetTimeStampTable(3, 0x800A00, 6, entries);
  Read();
  ASSERT_EQ(d.TimeStampEntries.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(d.TimeStampEntries[i].AddressWord, entries[i + 2].first) << i;
  EXPECT_TRUE(Asked(ReadCall(0x800A00 + 16, 32)));
  EXPECT_TRUE(Asked(ReadCall(0x800A00, 16)));

  // Count 0 (exactly full): the whole capacity from the oldest entry's address, nothing more.
  SetUp();
  entries.resize(6);
  memory.SetTimeStampTable(3, 0x800A00, 6, entries);
  client = SimulatedLoggerClient();
  Read();
  EXPECT_EQ(d.TimeStampEntries.size(), 6u);
  EXPECT_TRUE(Asked(ReadCall(0x800A00, 48)));
  EXPECT_FALSE(Asked(ReadCall(0x800A00, 0)));
}

// A wrapped ring recording with the write pointer at 0x3000: piece 1 (older) runs from 0x3010 with
// 6140 rows, piece 2 from 0x1000 with 2048 rows.
class RingTimeStampTest : public MemoryDescriptionTest {
 protected:
  void SetUp() override {
    MemoryDescriptionTest::SetUp();
    config.wrapped = 1;
    memory.SetConfiguration(config);
    memory.SetDword("RB", 1);
  }
  static constexpr uint32_t kRestart = 0x80000000u;
  const uint32_t t0 = SimulatedLoggerMemory::TimeWord(2026, 6, 1, 8, 0, 0);
  const uint32_t t3 = SimulatedLoggerMemory::TimeWord(2026, 6, 1, 9, 0, 0);
  const uint32_t t4 = SimulatedLoggerMemory::TimeWord(2026, 6, 1, 9, 0, 30);
};

TEST_F(RingTimeStampTest, ARestartAfterTwoGapsDatesTheFirstRow) {
  memory.SetTimeStampTable(3, 0x800A00, 6,
                           {{0x5000, t0}, {0, 0}, {0, 0}, {kRestart | 0x1800, t3}, {0x2000, t4}, {kRestart | 0x2400, t4}});
  Read();
  ASSERT_EQ(d.FastTimeStamps.size(), 2u);
  EXPECT_EQ(d.FastTimeStamps[0].SampleIndex, 0u);
  EXPECT_NEAR(d.FastTimeStamps[0].Time, Time(2026, 6, 1, 9, 0, 0) - 0.004 * 6651 / 86400, 1e-9);
  EXPECT_EQ(d.FastTimeStamps[1].SampleIndex, 7164u);  // 0x1000 / 4 + 6140
  EXPECT_DOUBLE_EQ(d.FastTimeStamps[1].Time, Time(2026, 6, 1, 9, 0, 30));
  ASSERT_EQ(d.SlowTimeStamps.size(), 2u);
  EXPECT_EQ(d.SlowTimeStamps[1].SampleIndex, 1791u);
}

TEST_F(RingTimeStampTest, ARestartAfterOneGapCountsTheEntryBeforeIt) {
  // One gap, the entry before it below the write pointer: the count reaches 2 and the restart holds.
  memory.SetTimeStampTable(3, 0x800A00, 4, {{0x2800, t0}, {0, 0}, {kRestart | 0x1800, t3}, {0x2000, t4}});
  Read();
  ASSERT_EQ(d.FastTimeStamps.size(), 2u);
  EXPECT_EQ(d.FastTimeStamps[0].SampleIndex, 0u);
  EXPECT_NEAR(d.FastTimeStamps[0].Time, Time(2026, 6, 1, 9, 0, 0) - 0.004 * 6651 / 86400, 1e-9);
  EXPECT_EQ(d.FastTimeStamps[1].SampleIndex, 7164u);

  // The entry before the gap at 0x5000, in the older piece: it starts the list, and the later
  // restart mark is dropped.
  SetUp();
  memory.SetTimeStampTable(3, 0x800A00, 4, {{0x5000, t0}, {0, 0}, {kRestart | 0x1800, t3}, {0x2000, t4}});
  Read();
  ASSERT_EQ(d.FastTimeStamps.size(), 2u);
  EXPECT_EQ(d.FastTimeStamps[0].SampleIndex, 2044u);  // (0x5000 - 0x3010) / 4
  EXPECT_DOUBLE_EQ(d.FastTimeStamps[0].Time, Time(2026, 6, 1, 8, 0, 0));
  EXPECT_EQ(d.FastTimeStamps[1].SampleIndex, 7164u);

  // Entries in the newer piece right after the last gap are skipped up to it.
  SetUp();
  memory.SetTimeStampTable(3, 0x800A00, 5, {{0x2800, t0}, {0, 0}, {0x1800, t3}, {0x2000, t4}, {0, 0}});
  Read();
  EXPECT_EQ(d.FastTimeStamps.size(), 0u);
}

TEST_F(RingTimeStampTest, UnwrappedRescueKeepsOnlyMarkedEntries) {
  config.wrapped = 0;
  memory.SetConfiguration(config);
  memory.SetTimeStampTable(2, 0x800A00, 4, {{0x40001000 | 0x1400, t0}, {0x1800, t3}});
  options.RescueTimestamps = true;
  Read();
  ASSERT_EQ(d.FastTimeStamps.size(), 1u);
  EXPECT_EQ(d.FastTimeStamps[0].SampleIndex, 0x1400u / 4 - 0x1000u / 4);
}

TEST_F(MemoryDescriptionTest, RepairsAndTheirTexts) {
  // Block 2's fast write pointer lies outside its area; the memory is full without ring recording.
  memory.SetBlockTable(1, 4, 0x800900,
                       {{0x1000, 0x3000, 0x3000, 0x3400, 0x2000, 0x3100, 0, 0},
                        {0x3400, 0x5400, 0x5400, 0x5800, 0x6000, 0x5500, 0, 0},
                        {0x5800, 0x7800, 0x7000, 0x6000, 0x6000, 0x6000, 0, 0}});
  memory.SetWritePointers(0x9100, 0x9400);
  Read();
  EXPECT_EQ(d.Warning, "Invalid measurement blocks: 2 3\r\nInvalid measurement");
  EXPECT_EQ(d.BlockInfos[0].Invalid, 0);
  EXPECT_EQ(d.BlockInfos[1].Invalid, 1);
  // Read as a wrapped area written up to its begin: the first frame is left out.
  EXPECT_EQ(d.Blocks[1].FastWritePointer, 0x3400u);
  EXPECT_EQ(d.Blocks[1].Wrapped, 1u);
  EXPECT_EQ(d.Blocks[2].SlowEnd, 0x7000u);  // slow begin beyond its end
  EXPECT_EQ(d.Blocks[2].SlowWritePointer, 0x7000u);
  EXPECT_EQ(d.WholeMemory.FastWritePointer, 0x9000u);  // memory full
  EXPECT_EQ(d.WholeMemory.Wrapped, 0u);

  // With ring recording the pointer goes to the begin and the area counts as wrapped.
  SetUp();
  memory.SetWritePointers(0x9100, 0x9400);
  memory.SetDword("RB", 1);
  client = SimulatedLoggerClient();
  Read();
  EXPECT_EQ(d.Warning, "Invalid measurement");
  EXPECT_EQ(d.WholeMemory.FastWritePointer, 0x1000u);
  EXPECT_EQ(d.WholeMemory.Wrapped, 1u);
  EXPECT_EQ(d.UsedBytes, 0x8000u + 0x2000u);

  // An empty slow area takes its write pointer without complaint.
  SetUp();
  config.slow_begin = config.slow_end = 0xB000;
  memory.SetConfiguration(config);
  client = SimulatedLoggerClient();
  Read();
  EXPECT_EQ(d.Warning, "");
  EXPECT_EQ(d.WholeMemory.SlowWritePointer, 0xB000u);
}

TEST_F(MemoryDescriptionTest, ANewRecordingForgetsTheSavedState) {
  memory.SetMeasurementIdentity("recid002");
  Read();
  EXPECT_EQ(d.StateFlags, 0u);
  EXPECT_FALSE(d.MeasurementAlreadySaved);
}

TEST_F(MemoryDescriptionTest, BlockModeCountsBlocksAndNeverFillsBeyondAHundred) {
  const uint32_t tw = SimulatedLoggerMemory::TimeWord(2026, 2, 3, 4, 5, 6);
  memory.SetBlockTable(1, 1, 0x800900,
                       {{0x1000, 0x3000, 0x3000, 0x3400, 0x2000, 0x3100, 0, tw},
                        {0x3400, 0x5400, 0x5400, 0x5800, 0x3400 + 0x20, 0x5400, 1, tw},
                        {0x5800, 0x7800, 0x7800, 0x7C00, 0x6000, 0x7900, 0, 0}});
  model.MX40P = true;
  memory.SetStatisticsArea(std::string(102, '\x5A'));
  Read();
  EXPECT_TRUE(d.Complete) << d.Fault;
  EXPECT_EQ(d.MeasurementsText, "3/1");
  EXPECT_TRUE(d.MeasurementsVisible);
  EXPECT_FALSE(d.MeasurementFinishedVisible);
  EXPECT_EQ(d.FillPercentage, 100u);
  EXPECT_EQ(d.CapacityKB, 0x2400u / 1024);
  EXPECT_EQ(d.BlockInfos[0].FastRows, 0x1000u / 4);
  EXPECT_EQ(d.BlockInfos[0].SlowRows, 0x100u / 2);
  EXPECT_EQ(d.StatisticsArea, std::string(102, '\x5A'));
  // One stamp per block at the rows of the blocks before it; the first block's time is that of its
  // last row, taken back to its first.
  ASSERT_EQ(d.FastTimeStamps.size(), 3u);
  EXPECT_EQ(d.FastTimeStamps[1].SampleIndex, 0x1000u / 4);
  EXPECT_NEAR(d.FastTimeStamps[0].Time, Time(2026, 2, 3, 4, 5, 6) - 0.004 * (0x400 - 1) / 86400, 1e-9);
  EXPECT_EQ(d.FastTimeStamps[2].Time, 0.0);
  EXPECT_EQ(d.SlowTimeStamps[1].SampleIndex, 0x100u / 2);

  // Block mode without blocks: nothing present, "0/" and the maximum.
  SetUp();
  memory.SetBlockTable(1, 8, 0x800900, {});
  client = SimulatedLoggerClient();
  Read();
  EXPECT_EQ(d.MeasurementPresent, 0);
  EXPECT_EQ(d.MeasurementsText, "0/8");
  EXPECT_EQ(d.UsedBytes, 0u);
  EXPECT_FALSE(d.MeasurementAlreadySaved);
}

TEST_F(MemoryDescriptionTest, AFailedReadEndsTheReadingKeepingWhatWasSet) {
  client.failing_addresses = {LM::kHeader};
  Read();
  EXPECT_EQ(d.DescriptionValid, 0);
  EXPECT_FALSE(d.Complete);
  EXPECT_FALSE(Asked(ReadCall(LM::kSampling, 4)));

  SetUp();
  client = SimulatedLoggerClient();
  client.failing_addresses = {kChannelTableAddress + 100};
  Read();
  EXPECT_EQ(d.DescriptionValid, 1);
  EXPECT_FALSE(d.Complete);
  EXPECT_EQ(d.FastSampleInterval.Get(-6), 4000.0);
  EXPECT_EQ(d.ChannelTable.size(), 0u);
  EXPECT_EQ(d.UsedBytes, 0u);
}

TEST_F(MemoryDescriptionTest, ImpossibleContentsEndTheReadingClearly) {
  // A fast channel count that pushes the slow count beyond the configuration block.
  config.fast_channels.assign(70, 1);
  memory.SetConfiguration(config);
  Read();
  EXPECT_EQ(d.DescriptionValid, 0);
  EXPECT_FALSE(d.Complete);

  // A time word with month 13.
  SetUp();
  memory.SetTimeStampTable(1, 0x800A00, 4, {{0x1000, SimulatedLoggerMemory::TimeWord(2026, 13, 1, 0, 0, 0)}});
  client = SimulatedLoggerClient();
  Read();
  EXPECT_EQ(d.DescriptionValid, 1);
  EXPECT_FALSE(d.Complete);
  EXPECT_EQ(d.FastTimeStamps.size(), 0u);
}

TEST(SimulatedLoggerMemory, FoldsSampleAddressesAndLoadsIntoTheF6Logger) {
  for (uint32_t mb : {1u, 2u, 4u, 8u}) {
    SimulatedLoggerMemory memory(mb);
    memory.Write(0x10, "ab");
    EXPECT_EQ(memory.Read((mb << 20) + 0x10, 2), mb < 8 ? "ab" : std::string(2, '\0')) << mb;
    EXPECT_EQ(memory.Read(0x800010, 2), std::string(2, '\0')) << mb;  // the system area is not folded
  }
  SimulatedLoggerMemory memory;
  SimulatedLoggerMemory::Header header;
  header.file_name = "x.krx";
  memory.SetHeader(header);
  memory.SetDword("RB", 1);
  testing::SimulatedLogger logger;
  memory.LoadInto(logger);
  EXPECT_EQ(logger.MemoryAt(0x801000, 5), "KoRaX");
  EXPECT_EQ(logger.MemoryAt(0x80101F, 5), "x.krx");
  EXPECT_EQ(logger.Dword("RB"), 1u);
}

}  // namespace
}  // namespace qv
