// Test support: a logger on a serial link that answers from a list, a window that records what the
// online session tells it, and a session over a two-signal measurement with both.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "chartwin/online/online_session.h"
#include "platform/memory_status.h"
#include "platform/scoped_override.h"
#include "testing/scratch_directory.h"

namespace qv::chartwin::test {

inline uint64_t HundredMiB() { return 100 << 20; }

// A logger on a serial link answering from a list (nothing queued: no answer yet); once lost, every
// read fails.
class FakeLogger : public OnlineLogger {
 public:
  bool Open() override { return open = can_open; }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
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
  bool Read(std::vector<uint8_t>& answer) override {
    if (lost) return false;
    answer.clear();
    if (answers.empty()) return true;  // nothing yet
    answer = answers.front();
    answers.pop_front();
    return true;
  }
  bool DefineSample(const std::vector<uint8_t>&) override { return true; }
  // USB: the next block of samples (none left: a failed read).
  bool ReadSamples(std::vector<uint8_t>& received) override {
    if (blocks.empty()) return false;
    received = blocks.front();
    blocks.pop_front();
    return true;
  }

  bool open = false, can_open = true, reopen = false, lost = false;
  int purges = 0;
  std::vector<std::string> commands;
  std::vector<std::vector<uint8_t>> requests;
  std::deque<std::vector<uint8_t>> answers;
  std::deque<std::vector<uint8_t>> blocks;
};

class FakeWindow : public OnlineHost {
 public:
  bool HasEventFunction() const override { return event_function; }
  void SendEvent(int32_t code) override { events.push_back(code); }
  void SetStatus(int panel, const std::string& text) override { status[panel] = text; }
  void ShowError(const std::string& text, const std::string&) override { errors.push_back(text); }
  double NowDays() override { return 46000.5; }
  void Redraw() override {}
  void RecordingTaken() override { ++taken; }
  void SampleArrived(const tDoubleSample&) override { ++samples; }

  bool event_function = true;
  std::vector<int32_t> events;
  std::string status[3];
  std::vector<std::string> errors;
  int taken = 0;
  int samples = 0;
};

struct SessionFixture {
  SessionFixture() {
    measurement.Signals.SetSize(2);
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
    ring.Allocate(2 + 5, 0, 0, 0, 1 << 20);
    session.Prepare(link);
    session.RecordingFile = scratch.File("rec.tmp");
  }
  // A record with the counter and the value, followed by the byte that makes the check come out.
  void Answer(uint16_t counter, uint16_t value) {
    std::vector<uint8_t> a = {static_cast<uint8_t>(counter), static_cast<uint8_t>(counter >> 8),
                              static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    uint8_t check = link.request_xor;
    for (uint8_t b : a) check ^= b;
    a.push_back(check);
    logger.answers.push_back(a);
  }

  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &HundredMiB};
  testing::ScratchDirectory scratch;
  tMeasurement measurement;
  OnlineLink link;
  tRingBuffer ring;
  FakeLogger logger;
  FakeWindow window;
  OnlineSession session{logger, window, measurement, ring};
};

}  // namespace qv::chartwin::test
