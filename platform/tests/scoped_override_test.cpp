#include "platform/scoped_override.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qv {
namespace {

std::function<int()>& Seam() {
  static std::function<int()> seam = [] { return 0; };
  return seam;
}

std::function<int()> SetSeam(std::function<int()> value) {
  std::function<int()> previous = std::move(Seam());
  Seam() = std::move(value);
  return previous;
}

// Scopes end in reverse order, each putting back what it replaced, so the seam never outlives the
// locals its replacements capture.
TEST(ScopedOverride, NestedScopesPutBackWhatTheyReplaced) {
  {
    int outer_value = 1;
    ScopedOverride outer(SetSeam, [&] { return outer_value; });
    EXPECT_EQ(Seam()(), 1);
    {
      int inner_value = 2;
      ScopedOverride inner(SetSeam, [&] { return inner_value; });
      EXPECT_EQ(Seam()(), 2);
      EXPECT_EQ(inner.previous()(), 1);
    }
    EXPECT_EQ(Seam()(), 1);
  }
  EXPECT_EQ(Seam()(), 0);
}

}  // namespace
}  // namespace qv
