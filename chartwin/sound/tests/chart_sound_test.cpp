#include "chartwin/sound/chart_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>

#include "chartwin/data/tests/record_file_fixture.h"
#include "chartwin/sound/wave_sound.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

using test::Column;
using test::RecordFile;

// A chart of one measurement at `rate` samples per second: the time "t" and the signal "s" with the
// unit and the values given; its data file holds only the first rows_in_file records when that is
// given (a file cut).
struct SoundChart {
  SoundChart(const std::string& unit, std::function<double(uint32_t)> values, uint32_t rows, double rate = 1000,
             uint32_t kind = 0, uint32_t rows_in_file = UINT32_MAX)
      : file(scratch.File("m.bin"), Columns(unit, std::move(values), kind, rate), rows, 100, rows_in_file) {
    file.measurement.SampleInterval.SetReciprocal(0, rate);
    slots.Chart = &chart;
    document->AddMeasurement(&file.measurement);
    signal = document->SignalNodes().at(1);
    slots.SelectSlot(signal->Slot);
  }
  static std::vector<Column> Columns(const std::string& unit, std::function<double(uint32_t)> values, uint32_t kind,
                                     double rate) {
    std::vector<Column> c;
    c.push_back(Column("t", SampleType::Counter, 0, nullptr).Scale(1 / rate));
    c.back().unit = "s";
    c.push_back(Column("s", SampleType::Double, 8, std::move(values)));
    c.back().unit = unit;
    c.back().kind = kind;
    return c;
  }
  void VisibleRange(double lo, double hi) {
    signal->Curve->YAxis->Min = lo;
    signal->Curve->YAxis->Max = hi;
  }
  std::string Out(const char* name = "out.wav") { return scratch.File(name); }

  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  RecordFile file;
  chart::TQvChart chart;
  chart::TQvChartSlotControl slots;
  std::unique_ptr<tKoraxChart> document = std::make_unique<tKoraxChart>(&chart, &slots);
  tKoraxChartSignal* signal = nullptr;
};

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
  return bytes;
}

std::vector<int16_t> Samples(const std::string& wav) {
  std::vector<int16_t> out;
  for (size_t k = 44; k + 1 < wav.size(); k += 2)
    out.push_back(static_cast<int16_t>(LoadLE16(reinterpret_cast<const uint8_t*>(wav.data() + k))));
  return out;
}

// A wave form dialog that notes what it was shown and answers with the texts given.
struct SoundDialog {
  WaveFormDialog Function() {
    return [this](WaveFormPresenter& presenter) {
      ++shown;
      gui::ViewModel& view = presenter.View();
      unit_label = view["UserUnit"].text;
      factor_shown = view["ScaleEdit"].text;
      rate_shown = view["SampleRateComboBox"].text;
      wave_form_shown = view["WaveFormComboBox"].item_index;
      wave_forms = view["WaveFormComboBox"].items;
      if (!ok) return false;
      view["WaveFormComboBox"].item_index = wave_form;
      view["ScaleEdit"].text = factor;
      view["SampleRateComboBox"].text = rate;
      return presenter.OkClick();
    };
  }
  int shown = 0;
  bool ok = true;
  int wave_form = 0;
  std::string factor = "0", rate = "8000";
  std::string unit_label, factor_shown, rate_shown;
  int wave_form_shown = -1;
  std::vector<std::string> wave_forms;
};

TEST(WaveSound, TheHeaderAndTheSamplesAreWrittenExactly) {
  // A signal in V whose visible range is -10..10: the range spans the 16-bit range, halves round away
  // from zero.
  const double values[] = {-10, -5, 0, 5, 10};
  SoundChart f("V", [&](uint32_t r) { return values[r]; }, 5);
  f.VisibleRange(-10, 10);
  std::string error;
  ASSERT_TRUE(WriteSound(f.Out(), f.signal->Slot, 0, 5, false, nullptr, &error)) << error;
  const unsigned char expected[] = {
      'R', 'I', 'F', 'F', 0x2E, 0x00, 0x00, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x00,
      0x02, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a', 0x0A, 0x00, 0x00, 0x00,
      0x01, 0x80, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x40, 0xFF, 0x7F};
  EXPECT_EQ(ReadBytes(f.Out()), std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  EXPECT_TRUE(error.empty());
}

TEST(WaveSound, AFlatVisibleRangeWritesTheValuesUnscaledWithinSixteenBits) {
  const double values[] = {1.4, -2.5, 40000, -40000, std::numeric_limits<double>::quiet_NaN(), 2.5};
  SoundChart f("V", [&](uint32_t r) { return values[r]; }, 6);
  f.VisibleRange(3, 3);
  ASSERT_TRUE(WriteSound(f.Out(), f.signal->Slot, 0, 6, false, nullptr, nullptr));
  EXPECT_EQ(Samples(ReadBytes(f.Out())), (std::vector<int16_t>{1, -3, 32767, -32768, 0, 3}));
}

// A data file cut before the chart read it: the sound ends where the file's records end, as the
// curve does; a file that gives none sounds nothing.
TEST(WaveSound, EndsWhereTheDataFileCouldNotBeRead) {
  SoundChart f("V", [](uint32_t r) { return 1.0 + r; }, 6, 1000, 0, 3);
  f.VisibleRange(3, 3);
  ASSERT_TRUE(WriteSound(f.Out(), f.signal->Slot, 0, 6, false, nullptr, nullptr));
  EXPECT_EQ(Samples(ReadBytes(f.Out())), (std::vector<int16_t>{1, 2, 3}));
  SoundChart none("V", [](uint32_t r) { return 1.0 + r; }, 6, 1000, 0, 0);
  EXPECT_FALSE(WriteSound(none.Out(), none.signal->Slot, 0, 6, false, nullptr, nullptr));
  EXPECT_FALSE(FileExists(none.Out()));
}

// The data file rewritten under the chart by another program: no sound, and the reason, as the
// exports refuse it.
TEST(WaveSound, AFileRewrittenUnderTheChartIsRefused) {
  SoundChart f("V", [](uint32_t r) { return 1.0 + r; }, 6);
  f.VisibleRange(3, 3);
  tMeasurement& m = *f.signal->MeasurementNode()->Measurement;
  m.Data.NoteDataFile();
  {
    std::fstream data(m.Data.DataFile(), std::ios::binary | std::ios::in | std::ios::out);
    data.seekp(static_cast<std::streamoff>(m.Data.DataOffset));
    data << std::string(8, '\0');
  }
  std::string error;
  EXPECT_FALSE(WriteSound(f.Out(), f.signal->Slot, 0, 6, false, nullptr, &error));
  EXPECT_EQ(error, SamplesRewrittenText(m.Name, m.Data));
  EXPECT_NE(error.find("was changed by another program"), std::string::npos) << error;
  EXPECT_FALSE(FileExists(f.Out()));
}

TEST(WaveSound, NothingIsWrittenWithoutSomethingToSound) {
  SoundChart f("V", [](uint32_t r) { return r; }, 10);
  EXPECT_FALSE(WriteSound(f.Out(), nullptr, 0, 5, false, nullptr, nullptr));
  EXPECT_FALSE(WriteSound(f.Out(), f.signal->Slot, 5, 5, false, nullptr, nullptr));
  f.signal->Curve->Visible = false;
  EXPECT_FALSE(WriteSound(f.Out(), f.signal->Slot, 0, 5, false, nullptr, nullptr));
  f.signal->Curve->Visible = true;
  f.file.measurement.SampleInterval.SetReciprocal(0, 0.4);  // rounds to 0 samples per second
  EXPECT_FALSE(WriteSound(f.Out(), f.signal->Slot, 0, 5, false, nullptr, nullptr));
  EXPECT_FALSE(FileExists(f.Out()));
  // A file that cannot be created is a refusal too.
  EXPECT_FALSE(WriteSound(f.scratch.File("missing/out.wav"), f.signal->Slot, 0, 5, false, nullptr, nullptr));
}

TEST(WaveSound, FrequencyLikeSignalsAreKnownByKindOrUnit) {
  struct Case {
    const char* unit;
    uint32_t kind;
    bool tone;
  } cases[] = {{"km/h", 0, true}, {"KM/H", 0, true}, {"rpm", 0, true}, {"1/min", 0, true}, {"kHz", 0, true},
               {"hz", 0, true},   {"V", 2, true},    {"V", 4, false},  {"km", 0, false},   {"", 0, false}};
  for (const Case& c : cases) {
    tMeasSignal signal;
    signal.Unit = c.unit;
    signal.Kind = c.kind;
    EXPECT_EQ(IsFrequencyLike(signal), c.tone) << c.unit << " kind " << c.kind;
  }
}

TEST(WaveSound, TheGeneratorsFollowTheirTables) {
  tSinusWaveFormGenerator sine;
  tRectWaveFormGenerator square;
  tSawWaveFormGenerator saw;
  tTriangleWaveFormGenerator triangle;
  struct Case {
    double phase, sine, square, saw, triangle;
  } cases[] = {{0, 0, -1, 0, 0},       {0.125, std::sqrt(0.5), -1, 0.25, 0.5}, {0.25, 1, -1, 0.5, 1},
               {0.5, 0, 1, -1, 0},     {0.75, -1, 1, -0.5, -1},                {0.875, -std::sqrt(0.5), 1, -0.25, -0.5}};
  for (const Case& c : cases) {
    EXPECT_NEAR(sine.GetValue(c.phase), c.sine, 1e-12) << c.phase;
    EXPECT_EQ(square.GetValue(c.phase), c.square) << c.phase;
    EXPECT_DOUBLE_EQ(saw.GetValue(c.phase), c.saw) << c.phase;
    EXPECT_DOUBLE_EQ(triangle.GetValue(c.phase), c.triangle) << c.phase;
  }
  EXPECT_EQ(triangle.GetPeriod(), 1.0);
}

TEST(WaveSound, WaveFormTablesAreReadFromTheirText) {
  struct Case {
    const char* text;
    size_t points;
    double period;
  } cases[] = {
      {"0 0 0.5", 0, 1.0},                                // three numbers: a sine
      {"0 0 0.5 1 1", 0, 1.0},                            // an odd count: a sine
      {"0 -1 0.5 -1 0.5 1 1 1", 4, 1.0},                   // equal times: a step
      {"0, 0, 0.5, 1, 0.75, 0", 3, 0.75},                 // a comma before a blank separates
      {"junk [Waveform]\nt=0 v=0; t=2 v=1\n[Other] 5 5 6 6", 2, 2.0},
      {"0 0 0 1", 2, 1.0},                                // a last time of 0 gives the period 1
      {"0 0 0,25 1 0,5 0", 3, 0.5},                       // decimal commas
      {"info: 0 0 nano 0.5 1 infinite", 2, 0.5},          // words that only begin like a number
      {"# time value\n0 0 # up\n0.5 1", 2, 0.5},           // a '#' not after a number
  };
  for (const Case& c : cases) {
    tFileWaveFormGenerator table;
    EXPECT_TRUE(table.SetText(c.text));
    EXPECT_EQ(table.PointCount(), c.points) << c.text;
    EXPECT_EQ(table.GetPeriod(), c.period) << c.text;
  }
  tFileWaveFormGenerator table;
  table.SetText("0 0 0.5 1");
  EXPECT_DOUBLE_EQ(table.GetValue(0.25), 0.5);
  EXPECT_EQ(table.GetValue(-1), 0.0);
  EXPECT_EQ(table.GetValue(0.7), 1.0);
  EXPECT_EQ(table.GetValue(std::nan("")), 0.0);
  tFileWaveFormGenerator none;
  none.SetText("0 0 0.5");
  EXPECT_NEAR(none.GetValue(0.25), 1.0, 1e-12);
  // Values beyond full scale are limited, so that they cannot overflow the 16-bit sample.
  tFileWaveFormGenerator loud;
  loud.SetText("0 -3 0.5 2 1 0.5");
  EXPECT_EQ(loud.GetValue(0), -1.0);
  EXPECT_EQ(loud.GetValue(0.5), 1.0);
}

TEST(WaveSound, TablesWithNumbersThatAreNotFiniteOrTimesGoingBackAreRefusedNamingTheLine) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"0 0\n0.5 1\n-nan 0\n", "line 3 holds a number that is not finite."},
      {"0 0\n0.5 +nan\n", "line 2 holds a number that is not finite."},
      {"0 0 0.5 -inf", "line 1 holds a number that is not finite."},
      {"first\nsecond\n[Waveform]\n0 0\n1e999 1\n[End]", "line 5 holds a number that is not finite."},
      // Words the scanner would skip: the pairs after them would shift, or too few would remain.
      {"0 0\n0.5 nan\n1 nan\n2 0\n", "line 2 holds a number that is not finite."},
      {"inf 0\n1 0.5\n", "line 1 holds a number that is not finite."},
      {"0 0\n0.5 1\n1 NaN(0x12)\n", "line 3 holds a number that is not finite."},
      {"0 0\n0.25 1\nInfinity 0\n0.5 1\n", "line 3 holds a number that is not finite."},
      {"0 0\n0.5 -1,5e400\n", "line 2 holds a number that is not finite."},
      {"-nan 0 1", "line 1 holds a number that is not finite."},
      // Windows' spellings, which the scanner would read as the number in front of the '#', and the
      // infinity sign, which it would skip and leave an odd count.
      {"0 0\n0.5 1.#QNAN\n1 0\n2 1\n", "line 2 holds a number that is not finite."},
      {"0 0\n0.5 -1.#IND\n", "line 2 holds a number that is not finite."},
      {"0 0\n0.5 1\n1.#INF 0\n", "line 3 holds a number that is not finite."},
      {"0 0\n0.5 1.#QNAN0\n", "line 2 holds a number that is not finite."},
      {"0 0\n0.5 -1.#IND00\n", "line 2 holds a number that is not finite."},
      {"0 0\n0.5 1#SNAN\n", "line 2 holds a number that is not finite."},
      {"0 0\n0.5 \xE2\x88\x9E\n", "line 2 holds a number that is not finite."},
      {"0 0\n0.25 1\n0.5 -\xE2\x88\x9E\n1 0\n", "line 3 holds a number that is not finite."},
      {"0 0\n0.5 1\n0.25 0\n", "the time in line 3 is smaller than the time before it."},
  };
  for (const auto& c : cases) {
    tFileWaveFormGenerator table;
    std::string error;
    EXPECT_FALSE(table.SetText(c.text, "/calc/buzz.wf", &error)) << c.text;
    EXPECT_EQ(error, std::string("The wave form file \"/calc/buzz.wf\" cannot be used: ") + c.says) << c.text;
    EXPECT_EQ(table.PointCount(), 0u) << c.text;
  }
}

TEST(WaveSound, ARefusedTableWritesNoSoundAndSaysWhy) {
  SoundChart f("Hz", [](uint32_t) { return 440.0; }, 100);
  SoundSettings() = {};
  const std::string calc = f.scratch.File("calc");
  std::filesystem::create_directories(calc);
  ASSERT_TRUE(SetDirectory("Calc", calc));
  // The last time is no number: every phase after the first would be none either.
  ASSERT_TRUE(ReplaceFileContents(calc + "/buzz.wf", "[Waveform]\n0 0\n0.5 1\n-nan 0\n"));
  SoundDialog dialog;
  dialog.wave_form = 4;
  std::string error;
  EXPECT_FALSE(WriteSound(f.Out(), f.signal->Slot, 0, 100, false, dialog.Function(), &error));
  ASSERT_EQ(dialog.wave_forms.size(), 5u);
  EXPECT_EQ(dialog.wave_forms[4], "buzz");
  EXPECT_NE(error.find("buzz.wf\" cannot be used: line 4 holds a number that is not finite."), std::string::npos)
      << error;
  EXPECT_FALSE(FileExists(f.Out()));
  SoundSettings() = {};
}

TEST(WaveSound, WaveFormFilesComeFromCalcBeforeCalcBin) {
  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  const std::string calc = scratch.File("calc"), calc_bin = scratch.File("calcbin");
  std::filesystem::create_directories(calc);
  std::filesystem::create_directories(calc_bin);
  ASSERT_TRUE(ReplaceFileContents(calc + "/buzz.wf", "0 0 0.5 1"));
  ASSERT_TRUE(ReplaceFileContents(calc + "/notes.txt", "x"));
  ASSERT_TRUE(ReplaceFileContents(calc_bin + "/buzz.wf", "0 0 0.25 1"));
  ASSERT_TRUE(ReplaceFileContents(calc_bin + "/Organ.WF", "0 0 0.125 1"));
  std::vector<std::string> list(std::begin(kWaveFormNames), std::end(kWaveFormNames));
  AddWaveFormFiles(list, calc);
  AddWaveFormFiles(list, calc_bin);
  AddWaveFormFiles(list, scratch.File("nowhere"));
  EXPECT_EQ(list, (std::vector<std::string>{"Sinus", "Square", "Sawtooth", "Triangle", "buzz", "Organ"}));
  EXPECT_EQ(MakeWaveFormGenerator(4, "buzz", {calc, calc_bin})->GetPeriod(), 0.5);
  EXPECT_EQ(MakeWaveFormGenerator(4, "buzz", {scratch.File("nowhere"), calc_bin})->GetPeriod(), 0.25);
  // A missing file gives a sine.
  auto missing = MakeWaveFormGenerator(4, "gone", {calc, calc_bin});
  EXPECT_NEAR(missing->GetValue(0.25), 1.0, 1e-12);
  EXPECT_EQ(MakeWaveFormGenerator(1, "", {})->GetValue(0.75), 1.0);
}

// The power of the samples at one frequency (Goertzel).
double PowerAt(const std::vector<int16_t>& samples, double frequency, double rate) {
  const double w = 2 * std::numbers::pi * frequency / rate;
  double s1 = 0, s2 = 0;
  for (int16_t x : samples) {
    const double s0 = x + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

TEST(WaveSound, AConstantFrequencyBecomesATone) {
  SoundChart f("Hz", [](uint32_t) { return 440.0; }, 1000);
  SoundDialog dialog;  // sine, factor 0 (the signal value is the frequency), 8000 per second
  std::string error;
  ASSERT_TRUE(WriteSound(f.Out(), f.signal->Slot, 0, 1000, false, dialog.Function(), &error)) << error;
  const std::string wav = ReadBytes(f.Out());
  const auto* header = reinterpret_cast<const uint8_t*>(wav.data());
  EXPECT_EQ(LoadLE16(header + 22), 1);  // one channel
  EXPECT_EQ(LoadLE32(header + 24), 8000u);
  EXPECT_EQ(LoadLE16(header + 34), 16);
  EXPECT_EQ(LoadLE32(header + 40), 16000u);  // one second
  const std::vector<int16_t> samples = Samples(wav);
  ASSERT_EQ(samples.size(), 8000u);
  EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767);
  const double peak = PowerAt(samples, 440, 8000);
  for (double other : {220.0, 400.0, 480.0, 880.0}) EXPECT_GT(peak, 100 * PowerAt(samples, other, 8000)) << other;
}

TEST(WaveSound, TheOutputLengthFollowsTheRangeAndTheRate) {
  SoundChart f("rpm", [](uint32_t) { return 100.0; }, 2000);
  SoundDialog dialog;
  dialog.rate = "44100";
  ASSERT_TRUE(WriteSound(f.Out(), f.signal->Slot, 7, 8, false, dialog.Function(), nullptr));
  EXPECT_EQ(Samples(ReadBytes(f.Out())).size(), 44u);  // 1 ms at 44100 per second
  // A rate whose sound overflows the WAV sizes is refused with a message; the old file stays.
  dialog.rate = "2147483647";
  std::string error;
  EXPECT_FALSE(WriteSound(f.Out(), f.signal->Slot, 0, 2000, false, dialog.Function(), &error));
  EXPECT_NE(error.find("too long"), std::string::npos);
  EXPECT_EQ(Samples(ReadBytes(f.Out())).size(), 44u);
  // A rate of 0 writes nothing.
  dialog.rate = "0";
  error.clear();
  EXPECT_FALSE(WriteSound(f.scratch.File("zero.wav"), f.signal->Slot, 0, 50, false, dialog.Function(), &error));
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(FileExists(f.scratch.File("zero.wav")));
}

TEST(WaveSound, TheDialogStartsFromTheSignalAndIsSkippedWhenTheSameSignalSoundsAgain) {
  SoundChart f("km/h", [](uint32_t) { return 50.0; }, 100);
  // The second scaling's second point (100 at 20) gives the factor 20 * 20 / 100.
  f.file.measurement.Signals[1].ScalePoints2[2] = 100;
  f.file.measurement.Signals[1].ScalePoints2[3] = 20;
  SoundSettings() = {};
  SoundDialog dialog;
  dialog.ok = false;
  EXPECT_FALSE(WriteSound(f.Out(), f.signal->Slot, 0, 100, true, dialog.Function(), nullptr));
  EXPECT_FALSE(FileExists(f.Out()));
  EXPECT_EQ(dialog.unit_label, "Hz = km/h");
  EXPECT_EQ(dialog.factor_shown, "4");
  EXPECT_EQ(dialog.rate_shown, "44100");
  EXPECT_EQ(dialog.wave_form_shown, kSawtoothWaveForm);
  EXPECT_EQ(dialog.wave_forms.size(), 4u);

  dialog.ok = true;
  dialog.wave_form = 3;
  dialog.factor = "2,5";
  dialog.rate = "11025";
  ASSERT_TRUE(WriteSound(f.Out(), f.signal->Slot, 0, 100, false, dialog.Function(), nullptr));
  EXPECT_EQ(SoundSettings().Signal, f.signal);
  EXPECT_EQ(SoundSettings().WaveForm, 3);
  EXPECT_EQ(SoundSettings().Rate, 11025);
  EXPECT_EQ(SoundSettings().Factor, 2.5);
  // Again for the same signal: no dialog, the same settings.
  EXPECT_EQ(dialog.shown, 2);
  ASSERT_TRUE(WriteSound(f.Out(), f.signal->Slot, 0, 100, true, dialog.Function(), nullptr));
  EXPECT_EQ(dialog.shown, 2);
  EXPECT_EQ(LoadLE32(reinterpret_cast<const uint8_t*>(ReadBytes(f.Out()).data()) + 24), 11025u);
  // From the menu the dialog shows the remembered settings.
  ASSERT_TRUE(WriteSound(f.Out(), f.signal->Slot, 0, 100, false, dialog.Function(), nullptr));
  EXPECT_EQ(dialog.shown, 3);
  EXPECT_EQ(dialog.rate_shown, "11025");
  EXPECT_EQ(dialog.factor_shown, "2.5");
  EXPECT_EQ(dialog.wave_form_shown, 3);
  // Another signal shows the dialog even when started again.
  SoundSettings().Signal = nullptr;
  ASSERT_TRUE(WriteSound(f.Out(), f.signal->Slot, 0, 100, true, dialog.Function(), nullptr));
  EXPECT_EQ(dialog.shown, 4);
  SoundSettings() = {};
}

TEST(WaveSound, ARateThatIsNoWholeNumberIsSaidAndTheDialogStays) {
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  gui::ViewModel view;
  WaveFormPresenter presenter(view);
  presenter.Fill({"Sinus"}, 0, 1, "", "Hz");
  EXPECT_EQ(view.caption, "Wave-Settings for Frequency Signal");
  EXPECT_EQ(view["SampleRateComboBox"].items, (std::vector<std::string>{"11025", "22050", "44100"}));
  for (const char* bad : {"abc", "44.1", "", "99999999999", "0", "-5"}) {
    view["SampleRateComboBox"].text = bad;
    EXPECT_FALSE(presenter.OkClick()) << bad;
  }
  ASSERT_EQ(ui.shown().size(), 6u);
  EXPECT_EQ(ui.shown()[0].text, "'abc' is not a valid integer value (a whole number from -2147483648 to 2147483647)");
  EXPECT_EQ(ui.shown()[5].text, "'-5' is no sample rate: it is 1 Hz or more.");
  EXPECT_EQ(view.focus, "SampleRateComboBox");
  EXPECT_EQ(view["SampleRateComboBox"].color, gui::ControlColor::Red);
  // The transform factor is a number too: a text that is none is refused, not taken as 0.
  view["SampleRateComboBox"].text = "22050";
  for (const char* bad : {"abc", "", "1e999"}) {
    view["ScaleEdit"].text = bad;
    EXPECT_FALSE(presenter.OkClick()) << bad;
    EXPECT_EQ(ui.shown().back().text, "'" + std::string(bad) + "' is not a valid floating point value");
    EXPECT_EQ(view.focus, "ScaleEdit");
    EXPECT_EQ(view["ScaleEdit"].color, gui::ControlColor::Red);
    EXPECT_EQ(view["SampleRateComboBox"].color, gui::ControlColor::Normal);  // put right, no longer red
  }
  view["ScaleEdit"].text = "2,5";
  for (auto [text, rate] : {std::pair{" 22050 ", 22050}, {"$5622", 22050}, {"2147483647", 2147483647}}) {
    view["SampleRateComboBox"].text = text;
    EXPECT_TRUE(presenter.OkClick()) << text;
    EXPECT_EQ(presenter.Rate, rate);
    EXPECT_EQ(presenter.Factor, 2.5);
    EXPECT_EQ(view["ScaleEdit"].color, gui::ControlColor::Normal);
  }
}

// Records what the commands asked of the player.
struct RecordingPlayer : SoundPlayer {
  struct Log {
    std::vector<std::string> calls;
    bool output = true;  // false: a computer without audio output
  };
  explicit RecordingPlayer(std::shared_ptr<Log> log) : log(std::move(log)) {}
  bool Play(const std::string& file, bool loop, std::string* error) override {
    log->calls.push_back(std::string(loop ? "loop " : "play ") + (FileExists(file) ? "file" : "none"));
    if (!log->output && error) *error = "no output";
    return log->output;
  }
  void Stop() override { log->calls.push_back("stop"); }
  std::shared_ptr<Log> log;
};

TEST(ChartSoundCommands, PlayStopAndPlayAgain) {
  SoundChart f("Hz", [](uint32_t r) { return 200.0 + r; }, 100);
  SoundSettings() = {};
  auto log = std::make_shared<RecordingPlayer::Log>();
  ChartSound sound(*f.document, std::make_unique<RecordingPlayer>(log));
  SoundDialog dialog;
  sound.ShowWaveForm = dialog.Function();
  int changes = 0;
  sound.Changed = [&] { ++changes; };

  sound.PlaySound(false);
  EXPECT_TRUE(sound.Playing);
  EXPECT_EQ(dialog.shown, 1);
  const std::string first_file = sound.SoundFile();
  EXPECT_EQ(Samples(ReadBytes(first_file)).size(), 800u);  // 0.1 s at 8000 per second
  sound.PlaySoundAgain();  // stops, repeat off, no dialog for the same signal
  EXPECT_FALSE(sound.Repeat);
  EXPECT_EQ(dialog.shown, 1);
  EXPECT_NE(sound.SoundFile(), first_file);
  EXPECT_FALSE(FileExists(first_file)) << "the old sound file goes";
  sound.StopSound();
  sound.StopSound();  // not playing: nothing
  EXPECT_FALSE(sound.Playing);
  EXPECT_EQ(log->calls, (std::vector<std::string>{"loop file", "stop", "play file", "stop"}));
  EXPECT_GE(changes, 3);

  // Cancelling the dialog plays nothing and leaves the state.
  dialog.ok = false;
  sound.PlaySound(false);
  EXPECT_FALSE(sound.Playing);
  EXPECT_EQ(log->calls.size(), 4u);
  // Without a selected signal slot, or with the time slot selected (as when a chart opens), nothing
  // plays and the user is told to select a signal slot.
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  dialog.ok = true;
  for (int selected : {-1, 0}) {
    if (selected < 0) {
      f.slots.SetSelectedIndex(-1);
    } else {
      f.slots.SelectSlot(f.document->SignalNodes().at(0)->Slot);
    }
    sound.PlaySound(false);
    EXPECT_EQ(dialog.shown, 2) << selected;
    EXPECT_FALSE(sound.Playing) << selected;
    ASSERT_EQ(ui.shown().size(), 1u) << selected;
    EXPECT_EQ(ui.shown()[0].text, ChartSound::kSelectSignalSlotText);
    EXPECT_EQ(ui.shown()[0].caption, "Sound");
    ui = ScriptedUserInterface();
  }
  EXPECT_EQ(log->calls.size(), 4u);
  SoundSettings() = {};
}

// A computer without audio output: Play Sound says so instead of doing nothing visible, and no
// sound counts as playing (Stop stays off).
TEST(ChartSoundCommands, WithoutAnAudioOutputPlaySaysWhyAndNothingPlays) {
  SoundChart f("V", [](uint32_t r) { return r; }, 20);
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  auto log = std::make_shared<RecordingPlayer::Log>();
  log->output = false;
  ChartSound sound(*f.document, std::make_unique<RecordingPlayer>(log));
  int changes = 0;
  sound.Changed = [&] { ++changes; };
  sound.PlaySound(false);
  EXPECT_EQ(log->calls, std::vector<std::string>{"loop file"});
  EXPECT_FALSE(sound.Playing);
  EXPECT_EQ(changes, 0);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].caption, "Sound");
  EXPECT_EQ(ui.shown()[0].text, "no output");
}

TEST(ChartSoundCommands, TwoCursorsGiveTheRangeAndSaveAsksForAFile) {
  SoundChart f("V", [](uint32_t r) { return r; }, 20);
  ChartSound sound(*f.document, nullptr);
  int64_t first = 0, end = 0;
  sound.SoundRange(*f.signal->Slot, first, end);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(end, 20);
  f.chart.SetCursorMode(true);
  f.chart.SetCursorCurve(f.signal->Curve);
  f.chart.SetCursorPosition(0, 12.5);
  f.chart.SetCursorPosition(1, 3.4);
  ASSERT_EQ(f.chart.CursorState, 3);
  sound.SoundRange(*f.signal->Slot, first, end);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(end, 13);

  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  ui.AnswerText(std::nullopt);
  sound.ExportSound();
  ui.AnswerText(f.Out("saved.wav"));
  sound.ExportSound();
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[0].caption, "Save Sound");
  EXPECT_EQ(ui.shown()[0].filter, "Sound Files (*.wav)|*.wav");
  EXPECT_EQ(Samples(ReadBytes(f.Out("saved.wav"))).size(), 10u);
  // An empty range asks nothing.
  f.chart.SetCursorPosition(1, 12.5);
  sound.ExportSound();
  EXPECT_EQ(ui.shown().size(), 2u);
}

}  // namespace
}  // namespace qv::chartwin
