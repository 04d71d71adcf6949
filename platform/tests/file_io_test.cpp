/*
 * Checks the calls that carry a whole buffer through a descriptor, first over a pipe and then on
 * scratch files. Each returns an IoCount: ok separates an error from a plain end of file, and
 * bytes tells how far the call came. The file tests also compare the calls with an offset against
 * the descriptor's own position.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/scratch_directory.h"

namespace qv {
namespace {

// A pipe hands over what was written so far: the reader sees short counts and must go on.
TEST(FileIo, ReadAllGoesOnThroughShortCounts) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The pieces hold 3 + 4 + 1 = 8 bytes, just what the first read asks for; the pauses let the
  // reader drain the pipe between them.
  std::thread writer([&] {
    for (const char* piece : {"abc", "defg", "h"}) {
      ASSERT_TRUE(WriteAll(ends[1], piece, std::char_traits<char>::length(piece)).ok);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(ends[1]);
  });
  char got[16] = {};
  const IoCount first = ReadAll(ends[0], got, 8);
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.bytes, 8u);
  EXPECT_EQ(std::string(got, 8), "abcdefgh");
  // The writer closed its end: the file ends before the range, which is no error.
  const IoCount rest = ReadAll(ends[0], got, 4);
  EXPECT_TRUE(rest.ok);
  EXPECT_EQ(rest.bytes, 0u);
  writer.join();
  ::close(ends[0]);
}

TEST(FileIo, PositionedReadsAndWritesLeaveTheFilePositionAlone) {
  testing::ScratchDirectory dir;
  const int fd = ::open(dir.File("f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteAll(fd, "0123456789", 10).ok);
  // Offsets 3 and 4 are overwritten, so the file becomes 012xy56789 at its old length.
  EXPECT_TRUE(WriteAllAt(fd, "xy", 2, 3).ok);
  char got[16] = {};
  // Only four bytes lie from offset 6 to the end, so a request for 16 succeeds with a count of 4.
  const IoCount tail = ReadAllAt(fd, got, 16, 6);
  EXPECT_TRUE(tail.ok);
  EXPECT_EQ(std::string(got, tail.bytes), "6789");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 10);
  EXPECT_EQ(ReadAllAt(fd, got, 10, 0).bytes, 10u);
  EXPECT_EQ(std::string(got, 10), "012xy56789");
  ::close(fd);
}

TEST(FileIo, FailuresSayHowFarTheyGot) {
  testing::ScratchDirectory dir;
  // A descriptor opened for reading only makes the very first write fail.
  const int fd = ::open(dir.File("g").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const IoCount write = WriteAll(fd, "abc", 3);
  EXPECT_FALSE(write.ok);
  EXPECT_EQ(write.bytes, 0u);
  char got[4];
  EXPECT_FALSE(ReadAll(-1, got, 4).ok);
  ::close(fd);
}

}  // namespace
}  // namespace qv
