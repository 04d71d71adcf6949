// What online acquisition computes without a logger: the ring buffer that keeps a recording in
// memory, the link set-up (synchronous or asynchronous streaming, the channel list and its commands,
// the sample request and its check byte), the sample counter that tells lost samples from glitches,
// and the size of a recording's buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv::chartwin {

class tRingBuffer {
 public:
  // Frees the old storage. Record size 0: none. Otherwise the capacity is what fits into the free
  // physical memory less the reserve (at least the minimum), no more than maximum_records (0: no
  // limit) and no more than the byte limit, at least one record; the storage is zeroed. Sizes are
  // 64-bit. False when the storage cannot be allocated (capacity 0 then).
  bool Allocate(uint32_t record_size, uint64_t maximum_records, uint64_t reserve, uint64_t minimum,
                uint64_t byte_limit);
  void Free();
  void Reset();
  // The slot for the next record, or null when a linear buffer is full.
  uint8_t* NextSlot();
  // Record i counted from the oldest; null out of range.
  const uint8_t* GetRecord(uint64_t i) const;
  uint64_t Count() const { return Wraps != 0 ? Capacity : WriteIndex; }

  uint64_t TotalBytes = 0;
  uint32_t RecordSize = 0;
  uint64_t Capacity = 0;
  uint64_t WriteIndex = 0;
  uint32_t Wraps = 0;
  bool StopWhenFull = false;
  bool Full = false;
  bool GapSeen = false;

 private:
  std::unique_ptr<uint8_t[]> data_;
};

// The byte limit of a recording's buffer: the setting "RingBufferLimitMB" of "Options\OnlineRecording"
// in MiB, else half of the free physical memory.
uint64_t RingBufferByteLimit();

// Records a recording may hold: 0 without a limit; from the longest duration
// (trunc(duration / period + 1.5)), replaced by the size limit in KiB when that is set.
uint64_t MaximumRecords(bool use_duration, double duration_s, bool use_size, double size_kib, double period_s,
                        uint32_t raw_record_size);

// What the link set-up reads.
struct OnlineLinkInput {
  std::string port_name;    // "U..." USB, "L..." parallel, else serial
  std::string driver_name;  // "F6B" changes the request layout
  uint32_t usb_baud_rate = 0;
  uint32_t link_rate = 0;   // bits per second; 0 unknown
  double sample_period_s = 0;
  double timer_base_period_s = 0;
  uint32_t max_online_channels = 0;
  uint32_t sync_time_channel = 0;
  uint32_t async_time_channel = 0;
  bool force_async = false;
  bool use_different_rate = false;
  double different_rate_s = 0;
  std::vector<uint32_t> channels;  // channel code of each signal, the time signal first
};

struct OnlineLink {
  bool usb = false;
  bool no_rate_limit = false;
  bool synchronous = false;
  bool different_rate = false;
  // A rate of its own was asked for, but the device has no clock timer to pace it (no channel or no
  // period): the samples follow the device's sample rate (NoClockTimerText says so).
  bool no_clock_timer = false;
  // Requested sample by sample, the samples need the device's counter as their time channel; the
  // device has none (no sample counter, and no clock timer in use): no request can be made
  // (NoSampleCounterText says so).
  bool no_time_channel = false;
  uint32_t divider = 1;
  double sample_period_s = 0;     // the period in use (changed by a different rate)
  std::vector<uint32_t> channels;  // as given, the time channel set, 0x100 for what a request cannot hold
  uint8_t channel_list[64] = {};
  std::vector<std::string> commands;
  std::vector<uint8_t> request;   // empty: no online display possible
  uint8_t request_xor = 0;
  uint32_t counter_width = 2;     // 2: 16-bit counters, 1: 8-bit counters
};

OnlineLink PrepareOnlineLink(const OnlineLinkInput& in);

// What the window says when a device without a clock timer is asked for a sample rate of its own.
inline constexpr const char* kNoClockTimerText =
    "Asynchronous Sample Rate not possible: the device has no clock timer. Samples follow the device's sample "
    "rate.";
// What the window says when a recording ends without a single sample: nothing is kept to save.
inline constexpr const char* kNoSampleRecordedText = "No sample was recorded: there is nothing to save.";

// Why a device that has no counter to number its samples cannot be shown online.
inline constexpr const char* kNoSampleCounterText =
    "Online display not possible: the device's description names no sample counter (and no clock timer for a "
    "sample rate of its own) to number the samples. The signals are shown without a connection.";

// Tells from each record's counter how many samples have passed since the last one; a jump too large
// for the counter's width is taken for a glitch and ignored a few times before it is believed.
class SampleCounter {
 public:
  explicit SampleCounter(uint32_t width = 2) : width_(width) {}
  // Samples since the last accepted record (0: none, or an ignored glitch). Accepted records become
  // the last.
  uint32_t Delta(const uint8_t* record);
  void Restart() {
    last_ = 0xFFFF;
    glitches_ = 0;
  }
  uint16_t Last() const { return last_; }

 private:
  uint32_t width_;
  uint16_t last_ = 0xFFFF;
  uint32_t glitches_ = 0;
};

}  // namespace qv::chartwin

namespace qv {
class tMeasurement;
}

namespace qv::chartwin {

// Takes a stopped recording over into the measurement: the ring buffer's samples go into the file at
// path from offset 0, lost samples filled with the sample before them (and counted in the
// "Info." properties), every write and the close checked. Only after that succeeded are the ring
// buffer reset and the measurement's sample count, data file (owned) and properties set; a failure
// leaves both as they were and says why. now_days: the date-time of the stop; period_s: the sample
// period, which dates the start of a wrapped buffer back.
bool OpenRecording(tRingBuffer& ring, uint32_t raw_record_size, const std::string& path, bool asynchronous,
                   double now_days, double period_s, tMeasurement& measurement, std::string* error = nullptr);

}  // namespace qv::chartwin
