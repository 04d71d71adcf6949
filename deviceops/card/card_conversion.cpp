/*
 * Converts a recorded card measurement into a saved document through one Conversion object whose
 * steps hand results on in its members. Run checks the card state, reads sector 0 and the blocks
 * it points to, copies the embedded document to a temporary file and decodes the record stream
 * into temporary sample files. It then loads the copy, adds the measurements that refer to those
 * sample files, and saves. The order matters: channel counts drive the decoding, sample counts
 * come from the sizes of the closed files, and signal names come from the loaded device.
 */
#include "deviceops/card/card_conversion.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "deviceops/card/card_image.h"
#include "deviceops/card/card_strings.h"
#include "deviceops/readout/logger_measurements.h"
#include "model/device/device.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/files/temporary_file.h"
#include "model/measurement/signal_ranges.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/day_count_date.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qv {
namespace {

namespace F = CardFrame;
namespace I = CardImage;
namespace S = CardStringId;

// The buffers the blocks of sector 0 are read into.
constexpr uint32_t kFurtherBlockLength = 110;
constexpr uint32_t kClassTime = 1;
constexpr uint32_t kPresentationSegment = 5;
constexpr uint32_t kPresentationTime = 6;

// Saturates instead of wrapping: 4294967297 becomes 4294967295, where a plain cast would give 1.
// Sample counts and data sizes are computed in 64 bits but handed on as 32.
uint32_t Clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// The time signal's name: "t", else "t2", "t3", ... the first that no signal bears.
void NameTimeSignal(tMeasurement& m) {
  // Cleared first so that the search below cannot find the time signal's own old name and number
  // it needlessly. With channels "t" and "t2" the result is "t3".
  m.Signals[0].Name.clear();
  std::string name = CardString(S::kTime);
  for (int n = 2; FindSignalByName(m.Signals, name); ++n) name = CardString(S::kTime) + std::to_string(n);
  m.Signals[0].Name = name;
}

// The measurement's time stamps from the compacted list: sample = idx / ratio, the time shifted by
// shift days (entries without a time keep 0).
void SetTimeStamps(tMeasurement& m, const std::vector<TSampleTime>& times, uint32_t ratio, double shift,
                   uint32_t samples) {
  m.TimeStamps.SetSize(times.size());
  // The division is integral: with ratio 10, fast sample 25 falls in slow sample 2.
  for (size_t i = 0; i < times.size(); ++i)
    m.TimeStamps[i] = {times[i].idx / ratio, times[i].time ? CardSecondsToDateTime(times[i].time) + shift : 0.0};
  m.TimeStamps.Normalize(samples);
}

// The measurement refers to the file without owning it, so the file must exist until the document
// has been saved.
void SetDataFile(tMeasurement& m, const std::string& file, uint64_t size) {
  m.Data.DataFileName = file;
  m.Data.DataOffset = 0;
  m.Data.DataSize = Clamp32(size);
  m.Data.OwnsDataFile = false;
}

// The state of a single conversion. The document refers to the temporary sample files, which are
// declared before it and therefore outlive it on destruction.
class Conversion {
 public:
  Conversion(VOXL1_File& file, const std::string& target, const std::string& comment)
      : file_(file), target_(target), comment_(comment) {}
  bool Run();
  // The sentence for a card file at fault, empty for any other failure.
  const std::string& failure() const { return failure_; }

 private:
  bool ReadFrame();
  bool CopyDocument();
  bool Decode();
  bool LoadDocument();
  void WriteTimeStampText();
  bool AddFast();
  bool AddSlow();
  bool AddSegmentInfo();
  tMeasurementNode* AddMeasurement(int name, uint32_t signals);
  void FillChannelSignals(tMeasurement& m, const std::vector<tOutput>& list, uint32_t count);

  VOXL1_File& file_;
  std::string failure_;
  // Held by reference, as are the card file and the comment, so the caller's arguments must
  // outlive the object.
  const std::string& target_;
  const std::string& comment_;
  std::unique_ptr<TCfProgress> progress_;
  // Set by the card state check in Run, before the progress display and the decoder use it.
  uint32_t end_of_data_ = 0;
  uint8_t sector0_[F::kSector] = {};
  uint8_t recording_[I::kRecordingBlockLength] = {};
  uint8_t pointer_[F::kSector] = {};
  // Byte offset of the pointer sector in the card file; a multiple of the sector size once
  // ReadFrame has succeeded.
  uint32_t a_ = 0;
  uint32_t device_index_ = 0;
  // Channels per fast and per slow record, and fast samples per slow sample. The ratio is 0
  // exactly when there are no slow channels.
  uint32_t n_fast_ = 0, n_slow_ = 0, ratio_ = 0;
  double dt_ = 0.0;
  tTemporaryFileName document_copy_;
  tTemporaryFile fast_file_, slow_file_, segment_file_;
  CardStreamResult stream_;
  // The list with times filled in and entries dropped, used for the measurements' time stamps; the
  // raw list stays in stream_.
  std::vector<TSampleTime> compacted_;
  // Either the formatted raw time list or, for a long list, the identifier of the file that holds
  // it.
  std::string time_text_;
  // Samples per channel in the fast and the slow file, derived from the file sizes after decoding.
  uint64_t n_ = 0, n_slow_samples_ = 0;
  std::unique_ptr<Document> document_;
  // Points into document_, so it is valid only until that is reset.
  tDevice* device_ = nullptr;
};

// Checks each block length against its buffer before reading, then derives the channel counts, the
// rate ratio and the sample interval. Run reports any failure here as a damaged frame.
bool Conversion::ReadFrame() {
  if (!file_.SetPosition(0) || !file_.Read(sector0_, F::kSector)) return false;
  // Blocks longer than their buffers do not come from a configuration this system wrote.
  const uint32_t further_length = LoadLE32(sector0_ + F::kFurtherBlockOffset + 4);
  const uint32_t settings_length = LoadLE32(sector0_ + F::kSettingsBlockOffset + 4);
  const uint32_t recording_length = LoadLE32(sector0_ + F::kRecordingBlockOffset + 4);
  if (further_length > kFurtherBlockLength || settings_length > I::kSettingsBlockLength ||
      recording_length > I::kRecordingBlockLength)
    return false;
  uint8_t further[kFurtherBlockLength], settings[I::kSettingsBlockLength];
  if (!ReadCardFileAt(file_, LoadLE32(sector0_ + F::kFurtherBlockOffset), further, further_length) ||
      !ReadCardFileAt(file_, LoadLE32(sector0_ + F::kSettingsBlockOffset), settings, settings_length) ||
      !ReadCardFileAt(file_, LoadLE32(sector0_ + F::kRecordingBlockOffset), recording_, recording_length))
    return false;
  a_ = LoadLE32(sector0_ + F::kPointerSectorOffset);
  if (a_ % F::kSector != 0) return false;
  // The channel lists: the fast list and the slow list, each ended by 0 inside the block.
  uint32_t at = I::kChannelListOffset;
  // Both calls share the offset, so the second starts just after the first list's terminator.
  // Words 5, 9, 0, 7, 0 give 2 fast channels and 1 slow one. A list that reaches the block's end
  // without a 0 is refused.
  auto count = [&](uint32_t& n) {
    for (n = 0; at + 2 <= recording_length; at += 2, ++n) {
      if (LoadLE16(recording_ + at) == 0) {
        at += 2;
        return true;
      }
    }
    return false;
  };
  if (!count(n_fast_) || !count(n_slow_)) return false;
  ratio_ = n_slow_ != 0 ? LoadLE16(recording_ + I::kRateRatioOffset) : 0;
  // Later code divides by both numbers, so a recording needs at least one fast channel, and a
  // nonzero ratio if it has slow ones.
  if (n_fast_ == 0 || (n_slow_ != 0 && ratio_ == 0)) return false;
  // The tick is in microseconds: tick 100 with divider 10 gives 0.001 s per fast sample.
  dt_ = double(LoadLE32(recording_ + I::kBaseTickOffset)) * 1e-6 * LoadLE16(recording_ + I::kDividerOffset);
  return true;
}

// Copies the embedded document without its leading sector, which holds the magic number and the
// device index. A length of 0 leaves an empty copy and still succeeds; whether a device can be had
// is settled in LoadDocument.
bool Conversion::CopyDocument() {
  const uint32_t offset = LoadLE32(sector0_ + F::kDocumentBlockOffset);
  const uint32_t length = LoadLE32(sector0_ + F::kDocumentBlockOffset + 4);
  tBinaryFile copy;
  if (!copy.OpenWrite(document_copy_.GetName(), FILE_ATTRIBUTE_TEMPORARY)) return false;
  if (length != 0) {
    uint8_t sector[F::kSector];
    if (length < F::kSector || !file_.SetPosition(offset) || offset % F::kSector != 0 ||
        !file_.Read(sector, F::kSector) || LoadLE32(sector) != I::kDocumentMagic) {
      failure_ = kCardDocumentDamaged;
      return false;
    }
    device_index_ = LoadLE32(sector + I::kDocumentDeviceOffset);
    // The card is read in whole sectors, but the last write takes just the bytes left, so the copy
    // has the document's exact length.
    for (uint32_t left = length - F::kSector; left > 0;) {
      const uint32_t n = std::min(left, F::kSector);
      if (!file_.Read(sector, F::kSector) || !copy.Write(sector, n)) return false;
      left -= n;
    }
  }
  return copy.Close();
}

// Needs the results of ReadFrame and a live progress_, which the decoder borrows.
bool Conversion::Decode() {
  if (!file_.SetPosition(a_) || !fast_file_.Create() || !slow_file_.Create() || !file_.Read(pointer_, F::kSector))
    return false;
  CardStreamInput input;
  input.file = &file_;
  input.pointer_sector = pointer_;
  input.end_of_data = end_of_data_;
  input.block_size = 2u * LoadLE16(sector0_ + F::kBlockWordsOffset);
  input.n_fast = n_fast_;
  input.n_slow = n_slow_;
  input.rate_ratio = ratio_;
  input.progress = progress_.get();
  input.fast = &fast_file_;
  input.slow = &slow_file_;
  stream_ = DecodeCardRecordStream(input);
  // Both results are taken before they are combined, so a failure of one file does not skip
  // closing the other. Run measures the files by name afterwards, so their data must have been
  // written out.
  const bool fast_closed = fast_file_.Close();
  const bool slow_closed = slow_file_.Close();
  return stream_.ok && fast_closed && slow_closed;
}

bool Conversion::LoadDocument() {
  document_ = std::make_unique<Document>();
  if (LoadKrxFile(*document_, document_copy_.GetName())) {
    // The recorded index picks the logger; if it yields none, the document's first device serves
    // instead.
    device_ = LoggerDevice(*document_, device_index_);
    if (!device_) device_ = document_->GetFirstDevice();
  }
  if (!device_) {
    failure_ = kCardDocumentDamaged;
    return false;
  }
  device_->UpdateInputList();
  device_->UpdateOutputList();
  device_->AssignChannels();
  return true;
}

// Works on the raw list and must run before AddFast, which stores the text as a property. Below
// 10000 entries the property holds the list itself; from 10000 on it holds an identifier that is
// also the first line of the file beside the document.
void Conversion::WriteTimeStampText() {
  time_text_ = FormatCardTimeStamps(stream_.times);
  if (stream_.times.size() < kTimeStampPropertyLimit) return;
  CardGuid guid;
  CreateNewGuid(guid);
  const std::string registry = guid.RegistryText();
  // A file that cannot be written is left out; the property still names the identifier.
  ReplaceFileContents(ChangeExtension(target_, kTimeStampsExtension), "GUID=" + registry + "\r\n" + time_text_);
  time_text_ = registry;
}

tMeasurementNode* Conversion::AddMeasurement(int name, uint32_t signals) {
  TreeNode* node = document_->AddMeasurement(signals);
  tMeasurementNode* m = node ? document_->GetMeasurement(node) : nullptr;
  if (!m) return nullptr;
  m->Name = CardString(name);
  m->Comment = comment_;
  return m;
}

// Signal 0 is the time, so channels start at 1. Entries without a source input take no signal:
// input A, an empty entry and input B fill signals 1 and 2. The count check keeps a list longer
// than the recorded channels from running past the signals.
void Conversion::FillChannelSignals(tMeasurement& m, const std::vector<tOutput>& list, uint32_t count) {
  uint32_t k = 0;
  for (const tOutput& entry : list) {
    if (!entry.SourceInput) continue;
    if (k == count) break;
    tMeasSignal& signal = m.Signals[++k];
    const tInput& input = *entry.SourceInput;
    CopyInputToSignal(signal, input, {});
    signal.ScalePoints2[0] = input.RefValue0, signal.ScalePoints2[1] = input.RefRaw0;
    signal.ScalePoints2[2] = input.RefValue1, signal.ScalePoints2[3] = input.RefRaw1;
    signal.Unit2 = std::string(input.RefUnit.text(), input.RefUnit.length());
  }
}

bool Conversion::AddFast() {
  tMeasurementNode* m = AddMeasurement(S::kFast, n_fast_ + 1);
  if (!m) return false;
  SetTimeStamps(*m, compacted_, 1, 0.0, Clamp32(n_));
  m->Properties[tVariant(kTimeStampsProperty)] = tVariant(time_text_);
  m->SampleInterval.Set(0, dt_);
  m->SampleCount = Clamp32(n_);
  // Each sample takes 2 bytes per channel and the time signal takes none: 3 channels of 1000
  // samples make 6000 bytes.
  SetDataFile(*m, fast_file_.GetName(), 2ull * n_fast_ * n_);
  // The range ends at the last sample, not one interval after it: 1000 samples at 0.01 s end at
  // 9.99 s. The test for 0 keeps the unsigned subtraction from wrapping.
  SetComputedSignal(m->Signals[0], "", dt_, CardString(S::kSeconds), n_ ? double(n_ - 1) * dt_ : 0.0, kClassTime);
  FillChannelSignals(*m, device_->Record.FastRec, n_fast_);
  // Runs after the channels are named, since it must avoid their names.
  NameTimeSignal(*m);
  MeasureSignalRanges(*m);  // a chart of the measurement opens on its values
  return true;
}

bool Conversion::AddSlow() {
  tMeasurementNode* m = AddMeasurement(S::kSlow, n_slow_ + 1);
  if (!m) return false;
  // Stamps move later by ratio - 1 fast intervals, converted to days: ratio 10 at 0.01 s gives
  // 0.09 s.
  SetTimeStamps(*m, compacted_, ratio_, double(ratio_ - 1) * dt_ / 86400.0, Clamp32(n_slow_samples_));
  const double interval = dt_ * ratio_;
  m->SampleInterval.Set(0, interval);
  m->SampleCount = Clamp32(n_slow_samples_);
  SetDataFile(*m, slow_file_.GetName(), 2ull * n_slow_ * n_slow_samples_);
  SetComputedSignal(m->Signals[0], "", interval, CardString(S::kSeconds),
                    n_slow_samples_ ? double(n_slow_samples_ - 1) * interval : 0.0, kClassTime);
  FillChannelSignals(*m, device_->Record.SlowRec, n_slow_);
  NameTimeSignal(*m);
  MeasureSignalRanges(*m);
  return true;
}

// One value per fast sample: the number (from 1) of the segment that holds it.
bool Conversion::AddSegmentInfo() {
  const size_t count = stream_.segments.size();
  // The width must hold the highest segment number, which equals the count: 255 segments fit in
  // one byte, 256 need two.
  const uint32_t width = count < 256 ? 1 : count < 65536 ? 2 : 4;
  if (!segment_file_.Create()) return false;
  std::vector<uint8_t> value(width);
  uint64_t index = 0;
  for (size_t k = 1; k <= count; ++k) {
    // A segment ends where the next one starts, and the last at the end of the data. Starts 0,
    // 400, 900 with 1000 samples give 400 ones, 500 twos and 100 threes. The limit keeps the file
    // at one value per fast sample even if a start lies beyond the data.
    const uint64_t end = k < count ? std::min<uint64_t>(stream_.segments[k], n_) : n_;
    // Low byte first, whatever the byte order of the machine.
    for (size_t i = 0; i < width; ++i) value[i] = static_cast<uint8_t>(uint64_t(k) >> (8 * i));
    for (; index < end; ++index)
      if (!segment_file_.Write(value.data(), width)) return false;
  }
  if (!segment_file_.Close()) return false;
  tMeasurementNode* m = AddMeasurement(S::kSegmentInfo, 2);
  if (!m) return false;
  SetTimeStamps(*m, compacted_, 1, 0.0, Clamp32(n_));
  m->SampleInterval.Set(0, dt_);
  m->SampleCount = Clamp32(n_);
  SetDataFile(*m, segment_file_.GetName(), n_ * width);
  tMeasSignal& time = m->Signals[0];
  time.Name = CardString(S::kTime);
  // Pairs of value and raw count: count 0 is 0 s and count 1 is one interval, so the time is
  // computed and takes no bytes in the file.
  time.ScalePoints[0] = 0.0, time.ScalePoints[1] = 0.0, time.ScalePoints[2] = dt_, time.ScalePoints[3] = 1.0;
  time.Unit = CardString(S::kSeconds);
  time.Range[0] = 0.0, time.Range[1] = double(n_) * dt_;
  time.DataType = SampleType::Counter, time.SampleSize = 0, time.Flags = kPresentationTime, time.Kind = kClassTime;
  tMeasSignal& segment = m->Signals[1];
  segment.Name = "Segment";
  segment.Range[0] = 0.0, segment.Range[1] = double(count);
  segment.DataType = width == 1 ? SampleType::U8 : width == 2 ? SampleType::U16 : SampleType::U32;
  segment.SampleSize = width;
  segment.Flags = kPresentationSegment;
  segment.Kind = 0;
  MeasureSignalRanges(*m);
  return true;
}

// Runs the steps in their required order. The failure text stays empty for failures that are not
// the card file's or the save's.
bool Conversion::Run() {
  std::unique_ptr<TProgressForm> form = CurrentUserInterface().CreateProgressForm();
  if (!form) return false;
  if (!HasMeasurement(GetCardMeasurementState(file_, &end_of_data_))) return false;
  form->Start(CardString(S::kTransferMeasurement), end_of_data_, 1048576, CardString(S::kMegabytesPerSecond));
  progress_ = std::make_unique<TCfProgress>(std::move(form), end_of_data_);
  if (!ReadFrame()) {
    failure_ = kCardFrameDamaged;
    return false;
  }
  if (!CopyDocument() || !Decode()) return false;
  progress_.reset();
  if (!LoadDocument()) return false;
  WriteTimeStampText();
  compacted_ = CompactCardTimeStamps(stream_.times, dt_);
  uint64_t size = 0;
  // A file size divided by the record size gives the samples: 6000 bytes of 3 channels make 1000.
  // An incomplete last record is not counted, and an unreadable size counts as 0.
  n_ = GetFileSizeByName(fast_file_.GetName(), size) ? size / (2ull * n_fast_) : 0;
  n_slow_samples_ = n_slow_ != 0 && GetFileSizeByName(slow_file_.GetName(), size) ? size / (2ull * n_slow_) : 0;
  // Slow is added only if slow channels were recorded, SegmentInfo only if there is more than one
  // segment.
  if (!AddFast() || (n_slow_ != 0 && !AddSlow()) || (stream_.segments.size() > 1 && !AddSegmentInfo())) return false;
  // A target whose folder took the name but whose write fails (a full drive, a file system that
  // takes no documents) is named with the save's reason.
  const bool saved = SaveToFile(*document_, target_, true, &failure_);
  if (!saved && failure_.empty()) failure_ = "The document cannot be written to \"" + target_ + "\".";
  document_.reset();
  return saved;
}

}  // namespace

// Day 36526 is 2000-01-01, so 43200 seconds give 36526.5, noon of that day.
double CardSecondsToDateTime(uint32_t seconds) {
  if (seconds == 0) return 0.0;
  static const double kYear2000 = double(DaysFromCivil(2000, 1, 1) - DaysFromCivil(1899, 12, 30));
  return kYear2000 + seconds / 86400.0;
}

bool GetFileSizeByName(const std::string& file_name, uint64_t& size) {
  std::error_code error;
  const auto length = std::filesystem::file_size(file_name, error);
  if (error) return false;
  size = length;
  return true;
}

std::string FormatCardTimeStamps(const std::vector<TSampleTime>& times) {
  std::string text;
  // Four 10-digit numbers make a line of 69 characters plus the terminator, so it fits.
  char line[96];
  for (const TSampleTime& t : times) {
    std::snprintf(line, sizeof line, "(idx=%u, time=%u, type=%u, code=%u)\r\n", t.idx, t.time, t.type, t.code);
    text += line;
  }
  return text;
}

// Takes the list by value, so the caller's raw list stays unchanged.
std::vector<TSampleTime> CompactCardTimeStamps(std::vector<TSampleTime> times, double dt) {
  for (size_t i = 1; i < times.size(); ++i) {
    TSampleTime& before = times[i - 1];
    const TSampleTime& t = times[i];
    if (t.type != 1 || t.time == 0 || before.type != 0 || before.time != 0) continue;
    // Elapsed time rounded to whole seconds: from sample 100 to 350 at 0.01 s is 2.5 s, taken as
    // 3, so a time of 1000 gives 997 for the entry before.
    const double d = std::trunc((double(t.idx) - double(before.idx)) * dt + 0.5);
    // Without this test the subtraction could give 0, which means no time, or a negative number
    // that does not fit the unsigned field.
    if (double(t.time) > d) before.time = static_cast<uint32_t>(double(t.time) - d);
  }
  std::vector<TSampleTime> kept;
  for (size_t i = 0; i < times.size(); ++i) {
    // The first entry is kept whatever its type, so kept is not empty when its last entry is
    // compared.
    if (i > 0 && (times[i].type == 1 || times[i].idx == kept.back().idx)) continue;
    kept.push_back(times[i]);
  }
  return kept;
}

bool ConvertCardMeasurement(VOXL1_File& file, const std::string& target_path, const std::string& comment,
                            std::string* why) {
  Conversion conversion(file, target_path, comment);
  const bool converted = conversion.Run();
  // Success clears the text, so a caller may pass a string that already holds something.
  if (why) *why = converted ? std::string() : conversion.failure();
  return converted;
}

}  // namespace qv
