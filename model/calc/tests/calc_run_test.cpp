/*
 * Exercises calculation runs end to end: a test stores a source measurement, writes a rule file,
 * runs the calculation and compares the new measurement, its data file, the progress steps and the
 * leftover temporary files with literal expectations. The fixture supplies the scripted
 * surroundings (settings, user answers, disk figures, progress recorder) and the document that
 * holds source and results. Sources are encoded and results decoded through the same sample class,
 * so tests can state physical values instead of bytes. The calculation modules are loaded by name
 * from a folder given at build time, and their simple formulas make the expected columns
 * computable by hand.
 */
#include "model/calc/calc_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>

#include "model/calc/calc_progress.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/measurement/double_sample.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Rows = std::vector<std::vector<double>>;

const std::string kCalcTestModules = QV_CALC_TEST_MODULES;

// Fields not set here keep the defaults of tMeasSignal. The signal's Number is filled in by
// AddSource, from its position in the list.
tMeasSignal MeasSignal(const std::string& name, uint32_t type, uint32_t size) {
  tMeasSignal s;
  s.Name = name;
  s.DataType = type;
  s.SampleSize = size;
  return s;
}

std::string ReadBytes(const std::string& path, uint64_t offset = 0, uint64_t size = UINT64_MAX) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // substr throws when the offset lies beyond the end, so a short or unreadable file has to end
  // here with an empty string. A size beyond the end needs no check, since substr cuts it down to
  // what is left.
  if (offset >= bytes.size()) return {};
  return bytes.substr(offset, size);
}

// The physical values of a measurement's stored rows.
Rows Decoded(const tMeasurement& m) {
  tDoubleSample sample;
  sample.SetLayout(std::span<const tMeasSignal>(m.Signals.begin(), m.Signals.end()), m.IgnoreCalibration);
  const std::string bytes = ReadBytes(m.Data.DataFile(), m.Data.DataOffset, m.Data.DataSize);
  Rows rows;
  // A record size of 0, as with a counter alone, would never reach the end of the bytes, so it
  // yields no rows. Bytes behind the last whole record are dropped: 25 bytes of 10-byte records
  // give two rows.
  for (size_t r = 0; sample.RecordSize != 0 && (r + 1) * sample.RecordSize <= bytes.size(); ++r) {
    std::memcpy(sample.Record.get(), bytes.data() + r * sample.RecordSize, sample.RecordSize);
    // Must be set before Decode: a counter has a sample size of 0, so the record bytes hold
    // nothing its value could come from.
    sample.SampleNumber = static_cast<uint32_t>(r);
    sample.Decode();
    rows.emplace_back(sample.Values.get(), sample.Values.get() + sample.ChannelCount);
  }
  return rows;
}

// Each row must have more than c values, as the index is not checked.
std::vector<double> Column(const Rows& rows, size_t c) {
  std::vector<double> column;
  for (const auto& row : rows) column.push_back(row[c]);
  return column;
}

// The order of the members matters. The settings scope comes first because the trace path is taken
// from it, and the scripted user interface precedes the scope that refers to it. The document
// comes last, so it is destroyed while the overrides are still in place.
class CalcRunTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test works with the wrong module
  // folder.
  void SetUp() override {
    ASSERT_TRUE(SetDirectory("Calc", kCalcTestModules));
    ASSERT_TRUE(SetDirectory("CalcBin", settings_.File("CalcBin")));
  }

  // A measurement of the document whose rows are the given physical values, encoded through the
  // signals' scalings into a data file outside the temporary folder.
  tMeasurementNode* AddSource(std::vector<tMeasSignal> signals, const Rows& rows, const std::string& name = "Run") {
    // The measurement belongs to the document, and the returned pointer is for use while the
    // document lives. The signal list was passed by value, so numbering the signals below leaves
    // the caller's list as it was.
    tMeasurementNode* m = document_.GetMeasurement(document_.AddMeasurement(static_cast<uint32_t>(signals.size())));
    m->Name = name;
    m->SampleCount = static_cast<uint32_t>(rows.size());
    // Ten units of 10^-3, that is 0.01 in the base unit. The de-multiplexing test relies on it:
    // four samples to a cycle give 0.04.
    m->SampleInterval.Set(-3, 10.0);
    for (size_t i = 0; i < signals.size(); ++i) {
      signals[i].Number = static_cast<uint32_t>(i);
      m->Signals[i] = signals[i];
    }
    tDoubleSample sample;
    // The layout is taken from the measurement's own signals, after they are filled in, so Encode
    // uses the same types, scalings and order that the run will read with.
    sample.SetLayout(std::span<const tMeasSignal>(m->Signals.begin(), m->Signals.end()), m->IgnoreCalibration);
    std::string bytes = "HEAD";  // the rows start behind a few bytes, as inside a document
    for (const auto& row : rows) {
      // A row must not have more values than there are signals, or the copy runs past the sample's
      // buffer. The value given for a counter takes no room in the record, so the file does not
      // keep it.
      std::copy(row.begin(), row.end(), sample.Values.get());
      sample.Encode();
      bytes.append(reinterpret_cast<const char*>(sample.Record.get()), sample.RecordSize);
    }
    // The file is named after the measurement, so two sources in one test need different names or
    // the second overwrites the data of the first.
    m->Data.DataFileName = settings_.File(name + ".dat");
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file
    // before a run reads them.
    std::ofstream(m->Data.DataFileName, std::ios::binary) << bytes;
    m->Data.DataOffset = 4;
    // Counts the rows without the four bytes in front of them, matching the offset above.
    m->Data.DataSize = static_cast<uint32_t>(bytes.size() - 4);
    return m;
  }

  std::string Rules(const std::string& text) {
    // Each call overwrites the same file, which suffices because a run is given its rules just
    // before it starts. Binary mode keeps the line ends exactly as the test wrote them.
    const std::string path = settings_.File("rules.cdf");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  int32_t Run(const std::string& rules, tMeasurementNode* source) {
    return CalculateMeasurement(document_, Rules(rules), source);
  }

  size_t MeasurementCount() const { return document_.MeasurementsRoot()->ChildCount(); }
  // Takes the last measurement of the document, so it is the result only after a successful run.
  // After a failed one it would be the source, which is why the failure tests check
  // MeasurementCount instead.
  tMeasurementNode* Result() const {
    return static_cast<tMeasurementNode*>(document_.MeasurementsRoot()->Child(MeasurementCount() - 1)->Data());
  }
  // The order of a directory listing is unspecified, so compare this only with lists of at most
  // one file, or sort it first.
  Strings TemporaryFiles() const {
    Strings files;
    for (const auto& entry : fs::directory_iterator(settings_.Temp())) files.push_back(entry.path().string());
    return files;
  }
  // Reads what the calc_trace module wrote. The rules must pass trace_ to the module as its
  // parameter, otherwise there is no such file and the list is empty.
  Strings Trace() const {
    std::ifstream in(trace_);
    Strings lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing::SettingsScope settings_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_{ui_};
  // Reports 1 TiB free whatever the machine has, so the tests do not depend on the real disk. The
  // disk space test puts its own figures on top of these.
  ScopedOverride<DiskQuery> disk_{SetDiskQuery, [](const std::string&, DiskFigures& f) {
                                    f.free_available = f.total = f.total_free = uint64_t(1) << 40;
                                    f.cluster_size = 4096;
                                    f.sector_size = 512;
                                    return true;
                                  }};
  // Shared with the recorders the factory makes, so the steps can still be read after a run has
  // destroyed its progress object. Further runs append to the same list, and a test that checks
  // several runs clears it in between.
  std::shared_ptr<Strings> progress_ = std::make_shared<Strings>();
  ScopedOverride<tCalcProgressFactory> progress_factory_{
      SetCalcProgressFactory, [calls = progress_] { return std::make_unique<tRecordingCalcProgress>(calls); }};
  const std::string trace_ = settings_.File("trace.txt");
  Document document_;
};

// Every kind of stored value, scaled and calibrated.
std::vector<tMeasSignal> MixedSignals() {
  // One record takes 0 + 1 + 2 + 2 + 4 + 4 + 8 + 10 = 31 bytes, a number the size check of the
  // cache test counts on. Adding or resizing a signal changes it.
  std::vector<tMeasSignal> signals{MeasSignal("Counter", SampleType::Counter, 0), MeasSignal("Byte", SampleType::U8, 1),
                                   MeasSignal("Signed", SampleType::I16, 2),      MeasSignal("Word", SampleType::U16, 2),
                                   MeasSignal("Long", SampleType::I32, 4),        MeasSignal("Float", SampleType::Single, 4),
                                   MeasSignal("Double", SampleType::Double, 8),   MeasSignal("Ext", SampleType::Extended, 10)};
  signals[2].ScalePoints[0] = -10.0;  // physical -10 .. 10 over electrical 0 .. 1
  signals[2].ScalePoints[2] = 10.0;
  signals[2].Factor = 0.001;
  // Physical value = 3 + 0.5 * raw, so the values 3.0, 3.5, 4.0 and so on that MixedRows makes
  // correspond to whole raw numbers.
  signals[3].Factor = 0.5;
  signals[3].Offset = 3.0;
  signals[3].Properties[tVariant("Colour")] = tVariant("red");
  return signals;
}

Rows MixedRows(size_t n) {
  Rows rows;
  for (size_t r = 0; r < n; ++r) {
    const double x = static_cast<double>(r);
    // The remainders keep the values within their signals' types for any row count: the byte
    // restarts after 255, the signed signal runs from -10 to 10 in steps of 0.01 and restarts
    // after 2001 rows, and the word's raw number stays below 60000.
    rows.push_back({x, double(r % 256), (double(r % 2001) - 1000.0) / 100.0, 3.0 + 0.5 * double(r % 60000),
                    -1000.0 * x, 0.25 * x, x / 3.0, 1e10 + x});
  }
  return rows;
}

TEST_F(CalcRunTest, AnIdentityRunReproducesTheStoredSamples) {
  tMeasurementNode* source = AddSource(MixedSignals(), MixedRows(3000));
  source->Comment = "recorded";
  source->TimeStamps.SetSize(1);
  source->TimeStamps[0] = {5, 44000.5};
  ASSERT_EQ(Run("[Rules]\r\nInclude=*\r\n[Comment]  \r\n\r\nfirst line\r\n", source), 0);

  ASSERT_EQ(MeasurementCount(), 2u);
  tMeasurementNode* result = Result();
  // The source's rows start at offset 4 and the result's at 0, so the comparison skips the
  // source's first four bytes. It is made on bytes, which also catches a rounding error that
  // decoded values might hide.
  EXPECT_EQ(ReadBytes(result->Data.DataFileName), ReadBytes(source->Data.DataFileName, 4));
  EXPECT_EQ(result->Data.DataOffset, 0u);
  EXPECT_EQ(result->Data.DataSize, source->Data.DataSize);
  EXPECT_TRUE(result->Data.OwnsDataFile);
  EXPECT_EQ(TemporaryFiles(), Strings{result->Data.DataFileName}) << "the cache file is gone";
  // The header is the source's; the comment comes from the rule file (one line feed skipped).
  EXPECT_EQ(result->Name, "Run");
  EXPECT_EQ(result->SampleCount, 3000u);
  EXPECT_EQ(result->SampleInterval, source->SampleInterval);
  ASSERT_EQ(result->TimeStamps.size(), 1u);
  EXPECT_EQ(result->TimeStamps[0].Time, 44000.5);
  EXPECT_EQ(result->Comment, "\nfirst line\r\n");
  ASSERT_EQ(result->Signals.size(), source->Signals.size());
  for (uint32_t i = 0; i < result->Signals.size(); ++i) {
    EXPECT_EQ(result->Signals[i].Name, source->Signals[i].Name);
    EXPECT_EQ(result->Signals[i].Number, i);
    EXPECT_EQ(result->Signals[i].Factor, source->Signals[i].Factor);
  }
  EXPECT_EQ(VariantToString(FindVariant(result->Signals[3].Properties, tVariant("Colour"))), "red");
  EXPECT_EQ(result->Node->Caption(), "M2: Run");
  // Captions count from 1 while Number counts from 0, so the child at index 1 reads S2.
  EXPECT_EQ(result->Node->Child(1)->Caption(), "S2: Byte");
  EXPECT_EQ(document_.Modified, 1);
  // Without a Def entry there is no rule step between "modules" and "storing".
  EXPECT_EQ(*progress_, (Strings{"demultiplexed", "conversion", "modules", "storing", "closed"}));
}

TEST_F(CalcRunTest, NewSignalsAreComputedInOrderAndStoredAsTheirModulesAsk) {
  tMeasurementNode* source =
      AddSource({MeasSignal("Counter", SampleType::Counter, 0), MeasSignal("Up", SampleType::U16, 2)},
                {{0, 10}, {1, 20}, {2, 30}, {3, 5}});
  // Def entries set the order of computing and Include the order of storing: First is computed
  // before Sum but stored after it. Up is named in both lists, and Exclude wins.
  ASSERT_EQ(Run("[Rules]\n"
                "Def0=First,calc_copy_first\n"
                "Def1=Sum,calc_sum\n"
                "Def2=Packed,calc_int16,-2.5\n"
                "Include=Sum,First,Packed,Up\n"
                "Exclude=Up\n",
                source),
            0);
  tMeasurementNode* result = Result();
  ASSERT_EQ(result->Signals.size(), 3u);
  EXPECT_EQ(result->Signals[0].Name, "Sum");
  EXPECT_EQ(result->Signals[0].Unit, "sum");
  // calc_sum asks for no type of its own, so its signal is stored as 8-byte doubles. Packed gets
  // 16-bit storage because its module writes that into its signal record during initialisation.
  EXPECT_EQ(result->Signals[0].DataType, SampleType::Double);
  EXPECT_EQ(result->Signals[0].SampleSize, 8u);
  EXPECT_EQ(result->Signals[2].DataType, SampleType::I16);
  const Rows rows = Decoded(*result);
  // Sum sees the counter, "Up" and "First" (computed before it).
  EXPECT_EQ(Column(rows, 0), (std::vector<double>{10, 22, 34, 11}));
  EXPECT_EQ(Column(rows, 1), (std::vector<double>{0, 1, 2, 3}));
  // Signed 16-bit numbers with a scaling fitted to [-7.5, 0].
  const tMeasSignal& packed = result->Signals[2];
  // The four values 0 to -7.5 span 7.5, spread over 32767 raw steps, so one step is about 0.00023.
  // That is also the tolerance below, since packing rounds a value to a whole step.
  EXPECT_DOUBLE_EQ(packed.ScalePoints[2] - packed.ScalePoints[0], 7.5 / 32767.0);
  const std::vector<double> expected{0, -2.5, -5, -7.5};
  for (size_t r = 0; r < 4; ++r) EXPECT_NEAR(rows[r][2], expected[r], 7.5 / 32767.0) << r;
  EXPECT_EQ(*progress_, (Strings{"demultiplexed", "conversion", "modules", "rule 1/3", "rule 2/3", "rule 3/3",
                                 "storing", "closed"}));
}

TEST_F(CalcRunTest, FlagsAndRangeFollowTheCourseOfTheValues) {
  tMeasurementNode* source = AddSource({MeasSignal("Zigzag", SampleType::U8, 1)}, {{1}, {3}, {2}, {4}});
  // The property is text with a decimal comma. $num turns it into 2.5 before the module sees it,
  // as the values of Same show.
  document_.Properties[tVariant("Level")] = tVariant("2,5");
  // The four records give Same 2.5 throughout, Rising 0, 1, 2, 3 (the record number), Falling 0,
  // -1, -2, -3, and Both a copy of Zigzag, 1, 3, 2, 4, which goes up and down.
  ASSERT_EQ(Run("[Rules]\n"
                "Def0=Same,calc_constant,$num(File.Level)\n"
                "Def1=Rising,calc_trace," + trace_ + "\n"
                "Def2=Falling,calc_int16,-1\n"
                "Def3=Both,calc_copy_first\n"
                "Include=*\n",
                source),
            0);
  tMeasurementNode* result = Result();
  ASSERT_EQ(result->Signals.size(), 5u);
  // The flags combine bits: 5 = 1 + 4 for rising, 9 = 1 + 8 for falling, and 13 holds both sets. A
  // course that turns around has 0.
  struct Expected {
    const char* name;
    uint32_t flags;
    double minimum, maximum, low, high;
  } cases[] = {
      {"Same", 13, 2.5, 2.5, 2.5, 3.5},  // all values equal: rising and falling, range [v, v + 1]
      {"Rising", 5, 0, 3, 0, 3},
      {"Falling", 9, -3, 0, -3, 0},
      {"Both", 0, 1, 4, 1, 4},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Index 0 is the source signal Zigzag, which Include=* stores ahead of the new ones.
    const tMeasSignal& s = result->Signals[1 + i];
    EXPECT_EQ(s.Name, cases[i].name);
    EXPECT_EQ(s.Flags, cases[i].flags) << s.Name;
    EXPECT_EQ(s.Minimum, cases[i].minimum) << s.Name;
    EXPECT_EQ(s.Maximum, cases[i].maximum) << s.Name;
    EXPECT_EQ(s.Range[0], cases[i].low) << s.Name;
    EXPECT_EQ(s.Range[1], cases[i].high) << s.Name;
  }
  EXPECT_EQ(Column(Decoded(*result), 1), (std::vector<double>{2.5, 2.5, 2.5, 2.5}));
}

// A module that divides by zero hands back infinite values (or no number at all): the values are
// stored as given, but the signal's range and course are those of the values it could compute.
TEST_F(CalcRunTest, ValuesThatAreNoNumberStayOutOfTheRange) {
  const double inf = std::numeric_limits<double>::infinity();
  tMeasurementNode* source =
      AddSource({MeasSignal("Quotient", SampleType::Double, 8)}, {{1}, {inf}, {-inf}, {std::nan("")}, {3}});
  ASSERT_EQ(Run("[Rules]\nDef0=Copy,calc_copy_first\nInclude=Copy\n", source), 0);
  const tMeasSignal& copy = Result()->Signals[0];
  EXPECT_EQ(copy.Minimum, 1);
  EXPECT_EQ(copy.Maximum, 3);
  EXPECT_EQ(copy.Range[0], 1);
  EXPECT_EQ(copy.Range[1], 3);
  // With the three values in the middle left out, 1 and 3 remain, which is a rising course.
  EXPECT_EQ(copy.Flags, 5u);
  const std::vector<double> values = Column(Decoded(*Result()), 0);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[1], inf);
  EXPECT_EQ(values[2], -inf);
  // NaN compares unequal even to itself, so EXPECT_EQ cannot be used here.
  EXPECT_TRUE(std::isnan(values[3]));

  // A signal with no computable value at all has the range of 0, also where its scaling is fitted to
  // the range (16-bit numbers: 0 times infinity, then infinities).
  ASSERT_EQ(Run("[Rules]\nDef0=Inf,calc_constant,inf\nDef1=Packed,calc_int16,inf\nInclude=Inf,Packed\n", source), 0);
  for (const tMeasSignal& signal : Result()->Signals) {
    EXPECT_EQ(signal.Minimum, 0) << signal.Name;
    EXPECT_EQ(signal.Maximum, 0) << signal.Name;
    EXPECT_EQ(signal.Range[0], 0) << signal.Name;
    EXPECT_EQ(signal.Range[1], 1) << signal.Name;
    for (double point : signal.ScalePoints) EXPECT_TRUE(std::isfinite(point)) << signal.Name;
  }
  EXPECT_EQ(Column(Decoded(*Result()), 0)[0], inf);
}

TEST_F(CalcRunTest, AnErrorLeavesNoMeasurementAndNoTemporaryFile) {
  // The progress lists show how far a run gets: an error in the array call comes after "rule 1/1",
  // while one during initialisation or loading comes before any rule, even if an earlier module
  // loaded. "storing" and "closed" are reported in all these cases. calc_error17 returns 0 both
  // times, so its error reaches the run through the context's Error field.
  struct Case {
    const char* rules;
    int32_t error;
    Strings progress;
  } cases[] = {
      {"[Rules]\nDef0=E,calc_error17\nInclude=*\n", 17,
       {"demultiplexed", "conversion", "modules", "rule 1/1", "storing", "closed"}},
      {"[Rules]\nDef0=E,calc_error17,init\nInclude=*\n", 17,
       {"demultiplexed", "conversion", "modules", "storing", "closed"}},
      {"[Rules]\nDef0=A,calc_constant\nDef1=B,no_such_module\nInclude=*\n", kCalcErrorModuleNotLoaded,
       {"demultiplexed", "conversion", "modules", "storing", "closed"}},
      // No "Include" keeps no signal; a counter alone stores no bytes.
      {"[Rules]\nDef0=A,calc_constant\n", kCalcErrorNoData,
       {"demultiplexed", "conversion", "modules", "rule 1/1", "storing", "closed"}},
      {"[Rules]\nInclude=Counter\n", kCalcErrorNoData, {"demultiplexed", "conversion", "modules", "storing", "closed"}},
  };
  tMeasurementNode* source =
      AddSource({MeasSignal("Counter", SampleType::Counter, 0), MeasSignal("V", SampleType::U8, 1)}, {{0, 1}, {1, 2}, {2, 3}});
  for (const Case& c : cases) {
    progress_->clear();
    EXPECT_EQ(Run(c.rules, source), c.error) << c.rules;
    // The one measurement left is the source.
    EXPECT_EQ(MeasurementCount(), 1u) << c.rules;
    EXPECT_EQ(TemporaryFiles(), Strings{}) << c.rules;
    EXPECT_EQ(*progress_, c.progress) << c.rules;
  }
  EXPECT_EQ(document_.Modified, 0);

  // A rule file that cannot be read at all keeps nothing either.
  EXPECT_EQ(CalculateMeasurement(document_, settings_.File("missing.cdf"), source), kCalcErrorNoData);
  // Without a source, no progress window is made.
  progress_->clear();
  EXPECT_EQ(CalculateMeasurement(document_, Rules("[Rules]\nInclude=*\n"), nullptr), kCalcErrorNoSource);
  EXPECT_EQ(*progress_, Strings{});
}

TEST_F(CalcRunTest, AMeasurementWithoutSignalsOrRulesEndsWithError9) {
  // Added directly instead of through AddSource, so it has neither signals nor a data file.
  tMeasurementNode* empty = document_.GetMeasurement(document_.AddMeasurement(0));
  empty->SampleCount = 0;
  EXPECT_EQ(Run("[Rules]\nInclude=*\n", empty), kCalcErrorNoData);
  EXPECT_EQ(MeasurementCount(), 1u);
}

TEST_F(CalcRunTest, TheDocumentRefusingTheMeasurementIsAnErrorAndRemovesTheOutput) {
  tMeasurementNode* source = AddSource({MeasSignal("V", SampleType::U8, 1)}, {{1}, {2}});
  // Refuses at the step where the finished result would enter the document, so the output data
  // already exist and have to be removed. The source was added through the document itself and is
  // not affected by this hook.
  ScopedOverride<tCalcAddMeasurement> refuse{SetCalcAddMeasurement, [](Document&, uint32_t) -> TreeNode* { return nullptr; }};
  EXPECT_EQ(Run("[Rules]\nInclude=*\n", source), kCalcErrorNotAdded);
  EXPECT_EQ(MeasurementCount(), 1u);
  EXPECT_EQ(TemporaryFiles(), Strings{});
  EXPECT_EQ(document_.Modified, 0);
}

TEST_F(CalcRunTest, DeclinedDiskSpaceIsError8) {
  tMeasurementNode* source = AddSource({MeasSignal("V", SampleType::U8, 1)}, {{1}, {2}});
  // Figures with a total of 1 MiB and nothing free make the run ask the user whether to go on.
  ScopedOverride<DiskQuery> full{SetDiskQuery, [](const std::string&, DiskFigures& f) {
                                   f = DiskFigures{};
                                   f.total = 1 << 20;
                                   return true;
                                 }};
  // Declined for the cache file, then (after a Yes there) for the output file.
  for (int declined_at : {0, 1}) {
    if (declined_at == 1) ui_.Answer(IDYES);
    ui_.Answer(IDNO);
    EXPECT_EQ(Run("[Rules]\nInclude=*\n", source), kCalcErrorDiskSpace) << declined_at;
    EXPECT_EQ(MeasurementCount(), 1u);
    EXPECT_EQ(TemporaryFiles(), Strings{});
  }
  // One question in the first round and two in the second. A different count would mean that a
  // file was created without asking or that a question came twice.
  EXPECT_EQ(ui_.shown().size(), 3u);
}

TEST_F(CalcRunTest, ModulesGetChunksOfOneCacheWindow) {
  // Nine signals and one new one: 80-byte cache records; 1 MiB holds 13107 of them.
  std::vector<tMeasSignal> signals{MeasSignal("Counter", SampleType::Counter, 0)};
  for (int i = 0; i < 8; ++i) signals.push_back(MeasSignal("S" + std::to_string(i), SampleType::U8, 1));
  tMeasurementNode* source = AddSource(signals, Rows(20000, std::vector<double>(9, 1.0)));
  // The setting is in MiB and must be written before the run that is to use it.
  ASSERT_TRUE(WriteSettingInteger(kCalcCacheSizeKey, kCalcCacheSizeName, 1));
  ASSERT_EQ(Run("[Rules]\nDef0=T,calc_trace," + trace_ + "\nInclude=T\n", source), 0);
  const Strings trace = Trace();
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[1], "array 0+13107 signals=9 user=0,0");
  EXPECT_EQ(trace[2], "array 13107+6893 signals=9 user=0,0");
  const Rows rows = Decoded(*Result());
  ASSERT_EQ(rows.size(), 20000u);
  // The first record of the second chunk. Its value is 13107 and not 0, so modules are given
  // record numbers counted from the start of the data, not from the start of the chunk.
  EXPECT_EQ(rows[13107][0], 13107.0);
  EXPECT_EQ(rows[19999][0], 19999.0);
}

TEST_F(CalcRunTest, RunsInMemoryAndThroughTheCacheFileStoreTheSameBytes) {
  // Three new signals of 50000 records: 1.2 MB of values, more than a 1 MiB cache setting holds, so
  // that run goes through the cache file, and less than 2 MiB, which the run keeps in memory (in
  // chunks of 23831 records, a window of 88-byte cache records). The sum reads the whole record
  // through the callback: the new signal before it, its own value and the one after it, both 0.0
  // while the run computes it, in any chunk.
  tMeasurementNode* source = AddSource(MixedSignals(), MixedRows(50000));
  const std::string rules =
      "[Rules]\nDef0=I,calc_int16,0.5\nDef1=S,calc_sum,11\nDef2=C,calc_copy_first\nInclude=*\n";
  std::string bytes[2];
  // Setting 1 takes the way through the cache file and 2 the one in memory. Each round adds a
  // result to the document, and Result() then refers to the newest.
  for (int setting : {1, 2}) {
    ASSERT_TRUE(WriteSettingInteger(kCalcCacheSizeKey, kCalcCacheSizeName, setting));
    ASSERT_EQ(Run(rules, source), 0) << setting;
    bytes[setting - 1] = ReadBytes(Result()->Data.DataFile());
    EXPECT_EQ(Result()->Signals.size(), 11u);
  }
  // The 31 bytes of the source signals, then 2 for the packed signal and 8 for each of the two
  // doubles: 49 bytes a record, 2450000 in all.
  ASSERT_EQ(bytes[0].size(), 50000u * (31 + 2 + 8 + 8));
  // EXPECT_TRUE instead of EXPECT_EQ, which on a mismatch would print both strings of more than
  // two million bytes.
  EXPECT_TRUE(bytes[0] == bytes[1]);
  const Rows rows = Decoded(*Result());
  EXPECT_EQ(rows[49999][10], 49999.0) << "the copy of the counter";
}

TEST_F(CalcRunTest, WindowRecords) {
  // The expected count is the window in bytes divided by the record size, at least 1 and otherwise
  // no more than the samples. For 8-byte records 1 MiB holds 2^17, hence the shifts: a setting of
  // 150 gives 150 * 131072 = 19660800. A result of 0 would leave a run without progress, so
  // records of 0 bytes or larger than the window also give 1.
  struct Case {
    int32_t setting;
    uint32_t record_size, samples, records;
  } cases[] = {
      {1, 80, 100000, 13107},
      {1, 80, 500, 500},                  // no more than the samples
      {0, 8, UINT32_MAX, 1024u << 17},    // 0 stands for 1024 MiB
      {150, 8, UINT32_MAX, 150u << 17},
      {4096, 8, UINT32_MAX, 4095u << 17}, // would wrap to 0 bytes in 32 bits
      {-1, 8, UINT32_MAX, 4095u << 17},
      {1, 80, 0, 1},                      // a sample count of 0 still moves on
      {1, 4u << 20, 100, 1},              // a record larger than the window
      {1, 0, 100, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CalcWindowRecords(c.setting, c.record_size, c.samples), c.records) << c.setting << " " << c.record_size;
}

TEST_F(CalcRunTest, TheRecordCallbackRefusesRecordsBeyondTheSampleCount) {
  tMeasurementNode* source = AddSource({MeasSignal("V", SampleType::U8, 1)}, {{1}, {2}, {3}, {4}, {5}});
  // The result still has five rows, because their number follows from the size of the data.
  // calc_copy_first writes -1 where the callback returns 0, which marks the two refused records.
  source->SampleCount = 3;
  ASSERT_EQ(Run("[Rules]\nDef0=C,calc_copy_first\nInclude=C\n", source), 0);
  // The data file holds five records; the callback answers for three.
  EXPECT_EQ(Column(Decoded(*Result()), 0), (std::vector<double>{1, 2, 3, -1, -1}));
  EXPECT_EQ(GetCalcRecord(0), 0u) << "no run is going on";
}

TEST_F(CalcRunTest, ASampleCountOf0StillCalculatesEveryRecord) {
  tMeasurementNode* source = AddSource({MeasSignal("V", SampleType::U8, 1)}, {{1}, {2}, {3}});
  source->SampleCount = 0;
  ASSERT_EQ(Run("[Rules]\nDef0=T,calc_trace," + trace_ + "\nInclude=V,T\n", source), 0);
  EXPECT_EQ(Column(Decoded(*Result()), 1), (std::vector<double>{0, 1, 2}));
  // Three array calls and two further lines, as in the chunk test, where two calls leave four
  // lines.
  EXPECT_EQ(Trace().size(), 5u) << "one record per call";
}

TEST_F(CalcRunTest, AFailedReadEndsTheDataAtTheRecordsRead) {
  tMeasurementNode* source = AddSource({MeasSignal("V", SampleType::U16, 2)}, {{1}, {2}, {3}, {4}, {5}, {6}});
  // Eight more bytes at two bytes a record make the measurement claim ten records where the file
  // has six. The result must shrink to those six, with 2 + 8 = 10 bytes each.
  source->Data.DataSize += 8;  // four more records than the file holds
  source->SampleCount = 10;
  ASSERT_EQ(Run("[Rules]\nDef0=C,calc_copy_first\nInclude=V,C\n", source), 0);
  const Rows rows = Decoded(*Result());
  EXPECT_EQ(Column(rows, 0), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Column(rows, 1), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Result()->SampleCount, 6u);
  EXPECT_EQ(Result()->Data.DataSize, 6u * 10u);
}

TEST_F(CalcRunTest, SamplesAreReadFromTheMeasurementsOwnSourceFile) {
  tMeasurementNode* source = AddSource({MeasSignal("V", SampleType::U8, 1)}, {{7}, {8}});
  source->Data.SourceFileName = source->Data.DataFileName;
  source->Data.DataFileName = settings_.File("elsewhere.krx");
  // A decoy with the same layout but the values 1 and 1. Getting 7 and 8 proves that
  // SourceFileName goes before DataFileName when both are set.
  std::ofstream(source->Data.DataFileName, std::ios::binary) << "HEAD\x01\x01";
  ASSERT_EQ(Run("[Rules]\nInclude=*\n", source), 0);
  EXPECT_EQ(Column(Decoded(*Result()), 0), (std::vector<double>{7, 8}));
  EXPECT_TRUE(Result()->Data.SourceFileName.empty());
}

TEST_F(CalcRunTest, DemultiplexedSignalsReplaceTheSource) {
  tMeasSignal counter = MeasSignal("Counter", SampleType::Counter, 0);
  counter.ScalePoints[2] = 1.0;
  tMeasurementNode* source = AddSource({counter, MeasSignal("Mux", SampleType::U16, 2)},
                                       {{0, 0x1230}, {1, 0x1231}, {2, 0x1232}, {3, 0x1233},
                                        {4, 0x4560}, {5, 0x4561}, {6, 0x4562}, {7, 0x4563}});
  // The lowest hex digit of Mux tells the channel and the upper digits carry the value: 0x1232
  // belongs to channel 2 and is stored as 0x1230. Eight records in cycles of four become two
  // samples, and the interval grows from 0.01 to 0.04. No record carries the digit 9, so Chan9
  // stays 0.
  ASSERT_EQ(Run("[Rules]\nMpxCycleSize=4\nDeMpxSignal0=Chan2,Mux,2\nDeMpxSignal1=Chan9,Mux,9\n"
                "Def0=Sum,calc_sum\nInclude=*\n",
                source),
            0);
  tMeasurementNode* result = Result();
  ASSERT_EQ(result->Signals.size(), 4u);
  EXPECT_EQ(result->Signals[1].Name, "Chan2");
  EXPECT_EQ(result->Signals[2].Name, "Chan9");
  EXPECT_EQ(result->Signals[3].Name, "Sum");
  EXPECT_EQ(result->SampleCount, 2u);
  EXPECT_DOUBLE_EQ(result->SampleInterval.Get(0), 0.04);
  // One step of the counter now stands for a whole cycle, so its scale end grows from 1 to 4. That
  // is where the 4.0 in the second sum below comes from: record 1 times 4.
  EXPECT_EQ(result->Signals[0].ScalePoints[2], 4.0);
  const Rows rows = Decoded(*result);
  EXPECT_EQ(Column(rows, 1), (std::vector<double>{0x1230, 0x4560}));
  EXPECT_EQ(Column(rows, 2), (std::vector<double>{0, 0}));
  // The counter counts cycles in the modules' records (the record number, scaled by the cycle).
  EXPECT_EQ(Column(rows, 3), (std::vector<double>{0x1230, 4.0 + 0x4560}));
  EXPECT_EQ(TemporaryFiles(), Strings{result->Data.DataFileName}) << "the de-multiplexed data went with the run";
}

}  // namespace
}  // namespace qv
