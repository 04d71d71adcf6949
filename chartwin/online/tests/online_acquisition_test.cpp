/*
 * Pins the parts of online recording from memory to disk: how large the ring buffer gets and what
 * it keeps, which link mode and request bytes are chosen, how the logger's counter becomes sample
 * steps, and how a buffer with a gap becomes a file. The buffer tests that depend on free memory
 * replace the memory query with a fake, so capacities are exact on any machine. The two recording
 * tests share one buffer with a gap, one for the path to the saved document and back, the other
 * for failing file calls.
 */
#include "chartwin/online/online_acquisition.h"

#include <gtest/gtest.h>

#include <cstring>

#include "chartwin/data/meas_chart_data.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "testing/file_call_failure.h"
#include "testing/scratch_directory.h"
#include "platform/memory_status.h"
#include "platform/scoped_override.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

// FakeFree takes no arguments, so the tests pass its answer through this global. Set it before
// Allocate, which sizes the buffer from it.
uint64_t g_free = 0;
uint64_t FakeFree() { return g_free; }

// Each case has a reserve of 8 MiB and a minimum of 1 MiB. With 100 MiB free, 92 MiB remain, which
// is 964689 records of 100 bytes; the 1 MiB byte limit cuts that to 10485. With 4 MiB free the
// reserve cannot be met, so the minimum of 1 MiB counts, and a 3 MiB record still gets one slot.
TEST(RingBuffer, CapacityFollowsMemoryLimitsAndTheMaximum) {
  ScopedOverride<MemoryStatusQuery> memory(SetMemoryStatusQuery, &FakeFree);
  tRingBuffer ring;
  struct Case {
    uint64_t free;
    uint32_t record;
    uint64_t maximum, limit, capacity;
  } cases[] = {
      {100 << 20, 100, 0, 0, ((100u << 20) - (8u << 20)) / 100},  // free less the reserve
      {4 << 20, 100, 0, 0, (1u << 20) / 100},                    // below reserve + minimum: the minimum
      {100 << 20, 100, 30001, 0, 30001},                         // the maximum
      {100 << 20, 100, 0, 1 << 20, (1u << 20) / 100},            // the byte limit
      {4 << 20, 3u << 20, 0, 0, 1},                              // a record larger than all: one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    g_free = c.free;
    ASSERT_TRUE(ring.Allocate(c.record, c.maximum, 8 << 20, 1 << 20, c.limit));
    EXPECT_EQ(ring.Capacity, c.capacity);
    EXPECT_EQ(ring.TotalBytes, c.capacity * c.record);
  }
  // 1 TiB free and a limit: 64-bit arithmetic, then the limit caps the buffer.
  g_free = uint64_t{1} << 40;
  ASSERT_TRUE(ring.Allocate(4000, 0, 8 << 20, 1 << 20, 64 << 20));
  // 67108864 bytes hold 16777 whole records of 4000 bytes; the remainder is not used.
  EXPECT_EQ(ring.Capacity, (uint64_t{64} << 20) / 4000);
  // A record size of 0 must give an empty buffer without dividing by it, and NextSlot must then
  // hand out nothing.
  ring.Allocate(0, 0, 0, 0, 0);
  EXPECT_EQ(ring.Capacity, 0u);
  EXPECT_EQ(ring.NextSlot(), nullptr);
}

TEST(RingBuffer, LinearStopsWhenFullAndRingKeepsTheNewest) {
  ScopedOverride<MemoryStatusQuery> memory(SetMemoryStatusQuery, &FakeFree);
  g_free = 100 << 20;
  tRingBuffer linear;
  ASSERT_TRUE(linear.Allocate(4, 3, 0, 0, 0));
  linear.StopWhenFull = true;
  for (int i = 0; i < 3; ++i) ASSERT_NE(linear.NextSlot(), nullptr) << i;
  // Full is set by handing out the last slot, before a further call has been turned away.
  EXPECT_TRUE(linear.Full);
  EXPECT_EQ(linear.NextSlot(), nullptr);
  EXPECT_EQ(linear.Count(), 3u);

  tRingBuffer ring;
  ASSERT_TRUE(ring.Allocate(4, 3, 0, 0, 0));
  // Records 4 and 5 overwrite 1 and 2 in the three slots, so 3 is the oldest left. GetRecord
  // counts from the oldest, which puts 5 at index 2.
  for (uint32_t i = 1; i <= 5; ++i) std::memcpy(ring.NextSlot(), &i, 4);
  EXPECT_EQ(ring.Count(), 3u);
  EXPECT_EQ(ring.Wraps, 1u);
  uint32_t v = 0;
  std::memcpy(&v, ring.GetRecord(0), 4);
  EXPECT_EQ(v, 3u);
  std::memcpy(&v, ring.GetRecord(2), 4);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(ring.GetRecord(3), nullptr);
  ring.Reset();
  EXPECT_EQ(ring.Count(), 0u);
  EXPECT_EQ(ring.GetRecord(0), nullptr);
}

TEST(RingBuffer, SizesFromSettings) {
  testing::SettingsScope settings;
  // 300 s at 0.01 s are 30000 intervals, and one more record for the sample at the start.
  EXPECT_EQ(MaximumRecords(true, 300, false, 0, 0.01, 10), 30001u);
  // 70 KB are 71680 bytes. Each record takes its 10 bytes of values and 5 more, which gives 4778
  // records, fewer than the duration would allow.
  EXPECT_EQ(MaximumRecords(true, 300, true, 70, 0.01, 10), 70u * 1024 / 15);
  // With neither limit chosen the result is 0, which Allocate takes as no maximum.
  EXPECT_EQ(MaximumRecords(false, 300, false, 0, 0.01, 10), 0u);
  WriteSettingInteger("Options\\OnlineRecording", "RingBufferLimitMB", 12);
  EXPECT_EQ(RingBufferByteLimit(), uint64_t{12} << 20);
}

// A serial link that qualifies for synchronous samples; each case changes only what it is about.
// Entry 0 of the channels is a place kept for the time channel, which PrepareOnlineLink fills in,
// and the value signals follow from code 0x61.
OnlineLinkInput Serial(uint32_t value_signals) {
  OnlineLinkInput in;
  in.port_name = "COM1";
  in.driver_name = "F6";
  in.link_rate = 115200;
  in.sample_period_s = 0.1;
  in.timer_base_period_s = 0.01;
  in.max_online_channels = 64;
  in.sync_time_channel = 0xE0;
  in.async_time_channel = 0xE1;
  in.channels.push_back(0);
  for (uint32_t i = 0; i < value_signals; ++i) in.channels.push_back(0x61 + i);
  return in;
}

TEST(OnlineLink, SynchronousOrAsynchronous) {
  struct Case {
    const char* what;
    OnlineLinkInput in;
    bool synchronous;
  };
  std::vector<Case> cases;
  cases.push_back({"serial, slow enough", Serial(3), true});
  OnlineLinkInput fast = Serial(3);
  fast.sample_period_s = 0.001;  // 1.5 * 10 * 9 / 115200 s is 1.17 ms
  cases.push_back({"too fast for the link", fast, false});
  OnlineLinkInput usb = Serial(3);
  usb.port_name = "USB0";
  usb.usb_baud_rate = 0;
  usb.link_rate = 0;
  cases.push_back({"usb without limit", usb, false});
  usb.usb_baud_rate = 921600;
  cases.push_back({"usb with a rate", usb, true});
  OnlineLinkInput parallel = Serial(3);
  parallel.port_name = "LPT1";
  cases.push_back({"parallel", parallel, false});
  OnlineLinkInput many = Serial(3);
  // The time channel counts too: three value signals make four channels.
  many.max_online_channels = 3;
  cases.push_back({"more channels than the logger streams", many, false});
  OnlineLinkInput f6b = Serial(3);
  f6b.driver_name = "F6B";
  cases.push_back({"F6B", f6b, false});
  OnlineLinkInput forced = Serial(3);
  forced.force_async = true;
  cases.push_back({"forced", forced, false});
  // One second per sample keeps the link's speed out of it. With the time channel, 59 signals make
  // 60 channels and 60 make 61; both are below max_online_channels, so the bound tested is the
  // channel list's own.
  cases.push_back({"59 value signals", [] { auto in = Serial(59); in.sample_period_s = 1; return in; }(), true});
  cases.push_back({"60 value signals", [] { auto in = Serial(60); in.sample_period_s = 1; return in; }(), false});
  for (const Case& c : cases) EXPECT_EQ(PrepareOnlineLink(c.in).synchronous, c.synchronous) << c.what;

  // Cases are picked by position here, so a case inserted before these two shifts the indexes.
  const OnlineLink fits = PrepareOnlineLink(cases[8].in);
  EXPECT_EQ(fits.channel_list[0], 60);
  // The 60 list bytes go out four to a command, which makes 15 load commands and the closing "AZ".
  EXPECT_EQ(fits.commands.size(), 16u);
  const OnlineLink overflow = PrepareOnlineLink(cases[9].in);
  // A list that does not fit is left empty, not cut short, and no load command is sent.
  EXPECT_EQ(overflow.channel_list[0], 0);
  EXPECT_EQ(overflow.commands, (std::vector<std::string>{"AZ"}));
}

TEST(OnlineLink, CommandTextsAndRequestBytes) {
  using Bytes = std::vector<uint8_t>;
  // Synchronous serial: the list loaded by "A1 <word>", then "AZ"; the request brackets F6 bytes.
  const OnlineLink serial = PrepareOnlineLink(Serial(3));
  // The list's bytes are 04 (three signals and the time channel), 61, 62 and 63. The word is
  // written with its last byte first, so the count ends up on the right.
  EXPECT_EQ(serial.commands, (std::vector<std::string>{"A1 636261" "04", "AZ"}));
  EXPECT_EQ(serial.request, (Bytes{0xFC, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xFA}));
  uint8_t check = 0;
  for (uint8_t b : serial.request) check ^= b;
  // FC and FA give 06, and the seven F6 bytes reduce to one F6, so the value here is F0.
  EXPECT_EQ(serial.request_xor, check);
  EXPECT_EQ(serial.channels[0], 0xE0u);
  EXPECT_EQ(serial.counter_width, 2u);
  // Synchronous USB.
  OnlineLinkInput usb_in = Serial(3);
  usb_in.port_name = "USB0";
  usb_in.usb_baud_rate = 921600;
  const OnlineLink usb = PrepareOnlineLink(usb_in);
  // One byte shorter than on the serial link, as the closing FA is left out.
  EXPECT_EQ(usb.request, (Bytes{0xFC, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6}));
  // Asynchronous serial: each channel code at 2i, F6 elsewhere, FA last.
  OnlineLinkInput async_in = Serial(2);
  async_in.force_async = true;
  // A code unlike the default makes the time channel easy to tell apart at byte 0.
  async_in.sync_time_channel = 0x70;
  const OnlineLink async = PrepareOnlineLink(async_in);
  EXPECT_EQ(async.request, (Bytes{0x70, 0xF6, 0x61, 0xF6, 0x62, 0xF6, 0xFA}));  // 2N + 1 bytes
  // F6B: two bytes shorter, codes at 0 and 2i - 1, no end byte, 8-bit counters.
  OnlineLinkInput f6b_in = async_in;
  f6b_in.driver_name = "F6B";
  const OnlineLink f6b = PrepareOnlineLink(f6b_in);
  EXPECT_EQ(f6b.request, (Bytes{0x70, 0x61, 0xF6, 0x62, 0xF6}));
  EXPECT_EQ(f6b.counter_width, 1u);
  // A code below 0x60 cannot be requested asynchronously: no request at all.
  OnlineLinkInput low = async_in;
  low.channels[2] = 0x20;
  const OnlineLink none = PrepareOnlineLink(low);
  EXPECT_TRUE(none.request.empty());
  // 0x100 does not fit into a byte, so it cannot be mistaken for a channel code.
  EXPECT_EQ(none.channels[2], 0x100u);
  EXPECT_EQ(none.request_xor, 0);
}

TEST(OnlineLink, ADifferentRateIsLimitedToOneSecond) {
  OnlineLinkInput in = Serial(2);
  in.use_different_rate = true;
  in.different_rate_s = 2.5;
  const OnlineLink link = PrepareOnlineLink(in);
  EXPECT_TRUE(link.different_rate);
  EXPECT_FALSE(link.synchronous);
  // The 2.5 s asked for are cut to 1 s, and 1 s over the clock's base period of 0.01 s is 100.
  EXPECT_EQ(link.divider, 100u);
  EXPECT_DOUBLE_EQ(link.sample_period_s, 1.0);
  // The samples now follow the clock timer, so its channel takes the place of the sample counter's
  // 0xE0.
  EXPECT_EQ(link.channels[0], 0xE1u);
}

// A rate of its own needs the clock timer's channel and period; without either the samples follow
// the device's rate on its sample counter. Requested sample by sample, a time channel of 0 (no
// counter at all) makes no request.
TEST(OnlineLink, WithoutAClockTimerTheDevicesRateIsKept) {
  const struct {
    const char* what;
    uint32_t clock_channel, sync_channel;
    double clock_period_s;
    bool force_async;
    uint32_t time_channel;
    bool synchronous, request;
  } cases[] = {
      {"no clock channel", 0, 0xE0, 0.01, false, 0xE0, true, true},
      {"no clock period", 0xE1, 0xE0, 0.0, false, 0xE0, true, true},
      {"forced asynchronous", 0, 0xE0, 0.01, true, 0xE0, false, true},
      {"no counter either", 0, 0, 0.0, true, 0x100, false, false},
  };
  // The rate of 0.05 s is asked for in each case and must have no effect: the divider stays 1 and
  // the device's 0.1 s holds. Only the last case, with both time channels 0, ends up without a
  // request.
  for (const auto& c : cases) {
    OnlineLinkInput in = Serial(2);
    in.use_different_rate = true;
    in.different_rate_s = 0.05;
    in.async_time_channel = c.clock_channel;
    in.sync_time_channel = c.sync_channel;
    in.timer_base_period_s = c.clock_period_s;
    in.force_async = c.force_async;
    const OnlineLink link = PrepareOnlineLink(in);
    EXPECT_TRUE(link.no_clock_timer) << c.what;
    EXPECT_FALSE(link.different_rate) << c.what;
    EXPECT_EQ(link.divider, 1u) << c.what;
    EXPECT_DOUBLE_EQ(link.sample_period_s, in.sample_period_s) << c.what;
    EXPECT_EQ(link.channels[0], c.time_channel) << c.what;
    EXPECT_EQ(link.synchronous, c.synchronous) << c.what;
    EXPECT_EQ(!link.request.empty(), c.request) << c.what;
  }
  // With the clock timer the rate of its own holds.
  OnlineLinkInput in = Serial(2);
  in.use_different_rate = true;
  in.different_rate_s = 0.05;
  EXPECT_FALSE(PrepareOnlineLink(in).no_clock_timer);
}

TEST(SampleCounter, WrapsAndGlitches) {
  SampleCounter counter;
  auto delta = [&counter](uint16_t c) {
    const uint8_t record[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
    return counter.Delta(record);
  };
  // A restarted counter stands at 0xFFFF, so a first record numbered 0 is one step ahead and
  // counts as one sample.
  EXPECT_EQ(delta(0), 1u);       // from the restart value 0xFFFF
  EXPECT_EQ(delta(0xFFFF), 0u);  // a glitch backwards (0xFFFF ahead) is ignored ...
  counter.Restart();
  EXPECT_EQ(delta(0x0002), 3u);  // 0xFFFF -> 0x0002
  // A jump of 0x5000 is ignored three times, the last counter staying, and believed the fourth.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(delta(0x5002), 0u) << i;
  EXPECT_EQ(counter.Last(), 0x0002);
  // The step is measured from the last believed counter: 0x5002 less 0x0002.
  EXPECT_EQ(delta(0x5002), 0x5000u);
  EXPECT_EQ(delta(0x5003), 1u);

  SampleCounter narrow(1);
  const uint8_t a[1] = {0x10}, jump[1] = {0xF0}, b[1] = {0x11};
  EXPECT_EQ(narrow.Delta(a), 0x11u);  // from 0xFF
  EXPECT_EQ(narrow.Delta(jump), 0u);  // 0xE0 ahead: ignored once
  // With one-byte counters a jump is believed at its second appearance, not its fourth.
  EXPECT_EQ(narrow.Delta(jump), 0xE0u);
  // Wraps modulo 256: from 0xF0 to 0x11 are 0x21 steps.
  EXPECT_EQ(narrow.Delta(b), 0x21u);
}

// A ring buffer holding the sample indexes 0 to 10 and 14, each sample a u16 of ten times its index.
void FillWithAGap(tRingBuffer& ring) {
  // Five bytes precede the value in each record: a flag and the four-byte sample index. The caller
  // must have set g_free, since Allocate asks for the free memory.
  ASSERT_TRUE(ring.Allocate(2 + 5, 100, 0, 0, 0));
  for (uint32_t index : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 14u}) {
    uint8_t* slot = ring.NextSlot();
    // The flag marks the records where a run begins: the first one and the one after the gap.
    slot[0] = index == 0 || index == 14 ? 1 : 0;
    std::memcpy(slot + 1, &index, 4);
    const uint16_t value = static_cast<uint16_t>(index * 10);
    std::memcpy(slot + 5, &value, 2);
  }
}

TEST(Recording, LostSamplesAreFilledCountedAndTheDocumentReadsThemBack) {
  ScopedOverride<MemoryStatusQuery> memory(SetMemoryStatusQuery, &FakeFree);
  g_free = 100 << 20;
  testing::ScratchDirectory scratch;
  tRingBuffer ring;
  FillWithAGap(ring);
  Document document;
  tMeasurementNode* m = document.GetMeasurement(document.AddMeasurement(2));
  m->Signals[0].Name = "t";
  m->Signals[0].DataType = SampleType::Counter;
  // The counter signal takes no bytes in a record, so the sample size of 2 is the value signal's
  // alone.
  m->Signals[0].SampleSize = 0;
  m->Signals[1].Name = "v";
  std::string error;
  ASSERT_TRUE(OpenRecording(ring, 2, scratch.File("rec.tmp"), true, 46000, 0.1, *m, &error)) << error;
  // Twelve records reach index 14, so 15 samples are written, of which 11, 12 and 13 are filled
  // in.
  EXPECT_EQ(m->SampleCount, 15u);
  // Success empties the ring buffer, as the samples are now in the file.
  EXPECT_EQ(ring.Count(), 0u);
  auto property = [m](const char* key) { return FindVariant(m->Properties, tVariant(key)).number; };
  // The index stored is that of the first record after the gap.
  EXPECT_EQ(property("Info.FirstMissingSample"), 14);
  EXPECT_EQ(property("Info.MissingSampleCount"), 3);
  EXPECT_EQ(property("Info.MaxMissingSampleBlockSize"), 3);
  EXPECT_EQ(property("Info.Asynchronous"), 1);

  const std::string path = scratch.File("rec.krx");
  ASSERT_TRUE(SaveToFile(document, path, true, &error)) << error;
  Document back;
  ASSERT_TRUE(LoadFromFile(back, path, &error)) << error;
  tMeasurementNode* read = back.GetFirstMeasurement();
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->SampleCount, 15u);
  tFastBinaryInputFile file;
  ASSERT_TRUE(file.Open(read->Data.DataFile()));
  tInputFileCache cache;
  // The end is added up in 64 bits, so a large offset and size cannot overflow a narrower type.
  ASSERT_TRUE(cache.Open(&file, read->Data.DataOffset, int64_t{read->Data.DataOffset} + read->Data.DataSize));
  tMeasChartData data;
  data.Bind(read, nullptr, &cache, 1, 0);
  std::vector<double> values;
  for (int32_t i = 0; i < 15; ++i) values.push_back(data.GetY(i));
  // The three lost samples repeat the last value before the gap, 100.
  EXPECT_EQ(values, (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100, 100, 140}));
}

TEST(Recording, AFailedWriteKeepsTheRecordingInMemory) {
  ScopedOverride<MemoryStatusQuery> memory(SetMemoryStatusQuery, &FakeFree);
  g_free = 100 << 20;
  testing::ScratchDirectory scratch;
  for (size_t fail_at : {1u, 2u, 3u}) {  // the open, the write, the close
    SCOPED_TRACE(fail_at);
    tRingBuffer ring;
    FillWithAGap(ring);
    tMeasurement m;
    std::string error;
    {
      // The failure lasts only for this block, so the checks after it run with working file calls.
      testing::FileCallFailureScope failure(fail_at);
      EXPECT_FALSE(OpenRecording(ring, 2, scratch.File("rec.tmp"), false, 46000, 0.1, m, &error));
    }
    EXPECT_FALSE(error.empty());
    // All or nothing: the twelve records stay for another try, and the measurement shows no trace
    // of the failed one.
    EXPECT_EQ(ring.Count(), 12u);
    EXPECT_EQ(m.SampleCount, 0u);
    EXPECT_TRUE(m.Properties.empty());
    EXPECT_TRUE(m.Data.DataFileName.empty());
  }
}

}  // namespace
}  // namespace qv::chartwin
