/*
 * Runs the online states of a chart and the sample stream beneath them. Prepare must come first,
 * since it sets the link, the counter width and the record layout that the rest relies on.
 * SetOnlineState opens and closes the stream and passes through intermediate states where a
 * recording has to be taken over. Each poll reads bytes in ReadPolled; HandlePolled cuts or checks
 * them and gives records to HandleRecord, which counts, decodes, stores while recording and
 * informs the host. A lost link or a full buffer leads from there back into SetOnlineState.
 */
#include "chartwin/online/online_session.h"

#include <span>

namespace qv::chartwin {

namespace {

constexpr int kCommandTries = 4;
// A USB read that brings less than this many bytes has emptied what the logger had sent.
constexpr size_t kSampleBlockHalf = 512;

}  // namespace

void OnlineSession::Prepare(const OnlineLink& link) {
  link_ = link;
  counter_ = SampleCounter(link.counter_width);
  const std::span<const tMeasSignal> signals(measurement_.Signals.begin(), measurement_.Signals.size());
  // The layout determines RecordSize, so it has to be set before the size is taken; HandleRecord
  // copies that many bytes into the current sample.
  current_.SetLayout(signals, measurement_.IgnoreCalibration);
  raw_size_ = current_.RecordSize;
  first_sample_ = true;
  sample_index_ = 0;
}

bool OnlineSession::StartStreaming() {
  if (!logger_.IsOpen() && !logger_.Open()) return false;
  caught_up_ = false;
  if (link_.synchronous) {
    for (const std::string& command : link_.commands) {
      bool sent = false;
      // A command gets up to four tries; if all fail, the link is closed again, so a failed start
      // leaves no open logger behind.
      for (int k = 0; k < kCommandTries && !sent; ++k) sent = logger_.Execute(command);
      if (!sent) {
        logger_.Close();
        return false;
      }
    }
    logger_.Purge();
    counter_.Restart();
    sample_index_ = 0xFFFFFFFF;
    first_sample_ = true;
    std::vector<uint8_t> answer;
    logger_.Request({0xFB});
    // The answer is not used, but reading it keeps it from being taken for the reply to a later
    // request.
    logger_.Read(answer);
  } else {
    logger_.Purge();
  }
  if (link_.usb) {
    if (!logger_.DefineSample(link_.request)) {
      StopStreaming();
      return false;
    }
  } else {
    std::vector<uint8_t> answer;
    if (link_.counter_width != 1) {  // the F6B variant has no start byte
      logger_.Request({0xFA});
      logger_.Read(answer);
    }
    // The first sample request goes out here because ReadPolled reads an answer before it asks for
    // the next sample.
    logger_.Request(link_.request);
  }
  streaming_ = true;
  return true;
}

void OnlineSession::StopStreaming() {
  if (logger_.IsOpen()) logger_.Close();
  streaming_ = false;
}

void OnlineSession::SetStatus2(const char* sync_text, const char* async_text) {
  host_.SetStatus(2, link_.synchronous ? sync_text : async_text);
}

bool OnlineSession::StopRecording() {
  Menu["RecMenuItem"].enabled = false;
  Menu["PauseMenuItem"].enabled = false;
  Menu["StopMenuItem"].enabled = false;
  Menu["CloseMenuItem"].enabled = true;
  Menu["RecSettingsItem"].enabled = true;
  // The recording ended: the window may go offline again (the recording start greyed the item).
  Menu["OnlineMenuItem"].enabled = true;
  // Without a sample the session ends in Online, not Stopped, and still returns true; callers have
  // to look at state_ to tell the two apart.
  if (ring_.Count() == 0) {
    state_ = OnlineState::Online;
    Menu["RecMenuItem"].enabled = true;
    host_.SetStatus(0, kNoSampleRecordedText);
    no_sample_said_ = true;
    host_.SetStatus(1, "");
    host_.SetStatus(2, "Stopped");
    host_.SendEvent(OnlineState::Online);
    return true;
  }
  measurement_.SavedTime = host_.NowDays();
  host_.SetStatus(2, "Saving...");
  const double period = measurement_.SampleInterval.Get(0);
  if (!OpenRecording(ring_, raw_size_, RecordingFile, !link_.synchronous, host_.NowDays(), period, measurement_,
                     &LastError)) {
    // The samples stay in the ring buffer; the user hears why.
    host_.ShowError(LastError, "Recording");
    return false;
  }
  // The host learns of the new data file before the Stopped event, so its handler already finds
  // the recording in place.
  host_.RecordingTaken();
  state_ = OnlineState::Stopped;
  host_.SetStatus(1, "");
  host_.SetStatus(2, "Stopped");
  host_.SendEvent(OnlineState::Stopped);
  return true;
}

// Asking for the current state succeeds without an event. Otherwise each case checks where it
// comes from and may call this method again for the states between: Recording to Offline runs
// through Stopped and Online, sending their events on the way.
bool OnlineSession::SetOnlineState(int32_t state) {
  if (state == state_) return true;
  if (state < OnlineState::Offline || state > OnlineState::Stopped) return false;
  switch (state) {
    case OnlineState::Offline:
      // The recording is taken over before the stream stops; if that fails, the change to Offline
      // ends here.
      if (state_ > OnlineState::Online && !SetOnlineState(OnlineState::Online)) return false;
      StopStreaming();
      state_ = OnlineState::Offline;
      host_.SetStatus(1, "");
      host_.SetStatus(2, "");
      // The menus are set before the event: the window shows them when the event comes, also when
      // the poll itself went offline (a lost link) and nothing else syncs them afterwards.
      Menu["CursorMenuItem"].enabled = Menu["LayoutMenuItem"].enabled = Menu["PrintMenuItem"].enabled = true;
      Menu["OnlineMenuItem"].checked = false;
      Menu["RecMenuItem"].enabled = false;
      Menu["RecSettingsItem"].enabled = true;
      host_.SendEvent(OnlineState::Offline);
      return true;
    case OnlineState::Online:
      if (state_ == OnlineState::Offline) {
        if (!StartStreaming()) return false;
        state_ = OnlineState::Online;
        Menu["CursorMenuItem"].enabled = Menu["LayoutMenuItem"].enabled = Menu["PrintMenuItem"].enabled = false;
        Menu["OnlineMenuItem"].checked = true;
        Menu["RecMenuItem"].enabled = Menu["RecSettingsItem"].enabled = true;
        host_.SetStatus(1, "");
        SetStatus2("Online", "Async-Online");
        // The counter's value from before the connection means nothing now, so the next record
        // starts afresh instead of counting as a jump.
        first_sample_ = true;
        counter_.Restart();
        sample_index_ = 0;
        host_.Redraw();
        host_.SendEvent(OnlineState::Online);
        // A reconnection from inside a poll does not poll again: a dead link would recurse.
        if (!polling_) {
          for (int k = 0; k < 10 && state_ == OnlineState::Online; ++k) {
            if (!Poll()) break;
          }
        }
        return true;
      }
      if (state_ == OnlineState::Recording || state_ == OnlineState::Break) {
        if (!SetOnlineState(OnlineState::Stopped)) return false;
        // StopRecording has already set the state and sent the Online event in this case; going on
        // would send it twice.
        if (state_ == OnlineState::Online) return true;  // nothing was recorded
      }
      state_ = OnlineState::Online;
      host_.SetStatus(1, "");
      SetStatus2("Online", "Async-Online");
      host_.SendEvent(OnlineState::Online);
      return true;
    case OnlineState::Recording: {
      // Cleared on every entry, also when resuming after a break, so an automatic stop has to be
      // set after this call.
      StopIndex = 0;
      if (ring_.Capacity == 0) return false;
      if (state_ == OnlineState::Offline && !SetOnlineState(OnlineState::Online)) return false;
      if (state_ == OnlineState::Stopped) return false;
      // Resuming keeps the ring buffer, the start time and the sample index, which went on
      // counting during the break because HandleRecord advances it in that state too.
      const bool resuming = state_ == OnlineState::Break;
      if (!resuming) {
        // The word on an earlier recording without a sample goes with the next one.
        if (no_sample_said_) host_.SetStatus(0, "");
        no_sample_said_ = false;
        ring_.Reset();
        sample_index_ = 0;
        first_sample_ = true;
        host_.Redraw();
        measurement_.StartTime = host_.NowDays();
      }
      state_ = OnlineState::Recording;
      Menu["CloseMenuItem"].enabled = Menu["OnlineMenuItem"].enabled = Menu["RecMenuItem"].enabled = false;
      Menu["PauseMenuItem"].enabled = true;
      Menu["RecSettingsItem"].enabled = false;
      SetStatus2("Recording", "Async-Recording");
      host_.SendEvent(OnlineState::Recording);
      return true;
    }
    case OnlineState::Break:
      // Streaming goes on in a break: samples are still decoded and shown, but HandleRecord stores
      // them only in the Recording state.
      if (state_ != OnlineState::Recording) return false;
      state_ = OnlineState::Break;
      Menu["RecMenuItem"].enabled = true;
      Menu["PauseMenuItem"].enabled = false;
      host_.SetStatus(2, "Break");
      host_.SendEvent(OnlineState::Break);
      return true;
    case OnlineState::Stopped:
      if (state_ != OnlineState::Recording && state_ != OnlineState::Break) return false;
      return StopRecording();
    default:
      return false;
  }
}

std::string OnlineSession::OnlineFailureText(OnlineWayBack way_back) const {
  const std::string why = logger_.FailureText(way_back);
  return why.empty() ? "Cannot go online: the logger cannot be opened." : "Cannot go online!\n" + why;
}

std::string OnlineSession::LostText() const {
  const std::string why = logger_.FailureText(OnlineWayBack::kRecordingOnline);
  return why.empty() ? "Connection to data source detached!" : "Connection to data source detached!\n" + why;
}

void OnlineSession::HandleRecord(const uint8_t* record) {
  uint32_t delta = counter_.Delta(record);
  // The counter runs faster than the samples by the divider: with divider 10, a step of 30 is 3
  // samples, two of them lost.
  if (link_.different_rate && link_.divider > 1) delta /= link_.divider;
  if (delta == 0) return;
  // A first sample has no predecessor to measure from, so it adds nothing to the index; a delta of
  // 0 from the counter itself was already turned away above.
  if (first_sample_) delta = 0;
  last_delta_ = delta;
  sample_index_ += delta;
  const uint32_t counter_bytes = link_.counter_width;
  if (raw_size_ > 0) std::copy(record + counter_bytes, record + counter_bytes + raw_size_, current_.Record.get());
  current_.SampleNumber = sample_index_;
  current_.Decode();
  if (state_ == OnlineState::Recording) {
    uint8_t* slot = ring_.NextSlot();
    if (slot == nullptr) {
      // A linear buffer is full: the recording is taken over first, then the link goes down. The
      // record that found no slot is neither stored nor shown.
      host_.SendEvent(10002);
      SetOnlineState(OnlineState::Stopped);
      SetOnlineState(OnlineState::Offline);
      return;
    }
    // The first sample is flagged in its slot as well, but only a real jump sets GapSeen.
    const bool gap = first_sample_ || delta > 1;
    if (gap && !first_sample_) ring_.GapSeen = true;
    slot[0] = gap ? 1 : 0;
    // Slot layout: flag in byte 0, sample index in bytes 1 to 4 with the lowest byte first (258
    // gives 2, 1, 0, 0), raw sample from byte 5. A slot therefore needs raw_size_ + 5 bytes.
    for (int k = 0; k < 4; ++k) slot[1 + k] = static_cast<uint8_t>(sample_index_ >> (8 * k));
    std::copy(current_.Record.get(), current_.Record.get() + raw_size_, slot + 5);
  }
  host_.SampleArrived(current_);
  first_sample_ = false;
  // Tested with >= because lost samples can jump over the exact index, say from 998 to 1001 with a
  // stop at 1000.
  if (state_ == OnlineState::Recording && StopIndex != 0 && sample_index_ >= StopIndex) {
    SetOnlineState(OnlineState::Stopped);
  }
}

PolledSamples OnlineSession::ReadPolled() {
  PolledSamples polled;
  if (state_ == OnlineState::Offline) {
    // Offline counts as a successful empty read, so that it is not taken for a lost link.
    polled.ok = true;
    return polled;
  }
  std::vector<uint8_t>& received = polled.received;
  bool& ok = polled.ok;
  if (link_.usb) {
    ok = logger_.ReadSamples(received);
    if (!ok && logger_.Reopen()) ok = logger_.ReadSamples(received);
  } else {
    ok = logger_.Read(received);
    if (!ok && logger_.Reopen()) {
      // After reopening, the sample is requested again before the second read, which would
      // otherwise wait for an answer nobody asked for.
      logger_.Request(link_.request);
      ok = logger_.Read(received);
    }
    if (ok) logger_.Request(link_.request);
  }
  return polled;
}

bool OnlineSession::HandlePolled(const PolledSamples& polled) {
  // The state may have changed between the read and this call; bytes read before going offline are
  // dropped.
  if (state_ == OnlineState::Offline) return true;
  // Marks a poll as running on every way out and restores the earlier value, so that a nested turn
  // does not clear the flag for the outer one.
  struct Polling {
    bool& flag;
    bool saved;
    explicit Polling(bool& f) : flag(f), saved(f) { flag = true; }
    ~Polling() { flag = saved; }
  } polling(polling_);
  const size_t record_size = link_.request.size();
  const std::vector<uint8_t>& received = polled.received;
  const bool ok = polled.ok;
  if (link_.usb) {
    caught_up_ = ok && received.size() < kSampleBlockHalf;
    // Only whole records are handed on.
    for (size_t at = 0; ok && record_size > 0 && at + record_size <= received.size(); at += record_size) {
      HandleRecord(received.data() + at);
    }
  } else if (ok) {
    uint8_t check = link_.request_xor;
    if (link_.counter_width != 1) {
      // Starting from the request's check value, the XOR over all received bytes must come to 0: 5
      // ^ 3 ^ 6 = 0 passes. A record that fails is skipped without treating the link as lost.
      for (uint8_t b : received) check ^= b;
    } else {
      check = 0;
    }
    if (check == 0 && received.size() >= link_.counter_width + raw_size_) HandleRecord(received.data());
  }
  if (ok) {
    host_.Polled();
    return true;
  }
  if (host_.HasEventFunction()) {
    host_.SendEvent(10001);
  } else {
    host_.ShowError(LostText(), "Offline Mode");
  }
  StopStreaming();
  // Samples in the ring buffer are saved and the session stays offline. With none to keep, it goes
  // offline and at once tries to connect again.
  if (ring_.Count() > 0) {
    SetOnlineState(OnlineState::Stopped);
    SetOnlineState(OnlineState::Offline);
  } else {
    SetOnlineState(OnlineState::Offline);
    SetOnlineState(OnlineState::Online);
    if (host_.HasEventFunction()) host_.Redraw();
  }
  // False even when the reconnection worked, which ends the loop of first polls in SetOnlineState.
  return false;
}

}  // namespace qv::chartwin
