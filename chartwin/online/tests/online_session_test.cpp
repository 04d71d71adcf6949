#include "chartwin/online/online_session.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/memory_status.h"
#include "platform/scoped_override.h"
#include "chartwin/online/tests/online_fakes.h"

namespace qv::chartwin {
namespace {

using test::SessionFixture;

TEST(OnlineSession, StatesTextsAndEvents) {
  SessionFixture f;
  EXPECT_FALSE(f.session.SetOnlineState(1003));
  EXPECT_FALSE(f.session.SetOnlineState(1004));
  EXPECT_FALSE(f.session.SetOnlineState(999));
  ASSERT_TRUE(f.session.SetOnlineState(1001));
  EXPECT_EQ(f.window.status[2], "Online");
  EXPECT_TRUE(f.session.Menu["OnlineMenuItem"].checked);
  EXPECT_FALSE(f.session.Menu["CursorMenuItem"].enabled);
  // The link was set up: the channel commands, then the start and the sample request.
  EXPECT_EQ(f.logger.commands, (std::vector<std::string>{"A1 6102", "AZ"}));
  EXPECT_EQ(f.logger.requests[0], (std::vector<uint8_t>{0xFB}));
  EXPECT_EQ(f.logger.requests.back(), f.link.request);
  EXPECT_FALSE(f.session.SetOnlineState(1003));
  EXPECT_FALSE(f.session.SetOnlineState(1004));
  ASSERT_TRUE(f.session.SetOnlineState(1002));
  EXPECT_EQ(f.window.status[2], "Recording");
  EXPECT_FALSE(f.session.Menu["RecMenuItem"].enabled);
  for (uint16_t c = 1; c <= 4; ++c) f.Answer(c, 100 + c);
  for (int k = 0; k < 4; ++k) f.session.Poll();
  EXPECT_EQ(f.ring.Count(), 4u);
  ASSERT_TRUE(f.session.SetOnlineState(1003));
  EXPECT_EQ(f.window.status[2], "Break");
  ASSERT_TRUE(f.session.SetOnlineState(1002));  // resumed: the buffer stays
  EXPECT_EQ(f.ring.Count(), 4u);
  ASSERT_TRUE(f.session.SetOnlineState(1004));
  EXPECT_EQ(f.window.status[2], "Stopped");
  EXPECT_EQ(f.measurement.SampleCount, 4u);
  EXPECT_EQ(f.window.taken, 1);
  EXPECT_FALSE(f.session.SetOnlineState(1002));
  ASSERT_TRUE(f.session.SetOnlineState(1000));
  EXPECT_FALSE(f.logger.open);
  // Offline from stopped passes through online.
  EXPECT_EQ(f.window.events, (std::vector<int32_t>{1001, 1002, 1003, 1002, 1004, 1001, 1000}));
}

TEST(OnlineSession, GoingOfflineWhileRecordingKeepsTheRecording) {
  SessionFixture f;
  ASSERT_TRUE(f.session.SetOnlineState(1002));  // from offline through online
  f.Answer(1, 5);
  f.Answer(2, 6);
  f.session.Poll();
  f.session.Poll();
  ASSERT_TRUE(f.session.SetOnlineState(1000));
  EXPECT_EQ(f.measurement.SampleCount, 2u);
  EXPECT_EQ(f.window.events, (std::vector<int32_t>{1001, 1002, 1004, 1001, 1000}));
  // An empty recording stopped: back online, "Stopped" shown.
  SessionFixture g;
  ASSERT_TRUE(g.session.SetOnlineState(1002));
  ASSERT_TRUE(g.session.SetOnlineState(1004));
  EXPECT_EQ(g.session.State(), 1001);
  EXPECT_EQ(g.window.status[2], "Stopped");
  EXPECT_EQ(g.window.events.back(), 1001);
}

TEST(OnlineSession, LostSamplesFullBuffersStopsAndLostLinks) {
  SessionFixture f;
  f.session.SetOnlineState(1002);
  f.Answer(1, 10);
  f.Answer(2, 20);
  f.Answer(3, 0x5555);
  f.Answer(5, 50);  // two samples later: a gap
  for (int k = 0; k < 4; ++k) f.session.Poll();
  ASSERT_EQ(f.ring.Count(), 4u);
  EXPECT_EQ(f.ring.GetRecord(0)[0], 1);  // the first sample of a recording
  EXPECT_EQ(f.ring.GetRecord(1)[0], 0);
  EXPECT_EQ(f.ring.GetRecord(3)[0], 1);
  EXPECT_TRUE(f.ring.GapSeen);
  EXPECT_EQ(f.session.SampleIndex(), 4u);
  // An answer whose check does not come out is dropped.
  f.logger.answers.push_back({6, 0, 60, 0, 0xAA});
  f.session.Poll();
  EXPECT_EQ(f.ring.Count(), 4u);
  // The automatic stop.
  f.session.StopIndex = 6;
  f.Answer(7, 70);
  f.session.Poll();
  EXPECT_EQ(f.session.State(), 1004);
  // The link goes during a recording: event 10001, the recording taken over, offline.
  ASSERT_TRUE(f.session.SetOnlineState(1001));
  ASSERT_TRUE(f.session.SetOnlineState(1002));
  f.Answer(8, 80);
  f.session.Poll();
  f.window.events.clear();
  f.logger.lost = true;
  EXPECT_FALSE(f.session.Poll());
  EXPECT_EQ(f.window.events, (std::vector<int32_t>{10001, 1004, 1001, 1000}));
  EXPECT_EQ(f.measurement.SampleCount, 1u);
  EXPECT_EQ(f.session.State(), 1000);
}

TEST(OnlineSession, AFullLinearBufferStopsTheRecording) {
  SessionFixture f;
  f.ring.Allocate(2 + 5, 2, 0, 0, 0);
  f.ring.StopWhenFull = true;
  f.session.SetOnlineState(1002);
  for (uint16_t c = 1; c <= 3; ++c) f.Answer(c, c);
  for (int k = 0; k < 3; ++k) f.session.Poll();
  EXPECT_EQ(f.session.State(), 1000);
  EXPECT_EQ(f.measurement.SampleCount, 2u);
  EXPECT_NE(std::find(f.window.events.begin(), f.window.events.end(), 10002), f.window.events.end());
  // Without an event function a lost link is reported in a message.
  SessionFixture g;
  g.window.event_function = false;
  g.session.SetOnlineState(1001);
  g.logger.lost = true;
  g.logger.can_open = true;
  g.session.Poll();
  EXPECT_EQ(g.window.errors, (std::vector<std::string>{"Connection to data source detached!"}));
  EXPECT_EQ(g.session.State(), 1001);  // it tried to go online again
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

// A USB read that brings half a block or more leaves the link behind the logger; a smaller one means
// it caught up. A serial link, asking sample by sample, is never behind.
TEST(OnlineSession, AUsbLinkIsBehindWhileReadsBringHalfABlockOrMore) {
  test::SessionFixture serial;
  ASSERT_TRUE(serial.session.SetOnlineState(1001));
  EXPECT_TRUE(serial.session.CaughtUp());

  test::SessionFixture f;
  OnlineLinkInput in;
  in.port_name = "U1";
  in.usb_baud_rate = in.link_rate = 115200;
  in.sample_period_s = 0.1;
  in.max_online_channels = 8;
  in.sync_time_channel = 0xE0;
  in.channels = {0, 0x61};
  f.link = PrepareOnlineLink(in);
  ASSERT_TRUE(f.link.usb);
  ASSERT_EQ(f.link.request.size(), 4u);  // counter and one value per record
  f.session.Prepare(f.link);
  ASSERT_TRUE(f.session.SetOnlineState(1001));
  auto block = [](uint16_t first, size_t records) {
    std::vector<uint8_t> bytes;
    for (size_t r = 0; r < records; ++r) {
      const uint16_t counter = static_cast<uint16_t>(first + r);
      bytes.insert(bytes.end(), {static_cast<uint8_t>(counter), static_cast<uint8_t>(counter >> 8), 7, 0});
    }
    return bytes;
  };
  f.logger.blocks.push_back(block(1, 128));  // 512 bytes
  f.logger.blocks.push_back(block(129, 2));
  ASSERT_TRUE(f.session.Poll());
  EXPECT_FALSE(f.session.CaughtUp());
  EXPECT_EQ(f.session.LastDelta(), 1u);
  ASSERT_TRUE(f.session.Poll());
  EXPECT_TRUE(f.session.CaughtUp());
  EXPECT_EQ(f.window.samples, 130);
}

}  // namespace
}  // namespace qv::chartwin
