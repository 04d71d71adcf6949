/*
 * Writes small files of interleaved rows, describes them with KrxMeasurement, lets BuildKoraxTree
 * turn the description into a property tree and compares what the nodes and iterators return with
 * the values written. The tests reach nodes by child index and vector position: under a signal,
 * child 4 then 3 converts to doubles, while 4, 1, 5 hands out the raw bytes. An iterator keeps its
 * position between calls, so the order of the reads within a test matters. Tests with files
 * declare the scratch directory before the tree, so the tree and its iterators are destroyed
 * first. Scaling and single-sample conversion are also checked directly, without a file.
 */
#include "measlib/qil_krx_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/extended_float.h"
#include "testing/scratch_directory.h"

namespace qv::measlib {

namespace {

using qv::measlib::KrxSignal;
using qv::measlib::KrxMeasurement;

// Type and size are independent arguments, so a test can declare a value stored wider than its
// type, such as type 5 in 4 bytes. Scale points, factor and offset keep their defaults until a
// test sets them.
KrxSignal Signal(const char* name, uint8_t type, uint8_t size) {
  KrxSignal s;
  s.Name = name;
  s.DataType = type;
  s.SampleSize = size;
  return s;
}

// A data file of 1000 filler bytes, then rows of an i16, an i32 and an f64 value: row r holds
// -r, 1000 + r and r / 4.
std::string WriteRows(const std::string& path, uint32_t rows) {
  // The filler puts row 0 at byte 1000, the data_offset that ThreeSignals declares. A reader that
  // ignored the offset would return 0x55 bytes instead of row values.
  std::string bytes(1000, '\x55');
  qv::ByteWriter w(bytes);
  for (uint32_t r = 0; r < rows; ++r) {
    // The cast wraps from row 32769 on, which the 200000-row test reaches, so a check of this
    // column has to apply the same cast.
    w.I16(static_cast<int16_t>(-static_cast<int>(r)));
    w.I32(static_cast<int32_t>(1000 + r));
    // Quarters have an exact binary form, so tests may compare these doubles with plain equality.
    w.F64(r / 4.0);
  }
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a test reads it.
  std::ofstream(path, std::ios::binary) << bytes;
  return bytes;
}

// The row count is a claim that is not compared with the file. That lets a test describe more rows
// than it wrote.
KrxMeasurement ThreeSignals(const std::string& path, uint32_t rows) {
  KrxMeasurement m;
  m.SampleCount = rows;
  // The pair is a mantissa and a power of ten: 1 and -2 come out of the tree as 0.01.
  m.SampleInterval = {1, -2};
  // No column offsets are given; they follow from the order and sizes here: A at 0, B at 2, C at
  // 6, which adds up to the row size of 14. The byte 0xB0 is the Windows-1252 degree sign and is
  // not valid UTF-8 on its own.
  m.Signals = {Signal("A", 5, 2), Signal("B\xB0", 7, 4), Signal("C", 33, 8)};
  m.row_size = 14;
  m.data_offset = 1000;
  m.data_length = 14ull * rows;
  m.file_name = path;
  return m;
}

// Owns the contents node that BuildKoraxTree fills and names the walks to its descendants. The
// accessors dereference every step, and a lookup that finds nothing returns null, so call them
// after building and with a measurement and signal that exist. The pointers they return are
// borrowed from the tree.
struct Tree {
  std::unique_ptr<QilProperty> contents = QilProperty::CreateDetached<QilProperty>(4, kQilNode);
  QilProperty* Measurement(uint32_t k) {
    return contents->GetProperty(3, nullptr)->GetVectorItem(0, nullptr)->GetProperty(2, nullptr)->GetVectorItem(k, nullptr);
  }
  QilProperty* Signal(uint32_t k, uint32_t j) { return Measurement(k)->GetProperty(5, nullptr)->GetVectorItem(j, nullptr); }
  QilProperty* RawData(uint32_t k, uint32_t j) { return Signal(k, j)->GetProperty(4, nullptr)->GetProperty(1, nullptr); }
};

// Uses EXPECT because ASSERT needs a function returning void. The all-ones start value makes a
// refused conversion also fail the caller's comparison.
uint64_t U64(QilProperty* p) {
  uint64_t v = ~0ull;
  EXPECT_TRUE(p->GetValue(kQilUInt64, &v));
  return v;
}

// NaN equals nothing, so a refused conversion cannot pass as the expected value.
double F64(QilProperty* p) {
  double v = NAN;
  EXPECT_TRUE(p->GetValue(kQilFloat64, &v));
  return v;
}

TEST(KoraxTree, LocatesEverySignalInTheRows) {
  qv::testing::ScratchDirectory dir;
  const std::string path = dir.File("rows.krx");
  WriteRows(path, 10);
  Tree tree;
  BuildKoraxTree(tree.contents.get(), {ThreeSignals(path, 10)}, QilString(path));

  EXPECT_EQ(U64(tree.Measurement(0)->GetProperty(2, nullptr)), 10u);
  EXPECT_DOUBLE_EQ(F64(tree.Measurement(0)->GetProperty(3, nullptr)), 0.01);
  // This node tells where the values lie: child 2 is the file offset of the first one, 1000 + 2
  // bytes of A = 1002, child 3 the size of a value and child 4 their number.
  QilProperty* location = tree.RawData(0, 1)->GetProperty(4, nullptr);
  EXPECT_EQ(U64(location->GetProperty(2, nullptr)), 1002u);
  EXPECT_EQ(U64(location->GetProperty(3, nullptr)), 4u);
  EXPECT_EQ(U64(location->GetProperty(4, nullptr)), 10u);
  QilString text;
  ASSERT_TRUE(tree.Signal(0, 1)->GetProperty(1, nullptr)->GetProperty(1, nullptr)->GetString(&text));
  EXPECT_STREQ(text.Narrow(), "B\xC2\xB0") << "Windows-1252 texts are shown as UTF-8";

  // The raw iterator of the second signal reads items at 1002, 1016, 1030, ...
  QilProperty* raw = tree.RawData(0, 1)->GetProperty(5, nullptr);
  ASSERT_EQ(raw->GetIteratorItemSize(), 4u);
  int32_t values[3] = {};
  ASSERT_TRUE(raw->GetNextIteratorItems(values, 3));
  EXPECT_EQ(values[0], 1000);
  EXPECT_EQ(values[1], 1001);
  EXPECT_EQ(values[2], 1002);

  QilProperty* converted = tree.Signal(0, 2)->GetProperty(4, nullptr)->GetProperty(3, nullptr);
  ASSERT_EQ(converted->GetIteratorItemSize(), 8u);
  double c[10];
  ASSERT_TRUE(converted->GetNextIteratorItems(c, 10));
  EXPECT_EQ(c[9], 9 / 4.0);
}

TEST(KoraxTree, RawIteratorReadsInPiecesAndStopsAtTheEnd) {
  qv::testing::ScratchDirectory dir;
  const std::string path = dir.File("rows.krx");
  WriteRows(path, 10);
  Tree tree;
  BuildKoraxTree(tree.contents.get(), {ThreeSignals(path, 10)}, QilString(path));
  // IsOpen and Position are called through the iterator's own class, hence the cast. It is
  // unchecked and relies on child 5 being this type.
  auto* raw = static_cast<QilKoraxRawDataIterator*>(tree.RawData(0, 0)->GetProperty(5, nullptr));
  int16_t v[4] = {};
  // A null buffer is refused without using up an item: the two reads of four below still cover
  // rows 0 to 7.
  EXPECT_FALSE(raw->GetNextIteratorItems(nullptr, 1));
  ASSERT_TRUE(raw->GetNextIteratorItems(v, 4));
  EXPECT_TRUE(raw->IsOpen());
  ASSERT_TRUE(raw->GetNextIteratorItems(v, 4));
  EXPECT_EQ(v[3], -7);
  // Two rows are left at position 8. A request for three fails as a whole instead of delivering a
  // part, and it also closes the file.
  EXPECT_FALSE(raw->GetNextIteratorItems(v, 3)) << "past the end";
  EXPECT_FALSE(raw->IsOpen());
  EXPECT_EQ(raw->Position(), 8u) << "a failed read keeps the position";
  // The read opens the file again by itself and goes on at the kept position, so it gives rows 8
  // and 9.
  ASSERT_TRUE(raw->GetNextIteratorItems(v, 2));
  EXPECT_EQ(v[1], -9);
  EXPECT_FALSE(raw->IsOpen()) << "the last item closes the file";
  EXPECT_FALSE(raw->GetNextIteratorItems(v, 1));
  // Rewinding makes an exhausted iterator usable again from row 0.
  ASSERT_TRUE(raw->RewindIterator());
  ASSERT_TRUE(raw->GetNextIteratorItems(v, 1));
  EXPECT_EQ(v[0], 0);
}

// The signals of a measurement share their rows: read side by side in pieces that cross the
// windows, one running ahead and one starting over, each still gets its own values, and one
// finishing (which lets go of the file) does not stop the others.
TEST(KoraxTree, SignalsReadSideBySideShareTheirRows) {
  qv::testing::ScratchDirectory dir;
  const std::string path = dir.File("rows.krx");
  constexpr uint32_t kRows = 200000;  // 2.8 MB of rows: several windows
  WriteRows(path, kRows);
  Tree tree;
  BuildKoraxTree(tree.contents.get(), {ThreeSignals(path, kRows)}, QilString(path));
  // A and C convert to doubles while B hands out raw values, so both kinds of iterator work on the
  // same rows at once.
  QilProperty* a = tree.Signal(0, 0)->GetProperty(4, nullptr)->GetProperty(3, nullptr);
  auto* b = static_cast<QilKoraxRawDataIterator*>(tree.RawData(0, 1)->GetProperty(5, nullptr));
  QilProperty* c = tree.Signal(0, 2)->GetProperty(4, nullptr)->GetProperty(3, nullptr);

  // 7001 does not divide 200000: 28 full pieces give 196028 rows and the last one has 3972. A
  // piece spans 98014 bytes of rows.
  constexpr uint32_t kPiece = 7001;
  std::vector<double> va(kPiece), vc(kPiece);
  std::vector<int32_t> vb(kPiece);
  // These counters mirror the iterators' positions. They limit the last request of each signal,
  // since asking for more rows than are left fails.
  uint32_t done_a = 0, done_b = 0, done_c = 0;
  bool restarted = false;
  while (done_a < kRows) {
    const uint32_t n_a = std::min(kPiece, kRows - done_a);
    ASSERT_TRUE(a->GetNextIteratorItems(va.data(), n_a)) << done_a;
    // Samples every 997th value to keep the loop short. The cast repeats the wrap of WriteRows:
    // row 40000 holds 25536, not -40000.
    for (uint32_t i = 0; i < n_a; i += 997) ASSERT_EQ(va[i], static_cast<int16_t>(-static_cast<int>(done_a + i)));
    done_a += n_a;
    // B runs twice as fast and finishes first.
    for (int twice = 0; twice < 2 && done_b < kRows; ++twice) {
      const uint32_t n_b = std::min(kPiece, kRows - done_b);
      ASSERT_TRUE(b->GetNextIteratorItems(vb.data(), n_b)) << done_b;
      for (uint32_t i = 0; i < n_b; i += 991) ASSERT_EQ(vb[i], int32_t(1000 + done_b + i));
      done_b += n_b;
    }
    // Checked again on every later pass, so B has to stay closed while A and C go on reading the
    // same file.
    if (done_b == kRows) {
      EXPECT_FALSE(b->IsOpen());
    }
    // C starts over once, a third of the way in.
    if (!restarted && done_c > kRows / 3) {
      // This happens in the eleventh pass, with C at row 70010 and A already at 77007. From then
      // on the two read far apart, and C needs rows that were passed long ago.
      ASSERT_TRUE(c->RewindIterator());
      done_c = 0;
      restarted = true;
    }
    const uint32_t n_c = std::min(kPiece, kRows - done_c);
    if (n_c == 0) continue;
    ASSERT_TRUE(c->GetNextIteratorItems(vc.data(), n_c)) << done_c;
    for (uint32_t i = 0; i < n_c; i += 983) ASSERT_EQ(vc[i], (done_c + i) / 4.0);
    done_c += n_c;
  }
  // A alone ends the loop, so this confirms that B really finished while A was still being read.
  EXPECT_EQ(done_b, kRows);
}

// Every stored type in one row, read side by side, one signal after another and raw in reverse
// order: each read gives the doubles of the value-by-value conversion, bit for bit.
TEST(KoraxTree, EveryTypeReadsTheSameInEveryOrder) {
  // The last entry stores the 2-byte type 5 in 4 bytes. The sizes add up to a row of 58 bytes, in
  // which many columns are not aligned to their width.
  const struct {
    uint8_t type, size;
  } types[] = {{2, 1}, {3, 1}, {16, 1}, {17, 1}, {4, 2},  {5, 2},  {6, 4},
               {7, 4}, {8, 8}, {9, 8},  {32, 4}, {33, 8}, {34, 10}, {5, 4}};
  qv::testing::ScratchDirectory dir;
  const std::string path = dir.File("types.krx");
  constexpr uint32_t kRows = 70001;  // several windows, a last piece of odd length
  KrxMeasurement m;
  m.SampleCount = kRows;
  m.data_offset = 1001;  // values at odd offsets in the file
  for (const auto& t : types) {
    KrxSignal s = Signal("s", t.type, t.size);
    // The products with 10 / 3 are mostly rounded, so a conversion that did the arithmetic in
    // another order could differ in the last bits.
    s.ScalePoints[0] = 1;
    s.ScalePoints[2] = 11;
    s.ScalePoints[3] = 3;  // factor 10 / 3, offset 1
    m.Signals.push_back(s);
    m.row_size += t.size;
  }
  m.data_length = uint64_t(m.row_size) * kRows;
  m.file_name = path;
  std::string bytes(m.data_offset, '\x55');
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (uint64_t i = 0; i < m.data_length; ++i) bytes.push_back(static_cast<char>(random()));
  std::ofstream(path, std::ios::binary) << bytes;

  const size_t signals = std::size(types);
  std::vector<std::string> expected(signals);
  // Offset of the signal within its row, the sum of the sizes before it. Signal 5 starts at 6, so
  // its value in row 2 lies at 1001 + 2 * 58 + 6 = 1123.
  uint64_t column = 0;
  for (size_t j = 0; j < signals; ++j) {
    double factor = 0, offset = 0;
    // Factor and offset come from the function under its own test further down; here the reading
    // and widening are compared, not the scaling.
    SignalScaling(m, m.Signals[j], factor, offset);
    std::vector<double> values(kRows);
    for (uint32_t r = 0; r < kRows; ++r) {
      const auto* v = reinterpret_cast<const unsigned char*>(&bytes[m.data_offset + r * m.row_size + column]);
      values[r] = factor * ConvertRawSample(types[j].type, v, types[j].size) + offset;
    }
    // Kept as raw bytes because random floats include NaNs, which are unequal even to themselves.
    // Comparing bytes also tells apart the two zeros and NaN payloads.
    expected[j].assign(reinterpret_cast<const char*>(values.data()), kRows * 8);
    column += types[j].size;
  }

  Tree tree;
  BuildKoraxTree(tree.contents.get(), {m}, QilString(path));
  std::vector<QilProperty*> converted(signals);
  for (size_t j = 0; j < signals; ++j) converted[j] = tree.Signal(0, j)->GetProperty(4, nullptr)->GetProperty(3, nullptr);
  std::vector<std::vector<double>> got(signals, std::vector<double>(kRows));
  // Ends a reading order and prepares the next: the buffers are overwritten with -1 so that old
  // results cannot pass for new ones, and the iterators go back to row 0.
  auto check = [&](const char* order) {
    for (size_t j = 0; j < signals; ++j) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[j].data()), kRows * 8), expected[j])
          << order << ": signal " << j << " of type " << int(types[j].type);
      std::fill(got[j].begin(), got[j].end(), -1.0);
      ASSERT_TRUE(converted[j]->RewindIterator());
    }
  };

  // All signals stay within 997 rows of one another. 70 full pieces leave a last one of 211 rows.
  constexpr uint32_t kPiece = 997;
  for (uint32_t done = 0; done < kRows; done += kPiece)
    for (size_t j = 0; j < signals; ++j)
      ASSERT_TRUE(converted[j]->GetNextIteratorItems(&got[j][done], std::min(kPiece, kRows - done))) << j << " " << done;
  check("side by side");

  // Each signal is read to its end in pieces of 40009 and 29992 rows before the next one starts
  // over at row 0.
  constexpr uint32_t kLongPiece = 40009;
  for (size_t j = 0; j < signals; ++j)
    for (uint32_t done = 0; done < kRows; done += kLongPiece)
      ASSERT_TRUE(converted[j]->GetNextIteratorItems(&got[j][done], std::min(kLongPiece, kRows - done))) << j;
  check("one after another");

  // The raw values, last signal first, each whole in one call.
  for (size_t j = 0; j < signals; ++j) {
    // Counts down from the last signal. The raw iterators have not been read before, so each
    // starts at row 0 without a rewind.
    const size_t k = signals - 1 - j;
    QilProperty* raw = tree.RawData(0, k)->GetProperty(5, nullptr);
    std::string values(size_t(kRows) * types[k].size, '\0');
    ASSERT_TRUE(raw->GetNextIteratorItems(values.data(), kRows));
    // Column of signal k within the row, summed anew because the signals are visited backwards.
    uint64_t at = 0;
    for (size_t i = 0; i < k; ++i) at += types[i].size;
    for (uint32_t r = 0; r < kRows; r += 331)
      ASSERT_EQ(values.substr(size_t(r) * types[k].size, types[k].size),
                bytes.substr(m.data_offset + r * m.row_size + at, types[k].size))
          << "signal " << k << " row " << r;
  }
}

TEST(KoraxTree, IteratorFailsWhenTheFileEndsEarlyOrIsGone) {
  qv::testing::ScratchDirectory dir;
  const std::string path = dir.File("rows.krx");
  WriteRows(path, 5);
  KrxMeasurement m = ThreeSignals(path, 8);  // claims more rows than the data block holds
  m.data_length = 14 * 8;
  Tree tree;
  BuildKoraxTree(tree.contents.get(), {m}, QilString(path));
  QilProperty* raw = tree.RawData(0, 2)->GetProperty(5, nullptr);
  double v[8];
  // The file ends at 1000 + 5 * 14 = 1070, where row 5 would begin. The failed read leaves the
  // position at 0, so the five rows that exist can still be read by the next call.
  EXPECT_FALSE(raw->GetNextIteratorItems(v, 8));
  ASSERT_TRUE(raw->GetNextIteratorItems(v, 5));

  Tree gone;
  // Building the tree succeeds without the file. Its absence shows at the first read, for raw and
  // converted values alike.
  BuildKoraxTree(gone.contents.get(), {ThreeSignals(dir.File("missing.krx"), 5)}, QilString(dir.File("missing.krx")));
  EXPECT_FALSE(gone.RawData(0, 0)->GetProperty(5, nullptr)->GetNextIteratorItems(v, 1));
  EXPECT_FALSE(gone.Signal(0, 0)->GetProperty(4, nullptr)->GetProperty(3, nullptr)->GetNextIteratorItems(v, 1));
}

TEST(KoraxTree, IteratorsNeverReadBeyondTheDataBlock) {
  qv::testing::ScratchDirectory dir;
  const std::string path = dir.File("rows.krx");
  WriteRows(path, 10);
  KrxMeasurement m = ThreeSignals(path, 10);
  // 47 bytes are three whole rows and 5 bytes of a fourth. A's value in that fourth row would
  // still fit, but only whole rows count.
  m.data_length = 14 * 3 + 5;
  Tree tree;
  BuildKoraxTree(tree.contents.get(), {m}, QilString(path));
  // The sample count node keeps the declared number, while the iterator's item count is cut to the
  // data block.
  EXPECT_EQ(U64(tree.Measurement(0)->GetProperty(2, nullptr)), 10u);
  EXPECT_EQ(tree.RawData(0, 0)->GetProperty(5, nullptr)->GetIteratorItemCount(), 3u);
}

TEST(KoraxTree, ScalingFromCalibrationPointsAndPreScaling) {
  // Two calibration points as physical, raw, physical, raw: {0, 0, 10, 1000} gives 10 / 1000 =
  // 0.01. The factor and offset {2, 5} act on the raw value first, so 0.01 * (2x + 5) becomes
  // 0.02x + 0.05; ignoring the calibration drops that pair but keeps the points. Points with equal
  // raw values would divide by zero and points with equal physical values would give factor 0, so
  // both fall back to 1 and 0.
  struct Case {
    double scale_points[4];
    double factor_offset[2];
    bool ignore_calibration;
    double factor, offset;
  } cases[] = {
      {{0, 0, 10, 1000}, {1, 0}, false, 0.01, 0},
      {{0, 0, 10, 1000}, {2, 5}, false, 0.02, 0.05},
      {{0, 0, 10, 1000}, {2, 5}, true, 0.01, 0},
      {{3, 7, 9, 7}, {1, 0}, false, 1, 0},
      {{4, 1, 4, 2}, {1, 0}, false, 1, 0},
  };
  for (const Case& c : cases) {
    KrxMeasurement m;
    m.IgnoreCalibration = c.ignore_calibration;
    KrxSignal s;
    std::copy(c.scale_points, c.scale_points + 4, s.ScalePoints);
    s.Factor = c.factor_offset[0];
    s.Offset = c.factor_offset[1];
    double factor = 0, offset = 0;
    SignalScaling(m, s, factor, offset);
    EXPECT_DOUBLE_EQ(factor, c.factor);
    EXPECT_DOUBLE_EQ(offset, c.offset);
  }
}

TEST(KoraxTree, ConvertedValuesOfCountersAndStoredTypes) {
  qv::testing::ScratchDirectory dir;
  const std::string path = dir.File("values.bin");
  std::string bytes;
  qv::ByteWriter w(bytes);
  w.I16(-2);
  w.I16(3);
  std::ofstream(path, std::ios::binary) << bytes;

  KrxMeasurement m;
  m.SampleCount = 2;
  // A counter takes no bytes of the row, so row_size below covers the other signal alone. Its
  // values are the row numbers.
  KrxSignal counter = Signal("n", 1, 0);
  counter.ScalePoints[2] = 2;  // factor 2, then offset 2 x 5
  counter.Offset = 5;
  KrxSignal stored = Signal("v", 5, 2);  // factor 1 x 0.5, offset 1 x 2
  stored.Factor = 0.5;
  stored.Offset = 2;
  m.Signals = {counter, stored};
  m.row_size = 2;
  m.data_length = 4;
  m.file_name = path;
  Tree tree;
  BuildKoraxTree(tree.contents.get(), {m}, QilString(path));
  EXPECT_EQ(tree.RawData(0, 0)->GetProperty(5, nullptr), nullptr) << "a counter has no raw iterator";
  EXPECT_EQ(tree.RawData(0, 0)->GetProperty(4, nullptr), nullptr);
  double v[2];
  ASSERT_TRUE(tree.Signal(0, 0)->GetProperty(4, nullptr)->GetProperty(3, nullptr)->GetNextIteratorItems(v, 2));
  // Rows 0 and 1 give 2 * (0 + 5) and 2 * (1 + 5).
  EXPECT_EQ(v[0], 10);
  EXPECT_EQ(v[1], 12);
  ASSERT_TRUE(tree.Signal(0, 1)->GetProperty(4, nullptr)->GetProperty(3, nullptr)->GetNextIteratorItems(v, 2));
  // The stored -2 and 3 give 0.5 * -2 + 2 and 0.5 * 3 + 2.
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 3.5);
}

TEST(KoraxTree, ReadingNoItemsSucceedsForEveryStoredWidth) {
  qv::testing::ScratchDirectory dir;
  const std::string path = dir.File("wide.bin");
  std::string bytes;
  qv::ByteWriter w(bytes);
  w.I16(7);
  unsigned char extended[10];
  qv::ExtendedFromDouble(6.5, extended);
  bytes.append(reinterpret_cast<const char*>(extended), 10);
  std::ofstream(path, std::ios::binary) << bytes;

  KrxMeasurement m;
  m.SampleCount = 1;
  // One width is smaller than a double and one is larger, so the raw bytes of the second do not
  // fit into an output buffer of as many doubles.
  m.Signals = {Signal("short", 5, 2), Signal("extended", 34, 10)};
  m.row_size = 12;
  m.data_length = 12;
  m.file_name = path;
  Tree tree;
  BuildKoraxTree(tree.contents.get(), {m}, QilString(path));
  for (uint32_t j = 0; j < 2; ++j) {
    QilProperty* converted = tree.Signal(0, j)->GetProperty(4, nullptr)->GetProperty(3, nullptr);
    double v = -1;
    // Asking for nothing succeeds, leaves the buffer alone and does not advance: the next call
    // still gets the first value.
    EXPECT_TRUE(converted->GetNextIteratorItems(&v, 0)) << j;
    EXPECT_EQ(v, -1) << j;
    ASSERT_TRUE(converted->GetNextIteratorItems(&v, 1)) << j;
    EXPECT_EQ(v, j == 0 ? 7.0 : 6.5) << j;
  }
}

TEST(ConvertRawSample, EveryStoredType) {
  // Little-endian bytes that read as -2 in each signed width and as 2^n - 2 in each unsigned one,
  // for example 0xFFFE = 65534.
  unsigned char b[10] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(ConvertRawSample(2, b, 1), 254);
  EXPECT_EQ(ConvertRawSample(3, b, 1), -2);
  EXPECT_EQ(ConvertRawSample(16, b, 1), 254);
  EXPECT_EQ(ConvertRawSample(17, b, 1), -2);
  EXPECT_EQ(ConvertRawSample(4, b, 2), 65534);
  EXPECT_EQ(ConvertRawSample(5, b, 2), -2);
  EXPECT_EQ(ConvertRawSample(6, b, 4), 4294967294.0);
  EXPECT_EQ(ConvertRawSample(7, b, 4), -2);
  // A double cannot hold 2^64 - 2; the literal and the converted value both round to 2^64.
  EXPECT_EQ(ConvertRawSample(8, b, 8), 18446744073709551614.0);
  EXPECT_EQ(ConvertRawSample(9, b, 8), -2);
  // From here on the buffer is overwritten, so the integer checks have to come first.
  qv::StoreLEFloat(b, 1.5f);
  EXPECT_EQ(ConvertRawSample(32, b, 4), 1.5);
  qv::StoreLEDouble(b, -0.25);
  EXPECT_EQ(ConvertRawSample(33, b, 8), -0.25);
  qv::ExtendedFromDouble(6.5, b);
  EXPECT_EQ(ConvertRawSample(34, b, 10), 6.5);
  EXPECT_TRUE(std::isnan(ConvertRawSample(7, b, 2))) << "a value shorter than its type";
  EXPECT_TRUE(std::isnan(ConvertRawSample(99, b, 8))) << "a type without conversion";
}

}  // namespace

}  // namespace qv::measlib
