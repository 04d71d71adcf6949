#include "measlib/krx_reader.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "measlib/qil_object.h"
#include "measlib/tests/krx_test_document.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "model/document/tests/document_cut_table.h"
#include "model/document/tests/document_sample.h"
#include "model/document/tests/document_test_support.h"
#include "model/tff/tagged_file_format.h"
#include "platform/byte_order.h"
#include "platform/day_count_date.h"
#include "platform/safe_file.h"
#include "testing/scratch_directory.h"

namespace qv::measlib {

namespace {

using qv::tMeasTimeStamp;

double Day(int y, int m, int d, double hours = 0) { return static_cast<double>(qv::DaysFromCivil(y, m, d)) + hours / 24; }

TEST(NormalizeTimeStamps, SortsAndKeepsTheLastOfOneIndex) {
  const double t0 = Day(2020, 1, 1), t1 = Day(2020, 1, 2), t2 = Day(2020, 1, 3);
  std::vector<tMeasTimeStamp> stamps = {{10, t2}, {10, t1}, {5, t0}, {50, t2}, {20, t0}, {30, 0}};
  qv::measlib::NormalizeTimeStamps(stamps, 40);
  // 50 lies beyond the sample count; (20, t0) goes back in time; a zero time is always kept.
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_EQ(stamps[0].SampleIndex, 5u);
  EXPECT_EQ(stamps[0].Time, t0);
  EXPECT_EQ(stamps[1].SampleIndex, 10u);
  EXPECT_EQ(stamps[1].Time, t2);
  EXPECT_EQ(stamps[2].SampleIndex, 30u);
}

TEST(CorrectMeasurementYears, MovesIntoTheYearOfTheReferenceDates) {
  qv::measlib::KrxMeasurement m;
  m.SetupTime = Day(2003, 5, 1);
  m.SavedTime = Day(2003, 5, 2);
  m.StartTime = Day(1999, 7, 14, 6);
  m.TimeStamps = {{0, Day(1999, 7, 14, 7)}, {1, 0}, {2, Day(2003, 1, 1)}};
  qv::measlib::CorrectMeasurementYears(m);
  EXPECT_DOUBLE_EQ(m.StartTime, Day(2003, 7, 14, 6));
  EXPECT_DOUBLE_EQ(m.TimeStamps[0].Time, Day(2003, 7, 14, 7));
  EXPECT_EQ(m.TimeStamps[1].Time, 0);
  EXPECT_EQ(m.TimeStamps[2].Time, Day(2003, 1, 1));

  m.SavedTime = Day(2004, 1, 1);
  m.StartTime = Day(1999, 7, 14);
  qv::measlib::CorrectMeasurementYears(m);
  EXPECT_EQ(m.StartTime, Day(1999, 7, 14)) << "reference dates in different years leave it";
}

TEST(tScaledFactor, EvaluatesPlainAndReciprocalForms) {
  EXPECT_DOUBLE_EQ((qv::tScaledFactor{5, -3}.Get(0)), 0.005);
  EXPECT_DOUBLE_EQ((qv::tScaledFactor{-3, 0}.Get(0)), 1.0 / 3);
  EXPECT_EQ((qv::tScaledFactor{0, 4}.Get(0)), 0.0);
}

}  // namespace

// ---- Reading documents -------------------------------------------------------------------------------

namespace {

using qv::measlib::ReaderFlavour;
using qv::measlib::testing::TestDocument;
using qv::measlib::testing::TestMeasurement;

TestMeasurement SampleMeasurement() {
  TestMeasurement t;
  qv::measlib::KrxMeasurement& m = t.record;
  m.Name = "Fahrt";
  m.SampleInterval = {5, -3};
  m.SampleCount = 3;
  m.StartTime = 0;
  m.TimeStamps = {{2, Day(2020, 1, 3)}, {2, Day(2020, 1, 2)}, {0, Day(2020, 1, 1)}};
  qv::measlib::KrxSignal a;
  a.Name = "a";
  a.Unit = "\xB0" "C";
  a.ScalePoints[2] = 10;
  a.DataType = 5;
  a.SampleSize = 2;
  a.Kind = 5;
  qv::measlib::KrxSignal b;
  b.Name = "b";
  b.DataType = 33;
  b.SampleSize = 8;
  b.Factor = 2;
  m.Signals = {a, b};
  t.rows = std::string(30, '\x11');
  return t;
}

TEST(ReadKrxMeasurements, ReadsWhatTheWriterStored) {
  qv::testing::ScratchDirectory dir;
  const std::string path = dir.File("doc.krx");
  TestDocument doc;
  doc.measurements = {SampleMeasurement(), SampleMeasurement()};
  doc.measurements[1].record.Name = "Zweite";
  ASSERT_TRUE(qv::measlib::testing::WriteTestDocument(path, doc));

  std::vector<qv::measlib::KrxMeasurement> ms;
  ASSERT_TRUE(qv::measlib::ReadKrxMeasurements(path, ReaderFlavour::kImportLibrary, ms));
  ASSERT_EQ(ms.size(), 2u);
  const qv::measlib::KrxMeasurement& m = ms[0];
  EXPECT_EQ(m.Name, "Fahrt");
  EXPECT_EQ(ms[1].Name, "Zweite");
  EXPECT_EQ(m.SampleCount, 3u);
  EXPECT_DOUBLE_EQ(m.SampleInterval.Get(0), 0.005);
  ASSERT_EQ(m.Signals.size(), 2u);
  EXPECT_EQ(m.Signals[0].Unit, "\xB0" "C");
  EXPECT_EQ(m.Signals[0].ScalePoints[2], 10);
  EXPECT_EQ(m.Signals[0].DataType, 5);
  EXPECT_EQ(m.Signals[0].Kind, 5);
  EXPECT_EQ(m.Signals[1].Factor, 2);
  EXPECT_EQ(m.row_size, 10u);
  EXPECT_EQ(m.data_length, 30u);
  EXPECT_EQ(m.file_name, path);
  const auto bytes = qv::testing::ReadFileBytes(path);
  ASSERT_LE(m.data_offset + 30, bytes.size());
  EXPECT_EQ(std::memcmp(bytes.data() + m.data_offset, std::string(30, '\x11').data(), 30), 0);
  EXPECT_LT(m.data_offset, ms[1].data_offset);

  // The import library sorts and cleans the stamps and takes the start from the first one ...
  ASSERT_EQ(m.TimeStamps.size(), 2u);
  EXPECT_EQ(m.TimeStamps[1].Time, Day(2020, 1, 3));
  EXPECT_EQ(m.StartTime, Day(2020, 1, 1));
  // ... the splitter keeps them as stored.
  ASSERT_TRUE(qv::measlib::ReadKrxMeasurements(path, ReaderFlavour::kSplitter, ms));
  ASSERT_EQ(ms[0].TimeStamps.size(), 3u);
  EXPECT_EQ(ms[0].TimeStamps[0].Time, Day(2020, 1, 3));
  EXPECT_EQ(ms[0].StartTime, 0);
}

TEST(ReadKrxMeasurements, ChecksCreatorAndVersion) {
  struct Case {
    const char* creator;
    uint8_t major, minor;
    uint16_t build;
    bool accepted;
  } cases[] = {{"KORAX", 1, 0, 1, true},  {"KORAX", 0, 0, 7, true},  {"KORAX", 2, 0, 1, false},
               {"KORAX", 1, 1, 1, false}, {"KORAX", 1, 0, 0, false}, {"Korax", 1, 0, 1, false}};
  qv::testing::ScratchDirectory dir;
  for (const Case& c : cases) {
    TestDocument doc;
    doc.creator = c.creator;
    doc.major = c.major;
    doc.minor = c.minor;
    doc.build = c.build;
    doc.measurements = {SampleMeasurement()};
    ASSERT_TRUE(qv::measlib::testing::WriteTestDocument(dir.File("v.krx"), doc));
    std::vector<qv::measlib::KrxMeasurement> ms;
    EXPECT_EQ(qv::measlib::ReadKrxMeasurements(dir.File("v.krx"), ReaderFlavour::kImportLibrary, ms), c.accepted)
        << c.creator << " " << int(c.major) << "." << int(c.minor) << " build " << c.build;
    EXPECT_EQ(ms.size(), c.accepted ? 1u : 0u);
  }
}

TEST(ReadKrxMeasurements, DocumentsWithoutMeasurementsOrWithABrokenOne) {
  qv::testing::ScratchDirectory dir;
  std::vector<qv::measlib::KrxMeasurement> ms;
  TestDocument none;
  none.write_measurements = false;
  ASSERT_TRUE(qv::measlib::testing::WriteTestDocument(dir.File("none.krx"), none));
  EXPECT_TRUE(qv::measlib::ReadKrxMeasurements(dir.File("none.krx"), ReaderFlavour::kImportLibrary, ms));
  EXPECT_TRUE(ms.empty());

  // A measurement without a data block, as the program writes one that holds no samples: the import
  // library reads it as empty; the splitter, which patches data blocks, stops there and keeps the
  // records before it.
  TestDocument blockless;
  blockless.measurements = {SampleMeasurement(), SampleMeasurement(), SampleMeasurement()};
  blockless.measurements[1].write_block = false;
  ASSERT_TRUE(qv::measlib::testing::WriteTestDocument(dir.File("blockless.krx"), blockless));
  EXPECT_TRUE(qv::measlib::ReadKrxMeasurements(dir.File("blockless.krx"), ReaderFlavour::kImportLibrary, ms));
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[1].data_length, 0u);
  EXPECT_EQ(ms[1].Signals.size(), ms[0].Signals.size());
  EXPECT_GT(ms[2].data_length, 0u);
  EXPECT_FALSE(qv::measlib::ReadKrxMeasurements(dir.File("blockless.krx"), ReaderFlavour::kSplitter, ms));
  EXPECT_EQ(ms.size(), 1u) << "the records before the broken one are kept";

  EXPECT_FALSE(qv::measlib::ReadKrxMeasurements(dir.File("missing.krx"), ReaderFlavour::kImportLibrary, ms));
  EXPECT_TRUE(ms.empty());
}

// A signal whose sample type takes more bytes than its place in a row (an extended value, 10 bytes,
// in 8) would have the import library read past its place; the library refuses the document with
// the program's reason, also when the file is cut inside that measurement's rows. The program names
// the same damage and opens the measurement that reads whole before it. The splitter, which copies
// the rows unread, is not concerned.
TEST(ReadKrxMeasurements, TheImportLibraryRefusesASampleTypeWiderThanItsPlace) {
  qv::testing::ScratchDirectory dir;
  TestDocument doc;
  doc.measurements = {SampleMeasurement(), SampleMeasurement()};
  doc.measurements[1].record.Signals[1].DataType = 34;
  ASSERT_TRUE(qv::measlib::testing::WriteTestDocument(dir.File("wide.krx"), doc));
  std::vector<qv::measlib::KrxMeasurement> ms;
  ASSERT_TRUE(qv::measlib::ReadKrxMeasurements(dir.File("wide.krx"), ReaderFlavour::kSplitter, ms));
  const auto bytes = qv::testing::ReadFileBytes(dir.File("wide.krx"));
  const std::string whole(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string cut = whole.substr(0, ms[1].data_offset + 15);
  ASSERT_TRUE(qv::ReplaceFileContents(dir.File("cut.krx"), cut));

  qv::Document d;
  std::string program_error;
  {
    qv::ScriptedUserInterface ui;
    qv::UserInterfaceScope scope(ui);
    EXPECT_TRUE(qv::LoadKrxFile(d, dir.File("wide.krx"), &program_error)) << program_error;
    ASSERT_EQ(ui.shown().size(), 1u);
    program_error = ui.shown()[0].text;
    EXPECT_NE(program_error.find("cannot be opened whole"), std::string::npos) << program_error;
    EXPECT_EQ(d.MeasurementsRoot()->ChildCount(), 1u) << program_error;
  }
  for (const char* name : {"wide.krx", "cut.krx"}) {
    SCOPED_TRACE(name);
    std::string error;
    KrxReading reading;
    EXPECT_FALSE(qv::measlib::ReadKrxMeasurements(dir.File(name), ReaderFlavour::kImportLibrary, ms, &reading, &error));
    EXPECT_TRUE(ms.empty());
    EXPECT_EQ(error, "The document is damaged: signal 2 of measurement 2 of 2 has the sample type 34, whose values "
                     "take 10 bytes, but its place in a row holds 8.");
    EXPECT_EQ(error, reading.refusal);
    EXPECT_NE(program_error.find("signal 2 of measurement 2 of 2 has the sample type 34"), std::string::npos)
        << program_error;
    qv::measlib::QilKoraxObject object;
    EXPECT_FALSE(object.Load(qv::measlib::QilString(dir.File(name))));
  }
}

// A named pipe would make the opening wait for a writer that never comes; it, a folder and a device
// are refused at once, with a reason. The pipe is opened in a child process, which a hang would
// otherwise keep from ending.
TEST(ReadKrxMeasurements, RefusesWhatIsNoPlainFileWithoutWaiting) {
  qv::testing::ScratchDirectory dir;
  ASSERT_EQ(::mkfifo(dir.File("pipe.krx").c_str(), 0644), 0);
  for (const std::string& path : {dir.File("pipe.krx"), dir.path(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(60);  // a hang ends the child by the alarm's signal
      std::vector<qv::measlib::KrxMeasurement> ms;
      std::string error;
      const bool read = qv::measlib::ReadKrxMeasurements(path, ReaderFlavour::kImportLibrary, ms, nullptr, &error);
      const bool refused = !read && ms.empty() && error.find("is no document") != std::string::npos;
      qv::measlib::QilKoraxObject object;
      const bool loaded = object.Load(qv::measlib::QilString(path));
      std::_Exit(refused && !loaded ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the child hung and was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused with a reason";
  }
}

// The import library shows the measurements before a cut and says so on root/3/4.
TEST(ReadKrxMeasurements, TheImportLibraryTellsItsCallerAboutACut) {
  qv::testing::ScratchDirectory dir;
  TestDocument doc;
  doc.measurements = {SampleMeasurement(), SampleMeasurement()};
  ASSERT_TRUE(qv::measlib::testing::WriteTestDocument(dir.File("whole.krx"), doc));
  std::vector<qv::measlib::KrxMeasurement> ms;
  ASSERT_TRUE(qv::measlib::ReadKrxMeasurements(dir.File("whole.krx"), ReaderFlavour::kImportLibrary, ms));
  const auto bytes = qv::testing::ReadFileBytes(dir.File("whole.krx"));
  // Cut inside the second measurement's data block.
  const size_t cut = ms[1].data_offset + 5;
  ASSERT_LT(cut, bytes.size());
  ASSERT_TRUE(qv::ReplaceFileContents(dir.File("cut.krx"),
                                      std::string(reinterpret_cast<const char*>(bytes.data()), cut)));

  qv::measlib::QilKoraxObject object;
  qv::measlib::QilProperty* state = object.Root()->GetProperty(3, nullptr)->GetProperty(4, nullptr);
  ASSERT_NE(state, nullptr);
  uint32_t incomplete = 9;
  ASSERT_TRUE(object.Load(qv::measlib::QilString(dir.File("cut.krx"))));
  ASSERT_TRUE(state->GetValue(qv::measlib::kQilUInt32, &incomplete));
  EXPECT_EQ(incomplete, 1u);
  ASSERT_TRUE(object.Load(qv::measlib::QilString(dir.File("whole.krx"))));
  ASSERT_TRUE(state->GetValue(qv::measlib::kQilUInt32, &incomplete));
  EXPECT_EQ(incomplete, 0u);
  EXPECT_FALSE(state->SetValue(qv::measlib::kQilUInt32, &incomplete)) << "read only";
}

// The documents of the cut table, cut where the program's own cut test cuts them, and zeroed from
// there on at their full length (as a crash leaves a file whose end was never written): the import
// library (the reader and the object an outside program loads) keeps what the program opens, the
// measurements before the cut or the zeros and the whole rows of the one it falls in, and says that
// the document was not read whole.
TEST(ReadKrxMeasurements, ACutDocumentReadsAsTheProgramOpensIt) {
  qv::testing::ScratchDirectory dir;
  qv::ScriptedUserInterface ui;
  qv::UserInterfaceScope scope(ui);
  const std::string path = dir.File("cut.krx");
  for (const qv::testing::Kind& kind : qv::testing::CutTableKinds()) {
    SCOPED_TRACE(kind.what);
    const qv::testing::Written w = qv::testing::WriteCutTableDocument(
        kind, dir.File("whole.krx"), [&](const std::string& name) { return dir.File(name); });
    for (const size_t cut : qv::testing::CutPositions(w, kind.tail_step)) {
      for (const bool zeroed : {false, true}) {
        SCOPED_TRACE((zeroed ? "zeros from " : "cut at ") + std::to_string(cut) + " of " +
                     std::to_string(w.bytes.size()));
        qv::testing::Bytes bytes(w.bytes.begin(), w.bytes.begin() + cut);
        if (zeroed) bytes.resize(w.bytes.size(), 0);
        qv::testing::WriteFileBytes(path, bytes);
        qv::Document d;
        if (!qv::LoadKrxFile(d, path)) continue;  // cut before the header names its writer
        std::vector<qv::measlib::KrxMeasurement> ms;
        const bool whole = qv::measlib::ReadKrxMeasurements(path, ReaderFlavour::kImportLibrary, ms);
        // Whole numbers read from the zeros that end a whole document are the program's warning; the
        // document is whole as it stands.
        const bool named_zeros = d.LeftInFile.find("may be zeros a crash left") != std::string::npos;
        EXPECT_EQ(whole, d.LeftInFile.empty() || named_zeros) << d.LeftInFile;
        const qv::TreeNode* root = d.MeasurementsRoot();
        ASSERT_EQ(ms.size(), root->ChildCount()) << d.LeftInFile;
        for (size_t i = 0; i < ms.size(); ++i) {
          const qv::tMeasurement& m = *d.GetMeasurement(root->Child(i));
          EXPECT_EQ(ms[i].SampleCount, m.SampleCount) << "measurement " << i + 1;
          EXPECT_EQ(ms[i].data_length, m.Data.DataSize) << "measurement " << i + 1;
          if (m.Data.DataSize != 0) { EXPECT_EQ(ms[i].data_offset, m.Data.DataOffset) << "measurement " << i + 1; }
        }
        qv::measlib::QilKoraxObject object;
        EXPECT_EQ(object.Load(qv::measlib::QilString(path)), !ms.empty());
        if (!ms.empty()) { EXPECT_EQ(object.LoadIncomplete(), !whole); }
      }
    }
  }
}

// A whole document with one count or length set to a value that does not fit the rest of it: the
// import library finds the same number as the program, reads every measurement as the program opens
// it, and tells its caller that the document was not read as it stands.
TEST(ReadKrxMeasurements, TheImportLibraryReadsADamagedCountOrLengthAsTheProgramDoes) {
  qv::testing::ScratchDirectory dir;
  qv::ScriptedUserInterface ui;
  qv::UserInterfaceScope scope(ui);
  qv::testing::NamedDocument named;
  qv::testing::WriteNamedDocument(named, dir.File("named.krx"),
                                  [&](const std::string& name) { return dir.File(name); });
  const std::string path = dir.File("damaged.krx");
  for (const qv::testing::NumberDamage& damage : qv::testing::NumberDamages(named.written.bytes)) {
    SCOPED_TRACE(damage.what);
    qv::testing::WriteFileBytes(path, damage.bytes);
    qv::Document d;
    ASSERT_TRUE(qv::LoadKrxFile(d, path));
    std::vector<qv::measlib::KrxMeasurement> ms;
    qv::measlib::KrxReading reading;
    EXPECT_FALSE(qv::measlib::ReadKrxMeasurements(path, ReaderFlavour::kImportLibrary, ms, &reading));
    EXPECT_EQ(reading.damaged_number, d.LeftInFile);
    const qv::TreeNode* root = d.MeasurementsRoot();
    ASSERT_EQ(ms.size(), root->ChildCount());
    for (size_t i = 0; i < ms.size(); ++i) {
      const qv::tMeasurement& m = *d.GetMeasurement(root->Child(i));
      EXPECT_EQ(ms[i].SampleCount, m.SampleCount) << "measurement " << i + 1;
      EXPECT_EQ(ms[i].data_offset, m.Data.DataOffset) << "measurement " << i + 1;
      EXPECT_EQ(ms[i].data_length, m.Data.DataSize) << "measurement " << i + 1;
      EXPECT_EQ(ms[i].Signals.size(), 3u);
    }
    qv::measlib::QilKoraxObject object;
    ASSERT_TRUE(object.Load(qv::measlib::QilString(path)));
    EXPECT_TRUE(object.LoadIncomplete());
  }
}

// ---- Positions the splitter remembers -------------------------------------------------------------

using qv::testing::Bytes;

std::vector<qv::measlib::KrxMeasurement> ReadSplitter(const std::string& path) {
  std::vector<qv::measlib::KrxMeasurement> ms;
  EXPECT_TRUE(qv::measlib::ReadKrxMeasurements(path, ReaderFlavour::kSplitter, ms)) << path;
  return ms;
}

TEST(ReadKrxMeasurements, SplitterNotesWhereHeaderValuesAndTheDataLengthStand) {
  const std::vector<uint32_t> left_out[] = {{}, {11, 19}, {20, 21}};
  qv::testing::ScratchDirectory dir;
  for (const std::vector<uint32_t>& out : left_out) {
    SCOPED_TRACE(::testing::PrintToString(out));
    TestDocument doc;
    doc.measurements = {SampleMeasurement(), SampleMeasurement()};
    for (TestMeasurement& t : doc.measurements) t.left_out_header_fields = out;
    qv::measlib::KrxMeasurement& second = doc.measurements[1].record;
    second.SampleCount = 0x01020304;
    second.SetupTime = Day(2003, 5, 1);
    second.SavedTime = Day(2004, 5, 2);
    second.StartTime = Day(2003, 5, 1, 9.5);
    doc.measurements[1].rows = std::string(300, '\x22');  // a length number of three bytes
    const std::string path = dir.File("doc.krx");
    ASSERT_TRUE(qv::measlib::testing::WriteTestDocument(path, doc));
    const Bytes bytes = qv::testing::ReadFileBytes(path);
    const std::vector<qv::measlib::KrxMeasurement> ms = ReadSplitter(path);
    ASSERT_EQ(ms.size(), 2u);

    for (size_t i = 0; i < ms.size(); ++i) {
      SCOPED_TRACE(i);
      const qv::measlib::KrxMeasurement& written = doc.measurements[i].record;
      const qv::measlib::KrxPositions& at = ms[i].positions;
      auto left_out_field = [&](uint32_t id) { return std::find(out.begin(), out.end(), id) != out.end(); };
      // Each value is checked with the field id in the byte before it.
      auto value_at = [&](int64_t position, uint32_t id, size_t size) -> const unsigned char* {
        if (left_out_field(id)) {
          EXPECT_EQ(position, -1) << "field " << id;
          return nullptr;
        }
        EXPECT_TRUE(position >= 1 && size_t(position) + size <= bytes.size()) << "field " << id << " at " << position;
        if (!(position >= 1 && size_t(position) + size <= bytes.size())) return nullptr;
        EXPECT_EQ(bytes[size_t(position) - 1], id);
        return bytes.data() + position;
      };
      if (const unsigned char* p = value_at(at.sample_count, 11, 4)) {
        EXPECT_EQ(qv::LoadLE32(p), written.SampleCount);
      }
      const struct {
        int64_t position;
        uint32_t id;
        double value;
      } dates[] = {{at.setup_time, 19, written.SetupTime},
                   {at.saved_time, 20, written.SavedTime},
                   {at.start_time, 21, written.StartTime}};
      for (const auto& date : dates) {
        if (const unsigned char* p = value_at(date.position, date.id, 8)) {
          EXPECT_EQ(qv::LoadLEDouble(p), date.value) << "field " << date.id;
        }
      }

      // The data block's length number fills the range up to the first sample byte.
      unsigned char number[7];
      const uint32_t number_size = qv::EncodeTffNumber(static_cast<uint32_t>(ms[i].data_length), number);
      ASSERT_GE(at.data_length_begin, 0);
      ASSERT_EQ(uint64_t(at.data_length_begin) + number_size, ms[i].data_offset);
      EXPECT_EQ(std::memcmp(bytes.data() + at.data_length_begin, number, number_size), 0);
      EXPECT_EQ(ms[i].row_size, 10u);
    }
  }

  // The import library's reader notes no position.
  std::vector<qv::measlib::KrxMeasurement> ms;
  ASSERT_TRUE(qv::measlib::ReadKrxMeasurements(dir.File("doc.krx"), ReaderFlavour::kImportLibrary, ms));
  ASSERT_FALSE(ms.empty());
  const qv::measlib::KrxPositions& at = ms[0].positions;
  EXPECT_EQ(at.sample_count, -1);
  EXPECT_EQ(at.setup_time, -1);
  EXPECT_EQ(at.start_time, -1);
  EXPECT_EQ(at.time_stamps_begin, -1);
  EXPECT_EQ(at.time_stamps_end, -1);
  EXPECT_EQ(at.data_length_begin, -1);
}

// Cutting the time-stamp ranges out of a document gives, byte for byte, the same document written
// without time stamps, whose empty ranges stand exactly where the cut was made. With a property map
// before the stamps the reader has nothing read ahead at that point; without one it has.
TEST(ReadKrxMeasurements, SplitterTimeStampRangeHoldsExactlyTheStamps) {
  qv::testing::ScratchDirectory dir;
  for (bool with_properties : {false, true}) {
    SCOPED_TRACE(with_properties ? "with a property map" : "without a property map");
    TestDocument with_stamps;
    with_stamps.measurements = {SampleMeasurement(), SampleMeasurement()};
    with_stamps.measurements[1].record.TimeStamps = {{0, Day(2021, 6, 1)}};
    if (with_properties) {
      for (TestMeasurement& t : with_stamps.measurements) t.record.Properties = {{tVariant("Info.Asynchronous"), tVariant::Number(1)}};
    }
    TestDocument without_stamps = with_stamps;
    for (TestMeasurement& t : without_stamps.measurements) t.record.TimeStamps.clear();
    ASSERT_TRUE(qv::measlib::testing::WriteTestDocument(dir.File("with.krx"), with_stamps));
    ASSERT_TRUE(qv::measlib::testing::WriteTestDocument(dir.File("without.krx"), without_stamps));
    const std::vector<qv::measlib::KrxMeasurement> with = ReadSplitter(dir.File("with.krx"));
    const std::vector<qv::measlib::KrxMeasurement> without = ReadSplitter(dir.File("without.krx"));
    ASSERT_EQ(with.size(), 2u);
    ASSERT_EQ(without.size(), 2u);
    ASSERT_EQ(with[1].TimeStamps.size(), 1u);
    EXPECT_EQ(with[0].Properties.size(), with_properties ? 1u : 0u);

    Bytes cut = qv::testing::ReadFileBytes(dir.File("with.krx"));
    int64_t removed_before = 0;
    for (size_t i = 0; i < with.size(); ++i) {
      const qv::measlib::KrxPositions& at = with[i].positions;
      ASSERT_LT(at.time_stamps_begin, at.time_stamps_end);
      ASSERT_LE(size_t(at.time_stamps_end), cut.size());
      EXPECT_EQ(cut[size_t(at.time_stamps_begin)], 23) << "the range begins with the field id";
      EXPECT_EQ(without[i].positions.time_stamps_begin, at.time_stamps_begin - removed_before);
      EXPECT_EQ(without[i].positions.time_stamps_end, without[i].positions.time_stamps_begin);
      removed_before += at.time_stamps_end - at.time_stamps_begin;
    }
    for (size_t i = with.size(); i-- > 0;) {
      cut.erase(cut.begin() + with[i].positions.time_stamps_begin, cut.begin() + with[i].positions.time_stamps_end);
    }
    EXPECT_EQ(cut, qv::testing::ReadFileBytes(dir.File("without.krx")));
  }
}

}  // namespace

namespace {

// A document with one measurement whose signal array holds n empty records, then an empty data block.
qv::testing::Bytes EmptySignalsDocument(uint32_t n) {
  qv::testing::KrxBytes k;
  k.Start().Number(3).Number(1).Number(1).End().Number(2).Number(n);
  k.bytes.resize(k.bytes.size() + n, 0);
  k.Number(3).Number(0).End().End();
  return k.bytes;
}

TEST(ReadKrxMeasurements, ArraysOfEmptyRecordsCannotBuildFarMoreThanTheFileHolds) {
  qv::testing::ScratchDirectory dir;
  auto write = [&](const std::string& name, const qv::testing::Bytes& bytes) {
    FILE* f = std::fopen(dir.File(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  };
  std::vector<qv::measlib::KrxMeasurement> ms;
  write("few.krx", EmptySignalsDocument(1000));
  ASSERT_TRUE(qv::measlib::ReadKrxMeasurements(dir.File("few.krx"), ReaderFlavour::kImportLibrary, ms));
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].Signals.size(), 1000u);

  // A million one-byte records would each become a whole signal in memory.
  write("many.krx", EmptySignalsDocument(1u << 20));
  EXPECT_FALSE(qv::measlib::ReadKrxMeasurements(dir.File("many.krx"), ReaderFlavour::kImportLibrary, ms));
  EXPECT_TRUE(ms.empty());
}

// ---- One rule for both readers ------------------------------------------------------------------------
// The import library and the document model clean time stamps and correct years by the same rule:
// the same stamps, and the same documents read by both, give the same result.

using StampList = std::vector<std::pair<uint32_t, double>>;

bool SameStamps(const StampList& a, const StampList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool same_time = a[i].second == b[i].second || (std::isnan(a[i].second) && std::isnan(b[i].second));
    if (a[i].first != b[i].first || !same_time) return false;
  }
  return true;
}

std::string Shown(const StampList& stamps) {
  std::string text;
  for (const auto& [index, time] : stamps) text += "(" + std::to_string(index) + ", " + std::to_string(time) + ") ";
  return text;
}

StampList CleanedByTheModel(const StampList& input, uint32_t sample_count) {
  qv::tMeasTimeStampVector v;
  v.SetSize(input.size());
  for (size_t i = 0; i < input.size(); ++i) v[i] = {input[i].first, input[i].second};
  v.Normalize(sample_count);
  StampList out;
  for (const qv::tMeasTimeStamp& s : v) out.emplace_back(s.SampleIndex, s.Time);
  return out;
}

StampList CleanedByTheLibrary(const StampList& input, uint32_t sample_count) {
  std::vector<tMeasTimeStamp> stamps;
  for (const auto& [index, time] : input) stamps.push_back({index, time});
  qv::measlib::NormalizeTimeStamps(stamps, sample_count);
  StampList out;
  for (const tMeasTimeStamp& s : stamps) out.emplace_back(s.SampleIndex, s.Time);
  return out;
}

struct StampCase {
  const char* what;
  StampList stamps;
  uint32_t sample_count;
  StampList expected;
};

std::vector<StampCase> StampCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double t0 = Day(2020, 1, 1), t1 = Day(2020, 1, 2), t2 = Day(2020, 1, 3);
  return {
      {"sorted, the later of one index", {{10, t2}, {10, t1}, {5, t0}}, 40, {{5, t0}, {10, t2}}},
      {"a first stamp with a negative time", {{0, -3.0}, {1, t0}}, 8, {{1, t0}}},
      {"a negative time later on", {{0, t0}, {1, -t1}, {2, t1}}, 8, {{0, t0}, {2, t1}}},
      {"two stamps at one index, one not a number", {{3, nan}, {3, t1}, {1, t0}}, 8, {{1, t0}, {3, nan}}},
      {"the same, stored the other way round", {{3, t1}, {3, nan}, {1, t0}}, 8, {{1, t0}, {3, nan}}},
      {"not a number leaves the latest time", {{1, t1}, {2, nan}, {3, t0}, {4, t2}}, 8, {{1, t1}, {2, nan}, {4, t2}}},
      {"beyond the rows, zero times, going back", {{9, t2}, {2, 0}, {1, t1}, {3, t0}, {4, 0}}, 8,
       {{1, t1}, {2, 0}, {4, 0}}},
  };
}

TEST(SharedTimeStampRules, BothReadersCleanTheSameStampsAlike) {
  for (const StampCase& c : StampCases()) {
    const StampList model = CleanedByTheModel(c.stamps, c.sample_count);
    const StampList library = CleanedByTheLibrary(c.stamps, c.sample_count);
    EXPECT_TRUE(SameStamps(model, c.expected)) << c.what << ": " << Shown(model);
    EXPECT_TRUE(SameStamps(library, c.expected)) << c.what << ": " << Shown(library);
  }
}

TEST(SharedTimeStampRules, BothReadersReadTheSameDocumentsAlike) {
  struct Case {
    const char* what;
    double first_reference, second_reference, start;
    StampList stamps;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"years corrected, stamps cleaned", Day(2003, 5, 1), Day(2003, 5, 2), Day(1999, 7, 14, 6),
       {{2, Day(1999, 7, 14, 8)}, {0, -1.0}, {2, Day(1999, 7, 14, 7)}, {1, Day(1999, 7, 14, 7)}}},
      {"reference dates in two years", Day(2003, 12, 31), Day(2004, 1, 1), Day(1999, 7, 14),
       {{1, Day(1999, 7, 14, 7)}, {0, Day(1999, 7, 14, 6)}}},
      {"a negative reference date", -700.25, -700.5, Day(2001, 2, 3, 12), {{0, Day(2001, 2, 3, 13)}}},
      {"29 February into a year without it", Day(2003, 5, 1), Day(2003, 5, 2), Day(2000, 2, 29, 18),
       {{0, Day(2000, 2, 29, 19)}}},
      {"unusable reference dates", 1e300, 1e300, Day(1999, 1, 1), {{0, Day(1998, 1, 1)}}},
      {"a stamp that is not a number", Day(2003, 5, 1), Day(2003, 5, 2), Day(2003, 1, 1),
       {{1, nan}, {1, Day(2003, 1, 2)}, {0, Day(2003, 1, 1)}}},
      {"the start taken from the first stamp", 0, 0, 0, {{0, Day(2010, 6, 1)}, {1, Day(2010, 6, 2)}}},
  };
  qv::testing::ScratchDirectory dir;
  for (const Case& c : cases) {
    TestMeasurement t = SampleMeasurement();
    t.record.SetupTime = c.first_reference;
    t.record.SavedTime = c.second_reference;
    t.record.StartTime = c.start;
    t.record.TimeStamps.clear();
    for (const auto& [index, time] : c.stamps) t.record.TimeStamps.push_back({index, time});
    TestDocument doc;
    doc.measurements = {t};
    const std::string path = dir.File("shared.krx");
    ASSERT_TRUE(qv::measlib::testing::WriteTestDocument(path, doc)) << c.what;

    std::vector<qv::measlib::KrxMeasurement> ms;
    ASSERT_TRUE(qv::measlib::ReadKrxMeasurements(path, ReaderFlavour::kImportLibrary, ms)) << c.what;
    ASSERT_EQ(ms.size(), 1u) << c.what;

    qv::Document document;
    std::string error;
    ASSERT_TRUE(qv::LoadKrxFile(document, path, &error)) << c.what << ": " << error;
    qv::tMeasurementNode* m = document.GetFirstMeasurement();
    ASSERT_NE(m, nullptr) << c.what;
    // The document keeps its stamps as stored (years corrected); cleaned as the library does, with
    // the start taken from a first stamp at row 0, they must be the library's.
    m->TimeStamps.Normalize(m->SampleCount);
    double start = m->StartTime;
    if (!m->TimeStamps.empty() && m->TimeStamps[0].SampleIndex == 0 && start == 0) start = m->TimeStamps[0].Time;

    StampList model, library;
    for (const qv::tMeasTimeStamp& s : m->TimeStamps) model.emplace_back(s.SampleIndex, s.Time);
    for (const tMeasTimeStamp& s : ms[0].TimeStamps) library.emplace_back(s.SampleIndex, s.Time);
    EXPECT_TRUE(SameStamps(model, library)) << c.what << ": " << Shown(model) << "/ " << Shown(library);
    EXPECT_EQ(start, ms[0].StartTime) << c.what;
  }
}

// A map as stored: only its text-keyed entries.
bool SameProperties(const tVariantMap& read, const tVariantMap& written) {
  tVariantMap stored;
  for (const auto& [key, value] : written)
    if (key.kind == tVariant::kText) stored[key] = value;
  if (read.size() != stored.size()) return false;
  for (auto r = read.begin(), w = stored.cbegin(); r != read.end(); ++r, ++w) {
    if (r->first.text != w->first.text || r->second.kind != w->second.kind) return false;
    if (r->second.kind == tVariant::kNumber && r->second.number != w->second.number) return false;
    if (r->second.kind == tVariant::kText && r->second.text != w->second.text) return false;
  }
  return true;
}

// Every field of a measurement the document writes, as the library reads it under the same name;
// property maps where the reader keeps them (properties_and_markers).
void ExpectSameMeasurement(const tMeasurement& w, const KrxMeasurement& r, bool properties_and_markers) {
  qv::testing::ExpectSameStoredFields(r, w, properties_and_markers);
  EXPECT_EQ(r.data_length, w.Data.DataSize);
  if (!properties_and_markers) return;
  EXPECT_TRUE(SameProperties(r.Properties, w.Properties));
  for (size_t i = 0; i < r.Signals.size() && i < w.Signals.size(); ++i)
    EXPECT_TRUE(SameProperties(r.Signals[i].Properties, w.Signals[i].Properties)) << w.Signals[i].Name;
}

// The sample document with every field set, saved by the model and read by both flavours: the
// import library reads every measurement; the splitter also keeps property maps and markers, and
// stops at the second measurement, which has no data block to patch.
TEST(KrxReader, ReadsEveryFieldTheDocumentWrites) {
  qv::testing::ScratchDirectory dir;
  std::string rows;
  for (int i = 0; i < 20; ++i) rows.push_back(static_cast<char>(0xA0 + i));
  ASSERT_TRUE(ReplaceFileContents(dir.File("rows.bin"), rows));
  Document document;
  qv::testing::FillSample(document, dir.File("rows.bin"));
  std::string error;
  ASSERT_TRUE(SaveToFileDirect(document, dir.File("sample.krx"), &error)) << error;
  const tMeasurement& first = *document.GetMeasurementByIndex(0);
  const tMeasurement& second = *document.GetMeasurementByIndex(1);

  std::vector<KrxMeasurement> imported;
  ASSERT_TRUE(ReadKrxMeasurements(dir.File("sample.krx"), ReaderFlavour::kImportLibrary, imported));
  ASSERT_EQ(imported.size(), 2u);
  ExpectSameMeasurement(first, imported[0], false);
  ExpectSameMeasurement(second, imported[1], false);

  std::vector<KrxMeasurement> split;
  EXPECT_FALSE(ReadKrxMeasurements(dir.File("sample.krx"), ReaderFlavour::kSplitter, split));
  ASSERT_EQ(split.size(), 1u);
  ExpectSameMeasurement(first, split[0], true);
  std::string saved;
  ASSERT_TRUE(ReadWholeFile(dir.File("sample.krx"), saved));
  ASSERT_LE(split[0].data_offset + split[0].data_length, saved.size());
  EXPECT_EQ(saved.substr(split[0].data_offset, split[0].data_length), rows.substr(2, 18));
}

}  // namespace

}  // namespace qv::measlib
