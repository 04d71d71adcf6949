// The Kurvoskriber ".xy" export: the fixed parts every such file has (kurvoskriber_layout.h) with
// one channel record per signal, then one display record per signal after block 2, the record list,
// and each raw sample record behind a flag byte and its record index. All numbers little-endian.
#include <array>
#include <exception>

#include "app/exchange/export_output_internal.h"
#include "app/exchange/export_writers.h"
#include "deviceops/paramexport/kurvoskriber_layout.h"
#include "model/files/binary_file.h"
#include "model/files/disk_space.h"
#include "platform/byte_order.h"

namespace qv::app {

namespace {

constexpr size_t kXyBufferSize = 1 << 20;

// Signal kinds the display records tell apart.
constexpr uint32_t kKindTimeSignal = 1;

// Sizes of what this export adds to the fixed parts, and of the file without its data records.
constexpr uint32_t kDisplayRecordSize = 34;
constexpr uint32_t kDataRecordHead = 5;  // first-record flag and record index
constexpr uint64_t kFixedFileSize = 1958;
constexpr uint64_t kFileSizePerSignal = 268;

constexpr std::array<uint32_t, 8> kPaletteA = {0x40FF00, 0x00C000, 0xFF00FF, 0xC000C0,
                                               0xFFFF80, 0xC0C040, 0x808000, 0x404000};
constexpr std::array<uint32_t, 3> kPaletteB = {0x0000C0, 0xFF0000, 0x800000};

// A scaling point's electrical value as the recorder expects it: raw, unless the measurement leaves
// factor and offset out anyway.
double RawScalePoint(double x, const tMeasSignal& s, bool ignore_calibration) {
  if (ignore_calibration || s.Factor == 0.0) return x;
  return (x - s.Offset) / s.Factor;
}

KurvoskriberChannel ChannelOf(const tMeasSignal& s, bool ignore_calibration) {
  KurvoskriberChannel c;
  c.sample_width = XySampleWidth(s);
  c.channel = s.Channel;
  c.type_code = XyTypeCode(s);
  c.flags = XySignalFlags(s);
  const uint32_t full_scale_bits = 8 * (c.sample_width % 4);
  c.full_scale = static_cast<double>((uint64_t{1} << full_scale_bits) - 1);
  // ScalePoints hold physical 1, electrical 1, physical 2, electrical 2: raw is electrical.
  c.raw0 = RawScalePoint(s.ScalePoints[1], s, ignore_calibration);
  c.raw1 = RawScalePoint(s.ScalePoints[3], s, ignore_calibration);
  c.phys0 = s.ScalePoints[0];
  c.phys1 = s.ScalePoints[2];
  c.minimum = s.Minimum;
  c.maximum = s.Maximum;
  c.name = s.Name;
  c.unit = s.Unit;
  return c;
}

// Axis, colour and slot flag of each display record, in signal order.
class DisplayLayout {
 public:
  struct Entry {
    uint16_t axis;
    uint32_t colour;
    uint16_t takes_slot;
  };

  Entry Next(const tMeasSignal& s) {
    Entry e{0, Colour(s), 0};
    if (index_++ == 0) {
      e.axis = 3;
      e.takes_slot = 1;
      return e;
    }
    if (slot_used_[0] && s.Unit == slot_unit_[0]) {
      e.axis = 1;
    } else if (slot_used_[1] && s.Unit == slot_unit_[1]) {
      e.axis = 2;
    } else {
      for (int slot = 0; slot < 2; ++slot) {
        if (slot_used_[slot]) continue;
        slot_used_[slot] = true;
        slot_unit_[slot] = s.Unit;
        e.axis = static_cast<uint16_t>(slot + 1);
        e.takes_slot = 1;
        break;
      }
    }
    return e;
  }

 private:
  uint32_t Colour(const tMeasSignal& s) {
    switch (s.Kind) {
      case 0:
        previous_ = next_a0_ < kPaletteA.size() ? kPaletteA[next_a0_] : 0;
        ++next_a0_;
        break;
      case 4:
        previous_ = next_a4_ < kPaletteA.size() ? kPaletteA[next_a4_] : 0;
        ++next_a4_;
        break;
      case 2:
        previous_ = next_b_ < kPaletteB.size() ? kPaletteB[next_b_] : 0;
        ++next_b_;
        break;
      case kKindTimeSignal:
        previous_ = 0;
        break;
      default:
        break;  // the colour of the record before
    }
    return previous_;
  }

  uint32_t index_ = 0;
  bool slot_used_[2] = {false, false};
  std::string slot_unit_[2];
  size_t next_a0_ = 0, next_a4_ = 0, next_b_ = 0;
  uint32_t previous_ = 0;
};

void WriteDisplayRecords(ByteWriter& w, const tMeasurement& m) {
  DisplayLayout layout;
  for (size_t j = 0; j < m.Signals.size(); ++j) {
    const tMeasSignal& s = m.Signals[j];
    const DisplayLayout::Entry e = layout.Next(s);
    const bool first = j == 0;
    w.U16(static_cast<uint16_t>(j));
    w.U16(e.axis);
    w.U16(first ? 0 : 2);
    const bool swapped = s.Minimum > s.Maximum;
    w.F64(swapped ? s.Maximum : s.Minimum);
    w.F64(swapped ? s.Minimum : s.Maximum);
    w.U16(first ? 0 : 1);
    w.U32(e.colour);
    w.U16(0);
    w.U16(35);
    w.U16(e.takes_slot);
  }
}

// Everything in front of the data block's length.
std::string BuildHeaders(const tMeasurement& m, uint32_t records) {
  const size_t n = m.Signals.size();
  std::string bytes;
  bytes.reserve(kFixedFileSize + kFileSizePerSignal * n);
  ByteWriter w(bytes);
  WriteKurvoskriberHeader(w);

  const size_t length_at = w.size();
  w.U32(0);
  w.U16(1);
  WriteKurvoskriberDeviceRecord(w, m.DevicePort, m.DeviceId, static_cast<uint16_t>(n));
  for (const tMeasSignal& s : m.Signals) WriteKurvoskriberChannelRecord(w, ChannelOf(s, m.IgnoreCalibration));
  StoreLE32(bytes.data() + length_at, static_cast<uint32_t>(w.size() - length_at - 4));

  w.U32(static_cast<uint32_t>(kKurvoskriberBlock2Size + kDisplayRecordSize * n));
  WriteKurvoskriberBlock2(w, m.Comment, static_cast<uint16_t>(n));
  WriteDisplayRecords(w, m);
  w.U32(0);

  w.U32(static_cast<uint32_t>(6 + 2 * n));
  w.U32(records);
  w.U16(static_cast<uint16_t>(n));
  for (size_t j = 0; j < n; ++j) w.U16(static_cast<uint16_t>(j));
  return bytes;
}

// The recorder takes the record index for the time signal and needs a width for every other signal.
bool SignalsFitTheFormat(const tMeasurement& m) {
  if (m.Signals.empty() || m.Signals[0].DataType != SampleType::Counter) return false;
  for (size_t j = 0; j < m.Signals.size(); ++j) {
    const tMeasSignal& s = m.Signals[j];
    if (j != 0 && s.DataType == SampleType::Counter) return false;
    if (XySampleWidth(s) == 0) return false;
  }
  return true;
}

// The data records, then the file written out and put in place behind the same progress window.
bool WriteDataRecordsAndCommit(detail::ExportOutput& out, tBinaryFile& source, uint32_t record_size,
                               uint32_t records, bool* cancelled) {
  detail::RecordProgress progress("converted", records, 1024);
  const size_t stride = kDataRecordHead + size_t{record_size};
  const bool written = progress.Run([&] {
    for (uint32_t i = 0; i < records; ++i) {
      if (!progress.Step(i, i)) break;
      if (stride <= kXyBufferSize) {
        char* p = out.Reserve(stride);
        if (!p) return false;
        p[0] = i == 0 ? 1 : 0;
        StoreLE32(p + 1, i);
        if (!source.Read(p + kDataRecordHead, record_size)) {
          progress.Cancel();
          break;
        }
        out.Advance(p + stride);
      } else {
        // A record larger than the output buffer goes through one of its own.
        std::string record(stride, '\0');
        record[0] = i == 0 ? 1 : 0;
        StoreLE32(record.data() + 1, i);
        if (!source.Read(record.data() + kDataRecordHead, record_size)) {
          progress.Cancel();
          break;
        }
        if (!out.Put(record.data(), stride)) return false;
      }
    }
    return !progress.Cancelled() && out.ok() && out.Commit(progress);
  });
  if (cancelled) *cancelled = !written && progress.UserCancelled();
  return written;
}

}  // namespace

uint16_t XySampleWidth(const tMeasSignal& s) {
  switch (s.DataType) {
    case SampleType::Counter: return 4;
    case SampleType::U8: case SampleType::U8Alt: case SampleType::I8: case SampleType::I8Alt: return 1;
    case SampleType::U16: case SampleType::I16: return 2;
    case SampleType::U32: case SampleType::I32: case SampleType::Single: return 4;
    case SampleType::Double: return 8;
    case SampleType::Extended: return 10;
    default: return 0;
  }
}

uint16_t XyTypeCode(const tMeasSignal& s) {
  switch (s.DataType) {
    case SampleType::I8: case SampleType::I8Alt: return 129;
    case SampleType::I16: return 130;
    case SampleType::I32: return 132;
    case SampleType::Single: return 5;
    default: return XySampleWidth(s);
  }
}

uint16_t XySignalFlags(const tMeasSignal& s) {
  uint16_t flags = 0;
  if (s.Flags & tMeasSignal::kNeverDecreasing) {
    flags = 1;
  } else if (s.Flags & tMeasSignal::kNeverIncreasing) {
    flags = 2;
  }
  if (s.Kind == kKindTimeSignal) flags |= 16;
  if (s.DataType == SampleType::Counter) flags |= 0x800;
  return flags;
}

bool WriteXyExport(const tMeasurement& m, const std::string& fileName, bool* cancelled) {
  if (cancelled) *cancelled = false;
  const uint64_t n = m.Signals.size();
  const uint64_t record_size = m.RowSize();
  const uint64_t records = m.RowCount();  // 0 when all signals are computed: headers only
  const uint64_t data_length = (record_size + kDataRecordHead) * records;
  const uint64_t file_size = kFixedFileSize + kFileSizePerSignal * n + data_length;
  // Counts and lengths are 16 and 32 bits wide in the file.
  if (n > UINT16_MAX || record_size > UINT32_MAX - kDataRecordHead || file_size > UINT32_MAX) return false;

  if (!CheckDiskSpace(fileName, RoundToClusterSize(fileName, static_cast<uint32_t>(file_size)))) return false;
  detail::ExportOutput out(fileName, kXyBufferSize);
  if (!out.ok()) return false;
  const std::string headers = BuildHeaders(m, static_cast<uint32_t>(records));
  if (!out.Put(headers.data(), headers.size())) return false;

  tBinaryFile source;
  if (!source.OpenRead(m.Data.DataFile())) return false;
  source.Seek(static_cast<int32_t>(m.Data.DataOffset), 0);
  if (!source.Ok() || !SignalsFitTheFormat(m)) return false;

  unsigned char length[4];
  StoreLE32(length, static_cast<uint32_t>(data_length));
  if (!out.Put(length, 4)) return false;
  try {
    return WriteDataRecordsAndCommit(out, source, static_cast<uint32_t>(record_size), static_cast<uint32_t>(records),
                                     cancelled);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qv::app
