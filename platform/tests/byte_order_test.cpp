/*
 * Checks that ByteWriter and ByteReader agree on little-endian fields and that a read past the end
 * makes the reader fail for good.
 */
#include "platform/byte_order.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ByteOrder, WritesAndReadsLittleEndianFields) {
  std::string bytes;
  ByteWriter w(bytes);
  w.U8(0x12);
  w.U16(0x3456);
  w.U32(0x789ABCDE);
  w.I64(-2);
  w.F64(0.1);
  EXPECT_EQ(bytes.substr(0, 7), std::string("\x12\x56\x34\xDE\xBC\x9A\x78", 7));

  ByteReader r(bytes);
  EXPECT_EQ(r.U8(), 0x12);
  EXPECT_EQ(r.U16(), 0x3456);
  EXPECT_EQ(r.U32(), 0x789ABCDEu);
  EXPECT_EQ(r.I64(), -2);
  EXPECT_EQ(r.F64(), 0.1);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.AtEnd());
}

TEST(ByteOrder, ReadPastTheEndFailsAndStaysFailed) {
  const char data[3] = {1, 2, 3};
  ByteReader r(data, sizeof data);
  EXPECT_EQ(r.U16(), 0x0201);
  EXPECT_EQ(r.U16(), 0);  // only one byte left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.U8(), 0);  // the remaining byte is not handed out after a failure
  // The failed U16 took nothing: the position is still just behind the first two bytes.
  EXPECT_EQ(r.position(), 2u);
  ByteReader huge(data, sizeof data);
  char out[4];
  // The size must be refused before any copying, as out holds only four bytes.
  EXPECT_FALSE(huge.Bytes(out, SIZE_MAX));
  EXPECT_FALSE(huge.ok());
}

}  // namespace
}  // namespace qv
