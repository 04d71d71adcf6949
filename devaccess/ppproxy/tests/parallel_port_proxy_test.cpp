/*
 * Drives the exported port routines, and the I/O range they take as first argument, against a
 * simulated port. The fixture attaches that port at 0x378 and has the device answer each byte XOR
 * 0x5A, so an expected value names the byte it answers. Nibble answers arrive one exchange late,
 * which makes the order of calls within a test matter; EPP answers come in the same call.
 */
#include "devaccess/ppproxy/parallel_port_proxy.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "devaccess/ppproxy/lpt_io_range.h"
#include "devaccess/ppproxy/lpt_routines.h"
#include "devaccess/ppproxy/tests/lpt_timeouts_scope.h"
#include "testing/simulated_parallel_port.h"

namespace qv::ppproxy {
namespace {

using qv::testing::SimulatedLogger;
using qv::testing::SimulatedParallelPort;

constexpr uint16_t kBase = 0x378;


class ParallelPortProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_.SetLegacyAnswers(qv::testing::XorAnswers(0x5A));
    ASSERT_TRUE(range_.Attach(kBase, model_.Connect()));
  }

  // The order matters: model_ points to logger_, and range_ is given a port connected to model_,
  // so destruction runs from range_ back to logger_.
  SimulatedLogger logger_;
  SimulatedParallelPort model_{&logger_};
  LptIoRange range_;
};

TEST_F(ParallelPortProxy, RoutinesTakeOnlyTheLowBitsOfTheirSlots) {
  // The caller leaves the upper bits of byte and base slots undefined.
  EXPECT_EQ(QvLptReadByte(&range_, 0xBEEF0000u | kBase, 0x7700u | 0x41), 0);
  // The previous call sent 0x41 out of 0x7741, and its answer 0x41 ^ 0x5A = 0x1B shows only now.
  EXPECT_EQ(QvLptReadByteSlowly(&range_, 0x12340000u | kBase, 0xFF00u | kClockOut), 0x41 ^ 0x5A);
  EXPECT_EQ(InternalDirectQvLptReadByte(&range_, kBase, 0x42), kClockOut ^ 0x5A);
  EXPECT_EQ(InternalIndirectQvLptReadByte(&range_, kBase, kClockOut), 0x42 ^ 0x5A);
  EXPECT_EQ(logger_.Received(), "\x41\xF9\x42\xF9");
}

TEST_F(ParallelPortProxy, BlockRoutinesSeeTheirArgumentsInOrder) {
  const uint8_t command[] = {'B', 'G', 0x0D};
  uint8_t answers[4] = {};
  // The fill byte slot is wider than a byte too: 0x1F8 goes out as 0xF8.
  ASSERT_NE(QvLptReadBlock(&range_, kBase, command, 3, 0x1F8, answers), 0);
  EXPECT_EQ(std::vector<uint8_t>(answers, answers + 3), (std::vector<uint8_t>{'B' ^ 0x5A, 'G' ^ 0x5A, 0x0D ^ 0x5A}));
  // The fill byte went out last, so the following block starts with its answer.
  const uint8_t data[] = {0xF8, 0xF8, 0xF8};
  // For a count of 3 only two bytes are read from data + 1; the third exchange sends kClockOut to
  // fetch the last answer.
  ASSERT_NE(QvLptReadBlock2Slowly(&range_, kBase, data + 1, 3, answers), 0);
  EXPECT_EQ(std::vector<uint8_t>(answers, answers + 3), (std::vector<uint8_t>(3, 0xF8 ^ 0x5A)));
  EXPECT_NE(QvLptReadBlockSlowly(&range_, kBase, command, 3, 0xF8, answers), 0);
  EXPECT_NE(QvLptReadBlock2(&range_, kBase, data + 1, 3, answers), 0);
  // The literal is split because "\xF9B" would take the B as another hex digit.
  EXPECT_EQ(model_.Latched(), "BG\r\xF8\xF8\xF8\xF9" "BG\r\xF8\xF8\xF8\xF9");

  model_.SetEpp(true);
  EXPECT_EQ(QvLptEppReadByte(&range_, kBase, 0x10), 0x10 ^ 0x5A);
  EXPECT_EQ(QvLptEppReadByteSlowly(&range_, kBase, 0x11), 0x11 ^ 0x5A);
  ASSERT_NE(QvLptEppReadBlock(&range_, kBase, command, 3, answers), 0);
  EXPECT_EQ(answers[2], 0x0D ^ 0x5A);
  ASSERT_NE(QvLptEppReadBlockSlowly(&range_, kBase, data, 2, answers), 0);
  EXPECT_EQ(answers[1], 0xF8 ^ 0x5A);
}

TEST_F(ParallelPortProxy, NoPortAtTheBaseGivesZeroAndTouchesNothing) {
  uint8_t answers[2] = {0x77, 0x77};
  const uint8_t send[2] = {1, 2};
  // Two ways to have no port: a range with nothing at 0x278, and no range at all with an otherwise
  // usable base.
  for (void* range : {static_cast<void*>(&range_), static_cast<void*>(nullptr)}) {
    uint16_t base = range ? 0x278 : kBase;
    EXPECT_EQ(QvLptReadByte(range, base, 0x41), 0);
    EXPECT_EQ(QvLptEppReadByte(range, base, 0x41), 0);
    EXPECT_EQ(QvLptReadBlock(range, base, send, 2, 0xF8, answers), 0);
    EXPECT_EQ(QvLptReadBlock2(range, base, send, 2, answers), 0);
    EXPECT_EQ(QvLptEppReadBlock(range, base, send, 2, answers), 0);
  }
  // The 0x77 filling shows that a failed block leaves the answer buffer alone.
  EXPECT_EQ(answers[0], 0x77);
  EXPECT_TRUE(model_.Latched().empty());
  // Each call looks again: a port attached later is found.
  ASSERT_TRUE(range_.Attach(0x278, model_.Connect()));
  // This 0 is the fresh device's first answer and looks just like a missing port, so the latched
  // byte below is what proves the call got through.
  EXPECT_EQ(QvLptReadByte(&range_, 0x278, 0x41), 0);
  EXPECT_EQ(model_.Latched(), "\x41");
}

TEST_F(ParallelPortProxy, DriverRoutinesAndTimeouts) {
  // Starts from 1 and 1 so that the values checked below can only come from QvLptSetTimeout, and
  // restores the process-wide time-outs for other tests.
  LptTimeoutsScope scope(1, 1);
  EXPECT_EQ(UnloadDriver(), 1);
  EXPECT_EQ(StartDriver(), 1);
  EXPECT_EQ(QvLptSetTimeout(1234, 5678), 1);
  EXPECT_EQ(NibbleTimeout(), 1234u);
  EXPECT_EQ(EppTimeout(), 5678u);
}

// Data, status and control sit at base + 0, + 1 and + 2, the extended control register at base +
// 0x402, here 0x7BE. An address without a port reads as 0xFF.
TEST(LptIoRange, RegistersAreReachedByPortAddress) {
  SimulatedParallelPort model;
  model.SetExtendedControl(true);
  LptIoRange range;
  ASSERT_TRUE(range.Attach(0x3BC, model.Connect()));
  EXPECT_FALSE(range.Attach(0x3BC, model.Connect()));  // the base is taken
  EXPECT_FALSE(range.Attach(0, model.Connect()));
  range.IoWriteByte(0x3BC, 0x1F);
  range.IoWriteByte(0x3BE, 0xE4);
  range.IoWriteByte(0x3BC + 0x402, 0x80);
  range.IoWriteByte(0x3BD, 0x00);  // the status register takes no writes
  EXPECT_EQ(model.Data(), 0x1F);
  EXPECT_EQ(model.Control(), 0xE4);
  EXPECT_EQ(range.IoReadByte(0x3BE), 0xE4);
  EXPECT_EQ(range.IoReadByte(0x3BC + 0x402), 0x80);
  EXPECT_EQ(range.IoReadByte(0x3BD) & kStatusAck, kStatusAck);  // idle device
  EXPECT_EQ(range.IoReadByte(0x378), 0xFF);  // nothing there
  range.Detach(0x3BC);
  EXPECT_EQ(range.Find(0x3BC), nullptr);
  EXPECT_EQ(range.IoReadByte(0x3BE), 0xFF);
  range.Detach(0x3BC);  // twice is harmless
}

}  // namespace
}  // namespace qv::ppproxy
