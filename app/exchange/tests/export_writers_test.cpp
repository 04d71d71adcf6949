/*
 * Runs the text, xy and binary export writers, directly and through the filter index that selects
 * one, against measurements whose records lie in real scratch files. Each test builds a
 * measurement, lets a writer read its data block and write a target file, then compares the result
 * byte for byte or by its beginning. A scripted user interface stands in for the progress window
 * and the disk-space question, so a test can cancel, decline and count what was shown. Failures
 * are provoked through the measurement, the scripted answers or a file-call hook, and the folder
 * listing afterwards shows whether anything was left behind.
 */
#include "app/exchange/export_writers.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/exchange/tests/measurement_fixture.h"
#include "model/files/disk_space.h"
#include "model/ui/ui_services.h"
#include "platform/file_io.h"
#include "platform/scoped_override.h"
#include "testing/locale_scope.h"
#include "testing/scratch_directory.h"

namespace qv::app {
namespace {

using fixture::FilesIn;
using fixture::MakeMeasurement;
using fixture::ReadFile;
using fixture::Records;
using fixture::Signal;
using fixture::TimeSignal;

// Sources and exports get separate scratch folders, so a listing of the output folder holds
// exported files alone.
class ExportTest : public ::testing::Test {
 protected:
  ExportTest() : ui_scope_(ui_) {}

  // Time, a calibrated and scaled u16, an i8 and an unnamed f32; two records.
  std::unique_ptr<tMeasurement> Sample() {
    tMeasSignal speed = Signal("Speed", "km/h", SampleType::U16, 2);
    // Factor and offset apply before the calibration line: raw 100 gives 100 x 0.5 + 1 = 51,
    // doubled to 102, and raw 65535 gives 32768.5, doubled to 65537.
    speed.Factor = 0.5;
    speed.Offset = 1.0;
    // physical 0 at electrical 0, physical 10 at electrical 5: the line doubles.
    speed.ScalePoints[0] = 0, speed.ScalePoints[1] = 0, speed.ScalePoints[2] = 10, speed.ScalePoints[3] = 5;
    // One record takes 2 + 1 + 4 = 7 bytes, as the time signal stores none, so the data block is
    // 14 bytes and the fixture derives two samples from it.
    Records records;
    records.U16(100).I8(-5).F32(0.25f);
    records.U16(65535).I8(127).F32(-1.5f);
    return MakeMeasurement(data_.File("source.krx"),
                           {TimeSignal(), speed, Signal("Temp", "degC", SampleType::I8, 1),
                            Signal("", "V", SampleType::Single, 4)},
                           records.bytes());
  }

  // Enough one-byte records for the progress window to be asked.
  std::unique_ptr<tMeasurement> Long(uint32_t count = 25000) {
    Records records;
    // The value wraps after 255; with one byte per record, the record count is also the data size
    // in bytes.
    for (uint32_t i = 0; i < count; ++i) records.U8(static_cast<uint8_t>(i));
    return MakeMeasurement(data_.File("long.krx"), {TimeSignal(), Signal("Byte", "", SampleType::U8, 1)},
                           records.bytes());
  }

  testing::ScratchDirectory data_;
  testing::ScratchDirectory out_;
  ScriptedUserInterface ui_;
  // Declared after the interface it installs: members are destroyed in reverse order, so the scope
  // ends while the interface still exists.
  UserInterfaceScope ui_scope_;
};

// The time column has no stored bytes and shows 0 and 1 for the two records. The unnamed last
// signal still gets its column, so the name line ends in a tab.
TEST_F(ExportTest, TextHoldsNamesUnitsAndDecodedValuesInFifteenDigits) {
  auto m = Sample();
  ASSERT_TRUE(WriteTextExport(*m, out_.File("a.txt")));
  EXPECT_EQ(ReadFile(out_.File("a.txt")),
            "Time\tSpeed\tTemp\t\r\n"
            "s\tkm/h\tdegC\tV\r\n"
            "0.00000000000000E+0\t1.02000000000000E+2\t-5.00000000000000E+0\t2.50000000000000E-1\r\n"
            "1.00000000000000E+0\t6.55370000000000E+4\t1.27000000000000E+2\t-1.50000000000000E+0\r\n");
  // The progress window names the job and counts records.
  ASSERT_EQ(ui_.progress_windows().size(), 1u);
  // The checked access throws when the window was created but never started, which fails the test
  // instead of reading past the end.
  const auto& start = ui_.progress_windows()[0]->starts.at(0);
  EXPECT_EQ(start.text, "converted");
  EXPECT_EQ(start.total, 2u);
  EXPECT_EQ(start.unit, 1024u);
  EXPECT_EQ(start.unit_text, "KSamples/s");
}

TEST_F(ExportTest, TextTakesTheUsersDecimalSeparator) {
  auto m = Sample();
  testing::GermanLocaleScope german;
  if (!german.active()) GTEST_SKIP() << "no German locale on this machine";
  ASSERT_TRUE(WriteTextExport(*m, out_.File("a.txt")));
  const std::string text = ReadFile(out_.File("a.txt"));
  // The leading line break ties the match to the start of the first record's row, behind the two
  // header lines.
  EXPECT_NE(text.find("\r\n0,00000000000000E+0\t1,02000000000000E+2\t-5,00000000000000E+0\t2,50000000000000E-1\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find('.'), std::string::npos);
}

// The six stored bytes belong to no signal. A row size of 0 must not be divided by, so the sample
// count is 0 and the export still succeeds with names and units.
TEST_F(ExportTest, WithoutStoredBytesTheTextHoldsItsHeaderLinesOnly) {
  // Every signal computed: the record size is 0, so there is no record count.
  auto m = MakeMeasurement(data_.File("computed.krx"), {TimeSignal(), Signal("N", "", SampleType::Counter, 0)},
                           "abcdef");
  ASSERT_TRUE(WriteTextExport(*m, out_.File("a.txt")));
  EXPECT_EQ(ReadFile(out_.File("a.txt")), "Time\tN\r\ns\t\r\n");
}

TEST_F(ExportTest, BinaryIsTheRawRecordsAcrossSeveralChunks) {
  // An odd size cannot be a whole number of even-sized chunks, so a shorter last piece has to be
  // copied too.
  auto m = Long(200003);
  ASSERT_TRUE(WriteBinaryExport(*m, out_.File("a.bin")));
  const std::string source = ReadFile(m->Data.DataFileName);
  // The source has 100 filler bytes before the records and more text behind them; the export must
  // hold the block between and nothing of either.
  EXPECT_EQ(ReadFile(out_.File("a.bin")), source.substr(m->Data.DataOffset, m->Data.DataSize));
  EXPECT_TRUE(ui_.progress_windows().empty());

  // An empty data block is a success that creates an empty file, not a refusal.
  m->Data.DataSize = 0;
  ASSERT_TRUE(WriteBinaryExport(*m, out_.File("empty.bin")));
  EXPECT_EQ(ReadFile(out_.File("empty.bin")), "");
}

// Every way a writer fails leaves the target as it was (here: an older export) and nothing beside it.
TEST_F(ExportTest, FailuresAndCancelsKeepTheOldFileAndLeaveNothingElse) {
  using Writer = std::function<bool(const tMeasurement&, const std::string&)>;
  const struct {
    const char* name;
    Writer write;
  } writers[] = {
      {"text", [](const tMeasurement& m, const std::string& f) { return WriteTextExport(m, f); }},
      {"xy", [](const tMeasurement& m, const std::string& f) { return WriteXyExport(m, f); }},
      {"binary", [](const tMeasurement& m, const std::string& f) { return WriteBinaryExport(m, f); }},
  };
  const auto unchanged = [](tMeasurement&, ScriptedUserInterface&) {};
  const struct {
    const char* name;
    std::function<void(tMeasurement&, ScriptedUserInterface&)> spoil;
    bool binary_too;
    std::optional<FileCall> failing_call = std::nullopt;
  } failures[] = {
      {"source missing", [](tMeasurement& m, ScriptedUserInterface&) { m.Data.DataFileName += ".gone"; }, true},
      {"source shorter than its data size", [](tMeasurement& m, ScriptedUserInterface&) { m.Data.DataSize += 4096; },
       true},
      {"a read of the source fails", unchanged, true, FileCall::kRead},
      {"a write fails", unchanged, true, FileCall::kWrite},
      {"cancelled", [](tMeasurement&, ScriptedUserInterface& ui) { ui.CancelProgressAt(1); }, false},
      // The end of the write-out, which runs beside the window's thread.
      {"flush to disk fails", unchanged, true, FileCall::kFsync},
      {"rename over the target fails", unchanged, true, FileCall::kRename},
  };
  for (const auto& failure : failures) {
    for (const auto& writer : writers) {
      // The binary writer opens no progress window, so there is nothing through which it could be
      // cancelled.
      if (std::string(writer.name) == "binary" && !failure.binary_too) continue;
      SCOPED_TRACE(std::string(writer.name) + ", " + failure.name);
      ScriptedUserInterface ui;
      UserInterfaceScope scope(ui);
      testing::ScratchDirectory folder;
      ASSERT_TRUE(ReplaceFileContents(folder.File("old.out"), "an older export"));
      // The source lies in the fixture's data folder, not in the listed one. It is 25,130 bytes
      // long, so adding 4096 to the data size makes the block end at 29,196, past the end of the
      // file.
      auto m = Long();
      failure.spoil(*m, ui);
      const auto write = [&](const char* name) {
        // The failure is installed for the one writer call only. It is lifted when this lambda
        // returns, so the checks that follow read and list the files with working calls.
        std::optional<ScopedOverride<FileCallFailure>> fails;
        if (failure.failing_call) {
          fails.emplace(SetFileCallFailure, [call = *failure.failing_call](FileCall made, const char*) {
            // Zero lets the call proceed; only the chosen kind of call fails, with an I/O error.
            return made == call ? EIO : 0;
          });
        }
        return writer.write(*m, folder.File(name));
      };
      EXPECT_FALSE(write("old.out"));
      EXPECT_EQ(ReadFile(folder.File("old.out")), "an older export");
      EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"old.out"});
      // The same failure with no earlier target: not even an empty or partial file of the new name
      // may appear. The listing includes hidden names, so an unfinished replacement would show up
      // as well.
      EXPECT_FALSE(write("new.out"));
      EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"old.out"});
    }
  }
}

// With 1000 bytes free, both writers have to ask before they write; No makes them return false
// with the output folder still empty.
TEST_F(ExportTest, ADeclinedDiskSpaceQuestionWritesNothing) {
  ScopedOverride<DiskQuery> disk(SetDiskQuery, [](const std::string&, DiskFigures& figures) {
    figures = DiskFigures{};
    figures.free_available = 1000;
    figures.cluster_size = 4096;
    return true;
  });
  auto m = Long();
  ui_.Answer(IDNO);
  EXPECT_FALSE(WriteBinaryExport(*m, out_.File("a.bin")));
  ui_.Answer(IDNO);
  EXPECT_FALSE(WriteXyExport(*m, out_.File("a.xy")));
  EXPECT_TRUE(FilesIn(out_.path()).empty());
  ASSERT_EQ(ui_.shown().size(), 2u);
  // The binary file needs its data size rounded up to whole clusters.
  EXPECT_EQ(ui_.shown()[0].text.rfind("28", 0), 0u) << ui_.shown()[0].text;  // 28,672 = 7 x 4096
  // Yes overrides the shortage: the reported free space is unchanged, yet the export goes through.
  ui_.Answer(IDYES);
  EXPECT_TRUE(WriteBinaryExport(*m, out_.File("a.bin")));
}

// The document that holds the samples is rewritten in place by another program after they were found
// there: no writer exports that file's bytes as the measurement's values.
TEST_F(ExportTest, SamplesOfAFileRewrittenByAnotherProgramAreNotExported) {
  auto m = Sample();
  // The file's state must be noted before the rewrite, as the later comparison needs it. The
  // export that follows shows that an unchanged file is still accepted after noting.
  m->Data.NoteDataFile();
  ASSERT_TRUE(WriteExportFile(m.get(), out_.File("before.bin"), kExportBinary));
  std::string other = ReadFile(m->Data.DataFileName);
  // XOR with a nonzero constant changes each byte but keeps the length, so the file's size alone
  // cannot reveal the rewrite.
  for (char& c : other) c = static_cast<char>(c ^ 0x5A);
  {
    // The inner block closes the stream, so the new bytes are in the file before the writers look
    // at it. Truncating keeps the same file, where a replacement by rename would put another in
    // its place.
    std::ofstream in_place(m->Data.DataFileName, std::ios::binary | std::ios::trunc);
    in_place.write(other.data(), std::streamsize(other.size()));
  }
  for (int32_t index : {kExportText, kExportXy, kExportBinary})
    EXPECT_FALSE(WriteExportFile(m.get(), out_.File("after"), index)) << index;
  EXPECT_EQ(FilesIn(out_.path()), std::vector<std::string>{"before.bin"});
}

TEST_F(ExportTest, TheFilterIndexChoosesTheWriter) {
  auto m = Sample();
  // Indexes outside the three formats are refused before a target is created, and so is a null
  // measurement.
  for (int32_t index : {0, 4, 5, -1}) EXPECT_FALSE(WriteExportFile(m.get(), out_.File("none"), index)) << index;
  EXPECT_FALSE(WriteExportFile(nullptr, out_.File("none"), kExportText));
  EXPECT_TRUE(FilesIn(out_.path()).empty());

  ASSERT_TRUE(WriteExportFile(m.get(), out_.File("a.txt"), kExportText));
  EXPECT_EQ(ReadFile(out_.File("a.txt")).rfind("Time\tSpeed", 0), 0u);
  ASSERT_TRUE(WriteExportFile(m.get(), out_.File("a.xy"), kExportXy));
  EXPECT_EQ(ReadFile(out_.File("a.xy")).rfind("Kurvoskriber V1.0", 0), 0u);
  ASSERT_TRUE(WriteExportFile(m.get(), out_.File("a.bin"), kExportBinary));
  // The raw export has no header, so its size is exactly the 14 bytes of the two records.
  EXPECT_EQ(ReadFile(out_.File("a.bin")).size(), m->Data.DataSize);
}

}  // namespace
}  // namespace qv::app
