/*
 * Checks where a document is cut into pieces, either at the time stamps of a measurement or at
 * changes of a trigger signal in its sample rows, and how cut times and piece rows are then fitted
 * to measurements with fewer rows. Most tests need only a measurement described in memory. The
 * TriggerScan fixture also writes real rows to a scratch file, because the trigger scan reads them
 * through a file descriptor. A list of cuts includes both ends, row 0 and the row count, so n + 1
 * cut points bound n pieces.
 */
#include "measlib/splitkrx/cut_points.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/byte_order.h"
#include "testing/scratch_directory.h"

namespace {

using qv::measlib::KrxSignal;
using qv::tMeasTimeStamp;
using qv::measlib::KrxMeasurement;
using namespace qv::measlib::splitkrx;

constexpr double kDay = 45000;  // some day; times below are counted from it

// The interval is in seconds but the start is in days, hence the divisions by 86400 in the
// expected times. Row size, data offset and data length stay unset here; Scan fills them in for
// the tests that read rows.
KrxMeasurement Measurement(uint32_t rows, double interval, double start = kDay) {
  KrxMeasurement m;
  m.SampleCount = rows;
  m.SampleInterval = {interval, 0};
  m.StartTime = start;
  return m;
}

std::vector<uint32_t> Indexes(const std::vector<tMeasTimeStamp>& cuts) {
  std::vector<uint32_t> out;
  for (const tMeasTimeStamp& c : cuts) out.push_back(c.SampleIndex);
  return out;
}

TEST(CutPoints, FromTimeStampsAddTheEndsThatAreMissing) {
  KrxMeasurement m = Measurement(300, 0.1);
  m.TimeStamps = {{100, kDay + 1}, {200, kDay + 2}};
  std::vector<tMeasTimeStamp> cuts = CutPointsFromTimeStamps(m);
  EXPECT_EQ(Indexes(cuts), (std::vector<uint32_t>{0, 100, 200, 300}));
  EXPECT_EQ(cuts[0].Time, kDay);
  EXPECT_EQ(cuts[1].Time, kDay + 1);
  // 300 rows of 0.1 s last 30 s, so the added end point lies 30 s after the start.
  EXPECT_DOUBLE_EQ(cuts[3].Time, kDay + 30.0 / 86400);

  // Stamps already stand on both ends, so neither end is added a second time.
  m.TimeStamps = {{0, kDay + 1}, {300, kDay + 2}};
  EXPECT_EQ(Indexes(CutPointsFromTimeStamps(m)), (std::vector<uint32_t>{0, 300})) << "one piece";
}

TEST(CutPoints, TriggerNamesAreTriedInOrderAcrossAllMeasurements) {
  std::vector<KrxMeasurement> ms(2);
  for (const char* name : {"a", "SEGMENT", "b"}) {
    KrxSignal s;
    s.Name = name;
    s.SampleSize = 3;
    ms[0].Signals.push_back(s);
  }
  KrxSignal event;
  event.Name = "event";
  event.SampleSize = 2;
  ms[1].Signals = {ms[0].Signals[0], event};

  // Event is found although SEGMENT stands in an earlier measurement: the order of the names goes
  // before the order of the measurements. The offset 3 is the size of the one signal in front of
  // it in the row.
  std::optional<TriggerSignal> t = FindTriggerSignal(ms, {"Event", "Segment"});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->measurement, 1u);
  EXPECT_EQ(t->signal, 1u);
  EXPECT_EQ(t->offset_in_row, 3u);
  EXPECT_EQ(t->sample_size, 2u);

  t = FindTriggerSignal(ms, {"Nothing", "segment"});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->measurement, 0u);
  EXPECT_EQ(t->offset_in_row, 3u);
  EXPECT_FALSE(FindTriggerSignal(ms, {"Nothing"}));
}

TEST(CutPoints, TriggerWindowInRows) {
  EXPECT_EQ(TriggerWindowRows(Measurement(1, 0.1), 0.5), 5u);
  // 0.04 / 0.1 would round to 0 rows and -3 s to a negative count; both give the minimum of 1.
  EXPECT_EQ(TriggerWindowRows(Measurement(1, 0.1), 0.04), 1u) << "below one row";
  EXPECT_EQ(TriggerWindowRows(Measurement(1, 0.1), -3), 1u);
  EXPECT_EQ(TriggerWindowRows(Measurement(1, 0.01), 0.025), 3u) << "rounded, halves up";
  EXPECT_FALSE(TriggerWindowRows(Measurement(1, 0), 0.5)) << "interval 0";
}

// A document file holding only sample rows of a counter (u32) and the trigger (u16), from offset 16.
class TriggerScan : public ::testing::Test {
 protected:
  // Runs the trigger scan over one row per entry of trigger, with the window given in rows, not
  // seconds.
  std::vector<tMeasTimeStamp> Scan(const std::vector<uint16_t>& trigger, uint64_t window, double start = kDay) {
    std::string bytes(16, '\0');
    qv::ByteWriter w(bytes);
    for (size_t r = 0; r < trigger.size(); ++r) {
      w.U32(static_cast<uint32_t>(r));
      w.U16(trigger[r]);
    }
    // The temporary stream closes at the end of this statement, so the rows are in the file before
    // it is opened for reading below.
    std::ofstream(dir_.File("rows"), std::ios::binary) << bytes;
    KrxMeasurement m = Measurement(static_cast<uint32_t>(trigger.size()), 0.1, start);
    m.row_size = 6;
    m.data_offset = 16;
    m.data_length = 6 * trigger.size();
    const int fd = ::open(dir_.File("rows").c_str(), O_RDONLY);
    // The trigger follows the 4-byte counter in the row, hence offset 4 and size 2.
    auto cuts = CutPointsFromTrigger(fd, m, TriggerSignal{0, 1, 4, 2}, window);
    ::close(fd);
    EXPECT_TRUE(cuts);
    return cuts.value_or(std::vector<tMeasTimeStamp>{});
  }
  qv::testing::ScratchDirectory dir_;
};

// Gives a trigger that steps up by one at each listed row: Steps(5, {2, 3}) is 0, 0, 1, 2, 2. The
// rows must be listed in ascending order, since an entry that is already passed would hold up
// those after it.
std::vector<uint16_t> Steps(size_t rows, std::initializer_list<size_t> changes) {
  std::vector<uint16_t> v(rows, 0);
  uint16_t value = 0;
  auto next = changes.begin();
  for (size_t r = 0; r < rows; ++r) {
    if (next != changes.end() && *next == r) {
      ++value;
      ++next;
    }
    v[r] = value;
  }
  return v;
}

TEST_F(TriggerScan, ChangesInsideTheMarginsAndTheDeadTimeAreNoCuts) {
  // W = 5 rows: a change at row 3 or at row count - 5 lies in a margin; after the change at 10 the
  // next is looked for from row 15 on.
  EXPECT_EQ(Indexes(Scan(Steps(100, {3, 10, 14, 15, 60, 95}), 5)), (std::vector<uint32_t>{0, 10, 15, 60, 100}));
  // Row 94 is the last that can cut 100 rows with a window of 5, as 100 - 5 = 95 already belongs
  // to the margin.
  EXPECT_EQ(Indexes(Scan(Steps(100, {94}), 5)), (std::vector<uint32_t>{0, 94, 100}));

  std::vector<tMeasTimeStamp> cuts = Scan(Steps(100, {10}), 5);
  EXPECT_DOUBLE_EQ(cuts[1].Time, kDay + 1.0 / 86400);
  EXPECT_DOUBLE_EQ(cuts[2].Time, kDay + 10.0 / 86400);
  for (const tMeasTimeStamp& c : Scan(Steps(100, {10}), 5, 0)) EXPECT_EQ(c.Time, 0) << "no start time, no times";
}

TEST_F(TriggerScan, AValueTogglingEveryRowGivesOneCutPerWindow) {
  std::vector<uint16_t> toggling(40);
  for (size_t r = 0; r < toggling.size(); ++r) toggling[r] = r % 2;
  // Every row changes, so the next cut comes as soon as the 5 rows of dead time end. Row 35 = 40 -
  // 5 lies in the end margin, which makes 30 the last cut.
  EXPECT_EQ(Indexes(Scan(toggling, 5)), (std::vector<uint32_t>{0, 5, 10, 15, 20, 25, 30, 40}));
  EXPECT_EQ(Indexes(Scan(toggling, 20)), (std::vector<uint32_t>{0, 40})) << "no row when count <= 2 W";
}

TEST_F(TriggerScan, ReadsLargeBlocksInWindows) {
  // Several read windows of 1 MiB; changes right at a window's first rows.
  const size_t rows = 600000;
  // 1 MiB holds 174762 whole rows of 6 bytes, and twice and three times that are 349524 and
  // 524286, so the changes sit at or just after these multiples. A change in a window's first row
  // shows only against the last row of the window before. With a window of one row, the neighbours
  // 174762 and 174763 both count.
  EXPECT_EQ(Indexes(Scan(Steps(rows, {174762, 174763, 349525, 524288}), 1)),
            (std::vector<uint32_t>{0, 174762, 174763, 349525, 524288, uint32_t(rows)}));
}

TEST(CutPoints, AlignmentToTheRowsOfTheShorterMeasurements) {
  // 1000 and 250 rows: the second starts its piece at row 100 for a cut at 401 (moved back by one
  // interval to row 400) and at row 101 for a cut at 402 (moved on by two, to row 404).
  const KrxMeasurement cut = Measurement(1000, 0.01);
  const double row = 0.01 / 86400;
  std::vector<tMeasTimeStamp> cuts = {{0, kDay}, {401, kDay + 401 * row}, {402, kDay + 402 * row}, {600, 0},
                                      {1000, kDay + 1000 * row}};
  // The row ratio is 4: 401 / 4 = 100.25 rounds to row 100, which is row 400 here, and 402 / 4 =
  // 100.5 rounds up to 101, which is row 404.
  AlignCutPoints(cuts, cut, 1000, 250);
  EXPECT_NEAR(cuts[1].Time, kDay + 400 * row, 1e-12);
  EXPECT_NEAR(cuts[2].Time, kDay + 404 * row, 1e-12);
  EXPECT_EQ(cuts[3].Time, 0) << "a cut without a time stays";
  EXPECT_EQ(cuts[0].Time, kDay);
  EXPECT_NEAR(cuts[4].Time, kDay + 1000 * row, 1e-12) << "the ends stay";
  EXPECT_EQ(cuts[1].SampleIndex, 401u) << "the index stays";

  EXPECT_EQ(PieceRows(250, 1000, 401, 402, false).first, 100u);
  EXPECT_EQ(PieceRows(250, 1000, 402, 600, false).first, 101u);
  EXPECT_EQ(PieceRows(250, 1000, 402, 600, false).end, 150u);
  EXPECT_EQ(PieceRows(250, 1000, 600, 999, true).end, 250u) << "the last piece runs to the end";

  std::vector<tMeasTimeStamp> unchanged = {{0, kDay}, {401, kDay + 401 * row}, {1000, kDay}};
  // The cut measurement has 250 rows here while the largest has 1000, so its times are left alone.
  AlignCutPoints(unchanged, Measurement(250, 0.04), 1000, 250);
  EXPECT_EQ(unchanged[1].Time, kDay + 401 * row) << "only when the cut measurement has the most rows";
  AlignCutPoints(unchanged, cut, 1000, 0);
  EXPECT_EQ(unchanged[1].Time, kDay + 401 * row) << "no alignment against a measurement without rows";
}

}  // namespace
