// The byte exchange, the identity exchange and the F6 commands over a parallel port, in nibble mode
// (fast and slow routines) and in EPP mode.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "devman/link/tests/block_test_support.h"
#include "devman/link/tests/parallel_logger_fixture.h"

namespace qv {
namespace {

using qv::testing::BuildIdentityFrame;
using qv::testing::SimulatedIdentity;

// Selects how the simulated port is driven; the two nibble variants differ in SavePortAccess, and
// Epp is the one that makes the model offer EPP.
enum class Mode { Nibble, NibbleSlowly, Epp };


// Runs each test once per mode. What goes over the port differs between modes, but the answers
// must not, so expectations branch on Nibble() only where sent bytes are compared.
class ParallelLink : public ParallelFixture, public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    // Both the setting and the model's EPP support must be in place before Open, which probes for
    // EPP and picks the mode.
    settings_.SavePortAccess = GetParam() == Mode::NibbleSlowly;
    model_.SetEpp(GetParam() == Mode::Epp);
    ASSERT_TRUE(Open());
    ASSERT_EQ(comm_.InEppMode(), GetParam() == Mode::Epp);
    // As the scan does before anything else: a lone carriage return ends whatever the device had
    // begun (the EPP probe leaves it inside the identity exchange).
    comm_.ExchangeByte(0x0D);
    // Drops the bytes of the probe and the carriage return, so that the tests compare just what
    // they sent themselves.
    logger_.ClearLog();
  }

  bool Nibble() const { return GetParam() != Mode::Epp; }

  // What the logger received, without the clock-out bytes of nibble mode.
  std::string ProtocolBytes() const {
    // Removes each 0xF9, wherever it stands, so this suits only exchanges whose own commands and
    // data do not contain that byte.
    std::string bytes = Received();
    std::erase(bytes, '\xF9');
    return bytes;
  }

  std::string Pattern(size_t size) { return MemoryPattern(size); }
  // The qv:: prefix is needed here and in the next helper: inside the class the plain name finds
  // the member itself, which takes other arguments.
  void UseCrcBlocks() { qv::UseCrcBlocks(comm_, logger_); }
  void CorruptBlockPiece(const char* command, int occurrence) { qv::CorruptBlockPiece(logger_, command, occurrence); }
};

INSTANTIATE_TEST_SUITE_P(Modes, ParallelLink, ::testing::Values(Mode::Nibble, Mode::NibbleSlowly, Mode::Epp),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return info.param == Mode::Nibble ? "Nibble" : info.param == Mode::Epp ? "Epp" : "NibbleSlowly";
                         });

TEST_P(ParallelLink, ExchangeByteReturnsTheAnswerToItsOwnByte) {
  // The model's latched bytes still include those from SetUp, so the comparison starts at the
  // present length.
  size_t latched = model_.Latched().size();
  EXPECT_EQ(comm_.ExchangeByte(0xF7), 'F');
  // In nibble mode 0xF7 goes out followed by the clock-out byte, whose exchange brings 'F'.
  EXPECT_EQ(model_.Latched().substr(latched), Nibble() ? "\xF7\xF9" : "\xF7");
  EXPECT_EQ(comm_.ExchangeByte(0xF8), '6');
  EXPECT_EQ(Received(), Nibble() ? "\xF7\xF9\xF8\xF9" : "\xF7\xF8");

  logger_.SetSilent(true);
  // A missing answer is reported as -1, which no byte value from 0 to 255 can be mistaken for.
  EXPECT_EQ(comm_.ExchangeByte(0xF6), -1);
  const uint8_t bytes[2] = {'A', 0x0D};
  EXPECT_FALSE(comm_.Request(bytes, 2));
  EXPECT_EQ(comm_.LastRequestLength(), 0u);
  logger_.SetSilent(false);
  EXPECT_EQ(comm_.ExchangeByte('A'), 'A');  // the link goes on
}

TEST_P(ParallelLink, RequestsBufferTheirAnswersInOrder) {
  // Each answer is its request byte XOR 0x5A, so a lost, repeated or shifted answer shows up as a
  // mismatch at its index.
  logger_.SetLegacyAnswers(qv::testing::XorAnswers(0x5A));
  std::vector<uint8_t> request(600), answers(600);
  for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(comm_.Request(request.data(), request.size()));
  EXPECT_EQ(comm_.LastRequestLength(), 600u);
  // One request of 600 bytes is read in two parts; the second must go on at answer 100.
  ASSERT_TRUE(comm_.Read(answers.data(), 100));
  ASSERT_TRUE(comm_.Read(answers.data() + 100, 500));
  for (size_t i = 0; i < answers.size(); ++i) ASSERT_EQ(answers[i], request[i] ^ 0x5A) << i;
  // Only answers that came are handed out, and a purge forgets them.
  EXPECT_FALSE(comm_.Read(answers.data(), 1));
  // Two answers are waiting, so a read of three must fail instead of handing out a partial result.
  ASSERT_TRUE(comm_.Request(request.data(), 2));
  EXPECT_FALSE(comm_.Read(answers.data(), 3));
  comm_.Purge(tComm::kPurgeReceive | tComm::kPurgeTransmit);
  EXPECT_FALSE(comm_.Read(answers.data(), 1));
  // An empty request counts as a success.
  EXPECT_TRUE(comm_.Request(request.data(), 0));
}

TEST_P(ParallelLink, TrailerStartsTheFollowingRequest) {
  logger_.SetLegacyAnswers(qv::testing::XorAnswers(0x5A));
  const uint8_t command[] = {'B', 'W', 0x0D};
  const uint8_t data[] = {0x10, 0x20, 0x30};
  uint8_t answers[3] = {};
  // In nibble mode an answer comes with the following byte. Sending data[0] as the trailer brings
  // the answer to the carriage return without spending a clock-out byte.
  ASSERT_TRUE(comm_.RequestWithTrailer(command, 3, data[0]));
  ASSERT_TRUE(comm_.Read(answers, 3));
  EXPECT_EQ(std::vector<uint8_t>(answers, answers + 3), (std::vector<uint8_t>{'B' ^ 0x5A, 'W' ^ 0x5A, 0x0D ^ 0x5A}));
  // The whole data is passed again, including data[0]. In nibble mode that byte is already out and
  // must not be sent twice, yet its answer still has to arrive as the first of the three.
  ASSERT_TRUE(comm_.RequestFollowing(data, 3));
  ASSERT_TRUE(comm_.Read(answers, 3));
  EXPECT_EQ(std::vector<uint8_t>(answers, answers + 3), (std::vector<uint8_t>{0x10 ^ 0x5A, 0x20 ^ 0x5A, 0x30 ^ 0x5A}));
  // Each byte reaches the device exactly once: in nibble mode the trailer is the first data byte.
  EXPECT_EQ(ProtocolBytes(), "BW\r\x10\x20\x30");
}

TEST_P(ParallelLink, IdentityExchangeFillsTheRecordAndSwitchesToCrcBlocks) {
  SimulatedIdentity id;
  id.name = "MX40-8";
  id.second_text = "serial 17";
  id.trailing_byte = 0x5A;
  std::string frame = BuildIdentityFrame(id);
  logger_.SetIdentityFrame(frame);
  tDeviceIDTag record;
  ASSERT_TRUE(comm_.ReadDeviceIdentity(record));
  // The expected record is unpacked directly from the same frame with 0xF8 and 1 appended, so the
  // exchange over the port has to agree with it in every byte.
  std::vector<uint8_t> packed(frame.begin(), frame.end());
  packed.push_back(0xF8);
  packed.push_back(1);
  tDeviceIDTag expected;
  ASSERT_NE(UnpackDeviceIdentity(expected, packed.data(), packed.size()), 0u);
  EXPECT_EQ(record, expected);
  EXPECT_EQ(record.Name(), "MX40-8");
  EXPECT_EQ(comm_.DeviceFrameSize(), 4u);
  // The single command line is the switch to CRC blocks, and BlockMode reports 1 after it.
  EXPECT_EQ(logger_.Lines(), std::vector<std::string>{"BC1"});
  EXPECT_EQ(comm_.BlockMode(), 1);
}

TEST_P(ParallelLink, IdentityExchangeEdgeCases) {
  {
    SCOPED_TRACE("a device that sends no frame");
    logger_.SetIdentityFrame(qv::testing::ZeroLengthIdentityFrame());
    tDeviceIDTag record;
    // The read still succeeds without a frame: the record is marked incomplete and the frame size
    // is 4.
    ASSERT_TRUE(comm_.ReadIdentity(record));
    EXPECT_EQ(record.bytes[tDeviceIDTag::kFrameSize], 4);
    EXPECT_EQ(record.bytes[tDeviceIDTag::kComplete], 0);
    EXPECT_EQ(comm_.DeviceFrameSize(), 4u);
    EXPECT_EQ(ProtocolBytes(), "\xF7\xF8\xF8\xF8");
  }
  {
    SCOPED_TRACE("a device that only answers 0xF6");
    logger_.SetIdentityFrame(BuildIdentityFrame(SimulatedIdentity{}));
    logger_.SetPollBytes(false, true);
    tDeviceIDTag record;
    ASSERT_TRUE(comm_.ReadIdentity(record));
    EXPECT_EQ(record.bytes[tDeviceIDTag::kPollByte], 0xF6);
    EXPECT_EQ(record.bytes[tDeviceIDTag::kComplete], 1);
  }
  {
    SCOPED_TRACE("a frame that does not check");
    // The logger is shared by the three blocks, so the poll bytes switched off above are enabled
    // again.
    logger_.SetPollBytes(true, true);
    std::string frame = BuildIdentityFrame(SimulatedIdentity{});
    // Flipping a single bit of the frame is enough to make its check fail.
    frame[8] = static_cast<char>(frame[8] ^ 1);
    logger_.SetIdentityFrame(frame);
    // A nonzero data register and a record full of 0x77 make it visible that the failing exchange
    // resets both to zero.
    model_.WriteData(0x33);
    tDeviceIDTag record;
    record.bytes.fill(0x77);
    EXPECT_FALSE(comm_.ReadDeviceIdentity(record));
    EXPECT_TRUE(record.IsAllZero());
    EXPECT_EQ(model_.Data(), 0);  // the data register is left at 0
  }
}

TEST_P(ParallelLink, DwordsCommandLinesAndValues) {
  logger_.SetLineAnswer("SY0", "R");
  // The key is sent in upper case with the value behind it, as "SY0". Only the exact answer "R"
  // counts as success, so "RR" below is refused.
  EXPECT_TRUE(comm_.PutDword("sy", 0));
  logger_.SetLineAnswer("SY0", "RR");
  EXPECT_FALSE(comm_.PutDword("SY", 0));
  logger_.SetLineAnswer("SY?", "1a");
  uint32_t value = 0;
  ASSERT_TRUE(comm_.GetDword("SY", value));
  // The answer is hexadecimal: "1a" is 26.
  EXPECT_EQ(value, 26u);

  logger_.SetLineAnswer("A1", "X");
  logger_.SetLineAnswer("B2", "YZ");
  char answer[16];
  ASSERT_TRUE(comm_.Execute("a1\rB2", answer, sizeof answer));
  EXPECT_STREQ(answer, "X\rYZ");
  // Even the first answer with its separator, "X\r", fills three bytes once the ending zero is
  // added, so the second answer has no room.
  EXPECT_FALSE(comm_.Execute("A1\rB2", answer, 3));

  logger_.SetValue(0x81, "\x01\x02\x03\x04");
  for (uint32_t frame : {2u, 4u}) {
    // The link and the logger must agree on the frame size. With 2, the value command 0x81 has to
    // be repeated after two bytes; with 4, one command brings the four bytes.
    comm_.SetDeviceFrameSize(frame);
    logger_.SetFrameSize(static_cast<uint8_t>(frame));
    logger_.ClearLog();
    uint8_t bytes[4] = {};
    ASSERT_TRUE(comm_.GetValue(0x81, bytes, 4)) << frame;
    EXPECT_EQ(std::string(bytes, bytes + 4), "\x01\x02\x03\x04") << frame;
    EXPECT_EQ(ProtocolBytes(), frame == 2 ? "\x81\xF6\x81\xF6" : "\x81\xF6\xF6\xF6") << frame;
  }
}

TEST_P(ParallelLink, BlockReadsRetryBadPiecesWithoutSpeedCommands) {
  for (bool crc : {false, true}) {
    SCOPED_TRACE(crc ? "CRC" : "plain");
    if (crc) UseCrcBlocks();
    std::string memory = Pattern(1200);
    logger_.SetMemory(memory);
    logger_.ClearLog();
    const std::string command = crc ? "BG " : "BR ";
    CorruptBlockPiece(command.c_str(), 1);
    std::vector<uint8_t> data(1000);
    ASSERT_TRUE(comm_.ReadBlock(100, data.data(), data.size()));
    EXPECT_EQ(std::string(data.begin(), data.end()), memory.substr(100, 1000));
    // A parallel port has no speed: no "BS"; pieces of 508 and 492 bytes, the first one twice.
    EXPECT_EQ(logger_.Lines(), (std::vector<std::string>{"BA 64", command + "1FC", "BA 64", command + "1FC",
                                                         "BA 260", command + "1EC"}));
  }
  // Five bad tries fail the read; the link stays usable.
  for (int occurrence = 1; occurrence <= 5; ++occurrence) CorruptBlockPiece("BG", occurrence);
  std::vector<uint8_t> data(100);
  // The last pass of the loop left the link in CRC mode, hence the "BG" faults. This read uses up
  // all five, so the next one succeeds.
  EXPECT_FALSE(comm_.ReadBlock(0, data.data(), data.size()));
  EXPECT_TRUE(comm_.ReadBlock(0, data.data(), data.size()));
}

TEST_P(ParallelLink, BlockWritesInPlainAndCrcMode) {
  for (bool crc : {false, true}) {
    SCOPED_TRACE(crc ? "CRC" : "plain");
    if (crc) UseCrcBlocks();
    logger_.SetMemory(std::string(1200, '\0'));
    logger_.ClearLog();
    CorruptBlockPiece(crc ? "BP" : "BW", 2);
    std::string data = Pattern(1100);
    // The caller's bytes exactly: the last piece must not read past them.
    std::vector<uint8_t> bytes(data.begin(), data.end());
    ASSERT_TRUE(comm_.WriteBlock(50, bytes.data(), bytes.size()));
    EXPECT_EQ(logger_.Memory().substr(50, 1100), data);
    const std::string command = crc ? "BP " : "BW ";
    // Pieces are 510, 510 and 80 bytes, at 50, 560 and 1070 (0x32, 0x230, 0x42E). The second goes
    // twice because its first transfer was corrupted.
    EXPECT_EQ(logger_.Lines(), (std::vector<std::string>{"BA 32", command + "1FE", "BA 230", command + "1FE",
                                                         "BA 230", command + "1FE", "BA 42E", command + "50"}));
  }
}

}  // namespace
}  // namespace qv
