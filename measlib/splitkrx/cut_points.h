// Where a document is cut: an ordered list of cut points {row, time} counted in the rows of the cut
// measurement, either the time stamps of the first measurement or the rows where a trigger signal
// changes. n cut points give n - 1 pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measlib/krx_measurement.h"

namespace qv::measlib::splitkrx {

// Days since 1899-12-30 of row k: start time + k x interval.
double RowTime(const KrxMeasurement& m, uint64_t row);

// The first measurement's time stamps as stored, with a cut at row 0 in front when the first stamp
// is not there, and one at the sample count behind when the last stamp is not there.
std::vector<tMeasTimeStamp> CutPointsFromTimeStamps(const KrxMeasurement& m);

struct TriggerSignal {
  size_t measurement = 0;
  size_t signal = 0;
  uint64_t offset_in_row = 0;  // sum of the sample sizes of the signals before it
  uint32_t sample_size = 0;
};

// The first of the names (tried in order) that some measurement has a signal of, compared without
// regard to case; measurements and signals searched in file order.
std::optional<TriggerSignal> FindTriggerSignal(const std::vector<KrxMeasurement>& measurements,
                                              const std::vector<std::string>& names);

// Rows of dead time after a trigger change, and of margin at both ends: time window / interval,
// rounded, at least 1. Null when the interval is 0 (or no usable number).
std::optional<uint64_t> TriggerWindowRows(const KrxMeasurement& m, double time_window_seconds);

// Cut points at the rows whose trigger bytes differ from the row before, scanning rows W to
// sample count - W - 1 and skipping W - 1 rows after each cut; with {0} in front and {sample count}
// behind. The sample rows are read from fd, which holds the measurement's data block. Null when they
// cannot be read.
std::optional<std::vector<tMeasTimeStamp>> CutPointsFromTrigger(int fd, const KrxMeasurement& m,
                                                                const TriggerSignal& trigger, uint64_t window_rows);

// When the cut measurement has the most rows, moves the time of every inner cut point with a time
// to that of the nearest row (halves upwards) that is a multiple of largest / smallest, where the
// measurements with that many times fewer rows start their piece. No change when smallest is 0.
void AlignCutPoints(std::vector<tMeasTimeStamp>& cuts, const KrxMeasurement& cut, uint32_t largest, uint32_t smallest);

// Rows [first, end) of a measurement of m rows that belong to the piece between two cut points of
// the cut measurement of s rows (s > 0, cut points ascending and at most s).
struct RowRange {
  uint64_t first = 0;
  uint64_t end = 0;
};
RowRange PieceRows(uint32_t m, uint32_t s, uint32_t from_index, uint32_t to_index, bool last_piece);

}  // namespace qv::measlib::splitkrx
