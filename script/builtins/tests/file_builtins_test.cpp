// Built-ins 100-109: the file table's handles, bytes, lines, positions and value records, called
// through a compiled script on real files in a scratch folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/builtins.h"
#include "script/builtins/tests/builtin_call_script.h"

namespace qv::script::testing::file_builtins {
namespace {

enum : uint16_t {
  kOpen = 100, kClose, kReadBytes, kWriteText, kLength, kPosition, kSetPosition, kReadLine, kWriteValue, kReadValue,
};

class FileBuiltIns : public ::testing::Test {
 protected:
  FileBuiltIns() : script({kOpen, kClose, kReadBytes, kWriteText, kLength, kPosition, kSetPosition, kReadLine,
                           kWriteValue, kReadValue}) {}

  double Open(const std::string& name, const char* mode) {
    return Call(kOpen, {Value(scratch.File(name).c_str()), Value(mode)});
  }
  double Call(uint16_t number, const std::vector<Value>& arguments) {
    Value result = script.Call(number, arguments);
    EXPECT_EQ(result->tag, pcNumber) << number;
    return result->number;
  }
  std::string Text(uint16_t number, const std::vector<Value>& arguments) {
    return StringOf(script.Call(number, arguments));
  }

  qv::testing::ScratchDirectory scratch;
  BuiltInScript script;
};

std::string DoubleBytes(double d) {
  char bytes[8];
  std::memcpy(bytes, &d, 8);  // the test host is little-endian, as the records are
  return std::string(bytes, 8);
}

TEST_F(FileBuiltIns, OpeningTakesTheLowestFreeHandleAndClosingTheLastSlotShrinksTheTable) {
  WriteFile(scratch.File("a"), "a");
  EXPECT_EQ(Open("a", "r"), 1);
  EXPECT_EQ(Open("a", "r"), 2);
  Call(kClose, {Value(1.0)});
  EXPECT_EQ(Open("a", "r"), 1);
  Call(kClose, {Value(2.0)});
  EXPECT_EQ(script.rtm()->files.size(), 1u);
  EXPECT_EQ(Open("a", "r"), 2);

  // Closing 1 and then the last handle leaves one empty slot, which the next opening takes.
  Call(kClose, {Value(1.0)});
  Call(kClose, {Value(2.0)});
  EXPECT_EQ(script.rtm()->files.size(), 1u);
  EXPECT_EQ(Open("a", "r"), 1);
  EXPECT_EQ(Open("a", "r"), 2);
}

TEST_F(FileBuiltIns, OpeningFailsWithZeroAndLeavesTheTableAlone) {
  ASSERT_EQ(::mkdir(scratch.File("dir").c_str(), 0755), 0);
  EXPECT_EQ(Open("missing", "r"), 0);
  EXPECT_EQ(Open("dir", "w"), 0);
  EXPECT_EQ(Open("dir", "r"), 0);  // a folder is no file, although the C library opens it for reading
  EXPECT_EQ(Open("new", "q"), 0);  // no such mode
  EXPECT_EQ(Call(kOpen, {Value(""), Value("r")}), 0);
  EXPECT_TRUE(script.rtm()->files.empty());
  // Backslashes separate folders like slashes; a buffer size is taken.
  EXPECT_EQ(Call(kOpen, {Value((scratch.path() + "\\dir\\f.txt").c_str()), Value("w"), Value(4096.0)}), 1);
  Call(kWriteText, {Value(1.0), Value("abc")});
  EXPECT_EQ(Call(kLength, {Value(1.0)}), 0);  // still in the write buffer
  Call(kClose, {Value(1.0)});
  EXPECT_EQ(ReadFile(scratch.File("dir/f.txt")), "abc");
}

TEST_F(FileBuiltIns, HandlesThatNameNoStreamFailEachInItsOwnWay) {
  WriteFile(scratch.File("a"), "data");
  ASSERT_EQ(Open("a", "r"), 1);
  ASSERT_EQ(Open("a", "r"), 2);
  Call(kClose, {Value(1.0)});  // slot 1 is now empty
  for (double handle : {1.0, -1.0, 3.0, 1e12}) {
    SCOPED_TRACE(handle);
    Value h(handle);
    EXPECT_EQ(script.Show(kReadBytes, {h, Value(2.0)}), "\"\"");
    EXPECT_EQ(script.Show(kWriteText, {h, Value("x")}), "0");
    EXPECT_EQ(script.Show(kLength, {h}), "-1");
    EXPECT_EQ(script.Show(kPosition, {h}), "-1");
    EXPECT_EQ(script.Show(kSetPosition, {h, Value(0.0)}), "0");
    EXPECT_EQ(script.Show(kReadLine, {h}), "\"\"");
    EXPECT_EQ(script.Show(kWriteValue, {h, Value(1.0)}), "0");
    EXPECT_EQ(script.Show(kReadValue, {h}), "0");  // a number, not the empty vector of end of file
  }
  // Handle 0 is standard output or input only for writing texts and reading lines.
  EXPECT_EQ(script.Show(kLength, {Value(0.0)}), "-1");
  EXPECT_EQ(script.Show(kReadValue, {Value(0.0)}), "0");

  // Closing leaves the result position as it was, for any handle.
  for (double handle : {2.0, 7.0}) {
    Value result(5.0);
    Value argument(handle);
    DispatchBuiltIn(script.rtm(), kClose, argument.get(), 1, result.get());
    EXPECT_EQ(Show(result.get()), "5");
  }
  // Only the last slot went: the empty slot before it stays.
  ASSERT_EQ(script.rtm()->files.size(), 1u);
  EXPECT_EQ(script.rtm()->files[0].stream, nullptr);
}

TEST_F(FileBuiltIns, LinesEndAfterTheirSeparatorByte) {
  WriteFile(scratch.File("lines"), "ab\r\nc");
  WriteFile(scratch.File("fields"), "x,y;z\n");
  ASSERT_EQ(Open("lines", "rb"), 1);
  EXPECT_EQ(Text(kReadLine, {Value(1.0)}), "ab\r\n");
  EXPECT_EQ(Text(kReadLine, {Value(1.0)}), "c");
  EXPECT_EQ(Text(kReadLine, {Value(1.0)}), "");
  ASSERT_EQ(Open("fields", "rb"), 2);
  EXPECT_EQ(Text(kReadLine, {Value(2.0), Value(";,")}), "x,");
  EXPECT_EQ(Text(kReadLine, {Value(2.0), Value(";,")}), "y;");
  EXPECT_EQ(Text(kReadLine, {Value(2.0), Value("")}), "z\n");  // no separator: to the end

  // A line has no length limit, and a zero byte is a separator like any other.
  std::string longLine(100000, 'q');
  WriteFile(scratch.File("long"), longLine + "\n" + std::string("a\0b", 3));
  ASSERT_EQ(Open("long", "rb"), 3);
  EXPECT_EQ(Text(kReadLine, {Value(3.0)}), longLine + "\n");
  EXPECT_EQ(Text(kReadLine, {Value(3.0), Bytes(std::string(1, '\0'))}), std::string("a\0", 2));
}

// Without "b" a stream reads CR LF as LF, keeps a lone CR, and stands at byte positions in the file.
TEST_F(FileBuiltIns, TextStreamsReadCrLfAsLf) {
  WriteFile(scratch.File("text"), "ab\r\nc\rd\r\n\r\nx\r");
  for (const char* mode : {"r", "rt", "r+"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Open("text", mode), 1);
    Value h(1.0);
    EXPECT_EQ(Text(kReadLine, {h}), "ab\n");
    EXPECT_EQ(Call(kPosition, {h}), 4);
    EXPECT_EQ(Text(kReadLine, {h}), "c\rd\n");
    // CR LF is no CR; a lone CR is, and the one at the end of the file stays.
    EXPECT_EQ(Text(kReadLine, {h, Value("\r")}), "\nx\r");
    EXPECT_EQ(Text(kReadLine, {h}), "");
    Call(kClose, {h});
  }

  // Characters and blocks, also where the block read ends between CR and LF.
  struct Read {
    double count;
    std::string expected;
    double positionAfter;
  };
  struct Case {
    const char* name;
    std::string bytes;
    double buffer;  // of the stream; 0 for the library's own
    std::vector<Read> reads;
  } cases[] = {
      {"characters", "a\r\nb", 0, {{1, "a", 1}, {1, "\n", 3}, {1, "b", 4}, {1, "", 4}}},
      {"block ends on CR before LF", "abc\r\ndef", 0, {{4, "abc\n", 5}, {3, "def", 8}}},
      {"block ends on CR before CR LF", "ab\r\r\nc", 0, {{3, "ab\r", 3}, {2, "\nc", 6}}},
      {"stream buffer ends between CR and LF", "abc\r\ndef\r\n", 4, {{8, "abc\ndef\n", 10}}},
      {"fewer characters than bytes is a short read", "a\r\nb", 0, {{4, "", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(scratch.File("block"), c.bytes);
    ASSERT_EQ(Call(kOpen, {Value(scratch.File("block").c_str()), Value("r"), Value(c.buffer)}), 1);
    for (const Read& read : c.reads) {
      EXPECT_EQ(Text(kReadBytes, {Value(1.0), Value(read.count)}), read.expected) << read.count;
      EXPECT_EQ(Call(kPosition, {Value(1.0)}), read.positionAfter) << read.count;
    }
    Call(kClose, {Value(1.0)});
  }

  // Seeking takes byte positions: landing on the CR or on the LF of a line end reads LF.
  WriteFile(scratch.File("seek"), "ab\r\nc");
  ASSERT_EQ(Open("seek", "r"), 1);
  Value h(1.0);
  EXPECT_EQ(Call(kLength, {h}), 5);
  for (double position : {2.0, 3.0}) {
    EXPECT_EQ(Call(kSetPosition, {h, Value(position)}), 1);
    EXPECT_EQ(Text(kReadBytes, {h, Value(2.0)}), "\nc") << position;
  }
}

// Without "b" each LF is written as CR LF, by texts and value records alike; "b" writes the bytes.
TEST_F(FileBuiltIns, TextStreamsWriteLfAsCrLf) {
  for (const char* mode : {"w", "wt", "w+"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Open("out", mode), 1);
    Value h(1.0);
    EXPECT_EQ(Call(kWriteText, {h, Value("a\nb\r\n")}), 1);
    EXPECT_EQ(Call(kWriteText, {h, Value("\n\n")}), 1);
    EXPECT_EQ(Call(kPosition, {h}), 11);
    Call(kClose, {h});
    EXPECT_EQ(ReadFile(scratch.File("out")), "a\r\nb\r\r\n\r\n\r\n");
  }
  ASSERT_EQ(Open("out", "a"), 1);
  EXPECT_EQ(Call(kWriteText, {Value(1.0), Value("z\n")}), 1);
  Call(kClose, {Value(1.0)});
  EXPECT_EQ(ReadFile(scratch.File("out")), "a\r\nb\r\r\n\r\n\r\nz\r\n");

  // A value record passes through the same translation, and reads back through it unchanged.
  ASSERT_EQ(Open("values", "w"), 1);
  EXPECT_EQ(Call(kWriteValue, {Value(1.0), Value("\r\n")}), 1);
  Call(kClose, {Value(1.0)});
  EXPECT_EQ(ReadFile(scratch.File("values")), std::string("\x01\x02\x00\x00\x00\r\r\n", 8));
  ASSERT_EQ(Open("values", "r"), 1);
  EXPECT_EQ(script.Show(kReadValue, {Value(1.0)}), "[\"\r\n\"]");
  Call(kClose, {Value(1.0)});

  ASSERT_EQ(Open("raw", "wb"), 1);
  EXPECT_EQ(Call(kWriteText, {Value(1.0), Value("a\nb\r\n")}), 1);
  Call(kClose, {Value(1.0)});
  EXPECT_EQ(ReadFile(scratch.File("raw")), "a\nb\r\n");
  ASSERT_EQ(Open("raw", "rb"), 1);
  EXPECT_EQ(Text(kReadBytes, {Value(1.0), Value(5.0)}), "a\nb\r\n");
}

TEST_F(FileBuiltIns, ReadingBytesGivesExactlyTheCountOrNothing) {
  WriteFile(scratch.File("bytes"), std::string("0123\0" "56789", 10));
  ASSERT_EQ(Open("bytes", "rb"), 1);
  Value h(1.0);
  struct Step {
    double count;
    std::string expected;
    double positionAfter;
  } steps[] = {
      {0, "", 0},
      {-1, "", 0},
      {3, "012", 3},
      {4, std::string("3\0" "56", 4), 7},
      {5, "", 10},  // a short read: the three bytes are consumed all the same
      {1, "", 10},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Text(kReadBytes, {h, Value(step.count)}), step.expected) << step.count;
    EXPECT_EQ(Call(kPosition, {h}), step.positionAfter) << step.count;
  }
  // A count far beyond the file reads what is there and gives nothing, without asking for the memory.
  EXPECT_EQ(Call(kSetPosition, {h, Value(8.0)}), 1);
  EXPECT_EQ(Text(kReadBytes, {h, Value(2147483647.0)}), "");
  EXPECT_EQ(Call(kPosition, {h}), 10);
}

TEST_F(FileBuiltIns, WritingTextsPositionsAndLengths) {
  ASSERT_EQ(Open("out", "w+b"), 1);
  Value h(1.0);
  EXPECT_EQ(Call(kWriteText, {h, Bytes(std::string("a\0b", 3))}), 1);
  EXPECT_EQ(Call(kWriteText, {h, Value(2.5)}), 1);  // a number is written as its text
  EXPECT_EQ(Call(kWriteText, {h, Value("")}), 1);   // nothing to write is nothing failed
  EXPECT_EQ(Call(kPosition, {h}), 6);
  EXPECT_EQ(Call(kSetPosition, {h, Value(1.0)}), 1);
  EXPECT_EQ(Call(kSetPosition, {h, Value(-1.0)}), 0);
  EXPECT_EQ(Call(kPosition, {h}), 1);
  EXPECT_EQ(Call(kWriteText, {h, Value("B")}), 1);
  Call(kClose, {h});
  EXPECT_EQ(ReadFile(scratch.File("out")), "aBb2.5");
  ASSERT_EQ(Open("out", "rb"), 1);
  EXPECT_EQ(Call(kLength, {h}), 6);
  // Writing to a stream opened for reading fails.
  EXPECT_EQ(Call(kWriteText, {h, Value("x")}), 0);
}

TEST_F(FileBuiltIns, LengthsAndPositionsBeyondTwoGibibytesKeepTheirFullValue) {
  const std::string name = scratch.File("large");
  int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t(3) << 30), 0);  // sparse: takes no space
  ::close(fd);
  ASSERT_EQ(Open("large", "rb"), 1);
  Value h(1.0);
  EXPECT_EQ(Call(kLength, {h}), 3221225472.0);
  EXPECT_EQ(Call(kSetPosition, {h, Value(3000000000.0)}), 1);
  EXPECT_EQ(Call(kPosition, {h}), 3000000000.0);
  EXPECT_EQ(Text(kReadBytes, {h, Value(2.0)}), std::string(2, '\0'));
}

TEST_F(FileBuiltIns, ValueRecordsRoundTripByteForByte) {
  ASSERT_EQ(Open("values", "wb"), 1);
  Value h(1.0);
  Value vector = Value::ArrayOf({Value(2.0), Value("yz")});
  EXPECT_EQ(Call(kWriteValue, {h, Value(1.5)}), 1);
  EXPECT_EQ(Call(kWriteValue, {h, Value("x")}), 1);
  EXPECT_EQ(Call(kWriteValue, {h, vector}), 1);
  EXPECT_EQ(Call(kWriteValue, {h, Value::ArrayOf({})}), 1);
  EXPECT_EQ(Call(kWriteValue, {h, Value("")}), 1);
  Call(kClose, {h});
  const std::string expected = std::string(1, '\x00') + DoubleBytes(1.5) + std::string("\x01\x01\x00\x00\x00x", 6) +
                               std::string("\x02\x02\x00\x00\x00\x00", 6) + DoubleBytes(2.0) +
                               std::string("\x01\x02\x00\x00\x00yz", 7) + std::string("\x02\x00\x00\x00\x00", 5) +
                               std::string("\x01\x00\x00\x00\x00", 5);
  EXPECT_EQ(ReadFile(scratch.File("values")), expected);

  ASSERT_EQ(Open("values", "rb"), 1);
  for (const char* shown : {"[1.5]", "[\"x\"]", "[[2, \"yz\"]]", "[[]]", "[\"\"]", "[]", "[]"})
    EXPECT_EQ(script.Show(kReadValue, {h}), shown);
}

TEST_F(FileBuiltIns, AFunctionReferenceEndsTheRecordAfterWhatCameBefore) {
  ASSERT_EQ(Open("values", "wb"), 1);
  Value h(1.0);
  EXPECT_EQ(Call(kWriteValue, {h, Value::ArrayOf({Value(1.0), Value::FunctionReference(4), Value(2.0)})}), 0);
  EXPECT_EQ(Call(kWriteValue, {h, Value::FunctionReference(4)}), 0);
  Call(kClose, {h});
  EXPECT_EQ(ReadFile(scratch.File("values")), std::string("\x02\x03\x00\x00\x00\x00", 6) + DoubleBytes(1.0));
}

TEST_F(FileBuiltIns, ValuesNestedDeeperThanTheReaderTakesAreNotWritten) {
  ASSERT_EQ(Open("values", "wb"), 1);
  Value value(1.0);
  for (int depth = 1; depth <= 1001; ++depth) {
    value = Value::ArrayOf({value});
    if (depth == 1000) {
      EXPECT_EQ(Call(kWriteValue, {Value(1.0), value}), 1);
    }
  }
  EXPECT_EQ(Call(kWriteValue, {Value(1.0), value}), 0);
  Call(kClose, {Value(1.0)});
  ASSERT_EQ(Open("values", "rb"), 1);
  Value read = script.Call(kReadValue, {Value(1.0)});
  EXPECT_EQ(pcbVariableGetSize(read.get()), 1u);  // the value at the deepest nesting reads back
}

std::string Nested(int depth, const std::string& inner) {
  std::string bytes;
  for (int i = 0; i < depth; ++i) bytes += std::string("\x02\x01\x00\x00\x00", 5);
  return bytes + inner;
}

TEST_F(FileBuiltIns, DamagedRecordsReadAsTheEmptyVector) {
  const std::string number = std::string(1, '\0') + DoubleBytes(7.0);
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"unknown kind", "\x03", "[]"},
      {"short number", std::string("\x00\x01\x02", 3), "[]"},
      {"short length", "\x01\x05\x00", "[]"},
      {"short string", std::string("\x01\x05\x00\x00\x00" "ab", 7), "[]"},
      {"string longer than the file", std::string("\x01\xFF\xFF\xFF\xFF" "ab", 7), "[]"},
      {"count larger than the file can hold", std::string("\x02\xFF\xFF\xFF\xFF", 5) + number, "[]"},
      {"count one too large", std::string("\x02\x02\x00\x00\x00", 5) + number, "[]"},
      {"damaged element", std::string("\x02\x02\x00\x00\x00", 5) + number + "\x07", "[]"},
      {"deepest nesting read", Nested(1000, number), ""},
      {"nesting too deep", Nested(1001, number), "[]"},
      {"nesting too deep for the stack", Nested(200000, number), "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(scratch.File("damaged"), c.bytes);
    ASSERT_EQ(Open("damaged", "rb"), 1);
    Value result = script.Call(kReadValue, {Value(1.0)});
    if (c.shown.empty()) {
      EXPECT_EQ(pcbVariableGetSize(result.get()), 1u);
    } else {
      EXPECT_EQ(Show(result.get()), c.shown);
    }
    Call(kClose, {Value(1.0)});
  }
}

TEST_F(FileBuiltIns, RecordsFromAPipeGrowOnlyWithTheDataThatArrives) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const std::string bytes = std::string("\x01\x02\x00\x00\x00ok", 7) +
                            std::string("\x02\xFF\xFF\xFF\xFF\x01\x00\x00\x00\x00", 10);
  ASSERT_EQ(::write(pipe_ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(pipe_ends[1]);
  const std::string name = "/proc/self/fd/" + std::to_string(pipe_ends[0]);
  ASSERT_EQ(Call(kOpen, {Value(name.c_str()), Value("rb")}), 1);
  ::close(pipe_ends[0]);
  EXPECT_EQ(script.Show(kReadValue, {Value(1.0)}), "[\"ok\"]");
  EXPECT_EQ(script.Show(kReadValue, {Value(1.0)}), "[]");  // 4294967295 elements announced, one there
}

}  // namespace
}  // namespace qv::script::testing::file_builtins
