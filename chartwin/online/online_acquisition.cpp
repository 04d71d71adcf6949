/*
 * Holds the parts of an online recording that need no window or port. PrepareOnlineLink turns the
 * wanted channels and rate into the logger's commands and the bytes that request a sample.
 * SampleCounter turns the counter at the head of a sample into the number of steps since the last
 * one. Records are kept in a tRingBuffer, each with five bytes in front of the raw sample, and
 * OpenRecording finally writes them to a file, oldest first, and hands that file to a measurement.
 * The ring is emptied only once everything has succeeded.
 */
#include "chartwin/online/online_acquisition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <fcntl.h>

#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "platform/desktop_text.h"
#include "platform/file_io.h"
#include "platform/c_numbers.h"
#include "platform/memory_status.h"

namespace qv::chartwin {

namespace {

// Lies above any one-byte channel code, so it cannot be mistaken for a real channel.
constexpr uint32_t kNotRecordable = 0x100;
constexpr uint8_t kRequestSample = 0xF6;
constexpr uint8_t kRequestStart = 0xFC;
constexpr uint8_t kRequestEnd = 0xFA;

}  // namespace

// ---- tRingBuffer ----------------------------------------------------------------------------------

void tRingBuffer::Free() {
  data_.reset();
  TotalBytes = 0;
  Capacity = 0;
  Reset();
}

bool tRingBuffer::Allocate(uint32_t record_size, uint64_t maximum_records, uint64_t reserve, uint64_t minimum,
                           uint64_t byte_limit) {
  // The old buffer goes first, so its memory can count as available again, and a failed allocation
  // leaves Capacity at 0, for which NextSlot returns null.
  Free();
  RecordSize = record_size;
  if (record_size == 0) return true;
  const uint64_t free_bytes = AvailablePhysicalMemory();
  uint64_t available = free_bytes > reserve ? free_bytes - reserve : 0;
  // The minimum wins over the reserve, and the byte limit below wins over the minimum. With 100 MB
  // free, a reserve of 200 MB and a minimum of 16 MB, 16 MB are used unless the limit is lower.
  if (available < minimum) available = minimum;
  if (byte_limit != 0) available = std::min(available, byte_limit);
  uint64_t capacity = available / record_size;
  if (maximum_records != 0) capacity = std::min(capacity, maximum_records);
  // At least one record, even if the limit is smaller than a record; a capacity of 0 would mean
  // that there is no buffer.
  capacity = std::max<uint64_t>(capacity, 1);
  const uint64_t bytes = capacity * record_size;  // no overflow: capacity <= available / record_size
  // Not zeroed: the buffer may take half the machine's memory, and its pages are only taken from the
  // machine as records are written (zeroing would take them all at once, slowly); only written
  // records are read.
  data_.reset(new (std::nothrow) uint8_t[bytes]);
  if (data_ == nullptr) return false;
  Capacity = capacity;
  TotalBytes = bytes;
  return true;
}

void tRingBuffer::Reset() {
  WriteIndex = 0;
  Wraps = 0;
  Full = false;
  GapSeen = false;
}

// Hands out the place for the next record and counts it at once, so the caller must fill the slot
// before the record is read. Returns null when there is no buffer or a buffer that stops when full
// has filled up. A ring that has already wrapped goes on wrapping, whatever StopWhenFull says.
uint8_t* tRingBuffer::NextSlot() {
  if (Full || Capacity == 0) return nullptr;
  uint8_t* slot = data_.get() + WriteIndex * RecordSize;
  if (++WriteIndex == Capacity) {
    if (Wraps != 0) {
      // Skips 0 when the count overflows, because 0 means that the buffer has never wrapped and
      // GetRecord would then hide the older records.
      Wraps = Wraps + 1 == 0 ? 1 : Wraps + 1;
      WriteIndex = 0;
    } else if (StopWhenFull) {
      // WriteIndex stays equal to Capacity here, so GetRecord still reaches every record.
      Full = true;
    } else {
      Wraps = 1;
      WriteIndex = 0;
    }
  }
  return slot;
}

const uint8_t* tRingBuffer::GetRecord(uint64_t i) const {
  if (data_ == nullptr) return nullptr;
  if (Wraps == 0) return i < WriteIndex ? data_.get() + i * RecordSize : nullptr;
  if (i >= Capacity) return nullptr;
  // After a wrap the next slot to write holds the oldest record, so i counts from there. With a
  // capacity of 3 and records 0 to 4 written, the slots hold 3, 4, 2 and WriteIndex is 2; i = 0
  // gives record 2 and i = 2 gives record 4.
  return data_.get() + ((WriteIndex + i) % Capacity) * RecordSize;
}

uint64_t RingBufferByteLimit() {
  const int32_t mib = ReadSettingInteger("Options\\OnlineRecording", "", "RingBufferLimitMB", 0);
  // Widened before the shift, since 4096 MB and more do not fit into 32 bits. Zero or a negative
  // setting falls back to half the available memory.
  if (mib > 0) return static_cast<uint64_t>(mib) << 20;
  return AvailablePhysicalMemory() / 2;
}

uint64_t MaximumRecords(bool use_duration, double duration_s, bool use_size, double size_kib, double period_s,
                        uint32_t raw_record_size) {
  auto whole = [](double v) -> uint64_t {
    // Written this way round so that not-a-number gives 0 as well. Values near 2^64 are capped,
    // because converting a double that does not fit is undefined.
    if (!(v > 0)) return 0;
    return v >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(v);
  };
  uint64_t maximum = 0;
  // Rounds to the nearest count and adds one for the sample at time zero: 10 s at 0.1 s gives
  // 101.5, cut to 101.
  if (use_duration && period_s > 0) maximum = whole(duration_s / period_s + 1.5);
  // Replaces the count from the duration if both are set. The 5 are the bytes in front of each raw
  // sample: 100 KiB with 8-byte samples gives 102400 / 13 = 7876 records.
  if (use_size) maximum = whole(size_kib * 1024) / (uint64_t{raw_record_size} + 5);
  return maximum;
}

// ---- the link -------------------------------------------------------------------------------------

OnlineLink PrepareOnlineLink(const OnlineLinkInput& in) {
  OnlineLink link;
  link.channels = in.channels;
  const uint32_t n = static_cast<uint32_t>(in.channels.size());
  const bool f6b = in.driver_name == "F6B";
  // 1. A rate of its own for asynchronous sampling, paced by the device's clock timer: without one
  // (no channel, or no period) the samples follow the device's own sample rate.
  link.sample_period_s = in.sample_period_s;
  const bool wants_rate = in.use_different_rate && in.different_rate_s != 0;
  link.no_clock_timer = wants_rate && (in.async_time_channel == 0 || !(in.timer_base_period_s > 0));
  if (wants_rate && !link.no_clock_timer) {
    link.different_rate = true;
    const double rate = std::min(in.different_rate_s, 1.0);
    // The timer only runs in whole multiples of its base period, so the wanted period, at most 1
    // s, is rounded to the nearest one. For 0.034 s on a base of 0.01 s the divider is 3 and the
    // real period 0.03 s; a divider of 0 is raised to 1.
    const double steps = std::floor(rate / in.timer_base_period_s + 0.5);
    link.divider = steps >= 1 ? (steps < 4294967295.0 ? static_cast<uint32_t>(steps) : 4294967295u) : 1;
    link.sample_period_s = in.timer_base_period_s * link.divider;
    if (n > 0) link.channels[0] = in.async_time_channel;
  } else if (n > 0) {
    link.channels[0] = in.sync_time_channel;
  }
  // 3-4. Synchronous unless asked otherwise; the kind of link.
  link.synchronous = !in.force_async && !(in.use_different_rate && !link.no_clock_timer);
  if (!in.port_name.empty() && in.port_name[0] == 'U') {
    link.usb = true;
    link.no_rate_limit = in.usb_baud_rate == 0;
  } else {
    link.no_rate_limit = !in.port_name.empty() && in.port_name[0] == 'L';
  }
  // 5. The logger must be able to send every sample in time.
  if (link.no_rate_limit) link.synchronous = false;
  // The period must exceed 15 * (2n + 1) / link_rate. With four channels at 9600 that is 15 * 9 /
  // 9600, about 0.014 s: a period of 0.02 s stays synchronous, 0.01 s does not. A link rate of 0
  // skips the test.
  if (in.link_rate != 0 && !(link.sample_period_s > 1.5 * 10.0 * (2.0 * n + 1) / in.link_rate)) {
    link.synchronous = false;
  }
  if (n > in.max_online_channels) link.synchronous = false;
  if (f6b) link.synchronous = false;
  // 6. The channel list: the count, then the channel codes of the value signals.
  bool overflow = false;
  for (uint32_t i = 1; i < n; ++i) {
    link.channel_list[i] = static_cast<uint8_t>(link.channels[i] & 0xFF);
    // The list takes at most 60 entries including the count. A longer one is dropped as a whole,
    // which leaves the count at 0, so only "AZ" is sent below and samples are requested one by
    // one.
    if (i >= 60) {
      overflow = true;
      break;
    }
  }
  if (overflow) {
    link.synchronous = false;
    std::memset(link.channel_list, 0, sizeof link.channel_list);
  } else {
    link.channel_list[0] = static_cast<uint8_t>(n);
  }
  // 7. The commands that load the list into the logger.
  const uint32_t count = link.channel_list[0];
  // The list goes out in words of four bytes, rounded up, with the lowest byte first. For n = 3
  // and the codes 0x61 and 0x62 the bytes 03 61 62 00 become "A1 626103".
  const uint32_t words = (count + 3) / 4;
  for (uint32_t j = 0; j < words; ++j) {
    const uint8_t* w = link.channel_list + 4 * j;
    const unsigned long word = static_cast<unsigned long>(w[0]) | static_cast<unsigned long>(w[1]) << 8 |
                               static_cast<unsigned long>(w[2]) << 16 | static_cast<unsigned long>(w[3]) << 24;
    link.commands.push_back(FormatC("A%X %lX", j + 1, word));
  }
  link.commands.push_back("AZ");
  link.counter_width = 2;
  // Requested sample by sample, the time signal is a counter the device must have: channel 0 is none.
  link.no_time_channel = !link.synchronous && n > 0 && link.channels[0] == 0;
  // 8. The sample request.
  if (link.synchronous) {
    if (link.usb) {
      link.request.assign(2 * count, kRequestSample);
      if (!link.request.empty()) link.request[0] = kRequestStart;
    } else {
      link.request.assign(2 * count + 1, kRequestSample);
      link.request[0] = kRequestStart;
      link.request.back() = kRequestEnd;
    }
  } else {
    // Two bytes for each channel and an end byte. USB needs no end byte, and F6B has a one-byte
    // counter, so its request is two bytes shorter.
    size_t length = 2 * size_t{n} + 1;
    if (f6b) {
      length -= 2;
      link.counter_width = 1;
    } else if (link.usb) {
      length -= 1;
    }
    link.request.assign(length, kRequestSample);
    if (!f6b && !link.usb && !link.request.empty()) link.request.back() = kRequestEnd;
    for (uint32_t i = 0; i < n; ++i) {
      if (!f6b && link.channels[i] < 0x60) link.channels[i] = kNotRecordable;
      // Each code sits at the first byte of its value and the filler after it fetches the rest.
      // With two channels the codes are at 0 and 2; for F6B they are at 0 and 1, since the counter
      // before them takes one byte.
      const size_t at = f6b && i > 0 ? 2 * size_t{i} - 1 : 2 * size_t{i};
      if (at < link.request.size()) link.request[at] = static_cast<uint8_t>(link.channels[i] & 0xFF);
    }
  }
  if (link.no_time_channel) link.channels[0] = kNotRecordable;
  if (std::any_of(link.channels.begin(), link.channels.end(), [](uint32_t c) { return c == kNotRecordable; })) {
    // One channel that cannot be recorded voids the whole request, because leaving it out would
    // shift the values after it.
    link.request.clear();
  }
  // 9. The check byte of links with a rate limit.
  if (!link.no_rate_limit) {
    for (uint8_t b : link.request) link.request_xor ^= b;
  }
  return link;
}

// ---- the counter ----------------------------------------------------------------------------------

uint32_t SampleCounter::Delta(const uint8_t* record) {
  if (width_ == 2) {
    const uint16_t counter = static_cast<uint16_t>(record[0] | record[1] << 8);
    // The difference is taken modulo 65536, so an overflow of the counter does no harm: from
    // 0xFFFE to 0x0001 is 3.
    const uint32_t delta = static_cast<uint16_t>(counter - last_);
    // A step this large is more likely a misread or backward counter: from 100 to 99 gives 65535.
    // It is reported as 0 and last_ is kept, so the next good sample still covers the whole
    // distance. After three such steps the next one is believed.
    if (delta > 0x4000 && glitches_ < 3) {
      ++glitches_;
      return 0;
    }
    if (delta > 0x4000) glitches_ = 0;
    if (delta != 0) last_ = counter;
    return delta;
  }
  const uint8_t counter = record[0];
  const uint32_t delta = static_cast<uint8_t>(counter - static_cast<uint8_t>(last_ & 0xFF));
  // The one-byte counter follows the same rule with a limit of 192 steps, but only one doubtful
  // step is passed over before the next is believed.
  if (delta > 0xC0) {
    if (glitches_ == 0) {
      glitches_ = 1;
      return 0;
    }
    glitches_ = 0;
  }
  if (delta != 0) last_ = counter;
  return delta;
}

// ---- taking a recording over ----------------------------------------------------------------------

bool OpenRecording(tRingBuffer& ring, uint32_t raw_record_size, const std::string& path, bool asynchronous,
                   double now_days, double period_s, tMeasurement& measurement, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  const uint64_t records = ring.Count();
  const int fd = OpenFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("The recording file \"" + TextFromDesktopName(DesktopName(path)) + "\" cannot be created.");
  constexpr size_t kChunk = 1 << 20;
  std::vector<uint8_t> chunk;
  // Room for one sample beyond the limit, so that adding a sample before the flush never
  // reallocates.
  chunk.reserve(kChunk + raw_record_size);
  bool written = true;
  auto put = [&](const uint8_t* sample) {
    chunk.insert(chunk.end(), sample, sample + raw_record_size);
    if (chunk.size() >= kChunk) {
      written = written && WriteAll(fd, chunk.data(), chunk.size()).ok;
      chunk.clear();
    }
  };
  uint64_t samples = 0, missing = 0, max_block = 0, first_missing = 0;
  bool any_missing = false;
  uint32_t first_index = 0, reference = 0;
  const uint8_t* previous = nullptr;
  for (uint64_t i = 0; i < records && written; ++i) {
    const uint8_t* record = ring.GetRecord(i);
    // Bytes 1 to 4 hold the sample's index, lowest byte first; the raw sample starts at byte 5.
    const uint32_t index = static_cast<uint32_t>(record[1] | record[2] << 8 | record[3] << 16) |
                           static_cast<uint32_t>(record[4]) << 24;
    if (i == 0) first_index = reference = index;
    const uint32_t gap = index - reference;
    if (gap >= 2 && previous != nullptr) {
      // Repeats the last received sample for each missing one, so that a sample's position in the
      // file still gives its time. From index 10 to 13 the gap is 3 and two copies are written.
      for (uint32_t k = 1; k < gap; ++k) put(previous + 5);
      samples += gap - 1;
      if (!any_missing) first_missing = index - first_index;
      any_missing = true;
      missing += gap - 1;
      max_block = std::max<uint64_t>(max_block, gap - 1);
    }
    put(record + 5);
    ++samples;
    reference = index;
    previous = record;
  }
  if (written && !chunk.empty()) written = WriteAll(fd, chunk.data(), chunk.size()).ok;
  // The file is closed after a failed write too, and an error on closing counts as a failure,
  // since some write errors only show up then.
  const bool closed = CloseFile(fd) == 0;
  if (!written || !closed) {
    return fail("The recording could not be written to \"" + TextFromDesktopName(DesktopName(path)) +
                "\" (the disk may be full); it is kept in memory.");
  }
  const uint64_t bytes = samples * raw_record_size;
  // The measurement stores both numbers in 32 bits. Returning here, before the ring is reset,
  // keeps the records in memory.
  if (samples > UINT32_MAX || bytes > UINT32_MAX) return fail("The recording is too large for one measurement.");
  if (any_missing) {
    measurement.Properties[tVariant("Info.FirstMissingSample")] = tVariant::Number(static_cast<double>(first_missing));
    measurement.Properties[tVariant("Info.MissingSampleCount")] = tVariant::Number(static_cast<double>(missing));
    measurement.Properties[tVariant("Info.MaxMissingSampleBlockSize")] = tVariant::Number(static_cast<double>(max_block));
  }
  if (asynchronous) measurement.Properties[tVariant("Info.Asynchronous")] = tVariant::Number(1);
  // Read before Reset, which clears Wraps.
  const bool wrapped = ring.Wraps != 0;
  ring.Reset();
  measurement.SampleCount = static_cast<uint32_t>(samples);
  // After a wrap the oldest samples are gone, so the start is counted back from now: 8641 samples
  // at 10 s begin 8640 * 10 / 86400 = 1 day ago.
  if (wrapped && samples > 0) measurement.StartTime = now_days - static_cast<double>(samples - 1) * period_s / 86400;
  measurement.Data.DataFileName = path;
  measurement.Data.DataOffset = 0;
  measurement.Data.DataSize = static_cast<uint32_t>(bytes);
  measurement.Data.OwnsDataFile = true;
  return true;
}

}  // namespace qv::chartwin
