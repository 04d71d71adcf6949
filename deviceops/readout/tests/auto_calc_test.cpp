#include "deviceops/readout/auto_calc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "model/calc/calc_run.h"
#include "model/document/document_file.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/c_numbers.h"
#include "platform/scoped_override.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a rules text, which must each end in CR LF.
Strings Lines(const std::string& text) {
  Strings lines;
  size_t start = 0;
  while (start < text.size()) {
    // Text after the last CR LF is marked rather than dropped, so a missing line end fails the
    // comparison: "A\r\nB" gives "A" and "<no CR LF>B". A final CR LF adds no empty line, and an
    // empty text gives an empty list.
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back("<no CR LF>" + text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void SetInput(tInput& input, const char* name, const char* unit = "") {
  input.Name = tSimpleString(name);
  input.Unit = tSimpleString(unit);
}

// Fills an existing element, so GPS.Inputs must be sized first. The returned reference lets a test
// change a single field in the same statement, such as ScalePhys1 or Ref1.
tGPSIn& Gps(tDevice& device, size_t i, const char* name, uint32_t code, const char* unit = "") {
  tGPSIn& input = device.GPS.Inputs[i];
  SetInput(input, name, unit);
  input.GpsValueId = code;
  // The points 0 to 0 and 1 to 1 make the value conversion an identity. A test that sets Ref1 to 2
  // therefore gets exactly the factor 2 in its rules.
  input.Phys0 = input.Ref0 = 0.0;
  input.Phys1 = input.Ref1 = 1.0;
  return input;
}

TEST(AutoCalcHelpers, FindKeyValueTakesTheFirstMatchingLineIgnoringCaseAndBlanks) {
  // The list puts a lower-case, padded key before an exact one, so the result "2" rather than "3"
  // shows that the first match wins. "Empty=" is a match with an empty value, while a missing key
  // or a line without "=" returns false and leaves the output argument untouched.
  const Strings lines{"", "no equals sign", " cdfcount = 2 ", "CdfCount=3", "=x", "Empty="};
  std::string value = "unchanged";
  EXPECT_TRUE(FindKeyValue(lines.begin(), lines.end(), "CdfCount", value));
  EXPECT_EQ(value, "2");
  EXPECT_TRUE(FindKeyValue(lines.begin(), lines.end(), "empty", value));
  EXPECT_EQ(value, "");
  value = "unchanged";
  EXPECT_FALSE(FindKeyValue(lines.begin(), lines.end(), "Cdf0", value));
  EXPECT_FALSE(FindKeyValue(lines.begin(), lines.end(), "no equals sign", value));
  EXPECT_EQ(value, "unchanged");
}

TEST(AutoCalcHelpers, NumbersAreWrittenAsPercentLg) {
  // The format keeps six significant digits: 123456.7 becomes 123457 and 1/3600 becomes
  // 0.000277778. Rules that need the full factor, such as 0.0002777777777777778, carry more digits
  // than this function would give.
  const std::pair<double, const char*> cases[] = {
      {200 * 0.001, "0.2"}, {1.0 / 3600.0, "0.000277778"}, {1e6, "1e+06"}, {-2.5, "-2.5"},
      {1.0, "1"},           {0.0, "0"},                    {1e-5, "1e-05"}, {123456.7, "123457"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatCalcNumber(value), text) << value;
}

class AutoCalcTextTest : public ::testing::Test {
 protected:
  tDevice device;
};

TEST_F(AutoCalcTextTest, GpsTextCombinesWordsAndDerivesFromTheSpeed) {
  device.GPS.Enabled = 1;
  device.GPS.Rate = 200;
  device.GPS.FilterOrder = 20;
  device.GPS.CutoffFreq = 2.5;
  device.GPS.Inputs.SetSize(8);
  Gps(device, 0, "Lat", 9);
  Gps(device, 1, "LatMin", 10);
  Gps(device, 2, "Speed", 3, "km/h");
  Gps(device, 3, "Position", 256, "deg");
  Gps(device, 4, "Distance", 259, "km");
  Gps(device, 5, "Accel", 260, "m/s2").ScalePhys1 = 2.0;
  Gps(device, 6, "Vel", 258, "km/h");
  Gps(device, 7, "Other", 261);
  // Codes 9, 10 and 3 act as sources here and the codes 256, 259, 260 and 258 as targets, which
  // gives four entries. "Other" with code 261 gives none.
  const std::vector<tAutoCalc> list = CollectAutoCalcList(device);
  ASSERT_EQ(list.size(), 4u);

  // Four entries become seven definitions: two for Position, one for Distance, three for Accel and
  // one for Vel. Accel needs a derivative, a low-pass with the order 20 and cutoff 2.5 set above
  // (written as -2.5), and a final scaling by 2; its temporaries $2 and $P2 match its index 2 in
  // the list. For Vel, the rate 200 times 0.001 gives 0.2.
  EXPECT_EQ(Lines(BuildGpsRulesText(list, device)),
            (Strings{"[Rules]", "Include=t,Position,Distance,Accel,Vel", "DefCount=07",
                     "Def00=$0,merge,Lat,LatMin,7,0.000277778,0,\"deg\"", "Def01=Position,replaceval,$0",
                     "Def02=Distance,sumt,Speed,0.0002777777777777778,km,0.00001",
                     "Def03=$2,derive,Speed,0.2777777777777778,m/s2",
                     "Def04=$P2,firlp,$2,20,-2.5,BLACKMAN-HARRIS,AUTO", "Def05=Accel,lin,$P2,m/s2,2,0",
                     "Def06=Vel,gpsv,Speed,Speed,0.2,100,0.2"}));
}

TEST_F(AutoCalcTextTest, GpsSpeedIsConvertedOnceAndScaledTargetsGoThroughATemporaryValue) {
  device.GPS.Enabled = 1;
  device.GPS.Rate = 200;
  device.GPS.Inputs.SetSize(3);
  Gps(device, 0, "Speed", 3, "km/h").Ref1 = 2.0;  // the GPS value is twice the physical one
  Gps(device, 1, "Vel", 258, "km/h").ScalePhys1 = 10000.0;
  Gps(device, 2, "Dist", 259);
  // Ref1 = 2 forces a conversion of the speed, written once as $0 and then read by both Vel and
  // Dist. The scale 10000 sends Vel through $P0: the 100 of an unscaled target grows to 100 *
  // 10000 = 1e+06, and Def02 applies the factor 10000 afterwards. Temporaries do not appear in
  // Include.
  EXPECT_EQ(Lines(BuildGpsRulesText(CollectAutoCalcList(device), device)),
            (Strings{"[Rules]", "Include=t,Vel,Dist", "DefCount=04", "Def00=$0,lin,Speed,km/h,2,0",
                     "Def01=$P0,gpsv,$0,$0,0.2,1e+06,0.2", "Def02=Vel,lin,$P0,km/h,10000,0",
                     "Def03=Dist,sumt,$0,0.0002777777777777778,,0.00001"}));

  // A speed in the target's unit that needs no conversion is used as it is, but code 258 converts
  // into another unit (the placeholder for an empty one).
  device.GPS.Inputs[0].Ref1 = 1.0;
  device.GPS.Inputs[1].Unit = tSimpleString("");
  device.GPS.Inputs[1].ScalePhys1 = 1.0;
  // Index 3 is the first definition, because [Rules], Include and DefCount come before it.
  EXPECT_EQ(Lines(BuildGpsRulesText(CollectAutoCalcList(device), device))[3], "Def00=$0,lin,Speed,$0,1,0");
}

TEST_F(AutoCalcTextTest, ElevenDefinitionsAreNumberedWithTwoDigits) {
  device.GPS.Enabled = 1;
  device.GPS.Inputs.SetSize(9);
  Gps(device, 0, "A", 9);
  Gps(device, 1, "B", 10);
  Gps(device, 2, "S", 3);
  // Five targets of code 256 take two definitions each and D takes one, so 5 * 2 + 1 = 11 passes
  // the point where the numbers reach ten. With the three header lines that makes 14 lines, the
  // last being Def10.
  for (size_t i = 3; i < 8; ++i) Gps(device, i, ("P" + std::to_string(i)).c_str(), 256);
  Gps(device, 8, "D", 259);
  const Strings lines = Lines(BuildGpsRulesText(CollectAutoCalcList(device), device));
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[2], "DefCount=11");
  EXPECT_EQ(lines[3].substr(0, 6), "Def00=");
  EXPECT_EQ(lines[13], "Def10=D,sumt,S,0.0002777777777777778,,0.00001");
}

TEST_F(AutoCalcTextTest, ListCollectionEdgeCases) {
  device.GPS.Enabled = 1;
  device.GPS.Inputs.SetSize(5);
  Gps(device, 0, "A", 9);
  Gps(device, 1, "A2", 9);  // the later one is the source
  Gps(device, 2, "B", 10);
  Gps(device, 3, "Pos", 256);
  Gps(device, 4, "Dist", 259);  // no named input of code 3: no entry
  std::vector<tAutoCalc> list = CollectAutoCalcList(device);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].source1, &device.GPS.Inputs[1]);
  EXPECT_EQ(list[0].source2, &device.GPS.Inputs[2]);
  EXPECT_EQ(list[0].parameter, 256u);
  // Inputs stay as they were, so the empty list comes from the Enabled flag alone. It also keeps
  // GPS entries out of the multiplexer checks that follow.
  device.GPS.Enabled = 0;
  EXPECT_TRUE(CollectAutoCalcList(device).empty());

  device.AnalogIn.SetSize(2);
  device.AnalogInMpx.SetSize(2);
  SetInput(device.AnalogIn[0], "NoOverlay");
  // MpxOverlayChannel stays unset here, so the sub-channel "Sub" gives no entry although it has a
  // name.
  device.AnalogIn[0].MpxSignal = device.AnalogIn[0].MpxAutoCalc = 1;
  SetInput(device.AnalogIn[1], "Mpx");
  device.AnalogIn[1].MpxSignal = device.AnalogIn[1].MpxAutoCalc = device.AnalogIn[1].MpxOverlayChannel = 1;
  device.AnalogInMpx[0].SetSize(1);
  SetInput(device.AnalogInMpx[0][0], "Sub");
  device.AnalogInMpx[1].SetSize(3);
  device.AnalogInMpx[1][0].Table.TableName = tSimpleString("T");  // only a table name: no entry
  device.AnalogInMpx[1][1].Table.TableName = tSimpleString("T");
  device.AnalogInMpx[1][1].TableInput.Name = tSimpleString("Out");
  SetInput(device.AnalogInMpx[1][2], "Named");
  list = CollectAutoCalcList(device);
  // The parameter is the position inside the overlay channel, not a running number: skipping
  // position 0 leaves 1 and 2 for the two entries. Renumbering them would make the rules read the
  // wrong multiplexed channel.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].target, &device.AnalogInMpx[1][1]);
  EXPECT_EQ(list[0].parameter, 1u);
  EXPECT_EQ(list[0].source1, &device.AnalogIn[1]);
  EXPECT_EQ(list[1].parameter, 2u);
}

class AutoCalcMpxTest : public AutoCalcTextTest {
 protected:
  // Builds one sub-channel for each form of definition: Temp is only scaled, the unnamed one only
  // looks up a table, Press is scaled before and after its table, and Flow needs no change but is
  // still written. The second overlay channel lets the tests tell device order from signal order.
  void SetUp() override {
    device.AnalogIn.SetSize(2);
    device.AnalogInMpx.SetSize(2);
    for (size_t o = 0; o < 2; ++o) {
      SetInput(device.AnalogIn[o], o == 0 ? "MpxA" : "MpxB", "V");
      device.AnalogIn[o].MpxSignal = device.AnalogIn[o].MpxAutoCalc = device.AnalogIn[o].MpxOverlayChannel = 1;
    }
    device.AnalogInMpx[0].SetSize(3);
    tAnalogIn& temp = device.AnalogInMpx[0][0];
    SetInput(temp, "Temp", "degC");
    temp.ScalePhys1 = 2.0;
    tAnalogIn& pt = device.AnalogInMpx[0][1];  // no name, but a table and its output
    pt.Table.TableName = tSimpleString("PT100 N=3");
    pt.TableInput.Name = tSimpleString("PT_T");
    // Equal table bit and physical values give an output factor of 1, so this lookup needs no
    // scaling definition after it. Press below uses 1 and 5 and gets one.
    pt.TableBit1 = pt.TablePhys1 = 1.0;
    tAnalogIn& press = device.AnalogInMpx[0][2];
    SetInput(press, "Press", "bar");
    press.ScalePhys1 = 3.0;
    press.Table.TableName = tSimpleString("Lin");
    press.TableInput.Name = tSimpleString("P_T");
    press.TableBit1 = 1.0;
    press.TablePhys1 = 5.0;
    device.AnalogInMpx[1].SetSize(1);
    SetInput(device.AnalogInMpx[1][0], "Flow");
  }
  // The callback answers the search for a table file: a path when it exists, an empty string when
  // not. The signal list stands for the signal names of the measurement.
  std::string Text(const Strings& signals, bool tables_exist) {
    return BuildMpxRulesText(CollectAutoCalcList(device), signals, [tables_exist](const std::string& name) {
      return tables_exist ? "/calc/" + name + ".tab" : std::string();
    });
  }
};

TEST_F(AutoCalcMpxTest, SignalsAreNumberedInSignalOrderAndTablesScaledAroundTheLookup) {
  Strings expected{"[Rules]", "MpxCycleSize=16", "DeMpxSignalCount=032"};
  // MpxB comes first because it is first in the signal list, though it is second in the device.
  // The name counts channels from 1 and the last field from 0: k = 17 gives
  // "DeMpxSignal017=$Tmp#MpxA#02,MpxA,1".
  for (uint32_t k = 0; k < 32; ++k) {
    const char* name = k < 16 ? "MpxB" : "MpxA";
    expected.push_back(FormatC("DeMpxSignal%03u=$Tmp#%s#%02u,%s,%u", k, name, k % 16 + 1, name, k % 16));
  }
  for (const char* line :
       {"Include=t,\"Flow\",\"Temp\",\"PT_T\",\"P_T\"", "DefCount=006", "Def000=\"Flow\",lin,$Tmp#MpxB#01,\"$0\",1,0",
        "Def001=\"Temp\",lin,$Tmp#MpxA#01,\"degC\",2,0", "Def002=\"PT_T\",table,PT100,$Tmp#MpxA#02",
        "Def003=\"$Tmp#MpxA#S2\",lin,$Tmp#MpxA#03,$1,3,0", "Def004=\"$Tmp#MpxA#D2\",table,Lin,$Tmp#MpxA#S2",
        "Def005=\"P_T\",lin,$Tmp#MpxA#D2,\"bar\",5,0"})
    expected.push_back(line);
  // The definitions follow signal order too, so Flow precedes Temp. Press takes three of the six:
  // scale by 3 into S2, look up into D2, scale by 5 into P_T, where the 2 is its position. With
  // the table found, "PT100 N=3" is cut to "PT100".
  const Strings lines = Lines(Text({"t", "MpxB", "Other", "MpxA"}, true));
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(lines[3 + 16], "DeMpxSignal016=$Tmp#MpxA#01,MpxA,0");
}

TEST_F(AutoCalcMpxTest, AMissingTableFileKeepsTheNameAsWritten) {
  const Strings lines = Lines(Text({"MpxA"}, false));
  EXPECT_EQ(lines[2], "DeMpxSignalCount=016");
  // Index 22 is the second definition: three header lines, 16 channel lines, Include and DefCount
  // fill 0 to 20, and Def000 stands at 21.
  EXPECT_EQ(lines[22], "Def001=\"PT_T\",table,PT100 N=3,$Tmp#MpxA#02");
}

TEST_F(AutoCalcMpxTest, OnlyMultiplexedSignalsOfTheMeasurementAreWritten) {
  EXPECT_EQ(Text({"t", "Speed"}, true), "");
  EXPECT_EQ(Text({"mpxa"}, true), "") << "names are compared with case";
  const Strings lines = Lines(Text({"MpxB"}, true));
  // Only Flow belongs to MpxB, so numbering starts at 000 again with the entries of MpxA left out
  // of the text.
  EXPECT_EQ(lines.back(), "Def000=\"Flow\",lin,$Tmp#MpxB#01,\"$0\",1,0");
}

TEST_F(AutoCalcMpxTest, ElevenDefinitionsAndHighPositionsUseThreeDigits) {
  device.AnalogInMpx[1].SetSize(18);
  for (size_t j = 0; j < 18; ++j) SetInput(device.AnalogInMpx[1][j], ("F" + std::to_string(j)).c_str());
  const Strings lines = Lines(Text({"MpxB"}, true));
  ASSERT_EQ(lines.size(), 3u + 16u + 2u + 18u);
  EXPECT_EQ(lines[20], "DefCount=018");
  EXPECT_EQ(lines[31], "Def010=\"F10\",lin,$Tmp#MpxB#11,\"$0\",1,0");
  // Position 16 refers to channel 17, which no channel line defines.
  EXPECT_EQ(lines[37], "Def016=\"F16\",lin,$Tmp#MpxB#17,\"$0\",1,0");
}

// A document with a device and measurements, run with a stand-in engine that appends an empty
// measurement and notes what it was given.
class AutoCalcRunTest : public ::testing::Test {
 protected:
  // Records one engine call. The rules are kept as text because a generated rules file is gone
  // once the run returns.
  struct Call {
    std::string source;
    std::string rules;
    bool file_existed;
    std::string file;
  };

  void SetUp() override {
    ASSERT_TRUE(SetDirectory("Calc", settings_.File("Calc")));
    ASSERT_TRUE(SetDirectory("CalcBin", settings_.File("CalcBin")));
    fs::create_directories(settings_.File("Calc"));
    fs::create_directories(settings_.File("CalcBin"));
    auto owned = std::make_unique<tDevice>();
    // The document takes ownership of the device in the next statement, so the plain pointer must
    // be taken before the move and is good only while the document keeps the device.
    device_ = owned.get();
    document_.AddChild(document_.DevicesRoot(), "Device", std::move(owned));
    services_.calculate = [this](Document& document, const std::string& file, tMeasurementNode* source) {
      // File content and existence must be read during the call, before the run deletes the
      // generated file.
      calls_.push_back({source->Name, ReadFile(file), fs::exists(file), file});
      // The appended measurement is called "engine", so a test that finds "AutoCalc" or "Result"
      // proves that the run itself set the name. A non-zero result or append_ = false appends
      // nothing.
      if (result_ == 0 && append_) document.GetMeasurement(document.AddMeasurement(0))->Name = "engine";
      return result_;
    };
    services_.save = [this](Document&) {
      ++saves_;
      return true;
    };
  }

  void EnableGps() {
    device_->GPS.Enabled = 1;
    device_->GPS.Inputs.SetSize(2);
    Gps(*device_, 0, "Speed", 3);
    Gps(*device_, 1, "Dist", 259);
  }
  // The name is set after the measurement is created, so the caption of its tree node has to be
  // updated by hand. The returned pointer must not be used once a run has replaced that
  // measurement.
  tMeasurementNode* Add(const std::string& name) {
    tMeasurementNode* m = document_.GetMeasurement(document_.AddMeasurement(0));
    m->Name = name;
    document_.UpdateNodeCaption(m->Node);
    return m;
  }
  Strings Names() const {
    Strings names;
    TreeNode* root = document_.MeasurementsRoot();
    for (size_t i = 0; i < root->ChildCount(); ++i) names.push_back(document_.GetMeasurementByIndex(int(i))->Name);
    return names;
  }
  Strings Sources() const {
    Strings sources;
    for (const Call& call : calls_) sources.push_back(call.source);
    return sources;
  }

  testing::SettingsScope settings_;
  ScriptedUserInterface ui_;
  // Declared after ui_, so it is constructed after it and destroyed before it; swapping the two
  // would leave the scope holding a destroyed object.
  UserInterfaceScope ui_scope_{ui_};
  Document document_;
  tDevice* device_ = nullptr;
  tAutoCalcServices services_;
  std::vector<Call> calls_;
  int32_t result_ = 0;
  bool append_ = true;
  int saves_ = 0;
};

TEST_F(AutoCalcRunTest, EachMeasurementGetsItsResultAndARunAgainReplacesThemAfterOneQuestion) {
  EnableGps();
  Add("M1");
  Add("M2");
  RunAutoCalc(document_, services_);
  EXPECT_EQ(Names(), (Strings{"M1", "M2", "AutoCalc", "AutoCalc"}));
  EXPECT_EQ(Sources(), (Strings{"M1", "M2"}));
  EXPECT_TRUE(ui_.shown().empty());
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].rules, "[Rules]\r\nInclude=t,Dist\r\nDefCount=01\r\nDef00=Dist,sumt,Speed,0.0002777777777777778,,0.00001\r\n");
  EXPECT_TRUE(calls_[0].file_existed);
  EXPECT_FALSE(fs::exists(calls_[0].file)) << "the rules file is removed after the calculation";
  EXPECT_EQ(document_.GetMeasurementByIndex(2)->Node->Caption(), "M3: AutoCalc");

  // Declined: nothing changes and the comment's rule files do not run either.
  device_->Comment = tSimpleString("<DPF>\n[Calc]\nAutoSave=1\n</DPF>");
  // AutoSave=1 in the comment makes a skipped second stage visible: had it run despite the
  // refusal, saves_ would be 1.
  calls_.clear();
  ui_.Answer(IDCANCEL);
  RunAutoCalc(document_, services_);
  EXPECT_EQ(Names(), (Strings{"M1", "M2", "AutoCalc", "AutoCalc"}));
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(saves_, 0);

  ui_.Answer(IDYES);
  RunAutoCalc(document_, services_);
  // The first run found no earlier results and asked nothing; the declined and the accepted run
  // asked once each, even though two results were there to replace.
  ASSERT_EQ(ui_.shown().size(), 2u) << "one question per run";
  EXPECT_EQ(ui_.shown()[1].text, kAutoCalcQuestion);
  EXPECT_EQ(ui_.shown()[1].caption, "KORAX");
  EXPECT_EQ(ui_.shown()[1].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
  EXPECT_EQ(Names(), (Strings{"M1", "M2", "AutoCalc", "AutoCalc"}));
  EXPECT_EQ(Sources(), (Strings{"M1", "M2"})) << "earlier results are never sources";
  EXPECT_EQ(saves_, 1);
}

TEST_F(AutoCalcRunTest, OnlyASuccessfulCalculationNamesAResultAndOtherCasesAreLeftAlone) {
  EnableGps();
  Add("autocalc");
  result_ = 5;
  RunAutoCalc(document_, services_);
  EXPECT_TRUE(ui_.shown().empty()) << "another case is no earlier result";
  EXPECT_EQ(Names(), (Strings{"autocalc"}));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_FALSE(fs::exists(calls_[0].file));
}

TEST_F(AutoCalcRunTest, ASuccessWithoutAnAppendedMeasurementNamesAndDeletesNothing) {
  EnableGps();
  std::ofstream(settings_.File("Calc/rules.cdf")) << "[Rules]\r\n";
  Add("M1");
  device_->Comment = tSimpleString("<DPF>\n[Calc]\nCdfCount=1\nCdf0=replace,Result,M1,rules\n</DPF>");
  // The engine reports success but adds nothing. Without a check that a measurement really
  // appeared, the first stage would rename M1 to "AutoCalc" and the replace entry would delete the
  // only source.
  append_ = false;
  RunAutoCalc(document_, services_);
  EXPECT_EQ(Sources(), (Strings{"M1", "M1"}));
  EXPECT_EQ(Names(), Strings{"M1"});
}

TEST_F(AutoCalcRunTest, MultiplexerResultsFollowTheGpsResults) {
  EnableGps();
  device_->AnalogIn.SetSize(1);
  device_->AnalogInMpx.SetSize(1);
  SetInput(device_->AnalogIn[0], "Mpx");
  device_->AnalogIn[0].MpxSignal = device_->AnalogIn[0].MpxAutoCalc = device_->AnalogIn[0].MpxOverlayChannel = 1;
  device_->AnalogInMpx[0].SetSize(1);
  SetInput(device_->AnalogInMpx[0][0], "Sub");
  tMeasurementNode* m1 = Add("M1");
  Add("M2");
  m1->Signals.SetSize(1);
  m1->Signals[0].Name = "Mpx";
  RunAutoCalc(document_, services_);
  // The order shows two full passes: the GPS rules over every measurement first, then the
  // multiplexer rules, not both for M1 before M2.
  EXPECT_EQ(Sources(), (Strings{"M1", "M2", "M1"})) << "M2 has no multiplexed signal";
  EXPECT_EQ(calls_[2].rules.substr(0, 27), "[Rules]\r\nMpxCycleSize=16\r\nD");
  EXPECT_EQ(Names(), (Strings{"M1", "M2", "AutoCalc", "AutoCalc", "AutoCalc"}));
}

TEST_F(AutoCalcRunTest, TheCommentsRuleFilesReplaceAppendAndSave) {
  // The rule file lies only in CalcBin, so finding it shows that this directory is searched as
  // well as Calc.
  std::ofstream(settings_.File("CalcBin/rules.cdf")) << "[Rules]\r\n";
  Add("M1");
  Add("M2");
  device_->Comment = tSimpleString(
      "Device notes\r\n<DPF>\r\n  [calc] \r\nCdfCount=2\r\nCdf0=Replace,Result,m1,rules\r\nAutoSave=1\r\n</DPF>\r\n");
  ui_.Answer(IDNO);  // must not be asked: the list is empty
  Add("AutoCalc");
  RunAutoCalc(document_, services_);
  EXPECT_TRUE(ui_.shown().empty());
  // CdfCount promises two entries but Cdf1 is missing, which ends the list after the first.
  // "Replace", "[calc]" and "m1" match in spite of their case, and M1 is removed after its result
  // is appended at the end.
  EXPECT_EQ(Names(), (Strings{"M2", "AutoCalc", "Result"}));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].file, settings_.File("CalcBin/rules.cdf"));
  EXPECT_EQ(saves_, 1);
}

TEST_F(AutoCalcRunTest, BadCommentEntriesAreSkipped) {
  std::ofstream(settings_.File("Calc/rules.cdf")) << "[Rules]\r\n";
  Add("M1");
  // The number in each pair is the expected count of saves. Saving does not depend on the entries:
  // a CdfCount of 100 runs nothing but AutoSave=1 still saves, while 0 and "x" do not.
  const std::pair<const char*, int> cases[] = {
      {"[Calc]\nCdfCount=1\nCdf0=append,Result,X,rules\n", 0},           // no such measurement
      {"[Calc]\nCdfCount=1\nCdf0=move,Result,M1,rules\n", 0},            // another mode
      {"[Calc]\nCdfCount=1\nCdf0=append,Result,M1\n", 0},                // three fields
      {"[Calc]\nCdfCount=1\nCdf0=append,Result,M1,missing\n", 0},        // no such rule file
      {"[Calc]\nCdfCount=2\nCdf1=append,Result,M1,rules\n", 0},          // Cdf0 missing ends the list
      {"[Calc]\nCdfCount=100\nCdf0=append,R,M1,rules\nAutoSave=1\n", 1}, // too many, still saved
      {"[Calc]\nCdfCount=-1\nCdf0=append,R,M1,rules\nAutoSave=0\n", 0},
      {"[Other]\nCdfCount=1\nCdf0=append,R,M1,rules\n[Calc]\nAutoSave=x\n", 0},
  };
  for (const auto& [section, saves] : cases) {
    // All cases share one document, which works because none of them may change it; only the save
    // counter is reset each time.
    device_->Comment = tSimpleString(("<DPF>\n" + std::string(section) + "</DPF>").c_str());
    saves_ = 0;
    RunAutoCalc(document_, services_);
    EXPECT_TRUE(calls_.empty()) << section;
    EXPECT_EQ(Names(), Strings{"M1"}) << section;
    EXPECT_EQ(saves_, saves) << section;
  }
  // Outside a parameter block, the section is not looked at; a later block is.
  device_->Comment = tSimpleString("[Calc]\nCdfCount=1\nCdf0=append,A,M1,rules\n<DPF>\n</DPF>\n<DPF>\n[Calc]\n"
                                   "CdfCount=1\nCdf0=\"append\",\"B\",\"M1\",\"rules.cdf\"\n</DPF>");
  RunAutoCalc(document_, services_);
  // "A" would appear if the section before the first block were read. "B" shows that an empty
  // block does not stop the search, and that quoted fields and a rule file name with its extension
  // are accepted.
  EXPECT_EQ(Names(), (Strings{"M1", "B"}));
}

TEST_F(AutoCalcRunTest, NoDeviceOrNoOpenDocumentDoesNothing) {
  Document empty;
  empty.AddMeasurement(0);
  RunAutoCalc(empty, services_);
  EXPECT_TRUE(calls_.empty());

  EnableGps();
  Add("M1");
  Strings asked;
  // The overload taking a name asks this service for the document. A null answer, as for
  // "closed.krx", ends the run without a calculation.
  services_.find_document = [&](const std::string& name) -> Document* {
    asked.push_back(name);
    return name == "open.krx" ? &document_ : nullptr;
  };
  RunAutoCalc("closed.krx", services_);
  EXPECT_TRUE(calls_.empty());
  RunAutoCalc("open.krx", services_);
  EXPECT_EQ(asked, (Strings{"closed.krx", "open.krx"}));
  EXPECT_EQ(Names(), (Strings{"M1", "AutoCalc"}));
}

// The comment's example with the real calculation engine.
TEST_F(AutoCalcRunTest, TheRealEngineAppendsTheResultThatReplacesItsSource) {
  // Reports 1 TiB free (1 << 40 bytes), so the outcome does not depend on the disk of the machine
  // running the test.
  ScopedOverride<DiskQuery> disk{SetDiskQuery, [](const std::string&, DiskFigures& f) {
                                   f.free_available = f.total = f.total_free = uint64_t(1) << 40;
                                   f.cluster_size = 4096;
                                   f.sector_size = 512;
                                   return true;
                                 }};
  std::ofstream(settings_.File("Calc/rules.cdf"), std::ios::binary) << "[Rules]\r\nInclude=*\r\n";
  tMeasurementNode* m1 = document_.GetMeasurement(document_.AddMeasurement(1));
  m1->Name = "M1";
  m1->Signals[0].Name = "t";
  m1->Signals[0].DataType = SampleType::U16;
  m1->Signals[0].SampleSize = 2;
  m1->SampleCount = 4;
  m1->Data.DataFileName = settings_.File("m1.dat");
  // The length 8 is needed because the data contains zero bytes; without it the string would end
  // after the first byte. The bytes are the little-endian 16-bit samples 1, 2, 3 and 4, matching
  // SampleCount 4 times SampleSize 2. The temporary stream closes at the end of the statement, so
  // the file is complete before the run reads it.
  std::ofstream(m1->Data.DataFileName, std::ios::binary) << std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
  m1->Data.DataSize = 8;
  Add("M2");
  device_->Comment =
      tSimpleString("<DPF>\r\n[calc]\r\nCdfCount=2\r\nCdf0=Replace,Result,M1,rules\r\nAutoSave=1\r\n</DPF>");
  tAutoCalcServices real;
  real.save = services_.save;
  RunAutoCalc(document_, real);

  EXPECT_EQ(Names(), (Strings{"M2", "Result"}));
  tMeasurementNode* result = document_.GetMeasurementByIndex(1);
  EXPECT_EQ(result->SampleCount, 4u);
  ASSERT_EQ(result->Signals.size(), 1u);
  EXPECT_EQ(result->Signals[0].Name, "t");
  // The "M2" here is the position in the tree, not the measurement named M2: with M1 removed, the
  // result moved up to second place and its caption had to follow.
  EXPECT_EQ(result->Node->Caption(), "M2: Result");
  EXPECT_EQ(saves_, 1);
}

}  // namespace
}  // namespace qv
