/*
 * Connects a chart window's online measurement to a logger, shows arriving samples live and turns
 * a stopped recording into stored chart data. Connect builds the signals and calls PrepareOnline,
 * which lays out the link, the ring buffer and the recording file; SetOnlineState then starts or
 * stops the poll. The session reports back through SampleArrived, SendEvent and RecordingTaken,
 * which update the slots, curves, axes, menus and the script. Session, poll and this class share
 * the logger, the ring and the measurement, so methods that change these first settle the poll or
 * destroy it.
 */
#include "chartwin/window/qt/online_chart.h"

#include <unistd.h>

#include <QAction>
#include <cmath>
#include <cstdlib>

#include "chartwin/document/chart_window_core.h"
#include "chartwin/window/chart_window_keys.h"
#include "chartwin/online/online_live.h"
#include "model/device/device_items.h"
#include "model/files/disk_space.h"
#include "model/measurement/signal_ranges.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/online/qt/qdm_online_logger.h"
#include "platform/day_count_date.h"
#include "platform/special_folders.h"
#include "script/owned_variable.h"

namespace qv::chartwin {

namespace {

constexpr uint32_t kChannelTableAddress = 0xF400;
constexpr uint32_t kChannelTableSize = 241;
constexpr uint64_t kRingReserve = 0x800000;
// Serves twice: as the lower limit handed to the ring's allocation, and as the 1 MiB margin added
// to the disk space a recording needs.
constexpr uint64_t kRingMinimum = 0x100000;

// A new empty file for a recording in the temporary folder; "" when none can be made.
std::string NewRecordingFile() {
  std::string dir = SpecialFolderPath(SpecialFolder::kTemp);
  if (dir.empty()) dir = "/tmp";
  std::string name = dir + "/korax-recording-XXXXXX";
  // mkstemp replaces the X characters inside name itself and creates the file, so the name is
  // already reserved on disk. The descriptor is closed at once because callers work with the path.
  const int fd = mkstemp(name.data());
  if (fd < 0) return {};
  close(fd);
  return name;
}

// Turns a refresh time into a number of samples, rounded to the nearest whole: 1 s at a period of
// 0.3 s gives trunc(3.33 + 0.5) = 3. The result stays between 1 and 4e9, so a short time still
// means every sample and a long one fits 32 bits. A period that is zero, negative or not a number
// gives 1.
uint32_t Interval(double rate_s, double period_s) {
  if (!(period_s > 0)) return 1;
  const double k = std::trunc(rate_s / period_s + 0.5);
  return k < 1 ? 1 : k > 4e9 ? 4000000000u : static_cast<uint32_t>(k);
}

}  // namespace

// A null device counts as an offline source even when the caller did not say so. The session gets
// references to the logger, the measurement and the ring, so these have to outlive it; the member
// order in the class sees to that, with poll and session destroyed first.
OnlineChart::OnlineChart(TKoraxChartForm& form, tMeasurement& measurement, tDevice* device, bool offline_source,
                         std::unique_ptr<OnlineLogger> logger, tOnlineRecordingOptions& options)
    : form_(form),
      measurement_(measurement),
      device_(device),
      offline_source_(offline_source || device == nullptr),
      logger_(std::move(logger)),
      options_(options) {
  session_ = std::make_unique<OnlineSession>(*logger_, *this, measurement_, ring_);
  poll_ = std::make_unique<OnlinePoll>(*session_);
}

OnlineChart::~OnlineChart() {
  poll_.reset();  // after the read under way
  // Streaming is stopped while session and logger both still exist, and after the poll is gone, so
  // that no new read can start behind it.
  session_->StopStreaming();
  // A recording file that no measurement took over goes with the window.
  if (!session_->RecordingFile.empty() && measurement_.Data.DataFile() != session_->RecordingFile) {
    std::remove(session_->RecordingFile.c_str());
  }
}

// Swaps the logger for one whose calls all fail and builds a new session and poll around it, so
// the window's other methods still have valid objects to work with. Streaming has to stop before
// the swap, while the session still reaches the real logger.
std::unique_ptr<OnlineLogger> OnlineChart::ReleaseLogger() {
  poll_.reset();  // after the read under way
  session_->StopStreaming();
  // The session keeps a reference: it gets a logger that does nothing.
  struct NoLogger : OnlineLogger {
    bool Open() override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    bool Reopen() override { return false; }
    void Purge() override {}
    bool Execute(const std::string&) override { return false; }
    bool Request(const std::vector<uint8_t>&) override { return false; }
    bool Read(std::vector<uint8_t>&) override { return false; }
    bool DefineSample(const std::vector<uint8_t>&) override { return false; }
    bool ReadSamples(std::vector<uint8_t>&) override { return false; }
  };
  std::unique_ptr<OnlineLogger> released = std::move(logger_);
  logger_ = std::make_unique<NoLogger>();
  const std::string recording_file = session_->RecordingFile;
  // The old session still refers to the real logger while it is being replaced here; the local
  // variable released keeps that logger alive until then. The new session starts without a
  // recording file, hence the copy taken before.
  session_ = std::make_unique<OnlineSession>(*logger_, *this, measurement_, ring_);
  session_->RecordingFile = recording_file;  // still removed with the window
  poll_ = std::make_unique<OnlinePoll>(*session_);
  return released;
}

// Returns false in two cases: the logger does not open, or PrepareOnline gives up for lack of disk
// space. The second can happen with the logger already open, so callers tell the cases apart by
// LoggerUnreachable().
bool OnlineChart::Connect() {
  poll_->Settle();
  const std::string driver = device_ != nullptr ? device_->Driver.text() : "";
  if (offline_source_) {
    // Without a connection the window cannot go online.
    session_->Menu["OnlineMenuItem"].enabled = false;
    SyncMenus();
    SetStatus(2, "Offline");
  } else {
    logger_unreachable_ = !logger_->Open();
    if (logger_unreachable_) return false;
    // Emptied first, so that a second Connect does not keep entries of the earlier one. The table
    // is optional: with driver F6B, another kind of logger or a failed read it stays empty, and
    // the signals are built without it.
    channel_table_.clear();
    if (driver != "F6B") {
      if (auto* qdm = dynamic_cast<QdmOnlineLogger*>(logger_.get())) {
        std::string block;
        if (qdm->ReadBlock(kChannelTableAddress, kChannelTableSize, block)) {
          form_.Services().ParseChannelTable(block, channel_table_);
        }
      }
    }
  }
  // Without a device the settings come from a default-constructed one, which spares the code below
  // a null check at each use. It lives until the end of this method, so no pointer to it may be
  // kept.
  tDevice empty_device;
  tDevice& device = device_ != nullptr ? *device_ : empty_device;
  const double period = device.SampleCounter.TimeBase.Get(0);
  measurement_.DeviceId = device.Name.text();
  measurement_.DevicePort = device.Port.text();
  measurement_.DeviceWord = 0;
  measurement_.SampleInterval = device.SampleCounter.TimeBase;
  online_flags_ = BuildOnlineSignals(measurement_, device, channel_table_, period, device.SampleCounter.Channel);

  // The link's rate: USB loggers tell theirs, serial ones divide 115200 by their value "BR".
  link_rate_ = 0;
  const std::string port = device.Port.text();
  if (auto* qdm = dynamic_cast<QdmOnlineLogger*>(logger_.get()); qdm != nullptr && !port.empty()) {
    if (port[0] == 'U') {
      qdm->Baudrate(link_rate_);
    } else if (port[0] != 'L') {
      uint32_t br = 0;
      if (offline_source_) {
        link_rate_ = 57600;
      } else if (qdm->Dword("BR", br) && br != 0) {
        link_rate_ = 115200 / br;
      }
    }
  }

  tKoraxChart& chart = form_.ChartDocument();
  // The curve layer is stopped before the document gains a measurement, just as DetachData and
  // RecordingTaken stop it before they change the data.
  form_.ChartControl().Chart().StopCurveLayer();
  chart.AddMeasurement(&measurement_);
  form_.Commands().PrepareChartView();
  for (chart::TQvChartSlot* slot : form_.SlotControl().Control().Slots()) {
    slot->Value = 0;
    // Mode 1 is what ShowLiveValues sets as well; SendEvent puts it back to 0 when the session
    // goes offline.
    slot->Mode = 1;
  }
  // The first poll may come only after the link, the ring and the session's record layout are
  // ready.
  if (!PrepareOnline()) return false;
  session_->Poll();
  return true;
}

// Can run repeatedly on the same window, so whatever an earlier run left (sample interval,
// recording file, refresh counters) is set anew or removed. It settles the poll first because the
// layout the poll reads with is about to change.
bool OnlineChart::PrepareOnline() {
  poll_->Settle();
  tDevice empty_device;
  tDevice& device = device_ != nullptr ? *device_ : empty_device;
  OnlineLinkInput in;
  in.port_name = device.Port.text();
  in.driver_name = device.Driver.text();
  in.usb_baud_rate = link_rate_;
  in.link_rate = link_rate_;
  in.sample_period_s = device.SampleCounter.TimeBase.Get(0);
  in.timer_base_period_s = device.ClockTimer.TimeBase.Get(0);
  in.max_online_channels = device.MaxOnlineChannels;
  in.sync_time_channel = device.SampleCounter.Channel;
  in.async_time_channel = device.ClockTimer.Channel;
  in.force_async = options_.ForceAsync;
  // A sampling rate of 0 counts as not set, even with the option switched on; the device's own
  // rate then applies.
  in.use_different_rate = options_.UseDifferentSamplingRate && options_.SamplingRate != 0;
  in.different_rate_s = options_.SamplingRate;
  for (uint32_t i = 0; i < measurement_.Signals.size(); ++i) in.channels.push_back(measurement_.Signals[i].Channel);
  const OnlineLink link = PrepareOnlineLink(in);
  if (link.no_clock_timer && !clock_note_shown_) {
    SetStatus(0, kNoClockTimerText);
    clock_note_shown_ = true;
  }
  // A rate of its own, or (also after one was switched off) the device's.
  if (link.different_rate) {
    measurement_.SampleInterval.Set(0, link.sample_period_s);
  } else {
    measurement_.SampleInterval = device.SampleCounter.TimeBase;
  }
  // An empty list leaves the channels and the time signal as they are. Otherwise signal 0, the
  // time signal, takes the new period as its scale and a range of 1000 periods: at 0.01 s per
  // sample the range ends at 10 s.
  if (!link.channels.empty()) {
    for (uint32_t i = 0; i < measurement_.Signals.size() && i < link.channels.size(); ++i) {
      measurement_.Signals[i].Channel = link.channels[i];
    }
    measurement_.Signals[0].ScalePoints[2] = measurement_.Signals[0].ScalePoints2[2] = link.sample_period_s;
    measurement_.Signals[0].Range[1] = link.sample_period_s * 1000;
  }
  session_->Prepare(link);

  // The record size is known only after the session's Prepare, and both the ring and the disk
  // check depend on it.
  const uint32_t raw = session_->Current().RecordSize;
  const uint64_t maximum = MaximumRecords(options_.UseMaxDuration, options_.MaxDuration, options_.UseMaxSize,
                                          options_.MaxSize, link.sample_period_s, raw);
  // A ring entry is 5 bytes larger than the raw record: 16 raw bytes take 21 in memory. The disk
  // estimate below counts the raw bytes alone.
  ring_.Allocate(raw + 5, maximum, kRingReserve, kRingMinimum, RingBufferByteLimit());
  ring_.StopWhenFull = !options_.UseRingBuffer;
  // A file made by an earlier run that the measurement did not take over is deleted here; its name
  // is about to be overwritten, and nothing else would remove it. A file the measurement owns is
  // left alone.
  if (!session_->RecordingFile.empty() && measurement_.Data.DataFile() != session_->RecordingFile) {
    std::remove(session_->RecordingFile.c_str());
  }
  session_->RecordingFile = NewRecordingFile();
  // The whole buffer must fit into the recording file's folder (the user may accept less); without a
  // file the recording could not be taken over at all. Either way recording is refused rather than
  // lost later.
  const uint64_t needed = ring_.Capacity * raw + kRingMinimum;
  bool fits = !session_->RecordingFile.empty();
  if (fits) {
    // CheckDiskSpace gets a 32-bit size. Cast directly, a need of 4 GiB + 1 MiB would wrap to 1
    // MiB and pass wrongly, so larger needs are first compared with the free bytes in 64 bits.
    fits = needed <= UINT32_MAX ? CheckDiskSpace(session_->RecordingFile, static_cast<uint32_t>(needed))
                                : GetDiskFreeBytes(session_->RecordingFile) >= needed ||
                                      CheckDiskSpace(session_->RecordingFile, UINT32_MAX);
  }
  // With a script listening, event 10000 reports the shortage and the preparation fails. Without
  // one the ring is freed and the method still succeeds, so the window can show live values but
  // has no buffer to record into.
  if (!fits) {
    if (HasEventFunction()) {
      SendEvent(10000);
      return false;
    }
    ring_.Free();
  }
  refresh_.Reset();
  // The refresh settings are times, but the display counts samples, so both intervals have to be
  // worked out again whenever the sample period may have changed.
  slot_interval_ = Interval(options_.SlotRefreshRate, link.sample_period_s);
  curve_interval_ = Interval(options_.CurveDrawingRate, link.sample_period_s);
  // The remembered sample belongs to the old layout. The next one is only stored, and line
  // segments start with the one after it.
  previous_valid_ = false;
  return true;
}

// For an offline source, a request for anything but Offline changes nothing and succeeds only if
// that state already holds. Otherwise the poll follows the session: stopped when offline, started
// once samples stream, and left as it is in between.
bool OnlineChart::SetOnlineState(int32_t state) {
  // A window without a connection does not open the logger, also when it could be reached.
  if (offline_source_ && state != OnlineState::Offline) return session_->State() == state;
  poll_->Settle();
  const bool ok = session_->SetOnlineState(state);
  if (session_->State() == OnlineState::Offline) {
    poll_->Stop();
  } else if (session_->Streaming()) {
    poll_->Start();
  }
  SyncMenus();
  return ok;
}

// The order matters: the curve layer stops before its file is deleted, and the sample count is 0
// before ReopenData, which then closes the cache and file without opening them again. The erased
// properties describe gaps of the dropped recording and would be wrong for the next one.
void OnlineChart::DetachData() {
  poll_->Settle();
  form_.ChartControl().Chart().StopCurveLayer();
  measurement_.DeleteDataFile();
  measurement_.SampleCount = 0;
  for (const char* key : {"Info.FirstMissingSample", "Info.MissingSampleCount", "Info.MaxMissingSampleBlockSize",
                          "Info.Asynchronous"}) {
    measurement_.Properties.erase(tVariant(key));
  }
  form_.SetFileName("");
  if (!HasEventFunction()) form_.UpdateCaption();
  ReopenData();
  session_->Menu["SaveMenuItem"].enabled = false;
  session_->Menu["OnlineMenuItem"].enabled = true;
  SetOnlineState(OnlineState::Online);
  session_->Menu["RecMenuItem"].enabled = true;
  // SetOnlineState has already synced the menus, but the record item was enabled after that, so a
  // second pass is needed to show it.
  SyncMenus();
}

bool OnlineChart::PollNow() {
  poll_->Settle();
  return session_->Poll();
}

// Cursor mode is switched off first and comes back only for a signal with a visible curve, so a
// refused pick leaves the chart without cursors. The pick ends when SampleArrived finds the
// script's PickId at 0.
bool OnlineChart::StartPick(int64_t signal_index) {
  chart::TQvChart& control = form_.ChartControl().Chart();
  control.SetCursorMode(false);
  pick_signal_ = form_.Commands().SignalAt(signal_index);
  if (pick_signal_ == nullptr || pick_signal_->Curve == nullptr || !pick_signal_->Curve->Visible) {
    pick_signal_ = nullptr;
    return false;
  }
  control.SetCursorMode(true);
  return true;
}

// The result tells SampleArrived whether this refresh is done. False keeps it due, so the next
// sample tries again; a missing axis or a channel outside the sample gives true, since trying
// again at once would not help.
bool OnlineChart::TrackPickCursor(const tDoubleSample& sample) {
  tKoraxChart& chart = form_.ChartDocument();
  chart::TQvChart& control = form_.ChartControl().Chart();
  if (control.PaintTarget != 0) return false;
  if (pick_signal_ == nullptr || chart.XSignal == nullptr || chart.XAxis == nullptr) return true;
  if (pick_signal_->UsedAxis == nullptr) return true;
  const uint32_t xn = chart.XSignal->Signal->Number, n = pick_signal_->Signal->Number;
  if (xn >= sample.ChannelCount || n >= sample.ChannelCount) return true;
  control.SetCursorAtPixel(0, 0, chart.XAxis->ValueToPixel(sample.Values[xn]),
                           pick_signal_->UsedAxis->ValueToPixel(sample.Values[n]));
  return true;
}

// Works on the selected slot, and only if it shows a 16-bit unsigned signal of this measurement.
// ScalingFromLiveValue changes the signal; the session's current sample then gets the same
// scaling, or the live values would go on with the old one.
bool OnlineChart::SetScalingFromLiveValue(int key) {
  chart::TQvChartSlotControl& slots = form_.SlotControl().Control();
  auto* slot = static_cast<tKoraxChartSlot*>(slots.VisibleSlotAt(slots.SelectedIndex()));
  if (slot == nullptr || slot->Signal == nullptr || slot->Signal->MeasurementNode()->Measurement != &measurement_) {
    return false;
  }
  const uint32_t n = slot->Signal->Signal->Number;
  tDoubleSample& current = session_->Current();
  if (n >= measurement_.Signals.size() || n >= current.ChannelCount) return false;
  tMeasSignal& s = measurement_.Signals[n];
  if (s.DataType != SampleType::U16) return false;
  uint32_t flags = 0;
  if (device_ != nullptr) {
    if (auto* analog = dynamic_cast<tAnalogIn*>(device_->FindInput(tSimpleString(s.Name.c_str())))) {
      flags = analog->CalibrationOptions;
    }
  }
  const unsigned char* raw = current.Record.get() + current.Channels[n].Position;
  // Low byte first: the bytes 0x34 0x12 give 0x1234 = 4660, and with factor 0.01 and offset -5 the
  // value is 41.6. The raw record is used because the scale points must not be applied yet.
  const double v = (raw[0] | raw[1] << 8) * s.Factor + s.Offset;
  if (!ScalingFromLiveValue(key, v, flags, s)) return false;
  const bool plain = measurement_.IgnoreCalibration;
  current.SetScaling(n, s.DataType, s.SampleSize, s.ScalePoints[1], s.ScalePoints[0], s.ScalePoints[3],
                     s.ScalePoints[2], plain ? 1.0 : s.Factor, plain ? 0.0 : s.Offset);
  // The remembered sample was scaled the old way; a line from it to a newly scaled value would
  // show a jump that never happened.
  previous_valid_ = false;
  return true;
}

bool OnlineChart::HasEventFunction() const { return static_cast<bool>(form_.ScriptEvent); }

// Brings the window in line with the session before the script hears of the event: state and
// sample index, popup menus, slots and menu items. The script call comes last, so that its
// function finds the new state.
void OnlineChart::SendEvent(int32_t code) {
  ChartCommands& commands = form_.Commands();
  commands.State = session_->State();
  commands.SampleIndex = session_->SampleIndex();
  // SampleArrived copies this index into the session while recording, so one left from the
  // previous recording must not reach the new one.
  if (code == OnlineState::Recording) commands.StopIndex = 0;
  // Why the window would not close holds only while the recording runs.
  if (session_->State() != OnlineState::Recording && form_.StatusText(0) == kCloseRefusedWhileRecording)
    form_.SetStatusText(0, "");
  form_.ChartDocument().Online = session_->State() != OnlineState::Offline;
  form_.ChartControl().Chart().PopupMenusEnabled = session_->State() == OnlineState::Offline;
  if (session_->State() == OnlineState::Offline) {
    // The live values go, and the header shows it: nothing else paints it once the samples stop.
    for (chart::TQvChartSlot* slot : form_.SlotControl().Control().Slots()) {
      slot->Value = 0;
      slot->Mode = 0;
    }
    form_.SlotControl().update();
  }
  SyncMenus();
  commands.SendEvent({static_cast<double>(code)});
}

void OnlineChart::SetStatus(int panel, const std::string& text) { form_.SetStatusText(panel, text); }

void OnlineChart::ShowError(const std::string& text, const std::string& caption) {
  form_.Services().ShowError(text, caption);
}

double OnlineChart::NowDays() { return LocalNowDayCount(); }

void OnlineChart::Redraw() {
  // After a full redraw the next sample starts a new line instead of joining a point from before
  // it.
  previous_valid_ = false;
  form_.Redraw();
}

void OnlineChart::ReopenData() {
  tKoraxChart& chart = form_.ChartDocument();
  form_.ChartControl().Chart().StopCurveLayer();
  // The cache reads through the data file, so it is closed first and opened last. It covers just
  // the sample data: offset 512 and size 4096 give the bytes from 512 up to 4608. With no samples
  // both stay closed, and the chart is bound again all the same.
  if (tKoraxChartMeas* m = form_.Commands().FirstMeasurement()) {
    m->Cache.Close();
    m->DataFile.Close();
    if (measurement_.SampleCount > 0 && m->DataFile.Open(measurement_.Data.DataFile())) {
      const int64_t start = measurement_.Data.DataOffset;
      m->Cache.Open(&m->DataFile, start, start + measurement_.Data.DataSize);
    }
  }
  chart.BindXMapping();
  chart.AssignSignals();
}

// Runs in a fixed order: signal ranges are measured before the axes take them, the data are
// reopened before the recording file's name is replaced, and the start view is stored once the
// axes show the recorded ranges.
void OnlineChart::RecordingTaken() {
  form_.ChartControl().Chart().StopCurveLayer();
  tKoraxChart& chart = form_.ChartDocument();
  // The recorded signals carry the minimum and maximum of their data: their charts (here and once
  // saved) open on the recorded values.
  MeasureSignalRanges(measurement_);
  // Axes that followed the live values go back to their configured ranges; the value axes take
  // the recorded ranges.
  for (tKoraxChartSignal* s : chart.SignalNodes()) {
    if (s->MeasurementNode()->Measurement != &measurement_) continue;
    if (s->Signal->Number >= online_flags_.size() || online_flags_[s->Signal->Number] == 0) {
      s->FitOwnAxisToSignal();
      continue;
    }
    const double period = measurement_.SampleInterval.Get(0);
    // The time of the last sample, counted from the first at 0: 1001 samples at 0.01 s end at 10
    // s. No sample or a single one gives 0.
    const double end = measurement_.SampleCount > 1 ? (measurement_.SampleCount - 1) * period : 0;
    if (s == chart.XSignal && chart.XAxis != nullptr) ApplyRecordedRange(*s->Signal, *chart.XAxis, end);
    if (s->UsedAxis != nullptr && s->Curve != nullptr && s->Curve->Visible) {
      ApplyRecordedRange(*s->Signal, *s->UsedAxis, end);
    }
  }
  ReopenData();
  // The measurement owns the file now; the next recording gets a file of its own.
  session_->RecordingFile = NewRecordingFile();
  form_.Views().StoreStartView();
  if (device_ != nullptr && !offline_source_) TransferScalingToDevice(measurement_, *device_);
  if (measurement_.SampleCount > 0) session_->Menu["SaveMenuItem"].enabled = true;
  SyncMenus();
  form_.Redraw();
}

void OnlineChart::ShowLiveValues(const tDoubleSample& sample) {
  for (chart::TQvChartSlot* slot : form_.SlotControl().Control().Slots()) {
    auto* s = static_cast<tKoraxChartSlot*>(slot)->Signal;
    if (s == nullptr || s->MeasurementNode()->Measurement != &measurement_) continue;
    const uint32_t n = s->Signal->Number;
    // A signal whose number lies beyond the sample's channels keeps its last value.
    if (n < sample.ChannelCount) slot->Value = sample.Values[n];
    slot->Mode = 1;
  }
}

// First lets the axes follow or widen. If one changed, the pixels on screen no longer match, so
// the whole chart is redrawn and false returned. Otherwise one line per shown curve is added on
// top of the picture, from the last remembered sample to this one, which is far cheaper than a
// redraw.
bool OnlineChart::DrawLiveSegments(const tDoubleSample& sample) {
  if (!form_.isVisible()) return false;
  tKoraxChart& chart = form_.ChartDocument();
  chart::TQvChart& control = form_.ChartControl().Chart();
  tKoraxChartSignal* x = chart.XSignal;
  if (x == nullptr || chart.XAxis == nullptr) return false;
  auto value = [&](const tKoraxChartSignal* s) {
    const uint32_t n = s->Signal->Number;
    return n < sample.ChannelCount ? sample.Values[n] : 0.0;
  };
  auto follows = [&](const tKoraxChartSignal* s) {
    return s->Signal->Number < online_flags_.size() && online_flags_[s->Signal->Number] != 0;
  };
  bool moved = false;
  bool widened = false;
  // The time signal steps by whole views, other signals by half views.
  if (follows(x)) moved = FollowLiveValue(value(x), x->Signal->Number == 0, *chart.XAxis) || moved;
  std::vector<tKoraxChartSignal*> shown;
  for (tKoraxChartSignal* s : chart.SignalNodes()) {
    if (s->Curve == nullptr || !s->Curve->Visible || s->UsedAxis == nullptr || s == x) continue;
    if (s->MeasurementNode()->Measurement != &measurement_) continue;
    shown.push_back(s);
    if (follows(s)) {
      // The call stands before the || on purpose: the other way round, one moved axis would keep
      // the remaining ones from following.
      moved = FollowLiveValue(value(s), s->Signal->Number == 0, *s->UsedAxis) || moved;
    } else if (WidenToLiveValue(value(s), measurement_.Signals[s->Signal->Number])) {
      // A value axis spans the values seen so far.
      s->FitOwnAxisToSignal();
      widened = true;
    }
  }
  // Done once after the loop, however many signals were widened.
  if (widened) chart.AssignSignals();
  if (moved || widened) {
    Redraw();
    return false;
  }
  std::vector<double> current(sample.Values.get(), sample.Values.get() + sample.ChannelCount);
  // Without a remembered sample of the same channel count there is no starting point, so this
  // sample is only stored. With a curve interval of 10, a segment spans 10 samples.
  if (previous_valid_ && previous_.size() == current.size()) {
    control.BeginDirectDraw();
    if (chart::DrawBackend* dc = control.DrawCanvas.DC) {
      dc->SetClipRect(control.PlotRegion->Rect());
      const uint32_t xn = x->Signal->Number;
      for (tKoraxChartSignal* s : shown) {
        const uint32_t n = s->Signal->Number;
        chart::BackendPen pen;
        // Segments drawn during a break are light gray, which sets them apart from the curve's own
        // colour.
        pen.color = session_->State() == OnlineState::Break ? 0xC0C0C0 : s->Curve->Pen.Color;
        dc->SelectPen(pen);
        dc->MoveTo(chart.XAxis->ValueToPixel(previous_[xn]), s->UsedAxis->ValueToPixel(previous_[n]));
        dc->LineTo(chart.XAxis->ValueToPixel(current[xn]), s->UsedAxis->ValueToPixel(current[n]));
      }
    }
    control.EndDirectDraw();
  }
  previous_ = std::move(current);
  previous_valid_ = true;
  return true;
}

void OnlineChart::CallSampleFunction(const tDoubleSample& sample) {
  ChartCommands& commands = form_.Commands();
  const int32_t state = session_->State();
  if (state < OnlineState::Online || !form_.ScriptCall) return;
  // 1101 .. 1104 by state; 1105 in the stopped state while a pick is pending.
  const int k = state == OnlineState::Stopped && commands.PickId != 0 ? 4 : state - OnlineState::Online;
  const uint32_t function = commands.SampleFunctions[k];
  if (function == 0) return;
  // The function takes a list of arguments with one entry, the array of values: three channels
  // arrive as [[v0, v1, v2]].
  OwnedVariables values(sample.ChannelCount);
  for (uint32_t i = 0; i < sample.ChannelCount; ++i) pcbVariableAssignDouble(&values[i], sample.Values[i]);
  const OwnedVariable inner = OwnedVariable::ArrayOf(values.data(), values.size());
  OwnedVariable outer = OwnedVariable::ArrayOf(inner.get(), 1);
  form_.ScriptCall(function, outer.get());
}

// The script's function runs for each sample, before the decision whether to draw, so a slow link
// delays the display but not the script. The due flags are marked before that decision too, and a
// refresh that was put off stays due for a later sample.
void OnlineChart::SampleArrived(const tDoubleSample& sample) {
  ChartCommands& commands = form_.Commands();
  commands.SampleIndex = session_->SampleIndex();
  // 1222 with 0 clears a stop the session already took over.
  if (session_->State() == OnlineState::Recording) session_->StopIndex = commands.StopIndex;
  const uint32_t index = session_->SampleIndex();
  const int32_t state = session_->State();
  // The script has finished the pick; the signal is dropped before the due flags are worked out,
  // since they depend on it.
  if (commands.PickId == 0) pick_signal_ = nullptr;
  LiveRefresh::Options due;
  due.update_slots = options_.UpdateSlots;
  due.update_curves = options_.UpdateCurves;
  due.background = options_.BackgroundRefresh;
  due.slot_interval = slot_interval_;
  due.curve_interval = curve_interval_;
  refresh_.MarkDue(due, index, state, pick_signal_ != nullptr);
  CallSampleFunction(sample);
  // Behind the logger, the display waits until the link has caught up.
  if (!LiveRefresh::Refreshes(session_->LastDelta(), session_->CaughtUp(), options_.BackgroundRefresh, state)) return;
  if (refresh_.curve_due) {
    bool drawn = false;
    if (state != OnlineState::Stopped) {
      drawn = DrawLiveSegments(sample);
    } else if (pick_signal_ != nullptr) {
      drawn = TrackPickCursor(sample);
    }
    // A redraw, a hidden window or a painting chart leaves the flag set, so the next sample tries
    // again.
    if (drawn) refresh_.curve_due = false;
  }
  // In cursor mode the slot headers show the cursors' values, unless a pick follows the samples.
  if (!refresh_.slot_due || (form_.ChartControl().Chart().CursorMode && pick_signal_ == nullptr)) return;
  if (options_.BackgroundRefresh) {
    // The poll repaints one cell per turn; the values stay until that round is over.
    if (refresh_.StartRepaint()) ShowLiveValues(sample);
  } else {
    ShowLiveValues(sample);
    form_.SlotControl().update();
  }
  refresh_.slot_due = false;
  // The buffer's size, and while recording its fill level.
  const uint64_t kib = ring_.TotalBytes / 1024;
  std::string text;
  if (state == OnlineState::Online) {
    text = std::to_string(kib) + "KB";
  } else if (ring_.Capacity > 0) {
    // Adding half the capacity rounds to the nearest percent: 2 of 3 records give (200 + 1) / 3 =
    // 67. A 512 KB buffer that overwrites its oldest records and has seen a gap then reads "67%
    // 512KB RB !".
    const uint64_t percent = (ring_.Count() * 100 + ring_.Capacity / 2) / ring_.Capacity;
    text = std::to_string(percent) + "% " + std::to_string(kib) + "KB";
  }
  if (!text.empty() && !ring_.StopWhenFull) text += " RB";
  if (!text.empty() && state != OnlineState::Online && ring_.GapSeen) text += " !";
  SetStatus(1, text);
}

void OnlineChart::Polled() {
  // A negative cell means that no repaint round is under way.
  if (refresh_.RepaintCell() >= 0) refresh_.CellRepainted(form_.SlotControl().RepaintSlotValue(refresh_.RepaintCell()));
}

void OnlineChart::SyncMenus() {
  for (const auto& [name, state] : session_->Menu) {
    // The session's menu keys are the actions' object names; a key without an action is skipped.
    // setChecked emits toggled but not triggered, so syncing does not run the commands connected
    // to triggered.
    if (QAction* action = form_.findChild<QAction*>(QString::fromStdString(name))) {
      action->setEnabled(state.enabled);
      if (action->isCheckable()) action->setChecked(state.checked);
      action->setVisible(state.visible);
    }
  }
}

}  // namespace qv::chartwin
