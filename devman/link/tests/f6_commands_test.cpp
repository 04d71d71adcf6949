#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "devman/link/tests/block_test_support.h"
#include "devman/link/tests/logger_fixture.h"

namespace qv {
namespace {


class F6Commands : public LoggerFixture {
 protected:
  std::string Pattern(size_t size) { return MemoryPattern(size); }
  void UseCrcBlocks() { qv::UseCrcBlocks(comm_, logger_); }
  void CorruptBlockPiece(const char* command, int occurrence) { qv::CorruptBlockPiece(logger_, command, occurrence); }
};

TEST_F(F6Commands, PutDwordNeedsExactlyR) {
  const std::pair<const char*, bool> answers[] = {{"R", true}, {"RR", false}, {"r", false}, {"", false}};
  for (auto [answer, ok] : answers) {
    logger_.SetLineAnswer("SY0", answer);
    logger_.ClearLog();
    EXPECT_EQ(comm_.PutDword("SY", 0), ok) << answer;
    EXPECT_EQ(Received().substr(0, 4), "SY0\r");
  }
  logger_.SetLineAnswer("SY1A2B", "R");
  EXPECT_TRUE(comm_.PutDword("sy", 0x1A2B));  // sent in upper case
}

TEST_F(F6Commands, GetDwordReadsHexadecimalAnswers) {
  struct Case {
    const char* answer;
    bool ok;
    uint32_t value;
  };
  const Case cases[] = {{"1a", true, 26},       {"1A", true, 26},  {"0", true, 0},   {"123456789", true, 0x23456789},
                        {"", false, 0},         {"1G", false, 0},  {" 1", false, 0}, {"1 ", false, 0}};
  for (const Case& c : cases) {
    logger_.SetLineAnswer("SY?", c.answer);
    logger_.ClearLog();
    uint32_t value = 0xDEAD;
    EXPECT_EQ(comm_.GetDword("SY", value), c.ok) << c.answer;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.answer;
    }
    EXPECT_EQ(Received().substr(0, 4), "SY?\r");
  }
}

TEST_F(F6Commands, DwordKeysThatDoNotFitAreRefusedUnsent) {
  uint32_t value;
  EXPECT_FALSE(comm_.PutDword(std::string(250, 'K'), 0x123456));  // 250 + 6 characters
  EXPECT_FALSE(comm_.GetDword(std::string(255, 'K'), value));     // 255 + "?"
  EXPECT_TRUE(Received().empty());
  logger_.SetDword(std::string(254, 'K'), 7);
  EXPECT_TRUE(comm_.GetDword(std::string(254, 'K'), value));
  EXPECT_EQ(value, 7u);
}

TEST_F(F6Commands, CommandLinesAreSentInUpperCaseOrNotAtAll) {
  logger_.SetLineAnswer("AB1?", "");
  EXPECT_TRUE(comm_.SendCommand("ab1?\rignored"));
  EXPECT_EQ(Received(), "AB1?\r");
  logger_.ClearLog();
  for (const char* text : {"A`B", "A\x7F", "A\xC4", "A\tB"}) EXPECT_FALSE(comm_.SendCommand(text)) << text;
  EXPECT_TRUE(Received().empty());
  // An empty line sends nothing, but an answer is still polled.
  EXPECT_TRUE(comm_.SendCommand(""));
  EXPECT_TRUE(Received().empty());
  char answer[16];
  EXPECT_TRUE(comm_.ExecuteCommand("", answer, sizeof answer));
  EXPECT_EQ(Received(), "\xF6");
  EXPECT_STREQ(answer, "");
  // A line the size of the command buffer does not fit.
  EXPECT_FALSE(comm_.SendCommand(std::string(512, 'A')));
}

TEST_F(F6Commands, ExecuteJoinsTheAnswersOfSeveralLines) {
  logger_.SetLineAnswer("A1", "X");
  logger_.SetLineAnswer("B2", "YZ");
  char answer[16];
  ASSERT_TRUE(comm_.Execute("a1\rB2", answer, sizeof answer));
  EXPECT_STREQ(answer, "X\rYZ");
  EXPECT_EQ(Received().substr(0, 4), "\rA1\r");  // the lone carriage return first
  // Room for the first answer but not for the second.
  EXPECT_FALSE(comm_.Execute("A1\rB2", answer, 3));
  // Size 0 sends the first line only.
  logger_.ClearLog();
  EXPECT_TRUE(comm_.Execute("A1\rB2", answer, 0));
  EXPECT_EQ(Received(), "\rA1\r");
  comm_.Close();
  answer[0] = 'x';
  EXPECT_FALSE(comm_.Execute("A1", answer, sizeof answer));
  EXPECT_STREQ(answer, "");
}

TEST_F(F6Commands, ValuesAreReadInFramesOfTheDeviceFrameSize) {
  logger_.SetValue(0x81, "\x01\x02\x03\x04");
  struct Case {
    uint32_t frame_size;
    const char* sent;
  };
  const Case cases[] = {{2, "\x81\xF6\x81\xF6"}, {4, "\x81\xF6\xF6\xF6"}, {0, "\x81\xF6\xF6\xF6"}, {3, "\x81\xF6\xF6\x81"}};
  for (const Case& c : cases) {
    comm_.SetDeviceFrameSize(c.frame_size);
    logger_.SetFrameSize(static_cast<uint8_t>(c.frame_size == 0 ? 4 : c.frame_size));
    logger_.ClearLog();
    uint8_t value[4] = {};
    ASSERT_TRUE(comm_.GetValue(0x81, value, 4)) << c.frame_size;
    EXPECT_EQ(std::string(value, value + 4), "\x01\x02\x03\x04") << c.frame_size;
    EXPECT_EQ(Received(), c.sent) << c.frame_size;
  }
  // A negative threshold reads a long value twice.
  comm_.SetDeviceFrameSize(2);
  logger_.SetFrameSize(2);
  logger_.ClearLog();
  uint8_t value[4] = {};
  ASSERT_TRUE(comm_.GetThresholdValue(0x81, value, -1, 4));
  EXPECT_EQ(std::string(value, value + 4), "\x01\x02\x03\x04");
  EXPECT_EQ(Received().size(), 8u);
  logger_.SetSilent(true);
  EXPECT_FALSE(comm_.GetValue(0x81, value, 2));
}

TEST_F(F6Commands, PlainBlockReadGoesInPiecesWithSpeedAndAddress) {
  std::string memory = Pattern(2000);
  logger_.SetMemory(memory);
  std::vector<uint8_t> data(1000);
  ASSERT_TRUE(comm_.ReadBlock(100, data.data(), data.size()));
  EXPECT_EQ(std::string(data.begin(), data.end()), memory.substr(100, 1000));
  // 115200 / 9600 = 12; pieces of 508 and 492 bytes at 100 and 608.
  EXPECT_EQ(logger_.Lines(), (std::vector<std::string>{"BS C", "BA 64", "BR 1FC", "BA 260", "BR 1EC"}));
  EXPECT_EQ(comm_.BlockSpeed(), 9600u);
  EXPECT_EQ(comm_.GetBaudrate(), 9600u);

  logger_.ClearLog();
  ASSERT_TRUE(comm_.ReadBlock(0, data.data(), 0));
  EXPECT_EQ(logger_.Lines(), std::vector<std::string>{"BS C"});
}

TEST_F(F6Commands, BlockReadRetriesABadPieceFromItsAddress) {
  // A piece whose check value does not match (the sum in plain mode, the CRC in CRC mode) goes again.
  for (bool crc : {false, true}) {
    SCOPED_TRACE(crc ? "CRC" : "plain");
    if (crc) UseCrcBlocks();
    std::string memory = Pattern(700);
    logger_.SetMemory(memory);
    logger_.ClearLog();
    const std::string command = crc ? "BG " : "BR ";
    CorruptBlockPiece(command.c_str(), 1);
    std::vector<uint8_t> data(600);
    ASSERT_TRUE(comm_.ReadBlock(0, data.data(), data.size()));
    EXPECT_EQ(std::string(data.begin(), data.end()), memory.substr(0, 600));
    EXPECT_EQ(logger_.Lines(), (std::vector<std::string>{"BS C", "BA 0", command + "1FC", "BA 0", command + "1FC",
                                                         "BA 1FC", command + "5C"}));
  }
}

TEST_F(F6Commands, BlockReadFailsAfterFiveBadTries) {
  UseCrcBlocks();
  logger_.SetMemory(Pattern(600));
  for (int occurrence = 1; occurrence <= 5; ++occurrence) CorruptBlockPiece("BG", occurrence);
  std::vector<uint8_t> data(100);
  EXPECT_FALSE(comm_.ReadBlock(0, data.data(), data.size()));
  EXPECT_EQ(logger_.Lines().size(), 1u + 2 * 5);
  // The link stays usable.
  EXPECT_TRUE(comm_.ReadBlock(0, data.data(), data.size()));
}

TEST_F(F6Commands, BlockWritesInPlainAndCrcMode) {
  for (bool crc : {false, true}) {
    SCOPED_TRACE(crc ? "CRC" : "plain");
    if (crc) UseCrcBlocks();
    logger_.SetMemory(std::string(1200, '\0'));
    logger_.ClearLog();
    // One corrupted echo makes its piece go again.
    CorruptBlockPiece(crc ? "BP" : "BW", 2);
    std::string data = Pattern(1100);
    ASSERT_TRUE(comm_.WriteBlock(50, reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    EXPECT_EQ(logger_.Memory().substr(50, 1100), data);
    const char* command = crc ? "BP " : "BW ";
    EXPECT_EQ(logger_.Lines(),
              (std::vector<std::string>{"BS C", "BA 32", std::string(command) + "1FE", "BA 230",
                                        std::string(command) + "1FE", "BA 230", std::string(command) + "1FE",
                                        "BA 42E", std::string(command) + "50"}));
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A block transfer abandoned while its device answers slowly (40 ms a byte: a chunk takes about
// 20 s) ends within a few of the device's bytes, in the middle of its chunk, however the serial link
// waits for answers; the rest of the chunk goes out unanswered, so that the device ends the command
// by itself and answers the next one.
TEST_F(F6Commands, AnAbandonedBlockTransferEndsAtOnceAndTheDeviceEndsItsCommand) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    bool byte_mode, alternative_timeout, write;
  };
  for (const Case& c : {Case{"read", false, false, false}, Case{"read byte by byte", true, false, false},
                        Case{"read with the link's own waits", false, true, false},
                        Case{"write", false, false, true}}) {
    SCOPED_TRACE(c.name);
    settings_.ComByteMode = c.byte_mode;
    settings_.ComAlternativeTimeout = c.alternative_timeout;
    Open(",9600,n,8,1");
    std::atomic<bool> abandon{false};
    settings_.AbandonTransfers = [&abandon] { return abandon.load(); };
    logger_.SetMemory(Pattern(2000));
    logger_.SetDword("SY", 7);
    logger_.ClearLog();
    logger_.SetAnswerDelay(40ms);
    std::vector<uint8_t> data(1000, 0x11);
    std::atomic<bool> transferred{true};
    std::thread transfer([&] {
      transferred =
          c.write ? comm_.WriteBlock(0, data.data(), data.size()) : comm_.ReadBlock(0, data.data(), data.size());
    });
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    const auto chunk_started = [&] {
      for (const std::string& line : logger_.Lines())
        if (line.rfind(c.write ? "BW " : "BR ", 0) == 0) return true;
      return false;
    };
    while (!chunk_started() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(300ms);  // well into the chunk's data
    const auto told = std::chrono::steady_clock::now();
    abandon = true;
    transfer.join();
    const auto took = std::chrono::steady_clock::now() - told;
    EXPECT_FALSE(transferred);
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    settings_.AbandonTransfers = nullptr;
    logger_.SetAnswerDelay(0ms);
    uint32_t value = 0;
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) answered = comm_.GetDword("SY", value);
    EXPECT_TRUE(answered) << "the device was left in the middle of its chunk";
    EXPECT_EQ(value, 7u);
  }
}

TEST_F(F6Commands, OneLateAnswerCostsOneCommand) {
  // The first command's answers come after its time-out (3 bytes at 150 ms each): without letting
  // the line settle, every following command of the same length would read its predecessor's echo.
  // The late answer comes half-way through the next command's quiet time (450..600 ms), so that the
  // scheduling of a loaded machine moves it neither before the failure nor past the settling.
  logger_.SetDword("K", 0x2A);
  comm_.SetTimeout(150);
  qv::testing::Fault late;
  late.action = qv::testing::Fault::Action::Delay;
  late.at_byte = 0;
  late.delay = std::chrono::milliseconds(525);
  logger_.AddFault(late);
  uint32_t value = 0;
  EXPECT_FALSE(comm_.GetDword("K", value));
  for (int i = 0; i < 4; ++i) {
    value = 0;
    EXPECT_TRUE(comm_.GetDword("K", value)) << i;
    EXPECT_EQ(value, 0x2Au) << i;
  }
}

}  // namespace
}  // namespace qv
