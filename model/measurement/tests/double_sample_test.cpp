#include "model/measurement/double_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "model/measurement/measurement.h"

namespace {

using namespace qv;

using Bytes = std::vector<unsigned char>;

// A reader with one channel of the given type whose row holds exactly the given bytes.
void OneChannel(tDoubleSample& s, uint32_t type, uint32_t size) {
  s.Allocate(1, size);
  s.SetChannel(0, type, size, 1.0, 0.0);
}

struct DecodeCase {
  uint32_t type;
  Bytes raw;
  double expected;
};

TEST(DoubleSample, DecodesEveryTypeCodeAtItsRangeEnds) {
  const DecodeCase cases[] = {
      {2, {0x00}, 0},
      {2, {0xFF}, 255},
      {16, {0xFF}, 255},
      {3, {0x7F}, 127},
      {3, {0x80}, -128},
      {17, {0x80}, -128},
      {4, {0xFF, 0xFF}, 65535},
      {4, {0x34, 0x12}, 0x1234},
      {5, {0x00, 0x80}, -32768},
      {5, {0xFF, 0x7F}, 32767},
      {6, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
      {7, {0x00, 0x00, 0x00, 0x80}, -2147483648.0},
      {7, {0xFB, 0xFF, 0xFF, 0xFF}, -5},
      {8, {0, 0, 0, 0, 0, 0, 0, 0x80}, 9223372036854775808.0},  // 2^63 stays unsigned
      {8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 18446744073709551615.0},
      {9, {0, 0, 0, 0, 0, 0, 0, 0x80}, -9223372036854775808.0},
      {9, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {32, {0x00, 0x00, 0xC0, 0x3F}, 1.5},
      {33, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, -2.5},
      {34, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, 1.0},
      {34, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0xC0}, -3.0},
      {0x104, {0x02, 0x01}, 0x102},  // only the low byte selects the converter
  };
  for (const auto& c : cases) {
    tDoubleSample s;
    OneChannel(s, c.type, static_cast<uint32_t>(c.raw.size()));
    std::memcpy(s.Record.get(), c.raw.data(), c.raw.size());
    s.Decode();
    EXPECT_EQ(s.Values[0], c.expected) << "type " << c.type;
  }
}

constexpr unsigned char kUntouched = 0xAA;

struct EncodeCase {
  uint32_t type;
  double value;
  Bytes expected;  // empty: nothing is written
};

TEST(DoubleSample, EncodesInsideEachRangeAndWritesNothingOutside) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const EncodeCase cases[] = {
      {2, 255, {0xFF}},
      {2, 254.5, {0xFF}},  // rounded half away from zero
      {2, 255.5, {}},      // the range is tested before rounding
      {2, -0.4, {}},
      {2, nan, {}},
      {16, 7, {0x07}},
      {3, -0.5, {0xFF}},
      {3, -127.6, {0x80}},
      {3, -128.4, {}},
      {3, 127, {0x7F}},
      {3, 127.2, {}},
      {17, -128, {0x80}},
      {4, 65535, {0xFF, 0xFF}},
      {4, 65535.5, {}},
      {5, -32768, {0x00, 0x80}},
      {5, -32768.5, {}},
      {5, 32767.4, {}},
      {6, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {6, 4294967296.0, {}},
      {7, -5, {0xFB, 0xFF, 0xFF, 0xFF}},
      {7, -2147483648.0, {0x00, 0x00, 0x00, 0x80}},
      {7, 2147483647.6, {}},
      {8, 18446744073709549568.0, {0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // last double below 2^64
      {8, 18446744073709551616.0, {}},  // 2^64 itself does not fit
      {8, -1, {}},
      {8, 4503599627370497.0, {0x01, 0, 0, 0, 0, 0, 0x10, 0}},  // 2^52 + 1 is not rounded up
      {9, -9223372036854775808.0, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {9, 9223372036854775808.0, {}},  // 2^63 itself does not fit
      {9, 9223372036854774784.0, {0x00, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {9, std::numeric_limits<double>::infinity(), {}},
      {32, 1.5, {0x00, 0x00, 0xC0, 0x3F}},
      {33, -2.5, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
      {34, -3.0, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0xC0}},
      {0, 1, {}},
      {1, 1, {}},
      {20, 1, {}},  // an integer range for scaling, but no converter
      {255, 1, {}},
  };
  for (const auto& c : cases) {
    tDoubleSample s;
    OneChannel(s, c.type, 10);
    std::memset(s.Record.get(), kUntouched, 10);
    s.Values[0] = c.value;
    s.Encode();
    Bytes written(s.Record.get(), s.Record.get() + 10);
    Bytes expected = c.expected;
    expected.resize(10, kUntouched);
    EXPECT_EQ(written, expected) << "type " << c.type << " value " << c.value;
  }
}

tMeasSignal Signal(uint32_t type, uint32_t size, uint32_t kind = 0) {
  tMeasSignal s;
  s.DataType = type;
  s.SampleSize = size;
  s.Kind = kind;
  return s;
}

TEST(DoubleSample, LayoutPlacesSignalsBackToBackAndCountsRows) {
  tMeasurement m;
  m.Signals.SetSize(4);
  const tMeasSignal signals[] = {Signal(1, 0), Signal(4, 2), Signal(33, 8, 8), Signal(2, 1, 8)};
  std::copy(std::begin(signals), std::end(signals), m.Signals.begin());
  tDoubleSample s;
  s.SetLayout(m.Signals, m.IgnoreCalibration);
  ASSERT_EQ(s.ChannelCount, 4u);
  EXPECT_EQ(s.RecordSize, m.RowSize());
  EXPECT_EQ(s.RecordSize, 11u);
  EXPECT_EQ(s.ValuesSize, 32u);
  const uint32_t positions[] = {0, 0, 2, 10};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(s.Channels[i].Position, positions[i]);
  // Of two time-stamp signals only the first is the time-stamp channel.
  EXPECT_EQ(s.TimeStampChannel, 2);
  EXPECT_EQ(s.TimeStampValue, s.Record.get() + 2);

  const unsigned char row[11] = {0x10, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x05};
  std::memcpy(s.Record.get(), row, sizeof row);
  s.SampleNumber = 41;
  s.Decode();
  // The counter reads no bytes: the u16 that follows it starts the row.
  EXPECT_EQ(s.Values[0], 41);
  EXPECT_EQ(s.Values[1], 16);
  EXPECT_EQ(s.Values[2], 1.0);
  EXPECT_EQ(s.Values[3], 5);
}

TEST(DoubleSample, CalibrationAndTwoPointScaling) {
  struct Case {
    bool ignore_calibration;
    double points[4];  // physical 1, electrical 1, physical 2, electrical 2
    double expected;   // decoded value of raw 10 with factor 2, offset 1
  };
  const Case cases[] = {
      {true, {0, 0, 1, 1}, 10},
      {false, {0, 0, 1, 1}, 21},
      {false, {0, 0, 0, 1}, 21},        // equal physical values: identity
      {false, {5, 3, 7, 3}, 21},        // equal electrical values: identity
      {false, {0, 0, 100, 10}, 210},    // ten physical units per electrical unit
      {false, {-50, 0, 50, 100}, -29},  // 0..100 onto -50..50
  };
  for (const auto& c : cases) {
    tMeasSignal signal = Signal(4, 2);
    signal.Factor = 2;
    signal.Offset = 1;
    std::memcpy(signal.ScalePoints, c.points, sizeof c.points);
    tDoubleSample s;
    s.SetLayout(std::span(&signal, 1), c.ignore_calibration);
    s.Record[0] = 10;
    s.Decode();
    EXPECT_DOUBLE_EQ(s.Values[0], c.expected) << c.points[0] << " " << c.points[2];
    // Encoding turns the physical value back into the raw value and leaves it in Values.
    std::memset(s.Record.get(), 0, 2);
    s.Encode();
    EXPECT_DOUBLE_EQ(s.Values[0], 10);
    EXPECT_EQ(s.Record[0], 10);
  }
}

TEST(DoubleSample, TypeWithoutRuleStillScalesItsValueSlot) {
  tDoubleSample s;
  s.Allocate(1, 2);
  s.SetChannel(0, 20, 2, 2.0, 1.0);
  s.Values[0] = 3;
  s.Decode();
  EXPECT_EQ(s.Values[0], 7);
}

// A channel whose type is wider than its stored size still reads and writes its type's width at its
// position, as long as that stays inside the row; the position advances by the stored size.
TEST(DoubleSample, NarrowChannelsUseTheirTypesWidthInsideTheRow) {
  std::vector<tMeasSignal> signals = {Signal(4, 1), Signal(2, 1)};
  tDoubleSample s;
  s.SetLayout(signals, true);
  ASSERT_EQ(s.RecordSize, 2u);
  s.Record[0] = 0x34;
  s.Record[1] = 0x12;
  s.Decode();
  EXPECT_EQ(s.Values[0], 0x1234);
  EXPECT_EQ(s.Values[1], 0x12);
  s.Values[0] = 0x5678;
  s.Values[1] = 0x9A;
  s.Encode();
  EXPECT_EQ(s.Record[0], 0x78);
  EXPECT_EQ(s.Record[1], 0x9A) << "the second channel writes over the first one's upper byte";
}

// A channel whose type would reach past the row would read and write outside it; it converts
// nothing instead.
TEST(DoubleSample, ChannelsReachingPastTheRowConvertNothing) {
  std::vector<tMeasSignal> signals = {Signal(4, 2), Signal(33, 2), Signal(34, 1)};
  tDoubleSample s;
  s.SetLayout(signals, true);
  ASSERT_EQ(s.RecordSize, 5u);
  std::memset(s.Record.get(), 0xFF, 5);
  s.Decode();
  EXPECT_EQ(s.Values[0], 65535);
  EXPECT_EQ(s.Values[1], 0);
  EXPECT_EQ(s.Values[2], 0);
  s.Values[1] = 1.0;
  s.Values[2] = 1.0;
  s.Encode();
  for (int i = 2; i < 5; ++i) EXPECT_EQ(s.Record[i], 0xFF) << i;

  // Sizes set by hand that add up past the row.
  tDoubleSample t;
  t.Allocate(2, 4);
  t.SetChannel(0, 4, 2, 1, 0);
  t.SetChannel(1, 6, 4, 1, 0);
  std::memset(t.Record.get(), 0x01, 4);
  t.Decode();
  EXPECT_EQ(t.Values[0], 0x101);
  EXPECT_EQ(t.Values[1], 0);
  t.Values[1] = 7;
  t.Encode();
  EXPECT_EQ(t.Record[2], 0x01);
  EXPECT_EQ(t.Record[3], 0x01);
}

// Rows decode in runs of channels of one type; a run ends at a change of type, at a channel whose
// size is not its type's width and at the row's end, and a change of a channel after a first decode
// is followed by the next.
TEST(DoubleSample, DecodeFollowsRunsAndLaterChannelChanges) {
  tDoubleSample s;
  s.Allocate(7, 11);
  s.SetChannel(0, 4, 2, 1, 0);
  s.SetChannel(1, 4, 2, 2, 0);
  s.SetChannel(2, 4, 3, 1, 1);  // wider than its type: the next value starts one byte later
  s.SetChannel(3, 4, 2, 1, 0);
  s.SetChannel(4, 1, 0, 1, 0.5);
  s.SetChannel(5, 4, 1, 1, 0);  // narrow: reads two bytes, advances one
  s.SetChannel(6, 4, 2, 1, 0);  // starts at byte 10: its two bytes reach past the row
  for (int i = 0; i < 11; ++i) s.Record[i] = static_cast<unsigned char>(i + 1);
  s.SampleNumber = 9;
  s.Values[6] = 4;
  s.Decode();
  EXPECT_EQ(s.Values[0], 0x0201);
  EXPECT_EQ(s.Values[1], 2 * 0x0403);
  EXPECT_EQ(s.Values[2], 0x0605 + 1);
  EXPECT_EQ(s.Values[3], 0x0908);
  EXPECT_EQ(s.Values[4], 9.5);
  EXPECT_EQ(s.Values[5], 0x0B0A);
  EXPECT_EQ(s.Values[6], 4) << "past the row: kept and scaled";

  s.SetChannel(1, 5, 2, -1, 0);
  s.SetScaling(3, 2, 2, 0, 0, 1, 3, 1, 0);
  s.Record[3] = 0xFF;
  s.Decode();
  EXPECT_EQ(s.Values[1], 253) << "now signed 16-bit 0xFF03 times -1";
  EXPECT_EQ(s.Values[3], 3 * 0x08);
}

// The common row (a counter, then channels of one type) is decoded in one operation; each value
// must be the one its channel gives alone, bit for bit, and a changed channel leaves that operation.
TEST(DoubleSample, ACounterRowOfOneTypeDecodesAsEachChannelAlone) {
  const uint32_t types[] = {2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 32, 33, 34};
  // Counts that reach each step of the row loops (16, 8 and 4 values) and the values left after them.
  for (uint32_t channels : {2u, 4u, 5u, 9u, 13u, 19u, 28u, 33u}) {
    for (uint32_t type : types) {
      const uint32_t width = SampleTypeWidth(type);
      tDoubleSample s;
      s.Allocate(channels, (channels - 1) * width);
      s.SetChannel(0, 1, 0, 0.25, -3);
      for (uint32_t i = 1; i < channels; ++i) {
        s.SetChannel(i, type, width, 0.5 + i, i * 1.5 - 7);
        s.Channels[i].Position = (i - 1) * width;  // where RawValue looks
      }
      for (uint32_t b = 0; b < s.RecordSize; ++b) s.Record[b] = static_cast<unsigned char>(b * 37 + type * 11 + 5);
      for (uint32_t row = 0; row < 2; ++row) {
        if (row == 1) s.SetChannel(channels - 1, type == 3 ? 2 : 3, 1, 2, 1);  // the last channel turns 8-bit
        s.SampleNumber = 1000 + row;
        s.Decode();
        for (uint32_t i = 0; i < channels; ++i) {
          const double expected = s.RawValue(i) * s.Channels[i].Factor + s.Channels[i].Offset;
          EXPECT_EQ(std::memcmp(&s.Values[i], &expected, sizeof expected), 0)
              << "type " << type << " of " << channels << " channels, row " << row << " channel " << i << ": "
              << s.Values[i] << " != " << expected;
        }
      }
    }
  }
}

TEST(DoubleSample, AllocateZeroEmptiesAndCopyLayoutDuplicatesAChannel) {
  std::vector<tMeasSignal> signals = {Signal(2, 1), Signal(5, 2, 8)};
  tDoubleSample s;
  s.SetLayoutWithCopy(signals, false, 1);
  ASSERT_EQ(s.ChannelCount, 3u);
  EXPECT_EQ(s.RecordSize, 3u);
  EXPECT_EQ(s.Channels[2].Position, 1u);
  EXPECT_EQ(s.Channels[2].Type, 5u);
  EXPECT_EQ(s.Channels[2].Size, 2u);
  s.Allocate(0, 16);
  EXPECT_EQ(s.ChannelCount, 0u);
  EXPECT_EQ(s.RecordSize, 0u);
  EXPECT_EQ(s.Record, nullptr);
  EXPECT_EQ(s.TimeStampChannel, -1);
  EXPECT_EQ(s.TimeStampValue, nullptr);
  s.Decode();
  s.SetChannel(0, 2, 1, 1, 0);  // out of range: nothing
}

// A row copied into Record and the values decoded from it each lie inside one cache line where they
// fit in one, small blocks and large alike, and are zeroed.
TEST(DoubleSample, RowAndValuesNeverSplitACacheLineTheyFitIn) {
  for (const uint32_t n : {1u, 2u, 3u, 8u, 9u}) {
    for (const uint32_t row : {0u, 1u, 16u, 17u, 64u, 200u}) {
      SCOPED_TRACE(std::to_string(n) + " values, row of " + std::to_string(row));
      tDoubleSample s;
      s.Allocate(n, row);
      const auto fits_in_a_line = [](const void* block, size_t bytes) {
        return reinterpret_cast<uintptr_t>(block) % 64 + std::min<size_t>(bytes, 64) <= 64;
      };
      EXPECT_TRUE(fits_in_a_line(s.Values.get(), 8 * n));
      EXPECT_TRUE(std::all_of(s.Values.get(), s.Values.get() + n, [](double v) { return v == 0; }));
      if (row == 0) {
        EXPECT_EQ(s.Record, nullptr);
        continue;
      }
      EXPECT_TRUE(fits_in_a_line(s.Record.get(), row));
      EXPECT_TRUE(std::all_of(s.Record.get(), s.Record.get() + row, [](unsigned char b) { return b == 0; }));
    }
  }
}

TEST(DoubleSample, TypeScalingTable) {
  struct Case {
    uint32_t type;
    double lo, hi, factor, offset;
  };
  const Case cases[] = {
      {4, 0, 65535, 1, 0},
      {5, -10, 5, 10.0 / 32767, 0},
      {2, 3, 3, 1, 3},  // empty range
      {16, 0, 510, 2, 0},
      {18, 1, 65536, 1, 1},
      {6, 0, 4294967295.0, 1, 0},
      {8, 0, 18446744073709551616.0, 1, 0},
      {3, -254, 10, 2, 0},
      {17, 0, 127, 1, 0},
      {7, -2147483647.0, 0, 1, 0},
      {9, 0, 9223372036854775808.0, 1, 0},
      {23, -9223372036854775808.0, 1, 1, 0},
      {33, -1, 1, 1, 0},  // no integer range
      {1, 5, 10, 1, 0},
  };
  for (const auto& c : cases) {
    double factor = -1, offset = -1;
    GetTypeScaling(c.type, c.lo, c.hi, factor, offset);
    EXPECT_DOUBLE_EQ(factor, c.factor) << "type " << c.type;
    EXPECT_DOUBLE_EQ(offset, c.offset) << "type " << c.type;
  }
}

}  // namespace
