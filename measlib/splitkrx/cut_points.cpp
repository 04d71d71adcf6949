/*
 * Builds the list of rows and times at which a measurement is cut, and turns two neighbouring cuts
 * into a row range for a measurement with another row count. The cuts come from stored time stamps
 * or from a scan of a trigger signal, for which FindTriggerSignal gives the byte place and
 * TriggerWindowRows the dead time. AlignCutPoints shifts times but leaves indices alone, and
 * PieceRows scales the indices. Times count in days, sample intervals in seconds.
 */
#include "measlib/splitkrx/cut_points.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/paths.h"

namespace qv::measlib::splitkrx {

namespace {

constexpr double kSecondsPerDay = 86400;

double IntervalSeconds(const KrxMeasurement& m) { return m.SampleInterval.Get(0); }

// Reads whole rows of one measurement's data block on demand, a window of rows at a time, so that
// a scan over a large block needs a fixed amount of memory.
class RowWindow {
 public:
  // A 100-byte row gives windows of 10485 rows; the inner max keeps a row size of 0 from dividing
  // by zero.
  RowWindow(int fd, const KrxMeasurement& m) : fd_(fd), offset_(m.data_offset), rowSize_(m.row_size), rows_(m.SampleCount) {
    // At least two rows, so that a row and the one before it always fit.
    windowRows_ = std::max<uint64_t>(2, kWindowBytes / std::max<uint64_t>(1, rowSize_));
  }

  // The bytes of row r (r < sample count); null when they cannot be read.
  const unsigned char* Row(uint64_t r) {
    if (r < first_ || r >= first_ + count_) {
      // Scans look one row back: keep that row in the new window.
      if (!Load(r == 0 ? 0 : r - 1)) return nullptr;
    }
    // The pointer holds only until a later call loads another window into the same buffer.
    return buffer_.data() + (r - first_) * rowSize_;
  }

 private:
  static constexpr uint64_t kWindowBytes = 1 << 20;

  bool Load(uint64_t first) {
    count_ = std::min(windowRows_, rows_ - first);
    first_ = first;
    buffer_.resize(count_ * rowSize_);
    size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::pread(fd_, buffer_.data() + done, buffer_.size() - done,
                                static_cast<off_t>(offset_ + first * rowSize_ + done));
      if (n < 0 && errno == EINTR) continue;
      // A return of 0 means the file ended inside the rows. Clearing count_ keeps Row from serving
      // the half-filled buffer afterwards.
      if (n <= 0) {
        count_ = 0;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_;
  uint64_t offset_, rowSize_, rows_;
  uint64_t windowRows_ = 1;
  uint64_t first_ = 0, count_ = 0;
  std::vector<unsigned char> buffer_;
};

}  // namespace

double RowTime(const KrxMeasurement& m, uint64_t row) {
  return m.StartTime + static_cast<double>(row) * IntervalSeconds(m) / kSecondsPerDay;
}

// Without stamps the list stays empty, so there are no pieces. Stamps at 10 and 50 in 100 rows
// give cuts at 0, 10, 50 and 100.
std::vector<tMeasTimeStamp> CutPointsFromTimeStamps(const KrxMeasurement& m) {
  std::vector<tMeasTimeStamp> cuts;
  if (m.TimeStamps.empty()) return cuts;
  if (m.TimeStamps.front().SampleIndex != 0) cuts.push_back({0, m.StartTime});
  cuts.insert(cuts.end(), m.TimeStamps.begin(), m.TimeStamps.end());
  if (m.TimeStamps.back().SampleIndex != m.SampleCount) cuts.push_back({m.SampleCount, RowTime(m, m.SampleCount)});
  return cuts;
}

std::optional<TriggerSignal> FindTriggerSignal(const std::vector<KrxMeasurement>& measurements,
                                              const std::vector<std::string>& names) {
  // Names form the outer loop, so an earlier name found in the last measurement wins over a later
  // name in the first.
  for (const std::string& name : names) {
    for (size_t k = 0; k < measurements.size(); ++k) {
      uint64_t offset = 0;
      const std::vector<KrxSignal>& signals = measurements[k].Signals;
      for (size_t j = 0; j < signals.size(); ++j) {
        if (qv::EqualsIgnoreCase(signals[j].Name, name)) return TriggerSignal{k, j, offset, signals[j].SampleSize};
        offset += signals[j].SampleSize;
      }
    }
  }
  return std::nullopt;
}

std::optional<uint64_t> TriggerWindowRows(const KrxMeasurement& m, double time_window_seconds) {
  const double interval = IntervalSeconds(m);
  if (interval == 0 || !std::isfinite(interval)) return std::nullopt;
  const double w = std::trunc(time_window_seconds / interval + 0.5);
  // A window below one row (zero, or a negative setting) scans every row; one longer than any
  // measurement finds no cut.
  if (!(w >= 1)) return 1;
  // The cap leaves room for CutPointsFromTrigger to double the number without overflow.
  if (w >= 1e18) return uint64_t{1} << 60;
  return static_cast<uint64_t>(w);
}

std::optional<std::vector<tMeasTimeStamp>> CutPointsFromTrigger(int fd, const KrxMeasurement& m,
                                                                const TriggerSignal& trigger, uint64_t window_rows) {
  // A start time of 0 stands for no time; the cuts then carry 0, which AlignCutPoints skips.
  const bool timed = m.StartTime != 0;
  auto cut_at = [&](uint64_t row) {
    return tMeasTimeStamp{static_cast<uint32_t>(row), timed ? RowTime(m, row) : 0.0};
  };
  std::vector<tMeasTimeStamp> cuts = {cut_at(0)};
  const uint64_t rows = m.SampleCount;
  // This test also keeps rows - window_rows from wrapping below zero. With 100 rows and a window
  // of 10, rows 10 to 89 are in range; a change at 20 makes 30 the next row tested.
  if (rows > 2 * window_rows && trigger.sample_size > 0) {
    RowWindow window(fd, m);
    std::vector<unsigned char> before(trigger.sample_size);
    for (uint64_t r = window_rows; r < rows - window_rows;) {
      const unsigned char* previous = window.Row(r - 1);
      if (!previous) return std::nullopt;
      // Copied because Row(r) may reload the buffer that previous points into.
      std::memcpy(before.data(), previous + trigger.offset_in_row, trigger.sample_size);
      const unsigned char* row = window.Row(r);
      if (!row) return std::nullopt;
      if (std::memcmp(before.data(), row + trigger.offset_in_row, trigger.sample_size) != 0) {
        cuts.push_back(cut_at(r));
        r += window_rows;
      } else {
        ++r;
      }
    }
  }
  cuts.push_back(cut_at(rows));
  return cuts;
}

void AlignCutPoints(std::vector<tMeasTimeStamp>& cuts, const KrxMeasurement& cut, uint32_t largest, uint32_t smallest) {
  if (cut.SampleCount != largest || smallest == 0 || cuts.size() < 3) return;
  const uint32_t ratio = largest / smallest;
  const double days_per_row = IntervalSeconds(cut) / kSecondsPerDay;
  for (size_t i = 1; i + 1 < cuts.size(); ++i) {
    tMeasTimeStamp& c = cuts[i];
    if (c.Time == 0) continue;
    // With 1000 and 100 rows the ratio is 10: a cut at row 47 aligns to 50, and its time moves
    // three rows later.
    const double aligned = std::floor(static_cast<double>(c.SampleIndex) / ratio + 0.5) * ratio;
    c.Time -= (static_cast<double>(c.SampleIndex) - aligned) * days_per_row;
  }
}

// The end of one piece and the start of the next come from the same rounding, so pieces meet
// without gap or overlap: 50 rows against 100 put index 25 at 12.5 + 0.5 = 13. The last piece runs
// to m whatever the rounding gives.
RowRange PieceRows(uint32_t m, uint32_t s, uint32_t from_index, uint32_t to_index, bool last_piece) {
  const double f = static_cast<double>(m) / s;
  auto row = [&](uint32_t index) {
    return std::min<uint64_t>(m, static_cast<uint64_t>(std::trunc(index * f + 0.5)));
  };
  RowRange r;
  r.first = row(from_index);
  r.end = last_piece ? m : std::max(r.first, row(to_index));
  return r;
}

}  // namespace qv::measlib::splitkrx
