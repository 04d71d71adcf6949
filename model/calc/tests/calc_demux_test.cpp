/*
 * Exercises the splitting of one multiplexed 16-bit signal into a signal per channel. The fixture
 * holds the source: SetUp gives it its signals and SetSamples its records. Accept then turns rules
 * into tDempxSignal entries, and DemultiplexMeasurement reads the source file through them and
 * writes a temporary result file, which Samples reads back. In the test words the last hex digit
 * is the channel and comes out as zero: 0x1232 is channel 2 with the value 0x1230.
 */
#include "model/calc/calc_demux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/scoped_override.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

tMeasSignal Signal(const std::string& name, uint32_t type, uint32_t size) {
  tMeasSignal s;
  s.Name = name;
  s.DataType = type;
  s.SampleSize = size;
  return s;
}

// Reads the whole data file as little-endian words from byte 0, without regard to DataOffset. That
// fits a demultiplexed result, whose offset is 0, but not the source written by SetSamples.
std::vector<uint16_t> Samples(const tMeasurement& m) {
  std::ifstream in(m.Data.DataFileName, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<uint16_t> samples;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) samples.push_back(LoadLE16(bytes.data() + i));
  return samples;
}

class DemuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counter, a byte in front of the multiplexed word, the word.
    source_.Signals.SetSize(3);
    source_.Signals[0] = Signal("Counter", SampleType::Counter, 0);
    source_.Signals[0].ScalePoints[2] = 0.5;
    source_.Signals[0].ScalePoints2[2] = 2.0;
    source_.Signals[1] = Signal("Other", SampleType::U8, 1);
    source_.Signals[2] = Signal("Mux", SampleType::U16, 2);
    source_.Signals[2].Unit = "V";
    source_.Signals[2].Factor = 0.25;
    source_.Signals[2].Number = 2;
    source_.SampleInterval.Set(-3, 2.5);
    source_.MemorySampleCount = 4001;
    source_.Name = "Muxed";
  }

  // Writes a two-byte prefix and then one three-byte record per word: the filler for "Other", the
  // low byte, the high byte. "Counter" has the sample size 0 and takes no bytes, so 0x1230 is
  // stored as 55 30 12. DataOffset steps over the prefix and DataSize leaves it out.
  void SetSamples(const std::vector<uint16_t>& words) {
    std::string bytes = "XY";
    for (uint16_t w : words) {
      bytes.push_back('\x55');
      bytes.push_back(static_cast<char>(w & 0xFF));
      bytes.push_back(static_cast<char>(w >> 8));
    }
    source_.Data.DataFileName = settings_.File("source.dat");
    std::ofstream(source_.Data.DataFileName, std::ios::binary) << bytes;
    source_.Data.DataOffset = 2;
    source_.Data.DataSize = static_cast<uint32_t>(bytes.size() - 2);
    source_.SampleCount = static_cast<uint32_t>(words.size());
  }

  // The entries returned point into source_.Signals, so that array must stay as it is until the
  // demultiplexing is done.
  std::vector<tDempxSignal> Accept(const std::vector<tCalcDempxRule>& rules) { return AcceptDempxSignals(source_, rules); }

  size_t TemporaryFileCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(settings_.Temp()), fs::directory_iterator()));
  }

  // Declaration order matters: ui_scope_ refers to ui_, which therefore has to be built before it
  // and outlive it.
  testing::SettingsScope settings_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_{ui_};
  tMeasurement source_;
};

TEST_F(DemuxTest, OneSignalPerWantedChannelAndOneSamplePerCycle) {
  SetSamples({0x1230, 0x1231, 0x1232, 0x1233, 0x4560, 0x4561, 0x4562, 0x4563, 0x7772});
  source_.TimeStamps.SetSize(4);
  source_.TimeStamps[0] = {0, 10.0};
  source_.TimeStamps[1] = {1, 11.0};
  source_.TimeStamps[2] = {2, 12.0};
  source_.TimeStamps[3] = {8, 18.0};
  const auto signals = Accept({{"Chan2", "Mux", 2}});
  ASSERT_EQ(signals.size(), 1u);
  // The word starts at byte 1 of a record: nothing for the counter, one byte for "Other".
  EXPECT_EQ(signals[0].Offset, 1u);
  EXPECT_EQ(signals[0].Source, &source_.Signals[2]);

  std::string data_file;
  {
    std::unique_ptr<tMeasurement> m = DemultiplexMeasurement(source_, signals, 4);
    ASSERT_TRUE(m);
    // The record beyond the last whole cycle is not read.
    EXPECT_EQ(Samples(*m), (std::vector<uint16_t>{0x1230, 0x4560}));
    EXPECT_EQ(m->Name, "Muxed");
    EXPECT_EQ(m->SampleCount, 2u);
    // Counts are divided by the cycle and rounded down: 9 records give 2 samples, 4001 give 1000.
    EXPECT_EQ(m->MemorySampleCount, 1000u);
    // Four source intervals of 2.5e-3 make 1e-2, kept as 10000 with the exponent -6.
    EXPECT_EQ(m->SampleInterval.exponent, -6);
    EXPECT_DOUBLE_EQ(m->SampleInterval.mantissa, 10000.0);
    EXPECT_EQ(m->Data.DataOffset, 0u);
    EXPECT_EQ(m->Data.DataSize, 4u);
    EXPECT_TRUE(m->Data.OwnsDataFile);
    EXPECT_TRUE(m->Data.SourceFileName.empty());
    ASSERT_EQ(m->Signals.size(), 2u);
    EXPECT_EQ(m->Signals[0].Name, "Counter");
    // One output sample spans four source records, so the counter's scale points grow by the
    // cycle: 0.5 becomes 2 and 2 becomes 8.
    EXPECT_EQ(m->Signals[0].ScalePoints[2], 2.0);
    EXPECT_EQ(m->Signals[0].ScalePoints2[2], 8.0);
    EXPECT_EQ(m->Signals[1].Name, "Chan2");
    // Unit and Factor come over from the multiplexed signal, but its Number 2 does not.
    EXPECT_EQ(m->Signals[1].Number, 1u);
    EXPECT_EQ(m->Signals[1].Unit, "V");
    EXPECT_EQ(m->Signals[1].Factor, 0.25);
    // Stamps 0, 1, 2, 8 become indices 0, 0, 0, 2; the first of each index stays.
    ASSERT_EQ(m->TimeStamps.size(), 2u);
    EXPECT_EQ(m->TimeStamps[0].SampleIndex, 0u);
    EXPECT_EQ(m->TimeStamps[0].Time, 10.0);
    EXPECT_EQ(m->TimeStamps[1].SampleIndex, 2u);
    EXPECT_EQ(m->TimeStamps[1].Time, 18.0);
    // The name is copied because it is needed after the measurement, which owns the file, has
    // gone.
    data_file = m->Data.DataFileName;
    EXPECT_TRUE(fs::exists(data_file));
  }
  EXPECT_FALSE(fs::exists(data_file)) << "the data file goes with the measurement";
}

TEST_F(DemuxTest, AChannelKeepsItsLastValueAndOneThatNeverOccursStaysZero) {
  // Cycle of 3: channel 1 twice in the first cycle (the last counts), missing in the second.
  SetSamples({0x0011, 0x0021, 0x0033, 0x0043, 0x0053, 0x0063, 0x0071, 0x0083, 0x0093});
  const auto signals = Accept({{"One", "Mux", 1}, {"Seven", "Mux", 7}, {"Three", "Mux", 3}});
  ASSERT_EQ(signals.size(), 3u);
  std::unique_ptr<tMeasurement> m = DemultiplexMeasurement(source_, signals, 3);
  ASSERT_TRUE(m);
  // Each row is one cycle, in the order of the rules and not of the channels. Channel 1 reads
  // 0x0010 and then 0x0020 in the first cycle, so 0x0020 stays and is repeated in the second,
  // where only channel 3 occurs.
  EXPECT_EQ(Samples(*m), (std::vector<uint16_t>{0x0020, 0, 0x0030,  //
                                                0x0020, 0, 0x0060,  //
                                                0x0070, 0, 0x0090}));
  EXPECT_EQ(m->Data.DataSize, 18u);
}

TEST_F(DemuxTest, RulesThatDoNotFitAreSkipped) {
  source_.Signals.SetSize(0);
  EXPECT_TRUE(Accept({{"A", "Mux", 0}}).empty()) << "no signals";
  // Called by hand to restore the three signals that the lines above removed; the same is done
  // again below after the renaming.
  SetUp();
  source_.Signals[2].Name = "Other";  // two signals named "Other": the type is checked on the last,
  const auto shared = Accept({{"A", "Other", 0}});  // the bytes read at the first
  ASSERT_EQ(shared.size(), 1u);
  // Byte 0 is where the U8 signal lies; the 16-bit word itself would be at 1.
  EXPECT_EQ(shared[0].Offset, 0u);

  SetUp();
  struct Case {
    tCalcDempxRule rule;
    size_t accepted;
  } cases[] = {
      {{"A", "Mux", 0}, 1},
      {{"A", "Missing", 0}, 0},
      {{"Other", "Mux", 0}, 0},  // the new name is taken
      {{"A", "Other", 0}, 0},    // not unsigned 16-bit
      {{"A", "Counter", 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Accept({c.rule}).size(), c.accepted) << c.rule.source_name;

  source_.Signals[2].SampleSize = 4;
  EXPECT_TRUE(Accept({{"A", "Mux", 0}}).empty()) << "a 2-byte sample";
  source_.Signals[2].SampleSize = 2;
  std::swap(source_.Signals[0], source_.Signals[1]);
  EXPECT_TRUE(Accept({{"A", "Mux", 0}}).empty()) << "the counter must come first";
}

// A cycle below 2 or an empty signal list gives null, and no temporary file may be left behind.
TEST_F(DemuxTest, NoCycleNoDemultiplexing) {
  SetSamples({0x0010, 0x0021});
  const auto signals = Accept({{"A", "Mux", 0}});
  for (uint32_t cycle : {0u, 1u}) EXPECT_FALSE(DemultiplexMeasurement(source_, signals, cycle)) << cycle;
  EXPECT_FALSE(DemultiplexMeasurement(source_, {}, 2));
  EXPECT_EQ(TemporaryFileCount(), 0u);
}

TEST_F(DemuxTest, ACycleOfMinusOneGivesNoSamples) {
  SetSamples({0x0010, 0x0021, 0x0032});
  // As an unsigned number the cycle is 4294967295, so three records hold no whole cycle. The
  // result is an empty measurement, not null as for the cycles 0 and 1.
  std::unique_ptr<tMeasurement> m = DemultiplexMeasurement(source_, Accept({{"A", "Mux", 0}}), static_cast<uint32_t>(-1));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->SampleCount, 0u);
  EXPECT_EQ(m->Data.DataSize, 0u);
  EXPECT_EQ(Samples(*m), std::vector<uint16_t>{});
}

TEST_F(DemuxTest, AFailedReadEndsTheDataAtTheLastWholeCycle) {
  SetSamples({0x0010, 0x0021, 0x0030, 0x0041, 0x0050});
  source_.SampleCount = 8;  // four cycles of 2 promised, five records there
  std::unique_ptr<tMeasurement> m = DemultiplexMeasurement(source_, Accept({{"A", "Mux", 0}}), 2);
  ASSERT_TRUE(m);
  // The third cycle has only its first record, 0x0050, and is dropped whole. The counts then
  // follow what was written, two samples of two bytes, and not the four cycles promised.
  EXPECT_EQ(Samples(*m), (std::vector<uint16_t>{0x0010, 0x0030}));
  EXPECT_EQ(m->SampleCount, 2u);
  EXPECT_EQ(m->Data.DataSize, 4u);
}

TEST_F(DemuxTest, DeclinedDiskSpaceGoesOnWithTheSource) {
  SetSamples({0x0010, 0x0021});
  // Replaces the disk query until the end of the test, so that the space check asks the user; the
  // scripted answer has to be queued before the call.
  ScopedOverride<DiskQuery> full{SetDiskQuery, [](const std::string&, DiskFigures& f) {
                                   f = DiskFigures{};
                                   return true;
                                 }};
  ui_.Answer(IDNO);
  EXPECT_FALSE(DemultiplexMeasurement(source_, Accept({{"A", "Mux", 0}}), 2));
  EXPECT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(TemporaryFileCount(), 0u);
}

}  // namespace
}  // namespace qv
