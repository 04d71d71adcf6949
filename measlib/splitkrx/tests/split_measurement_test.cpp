// The module as the main program uses it: loaded with dlopen, its Report entry called on documents
// that the document model wrote; the pieces are read back by the document model and by the import
// library.
#include "measlib/splitkrx/split_measurement.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>

#include "measlib/krx_reader.h"
#include "measlib/qil_krx.h"
#include "measlib/splitkrx/splitkrx.h"
#include "model/document/document.h"
#include "model/document/document_damage.h"
#include "model/document/document_file.h"
#include "model/calc/outside_modules.h"
#include "model/document/measurement_fields.h"
#include "model/document/tests/document_cut_table.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/module.h"
#include "testing/scratch_directory.h"
#include "testing/tff_number_places.h"

namespace qv::measlib {

namespace {

constexpr double kStart = 45000.25;  // a day count with a time of day
constexpr double kSecond = 1.0 / 86400;

// One measurement of a source document: rows of a u32 (measurement number in the top byte, row
// number below) and a u16 trigger signal.
struct SourceMeasurement {
  uint32_t rows = 0;
  double interval = 0.01;
  double start = kStart;
  std::string trigger_name = "Segment";
  std::vector<uint32_t> trigger_changes;  // rows where the trigger value steps
  std::vector<qv::tMeasTimeStamp> stamps;
};

SourceMeasurement Rows(uint32_t rows, double interval) {
  SourceMeasurement m;
  m.rows = rows;
  m.interval = interval;
  return m;
}

uint32_t CounterValue(size_t measurement, uint32_t row) { return static_cast<uint32_t>(measurement << 24) | row; }

// What one measurement of a piece must hold.
struct PieceMeasurement {
  uint32_t first_row;
  uint32_t rows;
  double start;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SplitKrx : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.Load(SPLITKRX_MODULE)) << module_.LastError();
    report_ = module_.FunctionNamed<ReportFunction>("Report");
    set_ui_ = module_.FunctionNamed<SetReportUserInterfaceFunction>("SetReportUserInterface");
    ASSERT_TRUE(report_ && set_ui_);
    set_ui_(&ui_);
  }
  void TearDown() override { set_ui_(nullptr); }

  std::string Path(const std::string& name) const { return dir_.File(name); }

  // Writes the document with the document model's own writer; with views as a chart leaves them.
  std::string WriteSource(const std::vector<SourceMeasurement>& spec, const std::string& name = "drive.krx",
                          bool views = false) {
    qv::Document d;
    if (views) d.Views = {qv::testing::ChartView("first"), qv::testing::ChartView("second")};
    d.Properties[qv::tVariant("Operator")] = qv::tVariant("Ann");
    for (size_t k = 0; k < spec.size(); ++k) {
      const SourceMeasurement& s = spec[k];
      qv::tMeasurementNode* m = d.GetMeasurement(d.AddMeasurement(2));
      m->Name = "M" + std::to_string(k);
      m->Properties[qv::tVariant("Run")] = qv::tVariant::Number(double(k));
      m->SampleInterval = {s.interval, 0};
      m->SampleCount = s.rows;
      m->StartTime = s.start;
      m->TimeStamps.SetSize(s.stamps.size());
      std::copy(s.stamps.begin(), s.stamps.end(), m->TimeStamps.begin());
      m->Signals[0].Name = "Counter";
      m->Signals[0].DataType = qv::SampleType::U32;
      m->Signals[0].SampleSize = 4;
      m->Signals[1].Name = s.trigger_name;
      m->Signals[1].DataType = qv::SampleType::U16;
      m->Signals[1].SampleSize = 2;
      qv::tSignalMarker marker;
      marker.Id = "mark" + std::to_string(k);
      marker.Position = 12.5;
      marker.Text = "kept";
      m->Markers.push_back(marker);

      std::string rows;
      qv::ByteWriter w(rows);
      uint16_t trigger = 0;
      for (uint32_t r = 0; r < s.rows; ++r) {
        if (std::count(s.trigger_changes.begin(), s.trigger_changes.end(), r)) ++trigger;
        w.U32(CounterValue(k, r));
        w.U16(trigger);
      }
      m->Data.DataFileName = Path(name + std::to_string(k) + ".dat");
      std::ofstream(m->Data.DataFileName, std::ios::binary) << rows;
      m->Data.DataSize = static_cast<uint32_t>(rows.size());
    }
    std::string error;
    EXPECT_TRUE(qv::SaveToFileDirect(d, Path(name), &error)) << error;
    for (size_t k = 0; k < spec.size(); ++k) std::filesystem::remove(Path(name + std::to_string(k) + ".dat"));
    return Path(name);
  }

  std::string WriteSettings(const std::string& settings) {
    std::ofstream(Path("split.cvt")) << "[module]\ntype=report\nDLL=SplitKrx.dll\n" << settings;
    return Path("split.cvt");
  }

  int32_t Split(const std::string& source, const std::string& settings = "") {
    return report_(WriteSettings(settings).c_str(), source.c_str(), 0);
  }

  // Names in the folder, without the settings file.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      if (e.path().filename() != "split.cvt") names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The piece read by the document model, which finds it whole, and by the import library. The
  // document's properties pass unchanged, unless the source lost them (with_properties false).
  void ExpectPiece(const std::string& piece, const std::vector<PieceMeasurement>& expected,
                   bool with_properties = true) {
    SCOPED_TRACE(piece);
    qv::Document d;
    std::string error;
    qv::ScriptedUserInterface loading;
    {
      qv::UserInterfaceScope scope(loading);
      ASSERT_TRUE(qv::LoadKrxFile(d, Path(piece), &error)) << error;
    }
    EXPECT_TRUE(loading.shown().empty()) << "the piece is whole: " << loading.shown()[0].text;
    ASSERT_EQ(d.MeasurementsRoot()->ChildCount(), expected.size());
    ASSERT_EQ(d.Properties.size(), with_properties ? 1u : 0u);
    if (with_properties) {
      EXPECT_EQ(d.Properties.begin()->second.text, "Ann");
    }
    for (size_t k = 0; k < expected.size(); ++k) {
      SCOPED_TRACE(k);
      const auto* m = d.GetMeasurement(d.MeasurementsRoot()->Child(k));
      const PieceMeasurement& e = expected[k];
      EXPECT_EQ(m->Name, "M" + std::to_string(k));
      ASSERT_EQ(m->Properties.size(), 1u);
      EXPECT_EQ(m->Properties.begin()->second.number, double(k));
      EXPECT_EQ(m->Signals.size(), 2u);
      EXPECT_EQ(m->SampleCount, e.rows);
      EXPECT_NEAR(m->StartTime, e.start, 1e-9);
      EXPECT_TRUE(m->TimeStamps.empty());
      EXPECT_EQ(m->Data.DataSize, e.rows * 6);
      ASSERT_EQ(m->Markers.size(), 1u);
      EXPECT_EQ(m->Markers[0].Id, "mark" + std::to_string(k));
      EXPECT_EQ(m->Markers[0].Position, 12.5);
      const std::string bytes = ReadAll(m->Data.DataFile()).substr(m->Data.DataOffset, m->Data.DataSize);
      ASSERT_EQ(bytes.size(), e.rows * 6u);
      for (uint32_t r = 0; r < e.rows; r += std::max<uint32_t>(1, e.rows / 7)) {
        EXPECT_EQ(qv::LoadLE32(reinterpret_cast<const unsigned char*>(bytes.data()) + 6 * r),
                  CounterValue(k, e.first_row + r));
      }
    }
    ExpectPieceInImportLibrary(piece, expected);
  }

  void ExpectPieceInImportLibrary(const std::string& piece, const std::vector<PieceMeasurement>& expected) {
    QilObjectPtr object(QilCreateObjectA(QIL_KRX_CLASS_ID));
    ASSERT_TRUE(object);
    QilProperty* root = QilGetRootProperty(object.get());
    ASSERT_TRUE(QilSetStringA(At(root, {3, 3}), Path(piece).c_str()));
    QilProperty* list = At(QilGetVectorItem(At(root, {4, 3}), 0), {2});
    ASSERT_EQ(QilGetVectorSize(list), expected.size());
    for (uint32_t k = 0; k < expected.size(); ++k) {
      QilProperty* m = QilGetVectorItem(list, k);
      uint32_t rows = 0;
      double start = 0;
      EXPECT_TRUE(QilGetUInt32(At(m, {2}), &rows));
      EXPECT_EQ(rows, expected[k].rows);
      EXPECT_TRUE(QilGetTime64(At(m, {4, 1, 2}), &start));
      EXPECT_NEAR(start, expected[k].start, 1e-9);
      EXPECT_FALSE(QilGetProperty(At(m, {4, 1}), 4)) << "no time stamps";
      QilProperty* counter = At(QilGetVectorItem(At(m, {5}), 0), {4, 1, 5});
      ASSERT_EQ(QilGetIteratorItemCount(counter), expected[k].rows);
      std::vector<uint32_t> values(expected[k].rows);
      if (!values.empty()) {
        ASSERT_TRUE(QilGetNextIteratorItems(counter, values.data(), expected[k].rows));
      }
      for (uint32_t r = 0; r < values.size(); ++r) {
        if (values[r] != CounterValue(k, expected[k].first_row + r)) {
          ADD_FAILURE() << "measurement " << k << " row " << r << ": " << values[r];
          break;
        }
      }
    }
  }

  static QilProperty* At(QilProperty* p, std::initializer_list<int32_t> indexes) {
    for (int32_t i : indexes) p = QilGetProperty(p, i);
    return p;
  }

  qv::testing::ScratchDirectory dir_;
  qv::SharedLibrary module_;
  ReportFunction report_ = nullptr;
  SetReportUserInterfaceFunction set_ui_ = nullptr;
  qv::ScriptedUserInterface ui_;
};

TEST_F(SplitKrx, TimeStampsOfTheFirstMeasurementCutEveryMeasurement) {
  // 300 rows cut at 100 and 200; the second measurement has a quarter of the rows.
  SourceMeasurement first = Rows(300, 0.01);
  first.stamps = {{100, kStart + 1 * kSecond}, {200, kStart + 2 * kSecond}};
  const std::string source = WriteSource({first, Rows(75, 0.04)});
  const std::string before = ReadAll(source);

  EXPECT_EQ(Split(source), 1);
  EXPECT_EQ(ReadAll(source), before) << "the source never changes";
  EXPECT_EQ(Files(), (std::vector<std::string>{"drive #0001.krx", "drive #0002.krx", "drive #0003.krx", "drive.krx"}));
  ExpectPiece("drive #0001.krx", {{0, 100, kStart}, {0, 25, kStart}});
  ExpectPiece("drive #0002.krx", {{100, 100, kStart + kSecond}, {25, 25, kStart + kSecond}});
  ExpectPiece("drive #0003.krx", {{200, 100, kStart + 2 * kSecond}, {50, 25, kStart + 2 * kSecond}});
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(SplitKrx, TriggerChangesCutAndAlignToTheShorterMeasurement) {
  // 1000 rows at 10 ms with a Segment change at row 401; 250 rows at 40 ms beside it. The second
  // piece starts at row 401 and row 100, its time that of row 400.
  SourceMeasurement first = Rows(1000, 0.01);
  first.trigger_changes = {401};
  SourceMeasurement second = Rows(250, 0.04);
  second.trigger_name = "Other";
  const std::string source = WriteSource({first, second});

  EXPECT_EQ(Split(source, "[settings]\nFileNameMask=part_<NR>.krx\nWidth=1\nStartNumber=7\n"), 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"drive.krx", "part_7.krx", "part_8.krx"}));
  ExpectPiece("part_7.krx", {{0, 401, kStart}, {0, 100, kStart}});
  ExpectPiece("part_8.krx", {{401, 599, kStart + 4 * kSecond}, {100, 150, kStart + 4 * kSecond}});
}

TEST_F(SplitKrx, TheTriggerListIsTriedInOrder) {
  SourceMeasurement first = Rows(200, 0.01);
  first.trigger_changes = {50};
  SourceMeasurement second = Rows(200, 0.01);
  second.trigger_name = "EVENT";
  second.trigger_changes = {120};
  const std::string source = WriteSource({first, second});
  EXPECT_EQ(Split(source, "[signals]\ntrigger=Event, Segment\n"), 1);
  ExpectPiece("drive #0001.krx", {{0, 120, kStart}, {0, 120, kStart}});
  ExpectPiece("drive #0002.krx", {{120, 80, kStart + 1.2 * kSecond}, {120, 80, kStart + 1.2 * kSecond}});
}

TEST_F(SplitKrx, RefusalsWriteNothing) {
  SourceMeasurement one_piece = Rows(300, 0.01);
  one_piece.stamps = {{0, kStart}, {300, kStart + 3 * kSecond}};
  SourceMeasurement no_change = Rows(300, 0.01);
  SourceMeasurement no_trigger = Rows(300, 0.01);
  no_trigger.trigger_name = "Speed";
  no_trigger.trigger_changes = {100};
  SourceMeasurement no_interval = Rows(300, 0);
  no_interval.trigger_changes = {100};
  SourceMeasurement backwards = Rows(300, 0.01);
  backwards.stamps = {{200, kStart + 2 * kSecond}, {100, kStart + kSecond}};
  SourceMeasurement beyond = Rows(300, 0.01);
  beyond.stamps = {{100, kStart + kSecond}, {400, kStart + 4 * kSecond}};
  struct Case {
    const char* what;
    SourceMeasurement m;
    std::string settings;
  } cases[] = {
      {"time stamps at 0 and the sample count only", one_piece, ""},
      {"a trigger that never changes", no_change, ""},
      {"interval 0", no_interval, ""},
      {"time stamps running backwards", backwards, ""},
      {"a time stamp beyond the rows", beyond, ""},
      {"a mask without a number", backwards, "[settings]\nFileNameMask=<NAME>-piece.krx\n"},
      {"a name longer than a file name may be", no_trigger,
       "[settings]\nFileNameMask=" + std::string(260, 'x') + "<NR>\n[signals]\ntrigger=Speed\n"},
      {"a negative start number", no_trigger, "[settings]\nStartNumber=-2\n[signals]\ntrigger=Speed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = WriteSource({c.m}, "source.krx");
    const std::string before = ReadAll(source);
    EXPECT_EQ(Split(source, c.settings), 0);
    EXPECT_EQ(Files(), std::vector<std::string>{"source.krx"});
    EXPECT_EQ(ReadAll(source), before);
  }
  // The name case with the trigger found: only the name stopped it.
  EXPECT_EQ(Split(WriteSource({no_trigger}, "source.krx"), "[signals]\ntrigger=Speed\n"), 1);
  EXPECT_TRUE(ui_.shown().empty());
}

// A document without a signal of the trigger list is not split, and the user who chose the split
// is told why, the document named in the caption.
TEST_F(SplitKrx, ADocumentWithoutATriggerSignalSaysWhy) {
  SourceMeasurement speed = Rows(300, 0.01);
  speed.trigger_name = "Speed";
  speed.trigger_changes = {100};
  const std::string source = WriteSource({speed}, "source.krx");
  const std::string before = ReadAll(source);
  const struct {
    std::string settings, text;
  } cases[] = {
      {"", "none of the document's signals is named \"Segment\""},
      {"[signals]\ntrigger=Event, Marker, Segment\n",
       "none of the document's signals is named \"Event\", \"Marker\" or \"Segment\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const size_t shown = ui_.shown().size();
    EXPECT_EQ(Split(source, c.settings), 0);
    EXPECT_EQ(Files(), std::vector<std::string>{"source.krx"});
    EXPECT_EQ(ReadAll(source), before);
    ASSERT_EQ(ui_.shown().size(), shown + 1);
    EXPECT_EQ(ui_.shown().back().text,
              "The measurement cannot be split at trigger changes: " + c.text + ". Nothing was written.");
    EXPECT_EQ(ui_.shown().back().caption, source);
    EXPECT_EQ(ui_.shown().back().flags, qv::MB_OK | qv::MB_ICONERROR);
  }
  // Called as KORAX calls a converter, the message comes through the program's own services.
  set_ui_(nullptr);
  qv::ScriptedUserInterface korax;
  {
    qv::UserInterfaceScope scope(korax);
    EXPECT_EQ(qv::CallReportModule(SPLITKRX_MODULE, WriteSettings("").c_str(), source.c_str(), 0), 0);
  }
  ASSERT_EQ(korax.shown().size(), 1u);
  EXPECT_EQ(korax.shown()[0].text, "The measurement cannot be split at trigger changes: " + cases[0].text +
                                       ". Nothing was written.");
  EXPECT_EQ(Files(), std::vector<std::string>{"source.krx"});
}

// A document cut short, as a crash leaves it, is split as the program opens it: the measurements
// before the cut and the whole rows of the one it falls in. Every piece is a whole document (it
// opens without a word) holding rows of the source, and the pieces together hold every row the
// program opens. A cut before the only rows there are gives no pieces.
TEST_F(SplitKrx, ACutDocumentIsSplitAsTheProgramOpensIt) {
  SourceMeasurement first = Rows(300, 0.01);
  first.stamps = {{100, kStart + kSecond}};
  first.trigger_changes = {150};
  const std::string source = WriteSource({first, Rows(300, 0.01)});
  const std::string whole = ReadAll(source);
  std::vector<qv::measlib::KrxMeasurement> read;
  ASSERT_TRUE(qv::measlib::ReadKrxMeasurements(source, qv::measlib::ReaderFlavour::kSplitter, read));
  ASSERT_EQ(read.size(), 2u);
  // Cut inside the first measurement's rows, just after the second one's sample count, inside the
  // second one's rows and inside its marker.
  for (uint64_t keep : {read[0].data_offset + 6 * 280 + 3, uint64_t(read[1].positions.sample_count) + 4,
                        read[1].data_offset + 900, read[1].data_offset + read[1].data_length + 4}) {
    SCOPED_TRACE(keep);
    for (const std::string& name : Files()) {
      if (name != "drive.krx") std::filesystem::remove(Path(name));
    }
    std::ofstream(source, std::ios::binary | std::ios::trunc) << whole.substr(0, keep);
    qv::Document opened;
    ASSERT_TRUE(qv::LoadKrxFile(opened, source));
    const size_t shown = ui_.shown().size();
    EXPECT_EQ(Split(source), 1);
    EXPECT_EQ(ui_.shown().size(), shown);
    const size_t count = opened.MeasurementsRoot()->ChildCount();
    std::vector<uint32_t> rows(count, 0);
    for (const std::string& name : Files()) {
      if (name == "drive.krx") continue;
      SCOPED_TRACE(name);
      qv::Document piece;
      std::string error;
      ASSERT_TRUE(qv::LoadKrxFile(piece, Path(name), &error)) << error;
      EXPECT_EQ(ui_.shown().size(), shown) << "the piece is whole";
      ASSERT_EQ(piece.MeasurementsRoot()->ChildCount(), count);
      for (size_t k = 0; k < count; ++k) {
        const auto* m = piece.GetMeasurement(piece.MeasurementsRoot()->Child(k));
        ASSERT_EQ(m->Data.DataSize, m->SampleCount * 6u);
        const std::string bytes = ReadAll(m->Data.DataFile()).substr(m->Data.DataOffset, m->Data.DataSize);
        for (uint32_t r = 0; r + 1 < m->SampleCount; ++r) {
          const auto* row = reinterpret_cast<const unsigned char*>(bytes.data()) + 6 * r;
          ASSERT_EQ(qv::LoadLE32(row + 6), qv::LoadLE32(row) + 1) << "measurement " << k << " row " << r;
        }
        rows[k] += m->SampleCount;
      }
    }
    for (size_t k = 0; k < count; ++k)
      EXPECT_EQ(rows[k], opened.GetMeasurement(opened.MeasurementsRoot()->Child(k))->SampleCount) << k;
  }
  std::ofstream(source, std::ios::binary | std::ios::trunc) << whole.substr(0, read[0].data_offset + 5);
  EXPECT_EQ(Split(source), 0);
}

// A recording whose first measurement is cut by its time stamps, cut short or zeroed from inside that
// measurement's rows: the stamps past the rows the file still holds bound no piece, and the pieces
// hold the rows before the cut, as the program and the import library read them. Cut before the
// first stamp, the rows held make one piece only, and nothing is written.
TEST_F(SplitKrx, TimeStampsPastTheRowsOfACutDocumentBoundNoPiece) {
  SourceMeasurement first = Rows(300, 0.01);
  first.stamps = {{100, kStart + kSecond}, {200, kStart + 2 * kSecond}};
  const std::string source = WriteSource({first, Rows(150, 0.02)});
  const std::string whole = ReadAll(source);
  std::vector<qv::measlib::KrxMeasurement> read;
  ASSERT_TRUE(qv::measlib::ReadKrxMeasurements(source, qv::measlib::ReaderFlavour::kSplitter, read));
  struct Case {
    uint32_t rows_kept;  // whole rows of the first measurement before the cut
    std::vector<std::pair<std::string, PieceMeasurement>> pieces;
  };
  const std::vector<Case> cases = {
      {150, {{"drive #0001.krx", {0, 100, kStart}}, {"drive #0002.krx", {100, 50, kStart + kSecond}}}},
      {250,
       {{"drive #0001.krx", {0, 100, kStart}},
        {"drive #0002.krx", {100, 100, kStart + kSecond}},
        {"drive #0003.krx", {200, 50, kStart + 2 * kSecond}}}},
      {60, {}},
  };
  for (const Case& c : cases) {
    for (const bool zeroed : {false, true}) {
      SCOPED_TRACE((zeroed ? "zeros from row " : "cut at row ") + std::to_string(c.rows_kept));
      for (const std::string& name : Files()) {
        if (name != "drive.krx") std::filesystem::remove(Path(name));
      }
      // The row's first bytes are kept: its counter value is not zero.
      std::string kept = whole.substr(0, read[0].data_offset + 6 * c.rows_kept + 2);
      if (zeroed) kept.resize(whole.size(), '\0');
      std::ofstream(source, std::ios::binary | std::ios::trunc) << kept;
      qv::Document opened;
      ASSERT_TRUE(qv::LoadKrxFile(opened, source));
      ASSERT_EQ(opened.GetMeasurement(opened.MeasurementsRoot()->Child(0))->SampleCount, c.rows_kept);
      EXPECT_EQ(Split(source), c.pieces.empty() ? 0 : 1);
      ASSERT_EQ(Files().size(), c.pieces.size() + 1);
      for (const auto& [name, expected] : c.pieces) {
        SCOPED_TRACE(name);
        qv::Document piece;
        std::string error;
        ASSERT_TRUE(qv::LoadKrxFile(piece, Path(name), &error)) << error;
        ASSERT_EQ(piece.MeasurementsRoot()->ChildCount(), 1u);
        const auto* m = piece.GetMeasurement(piece.MeasurementsRoot()->Child(0));
        EXPECT_EQ(m->SampleCount, expected.rows);
        EXPECT_NEAR(m->StartTime, expected.start, 1e-9);
        ExpectPieceInImportLibrary(name, {expected});
      }
    }
  }
}

// A recording cut inside its views or the document's properties holds every measurement whole; a
// chart's state is mostly zero bytes, so many such cuts end as a whole file does. Each is split
// with every row, the pieces closed after the measurements. A whole document followed by bytes it
// does not take (an older, longer file written over) is split as the document.
TEST_F(SplitKrx, ADocumentCutAfterItsMeasurementsGivesEveryRow) {
  SourceMeasurement first = Rows(300, 0.01);
  first.stamps = {{100, kStart + kSecond}, {200, kStart + 2 * kSecond}};
  const std::string source = WriteSource({first, Rows(150, 0.02), Rows(75, 0.04)}, "drive.krx", true);
  const std::string whole = ReadAll(source);
  std::vector<qv::measlib::KrxMeasurement> read;
  ASSERT_TRUE(qv::measlib::ReadKrxMeasurements(source, qv::measlib::ReaderFlavour::kSplitter, read));
  ASSERT_EQ(read.size(), 3u);
  const std::vector<std::pair<std::string, std::vector<PieceMeasurement>>> pieces = {
      {"drive #0001.krx", {{0, 100, kStart}, {0, 50, kStart}, {0, 25, kStart}}},
      {"drive #0002.krx", {{100, 100, kStart + kSecond}, {50, 50, kStart + kSecond}, {25, 25, kStart + kSecond}}},
      {"drive #0003.krx",
       {{200, 100, kStart + 2 * kSecond}, {100, 50, kStart + 2 * kSecond}, {50, 25, kStart + 2 * kSecond}}},
  };
  const auto remove_pieces = [&] {
    for (const std::string& name : Files())
      if (name != "drive.krx") std::filesystem::remove(Path(name));
  };
  // Every fifth byte from behind the last measurement's closing mark on, and the document's last
  // one; the pieces of every fourth cut, and of the last, read back whole.
  std::vector<size_t> cuts;
  for (size_t keep = static_cast<size_t>(read.back().positions.record_end) + 1; keep + 1 < whole.size(); keep += 5)
    cuts.push_back(keep);
  cuts.push_back(whole.size() - 1);
  for (size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE("cut at " + std::to_string(cuts[i]) + " of " + std::to_string(whole.size()));
    remove_pieces();
    std::ofstream(source, std::ios::binary | std::ios::trunc) << whole.substr(0, cuts[i]);
    ASSERT_EQ(Split(source), 1);
    ASSERT_EQ(Files().size(), pieces.size() + 1);
    if (i % 4 != 0 && i + 1 != cuts.size()) continue;
    for (const auto& [name, measurements] : pieces) ExpectPiece(name, measurements, false);
    if (HasFatalFailure()) return;
  }
  remove_pieces();
  std::ofstream(source, std::ios::binary | std::ios::trunc) << whole << std::string("\0\0\x07tail", 7);
  ASSERT_EQ(Split(source), 1);
  for (const auto& [name, measurements] : pieces) ExpectPiece(name, measurements);
  EXPECT_TRUE(ui_.shown().empty());
}

// A recording of three measurements with views, zero from every byte of the second measurement's
// data-length number and of its signals' sample-size fields on, as a crash leaves it: the splitter
// writes every row the program opens of each measurement, and the import library lists the same
// measurements with the same rows; where the program refuses the file, neither gives anything.
TEST_F(SplitKrx, ZerosFromInsideTheSecondMeasurementGiveWhatTheProgramOpens) {
  SourceMeasurement first = Rows(3000, 0.01);
  first.stamps = {{1000, kStart + 10 * kSecond}, {2000, kStart + 20 * kSecond}};
  // The second measurement's data length in the format's three-byte and seven-byte number forms.
  for (const uint32_t second_rows : {600u, 12000u}) {
    SCOPED_TRACE(std::to_string(second_rows) + " rows in the second measurement");
    const std::string source = WriteSource({first, Rows(second_rows, 0.05), Rows(150, 0.2)}, "drive.krx", true);
    const std::vector<unsigned char> whole = qv::testing::ReadFileBytes(source);
    std::vector<KrxMeasurement> read;
    ASSERT_TRUE(ReadKrxMeasurements(source, ReaderFlavour::kSplitter, read));
    ASSERT_EQ(read.size(), 3u);
    std::vector<qv::testing::TffNumberPlace> places;
    ASSERT_TRUE(qv::testing::TffNumberWalker(whole).Walk(source, places));
    // Each field from its id on: the data-length numbers of the second and third measurement (the
    // second's in the format's widest form) and the sample sizes of the second one's signals.
    std::vector<size_t> starts;
    for (const qv::testing::TffNumberPlace& place : places) {
      const bool length = place.at == static_cast<size_t>(read[1].positions.data_length_begin) ||
                          place.at == static_cast<size_t>(read[2].positions.data_length_begin);
      // A signal's sample size is its record's only one-byte field of id 11 (the header's is four).
      const bool sample_size = place.kind == qv::testing::TffNumberPlace::kField && place.width == 1 &&
                               whole[place.at - 1] == qv::SignalField::SampleSize &&
                               place.at > static_cast<size_t>(read[0].positions.record_end) &&
                               place.at < static_cast<size_t>(read[1].positions.data_length_begin);
      if (!length && !sample_size) continue;
      for (size_t at = place.at - 1; at < place.at + place.width; ++at) starts.push_back(at);
    }
    ASSERT_EQ(starts.size(), (second_rows > 10000 ? 8u : 4u) + 4u + 2u * 2u);
    for (const size_t from : starts) {
      SCOPED_TRACE("zeros from byte " + std::to_string(from) + " of " + std::to_string(whole.size()));
      for (const std::string& name : Files()) {
        if (name != "drive.krx") std::filesystem::remove(Path(name));
      }
      std::vector<unsigned char> zeroed = whole;
      std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(from), zeroed.end(), 0);
      qv::testing::WriteFileBytes(source, zeroed);
      // The rows of each measurement as the program opens them; none when it refuses the file.
      qv::Document opened;
      std::vector<uint32_t> rows;
      {
        qv::ScriptedUserInterface loading;
        qv::UserInterfaceScope scope(loading);
        if (qv::LoadKrxFile(opened, source)) {
          for (size_t k = 0; k < opened.MeasurementsRoot()->ChildCount(); ++k)
            rows.push_back(opened.GetMeasurement(opened.MeasurementsRoot()->Child(k))->SampleCount);
        }
      }
      // The import library lists the same measurements with the same rows.
      QilObjectPtr object(QilCreateObjectA(QIL_KRX_CLASS_ID));
      ASSERT_TRUE(object);
      QilProperty* root = QilGetRootProperty(object.get());
      EXPECT_EQ(QilSetStringA(At(root, {3, 3}), source.c_str()) != 0, !rows.empty());
      if (!rows.empty()) {
        QilProperty* list = At(QilGetVectorItem(At(root, {4, 3}), 0), {2});
        EXPECT_EQ(QilGetVectorSize(list), rows.size());
        for (uint32_t k = 0; k < std::min<size_t>(rows.size(), QilGetVectorSize(list)); ++k) {
          uint32_t held = 0;
          EXPECT_TRUE(QilGetUInt32(At(QilGetVectorItem(list, k), {2}), &held));
          EXPECT_EQ(held, rows[k]) << "measurement " << k + 1 << " in the import library";
        }
      }
      // The splitter's pieces hold every row of the measurements the program opens, the first one
      // cut at its stamps.
      const bool split = rows.size() > 0 && rows[0] == 3000;
      EXPECT_EQ(Split(source), split ? 1 : 0);
      EXPECT_EQ(qv::testing::ReadFileBytes(source), zeroed);
      std::vector<uint32_t> pieces_rows(rows.size(), 0);
      size_t pieces = 0;
      for (const std::string& name : Files()) {
        if (name == "drive.krx") continue;
        SCOPED_TRACE(name);
        ++pieces;
        qv::Document piece;
        std::string error;
        EXPECT_TRUE(qv::LoadKrxFile(piece, Path(name), &error)) << error;
        EXPECT_EQ(piece.MeasurementsRoot()->ChildCount(), rows.size());
        for (size_t k = 0; k < std::min(rows.size(), piece.MeasurementsRoot()->ChildCount()); ++k)
          pieces_rows[k] += piece.GetMeasurement(piece.MeasurementsRoot()->Child(k))->SampleCount;
      }
      EXPECT_EQ(pieces, split ? 3u : 0u);
      if (split) {
        EXPECT_EQ(pieces_rows, rows);
      }
    }
  }
}

// A measurement count one too low, which the program and the import library read with the value
// that fits: split as stored, the pieces would silently lack the last measurement. The split is
// refused with the number named, and nothing is written.
TEST_F(SplitKrx, ACountThatHidesAMeasurementIsNamedAndNothingIsWritten) {
  SourceMeasurement first = Rows(300, 0.01);
  first.trigger_changes = {150};
  const std::string source = WriteSource({first, Rows(200, 0.01), Rows(100, 0.01)}, "drive.krx", true);
  std::vector<qv::measlib::KrxMeasurement> read;
  qv::measlib::KrxReading reading;
  ASSERT_TRUE(qv::measlib::ReadKrxMeasurements(source, qv::measlib::ReaderFlavour::kSplitter, read, &reading));
  std::string damaged = ReadAll(source);
  ASSERT_EQ(damaged[reading.count_begin], 3);
  damaged[reading.count_begin] = 2;
  std::ofstream(source, std::ios::binary | std::ios::trunc) << damaged;
  qv::Document opened;
  ASSERT_TRUE(qv::LoadKrxFile(opened, source));
  ASSERT_EQ(opened.MeasurementsRoot()->ChildCount(), 3u);
  const size_t shown = ui_.shown().size();
  EXPECT_EQ(Split(source), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"drive.krx"});
  EXPECT_EQ(ReadAll(source), damaged);
  ASSERT_EQ(ui_.shown().size(), shown + 1);
  EXPECT_EQ(ui_.shown().back().text,
            "The document is damaged: the document counts 2 measurements at byte " +
                qv::GroupedThousands(uint64_t(reading.count_begin)) +
                ", but holds 3. Split as it stands, its pieces would lack the measurements or rows read with the "
                "number that fits. Nothing was written.");
  EXPECT_EQ(ui_.shown().back().caption, source);
}

TEST_F(SplitKrx, DamagedDocumentsNeverCrashAndNeverLeaveHalfAPiece) {
  SourceMeasurement first = Rows(120, 0.01);
  first.stamps = {{40, kStart + kSecond}, {80, kStart + 2 * kSecond}};
  SourceMeasurement second = Rows(60, 0.02);
  second.trigger_changes = {30};
  const std::string whole = ReadAll(WriteSource({first, second}, "good.krx"));
  const std::string settings = WriteSettings("[settings]\nAppendFiles=0\n");
  std::mt19937 random(54);
  for (int round = 0; round < 400; ++round) {
    std::string damaged = whole;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] = static_cast<char>(random());
    if (round % 5 == 0) damaged.resize(random() % damaged.size());
    const std::string source = Path("damaged.krx");
    std::ofstream(source, std::ios::binary | std::ios::trunc) << damaged;
    const int32_t result = qv::measlib::splitkrx::SplitMeasurementFile(settings, source);
    EXPECT_EQ(ReadAll(source), damaged);
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename();
      if (name == "good.krx" || name == "damaged.krx" || name == "split.cvt") continue;
      EXPECT_EQ(result, 1) << "round " << round << " left " << name;
      EXPECT_EQ(name.rfind("damaged #", 0), 0u) << "round " << round << " left " << name;
      std::filesystem::remove(e.path());
    }
  }
}

TEST_F(SplitKrx, AppendFilesNumbersOnAfterThePiecesThere) {
  SourceMeasurement m = Rows(300, 0.01);
  m.trigger_changes = {100};
  const std::string source = WriteSource({m});
  std::ofstream(Path("drive #0001.krx")) << "old";
  std::ofstream(Path("drive #0002.krx")) << "old";
  EXPECT_EQ(Split(source), 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"drive #0001.krx", "drive #0002.krx", "drive #0003.krx",
                                               "drive #0004.krx", "drive.krx"}));
  EXPECT_EQ(ReadAll(Path("drive #0001.krx")), "old");
  ExpectPiece("drive #0004.krx", {{100, 200, kStart + kSecond}});
}

TEST_F(SplitKrx, AnExistingPieceIsReportedAndNothingIsWritten) {
  SourceMeasurement m = Rows(300, 0.01);
  m.trigger_changes = {100};
  const std::string source = WriteSource({m});
  std::ofstream(Path("drive #0001.krx")) << "old";
  std::ofstream(Path("drive #0003.krx")) << "old";
  // Start 2; the second name, 0003, is taken.
  EXPECT_EQ(Split(source), 0);
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, "File already exists!");
  EXPECT_EQ(ui_.shown()[0].caption, Path("drive #0003.krx"));
  EXPECT_EQ(ui_.shown()[0].flags, qv::MB_OK | qv::MB_ICONERROR);
  EXPECT_EQ(Files(), (std::vector<std::string>{"drive #0001.krx", "drive #0003.krx", "drive.krx"}));

  // Without the program's services the message goes to the error output.
  set_ui_(nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Split(source, "[settings]\nAppendFiles=0\n"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), Path("drive #0001.krx") + ": File already exists!\n");
  EXPECT_EQ(ui_.shown().size(), 1u);
}

TEST_F(SplitKrx, RemoveFilesDeletesEarlierPiecesFirst) {
  SourceMeasurement m = Rows(300, 0.01);
  m.trigger_changes = {100};
  const std::string source = WriteSource({m});
  for (const char* name : {"drive #0001.krx", "drive #0007.krx", "drive #00001.krx", "drive #0002.krx"}) {
    std::ofstream(Path(name)) << "old";
  }
  ::chmod(Path("drive #0002.krx").c_str(), 0444);
  // The read-only piece 0002 stays, so its name is taken and nothing is written.
  EXPECT_EQ(Split(source, "[settings]\nAppendFiles=0\nRemoveFiles=1\n"), 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"drive #00001.krx", "drive #0002.krx", "drive.krx"}));
  ::chmod(Path("drive #0002.krx").c_str(), 0644);
  EXPECT_EQ(Split(source, "[settings]\nAppendFiles=0\nRemoveFiles=1\n"), 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"drive #00001.krx", "drive #0001.krx", "drive #0002.krx", "drive.krx"}));
  ExpectPiece("drive #0002.krx", {{100, 200, kStart + kSecond}});
}

TEST_F(SplitKrx, RemoveFilesNeverDeletesTheDocumentBeingSplit) {
  // A mask without <NAME> whose pieces' form the source's own name has.
  SourceMeasurement m = Rows(300, 0.01);
  m.trigger_changes = {100, 200};
  const std::string source = WriteSource({m}, "run #0005.krx");
  std::ofstream(Path("run #0009.krx")) << "old";
  EXPECT_EQ(Split(source, "[settings]\nAppendFiles=0\nRemoveFiles=1\nFileNameMask=run #<NR>.krx\n"), 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"run #0001.krx", "run #0002.krx", "run #0003.krx", "run #0005.krx"}));
  ExpectPiece("run #0003.krx", {{200, 100, kStart + 2 * kSecond}});
}

TEST_F(SplitKrx, APieceThatCannotBeWrittenTakesBackThePiecesBeforeIt) {
  // The first piece is small, the second does not fit under the file size limit of the process.
  SourceMeasurement m = Rows(20000, 0.01);
  m.stamps = {{10, kStart}, {19990, kStart + 1}};
  const std::string source = WriteSource({m});
  const std::string before = ReadAll(source);
  const std::string settings = WriteSettings("");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{60000, 60000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(qv::measlib::splitkrx::SplitMeasurementFile(settings, source) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the split reports failure";
  EXPECT_EQ(Files(), std::vector<std::string>{"drive.krx"}) << "no piece, no temporary file";
  EXPECT_EQ(ReadAll(source), before);
}

TEST_F(SplitKrx, CallsWithoutPathsFail) {
  EXPECT_EQ(report_(nullptr, Path("drive.krx").c_str(), 0), 0);
  EXPECT_EQ(report_(Path("split.cvt").c_str(), nullptr, 0), 0);
  EXPECT_EQ(Split(Path("missing.krx")), 0);
}

// A whole document with bytes after it that are no part of it (one zero byte, as padding leaves it,
// or a few others) is split as the program opens it: whole, every measurement and row in its pieces.
TEST_F(SplitKrx, AWholeDocumentWithBytesAfterItIsSplitWhole) {
  for (const std::string& after : {std::string(1, '\0'), std::string("\x2A\x07", 2)}) {
    SCOPED_TRACE(std::to_string(after.size()) + " bytes after");
    for (const std::string& name : Files()) std::filesystem::remove(Path(name));
    SourceMeasurement first = Rows(300, 0.01);
    first.stamps = {{100, kStart + kSecond}, {200, kStart + 2 * kSecond}};
    const std::string source = WriteSource({first, Rows(150, 0.02)}, "drive.krx", true);
    std::ofstream(source, std::ios::binary | std::ios::app) << after;
    const size_t shown = ui_.shown().size();
    EXPECT_EQ(Split(source), 1);
    EXPECT_EQ(ui_.shown().size(), shown) << ui_.shown().back().text;
    ASSERT_EQ(Files(), (std::vector<std::string>{"drive #0001.krx", "drive #0002.krx", "drive #0003.krx", "drive.krx"}));
    ExpectPiece("drive #0002.krx", {{100, 100, kStart + kSecond}, {50, 50, kStart + kSecond}});
  }
}
}  // namespace
}  // namespace qv::measlib
