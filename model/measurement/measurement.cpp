/*
 * Resets, copies and queries a measurement and watches the file that holds its sample rows.
 * NoteDataFile keeps a stamp of that file, DataFileRewritten compares it with a fresh one, and
 * RewrittenReason and SamplesRewrittenText turn a mismatch into a message. Row size and row count
 * are computed from the signals and the data size on each call. Clear only forgets where the data
 * lie, so DeleteDataFile has to run before it when a temporary file is owned.
 */
#include "model/measurement/measurement.h"

#include <algorithm>
#include <vector>

#include "model/files/temporary_file.h"
#include "model/measurement/time_stamp_rules.h"
#include "platform/desktop_text.h"

namespace qv {

void tMeasTimeStampVector::Assign(const tMeasTimeStampVector& other) {
  // Without this test SetSize(0) would empty the source before it is copied.
  if (this == &other) return;
  SetSize(0);
  if (other.empty()) return;
  SetSize(other.size());
  std::copy(other.begin(), other.end(), begin());
}

void tMeasTimeStampVector::Normalize(uint32_t sample_count) {
  if (empty()) return;
  // The stamps are cleaned in a copy, so the vector can be resized before the kept ones, which lie
  // at the copy's front, are written back.
  std::vector<tMeasTimeStamp> stamps(begin(), end());
  tMeasTimeStamp* kept_end = CleanTimeStamps(
      stamps.data(), stamps.data() + stamps.size(), sample_count,
      [](const tMeasTimeStamp& s) { return s.SampleIndex; }, [](const tMeasTimeStamp& s) { return s.Time; });
  SetSize(static_cast<size_t>(kept_end - stamps.data()));
  std::copy(stamps.data(), kept_end, begin());
}

void tMeasurement::Clear() {
  Name.clear();
  Comment.clear();
  DeviceId.clear();
  DevicePort.clear();
  SourceText.clear();
  DeviceWord = 0;
  IgnoreCalibration = false;
  SampleInterval = tScaledFactor{};
  MemorySampleCount = 0;
  SampleCount = 0;
  HeaderValue12 = 0;
  HeaderByte9 = 0;
  HeaderByte13 = 0;
  NoDataBlock = 0;
  HeaderText15.clear();
  HeaderValue16 = 0;
  HeaderValue17 = 0;
  HeaderByte18 = 0;
  SetupTime = SavedTime = StartTime = 0.0;
  Signals.SetSize(0);
  Data = tFileDataVector{};
  Blocks.SetSize(0);
  Markers.clear();
  Spare = 0;
  TimeStamps.SetSize(0);
}

void tFileDataBlock::NoteDataFile() {
  StampedFile = DataFile();
  Stamp = qv::StampOf(StampedFile);
}

bool tFileDataBlock::DataFileRewritten() const {
  // A stamp tells nothing about a different file: with none noted, or once DataFile() names
  // another, the answer is false.
  if (StampedFile.empty() || StampedFile != DataFile()) return false;
  // Device and inode can reveal a file put in place of the noted one even when size and
  // modification time agree.
  const qv::FileStamp now = qv::StampOf(StampedFile);
  // The change time is left out: a change of the file's rights or links leaves its bytes as they were.
  return now.exists != Stamp.exists || now.device != Stamp.device || now.inode != Stamp.inode ||
         now.size != Stamp.size || now.modified.tv_sec != Stamp.modified.tv_sec ||
         now.modified.tv_nsec != Stamp.modified.tv_nsec;
}

std::string tFileDataBlock::RewrittenReason() const {
  if (!DataFileRewritten()) return {};
  return "\"" + TextFromDesktopName(DesktopName(DataFile())) +
         "\" was changed by another program after they were read from it";
}

std::string SamplesRewrittenText(const std::string& measurement_name, const tFileDataBlock& data) {
  const std::string why = data.RewrittenReason();
  if (why.empty()) return why;
  // A measurement without a name is known by its data file, which the reason names.
  if (measurement_name.empty()) return "The measurement's samples cannot be read: " + why + ".";
  return "The samples of the measurement \"" + measurement_name + "\" cannot be read: " + why + ".";
}

void tMeasurement::DeleteDataFile() {
  if (!Data.OwnsDataFile) return;
  RemoveTemporaryFile(Data.DataFileName);
  // With ownership dropped, a later call, such as the destructor's, returns at once.
  Data.OwnsDataFile = false;
  Data.DataFileName.clear();
}

void tMeasurement::CopyHeader(const tMeasurement& other) {
  if (this == &other) return;
  // Must come before Clear, which would lose the file's name and leave the temporary file behind.
  DeleteDataFile();
  Clear();
  Name = other.Name;
  Comment = other.Comment;
  DeviceId = other.DeviceId;
  DevicePort = other.DevicePort;
  SourceText = other.SourceText;
  HeaderText15 = other.HeaderText15;
  DeviceWord = other.DeviceWord;
  IgnoreCalibration = other.IgnoreCalibration;
  SampleInterval = other.SampleInterval;
  MemorySampleCount = other.MemorySampleCount;
  // Signals stay empty here, so RowCount() gives 0 whatever this count says.
  SampleCount = other.SampleCount;
  HeaderValue12 = other.HeaderValue12;
  HeaderByte9 = other.HeaderByte9;
  HeaderByte13 = other.HeaderByte13;
  NoDataBlock = other.NoDataBlock;
  HeaderValue16 = other.HeaderValue16;
  HeaderValue17 = other.HeaderValue17;
  HeaderByte18 = other.HeaderByte18;
  SetupTime = other.SetupTime;
  SavedTime = other.SavedTime;
  StartTime = other.StartTime;
  TimeStamps.Assign(other.TimeStamps);
}

// Only markers of signal s use up n: with markers on signals 2, 5, 2, the call (2, 1) returns the
// third. The pointer leads into Markers and may dangle once that vector changes.
tSignalMarker* tMeasurement::FindSignalMarker(uint32_t s, uint32_t n) {
  for (tSignalMarker& marker : Markers) {
    if (marker.Signal != s) continue;
    if (n == 0) return &marker;
    --n;
  }
  return nullptr;
}

uint64_t tMeasurement::RowSize() const {
  uint64_t size = 0;
  for (const tMeasSignal& signal : Signals) size += signal.SampleSize;
  return size;
}

uint64_t tMeasurement::RowCount() const {
  const uint64_t row_size = RowSize();
  // The division drops an incomplete last row: 20 bytes in rows of 6 give 3.
  return row_size == 0 ? 0 : Data.DataSize / row_size;
}

std::string MeasSignalCaption(const tMeasSignal& signal) {
  // Widened before the addition, so the largest 32-bit Number does not wrap to "S0".
  std::string caption = "S" + std::to_string(uint64_t{signal.Number} + 1);
  if (!signal.Name.empty()) caption.append(": ").append(signal.Name.view());
  return caption;
}

bool tMeasSignalNodeData::MakeCaption(std::string& caption) const {
  const auto* signal = ItemAs<const tMeasSignal>();
  // Without a signal the caption is left untouched.
  if (!signal) return false;
  caption = MeasSignalCaption(*signal);
  return true;
}

}  // namespace qv
