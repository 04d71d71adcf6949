/*
 * Decodes raw logger data: the checksummed channel table, packed time stamps, and the memory
 * pieces that hold a block's readable frames. It also formats bytes as a hex dump. The functions
 * keep no state between calls, and malformed input gives an empty table, no time or empty pieces.
 */
#include "deviceops/readout/logger_routines.h"

#include <ctime>

#include "platform/byte_order.h"
#include "platform/day_count_date.h"

namespace qv {

void ParseLoggerChannelTable(SimpleVector<tCalItem>& table, std::string_view block) {
  // Emptied first, so every early return leaves an empty table.
  table.SetSize(0);
  const size_t length = block.size();
  if (length < 20) return;
  const auto* b = reinterpret_cast<const unsigned char*>(block.data());
  // A record is 17 bytes: channel, offset, factor. The 3 bytes set aside are the 0xFF end mark and
  // a 16-bit sum, so 37 bytes allow two records, with the mark at 34.
  const size_t n = (length - 3) / 17;
  size_t i = 0;
  while (i < n && b[17 * i] != 0xFF) ++i;
  // With i = n the mark is looked for right after the n-th record, which still lies in the block.
  if (b[17 * i] != 0xFF) return;
  // The sum covers the records without the mark and wraps at 16 bits.
  uint16_t sum = 0;
  for (size_t k = 0; k < 17 * i; ++k) sum = static_cast<uint16_t>(sum + b[k]);
  if (sum != LoadLE16(b + 17 * i + 1)) return;
  table.SetSize(i);
  for (size_t k = 0; k < i; ++k) {
    table[k].Channel = b[17 * k];
    table[k].Offset = LoadLEDouble(b + 17 * k + 1);
    table[k].Factor = LoadLEDouble(b + 17 * k + 9);
  }
}

namespace {

void AppendHex(std::string& out, uint64_t value, int min_digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  char buffer[17];
  int n = 0;
  do {
    buffer[n++] = kDigits[value & 15];
    value >>= 4;
  } while (value != 0 || n < min_digits);
  while (n > 0) out += buffer[--n];
}

}  // namespace

std::string FormatHexDump(std::string_view bytes, uint32_t start, size_t count) {
  std::string text;
  if (count > bytes.size()) count = bytes.size();
  for (size_t i = 0; i < count; ++i) {
    if (i % 16 == 0) {
      // Widened to 64 bits so that addresses past FFFFFFFF do not restart at 0.
      AppendHex(text, uint64_t(start) + i, 4);
      text += ": ";
    }
    text += ' ';
    AppendHex(text, static_cast<unsigned char>(bytes[i]), 2);
    if (i % 16 == 7) text += ' ';
    if (i % 16 == 15) text += "\r\n";
  }
  // Full rows have already ended their line; only a partial last row needs this.
  if (count % 16 != 0) text += "\r\n";
  return text;
}

int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

std::optional<double> DecodeLoggerTimeStamp(uint32_t word, int current_year) {
  if (word == 0) return 0.0;
  const int second = word & 63;
  const int minute = (word >> 6) & 63;
  const int hour = (word >> 12) & 31;
  const int day = (word >> 17) & 31;
  const int month = (word >> 22) & 15;
  const int code = static_cast<int>(word >> 26);
  const int d = current_year - 2000;
  // The code is the year modulo 64, resolved to the latest match not after the current year. In
  // 2025, code 24 gives 2024, while code 30 gives 1966.
  int base = 2000 + 64 * (d / 64);
  if (code > (d & 63)) base -= 64;
  const int year = base + code;
  if (second > 59 || minute > 59 || hour > 23 || !IsValidDate(year, month, day)) return std::nullopt;
  CalendarDateTime when;
  when.year = year;
  when.month = month;
  when.day = day;
  when.hour = hour;
  when.minute = minute;
  when.second = second;
  return ToDayCount(when);
}

namespace {

// One area of a wrapped block. An area smaller than one frame, or a write position beyond the
// area's end, has nothing readable: the logger never wrote a whole frame there that it kept.
void WrappedPieces(uint32_t begin, uint32_t end, uint32_t write, uint32_t frame, tMemoryPiece& older,
                   tMemoryPiece& newer) {
  if (frame == 0) return;
  const uint32_t n = (end - begin) / frame;
  const uint32_t w = (write - begin) / frame;
  if (n == 0 || w > n) return;
  // The frame at the write position is left out, as it may be half overwritten. With an area of 0
  // to 100, frames of 10 and writing at 30, the older piece is 40 to 100 and the newer 0 to 30.
  if (w != n) {
    older = {begin + (w + 1) * frame, (n - w - 1) * frame};
    newer = {begin, w * frame};
  } else {
    older = {begin + (n + 1) * frame, 0};
    newer = {begin + frame, (n - 1) * frame};
  }
}

}  // namespace

tRingPieces ComputeRingPieces(const MX40BlockData2& r, uint32_t fast_frame, uint32_t slow_record) {
  tRingPieces p;
  if (r.Wrapped == 0) {
    p.Fast1 = {r.FastBegin, r.FastWritePointer - r.FastBegin};
    p.Slow1 = {r.SlowBegin, r.SlowWritePointer - r.SlowBegin};
    return p;
  }
  WrappedPieces(r.FastBegin, r.FastEnd, r.FastWritePointer, fast_frame, p.Fast1, p.Fast2);
  WrappedPieces(r.SlowBegin, r.SlowEnd, r.SlowWritePointer, slow_record, p.Slow1, p.Slow2);
  return p;
}

}  // namespace qv
