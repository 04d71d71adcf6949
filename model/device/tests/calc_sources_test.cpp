#include "model/device/calc_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/device/device.h"
#include "testing/device_builder.h"

namespace qv {
namespace {

TEST(CalcOperationTables, FlagsAndSourceCountsPerOperation) {
  struct Row {
    int32_t operation;
    uint32_t flags;
    int32_t sources;
    bool procedure;
  };
  const Row rows[] = {
      {0, 0x1, -1, false},  {1, 0x1, -1, false},  {2, 0x2, 0, false},   {3, 0, 1, false},
      {4, 0, 2, false},     {10, 0, 2, false},    {11, 0, 3, false},    {12, 0x210, 3, true},
      {13, 0, 2, false},    {15, 0, 2, false},    {16, 0, 1, false},    {17, 0, 1, false},
      {18, 0x4, 1, false},  {19, 0xC, 0, false},  {20, 0x30, 2, true},  {21, 0x30, 2, true},
      {22, 0x50, 2, true},  {23, 0x20, 2, false}, {24, 0x110, 3, true}, {25, 0, -1, false},
      {-1, 0, -1, false},   {1000, 0, -1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.operation);
    EXPECT_EQ(CalcOperationFlagsOf(row.operation), row.flags);
    EXPECT_EQ(CalcOperationSourceCount(row.operation), row.sources);
    EXPECT_EQ(IsCalcProcedure(row.operation), row.procedure);
  }
}

TEST(CalcOperationTables, WhichSourcesAreDemanded) {
  // Increment Counter: S1 a counter; Set Counter conditionally: S2 a counter; Set constant
  // conditionally: S2 a constant; Set Quad.-Pos. conditionally: S2 a counting digital input.
  EXPECT_TRUE(NeedsCounterSource(20, 0));
  EXPECT_FALSE(NeedsCounterSource(20, 1));
  EXPECT_TRUE(NeedsCounterSource(22, 1));
  EXPECT_FALSE(NeedsCounterSource(22, 0));
  EXPECT_FALSE(NeedsCounterSource(20, 3));
  EXPECT_FALSE(NeedsCounterSource(45, 0));
  EXPECT_TRUE(NeedsConstantSource(12, 1));
  EXPECT_FALSE(NeedsConstantSource(12, 2));
  EXPECT_TRUE(NeedsDigitalInSource(24, 1));
  EXPECT_FALSE(NeedsDigitalInSource(24, 0));
  EXPECT_FALSE(NeedsDigitalInSource(12, 1));
}

class CalcSource : public ::testing::Test {
 protected:
  void SetUp() override {
    device = testing::BuildFullDevice();
    device->DigitalIn[0].Mode = 2;  // "di0": quadrature
    device->DigitalIn[1].Mode = 1;  // "di1": switch
    // counter (Define Counter), k (Constant), then the calculation under edit at position 2, and a
    // later counter and constant.
    calcs.resize(5);
    const char* names[] = {"counter1", "k", "edited", "counter2", "k2"};
    const uint32_t operations[] = {19, 2, 0, 19, 2};
    for (size_t i = 0; i < calcs.size(); ++i) {
      calcs[i].Name = tSimpleString(names[i]);
      calcs[i].Operation = operations[i];
    }
  }
  bool Valid(const std::string& name, int32_t operation, int32_t operand, int32_t n = 2) {
    return IsValidCalcSource(device.get(), calcs, n, name, operation, operand);
  }
  std::unique_ptr<tDevice> device;
  std::vector<tCalc> calcs;
};

TEST_F(CalcSource, CounterSourcesMustBeEarlierCounterDefinitions) {
  EXPECT_TRUE(Valid("counter1", 22, 1));   // Set Counter conditionally, S2 defined earlier
  EXPECT_FALSE(Valid("counter2", 22, 1));  // ... defined later
  EXPECT_FALSE(Valid("k", 22, 1));         // an earlier constant is no counter
  EXPECT_FALSE(Valid("", 22, 1));
  EXPECT_TRUE(Valid("counter1", 20, 0));   // Increment Counter, S1
  EXPECT_FALSE(Valid("ai0", 20, 0));
  // S2 of Increment Counter is an ordinary source.
  EXPECT_TRUE(Valid("ai0", 20, 1));
}

TEST_F(CalcSource, ConstantAndDigitalInputSources) {
  EXPECT_TRUE(Valid("k", 12, 1));
  EXPECT_FALSE(Valid("k2", 12, 1));
  EXPECT_FALSE(Valid("counter1", 12, 1));
  EXPECT_TRUE(Valid("di0", 24, 1));
  EXPECT_FALSE(Valid("di1", 24, 1));  // a switch counts nothing
  EXPECT_FALSE(Valid("ai0", 24, 1));
  device->DigitalIn[1].Mode = 4;  // up-down counter
  EXPECT_TRUE(Valid("di1", 24, 1));
  EXPECT_FALSE(IsValidCalcSource(nullptr, calcs, 2, "di0", 24, 1));
}

TEST_F(CalcSource, OrdinarySourcesMayNotNameThisOrALaterCalculation) {
  EXPECT_TRUE(Valid("", 4, 0));
  EXPECT_TRUE(Valid("ai0", 4, 0));
  EXPECT_TRUE(Valid("k", 4, 1));
  EXPECT_TRUE(Valid("unknown", 4, 2));  // existence is the page's check
  EXPECT_FALSE(Valid("edited", 4, 0));
  EXPECT_FALSE(Valid("k2", 4, 1));
  // A condition may name itself in S2 and S3, not in S1.
  EXPECT_FALSE(Valid("edited", 11, 0));
  EXPECT_TRUE(Valid("edited", 11, 1));
  EXPECT_TRUE(Valid("edited", 11, 2));
  EXPECT_FALSE(Valid("k2", 11, 1));
  // Names compare exactly.
  EXPECT_TRUE(Valid("Edited", 4, 0));
}

}  // namespace
}  // namespace qv
