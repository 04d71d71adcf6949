#include "model/measurement/measurement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv {

void tMeasTimeStampVector::Assign(const tMeasTimeStampVector& other) {
  if (this == &other) return;
  SetSize(0);
  if (other.empty()) return;
  SetSize(other.size());
  std::copy(other.begin(), other.end(), begin());
}

void tMeasTimeStampVector::Normalize(uint32_t sample_count) {
  if (empty()) return;
  // Times from a file may be NaN; they sort as the largest time so that the order stays strict.
  auto time_key = [](double t) { return std::isnan(t) ? std::numeric_limits<double>::infinity() : t; };
  std::sort(begin(), end(), [&](const tMeasTimeStamp& a, const tMeasTimeStamp& b) {
    if (a.SampleIndex != b.SampleIndex) return a.SampleIndex < b.SampleIndex;
    return time_key(a.Time) < time_key(b.Time);
  });

  constexpr double kDropped = -1.0;
  double latest = 0.0;
  for (tMeasTimeStamp* stamp = begin(); stamp != end(); ++stamp) {
    const bool superseded = stamp + 1 != end() && stamp[1].SampleIndex == stamp->SampleIndex;
    if (superseded || stamp->SampleIndex >= sample_count) {
      stamp->Time = kDropped;
    } else if (stamp->Time == 0.0) {
      // A stamp without a time stays and does not move the latest time.
    } else if (stamp->Time < latest) {
      stamp->Time = kDropped;
    } else {
      latest = stamp->Time;
    }
  }

  std::vector<tMeasTimeStamp> kept;
  for (const tMeasTimeStamp& stamp : *this) {
    if (!(stamp.Time < 0)) kept.push_back(stamp);
  }
  SetSize(kept.size());
  std::copy(kept.begin(), kept.end(), begin());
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

void tMeasurement::DeleteDataFile() {
  if (!Data.OwnsDataFile) return;
  std::remove(Data.DataFileName.c_str());
  Data.OwnsDataFile = false;
  Data.DataFileName.clear();
}

void tMeasurement::CopyHeader(const tMeasurement& other) {
  if (this == &other) return;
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
  return row_size == 0 ? 0 : Data.DataSize / row_size;
}

}  // namespace qv
