#include "testing/simulated_logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qv::testing {
namespace {

// Sends bytes one by one and collects the answers; a byte without answer shows as "<none>".
std::string Talk(SimulatedLogger& logger, const std::string& bytes) {
  std::string answers;
  for (char c : bytes) {
    SimulatedAnswer a = logger.Exchange(static_cast<uint8_t>(c));
    answers += a.byte ? std::string(1, static_cast<char>(*a.byte)) : std::string("<none>");
  }
  return answers;
}

std::string Polls(uint8_t poll, size_t n) { return std::string(n, static_cast<char>(poll)); }

TEST(SimulatedLogger, IdentityFrameHasLengthAndCheckByte) {
  SimulatedIdentity id;
  id.name = "MX40";
  id.second_text = "AB";
  std::string frame = BuildIdentityFrame(id);
  uint8_t length = static_cast<uint8_t>(frame[3]);
  EXPECT_EQ(frame.substr(0, 3), "F6B");
  EXPECT_EQ(length, 4 + 2 + 26);
  ASSERT_EQ(frame.size(), length + 5u);
  uint8_t x = 0;
  for (size_t i = 4; i < 4u + length; ++i) x ^= static_cast<uint8_t>(frame[i]);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(frame[4], 4);        // frame size
  EXPECT_EQ(frame[9], 4);        // name length
  EXPECT_EQ(frame.substr(10, 4), "MX40");
  EXPECT_EQ(frame[10 + 4 + 18], 2);  // second text length at frame offset 28 + n
}

TEST(SimulatedLogger, AnswersTheIdentityExchangeOnEitherPollByte) {
  SimulatedIdentity id;
  id.trailing_byte = 0x55;
  std::string frame = BuildIdentityFrame(id);
  for (uint8_t poll : {uint8_t(0xF8), uint8_t(0xF6)}) {
    SimulatedLogger logger;
    logger.SetIdentityFrame(frame);
    std::string asked = "\xF7" + Polls(poll, frame.size() - 1);
    EXPECT_EQ(Talk(logger, asked), frame) << int(poll);
    // Back in the idle state: a command line is echoed.
    EXPECT_EQ(Talk(logger, "X\r"), "X\r");
  }
}

TEST(SimulatedLogger, RefusesAPollByteItDoesNotAnswer) {
  SimulatedLogger logger;
  logger.SetPollBytes(false, true);
  EXPECT_EQ(Talk(logger, "\xF7\xF8"), std::string("F\0", 2));
  EXPECT_EQ(Talk(logger, "\xF7\xF6\xF6"), "F6B");
}

TEST(SimulatedLogger, OlderDeviceAnswersLengthZeroAndStops) {
  SimulatedLogger logger;
  logger.SetIdentityFrame(ZeroLengthIdentityFrame());
  EXPECT_EQ(Talk(logger, "\xF7\xF8\xF8\xF8"), std::string("F6B\0", 4));
  // The exchange is over: the next poll asks for a command answer.
  EXPECT_EQ(Talk(logger, "\xF6"), "\r");
}

TEST(SimulatedLogger, CommandLinesAreEchoedAndAnsweredWhenPolled) {
  SimulatedLogger logger;
  logger.SetDword("SY", 0x1A);
  EXPECT_EQ(Talk(logger, "SY?\r"), "SY?\r");
  EXPECT_EQ(Talk(logger, "\xF6\xF6\xF6"), "1A\r");
  EXPECT_EQ(Talk(logger, "SY0\r\xF6\xF6"), "SY0\rR\r");
  EXPECT_EQ(logger.Dword("SY"), 0u);
  EXPECT_EQ(Talk(logger, "XX1\r\xF6\xF6"), "XX1\rE\r");
  logger.SetLineAnswer("SY?", "1a");
  EXPECT_EQ(Talk(logger, "SY?\r\xF6\xF6\xF6"), "SY?\r1a\r");
  logger.RefuseCommand("SY", 1);
  EXPECT_EQ(Talk(logger, "SY5\r\xF6\xF6"), "SY5\rE\r");
  EXPECT_EQ(Talk(logger, "SY5\r\xF6\xF6"), "SY5\rR\r");
  EXPECT_EQ((std::vector<std::string>{"SY?", "SY0", "XX1", "SY?", "SY5", "SY5"}), logger.Lines());
}

TEST(SimulatedLogger, ValuesComeInFramesOfTheDeviceFrameSize) {
  SimulatedLogger logger;
  logger.SetValue(0x81, "\x01\x02\x03\x04");
  logger.SetFrameSize(2);
  // Two frames of two bytes: the second frame continues the value.
  EXPECT_EQ(Talk(logger, "\x81\xF6\x81\xF6"), "\x01\x02\x03\x04");
  logger.SetFrameSize(4);
  EXPECT_EQ(Talk(logger, "\x81\xF6\xF6\xF6"), "\x01\x02\x03\x04");
  // A poll past the frame is an answer poll again.
  EXPECT_EQ(Talk(logger, "\x81\xF6\xF6\xF6\xF6"), "\x01\x02\x03\x04\r");
}

// A value set while the host reads it changes neither the reading under way nor the byte order of the
// next: a reading takes its bytes from the value as it was at its first byte.
TEST(SimulatedLogger, AValueSetDuringAReadingTakesEffectAtTheNextReading) {
  SimulatedLogger logger;
  logger.SetFrameSize(2);
  // Not set yet when its address came.
  EXPECT_EQ(Talk(logger, "\x61"), std::string(1, '\0'));
  logger.SetValue(0x61, "\x01\xC0");
  EXPECT_EQ(Talk(logger, "\xF6"), std::string(1, '\0'));
  EXPECT_EQ(Talk(logger, "\x61\xF6\x61\xF6"), "\x01\xC0\x01\xC0");
  // Changed between the two frames of a longer value.
  logger.SetValue(0x81, "\x01\x02\x03\x04");
  EXPECT_EQ(Talk(logger, "\x81\xF6"), "\x01\x02");
  logger.SetValue(0x81, "\x05\x06\x07\x08");
  EXPECT_EQ(Talk(logger, "\x81\xF6\x81\xF6\x81\xF6"), "\x03\x04\x05\x06\x07\x08");
}

// The streamed sample counter counts periods of the clock, not reads: a host that polls faster or
// slower than the logger samples sees the counter move as the logger's time does.
TEST(SimulatedLogger, TheSampleCounterFollowsTheClock) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPeriod = std::chrono::milliseconds(20);
  SimulatedLogger logger;
  logger.SetFrameSize(2);
  auto counter = [&] {
    const std::string bytes = Talk(logger, "\xE0\xF6");
    return uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8;
  };
  const Clock::time_point before = Clock::now();
  logger.StreamCounter(0xE0, kPeriod);
  const Clock::time_point after = Clock::now();
  const int first = counter();
  const int again = counter();
  EXPECT_LE(again - first, 1);  // reads in quick succession: the same sample, or the next one
  std::this_thread::sleep_for(10 * kPeriod);
  const auto low = (Clock::now() - after) / kPeriod;
  const int periods = counter();
  const auto high = (Clock::now() - before) / kPeriod;
  EXPECT_GE(periods, 10);
  EXPECT_GE(periods, low);
  EXPECT_LE(periods, high);

  // A synchronous frame carries the same count.
  Talk(logger, "\xFB");
  const std::string frame = Talk(logger, "\xFC\xF6");
  EXPECT_GE(uint8_t(frame[0]) | uint8_t(frame[1]) << 8, periods);
}

TEST(SimulatedLogger, ChecksumsMatchTheirReferenceValues) {
  const std::string text = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_EQ(Crc16Modbus(bytes, text.size()), 0x4B37);
  EXPECT_EQ(Sum16(bytes, text.size()), 0x01DD);
}

TEST(SimulatedLogger, BlockReadsInPlainAndCrcMode) {
  SimulatedLogger logger;
  logger.SetMemory("xx123456789");
  EXPECT_EQ(Talk(logger, "BS 3\r\xF6\xF6"), "BS 3\rR\r");
  EXPECT_EQ(logger.BlockSpeedDivisor(), 3u);
  EXPECT_EQ(Talk(logger, "BA 2\r\xF6\xF6"), "BA 2\rR\r");
  EXPECT_EQ(Talk(logger, "BR 9\r"), "BR 9\r");
  EXPECT_EQ(Talk(logger, Polls(0xF8, 11)), "123456789\xDD\x01");
  // "BG" is not known before the switch.
  EXPECT_EQ(Talk(logger, "BG 9\r\xF6\xF6"), "BG 9\rE\r");
  EXPECT_EQ(Talk(logger, "BC1\r\xF6\xF6"), "BC1\rR\r");
  EXPECT_TRUE(logger.CrcMode());
  EXPECT_EQ(Talk(logger, "BA 2\r\xF6\xF6" "BG 9\r"), "BA 2\rR\rBG 9\r");
  EXPECT_EQ(Talk(logger, Polls(0xF8, 11)), "123456789\x37\x4B");
  // Past the memory image the device reads 0xFF.
  EXPECT_EQ(Talk(logger, "BA A\r\xF6\xF6" "BR 2\r" + Polls(0xF8, 4)), "BA A\rR\rBR 2\r9\xFF\x38\x01");

  SimulatedLogger without_crc;
  without_crc.SetSupportsCrc(false);
  EXPECT_EQ(Talk(without_crc, "BC1\r\xF6\xF6"), "BC1\rE\r");
  EXPECT_FALSE(without_crc.CrcMode());
}

TEST(SimulatedLogger, ClockOutByteChangesNothingOutsideBlockData) {
  SimulatedLogger logger;
  logger.SetMemory(std::string(4, '\0'));
  logger.SetLineAnswer("AB", "X");
  // Within a line, the identity exchange and answer polling 0xF9 is answered with itself.
  EXPECT_EQ(Talk(logger, "A\xF9" "B\r\xF9\xF6\xF9\xF6"), "A\xF9" "B\r\xF9X\xF9\r");
  EXPECT_EQ(Talk(logger, "\xF7\xF9\xF8\xF9\xF8"), "F\xF9" "6\xF9" "B");
  // In a block's data phase it is data (the carriage return first ends the identity exchange).
  EXPECT_EQ(Talk(logger, "\rBA 0\r\xF6\xF6" "BW 2\r\xF9\xF9\xF9"), std::string("\0BA 0\rR\rBW 2\r\xF9\xF9\xF9", 16));
  EXPECT_EQ(logger.Memory(), std::string("\xF9\xF9\0\0", 4));
}

TEST(SimulatedLogger, BlockWritesEchoAndStore) {
  SimulatedLogger logger;
  logger.SetMemory(std::string(8, '\0'));
  EXPECT_EQ(Talk(logger, "BA 3\r\xF6\xF6" "BW 3\r" "abc"), "BA 3\rR\rBW 3\rabc");
  EXPECT_EQ(Talk(logger, "BC1\r\xF6\xF6" "BA 7\r\xF6\xF6" "BP 2\r" "de"), "BC1\rR\rBA 7\rR\rBP 2\rde");
  EXPECT_EQ(logger.Memory(), std::string("\0\0\0abc\0d", 8));
  EXPECT_EQ(Talk(logger, "\xF6"), "\r");
}

TEST(SimulatedLogger, FaultsHitTheChosenAnswer) {
  SimulatedLogger logger;
  logger.SetMemory("abcd");
  Fault drop;
  drop.at_byte = 1;
  logger.AddFault(drop);
  Fault corrupt;
  corrupt.action = Fault::Action::Corrupt;
  corrupt.command = "BR";
  corrupt.occurrence = 2;
  corrupt.offset = 1;
  corrupt.corrupt_mask = 0x20;
  logger.AddFault(corrupt);
  Fault delay;
  delay.action = Fault::Action::Delay;
  delay.at_byte = 2;
  delay.delay = std::chrono::milliseconds(5);
  logger.AddFault(delay);

  EXPECT_EQ(logger.Exchange('A').byte, 'A');
  EXPECT_FALSE(logger.Exchange('B').byte.has_value());
  SimulatedAnswer delayed = logger.Exchange('\r');
  EXPECT_EQ(delayed.byte, '\r');
  EXPECT_EQ(delayed.delay, std::chrono::milliseconds(5));
  // Only the second "BR" line is hit, and only its second data byte.
  EXPECT_EQ(Talk(logger, "BR 4\r" + Polls(0xF8, 6)).substr(5, 4), "abcd");
  EXPECT_EQ(Talk(logger, "BA 0\r\xF6\xF6" "BR 4\r" + Polls(0xF8, 6)).substr(12, 4), "aBcd");
  EXPECT_EQ(Talk(logger, "BA 0\r\xF6\xF6" "BR 4\r" + Polls(0xF8, 6)).substr(12, 4), "abcd");
  logger.SetSilent(true);
  EXPECT_FALSE(logger.Exchange(0xF6).byte.has_value());
}

TEST(SimulatedLogger, OlderDevicesAnswerFromTheirTable) {
  std::array<int, 256> table;
  table.fill(0);
  table[0x0E] = -1;
  table[0xAC] = '2';
  SimulatedLogger logger;
  logger.SetLegacyAnswers(table);
  EXPECT_EQ(Talk(logger, "\xF7\xAC\x0E\x41"), std::string("\0" "2<none>\0", 9));
}

}  // namespace
}  // namespace qv::testing
