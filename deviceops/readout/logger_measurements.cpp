/*
 * Turns a logger's recording into measurement nodes of a document. Each builder finds the device
 * by the number in the recording's header, adds a node through AddLoggerMeasurement, fills the
 * signals from the device's inputs or from fixed record fields, and names the data file last, so
 * that the ranges are measured over finished signals. Without the device a builder returns false
 * before it changes the document. The remaining functions decode little-endian fields from the
 * description's raw blocks and give zero or empty results when a block is too short.
 */
#include "deviceops/readout/logger_measurements.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include "model/document/node_captions.h"
#include "model/measurement/signal_ranges.h"
#include "platform/byte_order.h"

namespace qv {

namespace {

namespace LM = LoggerMeasurement;

std::string Text(const tSimpleString& s) { return std::string(s.text(), s.length()); }

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Display and class codes of the signals built here.
constexpr uint32_t kDisplayComputed = 6;
constexpr uint32_t kDisplayRecord = 4;
constexpr uint32_t kClassTime = 1;
constexpr uint32_t kClassAnalog = 4;
constexpr uint32_t kClassCounter = 5;
constexpr uint32_t kClassDistance = 3;

// Scaling physical = raw x physical2 / raw2 in both sets, point 1 at (0, 0).
void SetFactor(tMeasSignal& signal, double physical2, double raw2) {
  // The points are pairs of physical and raw value: with physical2 at 1 and raw2 at 100, a raw 250
  // reads as 2.5.
  signal.ScalePoints[0] = 0.0, signal.ScalePoints[1] = 0.0;
  signal.ScalePoints[2] = physical2, signal.ScalePoints[3] = raw2;
  for (int i = 0; i < 4; ++i) signal.ScalePoints2[i] = signal.ScalePoints[i];
}

void SetUnit(tMeasSignal& signal, const std::string& unit) {
  signal.Unit = unit;
  signal.Unit2 = unit;
}

// A field of a statistics record: display range zero.
void SetRecordField(tMeasSignal& signal, const std::string& name, uint32_t type, uint32_t size, const std::string& unit,
                    double physical2, double raw2, double maximum, uint32_t display, uint32_t class_code) {
  signal.Name = name;
  signal.DataType = type;
  signal.SampleSize = size;
  signal.Flags = display;
  signal.Kind = class_code;
  SetFactor(signal, physical2, raw2);
  SetUnit(signal, unit);
  signal.Range[0] = 0.0;
  signal.Range[1] = maximum;
  signal.Minimum = 0.0;
  signal.Maximum = 0.0;
}

// A statistics signal from the device's n-th analog input (0-based); named by the list, 16 bits.
void SetAnalogField(tMeasSignal& signal, const std::string& name, const tDevice& device, size_t n,
                    const SimpleVector<tCalItem>& channel_table) {
  // The copy comes first because CopyInputToSignal sets name and class from the input, and those
  // of the list must win. A device with fewer inputs skips the copy but still gets both.
  if (n < device.AnalogIn.size()) CopyInputToSignal(signal, device.AnalogIn[n], channel_table);
  signal.Name = name;
  signal.Kind = kClassAnalog;
}

// The recorded-channel lists as the logger was programmed: every input and output listed, then the
// recording lists' sources found.
void PrepareChannels(tDevice& device) {
  device.UpdateInputList();
  device.UpdateOutputList();
  device.AssignChannels();
}

// Zero rows are handled apart because rows - 1 is unsigned and would wrap. Five rows at 0.01 span
// 0.04, from the first row to the last.
double RowsRange(uint64_t rows, double interval) { return rows == 0 ? 0.0 : double(rows - 1) * interval; }

// The fields every logger measurement gets; null (nothing added) without the device.
tMeasurementNode* AddLoggerMeasurement(Document& document, const tLoggerMeasurementSource& source, uint32_t signals,
                                       const std::string& name, tDevice*& device) {
  const tLoggerMemoryDescription& d = *source.Description;
  device = LoggerDevice(document, LoggerDeviceNumber(d));
  // Tested before AddMeasurement, so that a failure leaves no empty node behind.
  if (!device) return nullptr;
  PrepareChannels(*device);
  TreeNode* node = document.AddMeasurement(signals);
  tMeasurementNode* m = document.GetMeasurement(node);
  m->Name = name;
  m->Comment = source.Comment;
  m->DeviceId = Text(device->Id);
  m->DevicePort = Text(device->Port);
  m->IgnoreCalibration = device->IgnoreCalibration != 0;
  m->SourceText = d.ParameterFileName;
  m->DeviceWord = LoggerDeviceNumber(d);
  m->HeaderByte9 = 1;  // recording mode: stop when full
  m->SetupTime = LoggerSetupTime(d);
  m->SavedTime = source.SavedTime;
  return m;
}

// Names the data file and takes each signal's minimum and maximum from the data, so that a chart of
// the measurement opens on its values. A file that cannot be read leaves the ranges as they were.
void SetDataFile(tMeasurement& m, const std::string& data_file, uint32_t size) {
  // Call this after the signals and the sample count are set, because the ranges are measured at
  // the end. The measurement only refers to the file and does not own it.
  m.Data.DataFileName = data_file;
  m.Data.DataOffset = 0;
  m.Data.DataSize = size;
  m.Data.OwnsDataFile = false;
  MeasureSignalRanges(m);
}

// Saturates instead of wrapping: 4294967296 becomes 4294967295, not 0.
uint32_t Clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// An input as the user's tree shows it, in quotes: its node's caption ("AI2: oil"), else its label
// and name as the caption would put them.
std::string TreeName(const tInput& input) {
  // The caption stays unset both for an input without a tree node and for a node that yields no
  // caption; either way the text is built from label and name.
  std::optional<std::string> caption;
  if (input.TreeNode) caption = ItemNodeCaption(*input.TreeNode);
  if (!caption) {
    caption = std::string(input.Label.text(), input.Label.length());
    if (!input.Name.empty()) *caption += ": " + std::string(input.Name.text(), input.Name.length());
  }
  return "\"" + *caption + "\"";
}

// Each channel by the input the parameter set records on it (inputs[i] on programmed[i]), else by
// an input of the device on it, named as the tree names it: "\"AI2: oil\", \"DI1: speed\"". An input
// without a channel of its own stands on 0 and names nothing; a channel no input is on is an
// "unknown channel" with its number.
std::string ChannelList(const tDevice& device, const std::vector<const tInput*>& inputs,
                        const std::vector<uint8_t>& programmed, const std::vector<uint8_t>& channels) {
  std::string text;
  for (uint8_t channel : channels) {
    // The first match wins in both searches, and an input of the parameter set goes before any
    // other on the same channel. programmed and inputs must run in parallel, as one index serves
    // both.
    const tInput* on = nullptr;
    for (size_t i = 0; i < programmed.size() && !on; ++i)
      if (programmed[i] == channel) on = inputs[i];
    // Only the low byte is compared because the recorded channels are single bytes. An unused
    // input on channel 0 is passed over, so it cannot claim a recorded channel 0.
    for (const tInput* input : device.Inputs)
      if (!on && input && (input->Channel != 0 || input->Used) && (input->Channel & 0xFF) == channel) on = input;
    text += (text.empty() ? "" : ", ") + (on ? TreeName(*on) : "unknown channel " + std::to_string(channel));
  }
  return text.empty() ? "no channel" : text;
}

}  // namespace

// From offset 28 the block holds a count byte and that many channel bytes for the fast cycle, then
// the same for the slow one. With 2, 1, 3, 1, 5 stored there, fast gives channels 1 and 3; slow
// skips 1 + 2 bytes to offset 31 and gives channel 5.
std::vector<uint8_t> LoggerChannels(const tLoggerMemoryDescription& d, int kind) {
  const std::string& c = d.Configuration;
  size_t at = 28;
  if (at >= c.size()) return {};
  if (kind == LM::kSlow) {
    at += 1 + static_cast<uint8_t>(c[at]);
    if (at >= c.size()) return {};
  }
  const size_t count = static_cast<uint8_t>(c[at++]);
  std::vector<uint8_t> channels;
  // A count that reaches past the end of the block yields a shorter list rather than a read beyond
  // it.
  for (size_t i = 0; i < count && at + i < c.size(); ++i) channels.push_back(static_cast<uint8_t>(c[at + i]));
  return channels;
}

// The number takes bytes 19 and 20. A shorter header gives 0, which LoggerDevice resolves to the
// first device.
uint16_t LoggerDeviceNumber(const tLoggerMemoryDescription& d) {
  return d.Header.size() >= 21 ? LoadLE16(Bytes(d.Header) + 19) : 0;
}

double LoggerSetupTime(const tLoggerMemoryDescription& d) {
  return d.Header.size() >= 29 ? LoadLEDouble(Bytes(d.Header) + 21) : 0.0;
}

// Counts only the children that hold a tDevice, so other nodes do not use up a number: with a
// non-device node followed by two devices, number 1 is the third child.
tDevice* LoggerDevice(const Document& document, uint32_t number) {
  TreeNode* root = document.DevicesRoot();
  uint32_t k = 0;
  for (size_t i = 0; i < root->ChildCount(); ++i) {
    auto* device = dynamic_cast<tDevice*>(root->Child(i)->Data());
    if (!device) continue;
    if (k++ == number) return device;
  }
  return nullptr;
}

// A block below the required size gives the default result, with both areas empty and all codes 0,
// and the builders then produce zero rows.
tStatisticsAreas StatisticsAreas(const tLoggerMemoryDescription& d) {
  tStatisticsAreas a;
  if (d.StatisticsArea.size() < LoggerMemory::kStatisticsAreaSize) return a;
  const unsigned char* b = Bytes(d.StatisticsArea);
  // Subtracting only when end lies after begin keeps the unsigned length from wrapping to a huge
  // value.
  auto area = [](uint32_t begin, uint32_t end) {
    return tMemoryPiece{begin, end > begin ? end - begin : 0};
  };
  a.A = area(LoadLE32(b), LoadLE32(b + 4));
  a.ExtraA = LoadLE32(b + 8);
  a.B = area(LoadLE32(b + 12), LoadLE32(b + 16));
  a.ExtraB = LoadLE32(b + 20);
  // The fields are packed without alignment and bytes 24 to 29 are passed over, so the offsets
  // must be kept as they are.
  a.IntervalCodeB = LoadLE32(b + 30);
  a.DistanceCode = LoadLE16(b + 34);
  return a;
}

void SetComputedSignal(tMeasSignal& signal, const std::string& name, double factor, const std::string& unit,
                       double maximum, uint32_t class_code) {
  // The raw value is the row number: with a factor of 0.01, row 250 reads as 2.5. The sample size
  // of 0 tells that the signal takes no bytes in a data row.
  signal.Name = name;
  signal.DataType = SampleType::Counter;
  signal.SampleSize = 0;
  signal.Flags = kDisplayComputed;
  signal.Kind = class_code;
  SetFactor(signal, factor, 1.0);
  SetUnit(signal, unit);
  signal.Range[0] = 0.0;
  signal.Range[1] = maximum;
  signal.Minimum = 0.0;
  signal.Maximum = maximum;
}

bool FindSignalByName(const SimpleVector<tMeasSignal>& signals, const std::string& name) {
  for (const tMeasSignal& s : signals) {
    if (s.Name == name) return true;
  }
  return false;
}

void CopyInputToSignal(tMeasSignal& signal, const tInput& input, const SimpleVector<tCalItem>& channel_table) {
  signal.Name = Text(input.Name);
  signal.ScalePoints[0] = input.ScalePhys0;
  signal.ScalePoints[1] = input.ScaleRaw0;
  signal.ScalePoints[2] = input.ScalePhys1;
  signal.ScalePoints[3] = input.ScaleRaw1;
  for (int i = 0; i < 4; ++i) signal.ScalePoints2[i] = signal.ScalePoints[i];
  SetUnit(signal, Text(input.Unit));
  signal.Range[0] = input.Range0;
  signal.Range[1] = input.Range100;
  signal.Channel = input.Channel;
  signal.Flags = 0;
  // Factor 1 and offset 0 leave the values unchanged when the table has no entry for the channel.
  // With several entries for one channel the first counts.
  signal.Factor = 1.0;
  signal.Offset = 0.0;
  for (const tCalItem& item : channel_table) {
    if (item.Channel == input.Channel) {
      signal.Factor = item.Factor;
      signal.Offset = item.Offset;
      break;
    }
  }
  signal.DataType = SampleType::U16;
  signal.SampleSize = 2;
  signal.Kind = 0;
  if (input.TypeCode == InputType::Analog) {
    signal.Kind = kClassAnalog;
  } else if (input.TypeCode == InputType::Digital) {
    // Indexed by the digital input's mode; the test for a mode below 4 guards the table, and other
    // modes keep class 0.
    static constexpr uint32_t kByMode[] = {2, 5, 7, 6};
    if (const auto* digital = dynamic_cast<const tDigitalIn*>(&input); digital && digital->Mode < 4)
      signal.Kind = kByMode[digital->Mode];
  }
}

// Works in a fixed order: collect the recorded inputs, add the node, compare the channels, derive
// the row counts, then build the signals. The counts must come before the time stamps and the time
// signal, which both use them.
bool CreateLoggerMeasurement(Document& document, const tLoggerMeasurementSource& source, int kind,
                             const std::string& data_file, const MX40BlockData2* record, std::string* disagreement) {
  const tLoggerMemoryDescription& d = *source.Description;
  const bool slow = kind == LM::kSlow;
  int block_index = -1;
  // The index is taken from the record's address, so the caller must pass a pointer into Blocks
  // itself, not to a copy. A record from elsewhere keeps -1 and leaves the start time unset here.
  if (record && !d.Blocks.empty() && record >= d.Blocks.data() && record < d.Blocks.data() + d.Blocks.size())
    block_index = static_cast<int>(record - d.Blocks.data());

  tDevice* device = LoggerDevice(document, LoggerDeviceNumber(d));
  if (!device || !record) return false;
  PrepareChannels(*device);
  // Gathered before the node is added because their number decides how many signals it gets: one
  // each, plus the time signal at index 0. List entries without a source input are left out.
  std::vector<const tInput*> inputs;
  for (const tOutput& entry : slow ? device->Record.SlowRec : device->Record.FastRec) {
    if (entry.SourceInput) inputs.push_back(entry.SourceInput);
  }
  tMeasurementNode* m =
      AddLoggerMeasurement(document, source, static_cast<uint32_t>(inputs.size()) + 1, slow ? "Slow" : "Fast", device);
  if (!m) return false;
  // Replaces the 1 that AddLoggerMeasurement stored for a recording that stops when full.
  if (d.RingBuffer) m->HeaderByte9 = 2;
  // The channels the inputs were programmed on, as the parameter file's recording lists name them
  // (a multiplexed sub-input on a channel of its own, not on its main input's), against those the
  // logger recorded.
  std::vector<uint8_t> programmed;
  for (const tInput* input : inputs) programmed.push_back(static_cast<uint8_t>(input->Channel & 0xFF));
  const std::vector<uint8_t> recorded = LoggerChannels(d, kind);
  std::string warning = d.Warning;
  // The comparison covers order as well as content: channels 1, 3 against 3, 1 count as a
  // disagreement, because signals are matched to the data by position.
  if (programmed != recorded) {
    const std::string note = std::string(slow ? "Slow" : "Fast") + ": the logger recorded " +
                             ChannelList(*device, inputs, programmed, recorded) + "; the parameter set lists " +
                             ChannelList(*device, inputs, programmed, programmed) + ".";
    // The note follows the description's own warning on a new line, while disagreement receives
    // the note alone.
    warning += (warning.empty() ? "" : "\r\n") + note;
    if (disagreement) *disagreement = note;
  }
  if (!warning.empty()) m->Properties[tVariant(LM::kWarningProperty)] = tVariant(warning);

  uint64_t data_bytes = 0;
  // Without inputs the row size would be 0, and the divisions below need it as divisor; the counts
  // are then left alone.
  if (!inputs.empty()) {
    const tRingPieces pieces = ComputeRingPieces(*record, d.FastFrameSize, d.SlowRecordSize);
    data_bytes = slow ? uint64_t(pieces.Slow1.Length) + pieces.Slow2.Length
                      : uint64_t(pieces.Fast1.Length) + pieces.Fast2.Length;
    // The size of the saved file takes precedence over the length computed from the block record,
    // which serves only when the file size cannot be read.
    std::error_code error;
    const auto length = std::filesystem::file_size(data_file, error);
    if (!error) data_bytes = length;
    // Each input takes 2 bytes in a row: three inputs make 6, so a file of 6000 bytes has 1000
    // rows. An incomplete last row is dropped by the integer division.
    const uint64_t row_size = 2 * inputs.size();
    // The area as the configuration block gives it: begins at 8 and 12, ends at 16 and 20.
    uint64_t area = 0;
    if (d.Configuration.size() >= 24) {
      const unsigned char* c = Bytes(d.Configuration);
      const uint32_t begin = LoadLE32(c + (slow ? 12 : 8)), end = LoadLE32(c + (slow ? 20 : 16));
      area = end > begin ? end - begin : 0;
    }
    // MemorySampleCount is what the configured area can hold, whereas SampleCount is what the data
    // file contains.
    m->MemorySampleCount = Clamp32(area / row_size);
    m->SampleInterval = slow ? d.SlowSampleInterval : d.FastSampleInterval;
    m->SampleCount = Clamp32(data_bytes / row_size);
  }
  m->HeaderValue12 = d.Configuration.size() >= 28 ? LoadLE32(Bytes(d.Configuration) + 24) : 0;

  const tMeasTimeStampVector& stamps = slow ? d.SlowTimeStamps : d.FastTimeStamps;
  // Normalize takes the sample count, so it has to follow the assignment of SampleCount above.
  if (source.OneFile) {
    m->TimeStamps.Assign(stamps);
    m->TimeStamps.Normalize(m->SampleCount);
  }
  // Time stamps and blocks share one index; a block with no stamp at its position leaves the start
  // time as it was.
  if (block_index >= 0 && size_t(block_index) < stamps.size()) m->StartTime = stamps[size_t(block_index)].Time;

  const double interval = m->SampleInterval.Get(0);
  SetComputedSignal(m->Signals[0], "t", interval, "s", RowsRange(m->SampleCount, interval), kClassTime);
  // The inputs are copied before the time signal gets its final name, since the search below has
  // to see their names.
  for (size_t i = 0; i < inputs.size(); ++i) CopyInputToSignal(m->Signals[i + 1], *inputs[i], d.ChannelTable);
  m->Signals[0].Name.clear();  // the time signal does not compete with itself
  std::string name = "t";
  // An input already called "t" makes the time signal "t2", and if that is taken too, "t3".
  for (int n = 2; FindSignalByName(m->Signals, name); ++n) name = "t" + std::to_string(n);
  m->Signals[0].Name = name;

  SetDataFile(*m, data_file, Clamp32(data_bytes));
  document.UpdateSubtreeCaptions(m->Node);
  return true;
}

// The eight analog fields of 2 bytes and the fields of 2, 4 and 2 bytes after them add up to the
// 24 of kStatisticsRecordSize. A change to the signals must keep that sum, or rows and data no
// longer agree.
bool CreateStatisticsMeasurement(Document& document, const tLoggerMeasurementSource& source,
                                 const std::string& data_file) {
  const tLoggerMemoryDescription& d = *source.Description;
  tDevice* device = nullptr;
  tMeasurementNode* m = AddLoggerMeasurement(document, source, 12, "Statistics", device);
  if (!m) return false;
  const tStatisticsAreas areas = StatisticsAreas(d);
  const uint32_t rows = areas.A.Length / LM::kStatisticsRecordSize;
  // Replaces the user's comment, which AddLoggerMeasurement has just set, with a dump of the raw
  // statistics block.
  m->Comment = FormatHexDump(d.StatisticsArea, 0, d.StatisticsArea.size());
  // The rows get no fixed interval; each record carries its own time, and the computed signal just
  // counts rows.
  m->SampleInterval = tScaledFactor();
  m->SampleCount = rows;
  m->MemorySampleCount = rows + areas.ExtraA;
  m->HeaderValue12 = 0;

  // Kilometres for one raw count of "s": a code of 100 gives about 0.182 km, so the largest raw
  // value, 65535, stands for about 11930 km.
  const double distance = areas.DistanceCode * LM::kDistancePerCount;
  SimpleVector<tMeasSignal>& s = m->Signals;
  SetComputedSignal(s[0], "n", 1.0, "", RowsRange(rows, 1.0), kClassCounter);
  static const char* const kAnalogNames[] = {"s_KP_AK", "s_AL_AK", "s_KP_EK", "s_AL_EK",
                                             "p_hy_AK", "p_pn_AK", "p_pn_EK", "T_GL"};
  // Positions in the device's analog inputs, parallel to the names. Inputs 0, 1 and 3 each serve
  // two fields, which therefore share scaling and unit.
  static constexpr size_t kAnalogInput[] = {0, 1, 0, 1, 2, 3, 3, 4};
  for (size_t i = 0; i < 8; ++i) SetAnalogField(s[i + 1], kAnalogNames[i], *device, kAnalogInput[i], d.ChannelTable);
  // Times are stored in hundredths of a second, so the maximum is the largest raw value divided by
  // 100: 65535 gives 655.35 here, and 4294967295 gives 42949672.95 for "t".
  SetRecordField(s[9], "T", SampleType::U16, 2, "s", 1.0, 100.0, 655.35, 0, kClassTime);
  SetRecordField(s[10], "t", SampleType::U32, 4, "s", 1.0, 100.0, 42949672.95, kDisplayRecord, kClassTime);
  SetRecordField(s[11], "s", SampleType::U16, 2, "km", distance, 1.0, 65535.0 * distance, kDisplayRecord,
                 kClassDistance);
  SetDataFile(*m, data_file, areas.A.Length);
  document.UpdateSubtreeCaptions(m->Node);
  return true;
}

// Follows the pattern of the statistics list with 16-byte records: five analog fields of 2 bytes,
// a 4-byte time and a 2-byte distance. The user's comment is cleared here.
bool CreateSlow2Measurement(Document& document, const tLoggerMeasurementSource& source, const std::string& data_file) {
  const tLoggerMemoryDescription& d = *source.Description;
  tDevice* device = nullptr;
  tMeasurementNode* m = AddLoggerMeasurement(document, source, 8, "Slow2", device);
  if (!m) return false;
  const tStatisticsAreas areas = StatisticsAreas(d);
  const uint32_t rows = areas.B.Length / LM::kSlow2RecordSize;
  m->Comment.clear();
  m->SampleInterval = tScaledFactor();
  m->SampleCount = rows;
  m->MemorySampleCount = rows + areas.ExtraB;
  m->HeaderValue12 = 0;

  const double distance = areas.DistanceCode * LM::kDistancePerCount;
  // The code counts hundredths of a second less one: 0 means 0.01 s and 99 means 1 s. Converting
  // before the addition keeps the largest code from wrapping to 0.
  const double interval = (double(areas.IntervalCodeB) + 1.0) * 0.01;
  SimpleVector<tMeasSignal>& s = m->Signals;
  SetComputedSignal(s[0], "t", interval, "s", RowsRange(rows, interval), kClassTime);
  static const char* const kAnalogNames[] = {"s_KP", "s_AL", "p_hy", "p_pn", "T_GL"};
  for (size_t i = 0; i < 5; ++i) SetAnalogField(s[i + 1], kAnalogNames[i], *device, i, d.ChannelTable);
  SetRecordField(s[6], "t", SampleType::U32, 4, "s", 1.0, 100.0, 42949672.95, kDisplayRecord, kClassTime);
  SetRecordField(s[7], "s", SampleType::U16, 2, "km", distance, 1.0, 65535.0 * distance, kDisplayRecord,
                 kClassDistance);
  SetDataFile(*m, data_file, areas.B.Length);
  document.UpdateSubtreeCaptions(m->Node);
  return true;
}

// 256 sub-measurements still fit in one byte because the stored value starts at 0 for segment 1,
// so segment 256 is stored as 255.
uint32_t SegmentValueSize(uint32_t sub_measurements) { return sub_measurements <= 256 ? 1 : 2; }

bool CreateSegmentInfoMeasurement(Document& document, const tLoggerMeasurementSource& source,
                                  const std::string& data_file, uint32_t sub_measurements, uint32_t rows,
                                  bool fast_rows) {
  const tLoggerMemoryDescription& d = *source.Description;
  tDevice* device = nullptr;
  tMeasurementNode* m = AddLoggerMeasurement(document, source, 2, "SegmentInfo", device);
  if (!m) return false;
  const uint32_t size = SegmentValueSize(sub_measurements);
  // The segment rows run alongside those of the fast or slow measurement, so they borrow its
  // interval.
  m->SampleInterval = fast_rows ? d.FastSampleInterval : d.SlowSampleInterval;
  m->SampleCount = rows;
  m->MemorySampleCount = rows;
  m->HeaderValue12 = 0;
  const double interval = m->SampleInterval.Get(0);
  SetComputedSignal(m->Signals[0], "t", interval, "s", RowsRange(rows, interval), kClassTime);
  tMeasSignal& segment = m->Signals[1];
  segment.Name = "Segment";
  segment.DataType = size == 1 ? SampleType::U8 : SampleType::U16;
  segment.SampleSize = size;
  segment.Flags = kDisplayRecord;
  segment.Kind = kClassCounter;
  // Raw 0 reads as 1 and raw 1 as 2, so the physical value is raw + 1. SetFactor cannot express
  // this, as it fixes the first point at (0, 0).
  segment.ScalePoints[0] = 1.0, segment.ScalePoints[1] = 0.0;
  segment.ScalePoints[2] = 2.0, segment.ScalePoints[3] = 1.0;
  for (int i = 0; i < 4; ++i) segment.ScalePoints2[i] = segment.ScalePoints[i];
  SetUnit(segment, "");
  segment.Range[0] = 1.0;
  segment.Range[1] = sub_measurements;
  // Widened before multiplying, so that a large row count with 2-byte values saturates in Clamp32
  // instead of overflowing first.
  SetDataFile(*m, data_file, Clamp32(uint64_t(rows) * size));
  document.UpdateSubtreeCaptions(m->Node);
  return true;
}

}  // namespace qv
