/*
 * Checks how calculation modules are found, described to and run. The first tests cover the file
 * search, the parameter list and the signal description on their own; the fixture then loads real
 * test modules through tCalcModuleHost. A host is built from a measurement and rules, LoadModules
 * initialises the modules in rule order, SelectModule and CallArray compute values, and unloading
 * frees them. Modules fetch source records through GetRecord, which fills the host's record
 * buffer, and calc_trace logs its calls to a text file that the tests compare.
 */
#include "model/calc/calc_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/scratch_directory.h"

namespace qv {
namespace {

using Strings = std::vector<std::string>;

// The directory of the test modules, set by the build; the fixture passes it to the host as the
// "Calc" directory.
const std::string kModules = QV_CALC_TEST_MODULES;

// The content is no library: enough for the search, which goes by the file's existence, and sure
// to fail when it is loaded.
std::string Touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "x";
  return path;
}

TEST(FindCalcModuleFile, SearchesCalcThenCalcBinWithAndWithoutExtension) {
  testing::ScratchDirectory scratch;
  const std::string calc = scratch.File("Calc"), bin = scratch.File("CalcBin");
  Touch(calc + "/given.dll");
  Touch(calc + "/plain.so");
  Touch(calc + "/both.so");
  Touch(bin + "/both");
  Touch(bin + "/exact");
  Touch(bin + "/withext.so");
  Touch(bin + "/upper.DLL");
  std::filesystem::create_directories(calc + "/folder");
  // Steps 1 and 2 look in "Calc", first for the name as given and then with an extension added;
  // steps 3 and 4 do the same in "CalcBin". Step 4 returns a ".dll" path even if nothing is there,
  // so a result is no proof that the module exists and the failure shows up at loading.
  struct Case {
    const char* module;
    std::string file;
  } cases[] = {
      {"given.dll", calc + "/given.dll"},  // step 1
      {"plain.dll", calc + "/plain.so"},   // step 1, the ".so" beside a ".dll" name
      {"plain", calc + "/plain.so"},       // step 2
      {"both", calc + "/both.so"},         // "Calc" before "CalcBin"
      {"exact", bin + "/exact"},           // step 3
      {"withext", bin + "/withext.so"},    // step 4, found
      {"upper.DLL", bin + "/upper.DLL"},
      {"missing", bin + "/missing.dll"},   // step 4, unchecked
      {"folder", bin + "/folder.dll"},     // a directory is no module
      {"", bin + "/.dll"},
  };
  for (const Case& c : cases) EXPECT_EQ(FindCalcModuleFile(calc, bin, c.module), c.file) << c.module;
}

TEST(CalcParameterList, EveryParameterClosedByANulThenOneMore) {
  EXPECT_EQ(CalcParameterList({}), std::string(1, '\0'));
  // The length 7 is given because the text contains NULs: "a" and its NUL, the NUL of the empty
  // parameter, "bc" and its NUL, and the closing one. An empty parameter thus looks like the end
  // of the list, so two NULs in a row do not mark the end reliably.
  EXPECT_EQ(CalcParameterList({"a", "", "bc"}), std::string("a\0\0bc\0\0", 7));
}

TEST(FillCalcSignalInfo, ScalingsFromThePointsComposedWithTheCalibration) {
  tMeasSignal signal;
  signal.Name = std::string(300, 'n');
  signal.Unit = std::string(200, 'u');
  signal.Unit2 = "V";
  // The points are pairs of a scaled and a stored value: 1 gives 10 and 3 gives 30, so the factor
  // is (30 - 10) / (3 - 1) = 10 and the offset 10 - 10 * 1 = 0. The second set gives 10 / 10 = 1
  // and -5.
  const double points[4] = {10.0, 1.0, 30.0, 3.0};  // factor 10, offset 0
  const double points2[4] = {-5.0, 0.0, 5.0, 10.0};  // factor 1, offset -5
  std::copy(points, points + 4, signal.ScalePoints);
  std::copy(points2, points2 + 4, signal.ScalePoints2);
  signal.Factor = 2.0;
  signal.Offset = 0.5;
  signal.Range[0] = -1.0;
  signal.Range[1] = 99.0;
  signal.DataType = SampleType::I16;
  signal.SampleSize = 2;
  signal.Flags = 13;
  signal.Kind = 8;
  signal.Minimum = -3.0;
  signal.Maximum = 4.0;

  tCalcSignalInfo info;
  // With true the signal's Factor 2 and Offset 0.5 stay out of the scaling.
  FillCalcSignalInfo(info, signal, true);
  // Long texts are cut, the name to 255 characters and the unit to 127.
  EXPECT_EQ(std::string(info.Name), std::string(255, 'n'));
  EXPECT_EQ(std::string(info.Unit), std::string(127, 'u'));
  EXPECT_STREQ(info.Unit2, "V");
  EXPECT_DOUBLE_EQ(info.ScaleFactor, 10.0);
  EXPECT_DOUBLE_EQ(info.ScaleOffset, 0.0);
  EXPECT_DOUBLE_EQ(info.ScaleFactor2, 1.0);
  EXPECT_DOUBLE_EQ(info.ScaleOffset2, -5.0);
  EXPECT_EQ(info.RangeLow, -1.0);
  EXPECT_EQ(info.RangeHigh, 99.0);
  EXPECT_EQ(info.Reference, 10.0);
  EXPECT_EQ(info.DataType, SampleType::I16);
  EXPECT_EQ(info.SampleSize, 2u);
  EXPECT_EQ(info.Flags, 13u);
  EXPECT_EQ(info.Kind, 8u);
  EXPECT_EQ(info.Minimum, -3.0);
  EXPECT_EQ(info.Maximum, 4.0);

  // With the calibration: stored -> electrical (x 2 + 0.5) -> physical.
  FillCalcSignalInfo(info, signal, false);
  // The first scaling becomes 10 * (2x + 0.5) + 0 = 20x + 5, the second 1 * (2x + 0.5) - 5 = 2x -
  // 4.5.
  EXPECT_DOUBLE_EQ(info.ScaleFactor, 20.0);
  EXPECT_DOUBLE_EQ(info.ScaleOffset, 5.0);
  EXPECT_DOUBLE_EQ(info.ScaleFactor2, 2.0);
  EXPECT_DOUBLE_EQ(info.ScaleOffset2, -4.5);
}

// A measurement of two signals and ten records; record n holds n and 10 n, and the callback answers
// only below the sample count, as the engine's does.
class CalcModuleHostTest : public ::testing::Test {
 protected:
  CalcModuleHostTest() {
    source_.Signals.SetSize(2);
    source_.Signals[0].Name = "Time";
    source_.Signals[1].Name = "Value";
    source_.SampleCount = 10;
    source_.SampleInterval.Set(-3, 5.0);
    source_.SetupTime = 1.25;
    source_.SavedTime = 2.5;
    source_.StartTime = 3.75;
  }
  // Runs before the members are destroyed, so modules still loaded are freed with host_ already
  // null; a test module must not read records while it is being freed.
  ~CalcModuleHostTest() override { host_ = nullptr; }

  // Replaces the host of an earlier call, which frees that host's modules and leaves references to
  // it dangling. host_ has to follow, or GetRecord would fill the old buffer.
  tCalcModuleHost& Host(std::vector<tCalcModuleRule> rules) {
    holder_ = std::make_unique<tCalcModuleHost>(source_, rules, kModules, scratch_.File("CalcBin"), &GetRecord);
    host_ = holder_.get();
    return *holder_;
  }

  // The callback is a plain function pointer without an object, hence static and dependent on
  // host_. Record 3 puts 3 and 30 into the buffer; from record 10 on it returns 0 and leaves the
  // buffer untouched.
  static uint32_t GetRecord(uint32_t n) {
    if (n >= 10) return 0;
    host_->record_buffer()[0] = n;
    host_->record_buffer()[1] = 10.0 * n;
    return 1;
  }

  Strings Trace() const {
    std::ifstream in(trace_);
    Strings lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Declared first because trace_ is built from it, and destroyed last so that the directory still
  // exists when holder_ goes and the modules write their "free" lines.
  testing::ScratchDirectory scratch_;
  const std::string trace_ = scratch_.File("trace.txt");
  tMeasurement source_;
  std::unique_ptr<tCalcModuleHost> holder_;
  static tCalcModuleHost* host_;
};

tCalcModuleHost* CalcModuleHostTest::host_ = nullptr;

TEST_F(CalcModuleHostTest, HeaderAndContextDescribeTheMeasurement) {
  tCalcModuleHost& host = Host({{"New", "calc_constant", {}}});
  // A reference, not a copy, so the checks after LoadModules see what the loading put there.
  const tCalcContext& context = host.context();
  EXPECT_EQ(context.Version, 0x10000u);
  EXPECT_EQ(context.GetRecord, &GetRecord);
  EXPECT_EQ(context.RecordBuffer, host.record_buffer());
  EXPECT_EQ(context.Header, host.header());
  EXPECT_EQ(context.CalcDir, kModules);
  EXPECT_EQ(context.CalcBinDir, scratch_.File("CalcBin"));
  // Three doubles of 8 bytes: two source signals and the one created by the rule.
  EXPECT_EQ(host.record_size(), 24u);
  const tCalcHeader& header = *host.header();
  EXPECT_DOUBLE_EQ(header.SampleInterval, 0.005);
  EXPECT_EQ(header.SampleCount, 10u);
  EXPECT_EQ(header.SetupTime, 1.25);
  EXPECT_EQ(header.SavedTime, 2.5);
  EXPECT_EQ(header.StartTime, 3.75);
  EXPECT_STREQ(host.signal(1).Name, "Value");
  // A created signal starts as type 33 with 8-byte samples and a scaling that changes nothing; its
  // module may alter this, as calc_int16 does further down.
  const tCalcSignalInfo& created = host.signal(2);
  EXPECT_EQ(created.DataType, 33u);
  EXPECT_EQ(created.SampleSize, 8u);
  EXPECT_EQ(created.ScaleFactor, 1.0);
  EXPECT_EQ(created.ScaleFactor2, 1.0);
  EXPECT_EQ(created.ScaleOffset, 0.0);

  ASSERT_EQ(host.LoadModules(), 0);
  EXPECT_STREQ(host.signal(2).Name, "New");
  EXPECT_EQ(host.header()->SignalCount, 3u);
  // A rule without parameters hands over a list made of one NUL.
  EXPECT_EQ(host.slot(0).parameters, std::string(1, '\0'));
  EXPECT_EQ(context.Parameters[0], '\0');
  EXPECT_EQ(std::string(context.ModuleFile), kModules + "/calc_constant.so");
}

TEST_F(CalcModuleHostTest, InitThenArrayCallsThenFreeWithTheUserWordsTheModuleKept) {
  // Both spellings lead to calc_trace.so. The parameter "keep" makes the module's init return
  // non-zero, which decides whether its user words are kept.
  tCalcModuleHost& host = Host({{"Kept", "calc_trace", {trace_, "keep"}}, {"Dropped", "calc_trace.dll", {trace_}}});
  ASSERT_EQ(host.LoadModules(), 0);
  EXPECT_FALSE(host.slot(0).Load(kModules + "/calc_constant.so")) << "a slot holds one module";
  EXPECT_EQ(host.slot(0).file_name(), kModules + "/calc_trace.so");
  EXPECT_EQ(host.slot(0).UserData1, 7u);
  EXPECT_EQ(host.slot(0).UserData2, 5u);
  // Init returned 0 after setting the user words: the slot keeps 0.
  EXPECT_EQ(host.slot(1).UserData1, 0u);
  EXPECT_EQ(host.slot(1).UserData2, 0u);

  double values[10];
  // Has to come before CallArray: it brings back the module's own view, so slot 0 still sees the 2
  // signals it had at init although 3 exist by now.
  host.SelectModule(0);
  EXPECT_EQ(host.CallArray(0, 0, 6, values), 0);
  EXPECT_EQ(host.CallArray(0, 6, 4, values), 0);
  // The second call starts at record 6, so values[3] belongs to record 9.
  EXPECT_EQ(values[3], 9.0);
  host.SelectModule(1);
  EXPECT_EQ(host.CallArray(1, 0, 10, values), 0);
  // Slots are freed last to first: slot 1 logs 0, then slot 0 logs its second user word, 5.
  host.UnloadModules();
  EXPECT_EQ(Trace(), (Strings{
                         "init Kept signals=2 user=0,0 parameters=2",
                         "init Dropped signals=3 user=0,0 parameters=1",
                         "array 0+6 signals=2 user=7,5",
                         "array 6+4 signals=2 user=7,5",
                         "array 0+10 signals=3 user=0,0",
                         "free 0",
                         "free 5",
                     }));
}

TEST_F(CalcModuleHostTest, AModuleThatCannotBeUsedGivesError3AndStopsTheLoading) {
  Touch(scratch_.File("CalcBin/broken.so"));
  // Three ways to fail: no file at all, a library without the array entry, and a file that is no
  // library.
  for (const char* module : {"no_such_module", "calc_no_array", "broken"}) {
    tCalcModuleHost& host = Host({{"A", "calc_trace", {trace_, "keep"}}, {"B", module, {}}, {"C", "calc_trace", {trace_}}});
    EXPECT_EQ(host.LoadModules(), kCalcErrorModuleNotLoaded) << module;
    EXPECT_TRUE(host.slot(0).loaded());
    EXPECT_FALSE(host.slot(2).loaded()) << "later rules are not loaded";
    // Two sources and rule A; the failed rule B is not counted.
    EXPECT_EQ(host.header()->SignalCount, 3u);
    // A library lacking an entry point stays loaded in its slot until the slot goes.
    EXPECT_EQ(host.slot(1).loaded(), std::string(module) == "calc_no_array");
    // Destroys the host now, so that the "free" line is in the trace before it is compared.
    holder_.reset();
    // The slots loaded so far are destroyed normally.
    EXPECT_EQ(Trace(), (Strings{"init A signals=2 user=0,0 parameters=2", "free 5"})) << module;
    // The trace grows with every module call, so the next round needs a fresh file to find just
    // its own two lines.
    std::filesystem::remove(trace_);
  }
}

TEST_F(CalcModuleHostTest, AModuleErrorStopsTheRunWithItsNumber) {
  tCalcModuleHost& at_init = Host({{"E", "calc_error17", {"init"}}, {"C", "calc_trace", {trace_}}});
  EXPECT_EQ(at_init.LoadModules(), 17);
  EXPECT_FALSE(at_init.slot(1).loaded());

  // Without the parameter "init" the same module loads and fails in the array call instead. The
  // new host replaces the first, so at_init must not be used from here on.
  tCalcModuleHost& at_array = Host({{"E", "calc_error17", {}}});
  ASSERT_EQ(at_array.LoadModules(), 0);
  double values[4];
  at_array.SelectModule(0);
  EXPECT_EQ(at_array.CallArray(0, 0, 4, values), 17);
}

TEST_F(CalcModuleHostTest, ModulesReadRecordsThroughTheCallbackAndChangeTheirOwnRecord) {
  tCalcModuleHost& host = Host({{"First", "calc_copy_first", {}},
                                {"Sum", "calc_sum", {}},
                                {"Packed", "calc_int16", {"0.5"}},
                                {"Fill", "calc_constant", {"2.5"}}});
  ASSERT_EQ(host.LoadModules(), 0);
  EXPECT_STREQ(host.signal(3).Unit, "sum");
  // Signals 0 and 1 are the sources, so rule n describes signal 2 + n; "Packed" is rule 2 and
  // signal 4.
  const tCalcSignalInfo& packed = host.signal(4);
  EXPECT_EQ(packed.DataType, 5u);
  EXPECT_EQ(packed.SampleSize, 2u);
  EXPECT_EQ(packed.ScaleFactor, 0.0);

  double values[12];
  host.SelectModule(0);
  host.CallArray(0, 8, 4, values);
  // Records beyond the sample count are refused by the callback.
  EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{8, 9, -1, -1}));
  host.SelectModule(1);
  host.CallArray(1, 2, 3, values);
  // Each value adds both signals of a record: 2 + 20, 3 + 30 and 4 + 40.
  EXPECT_EQ(std::vector<double>(values, values + 3), (std::vector<double>{22, 33, 44}));
  host.SelectModule(2);
  host.CallArray(2, 4, 2, values);
  // The first signal times the parameter 0.5, for records 4 and 5.
  EXPECT_EQ(std::vector<double>(values, values + 2), (std::vector<double>{2.0, 2.5}));
  host.SelectModule(3);
  host.CallArray(3, 0, 3, values);
  EXPECT_EQ(std::vector<double>(values, values + 3), (std::vector<double>{2.5, 2.5, 2.5}));
}

}  // namespace
}  // namespace qv
