/*
 * Turns a parameter file into the configuration image of a card logger and writes it to the card
 * file. One builder object reads the parameters into zeroed blocks in memory, and later steps use
 * masks and flags that earlier ones left in its members, so the order of the steps matters. The
 * file is written last, which keeps it untouched when a parameter is refused. Sector 0 records
 * where the blocks lie, and the writing has to follow the same layout.
 */
#include "deviceops/card/card_image.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "deviceops/card/card_display.h"
#include "deviceops/card/card_parameters.h"
#include "deviceops/card/card_program.h"
#include "platform/byte_order.h"
#include "platform/file_io.h"

namespace qv {
namespace {

namespace I = CardImage;
namespace F = CardFrame;


// 0 stays 0, 1 becomes 512 and 513 becomes 1024; the 64-bit parameter keeps the addition from
// wrapping.
uint32_t RoundUpToSector(uint64_t n) { return static_cast<uint32_t>((n + F::kSector - 1) / F::kSector * F::kSector); }

// The timer clocks of the digital inputs, fastest first, with their codes (the clock in kHz).
constexpr struct {
  double hertz;
  uint16_t code;
} kTimerClocks[] = {{16000000.0, 16000}, {2000000.0, 2000}, {500000.0, 500}};

// The code of a logic line: lines 1 to 7 as 2n + base, every other line 0.
uint16_t LogicLineCode(int64_t line, uint16_t base) {
  return line >= 1 && line <= 7 ? static_cast<uint16_t>(2 * line + base) : 0;
}

// Serves one build: the blocks start zeroed, so whatever a reader skips stays 0 in the image. It
// owns the document's descriptor and closes it on destruction, hence no copying.
class ImageBuilder {
 public:
  ImageBuilder(VOXL1_File& file, const std::string& path) : file_(file) {
    parameters_.Load(path.c_str());
  }
  ~ImageBuilder() {
    if (document_ >= 0) CloseFile(document_);
  }
  ImageBuilder(const ImageBuilder&) = delete;
  ImageBuilder& operator=(const ImageBuilder&) = delete;

  bool Build();
  // Why the logger program could not be made, when that stopped the build.
  const std::string& program_error() const { return program_error_; }

 private:
  bool ReadMultiplexedInputs();
  bool ReadTiming();
  bool ReadChannelLists();
  bool ReadDigitalInputs();
  void ReadCanBuses();
  bool ReadLogicRecords(const char* count_key, const char* line_key, uint32_t offset, uint16_t base);
  void ReadMultiplexerSettings();
  bool ReadAnalogOutputs();
  void ReadSerialMode();
  void FillSector0();
  void ReadRecordControl();
  bool Write();

  double Number(const char* key, double def = 0.0, const char* section = kParameters) {
    return parameters_.GetNumber(section, key, def);
  }
  int64_t Truncated(const char* key, double def = 0.0, const char* section = kParameters) {
    return TruncateNumber(Number(key, def, section));
  }
  std::string Text(const char* key, const char* section = kParameters) {
    return parameters_.GetString(section, key, "");
  }

  VOXL1_File& file_;
  IniFile parameters_;
  int document_ = -1;
  uint32_t document_length_ = 0;
  uint8_t sector0_[F::kSector] = {};
  uint8_t document_header_[F::kSector] = {};
  uint8_t settings_[I::kSettingsBlockLength] = {};
  uint8_t recording_[I::kRecordingBlockLength] = {};
  uint8_t pointer_[F::kSector] = {};
  CardProgramContext context_;
  double sampling_ = 0.0;
  // Bit n stands for analog input n, or in slow_digital_ for digital input n.
  uint16_t used_ = 0, fast_analog_ = 0, slow_analog_ = 0, slow_digital_ = 0;
  uint32_t record_size_ = 0;
  bool triggers_ = false;
  std::string program_error_;
};

// Reads up to 16 hexadecimal numbers for each analog input. An entry of FF leaves its place at the
// context's initial value but still counts as a place; any other number marks the input as
// multiplexed.
bool ImageBuilder::ReadMultiplexedInputs() {
  for (int i = 0; i < 16; ++i) {
    const std::string line = Text(Key("AnalogInMpx%d", i).c_str(), kExParameters);
    const char* p = line.c_str();
    for (int k = 0; k < 16; ++k) {
      char* end = nullptr;
      const unsigned long value = StrToULongC(p, &end, 16);
      if (end == p) break;
      p = end;
      if (value == 0xFF) continue;
      context_.multiplexer_values[i][k] = static_cast<uint32_t>(value);
      context_.multiplexed |= static_cast<uint16_t>(1u << i);
    }
  }
  for (int i = 0; i < 16; ++i)
    if (Number(Key("AnalogIn%d", i).c_str()) != 0) used_ |= static_cast<uint16_t>(1u << i);
  return true;
}

// Sorts the analog inputs into processed, fast and slow ones, then derives the base tick and
// divider. It needs the masks from ReadMultiplexedInputs.
bool ImageBuilder::ReadTiming() {
  sampling_ = Number("SamplingRate");
  uint16_t processed = sampling_ < 0.001 ? 0xFFFF : 0;
  const int64_t suppression = std::min<int64_t>(Truncated("AnalogInSuppressionDurationCount", 0, kExParameters), 16);
  for (int i = 0; i < suppression; ++i)
    if (Number(Key("AnalogInSuppressionDuration%d", i).c_str(), 0, kExParameters) != 0)
      processed |= static_cast<uint16_t>(1u << i);
  // A used input is processed when the interval is below 1 ms, when it has a suppression duration
  // or when it is multiplexed; it then appears in neither the fast nor the slow mask.
  context_.processed = (processed | context_.multiplexed) & used_;

  uint16_t fast_listed = 0, slow_listed = 0, fast_digital = 0;
  // Numbers 0x20 to 0x2F are analog inputs 0 to 15, and 0x60 to 0x64 digital inputs 0 to 4. The
  // text is decimal, so 33 is 0x21 and sets bit 1.
  for (const std::string& item : SplitParameterList(Text("FastRec"))) {
    const long n = StrToLongC(item.c_str(), nullptr, 10);
    if (n >= 0x20 && n <= 0x2F) fast_listed |= static_cast<uint16_t>(1u << (n - 0x20));
    if (n >= 0x60 && n <= 0x64) fast_digital |= static_cast<uint16_t>(1u << (n - 0x60));
  }
  for (const std::string& item : SplitParameterList(Text("SlowRec"))) {
    const long n = StrToLongC(item.c_str(), nullptr, 10);
    if (n >= 0x20 && n <= 0x2F) slow_listed |= static_cast<uint16_t>(1u << (n - 0x20));
    if (n >= 0x60 && n <= 0x64) slow_digital_ |= static_cast<uint16_t>(1u << (n - 0x60));
  }
  slow_digital_ &= static_cast<uint16_t>(~fast_digital);
  fast_analog_ = fast_listed & static_cast<uint16_t>(~context_.processed);
  // A used input that is neither processed nor listed as fast becomes a slow one, even when no
  // list names it.
  slow_analog_ = (slow_listed | used_) & static_cast<uint16_t>(~context_.processed) & static_cast<uint16_t>(~fast_analog_);
  StoreLE16(recording_ + I::kUsedAnalogOffset, used_);
  StoreLE16(recording_ + I::kFastAnalogOffset, fast_analog_);
  StoreLE16(recording_ + I::kSlowAnalogOffset, slow_analog_);

  // The sample interval is base tick x divider microseconds; the divider has 16 bits, and an
  // interval that needs a divider of 0 or above 65535 cannot be given to the logger.
  double base = 0.0, divider = 0.0;
  // With analog inputs the base tick is fixed at 250 microseconds: 0.01 s gives a divider of 40,
  // while 0.0001 s rounds to a divider of 0 and is refused below.
  if ((fast_analog_ | slow_analog_) != 0) {
    base = 250.0;
    divider = std::floor(sampling_ * 4000.0 + 0.5);
  } else {
    // Without them the divider is chosen to keep the base tick within 131070 microseconds: 0.5 s
    // is 500000, so n is 4 and the base tick 125000.
    const double x = std::floor(sampling_ * 1000000.0 + 0.5);
    if (!(x >= 0.0 && x <= 4294967295.0)) return false;
    const double n = std::floor(x / 131070.0) + 1.0;
    base = std::floor(sampling_ / n * 1000000.0 + 0.5);
    divider = n;
  }
  if (!(divider >= 1.0 && divider <= 65535.0) || !(base >= 1.0)) return false;
  StoreLE32(recording_ + I::kBaseTickOffset, static_cast<uint32_t>(base));
  StoreLE16(recording_ + I::kDividerOffset, static_cast<uint16_t>(divider));
  StoreLE16(recording_ + I::kRateRatioOffset, static_cast<uint16_t>(RoundNumber(Number("RateRatio"))));
  int64_t cycle = RoundNumber(Number("CalcCycleTime", 0, kExParameters));
  StoreLE16(recording_ + I::kCalcCycleOffset, static_cast<uint16_t>(cycle == 0 ? 10 : cycle));
  return true;
}

// Writes both lists one after the other, closing each with a 0: fast channels 32 and 33 and slow
// channel 34 become 32, 33, 0, 34, 0. The room for the closing 0 is part of the size test.
bool ImageBuilder::ReadChannelLists() {
  uint32_t at = 0;
  for (const char* key : {"FastRec", "SlowRec"}) {
    std::vector<std::string> items = SplitParameterList(Text(key));
    if (at + items.size() + 1 > I::kChannelListEntries) return false;
    for (const std::string& item : items)
      StoreLE16(recording_ + I::kChannelListOffset + 2 * at++, static_cast<uint16_t>(StrToLongC(item.c_str(), nullptr, 10)));
    StoreLE16(recording_ + I::kChannelListOffset + 2 * at++, 0);
  }
  return true;
}

// Fills records at the input's own index, so an unused input leaves a gap of zeros. Kind 2 marks
// its record and queues a read in the context; kind 1 sets up a timer.
bool ImageBuilder::ReadDigitalInputs() {
  const int64_t count = Truncated("DigitalInCount");
  for (int64_t i = 0; i < count; ++i) {
    const ParameterFields fields(Text(Key("DigitalIn%d", static_cast<int>(i)).c_str()));
    const int64_t kind = fields.Int(0);
    if (kind != 1 && kind != 2) continue;
    // Inputs beyond the image's five records cannot be given to the logger.
    if (i >= I::kDigitalInputs) return false;
    uint8_t* record = recording_ + I::kDigitalInOffset + I::kDigitalInRecord * i;
    if (kind == 2) {
      record[0] = 2;
      context_.digital_reads.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(fields.Int(1))});
      continue;
    }
    const double f4 = i >= 3 ? 1.0 : fields.Real(3);
    const double prescaler = std::clamp(std::floor(f4 + 0.5), 1.0, 65536.0);
    // Field 4 sets how many bits the count may use: 1 gives 31, 0.5 gives 27 and 0 gives 23, a
    // limit of 8388608.
    const double m = std::floor(31.0 - (1.0 - fields.Real(4)) * 8.0 + 0.5);
    const double limit = std::floor(std::pow(2.0, m) + 0.5);
    const double f = fields.Real(2) < 1e-9 ? 1e-9 : fields.Real(2);
    double count_value = 0.0;
    uint16_t code = 0;
    double clock = 0.0;
    // Takes the fastest clock whose count stays within the limit. At 1 Hz, prescaler 1 and a limit
    // of 8388608, 16 MHz would need 16000000, so 2 MHz with 2000000 is chosen. If none fits, the
    // slowest clock stays and its count is capped.
    for (const auto& candidate : kTimerClocks) {
      clock = candidate.hertz;
      code = candidate.code;
      count_value = std::floor(clock * prescaler / f + 0.5);
      if (count_value <= limit) break;
    }
    count_value = std::min(count_value, 2147483647.0);
    record[0] = 1;
    record[1] = static_cast<uint8_t>(((slow_digital_ >> i) & 1 ? 0x80 : 0) | (fields.Int(5) & 2 ? 2 : 1));
    StoreLE16(record + 2, code);
    // Stored less one so that the largest prescaler, 65536, fits into 16 bits.
    StoreLE16(record + 4, static_cast<uint16_t>(prescaler - 1));
    StoreLE32(record + 6, static_cast<uint32_t>(count_value));
    StoreLE16(record + 10, static_cast<uint16_t>(std::floor(clock * 5.0 / 65536.0 + 0.5)));
  }
  return true;
}

// Fills the record of a bus whose baud rate is not 0, and its frame data in the context. Requests
// are matched by name, so the frames are read first.
void ImageBuilder::ReadCanBuses() {
  for (int b = 0; b < 2; ++b) {
    const int64_t baud = Truncated(Key("Can%dBaudrate", b).c_str());
    if (baud == 0) continue;
    CardProgramContext::Bus& bus = context_.buses[b];
    bus.configured = true;
    uint8_t* record = recording_ + I::kCanBusOffset + I::kCanBusRecord * b;
    // The divider of 1 MHz, less one: 500000 baud gives 1 and 125000 gives 7. Rates above 1000000
    // count as 1000000, and the cap of 256 makes the result fit the byte.
    record[0] = static_cast<uint8_t>(std::min<int64_t>(1000000 / std::min<int64_t>(baud, 1000000), 256) - 1);
    record[1] = static_cast<uint8_t>(Truncated(Key("Can%dSamplePoint", b).c_str(), 62.5));
    bus.frame_count = static_cast<uint32_t>(std::clamp<int64_t>(Truncated(Key("Can%dFrameCount", b).c_str()), 0, 16));
    std::array<std::string, 16> names;
    for (uint32_t f = 0; f < bus.frame_count; ++f) {
      const std::string key = Key("Can%dFrame%d", b, static_cast<int>(f));
      // The same key gives the frame's name here and its definition in the parameters section. A
      // name of 256 or more characters is dropped, leaving the frame nameless.
      names[f] = Text(key.c_str(), "CAN");
      if (names[f].size() >= 256) names[f].clear();
      const ParameterFields fields(Text(key.c_str()));
      uint8_t* frame = record + 2 + I::kCanFrameRecord * f;
      const std::string type = fields.Field(0), direction = fields.Field(3);
      uint32_t identifier = static_cast<uint32_t>(StrToULongC(fields.Field(1).c_str(), nullptr, 16));
      if (!type.empty() && type[0] == 'X') identifier |= 0x80000000u;
      StoreLE32(frame, identifier);
      bus.frame_length[f] = static_cast<uint32_t>(fields.Int(2));
      frame[4] = static_cast<uint8_t>(bus.frame_length[f]);
      frame[5] = !direction.empty() && direction[0] == 'T' ? 2 : 1;
      bus.frame_parameter[f] = static_cast<uint32_t>(fields.Int(4));
    }
    const int64_t requests = Truncated(Key("Can%dFrameRequestCount", b).c_str(), 0, kExParameters);
    std::vector<std::string> wanted_names;
    for (auto& [n, name] : IndexedValues(parameters_, kExParameters, Key("Can%dFrameRequest", b), requests))
      wanted_names.push_back(std::move(name));
    // A request whose line is missing asks for a frame without a name.
    if (static_cast<int64_t>(wanted_names.size()) < requests) wanted_names.emplace_back();
    // Only the first frame with the name gets bit 2, so one empty name is enough for several
    // missing request lines.
    for (const std::string& wanted : wanted_names) {
      for (uint32_t f = 0; f < bus.frame_count; ++f) {
        if (names[f] == wanted) {
          record[2 + I::kCanFrameRecord * f + 5] |= 4;
          break;
        }
      }
    }
  }
}

// Records are packed: k advances only for lines whose first field is not 0, unlike the digital
// inputs, which keep their own index.
bool ImageBuilder::ReadLogicRecords(const char* count_key, const char* line_key, uint32_t offset, uint16_t base) {
  uint32_t k = 0;
  // A missing line names no record.
  for (const auto& [i, line] : IndexedValues(parameters_, kParameters, line_key, Truncated(count_key))) {
    const ParameterFields fields(line);
    if (fields.Int(0) == 0) continue;
    if (k >= I::kLogicRecords) return false;
    uint8_t* record = recording_ + offset + I::kLogicRecord * k++;
    StoreLE16(record, static_cast<uint16_t>(fields.Int(0)));
    StoreLE16(record + 2, LogicLineCode(fields.Int(1), base));
    StoreLE16(record + 4, LogicLineCode(fields.Int(2), base));
  }
  return true;
}

// Leaves the settings zero unless the mode is 1 or 2 and the address below 8. The inputs that
// ReadMultiplexedInputs marked are added to the overlay mask.
void ImageBuilder::ReadMultiplexerSettings() {
  const auto mode = static_cast<uint16_t>(Truncated("MpxMode", 0, kExParameters));
  const auto address = static_cast<uint16_t>(Truncated("MpxAddress", 1, kExParameters));
  const auto overlay =
      static_cast<uint16_t>(static_cast<uint16_t>(Truncated("MpxOverlay", 0, kExParameters)) | context_.multiplexed);
  if (mode < 1 || mode > 2 || address >= 8) return;
  recording_[I::kMpxModeOffset] = static_cast<uint8_t>(mode);
  recording_[I::kMpxAddressOffset] = static_cast<uint8_t>(address);
  StoreLE16(recording_ + I::kMpxOverlayOffset, overlay);
  ParseHexBytes(Text("MpxCode", kExParameters).c_str(), recording_ + I::kMpxCodeOffset, I::kMpxCodes);
}

// Turns the two points given for an output into a line from source value to converter steps and
// stores the part within 0 to 65535 and 0 to 4095. Points 0/0 and 1000/10 give a slope of 8; the
// line meets 4095 at 511.875, so the record holds 0, 0, 512, 4095.
bool ImageBuilder::ReadAnalogOutputs() {
  const int64_t count = Truncated("AnalogOutCount");
  for (int64_t i = 0; i < count; ++i) {
    const ParameterFields fields(Text(Key("AnalogOut%d", static_cast<int>(i)).c_str()));
    const int64_t used = fields.Int(0), source = fields.Int(1);
    if (used == 0 || source == 0) continue;
    // 800 converter steps per unit of the output quantity.
    const double u1 = fields.Real(2), q1 = 800.0 * fields.Real(3), u2 = fields.Real(4), q2 = 800.0 * fields.Real(5);
    if (u2 == u1) continue;
    const double a = (q2 - q1) / (u2 - u1), b = q1 - a * u1;
    double x1, y1, x2, y2;
    if (!ClipLinearRange(a, b, 0, 65535, 0, 4095, x1, y1, x2, y2)) continue;
    if (i >= I::kAnalogOutputs) return false;
    uint8_t* record = recording_ + I::kAnalogOutOffset + I::kAnalogOutRecord * i;
    StoreLE16(record, static_cast<uint16_t>(source));
    StoreLE16(record + 2, ClampU16(x1));
    StoreLE16(record + 4, ClampU16(y1));
    StoreLE16(record + 6, ClampU16(x2));
    StoreLE16(record + 8, ClampU16(y2));
  }
  return true;
}

// Unless the mode is exactly 1, the serial fields stay 0 and the GPS defaults do not apply.
void ImageBuilder::ReadSerialMode() {
  if (Number("SerialMode", 0, kExParameters) != 1) return;
  StoreLE16(settings_ + I::kSerialModeOffset, 1);
  StoreLE32(settings_ + I::kGpsBaudOffset, static_cast<uint32_t>(RoundNumber(Number("GPSBaudrate", 4800, kExParameters))));
  StoreLE16(settings_ + I::kGpsFlagsOffset, static_cast<uint16_t>(Truncated("GPSFlags", 1, kExParameters)));
  StoreLE16(settings_ + I::kGpsMessagesOffset, static_cast<uint16_t>(Truncated("GPSMessages", 5, kExParameters)));
  StoreLE16(settings_ + I::kGpsTriggerOffset, static_cast<uint16_t>(Truncated("GPSTrigger", 4, kExParameters)));
  StoreLE16(settings_ + I::kGpsDataSizeOffset, static_cast<uint16_t>(Truncated("GPSDataSize", 0, kExParameters)));
}

// Lays out sector 0, document, settings block, recording block and pointer sector on sector
// boundaries. A document of 1000 bytes takes 1512 with its header, rounded to 1536, so the
// settings start at 2048; without a document they start at 512.
void ImageBuilder::FillSector0() {
  StoreLE32(sector0_ + F::kMagicOffset, F::kMagic);
  StoreLE16(sector0_ + F::kVersionOffset, 0);
  CardGuid guid;
  if (CreateNewGuid(guid)) std::memcpy(sector0_ + F::kGuidOffset, guid.bytes.data(), guid.bytes.size());
  StoreLE64(sector0_ + F::kTimeOffset, CurrentFileTime());
  const uint32_t e = document_ >= 0 ? document_length_ + F::kSector : 0;
  const uint32_t s1 = F::kSector + RoundUpToSector(e);
  const uint32_t s2 = s1 + RoundUpToSector(I::kSettingsBlockLength);
  const uint32_t a = s2 + RoundUpToSector(I::kRecordingBlockLength);
  StoreLE32(sector0_ + F::kDocumentBlockOffset, F::kSector);
  StoreLE32(sector0_ + F::kDocumentBlockOffset + 4, e);
  StoreLE32(sector0_ + F::kSettingsBlockOffset, s1);
  StoreLE32(sector0_ + F::kSettingsBlockOffset + 4, I::kSettingsBlockLength);
  StoreLE32(sector0_ + F::kRecordingBlockOffset, s2);
  StoreLE32(sector0_ + F::kRecordingBlockOffset + 4, I::kRecordingBlockLength);
  StoreLE32(sector0_ + F::kPointerSectorOffset, a);
  StoreLE16(sector0_ + F::kBlockWordsOffset, I::kBlockWords);
}

void ImageBuilder::ReadRecordControl() {
  const int64_t rec_size = Truncated("RecSize");
  const int64_t flags = Truncated("RecControlFlags");
  int64_t segments = Truncated("MultipleSegments");
  const double stop = Number("StopTimer");
  const int64_t start_trigger = Truncated("StartTriggerMode");
  record_size_ = static_cast<uint32_t>(rec_size);
  uint32_t segment_setting = 1, ring = 0xFFFFFFFF;
  uint8_t recording_flags = 0;
  if (flags & 1) {
    recording_flags |= 1;
    if (start_trigger != 0) recording_flags |= 4;
    if (record_size_ == 0) segments = 1;
    segment_setting = segments == 1 ? 1 : 0xFFFFFFFF;
    // The record size in units of 8192 bytes, rounded to the nearest and at least 1: 20000 gives
    // 2. The 64-bit sum cannot wrap.
    if (record_size_ != 0) ring = std::max<uint32_t>(static_cast<uint32_t>((uint64_t(record_size_) + 4096) >> 13), 1);
  }
  sector0_[F::kRecordingFlagsOffset] = recording_flags;
  StoreLE32(sector0_ + F::kSegmentSettingOffset, segment_setting);
  StoreLE32(sector0_ + F::kRingSizeOffset, ring);

  // Bit 0 is set in every case. Flags 8 and 4 together give 0x85, or 0xA5 when WriteCardProgram
  // has set triggers_.
  uint16_t control = 1;
  if (flags & 8) control |= (flags & 4) ? 4 : 6;
  if (flags & 0x10) control |= 0x18;
  if (flags & 2) control |= 0x40;
  if (flags & 4) control |= (flags & 0x20) ? 0x180 : 0x80;
  if (triggers_) control |= 0x20;
  StoreLE16(settings_ + I::kRecordControlOffset, control);
  StoreLE16(recording_ + I::kRecordControlCopyOffset, control);
  StoreLE32(settings_ + I::kStopDelayOffset, static_cast<uint32_t>(std::clamp<int64_t>(RoundNumber(stop * 1000.0), 0, UINT32_MAX)));
}

// Writes the parts without positioning again, relying on the file to advance, so the order must
// match FillSector0. The pointer sector is still all zeros, which GetCardMeasurementState reads as
// a card without a measurement.
bool ImageBuilder::Write() {
  if (!file_.SetPosition(0) || !file_.Write(sector0_, F::kSector)) return false;
  if (document_ >= 0) {
    if (!file_.Write(document_header_, F::kSector)) return false;
    uint8_t piece[F::kSector];
    // The last piece is filled up with zeros. A document that has become shorter since Build
    // measured it fails the count test.
    for (uint32_t done = 0; done < document_length_;) {
      std::memset(piece, 0, sizeof piece);
      const uint32_t n = std::min<uint32_t>(F::kSector, document_length_ - done);
      const IoCount count = ReadAllAt(document_, piece, n, done);
      if (!count.ok || count.bytes != n || !file_.Write(piece, F::kSector)) return false;
      done += n;
    }
  }
  if (!WriteCardSectors(file_, settings_, I::kSettingsBlockLength) ||
      !WriteCardSectors(file_, recording_, I::kRecordingBlockLength) || !file_.Write(pointer_, F::kSector))
    return false;
  // Room for the recording: a card file that is already larger, or a volume with less free space,
  // leaves the file as it is; the logger records into what the file holds, so the image stands.
  (void)file_.Reserve(record_size_ != 0 ? record_size_ : 0xFFFFFFFF);
  return true;
}

bool ImageBuilder::Build() {
  if (!HasSection(parameters_, kParameters)) return false;
  // The document copy named by "FileData": embedded when it can be read.
  const std::string document = Text("FileData");
  // A document that cannot be opened leaves the descriptor negative, and the image is built
  // without it.
  if (!document.empty()) document_ = OpenFile(document.c_str(), O_RDONLY | O_CLOEXEC);
  if (document_ >= 0) {
    const off_t size = ::lseek(document_, 0, SEEK_END);
    // The whole image must stay addressable in 32 bits.
    if (size < 0 || uint64_t(size) > 0xF0000000u) return false;
    document_length_ = static_cast<uint32_t>(size);
    StoreLE32(document_header_, I::kDocumentMagic);
    const std::string name = Text("FileName");
    if (name.size() < I::kDocumentNameLength)
      std::memcpy(document_header_ + I::kDocumentNameOffset, name.data(), name.size());
    StoreLE32(document_header_ + I::kDocumentDeviceOffset, static_cast<uint32_t>(Truncated("DevNo")));
  }
  StoreLE16(settings_, I::kBlockFormat);
  StoreLE16(recording_, I::kBlockFormat);
  context_.parameters = &parameters_;
  if (!ReadMultiplexedInputs() || !ReadTiming() || !ReadChannelLists() || !ReadDigitalInputs()) return false;
  ReadCanBuses();
  if (!ReadLogicRecords("LogicInCount", "LogicIn", I::kLogicInOffset, 0x41) ||
      !ReadLogicRecords("LogicOutCount", "LogicOut", I::kLogicOutOffset, 0x40))
    return false;
  // Needs the input masks, digital reads and buses that the readers above put into the context,
  // and sets triggers_ for ReadRecordControl.
  if (!WriteCardProgram(context_, recording_, triggers_, &program_error_)) return false;
  ReadMultiplexerSettings();
  if (!ReadAnalogOutputs()) return false;
  WriteCardDisplay(parameters_, settings_, recording_);
  ReadSerialMode();
  FillSector0();
  ReadRecordControl();
  return Write();
}

}  // namespace

// Returns 1 for a written image and 0 otherwise; error receives an empty text when something other
// than the logger program stopped the build.
int BuildCardConfiguration(VOXL1_File& file, const std::string& parameter_file, std::string* error) {
  ImageBuilder builder(file, parameter_file);
  if (builder.Build()) return 1;
  if (error) *error = builder.program_error();
  return 0;
}

// Whole sectors go out straight from the buffer, the rest in a zero-padded one: 1300 bytes are
// written as 1024 and then 276 in a last sector.
bool WriteCardSectors(VOXL1_File& file, const void* buffer, uint32_t length) {
  const uint32_t whole = length - length % F::kSector;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (whole != 0 && !file.Write(bytes, whole)) return false;
  if (whole == length) return true;
  uint8_t sector[F::kSector] = {};
  std::memcpy(sector, bytes + whole, length - whole);
  return file.Write(sector, F::kSector);
}

// The first three fields are stored low byte first, so bytes 00 11 22 33 print as 33221100; the
// last eight print in order.
std::string CardGuid::RegistryText() const {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", LoadLE32(bytes.data()),
                LoadLE16(bytes.data() + 4), LoadLE16(bytes.data() + 6), bytes[8], bytes[9], bytes[10], bytes[11],
                bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

bool CreateNewGuid(CardGuid& guid) {
  std::array<uint8_t, 16> random{};
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop runs
  // until all 16 are there.
  while (got < random.size()) {
    const ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  // A version 4 (random) identifier: the version in the top nibble of the third field, the variant
  // in the top bits of the fourth.
  random[7] = static_cast<uint8_t>((random[7] & 0x0F) | 0x40);
  random[8] = static_cast<uint8_t>((random[8] & 0x3F) | 0x80);
  guid.bytes = random;
  return true;
}

// Counts 100 ns units since 1601, as Windows file times do; the system clock counts from 1970, so
// the seconds between are added.
uint64_t CurrentFileTime() {
  using namespace std::chrono;
  const auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  constexpr uint64_t kSeconds1601To1970 = 11644473600ull;
  return kSeconds1601To1970 * 10000000ull + static_cast<uint64_t>(since_1970 / 100);
}

// Rounds to the nearest whole number: 511.875 gives 512. Testing the range first keeps the cast
// defined, and NaN fails the first test and gives 0.
uint16_t ClampU16(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 65535.0) return 65535;
  return static_cast<uint16_t>(value + 0.5);
}

// Cuts the line y = a * x + b over x1 to x2 down to the part with y within lo to hi, keeping the
// ends in the order of x. For a = -1 and b = 5000 over 0 to 65535 and 0 to 4095 it gives 905/4095
// and 5000/0. A nearly flat line is refused first, since the crossings divide by a.
bool ClipLinearRange(double a, double b, double x1, double x2, double lo, double hi, double& X1, double& Y1,
                     double& X2, double& Y2) {
  if (std::fabs(a) < 1e-8) {
    X1 = x1, Y1 = b, X2 = x2, Y2 = b;
    return false;
  }
  const double y1 = a * x1 + b, y2 = a * x2 + b;
  auto inside = [&](double y) { return lo <= y && y <= hi; };
  auto crossing = [&](double level) { return (level - b) / a; };
  if (inside(y1)) {
    X1 = x1, Y1 = y1;
    if (inside(y2)) X2 = x2, Y2 = y2;
    else if (y2 < lo) X2 = crossing(lo), Y2 = lo;
    else X2 = crossing(hi), Y2 = hi;
    return true;
  }
  if (inside(y2)) {
    X2 = x2, Y2 = y2;
    if (y1 < lo) X1 = crossing(lo), Y1 = lo;
    else X1 = crossing(hi), Y1 = hi;
    return true;
  }
  if (y1 < lo && y2 > hi) {
    X1 = crossing(lo), Y1 = lo, X2 = crossing(hi), Y2 = hi;
    return true;
  }
  if (y1 > hi && y2 < lo) {
    X1 = crossing(hi), Y1 = hi, X2 = crossing(lo), Y2 = lo;
    return true;
  }
  // Both ends lie on the same side, so no part of the line is within the range.
  X1 = x1, Y1 = lo, X2 = x2, Y2 = hi;
  return false;
}

// Pairs hexadecimal digits into bytes and returns how many were stored: "1A 2b" gives 0x1A and
// 0x2B. A digit without a partner is dropped, pairs past max are read but not stored, and a null
// text counts as empty.
uint32_t ParseHexBytes(const char* text, uint8_t* destination, uint32_t max) {
  auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  auto next_digit = [&](const char*& p, int& value) {
    if (!*p) return false;
    if (!is_hex(*p) && !*++p) return false;
    int v = std::tolower(static_cast<unsigned char>(*p++)) - '0';
    if (v > 9) v -= 39;
    value = v;
    return true;
  };
  uint32_t stored = 0;
  const char* p = text ? text : "";
  for (;;) {
    int high = 0, low = 0;
    if (!next_digit(p, high) || !next_digit(p, low)) break;
    if (stored < max) destination[stored++] = static_cast<uint8_t>((high << 4) | (low & 0x0F));
  }
  return stored;
}

}  // namespace qv
