#include "devaccess/ppproxy/lpt_routines.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "devaccess/ppproxy/tests/lpt_timeouts_scope.h"
#include "testing/simulated_parallel_port.h"

namespace qv::ppproxy {
namespace {

using qv::testing::Fault;
using qv::testing::SimulatedLogger;
using qv::testing::SimulatedParallelPort;


class LptRoutines : public ::testing::Test {
 protected:
  void SetUp() override { logger_.SetLegacyAnswers(qv::testing::XorAnswers(0x5A)); }

  SimulatedLogger logger_;
  SimulatedParallelPort model_{&logger_};
  std::unique_ptr<ParallelPortRegisters> port_ = model_.Connect();
};

TEST_F(LptRoutines, NibbleAnswerBelongsToTheByteSentBefore) {
  for (bool slowly : {false, true}) {
    SCOPED_TRACE(slowly ? "slowly" : "fast");
    logger_.ClearLog();
    int first = NibbleExchange(*port_, 0x10, slowly);
    EXPECT_EQ(NibbleExchange(*port_, 0xA7, slowly), 0x10 ^ 0x5A);
    EXPECT_EQ(NibbleExchange(*port_, kClockOut, slowly), 0xA7 ^ 0x5A);
    EXPECT_EQ(logger_.Received(), "\x10\xA7\xF9");
    EXPECT_EQ(NibbleExchange(*port_, 0x33, slowly), kClockOut ^ 0x5A);
    EXPECT_EQ(first, slowly ? 0x33 ^ 0x5A : 0);  // a fresh device shows 0
    EXPECT_EQ(model_.Control() & kControlStrobe, 0);
  }
}

TEST_F(LptRoutines, NibbleBlocksClockOutTheLastAnswer) {
  const std::vector<uint8_t> command = {'B', 'R', ' ', '4', 0x0D};
  std::vector<uint8_t> answers(command.size());
  ASSERT_TRUE(NibbleReadBlock(*port_, command.data(), command.size(), 0xF8, answers.data(), false));
  for (size_t i = 0; i < command.size(); ++i) EXPECT_EQ(answers[i], command[i] ^ 0x5A) << i;
  EXPECT_EQ(model_.Latched(), "BR 4\r\xF8");

  // The following block starts with the fill byte's answer and reads only count - 1 bytes of its
  // send buffer (an exactly sized buffer shows an overread to the address sanitizer).
  std::vector<uint8_t> data = {0xF8, 0x01, 0x02, 0x03};
  std::vector<uint8_t> rest(data.begin() + 1, data.end());
  std::vector<uint8_t> following(data.size());
  ASSERT_TRUE(NibbleReadBlockFollowing(*port_, rest.data(), data.size(), following.data(), false));
  for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(following[i], data[i] ^ 0x5A) << i;
  EXPECT_EQ(model_.Latched().substr(6), "\x01\x02\x03\xF9");
  EXPECT_TRUE(NibbleReadBlockFollowing(*port_, nullptr, 0, nullptr, false));
}

TEST_F(LptRoutines, NibbleWaitsRunOutOnASilentOrLateDevice) {
  LptTimeoutsScope timeouts(5000, 65536);
  // A dropped answer: the device has nothing to show at the next Strobe.
  Fault drop;
  drop.at_byte = 1;
  logger_.AddFault(drop);
  EXPECT_EQ(NibbleExchange(*port_, 0x01, false), 0);
  EXPECT_EQ(NibbleExchange(*port_, 0x02, false), 0x01 ^ 0x5A);
  EXPECT_EQ(NibbleExchange(*port_, 0x03, false), -1);  // the answer to 0x02 was dropped
  EXPECT_EQ(model_.Control() & kControlStrobe, 0);     // the cycle was ended
  EXPECT_EQ(NibbleExchange(*port_, 0x04, false), 0x03 ^ 0x5A);  // and the device goes on

  // Late answers: within the time-out (1 ms = 1000 polls) they count, beyond it the wait runs out.
  Fault late;
  late.action = Fault::Action::Delay;
  late.delay = std::chrono::milliseconds(2);
  late.at_byte = logger_.Received().size();  // the answer to the next byte
  logger_.AddFault(late);
  late.delay = std::chrono::milliseconds(10);
  late.at_byte += 1;
  logger_.AddFault(late);
  EXPECT_EQ(NibbleExchange(*port_, 0x05, false), 0x04 ^ 0x5A);
  EXPECT_EQ(NibbleExchange(*port_, 0x06, false), 0x05 ^ 0x5A);  // 2 ms late
  EXPECT_EQ(NibbleExchange(*port_, 0x07, false), -1);           // 10 ms late

  // A block fails at the first answer that does not come, the first one excepted.
  logger_.SetSilent(true);
  uint8_t answers[2];
  const uint8_t send[2] = {1, 2};
  EXPECT_FALSE(NibbleReadBlock(*port_, send, 2, 0xF8, answers, false));
  EXPECT_FALSE(NibbleReadBlockFollowing(*port_, send, 2, answers, true));
}

TEST_F(LptRoutines, StuckAcknowledgeLineFailsEveryExchange) {
  LptTimeoutsScope timeouts(2000, 65536);
  model_.SetStuckStatus(kStatusAck, 0);  // nAck held low: the device never looks idle
  EXPECT_EQ(NibbleExchange(*port_, 0x01, false), -1);
  EXPECT_TRUE(model_.Latched().empty());
  model_.SetStuckStatus(kStatusAck, kStatusAck);  // never pulled
  EXPECT_EQ(NibbleExchange(*port_, 0x01, false), -1);
}

TEST_F(LptRoutines, EppAnswersInTheSameCycle) {
  model_.SetEpp(true);
  for (bool slowly : {false, true}) {
    EXPECT_EQ(EppExchange(*port_, 0xF7, slowly), 0xF7 ^ 0x5A);
    const uint8_t send[3] = {1, 2, kClockOut};
    uint8_t answers[3] = {};
    ASSERT_TRUE(EppReadBlock(*port_, send, 3, answers, slowly));
    EXPECT_EQ(std::vector<uint8_t>(answers, answers + 3), (std::vector<uint8_t>{1 ^ 0x5A, 2 ^ 0x5A, 0xF9 ^ 0x5A}));
  }
  EXPECT_EQ(model_.EppCycles(), 2u * 8);

  // A dropped answer fails the cycle and sets the port's time-out bit.
  Fault drop;
  drop.at_byte = logger_.Received().size();
  logger_.AddFault(drop);
  EXPECT_EQ(EppExchange(*port_, 0x01, false), -1);
  EXPECT_NE(port_->ReadStatus() & kStatusEppTimeout, 0);
}

TEST_F(LptRoutines, EppNeedsACapablePortInEppMode) {
  EXPECT_EQ(EppExchange(*port_, 0xF7, false), -1);  // not EPP-capable
  model_.SetEpp(true);
  model_.SetExtendedControl(true);
  EXPECT_EQ(EppExchange(*port_, 0xF7, false), -1);  // chip still in standard mode
  EXPECT_TRUE(logger_.Received().empty());
  port_->WriteExtendedControl(kExtendedModeEpp);
  EXPECT_EQ(EppExchange(*port_, 0xF7, false), 0xF7 ^ 0x5A);
}

}  // namespace
}  // namespace qv::ppproxy
