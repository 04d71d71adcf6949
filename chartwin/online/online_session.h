// The online states of a chart window and the streaming behind them: 1000 offline, 1001 online (live
// samples shown), 1002 recording into the ring buffer, 1003 a break in the recording, 1004 stopped
// (the recording taken over into the measurement, live samples still shown). Qt-free: the logger is
// reached through `OnlineLogger` (the device-manager client in the program, a scripted fake in
// tests) and the window through `OnlineHost`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "chartwin/document/chart_window_core.h"
#include "chartwin/online/online_acquisition.h"
#include "model/measurement/double_sample.h"
#include "model/measurement/measurement.h"

namespace qv::chartwin {

// The command that goes online again after a failure: Recording > Online in the chart window, or
// View > Diagram (F4) again where the window could not be opened.
enum class OnlineWayBack { kRecordingOnline, kDiagramAgain };

class OnlineLogger {
 public:
  virtual ~OnlineLogger() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // After a failed read: the link opened again.
  virtual bool Reopen() = 0;
  virtual void Purge() = 0;
  virtual bool Execute(const std::string& command) = 0;
  virtual bool Request(const std::vector<uint8_t>& bytes) = 0;
  virtual bool Read(std::vector<uint8_t>& answer) = 0;
  // USB loggers: the sample definition, and the samples that arrived.
  virtual bool DefineSample(const std::vector<uint8_t>& bytes) = 0;
  virtual bool ReadSamples(std::vector<uint8_t>& received) = 0;
  // After a failed open or read: what ended (the logger's link or the device manager) and what to
  // do, naming way_back; empty when the link cannot tell.
  virtual std::string FailureText(OnlineWayBack way_back) const {
    (void)way_back;
    return {};
  }
};

class OnlineHost {
 public:
  virtual ~OnlineHost() = default;
  virtual bool HasEventFunction() const = 0;
  virtual void SendEvent(int32_t code) = 0;
  virtual void SetStatus(int panel, const std::string& text) = 0;
  virtual void ShowError(const std::string& text, const std::string& caption) = 0;
  virtual double NowDays() = 0;
  virtual void Redraw() = 0;
  // The recording was taken over into the measurement (its data lie in a new file).
  virtual void RecordingTaken() = 0;
  // Each accepted sample, decoded.
  virtual void SampleArrived(const tDoubleSample& sample) { (void)sample; }
  // The end of each turn of the poll while streaming.
  virtual void Polled() {}
};

struct MenuItemState {
  bool enabled = true, checked = false, visible = true;
};

// What one turn of the poll read from the logger.
struct PolledSamples {
  bool ok = false;
  std::vector<uint8_t> received;
};

class OnlineSession {
 public:
  OnlineSession(OnlineLogger& logger, OnlineHost& host, tMeasurement& measurement, tRingBuffer& ring)
      : logger_(logger), host_(host), measurement_(measurement), ring_(ring) {}

  // Lays the sample readers out and takes the link description (PrepareOnlineLink).
  void Prepare(const OnlineLink& link);
  bool StartStreaming();
  void StopStreaming();
  // False when the state cannot be reached from the current one.
  bool SetOnlineState(int32_t state);
  // What the user hears when the window could not go online: the logger's link says why, and names
  // way_back.
  std::string OnlineFailureText(OnlineWayBack way_back) const;
  // What the user hears when the link was lost while online.
  std::string LostText() const;
  // One turn of the idle poll: reads what arrived and handles each record. False when the link was
  // lost (the session then went offline and, without a recording to keep, online again).
  bool Poll() { return HandlePolled(ReadPolled()); }
  // The logger's side of a turn: reads what arrived and asks for the next sample, the link opened
  // again after a failed read. It uses only the logger and the link, so that it may run on another
  // thread while the window goes on, as long as nothing else uses the session or its logger.
  PolledSamples ReadPolled();
  // The window's side of a turn: hands each record read on. False when the link was lost.
  bool HandlePolled(const PolledSamples& polled);
  // One received record (counter, then the raw sample).
  void HandleRecord(const uint8_t* record);

  int32_t State() const { return state_; }
  const OnlineLink& Link() const { return link_; }
  const tDoubleSample& Current() const { return current_; }
  tDoubleSample& Current() { return current_; }
  uint32_t SampleIndex() const { return sample_index_; }
  // The counter's step to the sample last accepted (0 for the first sample).
  uint32_t LastDelta() const { return last_delta_; }
  // Whether the link has nothing more waiting: a USB read that brought less than half a block. A
  // serial link answers one request at a time and is never behind.
  bool CaughtUp() const { return !link_.usb || caught_up_; }
  uint32_t StopIndex = 0;  // automatic stop; 0: none
  bool Streaming() const { return streaming_; }
  // The recording file's name (a new temporary name for every recording).
  std::string RecordingFile;
  std::string LastError;
  std::map<std::string, MenuItemState> Menu;

 private:
  void SetStatus2(const char* sync_text, const char* async_text);
  bool StopRecording();

  OnlineLogger& logger_;
  OnlineHost& host_;
  tMeasurement& measurement_;
  tRingBuffer& ring_;
  OnlineLink link_;
  SampleCounter counter_;
  tDoubleSample current_;
  uint32_t raw_size_ = 0;
  int32_t state_ = OnlineState::Offline;
  uint32_t sample_index_ = 0;
  bool first_sample_ = true;
  uint32_t last_delta_ = 0;
  bool caught_up_ = false;
  bool streaming_ = false;
  bool no_sample_said_ = false;  // status panel 0 says that the last recording got no sample
  bool polling_ = false;
};

}  // namespace qv::chartwin
