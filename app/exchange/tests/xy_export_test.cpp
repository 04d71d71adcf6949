/*
 * Checks the XY export at two levels: complete files written by WriteXyExport, and the width, type
 * code and flags worked out for a single signal. The file tests build a measurement from signals
 * and raw record bytes, export it to a scratch directory and inspect the result. One compares a
 * whole file byte by byte with an image built by hand. The colour and empty-data tests read single
 * fields at the same offsets, so a layout change must be carried into them too.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/exchange/export_writers.h"
#include "app/exchange/tests/measurement_fixture.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "testing/expected_bytes.h"
#include "testing/scratch_directory.h"

namespace qv::app {
namespace {

using fixture::FilesIn;
using fixture::MakeMeasurement;
using fixture::ReadFile;
using fixture::Records;
using fixture::Signal;
using fixture::TimeSignal;

using Golden = testing::ExpectedBytes;

// Expected values for one signal, filled by position, so the field order must match the table
// rows. Width to unit, channel aside, go into the signal's 232-byte descriptor; axis to takes_slot
// go into its 34-byte display entry.
struct Expected {
  uint16_t width, type_code, flags;
  double full_scale, x1, x2, y1, y2, minimum, maximum;
  std::string name, unit;
  uint16_t axis;
  double lower, upper;
  uint32_t colour;
  uint16_t takes_slot;
};

class XyExportTest : public ::testing::Test {
 protected:
  XyExportTest() : ui_scope_(ui_) {}

  // Inputs and exports get separate directories, so the refusal test can demand that out_ stays
  // empty.
  testing::ScratchDirectory data_;
  testing::ScratchDirectory out_;
  // Must be declared before ui_scope_, which is built from it: members are constructed in this
  // order and destroyed in reverse, so the interface outlives the scope.
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_;
};

TEST_F(XyExportTest, MatchesTheFileBuiltFromTheFormatTables) {
  tMeasSignal pressure = Signal("Pressure of the main hydraulic line", "bar", SampleType::I16, 2, 0);
  pressure.Channel = 7;
  pressure.Factor = 0.5;
  pressure.Offset = 2.0;
  // The points are (y, x) pairs, with x in scaled units. The export undoes the calibration: (2 -
  // 2.0) / 0.5 = 0 and (12 - 2.0) / 0.5 = 20, which gives x1 = 0 and x2 = 20 in the table.
  pressure.ScalePoints[0] = 0, pressure.ScalePoints[1] = 2, pressure.ScalePoints[2] = 100, pressure.ScalePoints[3] = 12;
  pressure.Minimum = -10, pressure.Maximum = 250;
  pressure.Flags = tMeasSignal::kNeverIncreasing;
  tMeasSignal temp = Signal("Temp", "degC", SampleType::U8, 1, 4);
  temp.Minimum = 80, temp.Maximum = 20;  // the wrong way round: the display limits are swapped
  tMeasSignal volt = Signal("Volt", "V", SampleType::Single, 4, 2);
  volt.Factor = 0.0;  // no calibration to undo: the scaling points stay as stored
  // Four different bytes, so a wrong byte order would show.
  volt.Channel = 0x01020304;
  tMeasSignal bar2 = Signal("Bar2", "bar", SampleType::U32, 4, 7);
  tMeasSignal ext = Signal("Ext", "", SampleType::Extended, 10, 0);
  // With both directions set, the exported flag is 1, the rising one.
  ext.Flags = tMeasSignal::kNeverDecreasing | tMeasSignal::kNeverIncreasing;

  Records records;
  // The time signal stores nothing, so a record starts with the pressure sample: 2 + 1 + 4 + 4 +
  // 10 = 21 bytes.
  records.I16(-3).U8(200).F32(1.5f).U32(0xA0B0C0D0u);
  for (int i = 0; i < 10; ++i) records.U8(static_cast<uint8_t>(0x10 + i));
  records.I16(4).U8(201).F32(2.5f).U32(7u);
  for (int i = 0; i < 10; ++i) records.U8(static_cast<uint8_t>(0x20 + i));
  auto m = MakeMeasurement(data_.File("run.krx"), {TimeSignal(), pressure, temp, volt, bar2, ext}, records.bytes());
  m->DeviceId = "Logger 77";
  m->DevicePort = "Port-4 of the bench rack";  // 24 characters, cut to 20
  m->Comment = std::string(1100, 'c');         // cut to 1024

  ASSERT_TRUE(WriteXyExport(*m, out_.File("run.xy")));

  const size_t n = 6, record_size = 21, count = 2;
  // Each exported record gains a 5-byte prefix, so six signals and two records make 1958 + 1608 +
  // 52 = 3618 bytes.
  Golden g(1958 + 268 * n + (record_size + 5) * count);
  g.Bytes(0, "Kurvoskriber V1.0");
  // Block lengths count the bytes after the length field itself. Here 68 + 313 + 232 * 6 = 1773,
  // which is where the next length field stands.
  g.U32(64, 313 + 232 * n);
  g.U16(68, 1);
  g.Text(70 + 0, m->DevicePort, 21);
  g.Text(70 + 45, m->DeviceId, 81);
  g.U16(70 + 309, n);
  // Pressure and Bar2 have the same unit and the same axis number, 1. Ext is the second signal of
  // kind 0 after pressure, so it gets the second colour of that palette.
  const Expected signals[n] = {
      {4, 4, 1 + 16 + 0x800, 0, 0, 1, 0, 1, 1, 0, "Time", "s", 3, 0, 1, 0, 1},
      {2, 130, 2, 65535, 0, 20, 0, 100, -10, 250, "Pressure of the main", "bar", 1, -10, 250, 0x40FF00, 1},
      {1, 1, 0, 255, 0, 1, 0, 1, 80, 20, "Temp", "degC", 2, 20, 80, 0x40FF00, 1},
      {4, 5, 0, 0, 0, 1, 0, 1, 1, 0, "Volt", "V", 0, 0, 1, 0x0000C0, 0},
      {4, 4, 0, 0, 0, 1, 0, 1, 1, 0, "Bar2", "bar", 1, 0, 1, 0x0000C0, 0},
      {10, 10, 1, 65535, 0, 1, 0, 1, 1, 0, "Ext", "", 0, 0, 1, 0x00C000, 0},
  };
  const uint32_t channels[n] = {0, 7, 0, 0x01020304, 0, 0};
  for (size_t j = 0; j < n; ++j) {
    const Expected& e = signals[j];
    const size_t d = 381 + 232 * j;
    g.U16(d + 0, e.width);
    g.U32(d + 2, channels[j]);
    g.U16(d + 6, e.type_code);
    g.U16(d + 8, e.flags);
    g.F64(d + 18, e.full_scale);
    // The scaling points appear twice in a descriptor, as do the name and the unit below; both
    // copies must agree.
    for (size_t again : {size_t{26}, size_t{58}}) {
      g.F64(d + again, e.x1);
      g.F64(d + again + 8, e.x2);
      g.F64(d + again + 16, e.y1);
      g.F64(d + again + 24, e.y2);
    }
    // The descriptor keeps minimum and maximum as given, even reversed. Only the display entry
    // orders them: Temp has 80 and 20 here but 20 and 80 there.
    g.F64(d + 90, e.minimum);
    g.F64(d + 98, e.maximum);
    g.Text(d + 148, e.name, 21);
    g.Text(d + 169, e.name, 21);
    g.Text(d + 190, e.unit, 21);
    g.Text(d + 211, e.unit, 21);
  }
  // This block runs from 385 + 232 * n through the display entries and ends at 1940 + 266 * n.
  g.U32(381 + 232 * n, 1555 + 34 * n);
  const size_t h = 385 + 232 * n;
  g.U16(h + 0, 1);
  g.U16(h + 2, 1);
  g.U16(h + 8, 10);
  g.Text(h + 526, m->Comment, 1025);
  g.U16(h + 1553, n);
  for (size_t j = 0; j < n; ++j) {
    const Expected& e = signals[j];
    const size_t r = 1940 + 232 * n + 34 * j;
    g.U16(r + 0, j);
    g.U16(r + 2, e.axis);
    g.U16(r + 4, j == 0 ? 0 : 2);
    g.F64(r + 6, e.lower);
    g.F64(r + 14, e.upper);
    g.U16(r + 22, j == 0 ? 0 : 1);
    g.U32(r + 24, e.colour);
    g.U16(r + 28, 0);
    g.U16(r + 30, 35);
    g.U16(r + 32, e.takes_slot);
  }
  // A block of length zero, so the next length field follows directly.
  g.U32(1940 + 266 * n, 0);
  g.U32(1944 + 266 * n, 6 + 2 * n);
  g.U32(1948 + 266 * n, count);
  g.U16(1952 + 266 * n, n);
  for (size_t j = 0; j < n; ++j) g.U16(1954 + 266 * n + 2 * j, j);
  g.U32(1954 + 268 * n, (record_size + 5) * count);
  for (size_t i = 0; i < count; ++i) {
    const size_t r = 1958 + 268 * n + (record_size + 5) * i;
    // The prefix is a byte that is 1 for the first record only, then the record index from 0. The
    // stored bytes follow unchanged.
    g.Bytes(r, std::string(1, i == 0 ? '\1' : '\0'));
    g.U32(r + 1, i);
    g.Bytes(r + 5, records.bytes().substr(record_size * i, record_size));
  }

  const std::string written = ReadFile(out_.File("run.xy"));
  // Sizes must match before the loop, which indexes both strings with one offset.
  ASSERT_EQ(written.size(), g.bytes().size());
  for (size_t at = 0; at < written.size(); ++at)
    ASSERT_EQ(static_cast<unsigned char>(written[at]), static_cast<unsigned char>(g.bytes()[at])) << "offset " << at;
}

TEST_F(XyExportTest, ColoursRunThroughTheirPalettesByKind) {
  std::vector<tMeasSignal> signals = {TimeSignal()};
  const uint32_t kinds[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 2, 2, 2, 3, 2, 6, 1};
  // The time signal first; kind 0 runs out after eight, kind 4 counts on its own, kind 2 runs out after
  // three, kind 3 repeats the colour before it.
  const uint32_t colours[] = {0,        0x40FF00, 0x00C000, 0xFF00FF, 0xC000C0, 0xFFFF80,
                              0xC0C040, 0x808000, 0x404000, 0,        0x40FF00, 0x0000C0,
                              0xFF0000, 0x800000, 0x800000, 0,        0,        0};
  for (uint32_t kind : kinds) signals.push_back(Signal("S", "u", SampleType::U8, 1, kind));
  Records records;
  // One byte for each signal except time, which makes exactly one record.
  for (size_t j = 1; j < signals.size(); ++j) records.U8(1);
  auto m = MakeMeasurement(data_.File("colours.krx"), signals, records.bytes());
  ASSERT_TRUE(WriteXyExport(*m, out_.File("c.xy")));
  const std::string written = ReadFile(out_.File("c.xy"));
  const size_t n = signals.size();
  // The colour sits 24 bytes into each display entry. With 18 signals the first is at 1940 + 4176
  // + 24 = 6140.
  for (size_t j = 0; j < n; ++j)
    EXPECT_EQ(LoadLE32(written.data() + 1940 + 232 * n + 34 * j + 24), colours[j]) << "signal " << j;
}

TEST_F(XyExportTest, RefusesSignalsTheFormatCannotHold) {
  const struct {
    const char* name;
    std::vector<tMeasSignal> signals;
  } cases[] = {
      {"u64", {TimeSignal(), Signal("A", "", SampleType::U64, 8)}},
      {"i64", {TimeSignal(), Signal("A", "", SampleType::I64, 8)}},
      {"stored first signal", {Signal("A", "", SampleType::U16, 2), Signal("B", "", SampleType::U16, 2)}},
      {"second counter", {TimeSignal(), Signal("A", "", SampleType::U16, 2), Signal("N", "", SampleType::Counter, 0)}},
      {"no signals", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 32 bytes divide evenly into the 8-, 4- and 2-byte records of the cases that have signals, so
    // leftover data cannot be the reason for a refusal.
    auto m = MakeMeasurement(data_.File("bad.krx"), c.signals, std::string(32, '\x11'));
    EXPECT_FALSE(WriteXyExport(*m, out_.File("bad.xy")));
    // A refusal must not leave a partial file behind.
    EXPECT_TRUE(FilesIn(out_.path()).empty());
  }
}

TEST_F(XyExportTest, AMeasurementWithoutRecordsEndsWithAnEmptyDataBlock) {
  // The record size is 0 here, so the count cannot come from dividing the data size by it. Both
  // passes write the same path, so the size check also shows that the second export replaces the
  // first.
  for (const std::string& data : {std::string(), std::string("bytes of computed signals")}) {
    // The time signal alone stores nothing: there are no records, whatever the data size says.
    auto m = MakeMeasurement(data_.File("empty.krx"), {TimeSignal()}, data);
    ASSERT_TRUE(WriteXyExport(*m, out_.File("e.xy")));
    const std::string written = ReadFile(out_.File("e.xy"));
    ASSERT_EQ(written.size(), 1958u + 268u);
    EXPECT_EQ(LoadLE32(written.data() + 1948 + 266), 0u);
    EXPECT_EQ(LoadLE32(written.data() + 1954 + 268), 0u);
  }
}

// Signed integer codes are the unsigned ones plus 128, as in 2 and 130. Types that cannot be
// exported, including unknown numbers, give 0 for both values.
TEST(XyCodes, WidthAndTypeCodeFollowTheDataType) {
  const struct {
    uint32_t type;
    uint16_t width, code;
  } cases[] = {
      {SampleType::Counter, 4, 4}, {SampleType::U8, 1, 1},     {SampleType::U8Alt, 1, 1},
      {SampleType::I8, 1, 129},    {SampleType::I8Alt, 1, 129}, {SampleType::U16, 2, 2},
      {SampleType::I16, 2, 130},   {SampleType::U32, 4, 4},     {SampleType::I32, 4, 132},
      {SampleType::Single, 4, 5},  {SampleType::Double, 8, 8},  {SampleType::Extended, 10, 10},
      {SampleType::U64, 0, 0},     {SampleType::I64, 0, 0},     {SampleType::None, 0, 0},
      {18, 0, 0},                  {255, 0, 0},
  };
  for (const auto& c : cases) {
    // The stored width passed is 0 throughout, so the expected width can only come from the type.
    // A counter gets 4 although it stores nothing.
    tMeasSignal s = Signal("", "", c.type, 0);
    EXPECT_EQ(XySampleWidth(s), c.width) << c.type;
    EXPECT_EQ(XyTypeCode(s), c.code) << c.type;
  }
}

// The result adds up independent parts: 1 for 0x4, otherwise 2 for 0x8; 16 for kind 1; 0x800 for a
// counter. Flags 0x6 on a counter of kind 1 give 1 + 16 + 0x800 = 0x811, as bit 0x2 adds nothing.
TEST(XyCodes, FlagsPreferRisingAndMarkTimeAndCounter) {
  const struct {
    uint32_t flags, kind, type;
    uint16_t expected;
  } cases[] = {
      {0x0, 0, SampleType::U16, 0},      {0x4, 0, SampleType::U16, 1},     {0x8, 0, SampleType::U16, 2},
      {0xC, 0, SampleType::U16, 1},      {0x1, 0, SampleType::U16, 0},     {0x0, 1, SampleType::U16, 16},
      {0x6, 1, SampleType::Counter, 0x811}, {0x8, 8, SampleType::Counter, 0x802},
  };
  for (const auto& c : cases) {
    tMeasSignal s = Signal("", "", c.type, 0, c.kind);
    s.Flags = c.flags;
    EXPECT_EQ(XySignalFlags(s), c.expected) << c.flags << " " << c.kind;
  }
}

}  // namespace
}  // namespace qv::app
