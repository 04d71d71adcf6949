// The parameter-set exports: the report against golden files, the ".can" description read back
// through the CAN reader, the ".xy" file against its layout, the dispatcher, and failed writes that
// must leave an older file as it was.
#include "deviceops/paramexport/parameter_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "deviceops/paramexport/kurvoskriber_layout.h"
#include "model/can/can_description.h"
#include "model/device/device.h"
#include "model/document/document.h"
#include "model/settings/config.h"
#include "model/tff/tagged_file.h"
#include "model/tff/tagged_file_format.h"
#include "platform/safe_file.h"
#include "testing/device_builder.h"
#include "testing/expected_bytes.h"
#include "testing/file_call_failure.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

// Reports a failed read with EXPECT because ASSERT cannot be used in a function that returns a
// value; the caller then goes on with whatever bytes holds.
std::string Read(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
  return bytes;
}

// Directory iteration has no fixed order, so the names are sorted to make them comparable with a
// literal list. The tests use this to see that nothing is left beside the expected files.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Fills the list with consecutive numbers: first 0x40 and count 32 give 0x40 to 0x5F.
void Channels(SimpleVector<int>& list, int first, int count) {
  list.SetSize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) list[static_cast<size_t>(i)] = first + i;
}

// Takes the points as pairs, raw value then physical value. XyChannel and the file itself use
// another order, both raw values before both physical ones.
void Points(tInput& in, double raw0, double phys0, double raw1, double phys1, const char* unit) {
  in.ScaleRaw0 = raw0, in.ScalePhys0 = phys0, in.ScaleRaw1 = raw1, in.ScalePhys1 = phys1;
  in.Unit = tSimpleString(unit);
}

void RefPoints(tInput& in, double raw0, double value0, double raw1, double value1, const char* unit) {
  in.RefRaw0 = raw0, in.RefValue0 = value0, in.RefRaw1 = raw1, in.RefValue1 = value1;
  in.RefUnit = tSimpleString(unit);
}

// The full test device in a saved document, with characteristics that show each rule of the
// report: a falling one, a degenerate one, one whose factor needs all 15 digits, and one output
// whose first flag is set.
class ParameterExportTest : public ::testing::Test {
 protected:
  ParameterExportTest() : device(testing::BuildFullDevice()) {
    // The second dot is deliberate test data: the CAN description's name is cut at the first dot
    // and must come out as "plant".
    document.FileName = "/data/plant.test.krx";
    document.Untitled = false;
    // The device only points to the document, so the fixture has to keep both alive. The file name
    // in the report and the description's name are found through this pointer.
    device->Window = &document;
    device->Name = tSimpleString("Bench rig");
    device->Port = tSimpleString("/dev/ttyS0");
    device->Id = tSimpleString("MX40P");
    Channels(device->MpcChannels, 0x40, 32);
    Channels(device->ConstChannels, 0x100, 4);
    device->ActivateUnusedInput = 1;  // every named input gets a channel, f1 one of the constants
    tAnalogIn& oil = device->AnalogIn[0];
    Points(oil, 0, 150, 65535, -50, "\xb0" "C");  // falling: 150 at raw 0
    RefPoints(oil, 0, 0, 65535, 10, "V");
    // The working range differs from the characteristic's ends, 150 and -50, so an export that
    // mixed them up would not match.
    oil.Range0 = -20, oil.Range100 = 120;
    Points(device->AnalogIn[1], 5, 0, 5, 100, "bar");  // both points at raw 5
    // The factor is 1 / 3, which has no finite decimal form.
    Points(device->Calc[0], 0, 0, 3, 1, "m");
    // The cast selects the Reserved member of tOutput itself. The output heading of the report
    // depends on it: another test clears it and expects the heading to vanish.
    static_cast<tOutput&>(device->AnalogOut[0]).Reserved = 1;
    // The output kinds as device creation gives them.
    device->AnalogOut[0].TypeCode = 1;
    device->DigitalOut[0].TypeCode = 2;
    device->Display.Items[0].TypeCode = 3;
    device->PortOut[0].TypeCode = 6;
    device->CAN[0].OutFrames[0].Signals[0].TypeCode = 4;
    device->LogicOut[0].TypeCode = 9;
  }

  // The written file.
  std::string Export(int32_t filter_index, const std::string& name) {
    // Goes through the dispatcher, so the channels are assigned before the chosen writer runs. A
    // failed export is reported, and the read that follows then fails as well.
    const std::string path = scratch.File(name);
    EXPECT_TRUE(ExportParameterSet(*device, path, filter_index)) << name;
    return Read(path);
  }

  // Members are destroyed in reverse order, so the device goes before the document it points to,
  // and the scratch directory goes last.
  testing::ScratchDirectory scratch;
  Document document;
  std::unique_ptr<tDevice> device;
};

// The golden reports name the program version as "{version}".
std::string GoldenReport(const std::string& name) {
  // Only the first mark is replaced, and a file without one is compared as it stands. The mark
  // lets the golden files stay unchanged when the program version changes.
  std::string text = Read(std::string(QV_SOURCE_DIR) + "/deviceops/paramexport/tests/data/" + name);
  const std::string mark = "{version}";
  if (const size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), Config.version_text);
  return text;
}

TEST_F(ParameterExportTest, ReportOfAFullDeviceMatchesItsGoldenFile) {
  EXPECT_EQ(Export(kParameterReport, "full.txt"), GoldenReport("full_device_report.txt"));
}

TEST(ParameterReport, DeviceWithoutInputsOrDocumentMatchesItsGoldenFile) {
  testing::ScratchDirectory scratch;
  tDevice empty;
  empty.UpdateInputList();
  empty.UpdateOutputList();
  // A device with nothing to list still gets a report, whereas the CAN description refuses such a
  // device.
  ASSERT_TRUE(ExportParameterSet(empty, scratch.File("empty.txt"), kParameterReport));
  EXPECT_EQ(Read(scratch.File("empty.txt")), GoldenReport("empty_device_report.txt"));
}

TEST_F(ParameterExportTest, ReportListsOutputsWithoutHeadingWhenNoFirstFlagIsSetAndOmitsUntitledFile) {
  // Undoes two settings of the fixture: the flag that brings the output heading, and the saved
  // state of the document, without which its file name counts as empty.
  static_cast<tOutput&>(device->AnalogOut[0]).Reserved = 0;
  document.Untitled = true;
  const std::string report = Export(kParameterReport, "report.txt");
  EXPECT_EQ(report.find("OUTPUT"), std::string::npos);
  EXPECT_EQ(report.find("File"), std::string::npos);
  // The input heading must follow the first line after a single blank line, so the omitted file
  // line leaves no gap.
  EXPECT_NE(report.find(")\r\n\r\nINPUT SIGNALS\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nOutput        : Analog #1\r\nSource        : ai0\r\n"), std::string::npos);
}

TEST_F(ParameterExportTest, OtherFilterIndexesWriteNothing) {
  // 0 and 4 lie directly beside the valid indexes 1 to 3.
  for (int32_t index : {0, 4, -1}) {
    EXPECT_FALSE(ExportParameterSet(*device, scratch.File("x"), index)) << index;
  }
  EXPECT_TRUE(FilesIn(scratch.path()).empty());
}

// ---- the CAN description ------------------------------------------------------------------------

// The format block of CAN description files, written as it stands after the magic.
constexpr unsigned char kCanFormatBlock[78] = {
    0x4d, 0x80, 0x06, 0x02, 0x28, 0x03, 0x02, 0x21, 0x03, 0x04, 0x21, 0x01, 0x02, 0x21, 0x21, 0x01,
    0x03, 0x30, 0x30, 0x32, 0x01, 0x02, 0x21, 0x33, 0x13, 0x02, 0x13, 0x05, 0x80, 0x84, 0x80, 0x80,
    0x30, 0x02, 0x0b, 0x01, 0x06, 0x02, 0x13, 0x02, 0x13, 0x07, 0x80, 0x80, 0x84, 0x80, 0x80, 0x34,
    0x30, 0x02, 0x13, 0x02, 0x13, 0x07, 0x80, 0x80, 0x80, 0x30, 0x34, 0x30, 0x30, 0x02, 0x13, 0x0c,
    0x80, 0x80, 0x80, 0x30, 0x30, 0x30, 0x30, 0x83, 0x80, 0x81, 0x80, 0x34, 0xcc, 0x0e};

// A device whose only named inputs are n calculated signals "s1" to "sn".
std::unique_ptr<tDevice> DeviceWithSignals(uint32_t n) {
  auto d = std::make_unique<tDevice>();
  // One element more than the named signals, left unnamed below, so each device also tests that
  // such inputs are skipped. With n = 0 it is the only element, which gives a device without a
  // named input.
  d->Calc.resize(n + 1);
  for (uint32_t i = 0; i < n; ++i) {
    testing::NameInput(d->Calc[i], ("s" + std::to_string(i + 1)).c_str(), InputType::Calculated, i);
    // The second point rises with i, so each signal has its own factor, (10 + i) / 65535, while
    // the offset stays 10. The ranges differ too, which makes swapped signals visible.
    Points(d->Calc[i], 0, 10, 65535, 20 + i, "kPa");
    d->Calc[i].Range0 = -1.0 - i, d->Calc[i].Range100 = 100.0 + i;
  }
  d->Calc[n].Name = tSimpleString();  // unnamed inputs are skipped
  // The lists are built last, after the elements exist and have their names; the exports walk
  // Inputs and not Calc.
  d->UpdateInputList();
  d->UpdateOutputList();
  return d;
}

TEST(CanDescriptionExport, ReadsBackFourSignalsToAMessage) {
  struct Case {
    uint32_t signals;
    std::vector<uint8_t> lengths;
  };
  // One signal gives a short message, 8 fill two messages exactly and must not add an empty third,
  // and 9 spill a single signal into a third message of 2 bytes.
  for (const Case& c : {Case{1, {2}}, Case{8, {8, 8}}, Case{9, {8, 8, 2}}}) {
    SCOPED_TRACE(c.signals);
    testing::ScratchDirectory scratch;
    auto device = DeviceWithSignals(c.signals);
    const std::string path = scratch.File("signals.can");
    ASSERT_TRUE(ExportParameterSet(*device, path, kParameterCan));

    const std::string bytes = Read(path);
    // 4 bytes of magic and 78 of format block must be there before they are compared.
    ASSERT_GE(bytes.size(), 82u);
    EXPECT_EQ(bytes.substr(0, 4), std::string(reinterpret_cast<const char*>(kTffMagic), 4));
    EXPECT_EQ(bytes.substr(4, 78), std::string(reinterpret_cast<const char*>(kCanFormatBlock), 78));

    tCanData data;
    TffInfo header;
    std::string error;
    ASSERT_TRUE(ReadCanDataFile(path, data, &header, 0, 0, &error)) << error;
    EXPECT_EQ(header.creator, "KORAX");
    EXPECT_EQ(header.Major(), 1);
    EXPECT_EQ(header.Minor(), 0);
    EXPECT_EQ(header.Build(), 1);
    // In the header each text stands behind its field number and one length byte; 0x17 is 23, the
    // length of the company name.
    const std::string created_by = "Created by KORAX V" + Config.version_text + "." + std::to_string(Config.build);
    // The header's creator text (field 4) after its company (field 3).
    EXPECT_NE(bytes.find("\x03\x17Quorvik Davidizizu GmbH\x04" + std::string(1, char(created_by.size())) + created_by),
              std::string::npos);
    EXPECT_EQ(std::string(data.Comment.text()), created_by);
    EXPECT_EQ(std::string(data.Manufacturer.text()), "Quorvik Davidizizu GmbH");
    EXPECT_TRUE(data.Name.empty());  // no document
    EXPECT_EQ(data.Version, (tCanDataVersion{1, 0, 0}));
    EXPECT_EQ(data.Baudrate, 500000u);

    ASSERT_EQ(data.Frames.size(), c.lengths.size());
    // Counts signals across the messages, because names, factors and ranges run on from one
    // message to the next while the start bits begin again at 0.
    uint32_t next = 0;
    for (uint32_t j = 0; j < data.Frames.size(); ++j) {
      const tCanDataFrame& message = data.Frames[j];
      EXPECT_EQ(std::string(message.Name.text()), "Message" + std::to_string(j + 1));
      EXPECT_EQ(message.Type, 0);
      EXPECT_EQ(message.Identifier, 0x300 + j);
      EXPECT_EQ(message.Length, c.lengths[j]);
      EXPECT_EQ(message.Access, 3);
      // The lengths are in bytes and each signal takes two, so a length of 8 stands for four
      // signals.
      ASSERT_EQ(message.Signals.size(), c.lengths[j] / 2u);
      for (uint32_t s = 0; s < message.Signals.size(); ++s, ++next) {
        const tCanDataChan& signal = message.Signals[s];
        EXPECT_EQ(std::string(signal.Name.text()), "s" + std::to_string(next + 1));
        EXPECT_EQ(signal.StartBit, 16 * s);
        EXPECT_EQ(signal.BitLength, 16);
        EXPECT_EQ(signal.ByteOrder, 0);
        EXPECT_EQ(signal.Format, 0);
        // For the first signal the points (0, 10) and (65535, 20) give 10 / 65535; the next one
        // ends at 21 and gives 11 / 65535.
        EXPECT_DOUBLE_EQ(signal.Factor, (10.0 + next) / 65535.0);
        EXPECT_EQ(signal.Offset, 10.0);
        EXPECT_EQ(std::string(signal.Unit.text()), "kPa");
        EXPECT_EQ(signal.Min, -1.0 - next);
        EXPECT_EQ(signal.Max, 100.0 + next);
        EXPECT_TRUE(signal.MpxName.empty());
      }
    }
    // Together with the lengths this shows that no signal was lost or written twice.
    EXPECT_EQ(next, c.signals);

    // The CAN library takes the file as one of this program's own.
    tCanData loaded;
    ASSERT_TRUE(LoadCanDataDescription(loaded, path, 0, 0, &error)) << error;
    EXPECT_EQ(loaded.Frames.size(), c.lengths.size());
  }
}

TEST_F(ParameterExportTest, CanDescriptionIsNamedAfterTheDocumentAndKeepsDegenerateInputsRange) {
  const std::string path = scratch.File("plant.can");
  ASSERT_TRUE(ExportParameterSet(*device, path, kParameterCan));
  tCanData data;
  ASSERT_TRUE(ReadCanDataFile(path, data));
  EXPECT_EQ(std::string(data.Name.text()), "plant");
  // Points into data, which is not changed after the search, so the pointer stays valid for the
  // checks below.
  const tCanDataChan* ai1 = nullptr;
  for (const tCanDataFrame& message : data.Frames) {
    for (const tCanDataChan& signal : message.Signals) {
      if (std::string(signal.Name.text()) == "ai1") ai1 = &signal;
    }
  }
  ASSERT_NE(ai1, nullptr);
  // Both points of this input lie at raw 5, so no slope exists: the raw value passes unchanged and
  // the unit is dropped, since it would not fit raw numbers. The range is still the input's own.
  EXPECT_EQ(ai1->Factor, 1.0);
  EXPECT_EQ(ai1->Offset, 0.0);
  EXPECT_TRUE(ai1->Unit.empty());
  EXPECT_EQ(ai1->Min, 0.0);
  EXPECT_EQ(ai1->Max, 65535.0);
}

TEST(CanDescriptionExport, DeviceWithoutNamedInputsFailsAndKeepsAnOlderFile) {
  testing::ScratchDirectory scratch;
  auto device = DeviceWithSignals(0);
  std::string error;
  EXPECT_FALSE(ExportParameterSet(*device, scratch.File("none.can"), kParameterCan, &error));
  EXPECT_EQ(error, kNoNamedInputText);
  // The first call had no older file to keep, this part has one. The folder listing afterwards
  // covers both, since it would also show a "none.can".
  ASSERT_TRUE(ReplaceFileContents(scratch.File("old.can"), "older"));
  EXPECT_FALSE(ExportParameterSet(*device, scratch.File("old.can"), kParameterCan));
  EXPECT_EQ(FilesIn(scratch.path()), std::vector<std::string>{"old.can"});
  EXPECT_EQ(Read(scratch.File("old.can")), "older");
}

// ---- the Kurvoskriber file ----------------------------------------------------------------------

struct XyChannel {
  uint32_t channel;
  // The order matters for the brace lists in the tests: both raw values, then both physical ones.
  double raw0, raw1, phys0, phys1, minimum, maximum;
  std::string name, unit;
};

// Builds the file from literal offsets instead of the writer's size constants, so a wrong constant
// cannot cancel itself out. Without channels the size is 64 + 4 + 2 + 311 + 4 + 1555 + 4 = 1944.
std::string ExpectedXy(const std::string& port, const std::string& driver_id, const std::vector<XyChannel>& channels) {
  const size_t c = channels.size();
  testing::ExpectedBytes g(1944 + 232 * c);
  g.Bytes(0, "Kurvoskriber V1.0");
  // The block length leaves out its own four bytes: one channel gives 2 + 311 + 232 = 545.
  g.U32(64, static_cast<uint32_t>(2 + 311 + 232 * c));
  g.U16(68, 1);
  g.Text(70, port, 21);
  // The port field of 21 bytes and a gap of 24 come first, hence 45. The channel count takes the
  // last two of the 311 bytes, hence 309.
  g.Text(70 + 45, driver_id, 81);
  g.U16(70 + 309, static_cast<uint16_t>(c));
  for (size_t k = 0; k < c; ++k) {
    const XyChannel& e = channels[k];
    // The first channel record starts behind the device record, at 70 + 311 = 381.
    const size_t r = 381 + 232 * k;
    g.U16(r, 2);
    // Nothing is placed at r + 6 to r + 9, where the writer puts the type code and the flags, both
    // 0 by default.
    g.U32(r + 2, e.channel);
    g.F64(r + 10, 0.0);
    g.F64(r + 18, 65535.0);
    // Four doubles take 32 bytes, so the second copy of the characteristic starts 32 bytes after
    // the first and the minimum follows at 26 + 64 = 90.
    for (size_t again : {size_t{0}, size_t{32}}) {
      g.F64(r + 26 + again, e.raw0);
      g.F64(r + 34 + again, e.raw1);
      g.F64(r + 42 + again, e.phys0);
      g.F64(r + 50 + again, e.phys1);
    }
    g.F64(r + 90, e.minimum);
    g.F64(r + 98, e.maximum);
    g.Text(r + 148, e.name, 21);
    g.Text(r + 169, e.name, 21);
    g.Text(r + 190, e.unit, 21);
    g.Text(r + 211, e.unit, 21);
  }
  // The offset of block 2's length field; the block's content starts four bytes later, and the end
  // mark takes the last four bytes of the file.
  const size_t block2 = 381 + 232 * c;
  g.U32(block2, 1555);
  g.U16(block2 + 4, 1);
  g.U16(block2 + 6, 1);
  g.U16(block2 + 12, 10);
  g.U32(block2 + 4 + 1555, 0);
  return g.bytes();
}

TEST(KurvoskriberFile, WritesOneRecordPerNamedInputWithAChannelAndCutsLongTexts) {
  testing::ScratchDirectory scratch;
  tDevice d;
  d.Port = tSimpleString("/dev/serial/by-id/usb-logger");  // 28 characters, cut to 20
  d.Id = tSimpleString(std::string(90, 'i').c_str());      // cut to 80
  d.Calc.resize(4);
  // Two inputs of one name are both written; an input without a channel is not recorded.
  const char* names[] = {"speed", "speed", "not recorded", "a name longer than twenty"};
  // 0x8000 shows that a channel number with its high bit set is stored unchanged, and 0 is the
  // value that keeps an input out of the file.
  const uint32_t channels[] = {0x41, 0x8000, 0, 7};
  // Written out: g++ folds 0.0 - i for an integer i into -i, which is -0.0, not 0.0, for i = 0.
  const double minima[] = {0.0, -1.0, -2.0, -3.0};
  for (uint32_t i = 0; i < 4; ++i) {
    testing::NameInput(d.Calc[i], names[i], InputType::Calculated, i);
    // Raw and physical values differ from input to input, so a record filled from the wrong input
    // would not match. The last unit has 22 characters and is cut to 20.
    Points(d.Calc[i], 100 + i, 1, 200 + i, 2 + i, i == 3 ? "a unit of twenty-two c" : "km/h");
    d.Calc[i].Range0 = minima[i], d.Calc[i].Range100 = 50.0 + i;
  }
  d.UpdateInputList();
  d.UpdateOutputList();
  // The channel numbers as given; the dispatcher would assign them afresh.
  for (uint32_t i = 0; i < 4; ++i) d.Calc[i].Channel = channels[i];
  ASSERT_TRUE(WriteKurvoskriberFile(d, scratch.File("device.xy")));
  EXPECT_TRUE(testing::SameBytes(Read(scratch.File("device.xy")),
            ExpectedXy("/dev/serial/by-id/usb-logger", std::string(90, 'i'),
                       {{0x41, 100, 200, 1, 2, 0, 50, "speed", "km/h"},
                        {0x8000, 101, 201, 1, 3, -1, 51, "speed", "km/h"},
                        {7, 103, 203, 1, 5, -3, 53, "a name longer than twenty", "a unit of twenty-two c"}})));
}

TEST(KurvoskriberFile, DeviceWithoutChannelsGivesTheBareFile) {
  testing::ScratchDirectory scratch;
  tDevice d;
  d.UpdateInputList();
  // No channel is no error here: the device record counts 0 and block 2 follows it directly.
  ASSERT_TRUE(ExportParameterSet(d, scratch.File("bare.xy"), kParameterXy));
  EXPECT_TRUE(testing::SameBytes(Read(scratch.File("bare.xy")), ExpectedXy("", "", {})));
}

TEST_F(ParameterExportTest, KurvoskriberFileTakesTheAssignedChannels) {
  const std::string bytes = Export(kParameterXy, "full.xy");
  size_t recorded = 0;
  // Repeats the writer's own condition, name and channel both present; each true result adds 1.
  for (const tInput* in : device->Inputs) recorded += !in->Name.empty() && in->Channel != 0;
  // Without this check a device that got no channels would pass the size comparison too.
  ASSERT_GT(recorded, 0u);
  ASSERT_EQ(bytes.size(), 1944 + 232 * recorded);
  EXPECT_EQ(LoadLE16(bytes.data() + 70 + 309), recorded);
  // Building a string from the pointer stops at the first zero byte, which the fixed-width field
  // is sure to contain.
  EXPECT_EQ(std::string(bytes.data() + 70), "/dev/ttyS0");
  EXPECT_EQ(std::string(bytes.data() + 70 + 45), "MX40P");
}

TEST(FixedText, CutsToTheWidthLessOneAndZeroFillsTheField) {
  struct Case {
    std::string text;
    unsigned width;
    std::string field;
  };
  // Width 1 leaves room for the closing zero only, and a text as long as the field loses its last
  // character. The expected fields need explicit lengths, because a plain literal would end at its
  // first zero.
  for (const Case& c : {Case{"abc", 1, std::string(1, '\0')}, Case{"abc", 4, std::string("abc\0", 4)},
                        Case{"abcd", 4, std::string("abc\0", 4)}, Case{"ab", 5, std::string("ab\0\0\0", 5)}}) {
    // Starts from 'x' so that bytes the function failed to clear would show.
    std::string field(c.width, 'x');
    CopyFixedText(field.data(), c.text, c.width);
    EXPECT_EQ(field, c.field) << c.text << " in " << c.width;
  }
}

// ---- failed writes ------------------------------------------------------------------------------

TEST_F(ParameterExportTest, EveryFailedFileCallFailsTheExportAndKeepsTheOlderFile) {
  for (int32_t format : {kParameterReport, kParameterCan, kParameterXy}) {
    SCOPED_TRACE(format);
    const std::string path = scratch.File("older");
    std::string written;
    std::string error;
    // The three functions put the older file back, run the export, and judge the result. failure
    // is empty for a run in which no call was made to fail.
    const size_t calls = testing::FailEachFileCall(
        [&] { ASSERT_TRUE(ReplaceFileContents(path, "older export")); },
        [&] {
          // Emptied for each run, so that a message from an earlier failure cannot satisfy the
          // checks below.
          error.clear();
          return ExportParameterSet(*device, path, format, &error);
        },
        [&](std::optional<testing::InjectedFailure> failure, bool reported) {
          SCOPED_TRACE(failure ? failure->Describe() : "no failure");
          if (!failure) {
            ASSERT_TRUE(reported);
            // Kept for the check after the loop that an undisturbed export really replaced the
            // older content.
            written = Read(path);
            return;
          }
          EXPECT_FALSE(reported);
          // The reason names the file and what the system said.
          EXPECT_NE(error.find(scratch.path()), std::string::npos) << error;
          EXPECT_NE(error.find(": "), std::string::npos) << error;
          EXPECT_EQ(Read(path), "older export");
          // A temporary file left behind by a failed write would show up here as a second name.
          EXPECT_EQ(FilesIn(scratch.path()), std::vector<std::string>{"older"});
        });
    EXPECT_GE(calls, 4u);  // create, write, flush and rename at least
    EXPECT_NE(written, "older export");
  }
}

TEST_F(ParameterExportTest, MissingFolderFailsEveryFormat) {
  for (int32_t format : {kParameterReport, kParameterCan, kParameterXy}) {
    std::string error;
    // The parent folder does not exist, so each writer fails at the file system, and the final
    // listing shows that none of them created the folder.
    EXPECT_FALSE(ExportParameterSet(*device, scratch.File("missing/export"), format, &error)) << format;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  }
  EXPECT_TRUE(FilesIn(scratch.path()).empty());
}

}  // namespace
}  // namespace qv
