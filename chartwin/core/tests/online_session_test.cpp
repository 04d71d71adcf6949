/*
 * Runs an online session against a scripted logger and a window that notes what it is told, so no
 * hardware or real clock is involved. The session moves between the states 1000 (offline), 1001
 * (online), 1002 (recording), 1003 (break) and 1004 (stopped). A test queues answers in the
 * logger, and each poll takes at most one of them into the ring buffer shared by fixture and
 * session. Stopping a recording that has samples moves them into the measurement. The fixture
 * prepares the link before any answer is built, because the check byte depends on it.
 */
#include "chartwin/core/online_session.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/memory_status.h"
#include "platform/scoped_override.h"
#include "testing/scratch_directory.h"

namespace qv::chartwin {
namespace {

uint64_t HundredMiB() { return 100 << 20; }

// A logger on a serial link answering from a list; a missing answer is a failed read.
class FakeLogger : public OnlineLogger {
 public:
  bool Open() override { return open = can_open; }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  // Fails unless a test sets the flag, so a lost link cannot be restored in place by default.
  bool Reopen() override { return open = reopen; }
  void Purge() override { ++purges; }
  bool Execute(const std::string& command) override {
    commands.push_back(command);
    return true;
  }
  bool Request(const std::vector<uint8_t>& bytes) override {
    requests.push_back(bytes);
    return true;
  }
  // Only a lost link makes the read fail. An empty queue gives true with an empty answer, so
  // polling more often than answers were queued does not look like a broken connection.
  bool Read(std::vector<uint8_t>& answer) override {
    if (lost) return false;
    answer.clear();
    if (answers.empty()) return true;  // nothing yet
    answer = answers.front();
    answers.pop_front();
    return true;
  }
  bool DefineSample(const std::vector<uint8_t>&) override { return true; }
  bool ReadSamples(std::vector<uint8_t>&) override { return false; }

  bool open = false, can_open = true, reopen = false, lost = false;
  int purges = 0;
  std::vector<std::string> commands;
  std::vector<std::vector<uint8_t>> requests;
  std::deque<std::vector<uint8_t>> answers;
};

class FakeWindow : public OnlineHost {
 public:
  bool HasEventFunction() const override { return event_function; }
  void SendEvent(int32_t code) override { events.push_back(code); }
  void SetStatus(int panel, const std::string& text) override { status[panel] = text; }
  void ShowError(const std::string& text, const std::string&) override { errors.push_back(text); }
  // A fixed time keeps the results independent of the day the tests run.
  double NowDays() override { return 46000.5; }
  void Redraw() override {}
  void RecordingTaken() override { ++taken; }

  bool event_function = true;
  std::vector<int32_t> events;
  // Indexed directly by the panel number, so only panels 0 to 2 fit; the state text is expected in
  // panel 2.
  std::string status[3];
  std::vector<std::string> errors;
  int taken = 0;
};

struct SessionFixture {
  SessionFixture() {
    measurement.Signals.SetSize(2);
    // The counter has sample size 0 because it takes no room in the record's sample data.
    measurement.Signals[0].DataType = SampleType::Counter;
    measurement.Signals[0].SampleSize = 0;
    measurement.SampleInterval.SetReciprocal(0, 10);
    OnlineLinkInput in;
    in.port_name = "COM1";
    in.link_rate = 115200;
    in.sample_period_s = 0.1;
    in.max_online_channels = 8;
    in.sync_time_channel = 0xE0;
    in.channels = {0, 0x61};
    link = PrepareOnlineLink(in);
    // A record is two bytes longer than the five-byte answer built below; its first byte is the
    // gap mark that the tests read.
    ring.Allocate(2 + 5, 0, 0, 0, 1 << 20);
    session.Prepare(link);
    session.RecordingFile = scratch.File("rec.tmp");
  }
  // A record with the counter and the value, followed by the byte that makes the check come out.
  void Answer(uint16_t counter, uint16_t value) {
    std::vector<uint8_t> a = {static_cast<uint8_t>(counter), static_cast<uint8_t>(counter >> 8),
                              static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    // Starting from the request's own XOR makes the XOR over the whole answer, check included,
    // equal to request_xor. Counter 1 and value 5 give the bytes 1, 0, 5, 0, whose XOR is 4, so
    // the check is request_xor ^ 4.
    uint8_t check = link.request_xor;
    for (uint8_t b : a) check ^= b;
    a.push_back(check);
    logger.answers.push_back(a);
  }

  // Declared first, so the memory query is replaced before the ring buffer is built and allocated.
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &HundredMiB};
  testing::ScratchDirectory scratch;
  tMeasurement measurement;
  OnlineLink link;
  tRingBuffer ring;
  FakeLogger logger;
  FakeWindow window;
  // Declared last because it is built from the four objects above and must be destroyed before
  // them.
  OnlineSession session{logger, window, measurement, ring};
};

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
  // Break and stop are refused online as well as offline, since nothing is being recorded.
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
  // A stopped session cannot record again directly; it has to go online first.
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
  // Going offline passes through stopped, which is what saves the two samples. Skipping 1004 would
  // lose them.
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
  // The counter jumps from 3 to 5, so this record carries the gap mark, as the first one does.
  EXPECT_EQ(f.ring.GetRecord(3)[0], 1);
  EXPECT_TRUE(f.ring.GapSeen);
  EXPECT_EQ(f.session.SampleIndex(), 4u);
  // An answer whose check does not come out is dropped.
  f.logger.answers.push_back({6, 0, 60, 0, 0xAA});
  f.session.Poll();
  EXPECT_EQ(f.ring.Count(), 4u);
  // The automatic stop.
  f.session.StopIndex = 6;
  // The index follows the logger's counter and not the number of records: counter 7 is 7 - 1 = 6
  // samples after the first, which reaches StopIndex although only five records are stored.
  f.Answer(7, 70);
  f.session.Poll();
  EXPECT_EQ(f.session.State(), 1004);
  // The link goes during a recording: event 10001, the recording taken over, offline.
  ASSERT_TRUE(f.session.SetOnlineState(1001));
  ASSERT_TRUE(f.session.SetOnlineState(1002));
  f.Answer(8, 80);
  f.session.Poll();
  // Cleared so that the list below holds only what the loss itself sends, with 10001 ahead of the
  // state changes.
  f.window.events.clear();
  f.logger.lost = true;
  EXPECT_FALSE(f.session.Poll());
  EXPECT_EQ(f.window.events, (std::vector<int32_t>{10001, 1004, 1001, 1000}));
  EXPECT_EQ(f.measurement.SampleCount, 1u);
  EXPECT_EQ(f.session.State(), 1000);
}

TEST(OnlineSession, AFullLinearBufferStopsTheRecording) {
  SessionFixture f;
  // Replaces the fixture's buffer with one for two records, so the third answer finds it full. The
  // session then goes all the way offline and keeps the two samples.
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
  // The loss stays in force, but opening does not depend on it, so going online again succeeds.
  g.logger.lost = true;
  g.logger.can_open = true;
  g.session.Poll();
  EXPECT_EQ(g.window.errors, (std::vector<std::string>{"Connection to data source detached!"}));
  EXPECT_EQ(g.session.State(), 1001);  // it tried to go online again
}

}  // namespace
}  // namespace qv::chartwin
