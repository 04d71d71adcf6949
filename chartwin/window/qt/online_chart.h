// The online part of a chart window: connects the window's online measurement to the device's
// logger, runs the online session with its poll, and shows the samples live (slot values, curve
// segments drawn onto the chart, axes that follow the newest value). A stopped recording becomes the
// measurement's data and is shown like a stored one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chartwin/document/chart_document.h"
#include "chartwin/online/online_refresh.h"
#include "chartwin/online/online_session.h"
#include "chartwin/online/online_signals.h"
#include "chartwin/online/qt/online_poll.h"
#include "model/device/device.h"
#include "model/document/recording_options.h"

namespace qv::chartwin {

class TKoraxChartForm;

class OnlineChart : public OnlineHost {
 public:
  // measurement: the window's online measurement (a measurement of the document); device: the
  // document's device, null for a chart without one (offline source).
  OnlineChart(TKoraxChartForm& form, tMeasurement& measurement, tDevice* device, bool offline_source,
              std::unique_ptr<OnlineLogger> logger, tOnlineRecordingOptions& options);
  ~OnlineChart() override;

  // Connects: opens the logger, builds the online signals, adds the measurement to the chart and
  // prepares the link. False when the logger cannot be opened (LoggerUnreachable() then says so).
  bool Connect();
  bool LoggerUnreachable() const { return logger_unreachable_; }
  // Lays the link out again from the recording settings (after connecting and after they changed).
  bool PrepareOnline();
  bool SetOnlineState(int32_t state);
  // A pick: cursor 0 follows signal i's live value (once the recording is shown) until the script
  // finishes it; false when the signal's curve is not shown.
  bool StartPick(int64_t signal_index);
  // Keys 0, 1, 2: the selected signal's scaling from its live value; true when it changed.
  bool SetScalingFromLiveValue(int key);
  // The recording was saved (or dropped): its data go and the window is online again.
  void DetachData();
  // One turn of the poll now, after the one under way.
  bool PollNow();

  // The session: what uses its logger goes through this window's functions, which wait for the
  // poll's read under way first.
  OnlineSession& Session() { return *session_; }
  const OnlineSession& Session() const { return *session_; }
  // Hands the logger on (closed) to another window; this one must not stream afterwards.
  std::unique_ptr<OnlineLogger> ReleaseLogger();
  tRingBuffer& Ring() { return ring_; }
  OnlinePoll& Poll() { return *poll_; }
  tMeasurement& Measurement() { return measurement_; }
  bool OfflineSource() const { return offline_source_; }
  const std::vector<uint8_t>& OnlineFlags() const { return online_flags_; }
  uint32_t LinkRate() const { return link_rate_; }

  // OnlineHost
  bool HasEventFunction() const override;
  void SendEvent(int32_t code) override;
  void SetStatus(int panel, const std::string& text) override;
  void ShowError(const std::string& text, const std::string& caption) override;
  double NowDays() override;
  void Redraw() override;
  void RecordingTaken() override;
  void SampleArrived(const tDoubleSample& sample) override;
  void Polled() override;
  const LiveRefresh& Refresh() const { return refresh_; }

 private:
  void ReopenData();
  void ShowLiveValues(const tDoubleSample& sample);
  // Draws the newest step of every shown curve onto the chart; false when an axis had to move (the
  // chart is then drawn anew).
  bool DrawLiveSegments(const tDoubleSample& sample);
  void SyncMenus();
  // False while the chart is painting (the cursor follows with a later sample).
  bool TrackPickCursor(const tDoubleSample& sample);
  // The script's function registered for the state, with [values of the newest sample].
  void CallSampleFunction(const tDoubleSample& sample);

  TKoraxChartForm& form_;
  tMeasurement& measurement_;
  tDevice* device_;
  bool offline_source_;
  std::unique_ptr<OnlineLogger> logger_;
  tOnlineRecordingOptions& options_;  // the document's
  tRingBuffer ring_;
  std::unique_ptr<OnlineSession> session_;
  std::unique_ptr<OnlinePoll> poll_;
  std::vector<ChannelCalibration> channel_table_;
  std::vector<uint8_t> online_flags_;
  uint32_t link_rate_ = 0;
  uint32_t slot_interval_ = 1, curve_interval_ = 1;
  std::vector<double> previous_;
  bool previous_valid_ = false;
  bool clock_note_shown_ = false;  // kNoClockTimerText is shown once per window
  bool logger_unreachable_ = false;  // the last Connect could not open the logger
  tKoraxChartSignal* pick_signal_ = nullptr;
  LiveRefresh refresh_;
};

}  // namespace qv::chartwin
