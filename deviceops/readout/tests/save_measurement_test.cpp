// Saving a simulated logger's recording as documents: the measurements built from the parameter set
// and the channel table, separate documents with numbered names, one document with its segment
// information, the chunked copy with progress and cancel, the disk-space question, the fallbacks for
// an unusable parameter document and the read-out script. The written documents are read back
// through the import library's reader and compared with the logger's bytes.

#include "deviceops/readout/save_measurement.h"
#include "deviceops/readout/read_measurement_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "model/devicerecord/document_devices.h"
#include "model/document/document_file.h"
#include "model/driver/add_device.h"
#include "model/driver/driver_directory.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/settings/settings.h"
#include "platform/byte_order.h"
#include "platform/day_count_date.h"
#include "platform/desktop_text.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/fake_device_manager_client.h"
#include "testing/krx_read_back.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_client.h"
#include "testing/simulated_logger_memory.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::SimulatedLoggerClient;
using testing::SimulatedLoggerMemory;

// Returns one analog input line for the driver text. The input's index n goes into the key and its
// channel follows the equals sign, so Analog(2, 3) gives "AnalogIn2=3,...". The channel is one
// more than the index throughout LoggerDescription, which is why warnings about channel 3 name the
// third input.
std::string Analog(int n, int channel) {
  return "AnalogIn" + std::to_string(n) + "=" + std::to_string(channel) + ",unused,0,0,65535,10,0,0,100,10,3,0,100\n";
}

// A logger with five analog inputs, two digital inputs and trigger items (a device keeps its
// recording lists in documents together with its trigger items).
std::string LoggerDescription() {
  // SetUp searches this text for "Id=MX40R" to derive a second driver, so the Id line has to stay
  // in exactly this form. The analog inputs are on channels 1 to 5 and the digital ones on 20 and
  // 21; tests that need an unknown channel pick numbers outside these.
  return "[Info]\nId=MX40R\nDriver=F6B\n[English]\nShortName=MX40R\nLongName=MX40 Logger\n[Properties]\n"
         "AnalogInCount=5\n" +
         Analog(0, 1) + Analog(1, 2) + Analog(2, 3) + Analog(3, 4) + Analog(4, 5) +
         "TrigCount=2\nDigitalInCount=2\nDigitalIn0=20,,,,,,,,,,,0xFFFF,,,,,,0.5,\nDigitalIn1=21,,,,,,,,,,,100,,,,,,2.5,\n";
}

// Reads in binary mode so that no byte of a sample is translated. A file that cannot be opened
// gives an empty string, so a comparison with expected bytes fails instead of throwing.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}


// Deterministic sample bytes for one area.
std::string Pattern(uint32_t seed, uint32_t length) {
  // Each byte is seed * 31 + i * 7, cut to eight bits: seed 1 begins 31, 38, 45. Since 7 is odd,
  // an area runs through all 256 values before it repeats, and two seeds give the same bytes only
  // if they differ by a multiple of 256. The 24 areas of a twelve-block recording therefore each
  // start with another byte.
  std::string bytes(length, '\0');
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((seed * 31 + i * 7) & 0xFF);
  return bytes;
}

// What Build puts into the simulated logger. Tests set single fields with designated initializers,
// which C++ accepts only in declaration order, so moving a field here breaks those calls. The
// defaults describe a logger whose configuration block agrees with its parameter document.
struct Recording {
  uint32_t blocks = 12;
  bool mx40p = false;
  bool empty_parameter_document = false;  // the parameter set then lies on the PC only
  uint16_t device_number = 0;
  std::vector<std::string> fast = {"oil", "speed"};
  std::vector<std::string> slow = {"oil", "speed", "temp"};
  // The channels the logger's configuration block lists; by default those the parameter document
  // programmed for the lists above.
  std::optional<std::vector<uint8_t>> logger_fast, logger_slow;
  // The logger of "MX40RM", whose first analog input is multiplexed: its first sub-input, "oil_a",
  // records on a channel of the logger's calculated channels.
  bool multiplexed = false;
};

// Builds a simulated logger with a real parameter document in it, reads its memory description and
// leaves an open handle. A test calls Build first, then Request, which points into the members
// filled by Build, and finally compares the saved files with LoggerBytes. Calling Build again
// replaces the memory and the client, and with them the handle.
class SaveMeasurementTest : public ::testing::Test {
 protected:
  // Two channels of two bytes make a row of 4 bytes, and the ratio of 2 puts two rows into a
  // frame: 2 * 2 * 2 = 8. Tests therefore divide fast byte counts by 4, not by 8, to get samples.
  static constexpr uint32_t kFastFrame = 8;   // 2 fast channels at ratio 2
  static constexpr uint32_t kSlowRecord = 6;  // 3 channels in the slow cycle
  // Each block takes 1024 bytes, the first half for fast data and the second for slow data. From
  // 0x10000 on, 512 blocks fit below 0x90000, where the configured fast area ends; the largest
  // recording used here has 257.
  static constexpr uint32_t kBlockStride = 0x400;

  // Registers the two drivers before the list is read, so that both can be found by AddDevice. The
  // document scope is created last, because it works on the driver directory that has just been
  // filled.
  void SetUp() override {
    fake.AddDriverText(scratch.File("mx40r.dat"), LoggerDescription());
    std::string multiplexed = LoggerDescription();
    // Replaces only the eight characters of the first "Id=MX40R"; the short and long names stay as
    // they are. The two properties appended below fall into the [Properties] section, because that
    // is the last section of the text.
    multiplexed.replace(multiplexed.find("Id=MX40R"), 8, "Id=MX40RM");
    fake.AddDriverText(scratch.File("mx40rm.dat"), multiplexed + "MaxMpxMode=2\nMPC=\"\\x40\\x41\"\n");
    drivers.ReadDriverList();
    hooks_.emplace(drivers);
  }

  // The parameter document the logger stores: the device with named inputs and its recording lists.
  std::string ParameterDocument(const Recording& r) {
    // Makes the document with the program's own device code and saves it to a file, so the logger
    // stores the bytes of a genuine document. As a side effect it sets oil_channel and the two
    // programmed channel lists, which Build needs for the configuration block and the channel
    // table.
    Document document;
    TreeNode* node = AddDevice(document, drivers, r.multiplexed ? "MX40RM" : "MX40R");
    EXPECT_NE(node, nullptr);
    tDevice& device = *document.GetDevice(node);
    // Two of the input names are chosen to collide: "t2" here and "t" on the second digital input
    // are names that the time signal may want. They matter only in tests that record these inputs.
    const char* names[] = {"oil", "p_hy", "p_pn", "t2", "temp"};
    for (size_t i = 0; i < 5; ++i) device.AnalogIn[i].Name = tSimpleString(names[i]);
    if (r.multiplexed) {
      device.MpxEnabled = 1;
      // Turns the first analog input into a multiplexed one and names its first sub-input. The
      // sub-input gets a channel from the driver's MPC list, so "oil_a" and "oil" can be recorded
      // side by side on different channels.
      device.AnalogIn[0].MpxSignal = 1;
      device.AnalogInMpx[0][0].Name = tSimpleString("oil_a");
    }
    device.DigitalIn[0].Name = tSimpleString("speed");
    device.DigitalIn[0].Mode = 1;
    device.DigitalIn[1].Name = tSimpleString("t");
    device.Record.FastRec.clear();
    device.Record.SlowRec.clear();
    // An output is entered by its source's name alone. The updates below connect it with the input
    // of that name, and without them SourceInput could not be used when the channels are
    // collected.
    for (const std::string& name : r.fast) device.Record.FastRec.emplace_back().Source = tSimpleString(name.c_str());
    for (const std::string& name : r.slow) device.Record.SlowRec.emplace_back().Source = tSimpleString(name.c_str());
    device.UpdateInputList();
    device.UpdateOutputList();
    device.UpdateInputNames();
    // Channels are assigned after the lists and names are up to date; the numbers read from here
    // on are those written into the document. Reading oil_channel or the output channels earlier
    // could give numbers that the saved document does not have.
    device.AssignChannels();
    oil_channel = device.AnalogIn[0].Channel;
    // Cleared first because a test may call Build more than once on the same fixture; otherwise
    // the channels of the earlier recording would stay in front of the new ones.
    programmed_fast.clear();
    programmed_slow.clear();
    for (const tOutput& out : device.Record.FastRec) programmed_fast.push_back(uint8_t(out.SourceInput->Channel));
    for (const tOutput& out : device.Record.SlowRec) programmed_slow.push_back(uint8_t(out.SourceInput->Channel));
    const std::string path = scratch.File("parameters.krx");
    std::string error;
    EXPECT_TRUE(SaveToFileDirect(document, path, &error)) << error;
    return FileBytes(path);
  }

  // Lays out the whole logger memory, opens the logger and reads its description into d. Areas
  // must not overlap: blocks start at 0x10000, the MX40P records at 0x200000 and 0x210000, the
  // time stamp table at 0x800A00 and the block table at 0x820000.
  void Build(const Recording& r) {
    recording = r;
    memory = std::make_unique<SimulatedLoggerMemory>();
    SimulatedLoggerMemory& m = *memory;
    m.SetIdentity(r.mx40p ? "MX40P" : "MX40R", 300);
    SimulatedLoggerMemory::Header header;
    // Has to come before SetConfiguration and SetChannelTable, since this call fills the
    // programmed channel lists and oil_channel that they take.
    header.document = ParameterDocument(r);
    // The logger's own channel lists normally repeat what the document programmed. A test that
    // sets logger_fast or logger_slow makes the configuration block disagree with the document,
    // which is what the channel warning is about. An empty list counts as set; only an absent one
    // falls back.
    m.SetConfiguration({0x10000, 0x90000, 0x90000, 0xA0000, 0, r.logger_fast.value_or(programmed_fast),
                        r.logger_slow.value_or(programmed_slow)});
    m.SetWritePointers(0x10100, 0x90100);
    m.SetMeasurementIdentity("recid001");
    // The same text as the measurement identity above, so the header's state belongs to the
    // current recording.
    header.identity_copy = "recid001";
    header.device_number = r.device_number;
    header.setup_time = ToDayCount({2026, 3, 1, 8, 0, 0, 0});
    header.file_name = scratch.File("stored.krx");
    // The header keeps the file name but loses the document's bytes; the same bytes go into the
    // file of that name. A save then has to find its parameter set on the PC.
    if (r.empty_parameter_document) {
      std::ofstream(header.file_name, std::ios::binary) << header.document;
      header.document.clear();
    }
    m.SetHeader(header);
    m.SetSampling(2, 40);
    m.SetClock(10000);
    // Only "oil" gets an entry, with offset 0.5 and factor 2.0. The other inputs have none, so
    // their signals are expected with factor 1 and offset 0, and a mix-up of channels shows.
    m.SetChannelTable({{static_cast<uint8_t>(oil_channel), 0.5, 2.0}});
    m.SetDword("ST", 0);
    std::vector<SimulatedLoggerMemory::BlockRecord> blocks;
    for (uint32_t k = 0; k < r.blocks; ++k) {
      SimulatedLoggerMemory::BlockRecord b;
      // Within a block the slow half starts where the fast half ends. Block 1, for example, has
      // fast data from 0x10400 and slow data from 0x10600 to 0x10800.
      b.fast_begin = 0x10000 + k * kBlockStride;
      b.fast_end = b.fast_begin + kBlockStride / 2;
      b.slow_begin = b.fast_end;
      b.slow_end = b.fast_begin + kBlockStride;
      // Neighbouring blocks are filled to different lengths so that data taken from the wrong
      // block is noticed. The fast pointers stand 8, 16 and 24 bytes in, which is 2, 4 and 6 rows,
      // and then repeat; the slow ones alternate between one and two records.
      b.fast_write = b.fast_begin + kFastFrame * (k % 3 + 1);
      b.slow_write = b.slow_begin + kSlowRecord * (k % 2 + 1);
      // The day stays within 1 to 28 and the minute within 0 to 59, so every word is a valid time.
      // Two blocks share a time only if their numbers differ by a multiple of 420, so all 257
      // blocks of the largest recording have different times, though not rising ones.
      b.time_word = SimulatedLoggerMemory::TimeWord(2026, 3, 1 + k % 28, 10, k % 60, 0);
      // The whole half is filled, beyond the write pointer too. Bytes copied from past the pointer
      // would thus show up as extra samples rather than as zeros. The seeds 2k and 2k + 1 keep the
      // two halves of a block apart.
      m.Write(b.fast_begin, Pattern(2 * k, b.fast_end - b.fast_begin));
      m.Write(b.slow_begin, Pattern(2 * k + 1, b.slow_end - b.slow_begin));
      blocks.push_back(b);
    }
    // The size passed for the table is at least 16, also for a recording without blocks, and grows
    // with the number of blocks beyond that.
    m.SetBlockTable(1, static_cast<uint16_t>(std::max<uint32_t>(r.blocks, 16)), 0x820000, blocks);
    m.SetTimeStampTable(1, 0x800A00, 4, {});
    if (r.mx40p) {
      // The statistics area describes two record areas by start, end and a further count. Bytes 0
      // to 11 hold 3 records of 24 bytes and the count 5; bytes 12 to 23 hold 4 records of 16
      // bytes and the count 2. The 9 at byte 30 sets the second area's interval, and the 100 at
      // byte 34 scales the distance.
      std::string area(102, '\0');
      StoreLE32(area.data(), 0x200000);
      StoreLE32(area.data() + 4, 0x200000 + 3 * 24);
      StoreLE32(area.data() + 8, 5);
      StoreLE32(area.data() + 12, 0x210000);
      StoreLE32(area.data() + 16, 0x210000 + 4 * 16);
      StoreLE32(area.data() + 20, 2);
      StoreLE32(area.data() + 30, 9);
      StoreLE16(area.data() + 34, 100);
      m.SetStatisticsArea(area);
      m.Write(0x200000, Pattern(500, 3 * 24));
      m.Write(0x210000, Pattern(600, 4 * 16));
    }
    client = std::make_unique<SimulatedLoggerClient>();
    client->AddLogger("/dev/ttyS0", m);
    // This handle stays open for the tests that save directly. DialogOnLogger closes it, because
    // the dialog opens the logger by itself.
    handle = client->DevOpen(0);
    tLoggerModel model{r.mx40p, false, 300};
    tMemoryDescriptionOptions options;
    // A fixed year, the one used in the blocks' time words, keeps the expected times independent
    // of the day on which the test runs.
    options.CurrentYear = 2026;
    ReadMemoryDescription(*client, handle, model, options, d);
    ASSERT_TRUE(d.Complete) << d.Fault;
    ASSERT_EQ(d.Blocks.size(), r.blocks);
    // Forgets the calls made while reading the description, so that a test sees just the reads of
    // the save itself.
    client->calls.clear();
  }

  // The request holds pointers to d, its blocks and the client, not copies. A test that alters d
  // must not resize its block list between this call and the save, and Build must not run in
  // between.
  tSaveMeasurementRequest Request(bool one_file, std::vector<std::string> names) {
    tSaveMeasurementRequest request;
    request.Client = client.get();
    request.Handle = handle;
    request.MX40P = recording.mx40p;
    request.Source.Description = &d;
    request.Source.Comment = "bench run";
    request.Source.OneFile = one_file;
    request.Source.SavedTime = ToDayCount({2026, 3, 2, 9, 0, 0, 0});
    // All blocks of the recording are saved, from the first on. Whether they become separate
    // documents or one is decided by OneFile.
    request.First = d.Blocks.data();
    request.Count = recording.blocks;
    request.Names = std::move(names);
    return request;
  }

  // The bytes the logger holds for block k's fast (or slow) data, piece 1 then piece 2.
  std::string LoggerBytes(uint32_t k, bool slow) const {
    // Reads the simulated memory directly, past the client, so the expected bytes neither appear
    // among the recorded calls nor fail at a failing address. Where the pieces lie is computed by
    // ComputeRingPieces from the description; the second piece may be empty and then adds nothing.
    const tRingPieces p = ComputeRingPieces(d.Blocks[k], d.FastFrameSize, d.SlowRecordSize);
    const tMemoryPiece& a = slow ? p.Slow1 : p.Fast1;
    const tMemoryPiece& b = slow ? p.Slow2 : p.Fast2;
    return memory->Read(a.Address, a.Length) + memory->Read(b.Address, b.Length);
  }

  static std::vector<testing::ReadBackMeasurement> ReadBack(const std::string& path) {
    // Each file has to satisfy two readers: the program's own loader and the import library. The
    // inner scope ends the loaded document before the second reader opens the same file.
    std::vector<testing::ReadBackMeasurement> measurements;
    {
      Document check;
      std::string error;
      EXPECT_TRUE(LoadKrxFile(check, path, &error)) << error;
    }
    EXPECT_TRUE(testing::ReadBackKrx(path, measurements)) << path;
    return measurements;
  }
  static const testing::ReadBackMeasurement* Find(const std::vector<testing::ReadBackMeasurement>& list, const std::string& name) {
    // The result points into the list passed in and is null if no measurement has the name. With a
    // temporary list it may be used only within the same expression, as in
    // Data(*Find(ReadBack(path), "Fast")).
    for (const auto& m : list) {
      if (m.Name == name) return &m;
    }
    return nullptr;
  }
  static std::string Data(const testing::ReadBackMeasurement& m) {
    // Cuts the sample bytes out of the file itself, at the offset and length reported by the
    // reader, so they are compared as stored, without any scaling.
    return FileBytes(m.file_name).substr(m.data_offset, m.data_length);
  }
  std::vector<std::string> Listing(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code error;
    // The error code makes a folder that does not exist an empty list instead of an exception; the
    // checks for an empty temporary folder thus also pass if it was never created. The names are
    // sorted because a directory is listed in no defined order.
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The folder inside the settings scope where a save puts its temporary files. Tests expect it to
  // be empty after success, failure and cancel alike.
  std::string TemporaryFolder() const { return settings.File("tmp"); }
  std::string Output(const std::string& name = "") {
    const std::string folder = scratch.File("out");
    // Only the output folder itself is created. A name with a further folder in it stays a path
    // into a folder that does not exist until the test makes it.
    fs::create_directories(folder);
    return name.empty() ? folder : folder + "/" + name;
  }

  testing::ScratchDirectory scratch;  // outside the temporary folder the saving uses
  testing::SettingsScope settings;
  ScriptedUserInterface ui;
  testing::FakeDeviceManagerClient fake;
  // Takes the address of the fake client, which is declared before it and therefore outlives it.
  DriverDirectory drivers{&fake};
  Recording recording;
  std::unique_ptr<SimulatedLoggerMemory> memory;
  std::unique_ptr<SimulatedLoggerClient> client;
  uint32_t handle = 0;
  uint32_t oil_channel = 0;
  std::vector<uint8_t> programmed_fast, programmed_slow;
  tLoggerMemoryDescription d;

 private:
  UserInterfaceScope ui_scope_{ui};
  // Optional, because it can be made only after SetUp has read the driver list. As the last member
  // it is destroyed first, while the driver directory still exists.
  std::optional<DocumentDevicesScope> hooks_;
};

// Saves each block as a document of its own and compares every one with the logger. The later part
// checks the signals of the first document in detail.
TEST_F(SaveMeasurementTest, TwelveBlocksSavedSeparatelyGiveNumberedDocumentsWithTheLoggersValues) {
  Build({});
  EXPECT_TRUE(SaveLoggerMeasurement(Request(false, {Output("Run.krx")})));
  std::vector<std::string> expected;
  // The number is as wide as the count: 12 blocks need two digits, so the first is "#01". The
  // padding also makes the sorted listing match the order of the blocks.
  for (int i = 1; i <= 12; ++i) expected.push_back("Run #" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".krx");
  EXPECT_EQ(Listing(Output()), expected);
  EXPECT_TRUE(Listing(TemporaryFolder()).empty());

  for (uint32_t k = 0; k < 12; ++k) {
    const auto measurements = ReadBack(Output(expected[k]));
    ASSERT_EQ(measurements.size(), 2u) << k;
    const testing::ReadBackMeasurement* fast = Find(measurements, "Fast");
    const testing::ReadBackMeasurement* slow = Find(measurements, "Slow");
    ASSERT_TRUE(fast && slow) << k;
    EXPECT_EQ(Data(*fast), LoggerBytes(k, false)) << k;
    EXPECT_EQ(Data(*slow), LoggerBytes(k, true)) << k;
    // A fast row is 4 bytes and a slow row 6. Block 1 with 16 fast bytes and 12 slow bytes is
    // expected to have 4 and 2 samples.
    EXPECT_EQ(fast->SampleCount, LoggerBytes(k, false).size() / 4) << k;
    EXPECT_EQ(slow->SampleCount, LoggerBytes(k, true).size() / 6) << k;
    // Separate documents carry no time stamps; the start is the block's own time.
    EXPECT_TRUE(fast->TimeStamps.empty());
    EXPECT_EQ(fast->StartTime, d.FastTimeStamps[k].Time) << k;
    EXPECT_EQ(slow->StartTime, d.SlowTimeStamps[k].Time) << k;
    EXPECT_EQ(fast->Comment, "bench run");
    EXPECT_EQ(fast->DeviceId, "MX40R");
    EXPECT_EQ(fast->SourceText, scratch.File("stored.krx"));
    EXPECT_EQ(fast->HeaderByte9, 1);
    EXPECT_EQ(fast->SetupTime, ToDayCount({2026, 3, 1, 8, 0, 0, 0}));
    EXPECT_EQ(fast->SavedTime, ToDayCount({2026, 3, 2, 9, 0, 0, 0}));
  }

  // The signals of the first document: the time signal, then the recorded inputs.
  const auto measurements = ReadBack(Output(expected[0]));
  const testing::ReadBackMeasurement& fast = *Find(measurements, "Fast");
  ASSERT_EQ(fast.Signals.size(), 3u);
  const testing::ReadBackSignal& t = fast.Signals[0];
  EXPECT_EQ(t.Name, "t");
  EXPECT_EQ(t.DataType, SampleType::Counter);
  // The time signal takes no bytes in the data: its value is counted from the row number. That is
  // why "oil" starts at byte 0 of each row.
  EXPECT_EQ(t.SampleSize, 0);
  EXPECT_EQ(t.Flags, 6u);
  EXPECT_EQ(t.Kind, 1);
  EXPECT_EQ(t.Unit, "s");
  // The scale points are pairs of a shown and a stored value: the stored value 1 reads as one
  // sample interval. Row n is therefore at n intervals.
  EXPECT_DOUBLE_EQ(t.ScalePoints[2], d.FastSampleInterval.Get(0));
  EXPECT_EQ(t.ScalePoints[3], 1.0);
  // The first row is at time 0, so the last is at one interval less than the number of samples: 2
  // samples span one interval.
  EXPECT_DOUBLE_EQ(t.Range[1], (fast.SampleCount - 1) * d.FastSampleInterval.Get(0));
  const testing::ReadBackSignal& oil = fast.Signals[1];
  EXPECT_EQ(oil.Name, "oil");
  EXPECT_EQ(oil.Kind, 4);
  EXPECT_EQ(oil.DataType, SampleType::U16);
  EXPECT_EQ(oil.Channel, oil_channel);
  EXPECT_EQ(oil.Factor, 2.0);  // the channel table's factor and offset
  EXPECT_EQ(oil.Offset, 0.5);
  const testing::ReadBackSignal& speed = fast.Signals[2];
  EXPECT_EQ(speed.Name, "speed");
  EXPECT_EQ(speed.Kind, 5);  // a switch
  EXPECT_EQ(speed.Factor, 1.0);  // no entry in the channel table
  EXPECT_EQ(speed.Offset, 0.0);
  // Each signal carries the minimum and maximum of its values, so that its chart opens on them.
  EXPECT_EQ(t.Minimum, 0.0);
  EXPECT_DOUBLE_EQ(t.Maximum, t.Range[1]);
  for (size_t i : {1u, 2u}) {
    // Computes the expected span from the raw bytes: rows of 4 bytes, with "oil" at offset 0 and
    // "speed" at offset 2. The check that low is below high makes sure that the comparison is not
    // made on constant data.
    const auto [low, high] = testing::U16SignalSpan(fast, i, Data(fast), 4, 2 * (i - 1));
    EXPECT_LT(low, high) << i;
    EXPECT_DOUBLE_EQ(fast.Signals[i].Minimum, low) << i;
    EXPECT_DOUBLE_EQ(fast.Signals[i].Maximum, high) << i;
  }
}


// All blocks are joined into one fast and one slow measurement, and a third one tells for each
// fast row which block it came from. The pieces must follow in block order, since the time stamps
// and segment values refer to row positions.
TEST_F(SaveMeasurementTest, OneFileHoldsEveryBlockWithItsSegmentNumberAndTheTimeStamps) {
  Build({});
  EXPECT_TRUE(SaveLoggerMeasurement(Request(true, {Output("All.krx")})));
  EXPECT_EQ(Listing(Output()), std::vector<std::string>{"All.krx"});
  EXPECT_TRUE(Listing(TemporaryFolder()).empty());

  const auto measurements = ReadBack(Output("All.krx"));
  ASSERT_EQ(measurements.size(), 3u);
  const testing::ReadBackMeasurement* fast = Find(measurements, "Fast");
  const testing::ReadBackMeasurement* slow = Find(measurements, "Slow");
  const testing::ReadBackMeasurement* segments = Find(measurements, "SegmentInfo");
  ASSERT_TRUE(fast && slow && segments);
  std::string fast_bytes, slow_bytes, expected_segments;
  for (uint32_t k = 0; k < 12; ++k) {
    fast_bytes += LoggerBytes(k, false);
    slow_bytes += LoggerBytes(k, true);
    // One value per fast row, the block's number from 0: two rows of block 0 and four of block 1
    // give 0, 0, 1, 1, 1, 1.
    expected_segments += std::string(LoggerBytes(k, false).size() / 4, static_cast<char>(k));
  }
  EXPECT_EQ(Data(*fast), fast_bytes);
  EXPECT_EQ(Data(*slow), slow_bytes);
  EXPECT_EQ(Data(*segments), expected_segments);
  EXPECT_EQ(segments->SampleCount, expected_segments.size());
  EXPECT_EQ(fast->SampleCount, expected_segments.size());

  // One time stamp per block at the block's first row; the start is the first block's.
  ASSERT_EQ(fast->TimeStamps.size(), 12u);
  // The running row number at which the next block begins. With blocks of 2, 4 and 6 rows the
  // stamps stand at rows 0, 2, 6 and 12.
  uint32_t row = 0;
  for (uint32_t k = 0; k < 12; ++k) {
    EXPECT_EQ(fast->TimeStamps[k].SampleIndex, row) << k;
    EXPECT_EQ(fast->TimeStamps[k].Time, d.FastTimeStamps[k].Time) << k;
    row += static_cast<uint32_t>(LoggerBytes(k, false).size() / 4);
  }
  EXPECT_EQ(fast->StartTime, d.FastTimeStamps[0].Time);
  EXPECT_EQ(slow->TimeStamps.size(), 12u);

  ASSERT_EQ(segments->Signals.size(), 2u);
  EXPECT_EQ(segments->Signals[0].Name, "t");
  EXPECT_DOUBLE_EQ(segments->Signals[0].ScalePoints[2], d.FastSampleInterval.Get(0));
  const testing::ReadBackSignal& segment = segments->Signals[1];
  EXPECT_EQ(segment.Name, "Segment");
  EXPECT_EQ(segment.DataType, SampleType::U8);
  EXPECT_EQ(segment.SampleSize, 1);
  EXPECT_EQ(segment.Flags, 4u);
  EXPECT_EQ(segment.Kind, 5);
  EXPECT_EQ(segment.ScalePoints[0], 1.0);  // a stored k reads as sub-measurement k + 1
  EXPECT_EQ(segment.ScalePoints[1], 0.0);
  EXPECT_EQ(segment.ScalePoints[2], 2.0);
  EXPECT_EQ(segment.ScalePoints[3], 1.0);
  EXPECT_EQ(segment.Range[0], 1.0);
  EXPECT_EQ(segment.Range[1], 12.0);
  EXPECT_EQ(segments->HeaderByte9, 1);
  // The segment values are made during the save and have no memory area of their own, so the
  // memory count is simply the number of values.
  EXPECT_EQ(segments->MemorySampleCount, segments->SampleCount);
}

TEST_F(SaveMeasurementTest, OneFileKeepsTheFastDataOfEarlierBlocksWhenTheLastHasNone) {
  Build({.blocks = 3});
  // The description has already been read, so the block is emptied in both places that tell its
  // size: the write pointer goes back to the start and the row count becomes 0. If just one were
  // changed, the two would contradict each other.
  d.Blocks[2].FastWritePointer = d.Blocks[2].FastBegin;
  d.BlockInfos[2].FastRows = 0;
  EXPECT_TRUE(SaveLoggerMeasurement(Request(true, {Output("All.krx")})));
  const auto measurements = ReadBack(Output("All.krx"));
  const testing::ReadBackMeasurement* fast = Find(measurements, "Fast");
  ASSERT_TRUE(fast);
  // The missing fast data of the last block must not discard what was joined before it. The
  // segment values end with block 1 in the same way, so they still match the fast rows one to one.
  EXPECT_EQ(Data(*fast), LoggerBytes(0, false) + LoggerBytes(1, false));
  const testing::ReadBackMeasurement* segments = Find(measurements, "SegmentInfo");
  ASSERT_TRUE(segments);
  EXPECT_EQ(Data(*segments), std::string(LoggerBytes(0, false).size() / 4, '\0') +
                                 std::string(LoggerBytes(1, false).size() / 4, '\1'));
}

// The highest segment number is one less than the number of blocks: 256 blocks end at 255, which
// fits a byte, while 257 end at 256, which does not.
TEST_F(SaveMeasurementTest, SegmentValuesTakeOneByteUpTo256BlocksAndTwoBeyond) {
  for (const uint32_t blocks : {256u, 257u}) {
    Build({.blocks = blocks});
    const uint32_t width = blocks <= 256 ? 1 : 2;
    uint64_t fast_rows = 0;
    // The expected row total is summed from the description. The first 255 blocks give 85 * (2 + 4
    // + 6) = 1020 rows; block 255 adds 2 and block 256 adds 4. The segment data are thus 1022
    // bytes for 256 blocks and 1026 * 2 = 2052 bytes for 257.
    for (const tBlockDataInfo& info : d.BlockInfos) fast_rows += info.FastRows;
    EXPECT_TRUE(SaveLoggerMeasurement(Request(true, {Output("Many" + std::to_string(blocks) + ".krx")})));
    // The progress total counts the segment values.
    const auto& progress = ui.progress_windows().back();
    // One progress run covers the whole save, so its total must already include the segment values
    // although they are not read from the logger. Otherwise the position would pass the total.
    ASSERT_EQ(progress->starts.size(), 1u);
    EXPECT_EQ(progress->starts[0].total, d.ParameterDocumentLength + d.UsedBytes + fast_rows * width) << blocks;
    EXPECT_EQ(progress->starts[0].text, " saved");
    EXPECT_EQ(progress->starts[0].unit, 1024u);
    EXPECT_EQ(progress->starts[0].unit_text, "KB/s");

    const auto measurements = ReadBack(Output("Many" + std::to_string(blocks) + ".krx"));
    const testing::ReadBackMeasurement* segments = Find(measurements, "SegmentInfo");
    ASSERT_TRUE(segments);
    EXPECT_EQ(segments->Signals[1].SampleSize, width) << blocks;
    EXPECT_EQ(segments->Signals[1].DataType, width == 1 ? SampleType::U8 : SampleType::U16) << blocks;
    const std::string data = Data(*segments);
    ASSERT_EQ(data.size(), fast_rows * width);
    // The last rows belong to the last block, numbered from 0.
    const size_t last = data.size() - width;
    // The cast to an unsigned byte keeps 255 from becoming negative where char is signed. The
    // wider values are stored low byte first.
    const uint32_t value = width == 1 ? uint8_t(data[last]) : LoadLE16(data.data() + last);
    EXPECT_EQ(value, blocks - 1) << blocks;
  }
}

// A small total is copied in one piece, and the chunk grows for large ones so that the number of
// reads stays moderate: 10485760 bytes in chunks of 21504, which is 21 * 1024, take 488 reads. A
// total of 0 gives a chunk of 0.
TEST_F(SaveMeasurementTest, ChunksFollowTheTotal) {
  const struct {
    uint64_t total;
    uint32_t chunk;
  } cases[] = {{20000, 10240}, {5000, 5000}, {10485760, 21504}, {0, 0}, {10240, 10240}, {8388608, 17408}};
  for (const auto& c : cases) EXPECT_EQ(SaveChunkSize(c.total), c.chunk) << c.total;

  // A copy reads the logger in chunks of that size, the rest last.
  Build({.blocks = 1});
  SimulatedLoggerMemory& m = *memory;
  m.Write(0x300000, Pattern(9, 25000));
  tSaveProgress progress;
  tTemporaryFile file;
  ASSERT_TRUE(file.Create());
  // 0x300000 is 3145728. Two full chunks of 10240 reach 3166208, and 25000 - 20480 = 4520 bytes
  // remain for the last read. The expected calls also show that the chunks follow each other
  // without gap or overlap.
  CopyLoggerRange(progress, file, *client, handle, 0x300000, 25000, 10240);
  // Closed before the file is read back by its name, so that everything written to it has reached
  // the file.
  ASSERT_TRUE(file.Close());
  EXPECT_FALSE(progress.Cancelled);
  EXPECT_EQ(client->calls, (std::vector<std::string>{"read 3145728 10240", "read 3155968 10240", "read 3166208 4520"}));
  EXPECT_EQ(FileBytes(file.GetName()), m.Read(0x300000, 25000));
}

// Cancelling concerns the document being made, not those finished before it. The save still
// reports failure, so a caller cannot take the three documents for the whole recording.
TEST_F(SaveMeasurementTest, ACancelKeepsTheEarlierDocumentsAndLeavesNoTemporaryFile) {
  Build({});
  // The parameter document and the first three blocks pass; the fourth block's copy is cancelled.
  uint32_t position = d.ParameterDocumentLength;
  for (uint32_t k = 0; k < 3; ++k)
    position += static_cast<uint32_t>(LoggerBytes(k, false).size() + LoggerBytes(k, true).size());
  // The sum is the progress position at the end of the third block; one byte more lies in the
  // fourth. Separate documents have no segment values, so the parameter document and the blocks'
  // data are all that counts.
  ui.CancelProgressAt(position + 1);
  EXPECT_FALSE(SaveLoggerMeasurement(Request(false, {Output("Run.krx")})));
  EXPECT_EQ(Listing(Output()), (std::vector<std::string>{"Run #01.krx", "Run #02.krx", "Run #03.krx"}));
  EXPECT_TRUE(Listing(TemporaryFolder()).empty());
  EXPECT_EQ(Data(*Find(ReadBack(Output("Run #03.krx")), "Fast")), LoggerBytes(2, false));
}

TEST_F(SaveMeasurementTest, AFailedLoggerReadStopsTheSaveAndKeepsTheEarlierDocuments) {
  Build({});
  // Fails in the middle of the second document: its fast data can be read, its slow data cannot.
  // The half-made document must not appear in the output folder, not even with the part that was
  // copied.
  client->failing_addresses.insert(d.Blocks[1].SlowBegin);
  EXPECT_FALSE(SaveLoggerMeasurement(Request(false, {Output("Run.krx")})));
  EXPECT_EQ(Listing(Output()), std::vector<std::string>{"Run #01.krx"});
  EXPECT_TRUE(Listing(TemporaryFolder()).empty());
}

TEST_F(SaveMeasurementTest, ARefusedDiskSpaceQuestionCopiesNothing) {
  Build({});
  // Reports a disk with 1000 free bytes, too few for the save, so the question is asked whatever
  // the real disk holds. The override ends with the test.
  ScopedOverride<DiskQuery> disk(SetDiskQuery, [](const std::string&, DiskFigures& figures) {
    figures = DiskFigures();
    figures.free_available = 1000;
    figures.total = figures.total_free = 1000;
    return true;
  });
  ui.Answer(IDNO);
  EXPECT_FALSE(SaveLoggerMeasurement(Request(true, {Output("All.krx")})));
  // The question comes before the first read from the logger, so a refusal costs no read-out and
  // leaves no file behind.
  EXPECT_TRUE(client->calls.empty());
  EXPECT_TRUE(Listing(Output()).empty());
  EXPECT_TRUE(Listing(TemporaryFolder()).empty());
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].kind, ScriptedUserInterface::Kind::MessageBox);
}

// A name given for the document's own index is used as it stands; beyond the list the first name
// is numbered. An old number is removed first, so "Run #3" gives "Run #1" and not "Run #3 #1". The
// width follows the count: index 4 of 100 gives "#005". A '#' or a dot in a folder name is left
// alone, a missing extension is added, and a single document gets no number.
TEST(SeparateDocumentName, NumbersTheBaseOfTheFirstName) {
  const struct {
    std::vector<std::string> names;
    uint32_t i, count;
    std::string expected;
  } cases[] = {
      {{"C:\\Data\\Run.krx"}, 0, 12, "C:\\Data\\Run #01.krx"},
      {{"C:\\Data\\Run.krx"}, 11, 12, "C:\\Data\\Run #12.krx"},
      {{"/data/Run #3.krx"}, 0, 2, "/data/Run #1.krx"},
      {{"/data/Run.krx"}, 0, 1, "/data/Run.krx"},
      {{"/data/a.b/Run"}, 4, 100, "/data/a.b/Run #005.krx"},
      {{"/data/#7/Run.x.krx"}, 999, 1000, "/data/#7/Run.x #1000.krx"},
      {{"/d/A.krx", "/d/B.krx"}, 1, 3, "/d/B.krx"},
      {{"/d/A.krx", "/d/B.krx"}, 2, 3, "/d/A #3.krx"},
  };
  for (const auto& c : cases) EXPECT_EQ(SeparateDocumentName(c.names, c.i, c.count), c.expected) << c.expected;
}


// The document as the program reads it back, for what the import library does not show.
std::unique_ptr<Document> LoadBack(const std::string& path) {
  // The caller owns the document and has to keep it as long as it uses a measurement found in it.
  // If loading fails, the test is marked as failed and the document is still returned, never null.
  auto document = std::make_unique<Document>();
  std::string error;
  EXPECT_TRUE(LoadKrxFile(*document, path, &error)) << error;
  return document;
}

tMeasurementNode* FindMeasurement(const Document& document, const std::string& name) {
  // Walks the indexes until the document returns null, which ends the loop. The result belongs to
  // the document; it is null if no measurement has the name.
  for (int i = 0; tMeasurementNode* m = document.GetMeasurementByIndex(i); ++i) {
    if (m->Name == name) return m;
  }
  return nullptr;
}

// Only the inputs recorded in the measurement take a name away. The device also has inputs named
// "t" and "t2" that may not be recorded: with "oil" and "t2" recorded the time signal is still
// "t", while "t" and "t2" together push it to "t3".
TEST_F(SaveMeasurementTest, TheTimeSignalAvoidsTheNamesOfRecordedInputs) {
  const struct {
    std::vector<std::string> fast;
    std::string time;
  } cases[] = {{{"t", "oil"}, "t2"}, {{"t", "t2"}, "t3"}, {{"oil", "t2"}, "t"}};
  for (const auto& c : cases) {
    Build({.blocks = 1, .fast = c.fast});
    EXPECT_TRUE(SaveLoggerMeasurement(Request(false, {Output("Names.krx")})));
    const auto measurements = ReadBack(Output("Names.krx"));
    const testing::ReadBackMeasurement* fast = Find(measurements, "Fast");
    ASSERT_TRUE(fast);
    ASSERT_EQ(fast->Signals.size(), 3u);
    EXPECT_EQ(fast->Signals[0].Name, c.time);
    EXPECT_EQ(fast->Signals[1].Name, c.fast[0]);
    EXPECT_EQ(fast->Signals[2].Name, c.fast[1]);
  }
}

TEST_F(SaveMeasurementTest, SlowDataWithoutRecordedSlowInputsGiveOnlyTheTimeSignal) {
  // The parameter set lists no slow input while the logger's configuration has channel 3, so there
  // are slow bytes but no signal to describe them. The result is an empty measurement with just
  // its time signal, not a failed save.
  Build({.blocks = 2, .slow = {}, .logger_slow = std::vector<uint8_t>{3}});
  // Set after Build, in the description that the save reads. This checks that an earlier warning
  // is kept in front of the channel note and that the ring flag reaches the header byte.
  d.Warning = "Invalid measurement";
  d.RingBuffer = true;
  EXPECT_TRUE(SaveLoggerMeasurement(Request(false, {Output("Run.krx")})));
  const auto document = LoadBack(Output("Run #2.krx"));
  tMeasurementNode* slow = FindMeasurement(*document, "Slow");
  ASSERT_TRUE(slow);
  ASSERT_EQ(slow->Signals.size(), 1u);
  EXPECT_EQ(slow->Signals[0].Name, "t");
  EXPECT_EQ(slow->SampleCount, 0u);
  EXPECT_EQ(slow->MemorySampleCount, 0u);
  EXPECT_EQ(slow->SampleInterval.Get(0), 0.0);
  EXPECT_EQ(slow->Data.DataSize, 0u);
  tMeasurementNode* fast = FindMeasurement(*document, "Fast");
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->SampleCount, LoggerBytes(1, false).size() / 4);
  // The memory count is the room of the whole fast area, 0x80000 / 4 = 131072 rows, and not the
  // few rows that this block holds.
  EXPECT_EQ(fast->MemorySampleCount, (0x90000u - 0x10000u) / 4);
  EXPECT_EQ(VariantToString(FindVariant(fast->Properties, tVariant("Info.Warning"))), "Invalid measurement");
  // The logger recorded a slow channel that the parameter set does not list: said after the warning,
  // the channel named by the input on it as the tree names that input.
  EXPECT_EQ(VariantToString(FindVariant(slow->Properties, tVariant("Info.Warning"))),
            "Invalid measurement\r\nSlow: the logger recorded \"AI3: p_pn\"; the parameter set lists no channel.");
  EXPECT_EQ(fast->HeaderByte9, 2u);  // recorded as a ring
  EXPECT_EQ(slow->HeaderByte9, 2u);
}

TEST_F(SaveMeasurementTest, ADeviceNumberBeyondTheDocumentsDevicesSavesNothing) {
  // Device numbers count from 0 and the parameter document has one device, so 1 is the first
  // number that does not exist. Both ways of saving must refuse it without leaving a file.
  Build({.blocks = 2, .device_number = 1});
  EXPECT_FALSE(SaveLoggerMeasurement(Request(false, {Output("Run.krx")})));
  EXPECT_FALSE(SaveLoggerMeasurement(Request(true, {Output("All.krx")})));
  EXPECT_TRUE(Listing(Output()).empty());
  EXPECT_TRUE(Listing(TemporaryFolder()).empty());
}

TEST_F(SaveMeasurementTest, EveryDocumentOfAnMX40PGetsTheStatisticsReadOnce) {
  Build({.blocks = 2, .mx40p = true});
  EXPECT_TRUE(SaveLoggerMeasurement(Request(false, {Output("Run.krx")})));
  // The addresses in the calls are decimal: 2097152 is 0x200000 with 3 * 24 = 72 bytes, and
  // 2162688 is 0x210000 with 4 * 16 = 64. Each is read once although two documents contain the
  // data.
  EXPECT_EQ(std::count(client->calls.begin(), client->calls.end(), "read 2097152 72"), 1);
  EXPECT_EQ(std::count(client->calls.begin(), client->calls.end(), "read 2162688 64"), 1);
  for (const char* name : {"Run #1.krx", "Run #2.krx"}) {
    const auto measurements = ReadBack(Output(name));
    ASSERT_EQ(measurements.size(), 4u) << name;
    const testing::ReadBackMeasurement* statistics = Find(measurements, "Statistics");
    const testing::ReadBackMeasurement* slow2 = Find(measurements, "Slow2");
    ASSERT_TRUE(statistics && slow2) << name;
    EXPECT_EQ(Data(*statistics), memory->Read(0x200000, 72));
    EXPECT_EQ(Data(*slow2), memory->Read(0x210000, 64));
    EXPECT_EQ(statistics->SampleCount, 3u);
    // The further count from the statistics area is added to the stored records for the memory
    // count: 3 + 5 here, and 4 + 2 for the second area.
    EXPECT_EQ(statistics->MemorySampleCount, 3u + 5u);
    EXPECT_EQ(slow2->SampleCount, 4u);
    EXPECT_EQ(slow2->MemorySampleCount, 4u + 2u);
    EXPECT_EQ(statistics->Comment, FormatHexDump(d.StatisticsArea, 0, 102));
    EXPECT_EQ(slow2->Comment, "");

    ASSERT_EQ(statistics->Signals.size(), 12u);
    EXPECT_EQ(statistics->row_size, 24u);
    const char* statistics_names[] = {"n",       "s_KP_AK", "s_AL_AK", "s_KP_EK", "s_AL_EK", "p_hy_AK",
                                      "p_pn_AK", "p_pn_EK", "T_GL",    "T",       "t",       "s"};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(statistics->Signals[i].Name, statistics_names[i]) << i;
    EXPECT_EQ(statistics->Signals[0].Range[1], 2.0);
    EXPECT_EQ(statistics->Signals[1].Channel, oil_channel);  // the first analog input
    EXPECT_EQ(statistics->Signals[3].Channel, oil_channel);
    EXPECT_EQ(statistics->Signals[1].Factor, 2.0);
    EXPECT_EQ(statistics->Signals[10].SampleSize, 4);
    // The largest 4-byte value, 4294967295, scaled by 0.01.
    EXPECT_EQ(statistics->Signals[10].Range[1], 42949672.95);
    // The 100 from byte 34 of the statistics area times the distance per count is the step of one
    // stored unit. The range ends at the largest 2-byte value, 65535 steps.
    const double distance = 100 * LoggerMeasurement::kDistancePerCount;
    EXPECT_DOUBLE_EQ(statistics->Signals[11].ScalePoints[2], distance);
    EXPECT_DOUBLE_EQ(statistics->Signals[11].Range[1], 65535 * distance);
    EXPECT_EQ(statistics->Signals[11].Unit, "km");

    ASSERT_EQ(slow2->Signals.size(), 8u);
    EXPECT_EQ(slow2->row_size, 16u);
    EXPECT_EQ(slow2->Signals[0].Name, "t");  // computed from the row, interval (9 + 1) x 0.01 s
    EXPECT_EQ(slow2->Signals[6].Name, "t");  // the record's own time
    EXPECT_DOUBLE_EQ(slow2->Signals[0].ScalePoints[2], 0.1);
    // Four rows at 0.1 s each: the last one is at 3 * 0.1.
    EXPECT_DOUBLE_EQ(slow2->Signals[0].Range[1], 0.3);
    EXPECT_EQ(slow2->Signals[5].Name, "T_GL");
  }
}

TEST_F(SaveMeasurementTest, AnEmptyParameterDocumentFallsBackToTheFilesOnThePC) {
  // Separate documents load the logger's parameter file directly, whatever the rescue setting.
  Build({.blocks = 2, .empty_parameter_document = true});
  // The setting names a file that does not exist. Separate documents succeed without a message,
  // which shows that they do not try it; saving one document reports it and then still uses the
  // file named in the header.
  ASSERT_TRUE(WriteSettingString("Options", "DefaultLoggerParameters", scratch.File("missing.krx")));
  EXPECT_TRUE(SaveLoggerMeasurement(Request(false, {Output("Run.krx")})));
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(Data(*Find(ReadBack(Output("Run #2.krx")), "Fast")), LoggerBytes(1, false));

  // One document tries the rescue file first and says when it cannot be loaded.
  EXPECT_TRUE(SaveLoggerMeasurement(Request(true, {Output("All.krx")})));
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "Rescue attempt failed: Cannot load '" + scratch.File("missing.krx") + "'!");
  EXPECT_EQ(ui.shown()[0].caption, "KORAX");
  EXPECT_EQ(ui.shown()[0].flags, MB_ICONERROR);
  EXPECT_EQ(ReadBack(Output("All.krx")).size(), 3u);

  // A rescue file that loads is the parameter set.
  Document rescue;
  ASSERT_TRUE(LoadKrxFile(rescue, scratch.File("stored.krx")));
  // The changed port marks this parameter set. If it appears in the saved measurement, the rescue
  // file was used and not the logger's own file, which is otherwise the same.
  rescue.GetFirstDevice()->Port = tSimpleString("RESCUE");
  ASSERT_TRUE(SaveToFileDirect(rescue, scratch.File("rescue.krx")));
  ASSERT_TRUE(WriteSettingString("Options", "DefaultLoggerParameters", scratch.File("rescue.krx")));
  EXPECT_TRUE(SaveLoggerMeasurement(Request(true, {Output("Rescued.krx")})));
  EXPECT_EQ(Find(ReadBack(Output("Rescued.krx")), "Fast")->DevicePort, "RESCUE");

  // Without any usable parameter set nothing is saved.
  fs::remove(scratch.File("stored.krx"));
  EXPECT_FALSE(SaveLoggerMeasurement(Request(false, {Output("None.krx")})));
  EXPECT_FALSE(fs::exists(Output("None #1.krx")));
}

TEST_F(SaveMeasurementTest, TheReadOutScriptRunsOnEverySavedDocumentAndItsChangesAreSaved) {
  Build({.blocks = 2});
  const std::string script = scratch.File("readout.qvs");
  // The content does not matter, because the runner below takes the place of the script engine.
  // The file only has to exist, as the end of the test shows.
  std::ofstream(script) << "script";
  ASSERT_TRUE(WriteSettingString("Script", "ReadMeasurement", script));
  std::vector<std::string> runs;
  tSaveMeasurementRequest request = Request(false, {Output("Run.krx")});
  request.RunScript = true;
  request.ScriptRunner = [&](const std::string& file, const std::string& document_file, Document& document) {
    runs.push_back(file + " " + document_file);
    ASSERT_NE(document.GetFirstMeasurement(), nullptr);
    // The runner changes the loaded document and sets Modified. The new comment must then be found
    // in the file on disk, and the later check of the sample data shows that writing the file
    // again did not damage them.
    document.GetFirstMeasurement()->Comment = "checked " + std::to_string(runs.size());
    document.Modified = 1;
  };
  EXPECT_TRUE(SaveLoggerMeasurement(request));
  EXPECT_EQ(runs, (std::vector<std::string>{script + " " + Output("Run #1.krx"), script + " " + Output("Run #2.krx")}));
  EXPECT_EQ(ReadBack(Output("Run #1.krx"))[0].Comment, "checked 1");
  EXPECT_EQ(ReadBack(Output("Run #2.krx"))[0].Comment, "checked 2");
  EXPECT_EQ(Data(*Find(ReadBack(Output("Run #2.krx")), "Fast")), LoggerBytes(1, false));

  // Without the script file nothing runs.
  fs::remove(script);
  runs.clear();
  // The setting still names the removed script. That is no error: the save succeeds and the runner
  // is not called.
  EXPECT_TRUE(SaveLoggerMeasurement(request));
  EXPECT_TRUE(runs.empty());
}


TEST_F(SaveMeasurementTest, TheDialogSavesTheWholeMemoryWithItsCommentAndFlags) {
  Build({.blocks = 1});
  DriverDirectory directory;
  TDevReadMeasurementController form(directory, *client);
  const std::string& identity = memory->IdentityRecord();
  // The test skips OpenDevice, which would normally read the identity, so the record's first bytes
  // are copied into the controller by hand. Version() takes its number from them, and the
  // description depends on the model.
  std::copy(identity.begin(), identity.begin() + form.LoggerIdentity.size(), form.LoggerIdentity.begin());
  form.DeviceHandle = handle;
  form.ReadMemoryDescription(handle);
  ASSERT_TRUE(form.Description.Complete) << form.Description.Fault;
  ASSERT_EQ(form.Version(), 300);
  form.view.Comment = "from the dialog";
  form.SavedTime = ToDayCount({2026, 3, 5, 12, 0, 0, 0});
  // Saves the one record that stands for the whole memory instead of a list of blocks. It has to
  // be passed with a count of 1, since it is not part of the block list.
  EXPECT_TRUE(form.SaveMeasurement(&form.Description.WholeMemory, 1, {Output("Whole.krx")}, false));
  const auto measurements = ReadBack(Output("Whole.krx"));
  const testing::ReadBackMeasurement* fast = Find(measurements, "Fast");
  ASSERT_TRUE(fast);
  const tLoggerMemoryDescription& read = form.Description;
  const tRingPieces p = ComputeRingPieces(read.WholeMemory, read.FastFrameSize, read.SlowRecordSize);
  EXPECT_EQ(Data(*fast), memory->Read(p.Fast1.Address, p.Fast1.Length) + memory->Read(p.Fast2.Address, p.Fast2.Length));
  EXPECT_EQ(fast->Comment, "from the dialog");
  EXPECT_EQ(fast->SavedTime, form.SavedTime);
  EXPECT_EQ(fast->StartTime, 0.0);  // the whole memory has no block time of its own
  EXPECT_TRUE(fast->TimeStamps.empty());
  // A count beyond the records is refused before anything is read.
  client->calls.clear();
  // The recording has one block and two are asked for. The controller checks the range before it
  // uses the pointer, so nothing is read past the end of the list.
  EXPECT_FALSE(form.SaveMeasurement(form.Description.Blocks.data(), 2, {Output("Two.krx")}, false));
  EXPECT_TRUE(client->calls.empty());
}

// The dialog on the fixture's logger, listed as the only connected one; the fixture's own handle is
// given back so that the dialog opens it afresh.
struct DialogOnLogger {
  DriverDirectory directory;
  std::unique_ptr<TDevReadMeasurementController> form;
  std::vector<std::string> opened, calculated;
  DialogOnLogger(SimulatedLoggerClient& client, uint32_t handle) {
    client.DevClose(handle);
    directory.Devices.SetSize(1);
    directory.Devices[0].DriverId = tSimpleString("MX40R");
    directory.Devices[0].Port = tSimpleString("/dev/ttyS0");
    directory.Lines = {"MX40R (/dev/ttyS0)"};
    form = std::make_unique<TDevReadMeasurementController>(directory, client);
    form->Hooks.OpenDocument = [this](const std::string& f) { opened.push_back(f); };
    form->Hooks.RunAutoCalc = [this](const std::string& f) { calculated.push_back(f); };
    // A fixed time keeps the saved documents independent of the clock.
    form->Hooks.Now = [] { return ToDayCount({2026, 3, 2, 9, 0, 0, 0}); };
    // Called last: it fills the list and reads the first logger at once, so the directory and the
    // hooks have to be ready by then.
    form->FormCreate();
  }
};

// Address of the header's state record: 4 bytes of flags, low byte first, followed at + 4 by the 8
// characters of the recording's identity.
constexpr uint32_t kStateRecord = 0x801007;

TEST_F(SaveMeasurementTest, SaveAsWritesTheDocumentsMarksThemSavedAndOpensOnlyOneDocument) {
  for (bool one_file : {false, true}) {
    SCOPED_TRACE(one_file);
    // Built anew for each round, because the first save marks the logger as saved and the second
    // round has to start from an unmarked one.
    Build({.blocks = 3});
    DialogOnLogger dialog(*client, handle);
    TDevReadMeasurementController& form = *dialog.form;
    ASSERT_EQ(form.DialogState, 3);
    const std::string folder = Output(one_file ? "one" : "separate");
    fs::create_directories(folder);
    // Set after the dialog has read the logger and before the command, which takes the choice and
    // the comment from the view.
    form.view.OneFileCheckBox = one_file;
    form.view.Comment = "from the dialog";
    ui.AnswerText(folder + "/Run.krx");
    form.ReadButtonClick();
    EXPECT_EQ(form.view.ModalResult, 2);
    EXPECT_EQ(client->open_handles(), 0);
    if (one_file) {
      EXPECT_EQ(Listing(folder), std::vector<std::string>{"Run.krx"});
      // A single document is opened and calculated right away. Three separate ones are just
      // written, so both lists stay empty in the other round.
      EXPECT_EQ(dialog.opened, std::vector<std::string>{folder + "/Run.krx"});
      EXPECT_EQ(dialog.calculated, dialog.opened);
      const auto measurements = ReadBack(folder + "/Run.krx");
      const testing::ReadBackMeasurement* fast = Find(measurements, "Fast");
      ASSERT_TRUE(fast);
      EXPECT_EQ(fast->Comment, "from the dialog");
    } else {
      EXPECT_EQ(Listing(folder), (std::vector<std::string>{"Run #1.krx", "Run #2.krx", "Run #3.krx"}));
      EXPECT_TRUE(dialog.opened.empty());
      EXPECT_TRUE(dialog.calculated.empty());
    }
    // The saved bit and the current recording's identity went into the header.
    EXPECT_EQ(memory->ReadU32(kStateRecord), LoggerMemory::kStateSaved);
    EXPECT_EQ(memory->Read(kStateRecord + 4, 8), "recid001");
    EXPECT_TRUE(form.Description.MeasurementAlreadySaved);
    EXPECT_EQ(GetDirectory("OpenMeasurement"), folder);
  }
}

TEST_F(SaveMeasurementTest, SaveAsStopsOnACancelAndReportsAFailedSaveWithoutMarkingTheLogger) {
  Build({.blocks = 1});
  DialogOnLogger dialog(*client, handle);
  TDevReadMeasurementController& form = *dialog.form;
  ASSERT_EQ(form.DialogState, 3);
  ui.AnswerText(std::nullopt);  // the save dialog cancelled
  form.ReadButtonClick();
  EXPECT_EQ(form.view.ModalResult, 0);
  EXPECT_EQ(client->open_handles(), 0);
  // No file name was chosen, so nothing was saved and the logger must not be marked. The dialog
  // stays open, which a modal result of 0 tells.
  EXPECT_EQ(memory->ReadU32(kStateRecord), 0u);

  // A logger that stops answering part of the way through the recorded data (unplugged) is named
  // as the reason; a cancel is the user's own. Either way the file chosen keeps what it held, no
  // temporary file is left and the logger is not marked.
  const std::string target = Output("Broken.krx");
  // The file already exists with known content. A save that wrote straight into it would destroy
  // that content before it failed.
  ASSERT_TRUE(ReplaceFileContents(target, "the previous document"));
  const struct {
    const char* name;
    bool logger_stops;
    std::string message;
  } cases[] = {
      {"the logger stops answering", true, "Cannot save measurement!\nMX40R at /dev/ttyS0 does not respond!"},
      {"the user cancels", false, "Cannot save measurement!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client->failing_addresses.clear();
    // 0x10000 is the start of the first block's fast data. The header and the parameter document
    // can still be read, so the failure comes during the copy and not on opening.
    if (c.logger_stops) client->failing_addresses.insert(0x10000);
    else ui.CancelProgressAt(1);
    ui.AnswerText(target);
    form.ReadButtonClick();
    EXPECT_EQ(form.view.ModalResult, 0);
    ASSERT_FALSE(ui.shown().empty());
    EXPECT_EQ(ui.shown().back().text, c.message);
    EXPECT_EQ(ui.shown().back().caption, "Error");
    EXPECT_EQ(ui.shown().back().flags, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(dialog.opened.empty());
    EXPECT_EQ(FileBytes(target), "the previous document");
    EXPECT_EQ(Listing(Output()), std::vector<std::string>{"Broken.krx"});
    EXPECT_TRUE(Listing(TemporaryFolder()).empty());
    EXPECT_EQ(memory->ReadU32(kStateRecord), 0u);
    EXPECT_EQ(client->open_handles(), 0);
  }
}

// A folder that takes no file is named when it is chosen, before the read-out, and the save dialog
// comes again; the logger is marked only after the save in the next folder.
TEST_F(SaveMeasurementTest, SaveAsNamesAFolderThatTakesNoFileAndAsksAgain) {
  Build({.blocks = 1});
  DialogOnLogger dialog(*client, handle);
  TDevReadMeasurementController& form = *dialog.form;
  ASSERT_EQ(form.DialogState, 3);
  // This folder is never created, so no file can be made in it. The characters outside ASCII in
  // the path also have to come through intact in the message.
  const std::string missing = Output("gone 🚗");
  // The two answers are used in order: the first save dialog gets the folder that fails, the
  // second one the folder that works.
  ui.AnswerText(missing + "/測定 ü.krx");
  ui.AnswerText(Output("Run.krx"));
  form.ReadButtonClick();
  // The save dialog, the sentence, the save dialog again.
  ASSERT_GE(ui.shown().size(), 3u);
  EXPECT_EQ(ui.shown()[1].text, "Cannot save measurement!\nThe folder " + TextFromDesktopName(DesktopName(missing)) +
                                    " does not take new files (No such file or directory): choose another folder.");
  EXPECT_EQ(ui.shown()[1].caption, "Error");
  EXPECT_EQ(form.view.ModalResult, 2);
  EXPECT_EQ(Listing(Output()), std::vector<std::string>{"Run.krx"});
  EXPECT_EQ(memory->ReadU32(kStateRecord), LoggerMemory::kStateSaved);
  EXPECT_EQ(client->open_handles(), 0);
}

// A logger whose configuration block lists other fast channels than its parameter set: the signals
// keep the parameter set's names, the measurement's warning and a message after the save say so.
TEST_F(SaveMeasurementTest, SaveAsSaysWhenTheLoggerRecordedOtherChannelsThanItsParameterSet) {
  // This first build only finds out which channels the document programs. The second one gives
  // them to the logger in reverse order.
  Build({.blocks = 1});
  ASSERT_EQ(programmed_fast.size(), 2u);
  // Both lists contain the same channels, and only their order differs. That counts as a
  // disagreement, because the position of a value within a row decides which signal it belongs to.
  const std::vector<uint8_t> swapped = {programmed_fast[1], programmed_fast[0]};
  Build({.blocks = 1, .logger_fast = swapped});
  DialogOnLogger dialog(*client, handle);
  TDevReadMeasurementController& form = *dialog.form;
  ASSERT_EQ(form.DialogState, 3);
  ui.AnswerText(Output("Run.krx"));
  form.ReadButtonClick();
  EXPECT_EQ(form.view.ModalResult, 2);
  // Each channel by the input on it, as the tree names it.
  const std::string note =
      "Fast: the logger recorded \"DI1: speed\", \"AI1: oil\"; the parameter set lists \"AI1: oil\", \"DI1: speed\".";
  ASSERT_FALSE(ui.shown().empty());  // the save dialog, then the message
  EXPECT_EQ(ui.shown().back().text, std::string(LoggerMeasurement::kChannelsDisagree) + "\r\n" + note);
  EXPECT_EQ(ui.shown().back().caption, "Warning");
  const auto document = LoadBack(Output("Run.krx"));
  tMeasurementNode* fast = FindMeasurement(*document, "Fast");
  ASSERT_TRUE(fast);
  ASSERT_EQ(fast->Signals.size(), 3u);
  EXPECT_EQ(fast->Signals[1].Name, "oil");
  EXPECT_EQ(VariantToString(FindVariant(fast->Properties, tVariant("Info.Warning"))), note);
  tMeasurementNode* slow = FindMeasurement(*document, "Slow");
  ASSERT_TRUE(slow);
  // The slow lists agree, so the slow measurement carries no warning: each measurement is judged
  // on its own lists.
  EXPECT_TRUE(FindVariant(slow->Properties, tVariant("Info.Warning")).kind == tVariant::kEmpty);
}

// A multiplexed sub-input records on the channel of its own that the parameter file lists for it,
// not on its main input's: the logger that recorded just what it was programmed with gets no warning.
TEST_F(SaveMeasurementTest, AMultiplexedSubInputRecordedOnItsOwnChannelAgreesWithTheParameterSet) {
  Build({.blocks = 1, .fast = {"oil_a", "oil"}, .slow = {"temp"}, .multiplexed = true});
  // 0x40 is the first entry of the MPC list in the driver text and belongs to "oil_a"; 1 is the
  // channel of "oil" itself. If both had the same channel, the test would prove nothing.
  ASSERT_EQ(programmed_fast, (std::vector<uint8_t>{0x40, 1}));
  EXPECT_TRUE(SaveLoggerMeasurement(Request(false, {Output("Mpx.krx")})));
  const auto document = LoadBack(Output("Mpx.krx"));
  tMeasurementNode* fast = FindMeasurement(*document, "Fast");
  ASSERT_TRUE(fast);
  ASSERT_EQ(fast->Signals.size(), 3u);
  EXPECT_EQ(fast->Signals[1].Name, "oil_a");
  EXPECT_EQ(fast->Signals[1].Channel, 0x40u);
  EXPECT_TRUE(FindVariant(fast->Properties, tVariant("Info.Warning")).kind == tVariant::kEmpty)
      << VariantToString(FindVariant(fast->Properties, tVariant("Info.Warning")));
}

// A logger that recorded channels no input of the parameter set is on (it was programmed from another
// one): those are unknown channels, named by their numbers.
TEST_F(SaveMeasurementTest, TheWarningCallsChannelsNoInputIsOnUnknown) {
  // The description uses channels 1 to 5, 20 and 21, so 250 and 251 match no input. The bytes are
  // still saved under the signals of the parameter set; only the warning tells of the difference.
  Build({.blocks = 1, .logger_fast = std::vector<uint8_t>{250, 251}});
  EXPECT_TRUE(SaveLoggerMeasurement(Request(false, {Output("Other.krx")})));
  const auto document = LoadBack(Output("Other.krx"));
  tMeasurementNode* fast = FindMeasurement(*document, "Fast");
  ASSERT_TRUE(fast);
  EXPECT_EQ(VariantToString(FindVariant(fast->Properties, tVariant("Info.Warning"))),
            "Fast: the logger recorded unknown channel 250, unknown channel 251; the parameter set lists \"AI1: oil\", "
            "\"DI1: speed\".");
}

// "Memory 0 %": nothing is asked or written, and the user is told why.
TEST_F(SaveMeasurementTest, SaveAsOnAnEmptyLoggerSaysItHoldsNoMeasurement) {
  Build({.blocks = 0});
  DialogOnLogger dialog(*client, handle);
  TDevReadMeasurementController& form = *dialog.form;
  // The handler is called directly, so it has to check for an empty recording by itself and not
  // rely on the button's state. No file dialog is among the messages shown.
  form.ReadButtonClick();
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "MX40R at /dev/ttyS0 holds no measurement: there is nothing to save.");
  EXPECT_EQ(ui.shown()[0].caption, "Information");
  EXPECT_EQ(form.view.ModalResult, 0);
  EXPECT_TRUE(dialog.opened.empty());
  EXPECT_TRUE(Listing(Output()).empty());
  EXPECT_EQ(client->open_handles(), 0);
}

TEST_F(SaveMeasurementTest, SaveAsAsksForAMissingParameterSetAndStopsWithoutOne) {
  Build({.blocks = 1, .empty_parameter_document = true});
  const std::string stored = scratch.File("stored.krx");
  const std::string moved = scratch.File("moved.krx");
  // Moved after Build, so the header still names the old path, where there is no file any more.
  // The same file under another name is what the user selects later.
  fs::rename(stored, moved);
  DialogOnLogger dialog(*client, handle);
  TDevReadMeasurementController& form = *dialog.form;
  ASSERT_EQ(form.DialogState, 3);

  ui.AnswerText(std::nullopt);  // no parameter set chosen: nothing more is asked or saved
  form.ReadButtonClick();
  ASSERT_EQ(ui.shown().size(), 1u);
  // The logger's own file name is offered as the starting value, which helps the user to recognise
  // the parameter set that is wanted.
  EXPECT_EQ(ui.shown()[0].kind, ScriptedUserInterface::Kind::OpenFile);
  EXPECT_EQ(ui.shown()[0].caption, "Select parameter set for measurement");
  EXPECT_EQ(ui.shown()[0].value, stored);
  EXPECT_EQ(ui.shown()[0].filter, "KORAX Files|*.krx");
  EXPECT_EQ(form.view.ModalResult, 0);
  EXPECT_EQ(client->open_handles(), 0);

  // The first answer goes to the question for the parameter set, the second to the save dialog;
  // they come in this order.
  ui.AnswerText(moved);
  ui.AnswerText(Output("Chosen.krx"));
  form.ReadButtonClick();
  EXPECT_EQ(form.view.ModalResult, 2);
  EXPECT_NE(Find(ReadBack(Output("Chosen.krx")), "Fast"), nullptr);
  EXPECT_EQ(dialog.opened, std::vector<std::string>{Output("Chosen.krx")});
}

TEST_F(SaveMeasurementTest, EraseAddsTheErasedBitAndRenewsTheIdentityCopy) {
  Build({.blocks = 1});
  // In block mode the stored flags count whatever identity copy they carry: the saved bit stays.
  std::string old(12, '\0');
  old[0] = 1;
  old.replace(4, 8, "oldrec01");
  memory->Write(kStateRecord, old);
  DialogOnLogger dialog(*client, handle);
  TDevReadMeasurementController& form = *dialog.form;
  ASSERT_EQ(form.DialogState, 3);
  EXPECT_TRUE(form.view.ClearButton);
  form.ClearButtonClick();
  // The old saved bit is kept and the erased bit added, 1 together with the new flag, and the
  // identity is replaced. The recorded data stay in memory, which is why reading remains possible
  // and just Erase is disabled.
  EXPECT_EQ(memory->ReadU32(kStateRecord), LoggerMemory::kStateSaved | LoggerMemory::kStateErased);
  EXPECT_EQ(memory->Read(kStateRecord + 4, 8), "recid001");
  EXPECT_EQ(form.DialogState, 3);
  EXPECT_FALSE(form.view.ClearButton);
  EXPECT_TRUE(form.view.ReadButton);
  EXPECT_EQ(form.view.ModalResult, 0);
  EXPECT_EQ(client->open_handles(), 0);

  // Search logger starts the hardware search and returns; until it ends, the search and the
  // logger's commands are disabled and the note says that it searches.
  DriverDirectory::SearchDone end;
  // The hook keeps the completion callback instead of calling it, so the test can look at the
  // dialog while the search is still running.
  form.Hooks.SearchHardware = [&](DriverDirectory::SearchDone done) { end = std::move(done); };
  form.SearchButtonClick();
  ASSERT_TRUE(end);
  EXPECT_FALSE(form.view.SearchButton || form.view.UpdateButton || form.view.ReadButton);
  EXPECT_EQ(form.view.Hint, TDevReadMeasurementController::SearchingText());
  // The list refilled after a port was searched, and the logger chosen: it is not read yet, since
  // the manager is busy with the search; it is read when the search ends.
  const uint64_t calls = client->call_count;
  dialog.directory.NotifyTarget();
  form.DeviceListBoxClick();
  EXPECT_EQ(client->call_count, calls) << "the logger was read while the search ran";
  // Ending the search carries out the reading that was put off, enables the commands again and
  // removes the note.
  end(SearchReport::OfPresentPorts({"/dev/ttyS0"}));
  EXPECT_GT(client->call_count, calls);
  EXPECT_EQ(form.DialogState, 3);
  EXPECT_EQ(client->open_handles(), 0);
  EXPECT_TRUE(form.view.SearchButton && form.view.UpdateButton && form.view.ReadButton);
  EXPECT_EQ(form.view.Hint, "");
}

}  // namespace
}  // namespace qv
