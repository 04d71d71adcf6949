/*
 * Checks that the memory figure comes from the system, except while a scoped override has another
 * query installed.
 */
#include "platform/memory_status.h"

#include <gtest/gtest.h>

#include "platform/scoped_override.h"

namespace qv {
namespace {

uint64_t TwelveBytes() { return 12; }

TEST(MemoryStatus, TheSystemFigureIsReadAndATestFigureReplacesIt) {
  EXPECT_GT(AvailablePhysicalMemory(), 0u);
  {
    ScopedOverride<MemoryStatusQuery> fake(SetMemoryStatusQuery, &TwelveBytes);
    EXPECT_EQ(AvailablePhysicalMemory(), 12u);
  }
  EXPECT_GT(AvailablePhysicalMemory(), 12u);
}

}  // namespace
}  // namespace qv
