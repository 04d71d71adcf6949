/*
 * Checks that the string holder keeps null, an empty string and a zeroed buffer apart as its
 * content is replaced.
 */
#include "app/shell/c_string.h"

#include <cstring>

#include <gtest/gtest.h>

namespace qv::app {
namespace {

TEST(CString, AssignAllocateAndFree) {
  ttStr<char> text;
  EXPECT_EQ(text.get(), nullptr);
  text.Assign("COM1");
  ASSERT_NE(text.get(), nullptr);
  EXPECT_STREQ(text.get(), "COM1");
  text.Assign(text.get());  // its own buffer: unchanged
  EXPECT_STREQ(text.get(), "COM1");
  // An empty string still owns a buffer of one zero character, so get() is not null.
  text.Assign("");
  EXPECT_STREQ(text.get(), "");
  text.Assign(nullptr);
  EXPECT_EQ(text.get(), nullptr);

  text.Allocate(8);
  ASSERT_NE(text.get(), nullptr);
  EXPECT_EQ(std::memcmp(text.get(), "\0\0\0\0\0\0\0\0", 8), 0);
  text.Allocate(0);
  EXPECT_EQ(text.get(), nullptr);
}

}  // namespace
}  // namespace qv::app
