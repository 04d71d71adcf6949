/*
 * Tests merging several measurements into one, where the first one sets the header, the time base
 * and the number of samples. Each test writes its sources to files in one scratch folder, merges
 * them and checks the outcome as raw bytes, decoded rows or a status with its reason. The
 * temporary folder is a second scratch folder, so sample files left by a finished, failed or
 * cancelled merge show up there. A scripted user interface records the progress windows and can
 * cancel a merge part way. The last test takes the same route through the text export.
 */
#include "app/exchange/measurement_merge.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/exchange/export_writers.h"
#include "app/exchange/tests/measurement_fixture.h"
#include "model/files/temporary_file.h"
#include "model/measurement/double_sample.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "testing/environment_scope.h"
#include "testing/scratch_directory.h"

namespace qv::app {
namespace {

using fixture::FilesIn;
using fixture::MakeMeasurement;
using fixture::ReadFile;
using fixture::Records;
using fixture::Signal;
using fixture::TimeSignal;

// Points the temporary folder at a scratch folder, so that a test sees every file the merge leaves.
class TemporaryFolderScope {
 public:
  // The files there (test folders made below it aside).
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
      if (!entry.is_directory()) names.push_back(entry.path().filename());
    return names;
  }

 private:
  testing::ScratchDirectory folder_;
  // Initialised from folder_.path(), so it must stay declared after folder_. Members are destroyed
  // in reverse order, so this scope also ends before the folder object does.
  testing::EnvironmentScope tmpdir_{"TMPDIR", folder_.path().c_str()};
};

// Decodes every record of a measurement.
std::vector<std::vector<double>> Decoded(const tMeasurement& m) {
  tDoubleSample sample;
  sample.SetLayout(std::span<const tMeasSignal>(m.Signals.begin(), m.Signals.end()), m.IgnoreCalibration);
  const std::string data = ReadFile(m.Data.DataFile()).substr(m.Data.DataOffset, m.Data.DataSize);
  std::vector<std::vector<double>> rows;
  // A record cut off at the end is dropped, and a record size of 0 ends the loop at once, since a
  // step of 0 would never advance.
  for (size_t at = 0; at + sample.RecordSize <= data.size() && sample.RecordSize != 0; at += sample.RecordSize) {
    std::memcpy(sample.Record.get(), data.data() + at, sample.RecordSize);
    // The time signal takes no bytes in the record, so its value has to come from the sample
    // number. That must be set before Decode(); rows.size() is the index of the row about to be
    // added.
    sample.SampleNumber = static_cast<uint32_t>(rows.size());
    sample.Decode();
    // The values are copied out because the one sample object is decoded into again for the next
    // record.
    rows.emplace_back(sample.Values.get(), sample.Values.get() + sample.ChannelCount);
  }
  return rows;
}

// Holds what the merge tests share. The order of the members matters: temporary_ comes first, so
// TMPDIR is already redirected when the others are built, and ui_scope_ comes after the ui_ it
// refers to.
class MergeTest : public ::testing::Test {
 protected:
  MergeTest() : ui_scope_(ui_) {}

  // A measurement of f64 values (and a stepwise u8 when asked) with the given interval.
  std::unique_ptr<tMeasurement> Series(const std::string& name, double interval_ms, const std::vector<double>& values,
                                       bool with_state = false) {
    std::vector<tMeasSignal> signals = {TimeSignal(), Signal(name, "V", SampleType::Double, 8)};
    // The last argument, 5, becomes the signal's Kind, which makes the merge treat it stepwise
    // instead of interpolating linearly.
    if (with_state) signals.push_back(Signal(name + " state", "", SampleType::U8, 1, 5));
    Records records;
    // Writes 8 bytes a record, or 9 with the state; the time signal adds none.
    for (size_t i = 0; i < values.size(); ++i) {
      records.F64(values[i]);
      // States run 10, 20, 30 and so on, so each tells which sample it came from. They fit a u8
      // for up to 25 values; the 26th would be 260 and wrap to 4.
      if (with_state) records.U8(static_cast<uint8_t>(10 * (i + 1)));
    }
    // The file is named after the series, so two series alive in one test need different names.
    return MakeMeasurement(data_.File(name + ".krx"), signals, records.bytes(), interval_ms);
  }

  TemporaryFolderScope temporary_;
  testing::ScratchDirectory data_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_;
};

TEST_F(MergeTest, EqualIntervalsPutTheRecordsSideBySide) {
  auto a = Series("A", 1.0, {1, 2, 3});
  a->Comment = "first run";
  auto b = Series("B", 1.0, {10, 20, 30, 40}, true);
  const tMeasurement* list[] = {a.get(), b.get()};
  MergeResult merge = MergeMeasurementsChecked(list);
  ASSERT_EQ(merge.status, MergeResult::Status::Merged) << merge.error;
  // Refers into merge.measurement, so it must not be used after the reset at the end of the test.
  const tMeasurement& m = *merge.measurement;

  // The first one's header; its signals, then the others' without their time signal.
  EXPECT_EQ(m.Name, "A");
  EXPECT_EQ(m.Comment, "first run");
  // The first measurement's length counts: B's fourth record is left out.
  EXPECT_EQ(m.SampleCount, 3u);
  EXPECT_EQ(m.SampleInterval, a->SampleInterval);
  ASSERT_EQ(m.Signals.size(), 4u);
  const char* names[] = {"Time", "A", "B", "B state"};
  for (size_t j = 0; j < 4; ++j) {
    EXPECT_EQ(m.Signals[j].Name, names[j]);
    // Numbers follow the merged order: B is signal 1 in its own measurement but 2 here.
    EXPECT_EQ(m.Signals[j].Number, j);
  }
  EXPECT_EQ(m.Signals[3].Kind, 5u);
  EXPECT_TRUE(m.Data.OwnsDataFile);
  EXPECT_EQ(m.Data.DataOffset, 0u);
  // A merged record is 8 bytes of A, 8 of B and 1 of B's state, 17 in all; the time takes none.
  EXPECT_EQ(m.Data.DataSize, 3u * 17u);

  const std::string bytes = ReadFile(m.Data.DataFileName);
  const std::string raw_a = ReadFile(a->Data.DataFileName).substr(a->Data.DataOffset, 24);
  // Three of B's four 9-byte records, 27 bytes.
  const std::string raw_b = ReadFile(b->Data.DataFileName).substr(b->Data.DataOffset, 27);
  // With equal intervals the stored bytes are copied unchanged, record by record: 8 from A, then 9
  // from B.
  EXPECT_EQ(bytes, raw_a.substr(0, 8) + raw_b.substr(0, 9) + raw_a.substr(8, 8) + raw_b.substr(9, 9) +
                       raw_a.substr(16, 8) + raw_b.substr(18, 9));

  // Destroying the merged measurement removes its samples.
  merge.measurement.reset();
  EXPECT_TRUE(temporary_.Files().empty());
}

TEST_F(MergeTest, LaterMeasurementsAreInterpolatedOntoTheFirstOnesTimeBase) {
  // The second is sampled every 4 ms against 1 ms and ends at 8 ms, before the first.
  auto a = Series("A", 1.0, std::vector<double>(12, 0.0));
  auto b = Series("B", 4.0, {0, 8, 16}, true);
  const tMeasurement* list[] = {a.get(), b.get()};
  auto m = MergeMeasurements(list, 2);
  ASSERT_TRUE(m);
  const auto rows = Decoded(*m);
  ASSERT_EQ(rows.size(), 12u);
  // Linear between the samples; stepwise at fraction 0.5 still the earlier sample, later the next;
  // behind the last covered output sample (8) everything is 0.
  const double expected[12] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 0, 0, 0};
  // At 6 ms the position is (6 - 4) / 4 = 0.5 between B's second and third samples, so the state
  // is still 20; at 7 ms it is 0.75 and the state is 30. The linear value at 7 ms is 8 + 0.75 * 8
  // = 14.
  const double states[12] = {10, 10, 10, 20, 20, 20, 20, 30, 30, 0, 0, 0};
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_DOUBLE_EQ(rows[i][0], static_cast<double>(i));
    EXPECT_DOUBLE_EQ(rows[i][2], expected[i]) << i;
    EXPECT_DOUBLE_EQ(rows[i][3], states[i]) << i;
  }
}

TEST_F(MergeTest, ALaterMeasurementWithOneSampleCoversTheFirstOutputSampleOnly) {
  auto a = Series("A", 1.0, {1, 2, 3});
  auto b = Series("B", 1.0, {7});
  // At 1 ms C lies halfway between its samples, (5 + 9) / 2 = 7; at 2 ms it reaches its last
  // sample, 9.
  auto c = Series("C", 2.0, {5, 9});
  const tMeasurement* list[] = {a.get(), b.get(), c.get()};
  auto m = MergeMeasurements(list, 3);
  ASSERT_TRUE(m);
  const auto rows = Decoded(*m);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<double>{0, 1, 7, 5}));
  // The 0 is B, whose single sample covers 0 ms alone; the 7 is C's interpolated value.
  EXPECT_EQ(rows[1], (std::vector<double>{1, 2, 0, 7}));
  EXPECT_EQ(rows[2], (std::vector<double>{2, 3, 0, 9}));
}

TEST_F(MergeTest, AValueThatZeroCannotEncodeKeepsTheRecordsBytes) {
  // Offset 10: 0.0 behind the end would be raw -10, which a u16 cannot hold.
  auto a = Series("A", 1.0, {1, 2, 3});
  tMeasSignal level = Signal("Level", "", SampleType::U16, 2);
  level.Offset = 10.0;
  Records records;
  records.U16(5);
  auto b = MakeMeasurement(data_.File("b.krx"), {TimeSignal(), level}, records.bytes());
  const tMeasurement* list[] = {a.get(), b.get()};
  auto m = MergeMeasurements(list, 2);
  ASSERT_TRUE(m);
  const std::string bytes = ReadFile(m->Data.DataFileName);
  // A merged record is 8 bytes of A and 2 of Level, so Level stands at 10 * i + 8. Its raw 5 from
  // the first record is still there in the second and third, which B does not cover.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(LoadLE16(bytes.data() + 10 * i + 8), 5u) << i;
}

TEST_F(MergeTest, NothingToMergeForFewerThanTwo) {
  auto a = Series("A", 1.0, {1});
  const tMeasurement* list[] = {a.get()};
  EXPECT_EQ(MergeMeasurementsChecked(list).status, MergeResult::Status::TooFew);
  EXPECT_EQ(MergeMeasurements(list, 1), nullptr);
  EXPECT_EQ(MergeMeasurements(list, 0), nullptr);
  // Too few measurements are turned down before a progress window opens.
  EXPECT_TRUE(ui_.progress_windows().empty());
}

TEST_F(MergeTest, CancelLeavesNoFileBehind) {
  std::vector<double> many(30000, 1.0);
  auto a = Series("A", 1.0, many);
  auto b = Series("B", 1.0, many);
  const tMeasurement* list[] = {a.get(), b.get()};
  // Has to be set before the merge starts, as the merge runs to its end or its cancellation within
  // the one call.
  ui_.CancelProgressAt(1);
  MergeResult merge = MergeMeasurementsChecked(list);
  EXPECT_EQ(merge.status, MergeResult::Status::Cancelled);
  EXPECT_EQ(merge.measurement, nullptr);
  EXPECT_TRUE(temporary_.Files().empty());
  ASSERT_EQ(ui_.progress_windows().size(), 1u);
  const auto& start = ui_.progress_windows()[0]->starts.at(0);
  EXPECT_EQ(start.text, "analyzed");
  // 30000 samples from each of the two sources.
  EXPECT_EQ(start.total, 60000u);
  EXPECT_EQ(start.unit, 2048u);
}

TEST_F(MergeTest, SourcesThatCannotBeReadOrDoNotFitFailWithAReason) {
  // Each case damages one of two otherwise good measurements and names a part of the message
  // expected. The lambdas capture nothing, so they convert to plain function pointers.
  const struct {
    const char* name;
    void (*spoil)(tMeasurement& first, tMeasurement& second);
    const char* reason;
  } cases[] = {
      {"missing file", [](tMeasurement&, tMeasurement& b) { b.Data.DataFileName += ".gone"; }, "cannot be opened"},
      {"missing first file", [](tMeasurement& a, tMeasurement&) { a.Data.DataFileName += ".gone"; },
       "cannot be opened"},
      {"short data", [](tMeasurement&, tMeasurement& b) { b.Data.DataSize -= 1; }, "fewer than its 3 samples"},
      {"file shorter than the data block",
       [](tMeasurement&, tMeasurement& b) { b.Data.DataOffset = 1u << 20; }, "cannot be read"},
      {"no interval", [](tMeasurement&, tMeasurement& b) { b.SampleInterval = tScaledFactor{}; }, "no sample interval"},
      {"stored time signal", [](tMeasurement&, tMeasurement& b) { b.Signals[0].SampleSize = 8; },
       "computed time signal"},
      {"no samples", [](tMeasurement&, tMeasurement& b) { b.SampleCount = 0; }, "has no samples"},
      {"file rewritten by another program",
       [](tMeasurement&, tMeasurement& b) {
         // The file is noted before it is rewritten, so the merge has an earlier state to compare
         // it with.
         b.Data.NoteDataFile();
         // Read before the stream below opens, since opening with trunc empties the file.
         const std::string bytes = ReadFile(b.Data.DataFileName);
         // The stream is a temporary, so it is flushed and closed at the end of this statement,
         // before the merge reads the file.
         std::ofstream(b.Data.DataFileName, std::ios::binary | std::ios::trunc) << "another file" << bytes;
       },
       "was changed by another program after they were read from it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for every case, so the damage done by one does not carry over to the next.
    auto a = Series("A", 1.0, {1, 2, 3});
    auto b = Series("B", 1.0, {4, 5, 6});
    c.spoil(*a, *b);
    const tMeasurement* list[] = {a.get(), b.get()};
    MergeResult merge = MergeMeasurementsChecked(list);
    EXPECT_EQ(merge.status, MergeResult::Status::Failed);
    EXPECT_NE(merge.error.find(c.reason), std::string::npos) << merge.error;
    EXPECT_EQ(merge.measurement, nullptr);
    EXPECT_TRUE(temporary_.Files().empty());
  }
}

TEST_F(MergeTest, TheMergedExportReportsAnUnreadableSourceAndWritesNothing) {
  testing::ScratchDirectory out;
  auto a = Series("A", 1.0, {1, 2});
  auto b = Series("B", 1.0, {3, 4});
  const tMeasurement* list[] = {a.get(), b.get()};

  ASSERT_TRUE(WriteMergedExportFile(list, *b, out.File("merged.txt"), kExportText));
  EXPECT_EQ(ReadFile(out.File("merged.txt")),
            "Time\tA\tB\r\ns\tV\tV\r\n"
            "0.00000000000000E+0\t1.00000000000000E+0\t3.00000000000000E+0\r\n"
            "1.00000000000000E+0\t2.00000000000000E+0\t4.00000000000000E+0\r\n");
  // The merged samples are needed only during the export; their temporary file is gone once it
  // returns.
  EXPECT_TRUE(temporary_.Files().empty());

  // A cancelled merge ends the export: the measurement found first is not written in its place, and
  // a file already there keeps what it holds.
  std::vector<double> many(20000, 1.0);
  auto c = Series("C", 1.0, many);
  auto d = Series("D", 1.0, many);
  const tMeasurement* long_list[] = {c.get(), d.get()};
  ui_.CancelProgressAt(1);
  // Counted here because the export above may have opened windows of its own.
  const size_t windows_before = ui_.progress_windows().size();
  ExportedFile exported;
  EXPECT_FALSE(WriteMergedExportFile(long_list, *b, out.File("merged.txt"), kExportText, &exported));
  EXPECT_TRUE(exported.cancelled);
  // rfind with position 0 tests whether the text begins so. The names are still A and B from the
  // first export, not C and D.
  EXPECT_EQ(ReadFile(out.File("merged.txt")).rfind("Time\tA\tB\r\n", 0), 0u);
  EXPECT_EQ(ui_.progress_windows().size(), windows_before + 1);  // the merge's; no writer ran after it

  // The list holds pointers, so it sees this change; the same two measurements exported well
  // above.
  b->Data.DataFileName += ".gone";
  ExportedFile failed;
  EXPECT_FALSE(WriteMergedExportFile(list, *a, out.File("failed.txt"), kExportText, &failed));
  // The merge's reason reaches the export's message.
  EXPECT_NE(failed.failure.find("cannot be opened"), std::string::npos) << failed.failure;
  EXPECT_NE(failed.failure.find(b->Data.DataFileName), std::string::npos) << failed.failure;
  // Neither failed.txt nor a partly written file remains beside the first export.
  EXPECT_EQ(FilesIn(out.path()), (std::vector<std::string>{"merged.txt"}));
  EXPECT_TRUE(temporary_.Files().empty());
}

}  // namespace
}  // namespace qv::app
