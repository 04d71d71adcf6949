/*
 * Fills one description from logger memory in a single forward pass, where later steps depend on
 * fields set by earlier ones. Raw blocks come in through a small reader that records the fault,
 * and a failed block read ends the pass with what was gathered so far. Block records and the
 * whole-memory record are repaired before sizes, row counts and ring pieces are computed from
 * them, because that arithmetic is unsigned and relies on ordered pointers. Time stamps come last,
 * since they need the channel counts, the sample interval, the frame sizes and the rows of the
 * blocks. The description counts as complete only when that last step succeeds.
 */
#include "deviceops/readout/memory_description.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace qv {

namespace LM = LoggerMemory;

// Repairs in place, so that afterwards begin <= write pointer <= end holds for both areas,
// whatever the result. For a ring-buffer memory with begin 100, end 200 and pointer 250, the
// pointer becomes 100, Wrapped becomes 1 and the result is false.
bool ValidateBlockRecord(MX40BlockData2& r, bool whole_memory, bool ring_buffer) {
  bool valid = true;
  const auto out_of_range = [&](uint32_t& pointer, uint32_t begin, uint32_t end) {
    // The end itself is a legal position: an area filled exactly to its end leaves the pointer
    // there.
    if (pointer >= begin && pointer <= end) return;
    valid = false;
    if (whole_memory && !ring_buffer) {
      pointer = end;  // memory full
      return;
    }
    // With the pointer back at the begin, Wrapped must be non-zero, or the area would count as
    // empty instead of full. A non-zero value is kept as it was.
    pointer = begin;
    if (r.Wrapped == 0) r.Wrapped = 1;
  };
  // The area is collapsed to empty before the pointer check, as no pointer could lie inside a
  // reversed range.
  if (r.FastBegin > r.FastEnd) {
    r.FastEnd = r.FastBegin;
    valid = false;
  }
  out_of_range(r.FastWritePointer, r.FastBegin, r.FastEnd);
  if (r.SlowBegin > r.SlowEnd) {
    r.SlowEnd = r.SlowBegin;
    valid = false;
  }
  // A pointer into an empty slow area carries no information, so it is reset without making the
  // record invalid. The fast area has no such exception.
  if (r.SlowBegin != r.SlowEnd) {
    out_of_range(r.SlowWritePointer, r.SlowBegin, r.SlowEnd);
  } else {
    r.SlowWritePointer = r.SlowBegin;
  }
  return valid;
}

namespace {

// Keeps references to the client and the description, so both must outlive it.
class Reader {
 public:
  Reader(LoggerClient& client, uint32_t handle, tLoggerMemoryDescription& d)
      : client_(client), handle_(handle), d_(d) {}

  // Exactly size bytes from the address, or false (the description notes where it stopped).
  bool Block(uint32_t address, uint64_t size, std::string& data) {
    data.clear();
    if (size == 0) return true;
    // The size is checked before it is narrowed to 32 bits, and a short answer counts as a
    // failure. Callers can therefore index up to the requested size without checking again.
    if (size > UINT32_MAX || !client_.DevF6ReadBlock(handle_, address, static_cast<uint32_t>(size), data) ||
        data.size() != size) {
      data.clear();
      d_.Fault = "read failed at " + std::to_string(address);
      return false;
    }
    return true;
  }
  // A logger value; a failed read counts as 0.
  uint32_t Dword(const char* key) {
    uint32_t value = 0;
    if (!client_.DevF6GetDword(handle_, key, value)) value = 0;
    return value;
  }

 private:
  LoggerClient& client_;
  uint32_t handle_;
  tLoggerMemoryDescription& d_;
};

// The unsigned view keeps counts above 127 from turning negative. The pointer is good only until
// the string is changed or read into again.
const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The caller guarantees 28 readable bytes at p, or 32 with the time word.
MX40BlockData2 BlockRecordAt(const unsigned char* p, bool with_time) {
  MX40BlockData2 r;
  r.FastBegin = LoadLE32(p);
  r.FastEnd = LoadLE32(p + 4);
  r.SlowBegin = LoadLE32(p + 8);
  r.SlowEnd = LoadLE32(p + 12);
  r.FastWritePointer = LoadLE32(p + 16);
  r.SlowWritePointer = LoadLE32(p + 20);
  r.Wrapped = LoadLE32(p + 24);
  r.TimeWord = with_time ? LoadLE32(p + 28) : 0;
  return r;
}

// The file name without folder and extension; stored names may use either separator.
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The dot is searched after the folder is cut off, so a dot in a folder name does no harm. Only
  // the last extension goes: "data\run.v2.krx" gives "run.v2".
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

void SetStamps(tMeasTimeStampVector& target, const std::vector<tMeasTimeStamp>& stamps) {
  target.SetSize(stamps.size());
  for (size_t i = 0; i < stamps.size(); ++i) target[i] = stamps[i];
}

constexpr uint32_t kAddressMask = 0xFFFFFF;
constexpr uint32_t kRescueFlag = 1u << 30;
constexpr uint32_t kRestartFlag = 1u << 31;

// Time stamps from the time-stamp table or the block records. False when a time word holds an
// impossible date or time, which ends the reading.
bool ReadTimeStamps(tLoggerMemoryDescription& d, const tLoggerModel& model, const tMemoryDescriptionOptions& options,
                    int year) {
  // Despite the name this is the whole fast sample interval, divider times clock tick: a divider
  // of 4 with a 250 us tick gives 1000, and dt is 0.001 s.
  const double tick_us = d.FastSampleInterval.mantissa;  // microseconds
  const double dt = tick_us * 1e-6;
  // A slow stamp lies Ratio - 1 fast intervals after its fast stamp, expressed in days. With Ratio
  // 10 and dt 0.001 s that is 0.009 s.
  const double slow_offset = d.Ratio != 0 ? dt * (d.Ratio - 1) / 86400.0 : 0.0;
  std::vector<tMeasTimeStamp> fast, slow;
  const auto decode = [&](uint32_t word, double& time) {
    const std::optional<double> t = DecodeLoggerTimeStamp(word, year);
    if (!t) return false;
    time = *t;
    return true;
  };
  // Two bytes per fast channel. This is 0 without fast channels, so the code dividing by it first
  // checks NFast.
  const uint64_t row_bytes = 2ull * d.NFast;

  if (d.BlockHeader.BlockMode != 0 && d.BlockHeader.Blocks != 0) {
    uint32_t fast_row = 0, slow_row = 0;
    for (size_t i = 0; i < d.Blocks.size(); ++i) {
      const MX40BlockData2& b = d.Blocks[i];
      // A block without a usable time word still gets its stamp, with time 0, so stamps and blocks
      // stay in step. Blocks of 100 and 50 fast rows start at rows 0 and 100.
      tMeasTimeStamp f{fast_row, 0.0}, s{slow_row, 0.0};
      if (model.Version >= LM::kTimeStampVersion && b.TimeWord != 0 && d.NFast != 0) {
        uint64_t k = d.BlockInfos[i].FastRows;
        // In a wrapped block, the newer rows are counted up to the write pointer itself, because
        // the time word belongs to the last row written.
        if (b.Wrapped != 0) {
          const tRingPieces p = ComputeRingPieces(b, d.FastFrameSize, d.SlowRecordSize);
          k = (uint64_t(p.Fast1.Length) + uint32_t(b.FastWritePointer - b.FastBegin)) / row_bytes;
        }
        double t = 0;
        if (!decode(b.TimeWord, t)) return false;
        // The time word is that of row k, so the first row is k - 1 intervals earlier: 1001 rows
        // at 1 ms go back one second. The max keeps k = 0 from wrapping the unsigned subtraction.
        f.Time = t - dt * double(std::max<uint64_t>(k, 1) - 1) / 86400.0;
        s.Time = f.Time + slow_offset;
      }
      fast.push_back(f);
      slow.push_back(s);
      fast_row += d.BlockInfos[i].FastRows;
      slow_row += d.BlockInfos[i].SlowRows;
    }
    SetStamps(d.FastTimeStamps, fast);
    SetStamps(d.SlowTimeStamps, slow);
    return true;
  }

  // Having no stamps is not a fault; both lists simply stay empty.
  if (d.TimeStampEntries.empty() || d.NFast == 0) return true;
  const std::vector<MX40TimeStamp>& e = d.TimeStampEntries;
  const uint32_t fast_begin = d.WholeMemory.FastBegin;
  const tRingPieces pieces = ComputeRingPieces(d.WholeMemory, d.FastFrameSize, d.SlowRecordSize);
  const uint16_t mode = d.TimeStampHeader.Mode;
  // Row counted from the start of the fast area, for lists whose addresses need no ring mapping.
  // With begin 0x1000 and 8-byte rows, address 0x1020 is row 4.
  const auto plain_row = [&](uint32_t word) {
    return static_cast<uint32_t>(uint32_t((word & kAddressMask) - fast_begin) / row_bytes);
  };
  if (mode == 1) {
    for (const MX40TimeStamp& entry : e) {
      tMeasTimeStamp stamp{plain_row(entry.AddressWord), 0.0};
      if (!decode(entry.TimeWord, stamp.Time)) return false;
      fast.push_back(stamp);
    }
  } else if ((mode == 2 || mode == 3) && d.WholeMemory.Wrapped == 0 && options.RescueTimestamps) {
    for (const MX40TimeStamp& entry : e) {
      if (!(entry.AddressWord & kRescueFlag)) continue;
      tMeasTimeStamp stamp{plain_row(entry.AddressWord), 0.0};
      if (!decode(entry.TimeWord, stamp.Time)) return false;
      fast.push_back(stamp);
    }
  } else if (mode == 2 || mode == 3) {
    // Rows are numbered through the older piece first and then the newer one, so r1 is the number
    // of the first newer row.
    const uint64_t r1 = pieces.Fast1.Length / row_bytes;
    const uint64_t r2 = pieces.Fast2.Length / row_bytes;
    const uint64_t total_rows = r1 + r2;
    const auto is_zero = [&](size_t i) { return e[i].AddressWord == 0; };
    const auto address = [&](size_t i) { return e[i].AddressWord & kAddressMask; };
    // The last two zero entries, scanning from the end; the list's start stands in for a missing one.
    size_t z1 = 0, z2 = 0;
    bool found_last = false;
    for (size_t i = e.size(); i-- > 0;) {
      if (!is_zero(i)) continue;
      if (!found_last) {
        z1 = i;
        found_last = true;
      } else {
        z2 = i;
        break;
      }
    }
    // Skips zero entries and addresses below the older piece, but stops at the last zero entry.
    // For the list 0, A, B, 0, C with A below the older piece, reading starts at B.
    size_t start = z2;
    while (start < z1 && (is_zero(start) || address(start) < pieces.Fast1.Address)) ++start;

    bool first_seen = false;
    for (size_t i = start; i < e.size(); ++i) {
      if (is_zero(i)) continue;
      bool restart = false;
      if (!first_seen) {
        first_seen = true;
        // A restart flag is honoured on the first non-zero entry alone, and there only with two
        // signs before it: zero entries directly in front, plus one if the entry before those lies
        // below the write pointer. Otherwise the entry is dropped, as are later flagged entries.
        if (e[i].AddressWord & kRestartFlag) {
          size_t count = 0;
          size_t j = i;
          while (j > 0 && is_zero(j - 1)) {
            --j;
            ++count;
          }
          if (j > 0 && address(j - 1) < d.WholeMemory.FastWritePointer) ++count;
          if (count < 2) continue;
          restart = true;
        }
      } else if (e[i].AddressWord & kRestartFlag) {
        continue;
      }
      const uint32_t a = address(i);
      // An address below the older piece belongs to the newer one and is numbered after it. With
      // the older piece at 0x2000 holding 100 rows, the newer at 0x1000 and 8-byte rows, address
      // 0x1010 is row 102.
      const uint64_t row = a >= pieces.Fast1.Address
                               ? uint32_t(a - pieces.Fast1.Address) / row_bytes
                               : uint32_t(a - pieces.Fast2.Address) / row_bytes + r1;
      if (row >= total_rows) continue;
      tMeasTimeStamp stamp{static_cast<uint32_t>(row), 0.0};
      if (!decode(e[i].TimeWord, stamp.Time)) return false;
      if (restart) {
        // The stamp moves to sample 0 and its time goes back with it; rows 0 and 1 leave the time
        // unchanged.
        stamp.Time -= dt * double(std::max<uint64_t>(row, 1) - 1) / 86400.0;
        stamp.SampleIndex = 0;
      }
      fast.push_back(stamp);
    }
  }
  SetStamps(d.FastTimeStamps, fast);
  // Slow stamps derive from the fast ones by whole division: fast row 25 with Ratio 10 becomes
  // slow row 2.
  if (d.Ratio != 0) {
    for (tMeasTimeStamp stamp : fast) slow.push_back({stamp.SampleIndex / d.Ratio, stamp.Time + slow_offset});
    SetStamps(d.SlowTimeStamps, slow);
  }
  return true;
}

}  // namespace

// Returns early on failure with Fault set and Complete false; fields filled up to then keep their
// values.
void ReadMemoryDescription(LoggerClient& client, uint32_t handle, const tLoggerModel& model,
                           const tMemoryDescriptionOptions& options, tLoggerMemoryDescription& d) {
  // Everything but the valid flag starts afresh.
  const uint8_t valid = d.DescriptionValid;
  d = tLoggerMemoryDescription();
  d.DescriptionValid = valid;
  const int year = options.CurrentYear != 0 ? options.CurrentYear : CurrentYear();
  Reader read(client, handle, d);

  if (!read.Block(LM::kConfiguration, LM::kConfigurationSize, d.Configuration) ||
      !read.Block(LM::kIdentity, LM::kIdentitySize, d.Identity) ||
      !read.Block(LM::kWritePointers, LM::kWritePointersSize, d.WritePointers) ||
      !read.Block(LM::kHeader, LM::kHeaderSize, d.Header))
    return;
  const unsigned char* header = Bytes(d.Header);
  const uint32_t name_length = LoadLE16(header + 29);
  // The name length is checked before it is used as a read size and as an offset to what follows
  // the name.
  if (d.Header.compare(0, 5, "KoRaX") != 0 || LoadLE16(header + 5) != 0 || name_length > LM::kMaxFileNameLength) {
    d.Fault = "no valid measurement header";
    return;
  }
  // Stays 1 if a later read fails, so a valid description need not be complete. The channel count
  // check further down takes it back.
  d.DescriptionValid = 1;

  if (!read.Block(LM::kHeader + LM::kHeaderSize, name_length, d.ParameterFileName)) return;
  std::string length_word;
  if (!read.Block(LM::kHeader + LM::kHeaderSize + name_length, 4, length_word)) return;
  d.ParameterDocumentLength = LoadLE32(length_word.data());
  // The document follows the header, the name and a 4-byte length. A 10-character name puts it at
  // 0x80102D. Only its place and length are noted here.
  d.ParameterDocumentAddress = LM::kHeader + LM::kHeaderSize + 4 + name_length;

  d.RingBuffer = read.Dword("RB") != 0;

  std::string bytes;
  // Header and records share the buffer bytes, so the header fields are copied out before the
  // records overwrite it. A table without blocks is a success.
  const auto read_block_table = [&](uint32_t record_size) {
    if (!read.Block(LM::kBlockTableHeader, LM::kBlockTableHeaderSize, bytes)) return false;
    const unsigned char* h = Bytes(bytes);
    d.BlockHeader = {LoadLE16(h), LoadLE16(h + 2), LoadLE16(h + 4), LoadLE32(h + 6)};
    if (d.BlockHeader.BlockMode == 0 || d.BlockHeader.Blocks == 0) return true;
    if (!read.Block(d.BlockHeader.TableAddress, uint64_t(d.BlockHeader.Blocks) * record_size, bytes)) return false;
    for (size_t i = 0; i < d.BlockHeader.Blocks; ++i)
      d.Blocks.push_back(BlockRecordAt(Bytes(bytes) + i * record_size, record_size == 32));
    return true;
  };
  if (model.Version >= LM::kTimeStampVersion) {
    if (!read.Block(LM::kTimeStampHeader, LM::kTimeStampHeaderSize, bytes)) return;
    const unsigned char* h = Bytes(bytes);
    tTimeStampTableHeader& t = d.TimeStampHeader;
    t = {LoadLE16(h), LoadLE16(h + 2), LoadLE16(h + 4), LoadLE32(h + 6), LoadLE32(h + 10)};
    // Keeps Capacity - Count below from going negative.
    t.Count = std::min(t.Count, t.Capacity);
    if (t.Mode != 0) {
      std::string older, newer;
      // Modes 1 and 2 use the first Count entries. Higher modes put the entries from the oldest
      // address in front to keep the list oldest first: Capacity 100 and Count 30 give 70 older
      // entries, then 30 newer.
      if (t.Mode <= 2) {
        if (!read.Block(t.TableAddress, uint64_t(t.Count) * 8, newer)) return;
      } else {
        if (!read.Block(t.OldestAddress, uint64_t(t.Capacity - t.Count) * 8, older) ||
            !read.Block(t.TableAddress, uint64_t(t.Count) * 8, newer))
          return;
      }
      const std::string all = older + newer;
      for (size_t i = 0; i + 8 <= all.size(); i += 8)
        d.TimeStampEntries.push_back({LoadLE32(all.data() + i), LoadLE32(all.data() + i + 4)});
    }
    if (!read_block_table(32)) return;
  } else if (model.Version >= LM::kBlockTableVersion) {
    if (!read_block_table(28)) return;
  }
  d.BlockInfos.resize(d.Blocks.size());
  std::string invalid_list;
  for (size_t i = 0; i < d.Blocks.size(); ++i) {
    // An invalid block stays in the list, repaired and marked. The warning counts from one, so
    // faults at indexes 0 and 2 read "1 3".
    if (ValidateBlockRecord(d.Blocks[i], false, false)) continue;
    d.BlockInfos[i].Invalid = 1;
    if (!invalid_list.empty()) invalid_list += ' ';
    invalid_list += std::to_string(i + 1);
  }
  if (!invalid_list.empty()) d.Warning = "Invalid measurement blocks: " + invalid_list;

  if (!read.Block(LM::kSampling, LM::kSamplingSize, bytes)) return;
  d.Ratio = LoadLE16(bytes.data());
  d.Divider = LoadLE16(bytes.data() + 2);
  uint32_t tick_us = 250;
  if (model.MX40RS) {
    tick_us = 100;
  } else if (model.Version >= LM::kClockVersion) {
    if (!read.Block(LM::kClock, LM::kClockSize, bytes)) return;
    if (LoadLE16(bytes.data()) == 10000) tick_us = 100;
  }
  d.FastSampleInterval.Set(-6, double(d.Divider) * tick_us);
  // Computed in double, since the product of two 16-bit values and the tick can exceed 32 bits.
  // Ratio 10, divider 4 and tick 250 give 10000 us.
  d.SlowSampleInterval.Set(-6, double(d.Ratio) * d.Divider * tick_us);

  const unsigned char* config = Bytes(d.Configuration);
  d.NFast = config[28];
  // The slow channel count follows the fast channels (the byte after them); a fast count that pushes
  // it beyond the block cannot be laid out.
  if (29 + d.NFast >= LM::kConfigurationSize) {
    d.DescriptionValid = 0;
    d.Fault = "channel counts beyond the configuration block";
    return;
  }
  d.NSlow = config[29 + d.NFast];
  // One frame holds Ratio fast rows of 2-byte values: Ratio 10 with 4 channels gives 80 bytes.
  d.FastFrameSize = 2u * d.Ratio * d.NFast;
  d.SlowRecordSize = 2u * d.NSlow;

  if (!read.Block(kChannelTableAddress, kChannelTableSize, bytes)) return;
  ParseLoggerChannelTable(d.ChannelTable, bytes);

  MX40BlockData2 whole;
  // The field order here differs from that of a block record, both begins coming before both ends,
  // so BlockRecordAt cannot be used.
  whole.FastBegin = LoadLE32(config + 8);
  whole.SlowBegin = LoadLE32(config + 12);
  whole.FastEnd = LoadLE32(config + 16);
  whole.SlowEnd = LoadLE32(config + 20);
  whole.Wrapped = LoadLE32(config + 24);
  whole.FastWritePointer = LoadLE32(d.WritePointers.data());
  whole.SlowWritePointer = LoadLE32(d.WritePointers.data() + 4);
  if (!ValidateBlockRecord(whole, true, d.RingBuffer)) {
    if (!d.Warning.empty()) d.Warning += "\r\n";
    d.Warning += "Invalid measurement";
  }
  d.WholeMemory = whole;

  // The repair above guarantees that none of these unsigned differences wraps.
  const uint64_t capacity = uint64_t(whole.FastEnd - whole.FastBegin) + (whole.SlowEnd - whole.SlowBegin);
  d.UsedBytes = whole.Wrapped != 0 ? capacity
                                   : uint64_t(whole.FastWritePointer - whole.FastBegin) +
                                         (whole.SlowWritePointer - whole.SlowBegin);
  // The flags sit at header bytes 7 to 10, directly before the 8 identity bytes they were stored
  // with, which are compared below.
  d.StateFlags = LoadLE32(header + 7);
  if (d.BlockMode()) {
    d.MeasurementPresent = !d.Blocks.empty();
    if (d.Blocks.empty()) {
      d.UsedBytes = 0;
      d.MeasurementsText = "0/" + std::to_string(d.BlockHeader.MaxBlocks);
      d.StateFlags = 0;
    }
  } else {
    d.MeasurementPresent = d.UsedBytes != 0;
    // Saved and erased belong to an earlier recording when the identity moved on.
    if (d.Identity != d.Header.substr(11, 8)) d.StateFlags = 0;
  }
  d.FillPercentage = capacity != 0 ? static_cast<uint32_t>(d.UsedBytes * 100 / capacity) : 0;
  d.CapacityKB = capacity / 1024;

  // Replaces the whole-memory figures with sums over the readable pieces. The row counts set here
  // are needed by ReadTimeStamps: 800 bytes with 4 channels are 100 rows.
  if (d.BlockMode() && !d.Blocks.empty()) {
    uint64_t used = 0;
    for (size_t i = 0; i < d.Blocks.size(); ++i) {
      const tRingPieces p = ComputeRingPieces(d.Blocks[i], d.FastFrameSize, d.SlowRecordSize);
      const uint64_t fast = uint64_t(p.Fast1.Length) + p.Fast2.Length;
      const uint64_t slow = uint64_t(p.Slow1.Length) + p.Slow2.Length;
      used += fast + slow;
      if (d.NFast != 0) d.BlockInfos[i].FastRows = static_cast<uint32_t>(fast / (2ull * d.NFast));
      if (d.NSlow != 0) d.BlockInfos[i].SlowRows = static_cast<uint32_t>(slow / (2ull * d.NSlow));
    }
    d.UsedBytes = used;
    // The first block's span stands for that of each possible block, and the percentage is capped
    // at 100.
    const uint32_t block_size = d.Blocks[0].SlowEnd - d.Blocks[0].FastBegin;
    const uint64_t total = uint64_t(d.BlockHeader.MaxBlocks) * block_size;
    d.CapacityKB = total / 1024;
    d.FillPercentage = total != 0 ? static_cast<uint32_t>(std::min<uint64_t>(used * 100 / total, 100)) : 0;
    d.MeasurementsText = std::to_string(d.Blocks.size()) + "/" + std::to_string(d.BlockHeader.MaxBlocks);
  }
  d.MeasurementsVisible = d.BlockMode();
  d.MeasurementFinishedVisible = !d.BlockMode();

  if (model.MX40P) {
    if (!read.Block(LM::kStatisticsArea, LM::kStatisticsAreaSize, d.StatisticsArea)) return;
  } else {
    // Zero-filled to full length, so the area has the same size for all models.
    d.StatisticsArea.assign(LM::kStatisticsAreaSize, '\0');
  }

  d.ParFileNameText = FileNamePart(d.ParameterFileName);
  d.MeasurementAlreadySaved = (d.StateFlags & LM::kStateSaved) != 0;
  d.Status = read.Dword("ST");
  d.MeasurementFinished = (d.Status & 2) == 0;

  // Stamps may already be stored when a bad time word turns up, so both lists are emptied.
  if (!ReadTimeStamps(d, model, options, year)) {
    d.FastTimeStamps.SetSize(0);
    d.SlowTimeStamps.SetSize(0);
    d.Fault = "impossible logger time";
    return;
  }
  d.Complete = true;
}

}  // namespace qv
