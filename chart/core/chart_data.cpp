/*
 * Maps a source's sample values to pixels and answers range, statistics, interpolation and
 * nearest-point queries over half-open index ranges. Range queries go through WalkRange and
 * SummarisedRange, which merge kept minima and maxima of whole blocks and scan the cut ends. The
 * searches for the point nearest to a pixel use the same summaries to pass over distant runs when
 * x ascends. A source whose samples change has to report it through SamplesChanged, or kept bounds
 * go stale. Long scans poll an abort check and then return partial or empty results. The binder at
 * the end joins two sources, using the x of one as a key into the y of the other.
 */
#include "chart/core/chart_data.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace qv::chart {

namespace detail {

// Minimum and maximum of every block of kBlock samples that was scanned once, per axis, and of every
// run of kAbortCadence samples (level 1). Each level and axis has a table as long as the source's
// samples need, made at the first summary kept and grown when samples are added, so a source costs
// memory in proportion to what it holds. A worker thread drawing the curve and the GUI thread asking
// for bounds may fill and read the tables at the same time: entries are atomic, and a table that was
// outgrown stays until the source goes, since a reader may still hold it (the tables grow by at least
// doubling, so all of them together take less than twice the last one).
constexpr int32_t kBlock = 256;

// Readers take no lock. An entry counts only once its state has kKnown, and Put stores that state
// after the bounds, so a reader that sees the flag also sees the bounds that belong to it. The
// mutex orders growing, forgetting and counting bytes.
class BlockSummaries {
 public:
  // False means not summarised yet, including a block beyond the present table; the caller then
  // scans the samples itself. range is written only when the answer is true.
  bool Get(int level, SampleAxis axis, int32_t block, ValueRange& range) const {
    const Table* table = tables_[Index(level, axis)].load(std::memory_order_acquire);
    if (table == nullptr || static_cast<size_t>(block) >= table->size) return false;
    const Entry& entry = table->entries[static_cast<size_t>(block)];
    // This acquire load pairs with the release store at the end of Put, which is what allows the
    // two bounds below to be read relaxed.
    const uint8_t state = entry.state.load(std::memory_order_acquire);
    if ((state & kKnown) == 0) return false;
    range.minimum = entry.minimum.load(std::memory_order_relaxed);
    range.maximum = entry.maximum.load(std::memory_order_relaxed);
    range.any_value = (state & kAnyValue) != 0;
    range.any_nan = (state & kAnyNan) != 0;
    return true;
  }

  // blocks_held: how many blocks of this level the source holds now, the size a new table gets.
  void Put(int level, SampleAxis axis, int32_t block, const ValueRange& range, int32_t blocks_held) {
    const size_t k = Index(level, axis);
    Table* table = tables_[k].load(std::memory_order_acquire);
    if (table == nullptr || static_cast<size_t>(block) >= table->size) {
      // Sizing by blocks_held lets a source that is filled from its start make one table instead
      // of doubling its way up: 100000 samples hold 391 blocks of 256.
      table = Grow(k, static_cast<size_t>(std::max(block + 1, blocks_held)));
    }
    Entry& entry = table->entries[static_cast<size_t>(block)];
    entry.minimum.store(range.minimum, std::memory_order_relaxed);
    entry.maximum.store(range.maximum, std::memory_order_relaxed);
    const uint8_t state = kKnown | (range.any_value ? kAnyValue : 0) | (range.any_nan ? kAnyNan : 0);
    // The state has to be stored last and with release order; set earlier, it would let Get return
    // bounds that are not written yet.
    entry.state.store(state, std::memory_order_release);
  }

  // Forgets the summaries of the samples from this index on.
  void Forget(int32_t from_index) {
    // The lock keeps Grow from copying entries into a new table while they are being cleared here,
    // which would bring forgotten summaries back.
    std::lock_guard lock(grow_mutex_);
    for (size_t k = 0; k < tables_.size(); ++k) {
      Table* table = tables_[k].load(std::memory_order_acquire);
      if (table == nullptr) continue;
      const int32_t per_block = k < 2 ? kBlock : kAbortCadence;
      // The block holding from_index goes too, since its summary also covers samples from that
      // index on: index 300 clears from block 1, samples 256 to 511. A negative index clears the
      // whole table.
      for (size_t b = static_cast<size_t>(std::max(0, from_index) / per_block); b < table->size; ++b) {
        table->entries[b].state.store(0, std::memory_order_release);
      }
    }
  }

  // Bytes the tables take, for tests of the memory a source costs.
  size_t Bytes() const {
    std::lock_guard lock(grow_mutex_);
    size_t bytes = sizeof(*this);
    for (const auto& table : made_) bytes += sizeof(Table) + table->size * sizeof(Entry);
    return bytes;
  }

 private:
  static constexpr uint8_t kKnown = 1, kAnyValue = 2, kAnyNan = 4;
  struct Entry {
    std::atomic<double> minimum{0};
    std::atomic<double> maximum{0};
    std::atomic<uint8_t> state{0};
  };
  struct Table {
    // The size never changes after construction, so readers can test an index against it without a
    // lock. New entries start with state 0, which is unknown.
    explicit Table(size_t n) : size(n), entries(new Entry[n]) {}
    size_t size;
    std::unique_ptr<Entry[]> entries;
  };
  // Level 0 (x, y), then level 1 (x, y).
  static size_t Index(int level, SampleAxis axis) { return static_cast<size_t>(level * 2) + (axis == SampleAxis::X ? 0 : 1); }

  Table* Grow(size_t k, size_t needed) {
    std::lock_guard lock(grow_mutex_);
    Table* old = tables_[k].load(std::memory_order_acquire);
    // Tested again under the lock, because another thread may have grown the same table while this
    // one waited.
    if (old != nullptr && old->size >= needed) return old;
    const size_t size = std::max(needed, old != nullptr ? 2 * old->size : size_t{1});
    auto made = std::make_unique<Table>(size);
    if (old != nullptr) {
      for (size_t b = 0; b < old->size; ++b) {
        const Entry& from = old->entries[b];
        Entry& to = made->entries[b];
        to.minimum.store(from.minimum.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.maximum.store(from.maximum.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.state.store(from.state.load(std::memory_order_acquire), std::memory_order_relaxed);
      }
    }
    Table* table = made.get();
    // made_ owns all the tables, outgrown ones included, while tables_ holds plain pointers to the
    // current ones.
    made_.push_back(std::move(made));
    // Published with release order after the copy, so a thread that loads the new pointer finds
    // the copied entries in it.
    tables_[k].store(table, std::memory_order_release);
    return table;
  }

  std::array<std::atomic<Table*>, 4> tables_{};
  mutable std::mutex grow_mutex_;
  std::vector<std::unique_ptr<Table>> made_;
};

}  // namespace detail

namespace {

// The default for AbortCheck, so that the searches can call it without testing for null.
bool NeverAbort(void*) { return false; }

// The bounds of a ValueRange mean something only when any_value is set. The first part with a
// value is therefore copied, not compared with the bounds of an empty range, while NaN is noted
// even from a part that has no other value.
void Merge(ValueRange& into, const ValueRange& part) {
  into.any_nan = into.any_nan || part.any_nan;
  if (!part.any_value) return;
  if (!into.any_value) {
    into.minimum = part.minimum;
    into.maximum = part.maximum;
    into.any_value = true;
    return;
  }
  into.minimum = std::min(into.minimum, part.minimum);
  into.maximum = std::max(into.maximum, part.maximum);
}

double Squared(double value) { return value * value; }

// The squared distance, which is enough for comparing and saves the root. The subtraction is done
// in double because the difference of two 32-bit pixels can overflow an int32_t.
double PixelDistance(TQvPixelPoint a, TQvPixelPoint b) {
  return Squared(static_cast<double>(a.x) - b.x) + Squared(static_cast<double>(a.y) - b.y);
}

// The squared distance from a point to the segment q-r.
double SegmentDistance(TQvPixelPoint point, TQvPixelPoint q, TQvPixelPoint r) {
  const double a2 = PixelDistance(point, q), b2 = PixelDistance(point, r), c2 = PixelDistance(r, q);
  // The foot of the perpendicular lies before q, or q and r share a pixel; the distance to q is
  // then the answer, and the division by c2 below is never by zero.
  if (c2 == 0 || a2 + c2 <= b2) return a2;
  if (b2 + c2 <= a2) return b2;
  // By the law of cosines the subtracted term is the squared length of the projection onto the
  // segment. With q (0,0), r (10,0) and the point (3,4), a2 is 25, b2 is 65 and c2 is 100, so 25 -
  // 60 * 60 / 400 gives 16, the square of 4.
  return a2 - Squared(c2 + a2 - b2) / (4 * c2);
}

// Ranges of at least this many samples are searched run by run.
constexpr int32_t kRunSearchLength = 8 * kAbortCadence;

}  // namespace

// The pixel limits start at the full 32-bit range, so ClampedPixel cuts nothing a pixel can hold
// until narrower limits are set.
TQvChartData::TQvChartData()
    : PixelLowLimit(std::numeric_limits<int32_t>::min()),
      PixelHighLimit(std::numeric_limits<int32_t>::max()),
      AbortCheck(&NeverAbort) {}

TQvChartData::~TQvChartData() { delete summaries_.load(std::memory_order_acquire); }

// Made on first use without a lock. If two threads get here together, one exchange wins; the
// loser's object is destroyed with its unique_ptr, and kept then holds the winner's pointer, so
// both use the same summaries.
detail::BlockSummaries* TQvChartData::Summaries() {
  detail::BlockSummaries* kept = summaries_.load(std::memory_order_acquire);
  if (kept != nullptr) return kept;
  auto made = std::make_unique<detail::BlockSummaries>();
  if (summaries_.compare_exchange_strong(kept, made.get(), std::memory_order_acq_rel)) return made.release();
  return kept;
}

// end is one past the last sample: first 0 and end 5 give LastIndex 4 and LastInterpolationIndex
// 3.
void TQvChartData::SetIndexRange(int32_t first, int32_t end) {
  FirstIndex = first;
  EndIndex = end;
  LastIndex = end - 1;
  LastInterpolationIndex = end - 2;
}

void TQvChartData::SetMapping(TQvChartMapping& m, int32_t pixel_a, int32_t pixel_b, double value_a, double value_b) {
  // Pixels are swapped together with values, so LowValue never exceeds HighValue for ordered input
  // while a reversed axis keeps its direction through the sign of Factor.
  if (value_a > value_b) {
    std::swap(pixel_a, pixel_b);
    std::swap(value_a, value_b);
  }
  m.LowValue = value_a;
  m.HighValue = value_b;
  m.LowValuePixel = pixel_a;
  m.HighValuePixel = pixel_b;
  m.SmallerPixel = std::min(pixel_a, pixel_b);
  m.LargerPixel = std::max(pixel_a, pixel_b);
  // An empty pixel span, an empty value span or a NaN bound would lead to a division by zero or a
  // NaN factor; factor 1 and offset 0 are used instead.
  if (pixel_a == pixel_b || !(value_a < value_b)) {
    m.Factor = m.InverseFactor = 1;
    m.Offset = m.InverseOffset = 0;
    return;
  }
  const double pixels = static_cast<double>(pixel_b) - pixel_a;
  const double span = value_b - value_a;
  if (std::isinf(span)) {
    // A range wider than a double holds is measured in halves.
    const double half = value_b / 2 - value_a / 2;
    m.Factor = pixels / 2 / half;
    m.InverseFactor = half / pixels * 2;
  } else {
    m.Factor = pixels / span;
    m.InverseFactor = span / pixels;
  }
  // The 0.5 makes the later truncation round to the nearest pixel. Values 0 to 10 on pixels 100 to
  // 300 give Factor 20 and Offset 100.5, so value 5 becomes 200.5 and then pixel 200.
  m.Offset = pixel_a - m.Factor * value_a + 0.5;
  // Without the 0.5, so that a pixel maps back to its exact value: in the same example the inverse
  // factor is 0.05 and the offset -5, and pixel 200 gives 5.
  m.InverseOffset = value_a - pixel_a * m.InverseFactor;
}

int32_t TQvChartData::ClampedPixel(const TQvChartMapping& m, double value) const {
  const double pixel = m.Factor * value + m.Offset;
  if (static_cast<double>(PixelLowLimit) > pixel) return PixelLowLimit;
  // Written as a negated comparison so that NaN, for which every comparison is false, ends at the
  // high limit and never reaches the integer conversion.
  if (!(static_cast<double>(PixelHighLimit) >= pixel)) return PixelHighLimit;
  return static_cast<int32_t>(pixel);
}

int32_t TQvChartData::UnclampedPixel(const TQvChartMapping& m, double value) {
  const double pixel = m.Factor * value + m.Offset;
  // Beyond 32 bits (or NaN) the conversion has no value; the nearest representable pixel is used.
  if (!(pixel > -2147483649.0)) return std::isnan(pixel) ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
  // The two bounds lie one past the 32-bit range on either side because the conversion cuts
  // towards zero: 2147483647.9 still becomes 2147483647 and -2147483648.5 becomes -2147483648.
  if (!(pixel < 2147483648.0)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(pixel);
}

void TQvChartData::UpdateTransform() {}
bool TQvChartData::HasLineBreaks() { return false; }
bool TQvChartData::IsSameSource(const TQvChartData* other) { return other == this; }

// Returns the line break flag only where the position falls on a sample; a single-sample source, a
// position before the first sample and an interpolated point all return false. An empty source
// leaves the value at its default.
bool TQvChartData::GetPointAt(double d, TQvValuePair& value) {
  value = {};
  if (EndIndex <= FirstIndex) return false;
  if (EndIndex - FirstIndex == 1) {
    GetPoint(FirstIndex, value);
    return false;
  }
  // The negated test also sends a NaN position to the first sample, before any conversion to an
  // index.
  if (!(d >= FirstIndex)) {
    GetPoint(FirstIndex, value);
    return false;
  }
  // A whole position is read as the sample itself, with its line break flag. Whole positions past
  // the end, infinity included, are held at LastIndex before the conversion to an integer.
  if (d == std::floor(d)) return GetPoint(d >= LastIndex ? LastIndex : static_cast<int32_t>(d), value);
  if (d > LastInterpolationIndex) {
    GetPoint(LastInterpolationIndex, value);
    return false;
  }
  const int32_t k = static_cast<int32_t>(std::floor(d));
  TQvValuePair a, b;
  GetPoint(k, a);
  GetPoint(k + 1, b);
  const double f = d - k;
  // Linear between the neighbours: position 2.25 takes sample 2 plus a quarter of the way to
  // sample 3.
  value.x = a.x + (b.x - a.x) * f;
  value.y = a.y + (b.y - a.y) * f;
  return false;
}

bool TQvChartData::GetPixel(int32_t index, TQvPixelPoint& pixel) {
  TQvValuePair value;
  const bool line_break = GetPoint(index, value);
  pixel = {ClampedPixel(XMapping, value.x), ClampedPixel(YMapping, value.y)};
  return line_break;
}

// Unlike GetPixel this does not clamp to the pixel limits, so a position outside them keeps its
// real pixel as far as 32 bits reach.
bool TQvChartData::GetPixelAt(double position, TQvPixelPoint& pixel) {
  TQvValuePair value;
  const bool line_break = GetPointAt(position, value);
  pixel = {UnclampedPixel(XMapping, value.x), UnclampedPixel(YMapping, value.y)};
  return line_break;
}

double TQvChartData::GetX(int32_t index) {
  TQvValuePair value;
  GetPoint(index, value);
  return value.x;
}

double TQvChartData::GetXAt(double position) {
  TQvValuePair value;
  GetPointAt(position, value);
  return value.x;
}

int32_t TQvChartData::GetXPixel(int32_t index) { return ClampedPixel(XMapping, GetX(index)); }
int32_t TQvChartData::GetXPixelAt(double position) { return UnclampedPixel(XMapping, GetXAt(position)); }

double TQvChartData::GetY(int32_t index) {
  TQvValuePair value;
  GetPoint(index, value);
  return value.y;
}

double TQvChartData::GetYAt(double position) {
  TQvValuePair value;
  GetPointAt(position, value);
  return value.y;
}

int32_t TQvChartData::GetYPixel(int32_t index) { return ClampedPixel(YMapping, GetY(index)); }
int32_t TQvChartData::GetYPixelAt(double position) { return UnclampedPixel(YMapping, GetYAt(position)); }

double TQvChartData::TransformX(double stored_x) { return stored_x; }
double TQvChartData::TransformY(double displayed_x) { return displayed_x; }

bool TQvChartData::LoadSamples(const std::atomic<bool>&) { return true; }

int32_t TQvChartData::ReadableEnd() { return kIndexEnd; }

// A source that overrides this with true promises x values that never fall and hold no NaN.
// LimitIndexRangeBy then bisects instead of walking, and SearchRuns takes the x extent of a run
// from its two ends.
bool TQvChartData::HasAscendingX() { return false; }

// The fallback reads value by value into the buffer, which must have room for count values.
// Callers have to use the returned pointer and not the buffer they passed.
const double* TQvChartData::ReadValues(SampleAxis axis, int32_t from, int32_t count, double* buffer) {
  for (int32_t k = 0; k < count; ++k) buffer[k] = Value(axis, from + k);
  return buffer;
}

// NaN fails both comparisons, so it leaves the bounds alone and is only noted by v != v: the
// values 3, NaN, 1 give 1 to 3 with any_nan set.
ValueRange TQvChartData::ScanValues(SampleAxis axis, int32_t from, int32_t to) {
  double buffer[kAbortCadence];
  double minimum = std::numeric_limits<double>::infinity();
  double maximum = -minimum;
  bool any_nan = false;
  for (int32_t i = from; i < to;) {
    const int32_t count = std::min(to - i, kAbortCadence);
    const double* values = ReadValues(axis, i, count, buffer);
    for (int32_t k = 0; k < count; ++k) {
      const double v = values[k];
      minimum = v < minimum ? v : minimum;
      maximum = v > maximum ? v : maximum;
      any_nan |= v != v;
    }
    i += count;
  }
  ValueRange range;
  range.any_nan = any_nan;
  // The bounds start crossed, at plus and minus infinity, and stay crossed when the range was
  // empty or all NaN.
  range.any_value = minimum <= maximum;
  if (range.any_value) {
    range.minimum = minimum;
    range.maximum = maximum;
  }
  return range;
}

// Covers exactly kBlock samples, block 3 being 768 to 1023, and does not clip to the source's
// index range. Callers may therefore ask only for blocks that lie wholly inside it.
ValueRange TQvChartData::BlockRange(SampleAxis axis, int32_t block) {
  ValueRange range;
  const detail::BlockSummaries* kept = summaries_.load(std::memory_order_acquire);
  if (kept != nullptr && kept->Get(0, axis, block, range)) return range;
  range = ScanValues(axis, block * detail::kBlock, block * detail::kBlock + detail::kBlock);
  Summaries()->Put(0, axis, block, range, BlocksHeld(detail::kBlock));
  return range;
}

ValueRange TQvChartData::CadenceRange(SampleAxis axis, int32_t run) {
  ValueRange range;
  const detail::BlockSummaries* kept = summaries_.load(std::memory_order_acquire);
  if (kept != nullptr && kept->Get(1, axis, run, range)) return range;
  // From its blocks, each kept as well: a range that ends inside the run later (a printout's pixel
  // columns fall elsewhere than the screen's) then costs a block or less at its end, not the run.
  constexpr int32_t kBlocksPerRun = kAbortCadence / detail::kBlock;
  // This relies on kAbortCadence being a multiple of kBlock; otherwise the division would leave
  // the tail of the run out of its range.
  for (int32_t block = run * kBlocksPerRun; block < (run + 1) * kBlocksPerRun; ++block) {
    Merge(range, BlockRange(axis, block));
  }
  Summaries()->Put(1, axis, run, range, BlocksHeld(kAbortCadence));
  return range;
}

// Returns true when aborted, with range holding only what was merged so far. Inside one run, the
// range 100 to 1000 scans 100 to 255, takes blocks 1 and 2 from their summaries and scans 768 to
// 999.
bool TQvChartData::SummarisedRange(SampleAxis axis, int32_t from, int32_t to, ValueRange& range) {
  range = {};
  from = std::max(from, FirstIndex);
  to = std::min(to, EndIndex);
  for (int32_t i = from; i < to;) {
    if (PollAbort(i)) return true;
    // Computed in 64 bits because rounding an index near the 32-bit limit up to the next run would
    // overflow.
    const int64_t run_end = (static_cast<int64_t>(i) / kAbortCadence + 1) * kAbortCadence;
    if (i % kAbortCadence == 0 && run_end <= to) {
      Merge(range, CadenceRange(axis, i / kAbortCadence));
      i = static_cast<int32_t>(run_end);
      continue;
    }
    const int32_t chunk_end = static_cast<int32_t>(std::min<int64_t>(to, run_end));
    // Part of a run: whole blocks through their summaries (kept once scanned), the samples of the
    // blocks cut at the range's ends scanned.
    while (i < chunk_end) {
      const int64_t block_end = (static_cast<int64_t>(i) / detail::kBlock + 1) * detail::kBlock;
      if (i % detail::kBlock == 0 && block_end <= chunk_end) {
        Merge(range, BlockRange(axis, i / detail::kBlock));
        i = static_cast<int32_t>(block_end);
        continue;
      }
      const int32_t end = static_cast<int32_t>(std::min<int64_t>(chunk_end, block_end));
      Merge(range, ScanValues(axis, i, end));
      i = end;
    }
  }
  return false;
}

// Rounded up, so a partly filled last block counts: EndIndex 1000 with 256 per block gives 4.
int32_t TQvChartData::BlocksHeld(int32_t per_block) const {
  return static_cast<int32_t>((static_cast<int64_t>(std::max(0, EndIndex)) + per_block - 1) / per_block);
}

size_t TQvChartData::SummaryBytes() const {
  const detail::BlockSummaries* summaries = summaries_.load(std::memory_order_acquire);
  return summaries != nullptr ? summaries->Bytes() : 0;
}

// A source calls this with the first index whose sample changed. Without it BlockRange and
// CadenceRange would go on answering from summaries of the old samples.
void TQvChartData::SamplesChanged(int32_t from) {
  if (detail::BlockSummaries* summaries = summaries_.load(std::memory_order_acquire)) summaries->Forget(from);
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

// Returns true when aborted; the bounds then cover only the part read, and ScanState stays 1. An
// empty range gives 0 for both bounds and returns false.
bool TQvChartData::WalkRange(SampleAxis axis, int32_t from, int32_t to, double& minimum, double& maximum) {
  from = std::max(from, FirstIndex);
  to = std::min(to, EndIndex);
  minimum = maximum = 0;
  if (from >= to) return false;
  const double first = Value(axis, from);
  ScanState = 1;
  ValueRange range;
  const bool aborted = SummarisedRange(axis, from, to, range);
  // The walk starts from the first sample: a first sample that is no number stays the answer, later
  // ones are passed over.
  minimum = maximum = first;
  // The values 2, NaN, 5 give 2 to 5, while NaN, 2, 5 gives NaN for both.
  if (!std::isnan(first) && range.any_value) {
    minimum = std::min(first, range.minimum);
    maximum = std::max(first, range.maximum);
  }
  if (!aborted) ScanState = 0;
  return aborted;
}

bool TQvChartData::GetBounds(int32_t from, int32_t to, TQvValuePair& minimum, TQvValuePair& maximum) {
  if (WalkRange(SampleAxis::X, from, to, minimum.x, maximum.x)) {
    // The walk over y never ran, so both y bounds take the first sample's y and the caller does
    // not read unset values.
    minimum.y = maximum.y = GetY(std::max(from, FirstIndex));
    return true;
  }
  return WalkRange(SampleAxis::Y, from, to, minimum.y, maximum.y);
}

bool TQvChartData::GetXRange(int32_t from, int32_t to, double& minimum, double& maximum) {
  return WalkRange(SampleAxis::X, from, to, minimum, maximum);
}

bool TQvChartData::GetYRange(int32_t from, int32_t to, double& minimum, double& maximum) {
  return WalkRange(SampleAxis::Y, from, to, minimum, maximum);
}

// Takes two passes because the deviations need the finished means. An abort in the first pass
// leaves the bounds found so far and no means; an abort in the second keeps bounds and means but
// no deviations or regression. Count already gives the whole range in both cases.
void TQvChartData::GetStatistics(int32_t from, int32_t to, TQvChartStatistics& s) {
  s = {};
  from = std::max(from, FirstIndex);
  to = std::min(to, EndIndex);
  if (from >= to) return;
  ScanState = 1;
  const double count = static_cast<double>(to - from);
  s.Count = static_cast<uint32_t>(to - from);
  TQvValuePair first, last;
  GetPoint(from, first);
  GetPoint(to - 1, last);
  s.XFirst = first.x;
  s.YFirst = first.y;
  s.XLast = last.x;
  s.YLast = last.y;
  double x_buffer[kAbortCadence], y_buffer[kAbortCadence];
  // Starting from the first sample, the bounds pass over a later NaN but keep a NaN that comes
  // first. The sums do not pass over it: one NaN in x makes the mean of x NaN.
  double x_min = first.x, x_max = first.x, y_min = first.y, y_max = first.y, x_sum = 0, y_sum = 0;
  auto store_bounds = [&] {
    s.XMinimum = x_min;
    s.XMaximum = x_max;
    s.YMinimum = y_min;
    s.YMaximum = y_max;
  };
  // First pass: bounds and sums.
  for (int32_t i = from; i < to;) {
    if (PollAbort(i)) return store_bounds();
    // Chunks end at multiples of kAbortCadence, so after a first, possibly shorter one each starts
    // on such a multiple, and none is longer than the buffers.
    const int32_t n = std::min(to - i, kAbortCadence - i % kAbortCadence);
    const double* xs = ReadValues(SampleAxis::X, i, n, x_buffer);
    const double* ys = ReadValues(SampleAxis::Y, i, n, y_buffer);
    for (int32_t k = 0; k < n; ++k) {
      const double x = xs[k], y = ys[k];
      x_min = x < x_min ? x : x_min;
      x_max = x > x_max ? x : x_max;
      y_min = y < y_min ? y : y_min;
      y_max = y > y_max ? y : y_max;
      x_sum += x;
      y_sum += y;
    }
    i += n;
  }
  store_bounds();
  s.XMean = x_sum / count;
  s.YMean = y_sum / count;
  // Second pass: deviations from the means and the centred sums of the regression, which keep their
  // precision where x lies far from 0 (time stamps).
  double xx = 0, yy = 0, x_abs = 0, y_abs = 0, xy = 0;
  for (int32_t i = from; i < to;) {
    if (PollAbort(i)) return;
    const int32_t n = std::min(to - i, kAbortCadence - i % kAbortCadence);
    const double* xs = ReadValues(SampleAxis::X, i, n, x_buffer);
    const double* ys = ReadValues(SampleAxis::Y, i, n, y_buffer);
    for (int32_t k = 0; k < n; ++k) {
      const double dx = xs[k] - s.XMean, dy = ys[k] - s.YMean;
      xx += dx * dx;
      yy += dy * dy;
      x_abs += std::fabs(dx);
      y_abs += std::fabs(dy);
      xy += dx * dy;
    }
    i += n;
  }
  // Divides by count - 1, the sample deviation; a single sample would give 0 / 0 and is set to 0.
  s.XStandardDeviation = s.Count == 1 ? 0 : std::sqrt(xx / (count - 1));
  s.YStandardDeviation = s.Count == 1 ? 0 : std::sqrt(yy / (count - 1));
  s.XMeanAbsoluteDeviation = x_abs / count;
  s.YMeanAbsoluteDeviation = y_abs / count;
  // When all x are equal no line can be fitted, and slope and intercept keep their initial values.
  // The points (1,2), (2,4), (3,6) have xx 2 and xy 4, which gives slope 2 and intercept 0.
  if (xx != 0) {
    s.Slope = xy / xx;
    s.Intercept = s.YMean - s.Slope * s.XMean;
  }
  ScanState = 0;
}

void TQvChartData::LimitIndexRange(int32_t& from, int32_t& to, double x_bound_a, double x_bound_b, double y_bound_a,
                                   double y_bound_b) {
  // The order matters: the y limits are applied only to the samples that the x limits left.
  LimitIndexRangeToX(from, to, x_bound_a, x_bound_b);
  LimitIndexRangeToY(from, to, y_bound_a, y_bound_b);
}

void TQvChartData::LimitIndexRangeToX(int32_t& from, int32_t& to, double a, double b) {
  LimitIndexRangeBy(SampleAxis::X, from, to, a, b);
}

void TQvChartData::LimitIndexRangeToY(int32_t& from, int32_t& to, double a, double b) {
  LimitIndexRangeBy(SampleAxis::Y, from, to, a, b);
}

// Returns the first index met where the condition fails, or -1 when it holds all the way. limit is
// exclusive when walking forward and inclusive when walking backward.
int32_t TQvChartData::WalkWhile(SampleAxis axis, int32_t start, int32_t limit, bool below_or_nan, double bound,
                                bool forward) {
  auto holds = [&](double v) { return below_or_nan ? (v < bound || std::isnan(v)) : v > bound; };
  // Tells from a summary whether all samples of a block pass. A block of nothing but NaN passes
  // the test for below, whereas one NaN is enough to fail the test for above, just as for single
  // samples.
  auto block_holds = [&](const ValueRange& r) {
    return below_or_nan ? (!r.any_value || r.maximum < bound) : (!r.any_nan && r.any_value && r.minimum > bound);
  };
  constexpr int32_t block = detail::kBlock;
  // Values are read a run at a time (up to the next block boundary) through the source's bulk read:
  // a short curve's narrowing costs one read, not one call per sample.
  double buffer[block];
  // Stopped by the abort check, the walk says all held: the curve being drawn is dropped.
  if (forward) {
    for (int32_t i = start; i < limit;) {
      if (PollAbort(i)) return -1;
      // A block may be skipped only from its first sample and when it ends within the limit;
      // otherwise its summary would speak for samples outside the walk.
      if (i % block == 0 && static_cast<int64_t>(i) + block <= limit && block_holds(BlockRange(axis, i / block))) {
        i += block;
        continue;
      }
      const int32_t run_end = static_cast<int32_t>(std::min<int64_t>(limit, (static_cast<int64_t>(i) / block + 1) * block));
      const double* values = ReadValues(axis, i, run_end - i, buffer);
      for (int32_t k = 0; k < run_end - i; ++k) {
        if (!holds(values[k])) return i + k;
      }
      i = run_end;
    }
  } else {
    for (int32_t i = start; i >= limit;) {
      if (PollAbort(i + 1)) return -1;
      // Going backward, a block is skipped from its last sample: at i = 511 block 1 is tested and
      // the walk goes on at 255.
      if ((i + 1) % block == 0 && i - block + 1 >= limit && block_holds(BlockRange(axis, i / block))) {
        i -= block;
        continue;
      }
      // The run is read in ascending order from the block's start, or from limit, and then tested
      // from its end: i = 600 with limit 0 reads 512 to 600.
      const int32_t run_begin = std::max(limit, i / block * block);
      const double* values = ReadValues(axis, run_begin, i - run_begin + 1, buffer);
      for (int32_t k = i - run_begin; k >= 0; --k) {
        if (!holds(values[k])) return run_begin + k;
      }
      i = run_begin - 1;
    }
  }
  return -1;
}

// Cuts samples outside the bounds off both ends but keeps one outside neighbour where the curve
// enters or leaves, so the line crossing the edge is not lost. Values 0, 10, 20, 30, 40 with
// bounds 15 to 25 leave indices 1 to 3. Samples outside the bounds in the middle stay.
void TQvChartData::LimitIndexRangeBy(SampleAxis axis, int32_t& from, int32_t& to, double a, double b) {
  from = std::max(from, FirstIndex);
  to = std::min(to, EndIndex);
  if (from >= to) return;
  const double lo = a > b ? b : a;
  const double hi = a > b ? a : b;
  const bool ascending = axis == SampleAxis::X && HasAscendingX();
  ScanState = 1;
  // Lower end.
  double v = Value(axis, from);
  if (v < lo || std::isnan(v)) {
    int32_t i;
    if (ascending) {
      int32_t low = from + 1, high = to;  // first index at or above lo
      while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (Value(axis, mid) < lo) low = mid + 1; else high = mid;
      }
      i = low < to ? low : -1;
    } else {
      i = WalkWhile(axis, from + 1, to, true, lo, true);
    }
    // Nothing reaches the bounds, or the walk was aborted: the range becomes empty and the upper
    // end is not looked at.
    if (i < 0) {
      to = from;
      ScanState = 0;
      return;
    }
    // A sample exactly on the bound needs no neighbour before it, since the line starts at the
    // edge itself.
    from = Value(axis, i) == lo ? i : i - 1;
  } else if (v > hi) {
    // With ascending x all later samples lie above hi too, so the range is empty without a walk.
    const int32_t i = ascending ? -1 : WalkWhile(axis, from + 1, to, false, hi, true);
    if (i < 0) {
      to = from;
      ScanState = 0;
      return;
    }
    from = Value(axis, i) == hi ? i : i - 1;
  }
  // Upper end.
  ScanState = 2;
  const int32_t j = to - 1;
  v = Value(axis, j);
  if (v < lo || std::isnan(v)) {
    const int32_t k = ascending ? -1 : WalkWhile(axis, j - 1, from, true, lo, false);
    // to is exclusive, so k + 1 ends with sample k and k + 2 keeps the neighbour after it. A
    // negative k leaves the end where it was.
    if (k >= 0) to = Value(axis, k) == lo ? k + 1 : k + 2;
  } else if (v > hi) {
    int32_t k;
    if (ascending) {
      int32_t low = from, high = j;  // first index above hi in [from, j)
      while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (Value(axis, mid) > hi) high = mid; else low = mid + 1;
      }
      // low is the first index above hi, so the sample before it is the last one at or below hi;
      // -1 means that there is none from `from` on.
      k = low - 1 >= from ? low - 1 : -1;
    } else {
      k = WalkWhile(axis, j - 1, from, false, hi, false);
    }
    if (k >= 0) to = Value(axis, k) == hi ? k + 1 : k + 2;
  }
  ScanState = 0;
}

// Limits the range with the value as both bounds, which leaves the samples around the first and
// last crossing, and interpolates between them. For the values 0, 10, 20, 30, 40 and the value 15,
// from is 1 and u is 2, so the result is 1.5.
double TQvChartData::EstimateIndexBy(SampleAxis axis, double value) {
  int32_t from = 0, to = kIndexEnd;
  if (axis == SampleAxis::X) {
    LimitIndexRangeToX(from, to, value, value);
  } else {
    LimitIndexRangeToY(from, to, value, value);
  }
  const int32_t u = std::min(to, LastIndex) - 1;
  // An empty range ends here, as does a value that equals one sample: there is nothing to
  // interpolate between.
  if (u <= from) return from;
  const double v0 = Value(axis, from);
  const double v1 = Value(axis, u);
  // Equal end values would divide by zero.
  if (v0 == v1) return from;
  return from + (u - from) * (value - v0) / (v1 - v0);
}

double TQvChartData::EstimateIndexOfX(double x) { return EstimateIndexBy(SampleAxis::X, x); }
double TQvChartData::EstimateIndexOfY(double y) { return EstimateIndexBy(SampleAxis::Y, y); }

// The distance handed back is squared. An empty range returns the caller's from with kNoDistance;
// an abort returns the best sample so far and leaves ScanState set.
int32_t TQvChartData::FindNearestSample(int32_t from, int32_t to, TQvPixelPoint point, double* distance) {
  const int32_t start = std::max(from, FirstIndex);
  to = std::min(to, EndIndex);
  if (start >= to) {
    if (distance != nullptr) *distance = kNoDistance;
    return from;
  }
  ScanState = 1;
  int32_t best = start;
  double best_distance = kNoDistance;
  bool aborted;
  if (to - start >= kRunSearchLength && HasAscendingX()) {
    aborted = SearchRuns(start, to, point, false, best, best_distance);
  } else {
    aborted = false;
    for (int32_t i = start; i < to; ++i) {
      if (PollAbort(i)) {
        aborted = true;
        break;
      }
      TQvPixelPoint pixel;
      GetPixel(i, pixel);
      const double d = PixelDistance(pixel, point);
      // The strict comparison keeps the earlier sample on a tie, which SearchRuns reproduces. It
      // also passes over NaN.
      if (d < best_distance) {
        best_distance = d;
        best = i;
      }
    }
  }
  if (!aborted) ScanState = 0;
  if (distance != nullptr) *distance = best_distance;
  return best;
}

double TQvChartData::FindNearestPosition(int32_t from, int32_t to, TQvPixelPoint point, double* distance) {
  const int32_t start = std::max(from, FirstIndex);
  to = std::min(to, EndIndex);
  // Fewer than two samples make no segment, so there is no position along a line to find.
  if (to - start < 2) {
    if (distance != nullptr) *distance = kNoDistance;
    return from;
  }
  ScanState = 1;
  if (PollAbort(start)) {
    if (distance != nullptr) *distance = kNoDistance;
    return start;
  }
  // A segment is named by the index of its end sample, so the smallest possible one is start + 1
  // and the result lies between best_end - 1 and best_end.
  int32_t best_end = start + 1;
  double best_distance = kNoDistance;
  bool aborted;
  if (to - start >= kRunSearchLength && HasAscendingX()) {
    aborted = SearchRuns(start, to, point, true, best_end, best_distance);
  } else {
    aborted = false;
    TQvPixelPoint q;
    GetPixel(start, q);
    for (int32_t i = start + 1; i < to; ++i) {
      if (PollAbort(i)) {
        aborted = true;
        break;
      }
      TQvPixelPoint r;
      GetPixel(i, r);
      const double d = SegmentDistance(point, q, r);
      if (d < best_distance) {
        best_distance = d;
        best_end = i;
      }
      q = r;
    }
  }
  if (distance != nullptr) *distance = best_distance;
  // After an abort the start of the best segment so far is returned without projecting the point
  // onto it.
  if (aborted) return best_end - 1;
  ScanState = 0;
  TQvPixelPoint best_q, best_r;
  GetPixel(best_end - 1, best_q);
  // When the end sample carries a line break, a position along this segment is not used. The
  // nearest sample answers instead, and its distance replaces the segment's.
  if (GetPixel(best_end, best_r)) return FindNearestSample(start, to, point, distance);
  const double c2 = PixelDistance(best_r, best_q);
  if (c2 == 0) return best_end - 1;
  // The point's projection as a fraction of the segment. For q (0,0), r (10,0) and the point (3,4)
  // it is 30 / 100, so with best_end 8 the position is 7.3. The clamp below holds points beyond
  // either end at that end.
  double t = ((static_cast<double>(point.x) - best_q.x) * (static_cast<double>(best_r.x) - best_q.x) +
              (static_cast<double>(point.y) - best_q.y) * (static_cast<double>(best_r.y) - best_q.y)) / c2;
  if (std::isnan(t)) t = 0;
  return best_end - 1 + std::clamp(t, 0.0, 1.0);
}

// The searches over long ranges of ascending x look at runs of kAbortCadence samples, nearest first by
// a bound from the run's pixel box (its x pixels from its ends, its y pixels from the kept summaries),
// and read the samples of a run only while its bound does not exceed the best distance found: the
// answer of the sample-by-sample walk, ties to the earlier sample or segment included, at the cost of
// the few runs near the point once the summaries are kept. A segment search gives each run the
// segments that end in it, and the box of their samples (the run and the sample before it).
bool TQvChartData::SearchRuns(int32_t start, int32_t to, TQvPixelPoint point, bool segments, int32_t& best,
                              double& best_distance) {
  struct Run {
    double bound;
    int32_t first, end;
  };
  std::vector<Run> runs;
  runs.reserve(static_cast<size_t>((to - start) / kAbortCadence + 2));
  // Segments are counted by their end sample, so the first one ends at start + 1.
  const int32_t first_end = segments ? start + 1 : start;
  for (int32_t a = first_end; a < to;) {
    const int32_t b = static_cast<int32_t>(std::min<int64_t>(to, (static_cast<int64_t>(a) / kAbortCadence + 1) * kAbortCadence));
    const int32_t box_from = segments ? a - 1 : a;
    if (AbortCheck(AbortArgument)) return true;
    ValueRange y;
    if (SummarisedRange(SampleAxis::Y, box_from, b, y)) return true;
    // The two ends give the run's whole x extent only because x ascends, which the callers check
    // before choosing this search.
    const double bound = BoxBound(point, GetXPixel(box_from), GetXPixel(b - 1), y);
    runs.push_back({bound, a, b});
    a = b;
  }
  std::stable_sort(runs.begin(), runs.end(), [](const Run& l, const Run& r) { return l.bound < r.bound; });
  for (const Run& run : runs) {
    // Bounds are sorted, so no later run can do better. A run whose bound equals the best distance
    // is still read, as it may hold a tie with a smaller index.
    if (run.bound > best_distance) break;
    if (AbortCheck(AbortArgument)) return true;
    TQvPixelPoint q;
    // The run's first segment begins at the sample before the run.
    if (segments) GetPixel(run.first - 1, q);
    for (int32_t i = run.first; i < run.end; ++i) {
      TQvPixelPoint r;
      GetPixel(i, r);
      const double d = segments ? SegmentDistance(point, q, r) : PixelDistance(r, point);
      // Runs are visited by bound and not by index, so the earlier sample has to be chosen
      // explicitly on a tie.
      if (d < best_distance || (d == best_distance && i < best)) {
        best_distance = d;
        best = i;
      }
      q = r;
    }
  }
  return false;
}

double TQvChartData::BoxBound(TQvPixelPoint point, int32_t x_a, int32_t x_b, const ValueRange& y) const {
  // One pixel more on each side: a source may compute its pixels with factors folded otherwise.
  const double px = point.x, py = point.y;
  const double x_low = static_cast<double>(std::min(x_a, x_b)) - 1, x_high = static_cast<double>(std::max(x_a, x_b)) + 1;
  double y_low = PixelHighLimit, y_high = PixelHighLimit;  // NaN lies at the high limit
  if (y.any_value) {
    const int32_t a = ClampedPixel(YMapping, y.minimum), b = ClampedPixel(YMapping, y.maximum);
    y_low = static_cast<double>(std::min(a, b)) - 1;
    y_high = static_cast<double>(std::max(a, b)) + 1;
    if (y.any_nan) y_high = PixelHighLimit;
  }
  // Zero when the point lies within the box on that axis. For pixels 10 to 20 on both axes and the
  // point (5,15), the widened box starts at 9, so dx is 4, dy is 0 and the bound is just under
  // 15.5, below the true minimum of 25.
  auto gap = [](double p, double low, double high) { return p < low ? low - p : p > high ? p - high : 0.0; };
  const double dx = gap(px, x_low, x_high), dy = gap(py, y_low, y_high);
  // The segment distance is computed from squares as large as the box's far corner is from the point;
  // what rounding may take off them is taken off the bound, so that no run is passed over for it.
  const double reach = std::max(std::fabs(px - x_low), std::fabs(px - x_high)) +
                       std::max(std::fabs(py - y_low), std::fabs(py - y_high));
  return dx * dx + dy * dy - 1e-12 * reach * reach - 0.5;
}

// Finds the first segment whose x values enclose the given x, whether x rises or falls there, and
// interpolates in it: x values 0 and 10 with x = 4 give 0.4. An abort returns -1.
double TQvChartData::FindPositionOfX(int32_t from, int32_t to, TQvValuePair value, double* distance) {
  const int32_t start = std::max(from, FirstIndex);
  to = std::min(to, EndIndex);
  if (to - start < 2) {
    if (distance != nullptr) *distance = kNoDistance;
    return from;
  }
  if (distance != nullptr) *distance = 0;
  ScanState = 1;
  const double x = value.x;
  if (PollAbort(start)) return -1;
  double x1 = GetX(start);
  for (int32_t i = start + 1; i < to; ++i) {
    if (PollAbort(i)) return -1;
    const double x2 = GetX(i);
    if (x1 > x2) {
      // Ends closer than 1e-8 count as one place, and the segment's start is returned instead of
      // dividing by a tiny difference.
      if (x2 <= x && x <= x1) return x1 - x2 < 1e-8 ? i - 1 : i - 1 + (x1 - x) / (x1 - x2);
    } else if (x1 <= x && x <= x2) {
      return x2 - x1 < 1e-8 ? i - 1 : i - 1 + (x - x1) / (x2 - x1);
    }
    x1 = x2;
  }
  ScanState = 0;
  // No segment holds x, so the end sample with the nearer x is returned; on a tie, or for NaN, it
  // is the first.
  return std::fabs(GetX(to - 1) - x) < std::fabs(GetX(start) - x) ? to - 1 : start;
}

// The binder.

void TQvChartDataBinder::UpdateTransform() {
  if (MappingSource != nullptr) MappingSource->UpdateTransform();
  if (SampleSource != nullptr) SampleSource->UpdateTransform();
}

bool TQvChartDataBinder::HasLineBreaks() { return SampleSource != nullptr && SampleSource->HasLineBreaks(); }

int32_t TQvChartDataBinder::ReadableEnd() { return SampleSource != nullptr ? SampleSource->ReadableEnd() : kIndexEnd; }

// The sample's x is a key that is looked up among the y values of MappingSource, and the x at that
// position is the result. With mapping points (100,0), (200,10), (300,20), key 5 lies at position
// 0.5 and becomes 150. Without a mapping x stays as it is.
double TQvChartDataBinder::TranslateX(double x) {
  if (MappingSource == nullptr) return x;
  return MappingSource->GetXAt(MappingSource->EstimateIndexOfY(x));
}

bool TQvChartDataBinder::GetPoint(int32_t index, TQvValuePair& value) {
  value = {};
  if (SampleSource == nullptr) return false;
  // An index outside the binder's own range goes through GetPointAt, whose base version holds it
  // to the source's first or last sample instead of reading beyond them.
  const bool line_break = (index < FirstIndex || index > LastIndex) ? SampleSource->GetPointAt(index, value)
                                                                    : SampleSource->GetPoint(index, value);
  value.x = TranslateX(value.x);
  return line_break;
}

bool TQvChartDataBinder::GetPointAt(double position, TQvValuePair& value) {
  value = {};
  if (SampleSource == nullptr) return false;
  const bool line_break = SampleSource->GetPointAt(position, value);
  value.x = TranslateX(value.x);
  return line_break;
}

// Gives the key as stored, before TranslateX turns it into a displayed x.
double TQvChartDataBinder::GetKeyAt(double position) {
  return SampleSource != nullptr ? SampleSource->GetXAt(position) : 0;
}

double TQvChartDataBinder::EstimateIndexOfKey(double key) {
  return SampleSource != nullptr ? SampleSource->EstimateIndexOfX(key) : 0;
}

void TQvChartDataBinder::LimitIndexRangeToY(int32_t& from, int32_t& to, double a, double b) {
  // Only x is translated, so limits on y can be passed straight to the sample source.
  if (SampleSource != nullptr) SampleSource->LimitIndexRangeToY(from, to, a, b);
}

void TQvChartDataBinder::LimitIndexRangeToX(int32_t& from, int32_t& to, double a, double b) {
  // The bounds are in displayed x, which the samples do not store. The sample range is turned into
  // keys and then into a range of the mapping, that range is narrowed by x, and its end keys lead
  // back to sample indices. With either source absent the range stays as it was.
  if (MappingSource == nullptr || SampleSource == nullptr) return;
  TQvChartData& m = *MappingSource;
  TQvChartData& s = *SampleSource;
  auto floor_index = [](double position) {
    const double f = std::floor(position);
    // Rounds down so the range can only widen. Negative and NaN positions become 0, and large ones
    // are cut before the conversion could overflow.
    return f > 0 ? static_cast<int32_t>(std::min(f, static_cast<double>(kIndexEnd))) : 0;
  };
  auto ceil_end = [](double position) {
    const double c = std::ceil(position) + 1;
    // The added 1 makes the end exclusive: position 4 gives 5 and position 4.2 gives 6. NaN fails
    // this comparison and gives kIndexEnd, which leaves the end open rather than dropping samples.
    if (!(c < static_cast<double>(kIndexEnd))) return kIndexEnd;
    return c > 0 ? static_cast<int32_t>(c) : 0;
  };
  int32_t m_from = floor_index(m.EstimateIndexOfY(s.GetXAt(from)));
  int32_t m_to = ceil_end(m.EstimateIndexOfY(s.GetXAt(static_cast<double>(to) - 1)));
  m.LimitIndexRangeToX(m_from, m_to, a, b);
  const int32_t s_from = floor_index(s.EstimateIndexOfX(m.GetYAt(m_from)));
  const int32_t s_to = ceil_end(s.EstimateIndexOfX(m.GetYAt(static_cast<double>(m_to) - 1)));
  // The result is intersected with the caller's range, so rounding outward never makes it larger
  // than it was.
  from = std::max(from, s_from);
  to = std::min(to, s_to);
}

}  // namespace qv::chart
