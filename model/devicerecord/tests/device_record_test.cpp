// Devices in documents: a device with every kind of item saves, reopens with equal settings and
// saves again byte for byte; stored devices meet drivers that changed; the conditional fields and
// the old record forms; damaged device records fail clearly and leave nothing half read.
#include "model/devicerecord/device_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/devicerecord/document_devices.h"
#include "model/devicerecord/tests/device_fuzz_entry.h"
#include "model/document/document_file.h"
#include "model/driver/add_device.h"
#include "model/document/tests/document_test_support.h"
#include "model/driver/tests/device_dump.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/tff/tests/tagged_file_test_support.h"
#include "platform/scoped_override.h"
#include "testing/allocation_peak.h"
#include "testing/fake_device_manager_client.h"
#include "testing/raised_count_file.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using namespace qv::testing;

// Most tests here edit one driver description text, install it, build a device from it, save the
// document and load it again under the same or another driver. Load takes no driver: the device is
// created through the document hooks in force at that moment, so the scope of each driver object
// decides which driver a stored device meets. Record forms that saving does not yield are put
// together byte by byte instead. The fixture holds the scratch folder, the last load error and a
// fixed disk answer; the final test needs none of these and checks the multiplexer collection
// alone.
const std::string kFixtures = std::string(QV_SOURCE_DIR) + "/model/driver/tests/fixtures/";

std::string FullDescription() { return ReadGolden(kFixtures + "full.dat"); }

// The full driver with another value for a key of its description ("Key=" at a line start).
std::string WithLine(std::string text, const std::string& key, const std::string& line) {
  // The newline in the search text ties the match to a line start, so a key that is the tail of a
  // longer key is not hit. The search is case-sensitive, and a key on the very first line has no
  // newline before it and counts as absent.
  const size_t at = text.find("\n" + key + "=");
  // An absent key is added at the end. The text has to end with a newline, or the new line would
  // be glued to the last one.
  if (at == std::string::npos) return text + line + "\n";
  // Searching from at + 1 steps over the newline that was matched. In "A=1\nB=2\nC=3" with key B,
  // at is 3 and end is 7, so three characters from position 4 are replaced and both newlines stay.
  // For a last line without a newline end is npos, and replace cuts the huge length at the end of
  // the text.
  const size_t end = text.find('\n', at + 1);
  return text.replace(at + 1, end - at - 1, line);
}

// The full driver without its LIN bus.
std::string WithoutLin(const std::string& text) {
  // The two keys differ only in case, and WithLine tells them apart, so both are set to 0.
  // Whichever the text lacks is appended.
  return WithLine(WithLine(text, "MaxLINFrames", "MaxLINFrames=0"), "MaxLinFrames", "MaxLinFrames=0");
}

// The full driver on the newer protocol, whose general settings documents restore.
std::string FullF6() { return WithLine(FullDescription(), "Driver", "Driver=F6"); }

// A driver list of one driver, written into the scratch folder.
class ScratchDriver : public InstalledDriver {
 public:
  // The running number gives each driver its own file, so several drivers of one test can share a
  // scratch folder without overwriting each other.
  ScratchDriver(const ScratchDirectory& scratch, const std::string& description)
      : InstalledDriver(scratch.File("driver" + std::to_string(++files_) + ".dat"), description) {}

 private:
  // Static, because the base class initializer uses it before any member of the object exists. It
  // counts over the whole test run and is not reset between tests.
  static inline int files_ = 0;
};

// Drivers are deliberately not fixture members: each test creates them locally, often in a block
// of their own, so that the driver used for saving is gone before the one used for loading is
// installed.
class DeviceRecordTest : public ::testing::Test {
 protected:
  // A document holding one device of the installed driver FULL100.
  tDevice* NewDevice(Document& document, const InstalledDriver& driver) {
    // The Id is fixed, so a description whose Id was changed gives null here. Callers check the
    // result before using it.
    TreeNode* node = AddDevice(document, driver.drivers(), "FULL100");
    return node ? document.GetDevice(node) : nullptr;
  }
  std::string Save(Document& document, const std::string& name) {
    const std::string path = scratch.File(name);
    std::string error;
    // EXPECT rather than ASSERT, since a function returning a value cannot use ASSERT. After a
    // failed save the path is still returned and the test goes on.
    EXPECT_TRUE(SaveToFileDirect(document, path, &error)) << error;
    return path;
  }
  bool Load(Document& document, const std::string& path) {
    // Several tests load more than once; clearing first keeps the message of an earlier load from
    // satisfying a later check.
    error.clear();
    return LoadKrxFile(document, path, &error);
  }
  static std::string Dump(Document& document) {
    // A lost device gives a text of its own, so a comparison of dumps fails readably and no null
    // pointer is followed.
    tDevice* device = document.GetFirstDevice();
    return device ? DeviceDump(*device).Text(document) : "(no device)";
  }

  ScratchDirectory scratch;
  std::string error;
  // Every disk query reports 2^40 bytes free, so results do not depend on the space left on the
  // machine that runs the tests.
  ScopedOverride<DiskQuery> disk_{SetDiskQuery, [](const std::string&, DiskFigures& f) {
                                    f.free_available = f.total = f.total_free = uint64_t(1) << 40;
                                    f.cluster_size = 1;
                                    f.sector_size = 512;
                                    return true;
                                  }};
};

TEST_F(DeviceRecordTest, FullDeviceSavesReopensEqualAndSavesAgainByteForByte) {
  ScratchDriver driver(scratch, FullF6());
  Document document;
  tDevice* d = NewDevice(document, driver);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(FillDevice(document, *d));
  const std::string first = Save(document, "first.krx");

  Document reopened;
  ASSERT_TRUE(Load(reopened, first)) << error;
  // Creating the device while loading must not count as an edit, or a document just opened would
  // look changed.
  EXPECT_EQ(reopened.Modified, 0);
  EXPECT_EQ(Dump(reopened), Dump(document));
  const std::string second = Save(reopened, "second.krx");
  // Equal bytes show that nothing written in the first save is lost by loading. They cannot show a
  // field that both saves leave out, which is why single values are checked as well.
  EXPECT_EQ(ReadFileBytes(second), ReadFileBytes(first));

  // What the dump does not show: buses with their frames and multiplexers, calculations, groups.
  tDevice& r = *reopened.GetFirstDevice();
  EXPECT_EQ(r.LastProgramTime, 0.0);
  ASSERT_EQ(r.CAN.size(), 2u);
  ASSERT_EQ(r.CAN[0].InFrames.size(), 2u);
  EXPECT_EQ(r.CAN[1].InFrames.size(), 1u);
  const tCANIn& gear = r.CAN[0].InFrames[0].Signals[1];
  EXPECT_STREQ(gear.MpxSignal.Name.text(), "mux");
  EXPECT_EQ(gear.MpxSignal.Factor, 0.25);
  EXPECT_EQ(gear.TypeCode, InputType::CANSignal);
  EXPECT_STREQ(r.CAN[0].InFrames[0].FrameInput.Name.text(), "can1_count");
  EXPECT_EQ(r.CAN[0].OutFrames[1].ConditionOp, 2u);
  EXPECT_EQ(r.CAN[0].OutFrames[0].Signals[0].TypeCode, 4u);
  ASSERT_EQ(r.LIN.size(), 1u);
  ASSERT_EQ(r.LIN[0].Schedule.size(), 2u);
  EXPECT_EQ(r.LIN[0].Schedule[1].Delay, 15.5);
  EXPECT_STREQ(r.LIN[0].Schedule[1].Frame.Name.text(), "Timed");
  EXPECT_TRUE(r.CAN[0].Schedule.empty());
  ASSERT_EQ(r.Calc.size(), 2u);
  EXPECT_STREQ(r.Calc[0].Sources[2].Source.text(), "Speed");
  // An empty source between filled ones keeps its place. If it were dropped in saving, "Speed"
  // would move from index 2 to index 1.
  EXPECT_TRUE(r.Calc[0].Sources[1].Source.empty());
  EXPECT_EQ(r.Calc[0].Const3, -2.0);
  ASSERT_EQ(r.SignalGroups.size(), 1u);
  ASSERT_EQ(r.SignalGroups[0].Signals.size(), 2u);
  EXPECT_STREQ(r.SignalGroups[0].Signals[1].Source.text(), "can1_speed");
  ASSERT_EQ(r.AnalogIn[0].Table.Points.size(), 3u);
  EXPECT_EQ(r.AnalogIn[0].Table.Points[2].y, 9.0);
  EXPECT_STREQ(r.AnalogIn[0].TableInput.Name.text(), "oil_t");
  EXPECT_EQ(r.MpxSlotChannel[15], 0u);
  EXPECT_EQ(r.MpxSlotSettings[15], 45u);
  // A negative value here, as in Digits below, shows that the sign survives being stored.
  EXPECT_EQ(r.DigitalIn[0].PulseUnit, -6);
  EXPECT_EQ(r.Display.Items[3].Digits, -1);
  EXPECT_STREQ(r.Record.SlowRec[0].Source.text(), "serial");
  EXPECT_EQ(r.Record.StartTrigger, 2);
  // The multiplexed channel's sub-inputs have their nodes again, and the bus nodes their frames.
  ASSERT_NE(r.AnalogIn[1].TreeNode, nullptr);
  EXPECT_EQ(r.AnalogIn[1].TreeNode->ChildCount(), r.AnalogInMpx[1].size());
  EXPECT_EQ(r.CAN[0].BusNode->Child(0)->ChildCount(), 2u);
}

// ---- drivers that changed -------------------------------------------------------------------------

std::string FullF6WithAnalogInputs(int count) {
  std::string text = WithLine(FullF6(), "AnalogInCount", "AnalogInCount=" + std::to_string(count));
  // Item keys count from 0, so AnalogIn2 describes the third input, which the count alone would
  // leave without a description.
  if (count > 2) text = WithLine(text, "AnalogIn2", "AnalogIn2=3,unused,0,0,65535,10,0,0,100,10,3,0,100");
  return text;
}

// Stored items are matched to the driver's items by position. The file holds two analog inputs and
// is opened by a driver with one and then by a driver with three.
TEST_F(DeviceRecordTest, FewerDriverItemsDropTheSurplusAndNewItemsKeepTheirDefaults) {
  std::string path;
  {
    ScratchDriver driver(scratch, FullF6());
    Document document;
    tDevice* d = NewDevice(document, driver);
    ASSERT_NE(d, nullptr);
    d->AnalogIn[0].Name = tSimpleString("first");
    d->AnalogIn[1].Name = tSimpleString("second");
    d->AnalogIn[1].Phys1 = 42;
    path = Save(document, "two.krx");
  }
  {
    ScratchDriver fewer(scratch, FullF6WithAnalogInputs(1));
    Document document;
    ASSERT_TRUE(Load(document, path)) << error;
    const tDevice& d = *document.GetFirstDevice();
    ASSERT_EQ(d.AnalogIn.size(), 1u);
    EXPECT_STREQ(d.AnalogIn[0].Name.text(), "first");
    // The dropped input must also be gone from the lookup by name, not merely from the array.
    EXPECT_EQ(d.FindInput(tSimpleString("second")), nullptr);
  }
  {
    ScratchDriver more(scratch, FullF6WithAnalogInputs(3));
    // This second document gets a newly added device of the same driver, whose third input is the
    // yardstick for defaults, so no default values have to be written into the test.
    Document fresh;
    Document document;
    ASSERT_TRUE(Load(document, path)) << error;
    const tDevice& d = *document.GetFirstDevice();
    ASSERT_EQ(d.AnalogIn.size(), 3u);
    EXPECT_STREQ(d.AnalogIn[1].Name.text(), "second");
    // The stored 42 wins over the driver's preset wherever a stored item exists; only the input
    // beyond the stored two falls back to the preset.
    EXPECT_EQ(d.AnalogIn[1].Phys1, 42.0);
    // The third input is the driver's, as a new device has it.
    const tDevice& defaults = *fresh.GetDevice(AddDevice(fresh, more.drivers(), "FULL100"));
    EXPECT_EQ(d.AnalogIn[2].Phys1, defaults.AnalogIn[2].Phys1);
    EXPECT_EQ(d.AnalogIn[2].Unit, defaults.AnalogIn[2].Unit);
    EXPECT_EQ(d.AnalogIn[2].Range100, defaults.AnalogIn[2].Range100);
    EXPECT_TRUE(d.AnalogIn[2].Name.empty());
  }
}

// Stored buses go to the CAN buses first and to the LIN bus after the stored split; buses the
// driver no longer has are read and dropped.
TEST_F(DeviceRecordTest, StoredBusesSplitIntoCanAndLinByTheStoredCount) {
  // Each bus is named after its kind and index before saving, so the names found after loading
  // tell which stored bus went where.
  const auto save_with = [&](const std::string& description, const std::string& name) {
    ScratchDriver driver(scratch, description);
    Document document;
    tDevice* d = NewDevice(document, driver);
    EXPECT_NE(d, nullptr);
    for (size_t i = 0; i < d->CAN.size(); ++i) d->CAN[i].Name = tSimpleString(("can" + std::to_string(i)).c_str());
    for (tCAN& bus : d->LIN) bus.Name = tSimpleString("lin");
    return Save(document, name);
  };
  const std::string with_lin = save_with(FullF6(), "with_lin.krx");
  const std::string without_lin = save_with(WithoutLin(FullF6()), "no_lin.krx");

  // The file "with_lin" holds can0, can1 and lin, split after two. With CANCount=1, can0 fills the
  // only CAN bus, can1 is dropped and lin still reaches the LIN bus, because the split comes from
  // the file and not from the driver. With CANCount=3 the third CAN bus has no stored partner and
  // keeps an empty name. In the last row can1 is dropped too and does not slide into the LIN bus.
  struct Case {
    const char* stored;
    std::string description;
    std::vector<std::string> can;
    std::vector<std::string> lin;
  } cases[] = {
      {"with_lin", FullF6(), {"can0", "can1"}, {"lin"}},
      {"with_lin", WithLine(FullF6(), "CANCount", "CANCount=1"), {"can0"}, {"lin"}},
      {"with_lin", WithLine(FullF6(), "CANCount", "CANCount=3"), {"can0", "can1", ""}, {"lin"}},
      {"with_lin", WithoutLin(FullF6()), {"can0", "can1"}, {}},
      // Without the split count every stored bus is a CAN bus; the LIN bus keeps its defaults.
      {"no_lin", FullF6(), {"can0", "can1"}, {""}},
      {"no_lin", WithLine(FullF6(), "CANCount", "CANCount=1"), {"can0"}, {""}},
  };
  for (const Case& c : cases) {
    ScratchDriver driver(scratch, c.description);
    Document document;
    ASSERT_TRUE(Load(document, std::string(c.stored) == "with_lin" ? with_lin : without_lin)) << error;
    const tDevice& d = *document.GetFirstDevice();
    std::vector<std::string> can, lin;
    for (const tCAN& bus : d.CAN) can.emplace_back(bus.Name.text());
    for (const tCAN& bus : d.LIN) lin.emplace_back(bus.Name.text());
    EXPECT_EQ(can, c.can) << c.stored << " " << d.CAN.size();
    EXPECT_EQ(lin, c.lin) << c.stored;
  }
}

TEST_F(DeviceRecordTest, OlderProtocolKeepsItsDriversTimingAndMultiplexerSettings) {
  ScratchDriver driver(scratch, FullDescription());  // "F6B"
  Document document;
  tDevice* d = NewDevice(document, driver);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->F6BProtocol, 1u);
  // The driver's own values are noted before they are changed. The saved device differs from them
  // in each setting checked, so a reopened device that shows them again cannot have taken the
  // changed ones. The test does not tell whether saving omits them or loading ignores them.
  const uint32_t rate_ratio = d->RateRatio;
  const tScaledFactor time_base = d->SampleCounter.TimeBase;
  d->Name = tSimpleString("old");
  d->RateRatio = rate_ratio + 3;
  d->SampleCounter.TimeBase.Set(-2, 7.0);
  d->MpxEnabled = 1;
  d->MpxSlotSettings[0] = 9;
  // The split of the stored buses is no setting: the LIN bus comes back as the LIN bus.
  ASSERT_EQ(d->LIN.size(), 1u);
  d->LIN[0].Name = tSimpleString("lin library");
  d->LIN[0].Schedule.resize(1);
  d->LIN[0].Schedule[0].Delay = 20.0;
  const std::string path = Save(document, "f6b.krx");

  Document reopened;
  ASSERT_TRUE(Load(reopened, path)) << error;
  const tDevice& r = *reopened.GetFirstDevice();
  // The name does come back, which shows that the general record is read and only certain settings
  // of it are held back.
  EXPECT_STREQ(r.Name.text(), "old");
  EXPECT_EQ(r.RateRatio, rate_ratio);
  EXPECT_EQ(r.SampleCounter.TimeBase, time_base);
  EXPECT_EQ(r.MpxEnabled, 0);
  EXPECT_EQ(r.MpxSlotSettings[0], 0u);
  EXPECT_STREQ(r.LIN[0].Name.text(), "lin library");
  ASSERT_EQ(r.LIN[0].Schedule.size(), 1u);
  EXPECT_EQ(r.LIN[0].Schedule[0].Delay, 20.0);
  // Had the split been lost along with the settings, "lin library" would have ended up on a CAN
  // bus.
  for (const tCAN& bus : r.CAN) EXPECT_TRUE(bus.Name.empty());
}

TEST_F(DeviceRecordTest, IgnoreCalibrationIsRestoredOnlyWithoutDeviceCalibration) {
  for (int use_device_calibration : {0, 1}) {
    ScratchDriver driver(scratch, WithLine(FullF6(), "UseDeviceCalibration",
                                             "UseDeviceCalibration=" + std::to_string(use_device_calibration)));
    Document document;
    tDevice* d = NewDevice(document, driver);
    ASSERT_NE(d, nullptr);
    const uint8_t created = d->IgnoreCalibration;
    // Saving the opposite of the value a new device has makes the two outcomes differ. If a new
    // device has 0, it is saved with 1: without device calibration the reopened device must show
    // 1, with it 0 again.
    d->IgnoreCalibration = created ? 0 : 1;
    const std::string path = Save(document, "calibration.krx");
    Document reopened;
    ASSERT_TRUE(Load(reopened, path)) << error;
    EXPECT_EQ(reopened.GetFirstDevice()->IgnoreCalibration, use_device_calibration == 0 ? d->IgnoreCalibration : created)
        << use_device_calibration;
  }
}

// ---- record forms that the writer does not produce --------------------------------------------

// One device element of the driver FULL100: the general record with the fields given, then the
// element's fields.
KrxBytes DeviceDocument(const std::function<void(KrxBytes&)>& general, const std::function<void(KrxBytes&)>& fields) {
  // The three numbers are root field 2 with the device list, its count of one, and field 1 of the
  // element, the general record that starts with the driver Id. Lists carry a count and no end
  // mark of their own, while each record and element is closed by End. So the End after general
  // closes that record, and the last two close the element and the root. Both callbacks must close
  // whatever they open, or the nesting shifts.
  KrxBytes k;
  k.Start().Header().Number(2).Number(1).Number(1).Text(1, "FULL100");
  general(k);
  k.End();
  fields(k);
  k.End().End();
  return k;
}

TEST_F(DeviceRecordTest, OlderAndLongerRecordsReadAsTheirReadersExpect) {
  ScratchDriver driver(scratch, FullF6());
  unsigned char points[40];
  // Five doubles, 1 to 5, make 40 bytes. A point takes two doubles, 16 bytes, so there are two
  // whole points, (1, 2) and (3, 4), and the last 8 bytes make no point.
  for (int i = 0; i < 5; ++i) StoreLEDouble(points + 8 * i, 1.0 + i);
  const KrxBytes k = DeviceDocument(
      [](KrxBytes& g) {
        // A multiplexer table of 20 rows; the first row has no settings.
        g.U8(13, 1).Number(16).Number(20);
        g.U16(1, 100).End();
        // Row n holds n and 2n, so a row landing in the wrong slot shows at once: slot 15 must
        // read 15 and 30.
        for (uint16_t row = 1; row < 20; ++row) g.U16(1, row).U16(2, uint16_t(row * 2)).End();
      },
      [&](KrxBytes& e) {
        // An analog input with the range the port outputs take and a point list of 40 bytes.
        e.Number(2).Number(1).Text(1, "oil").F64(4, {0, 5000});
        e.Number(6).Text(1, "oil").Number(6).Number(40).Raw(points, 40).End().End();
        // Port outputs of an older writer: without their scaling.
        e.Number(10).Number(3);
        // The output names the input "oil" and takes over its range of 0 to 5000, with 0 to 100 on
        // the output side and unit type 1. The second output differs in bringing its own field 3,
        // which is kept, and the third names an input that does not exist, so nothing is derived
        // for it.
        e.Text(1, "oil").End();
        e.Text(1, "oil").U8(3, 0).End();
        e.Text(1, "missing").End();
        // GPS inputs applied by their value id.
        e.Number(17).U8(1, 1).Number(128).Number(4);
        // The elements are out of order on purpose: id 256 comes first yet belongs to Inputs[1],
        // and id 1 belongs to Inputs[0]. Going by position would swap heading and speed. The
        // element without an id and the one with id 999 match no input, and neither makes the load
        // fail.
        e.U16(1, 256).Text(2, "heading").End();
        e.Text(2, "no id").End();
        e.U16(1, 1).Text(2, "speed").Text(4, "m/s").End();
        e.U16(1, 999).Text(2, "nobody").End();
        e.End();
      });
  const std::string path = scratch.File("older.krx");
  WriteFileBytes(path, k.bytes);

  Document document;
  ASSERT_TRUE(Load(document, path)) << error;
  const tDevice& d = *document.GetFirstDevice();
  EXPECT_EQ(d.MpxEnabled, 1);
  EXPECT_EQ(d.MpxSlotChannel[0], 100u);
  EXPECT_EQ(d.MpxSlotSettings[0], 0u);  // absent: kept
  EXPECT_EQ(d.MpxSlotChannel[15], 15u);
  EXPECT_EQ(d.MpxSlotSettings[15], 30u);

  const tTableData& table = d.AnalogIn[0].Table;
  ASSERT_EQ(table.Points.size(), 2u);
  EXPECT_EQ(table.Points[1].x, 3.0);
  EXPECT_EQ(table.Points[1].y, 4.0);

  const tPortOut& scaled = d.PortOut[0];
  EXPECT_EQ(scaled.Phys0, 0.0);
  EXPECT_EQ(scaled.Volt0, 0.0);
  EXPECT_EQ(scaled.Phys1, 5000.0);
  EXPECT_EQ(scaled.Volt1, 100.0);
  EXPECT_EQ(scaled.UnitType, 1u);
  EXPECT_EQ(d.PortOut[1].Phys1, 5000.0);
  EXPECT_EQ(d.PortOut[1].UnitType, 0u);  // its own field wins
  EXPECT_EQ(d.PortOut[2].Volt1, 5.0);    // no such input: the driver's values stay
  EXPECT_EQ(d.PortOut[2].UnitType, 0u);

  EXPECT_EQ(d.GPS.Enabled, 1);
  const tGPSIn& speed = d.GPS.Inputs[0];
  const tGPSIn& heading = d.GPS.Inputs[1];
  EXPECT_STREQ(speed.Name.text(), "speed");
  EXPECT_STREQ(speed.Unit.text(), "m/s");
  EXPECT_STREQ(heading.Name.text(), "heading");
  EXPECT_TRUE(heading.Unit.empty());  // what the element left out gets the element's defaults
  EXPECT_EQ(heading.Phys1, 1.0);
  EXPECT_EQ(heading.Range100, 1.0);
}

// ---- damaged records ------------------------------------------------------------------------------

TEST_F(DeviceRecordTest, DamagedDeviceRecordsFailClearlyAndLeaveNoDeviceBehind) {
  // The general record is intact in all three cases, so the device has already been recognised
  // when the damage in its later fields is met. The load must then remove it again and not leave a
  // device with half its settings.
  ScratchDriver driver(scratch, FullF6());
  struct Case {
    const char* name;
    std::function<void(KrxBytes&)> fields;
    const char* says;
  } cases[] = {
      {"unknown field", [](KrxBytes& e) { e.Number(2).Number(1).Text(1, "oil").Text(99, "x").End(); },
       "a field its own format does not define"},
      {"unknown bus field", [](KrxBytes& e) { e.Number(5).Number(1).Number(1).Text(7, "x").End().End(); },
       "a field its own format does not define"},
      {"text of a record", [](KrxBytes& e) { e.Number(11).Text(2, "not items").End(); }, "Device 1"},
  };
  for (const Case& c : cases) {
    const std::string path = scratch.File("damaged.krx");
    WriteFileBytes(path, DeviceDocument([](KrxBytes&) {}, c.fields).bytes);
    Document document;
    EXPECT_FALSE(Load(document, path)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    // The message gives the device's position, counted from 1, and its driver, so a user can tell
    // which device of a larger document is damaged.
    EXPECT_NE(error.find("Device 1 (driver \"FULL100\")"), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(document.DevicesRoot()->ChildCount(), 0u) << c.name;
  }
}

// The bus lists of a device with their count raised to what a 64 MB file allows: the reader builds
// only the elements the file holds, so the peak of what it allocates stays far below the count's.
TEST_F(DeviceRecordTest, BusListsWithADamagedCountTakeNoMoreMemoryThanTheirElements) {
  // Without the hooks there is no peak to measure, so the test is skipped and does not pass on an
  // empty figure.
  if (!AllocationPeak::Available()) GTEST_SKIP() << "no allocation hooks in this build";
  ScratchDriver driver(scratch, FullF6());
  // Each row gives one list of an otherwise filled device kWrittenCount elements. Only after
  // saving is the count in the file raised, so the file has far fewer elements than it claims.
  const std::vector<std::pair<const char*, std::function<void(tDevice&)>>> rows = {
      {"received frames", [](tDevice& d) { d.CAN[0].InFrames.resize(kWrittenCount); }},
      {"signals of a received frame", [](tDevice& d) { d.CAN[0].InFrames[0].Signals.resize(kWrittenCount); }},
      {"sent frames", [](tDevice& d) { d.CAN[0].OutFrames.resize(kWrittenCount); }},
      {"signals of a sent frame", [](tDevice& d) { d.CAN[0].OutFrames[0].Signals.resize(kWrittenCount); }},
      {"schedule", [](tDevice& d) { d.LIN[0].Schedule.resize(kWrittenCount); }},
  };
  for (const auto& [array, fill] : rows) {
    SCOPED_TRACE(array);
    std::string path;
    {
      Document document;
      tDevice* d = NewDevice(document, driver);
      ASSERT_NE(d, nullptr);
      ASSERT_TRUE(FillDevice(document, *d));
      // The rows index the first frame of each kind and the first LIN bus, so these must exist
      // before fill runs.
      ASSERT_FALSE(d->CAN[0].InFrames.empty());
      ASSERT_FALSE(d->CAN[0].OutFrames.empty());
      ASSERT_FALSE(d->LIN.empty());
      fill(*d);
      path = Save(document, "raised.krx");
    }
    uint64_t small_size = 0;
    ASSERT_TRUE(RaiseCountInFile(path, small_size));
    uint64_t peak = 0;
    bool opened = false;
    {
      // The document is created before the measurement starts, and the peak is read before the
      // document is destroyed, so the figure covers the load itself.
      Document read;
      AllocationPeak allocation;
      opened = Load(read, path);
      peak = allocation.Bytes();
    }
    // The raised file is large, so it is removed before the checks and does not pile up over the
    // five rows.
    std::filesystem::remove(path);
    // The limit is 16 MiB, 16777216 bytes, plus twice small_size. Reserving room for the claimed
    // count in advance would go beyond it.
    EXPECT_LT(peak, (uint64_t{16} << 20) + 2 * small_size);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(DeviceRecordTest, WithoutDriverListDevicesCannotBeOpenedOrSaved) {
  std::string path;
  {
    ScratchDriver driver(scratch, FullF6());
    Document document;
    ASSERT_NE(NewDevice(document, driver), nullptr);
    path = Save(document, "device.krx");
  }
  // The file had to be written while a driver was installed. From here on the hooks are empty, so
  // the load finds device records but nothing that could create a device.
  ScopedOverride<DocumentHooks> none(SetDocumentHooks, {});
  Document document;
  EXPECT_FALSE(Load(document, path));
  EXPECT_EQ(error, "The document holds devices, but no driver list is available to create them.");
  EXPECT_EQ(document.DevicesRoot()->ChildCount(), 0u);
}

TEST_F(DeviceRecordTest, DocumentDevicesLetDocumentsHoldDevicesForTheirLifeOnly) {
  std::string path;
  {
    ScratchDriver driver(scratch, FullF6());
    Document document;
    ASSERT_NE(NewDevice(document, driver), nullptr);
    path = Save(document, "device.krx");
  }
  // With the hooks emptied first, the successful load below can only be due to the DocumentDevices
  // object.
  ScopedOverride<DocumentHooks> none(SetDocumentHooks, {});
  {
    // The order of declaration matters: DocumentDevices is given the client's address, so the
    // client must be destroyed after it. The document comes last and is gone before either.
    FakeDeviceManagerClient client;
    client.AddDriverText(scratch.File("reader.dat"), FullF6());
    DocumentDevices devices(&client);
    devices.drivers().ReadDriverList();
    Document document;
    EXPECT_TRUE(Load(document, path)) << error;
    EXPECT_EQ(document.DevicesRoot()->ChildCount(), 1u);
  }
  // The same file that opened a moment ago is refused with the message for a missing driver list,
  // so the end of the DocumentDevices object has taken its handlers away again.
  Document document;
  EXPECT_FALSE(Load(document, path));
  EXPECT_EQ(error, "The document holds devices, but no driver list is available to create them.");
}

TEST_F(DeviceRecordTest, UnknownDriverIsNamed) {
  std::string path;
  {
    ScratchDriver driver(scratch, FullF6());
    Document document;
    ASSERT_NE(NewDevice(document, driver), nullptr);
    path = Save(document, "device.krx");
  }
  // This driver differs from the saved one in its Id alone, which shows that a stored device finds
  // its driver by Id and that an otherwise equal driver is not accepted in its place.
  ScratchDriver other(scratch, WithLine(FullF6(), "Id", "Id=OTHER"));
  Document document;
  EXPECT_FALSE(Load(document, path));
  EXPECT_EQ(error, "The document holds a device of the unknown driver \"FULL100\".");
}

// ---- what the writer leaves out ---------------------------------------------------------------------

TEST(MultiplexerDescriptions, EachMultiplexerOnceInSignalOrder) {
  tCANInFrame frame;
  frame.Signals.resize(4);
  // The signals name the multiplexers b, none, a and b. The empty name adds no entry and the
  // second b is a repeat, so two entries remain. Their order is b before a, that of first
  // appearance, which sorting by name would reverse.
  frame.Signals[0].Signal.MpxName = tSimpleString("b");
  frame.Signals[0].MpxSignal.Name = tSimpleString("b");
  frame.Signals[1].Signal.MpxName = tSimpleString("");
  frame.Signals[2].Signal.MpxName = tSimpleString("a");
  frame.Signals[2].MpxSignal.Name = tSimpleString("a");
  frame.Signals[3].Signal.MpxName = tSimpleString("b");
  frame.Signals[3].MpxSignal.Name = tSimpleString("b");
  // The list starts with three entries, more than the result needs, so the check for two also
  // proves that old entries are not left behind.
  std::vector<tCanDataChan> list(3);
  CollectMultiplexerDescriptions(frame, list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0].Name.text(), "b");
  EXPECT_STREQ(list[1].Name.text(), "a");
}

}  // namespace
}  // namespace qv
