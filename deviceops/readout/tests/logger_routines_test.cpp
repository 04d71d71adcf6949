// The channel table, the hex dump, the logger's time word and the ring pieces.

#include "deviceops/readout/logger_routines.h"

#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "platform/day_count_date.h"

namespace qv {
namespace {

// Packs one 17-byte record: the channel in byte 0, then little-endian doubles at 1 and 9. Both
// offsets are odd, so the values are stored bytewise instead of through a double pointer.
std::string Record(uint8_t channel, double offset, double factor) {
  std::string r(17, '\0');
  r[0] = static_cast<char>(channel);
  StoreLEDouble(r.data() + 1, offset);
  StoreLEDouble(r.data() + 9, factor);
  return r;
}

// Record i gets channel i + 1, offset i * 0.5 and factor 1 + i. The end mark is appended after
// summing, so the sum covers the records alone. Padding only lengthens: 14 records make 238 + 1 +
// 2 = 241 bytes already.
std::string Table(int records, int pad_to = 241, int sum_delta = 0) {
  std::string b;
  for (int i = 0; i < records; ++i) b += Record(static_cast<uint8_t>(i + 1), i * 0.5, 1.0 + i);
  uint16_t sum = 0;
  // Read as unsigned: the 0xF0 in the double 1.0 must add 240, where a signed char would add -16
  // and change the 16-bit sum.
  for (unsigned char c : b) sum = static_cast<uint16_t>(sum + c);
  b += '\xFF';
  std::string s(2, '\0');
  StoreLE16(s.data(), static_cast<uint16_t>(sum + sum_delta));
  b += s;
  if (static_cast<int>(b.size()) < pad_to) b.resize(pad_to, '\0');
  return b;
}

TEST(ChannelTable, ParsesRecordsUpToTheEndMarkWhenTheSumHolds) {
  SimpleVector<tCalItem> table;
  ParseLoggerChannelTable(table, Table(3));
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[2].Channel, 3);
  // The third record has i = 2, so 2 * 0.5 and 1.0 + 2; both are exact in binary and can be
  // compared with ==.
  EXPECT_EQ(table[2].Offset, 1.0);
  EXPECT_EQ(table[2].Factor, 3.0);

  // The full block: 14 records, the mark at 238 and the sum at 239.
  const std::string full = Table(14);
  ASSERT_EQ(full.size(), 241u);
  ASSERT_EQ(static_cast<unsigned char>(full[238]), 0xFF);
  ParseLoggerChannelTable(table, full);
  EXPECT_EQ(table.size(), 14u);

  // First byte 0xFF with sum 0: valid and empty. A table parsed before is emptied either way.
  ParseLoggerChannelTable(table, Table(0));
  EXPECT_EQ(table.size(), 0u);
}

TEST(ChannelTable, EveryFaultLeavesTheTableEmpty) {
  std::string no_mark = Table(14);
  // Position 238 is where a fifteenth record would start, so without the mark there no record
  // position holds 0xFF.
  no_mark[238] = 0;
  // Mark and sum are the same as in the accepted Table(0); only the length differs.
  std::string short_block = Table(0, 19);
  short_block.resize(19);
  const struct {
    const char* what;
    std::string block;
  } cases[] = {
      {"wrong sum", Table(2, 241, 1)},
      {"19 bytes", short_block},
      {"no end mark", no_mark},
      {"null block", std::string()},
  };
  for (const auto& c : cases) {
    SimpleVector<tCalItem> table;
    // Filled first, so that size 0 afterwards shows the failed parse cleared the old entries.
    ParseLoggerChannelTable(table, Table(2));
    ASSERT_EQ(table.size(), 2u);
    ParseLoggerChannelTable(table, c.block);
    EXPECT_EQ(table.size(), 0u) << c.what;
  }
}

TEST(HexDump, LinesOfSixteenWithAGapAfterEight) {
  std::string bytes;
  for (int i = 0; i < 18; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(FormatHexDump(bytes, 0xF400, 18),
            "F400:  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F\r\n"
            "F410:  10 11\r\n");
  // Lines break every 16 bytes from the start address, not at multiples of 16, and the count stops
  // short of the 18 bytes given.
  EXPECT_EQ(FormatHexDump(bytes, 0x12, 16), "0012:  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F\r\n");
  EXPECT_EQ(FormatHexDump(bytes, 0, 0), "");
  EXPECT_EQ(FormatHexDump("\xAB", 0x800600, 1), "800600:  AB\r\n");
}

// Fields are not masked, so a value too wide for its bits would spill into its neighbour. The bad
// values used below still fit: month 13 in 4 bits, hour 24 in 5, minute 60 in 6.
uint32_t Word(int code, int month, int day, int hour, int minute, int second) {
  return (uint32_t(code) << 26) | (uint32_t(month) << 22) | (uint32_t(day) << 17) | (uint32_t(hour) << 12) |
         (uint32_t(minute) << 6) | uint32_t(second);
}

TEST(LoggerTimeWord, TwoDigitYearsAreTheLatestNotAfterTheCurrentYear) {
  // The all-zero word is a special case: it yields 0.0, although month 0 is otherwise refused.
  EXPECT_EQ(DecodeLoggerTimeStamp(0, 2026), 0.0);
  // Six bits repeat every 64 years from 2000. Code 27 in 2026 would be 2027, which is later than
  // now, so it becomes 1963; code 0 in 2064 moves up to 2064.
  const struct {
    int code, now, year;
  } cases[] = {{26, 2026, 2026}, {27, 2026, 1963}, {0, 2026, 2000}, {63, 2063, 2063}, {0, 2064, 2064}, {63, 2064, 2063}};
  for (const auto& c : cases) {
    const std::optional<double> t = DecodeLoggerTimeStamp(Word(c.code, 3, 14, 15, 9, 26), c.now);
    ASSERT_TRUE(t) << c.code;
    const CalendarDateTime when = FromDayCount(*t);
    EXPECT_EQ(when.year, c.year) << c.code << " in " << c.now;
    EXPECT_EQ(when.month, 3);
    EXPECT_EQ(when.day, 14);
    EXPECT_EQ(when.hour, 15);
    EXPECT_EQ(when.minute, 9);
    EXPECT_EQ(when.second, 26);
  }
}

TEST(LoggerTimeWord, AnImpossibleDateOrTimeGivesNoValue) {
  // Each word breaks one field only. February 30 lies within 1 to 31, so it needs the month's own
  // length to be refused.
  for (uint32_t word : {Word(26, 0, 1, 0, 0, 0), Word(26, 13, 1, 0, 0, 0), Word(26, 2, 30, 0, 0, 0),
                        Word(26, 1, 0, 0, 0, 0), Word(26, 1, 1, 24, 0, 0), Word(26, 1, 1, 0, 60, 0),
                        Word(26, 1, 1, 0, 0, 60)})
    EXPECT_FALSE(DecodeLoggerTimeStamp(word, 2026)) << std::hex << word;
}

TEST(RingPieces, WrappedAreasLeaveOutTheFrameAtTheWritePosition) {
  const uint32_t F = 100;
  MX40BlockData2 r{1000, 1000 + 10 * F, 5000, 5000 + 4 * 8, 1000 + 3 * F, 5000 + 8, 1, 0};
  tRingPieces p = ComputeRingPieces(r, F, 8);
  // The write position 1300 is frame 3, so the older piece runs from 1400 to 2000.
  EXPECT_EQ(p.Fast1, (tMemoryPiece{1000 + 4 * F, 6 * F}));  // frames 4 to 9
  EXPECT_EQ(p.Fast2, (tMemoryPiece{1000, 3 * F}));          // frames 0 to 2
  EXPECT_EQ(p.Slow1, (tMemoryPiece{5000 + 16, 16}));
  EXPECT_EQ(p.Slow2, (tMemoryPiece{5000, 8}));

  r.FastWritePointer = r.FastEnd;  // the write position is the area's end: its first frame
  r.SlowWritePointer = r.SlowEnd;
  p = ComputeRingPieces(r, F, 8);
  EXPECT_EQ(p.Fast1.Length, 0u);
  EXPECT_EQ(p.Fast2, (tMemoryPiece{1000 + F, 9 * F}));  // frames 1 to 9
  EXPECT_EQ(p.Slow2, (tMemoryPiece{5000 + 8, 3 * 8}));

  r.Wrapped = 0;  // written once from the begin
  // 250 is no multiple of the frame size: an unwrapped piece is simply write pointer minus begin,
  // not rounded to whole frames.
  r.FastWritePointer = 1000 + 250;
  r.SlowWritePointer = 5000 + 16;
  p = ComputeRingPieces(r, F, 8);
  EXPECT_EQ(p.Fast1, (tMemoryPiece{1000, 250}));
  EXPECT_EQ(p.Slow1, (tMemoryPiece{5000, 16}));
  EXPECT_EQ(p.Fast2, tMemoryPiece{});
}

TEST(RingPieces, NothingReadableWithoutFramesOrAreaOfOneFrame) {
  MX40BlockData2 r{1000, 1050, 2000, 2000, 1000, 2000, 1, 0};
  EXPECT_EQ(ComputeRingPieces(r, 0, 0), tRingPieces{});
  // An area smaller than one frame holds no whole frame: no piece, not an endless length.
  EXPECT_EQ(ComputeRingPieces(r, 100, 8), tRingPieces{});
}

}  // namespace
}  // namespace qv
