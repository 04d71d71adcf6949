#include "model/tff/tagged_file_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/tff/tests/tagged_file_test_support.h"
#include "testing/allocation_peak.h"

namespace qv {
namespace {

using namespace qv::testing;

// Parses a whole block as it stands in a file: the length number, then exactly that many bytes.
bool ParseBlock(TffFormat& format, const Bytes& block) {
  ByteReader in(block.data(), block.size());
  uint32_t length = 0;
  if (!DecodeTffNumber(in, length) || length != in.remaining()) return false;
  return format.Parse(block.data() + in.position(), length);
}

// The schema in a compact notation: dimensions in brackets, then the type code; "@c" for a
// reference to user type c; members and fields in parentheses, explicit ids as "id:".
std::string Dump(const TffNode& node, const TffFormat& format) {
  std::string out;
  for (uint32_t d : node.dims) out += "[" + std::to_string(d) + "]";
  if (node.type == kTffReference)
    out += "@" + std::to_string(format.base + node.ref->id - 1);
  else
    out += std::to_string(node.type);
  if (node.children.empty()) return out;
  out += "(";
  const bool explicitIds = node.IsRecord() && !node.IsNumberedRecord();
  for (const TffNode& child : node.children) {
    if (&child != node.children.begin()) out += " ";
    if (explicitIds) out += std::to_string(child.id) + ":";
    out += Dump(child, format);
  }
  return out + ")";
}

std::string DumpUserTypes(const TffFormat& format) {
  std::string out;
  for (const TffNode& user : format.userTypes) out += (out.empty() ? "" : " | ") + Dump(user, format);
  return out;
}

TEST(TffNumber, EncodesTheShortestFormAndDecodesBack) {
  struct Case {
    uint32_t value;
    const char* bytes;
  } cases[] = {
      {0, "00"},
      {254, "FE"},
      {255, "FF FF 00"},
      {300, "FF 2C 01"},
      {65534, "FF FE FF"},
      {65535, "FF FF FF FF FF 00 00"},
      {70000, "FF FF FF 70 11 01 00"},
      {0xFFFFFFFE, "FF FF FF FE FF FF FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    unsigned char out[7];
    const uint32_t n = EncodeTffNumber(c.value, out);
    EXPECT_EQ(ToHex(out, n), c.bytes);
    EXPECT_EQ(TffNumberSize(c.value), n);
    const Bytes encoded = Hex(c.bytes);
    ByteReader in(encoded.data(), encoded.size());
    uint32_t back = 1;
    EXPECT_TRUE(DecodeTffNumber(in, back));
    EXPECT_EQ(back, c.value);
    EXPECT_TRUE(in.AtEnd());
  }
}

TEST(TffNumber, InvalidValueIsNotWrittenAndReadsAsZero) {
  unsigned char out[7] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(EncodeTffNumber(0xFFFFFFFF, out), 0u);
  EXPECT_EQ(TffNumberSize(0xFFFFFFFF), 0u);
  EXPECT_EQ(out[0], 0xAA);

  struct Case {
    const char* bytes;
    bool complete;
    uint32_t value;
  } cases[] = {
      {"FF FF FF FF FF FF FF", true, 0},
      {"FF 05 00", true, 5},  // longer forms than needed are accepted
      {"FF FF FF 05 00 00 00", true, 5},
      {"", false, 0},
      {"FF 05", false, 0},
      {"FF FF FF 01 02", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Bytes bytes = Hex(c.bytes);
    ByteReader in(bytes.data(), bytes.size());
    uint32_t value = 99;
    EXPECT_EQ(DecodeTffNumber(in, value), c.complete);
    EXPECT_EQ(value, c.value);
  }
}

const char* const kDocumentUserTypes = "[0]40 | [2]33 | [4]33 | 1(33 33) | 1(48 48 50) | 1(33 51)";

TEST(TffFormat, DocumentBlockParsesToTheDocumentSchema) {
  const Bytes block = DocumentFormatBlock();

  ASSERT_EQ(block.size(), 587u);
  TffFormat format;
  ASSERT_TRUE(ParseBlock(format, block));
  EXPECT_EQ(format.base, 128u);
  EXPECT_EQ(format.end, 134u);
  EXPECT_EQ(DumpUserTypes(format), kDocumentUserTypes);
  EXPECT_EQ(
      Dump(format.root, format),
      "19(19([0]40 @132 [0]40 [0]40 48) [0]19(19([0]40 [0]40 [0]40 [0]40 [0]40 [0]40 @133 52 48 48 "
      "[0]40 @133 48 48 50 [0]19(50 50) [0]40 48) [0]11(1:[0]40 2:[4]33 3:[0]40 4:[2]33 5:48 "
      "6:19([0]40 52 52 [0]40 [0]40 [0]40 [4]33 [4]33 [2]33 [0]40 [0]40 [4]33 [2]33) 7:48 8:48 9:33 "
      "10:48 128:[0]19([0]40 [4]33 [0]40 [2]33 48 19([0]40 52 52 [0]40 [0]40 [0]40 [4]33 [4]33 "
      "[2]33 [0]40 [0]40 [4]33 [2]33))) [0]19([0]40 [4]33 [0]40 [2]33 48 33 33 48 33 33 33 48 33 33 "
      "48 52 51) 19(52 [0]19([0]40 [4]33 [0]40 [2]33 50)) [0]19(19([0]40) 19([0]40 [0]40 @132 [0]40 "
      "[0]40 52 48) [0]19(19([0]40 [0]40 [0]40 48 52 48 48) [0]19(19([0]40 [0]40 [0]40 48 48 48 48 "
      "@131 [0]40 [2]33 [0]40 52) [0]40 [4]33 [0]40 [2]33) [0]19([0]40 [0]40 [0]40 48 48 48 48 @131 "
      "[0]40 [2]33 [0]40 52) 19(48 [0]40)) [0]19(19([0]40 [0]40 [0]40 48 52 48 48) [0]19(19([0]40 "
      "[0]40 [0]40 48 48 48 48 @131 [0]40 [2]33 [0]40 52) [0]40 [4]33) 19(48 48 33 [0]40 48 33)) "
      "[0]19(33 19([0]40 [0]40 [0]40 48 52 48 48))) [0]19(19([0]40 [0]40 @132 [0]40 [0]40 52 48) "
      "[0]19(19([0]40 [0]40 [0]40 48 52 48 48) [0]19([0]40 [0]40 [0]40 48 48 48 48 @131 [0]40 [2]33 "
      "[0]40 52))) [0]19([0]40 [4]33 [0]40 [2]33 48 [0]@128 [0]33 [0]40) [0]19([0]40 [4]33 48) "
      "[0]19([0]40 [4]33 [2]33) [0]19([0]40 [4]33 48) 19([0]40 [0]19(48 [0]40 [0]40 49)) "
      "19(19([0]@128 [0]@128) [0]19(48 [0]40 33) 52 48 48 48 48 48 48 48 33 48) 19(48 33 33 33 33 "
      "52 50 50) [0]19([0]40 [0]@128) [0]19([0]40 53 53) [0]19([0]40 53 53) 11(1:48 2:52 3:52 4:52 "
      "5:52 6:52 7:33 8:52 128:[0]19(50 [0]40 [4]33 [0]40 [2]33))) [0]19(19([0]40 [0]40 [0]40 [0]40 "
      "[0]40 50 48 @133 48 52 52 52 48 48 [0]40 54 54 48 46 46 46 [0]19([0]40 33 [0]40) [0]19(52 "
      "46)) [0]19([0]40 [0]40 [4]33 [0]40 [2]33 [4]33 [0]40 52 @131 48 48 52 48 [2]33 [0]19([0]40 "
      "33 [0]40)) 30 [0]19([0]40 52 33 52 [0]40 53 53 48)) 19(48 48 48 33 48 52 48 48 33 48 33 48 "
      "33 48) [0]19([0]40 [0]19([0]19(52 52 52 52 [0]40 [0]40 48 [0]40 [0]40 53 33 33 48 52 52 52 "
      "33 33 53 53 [0]40 33 33 33 33 33 33 [0]40)) [0]19([0]40 33 [0]40) 19([0]40 52 52 52 52 52 52 "
      "52 52 52 [0]40 53 53)) [0]19([0]40 33 [0]40))");
  // The header record: strings taken over from user type 128, the version stays a reference.
  const TffNode& header = format.root.children[0];
  EXPECT_EQ(header.children[0].size, 0u);
  EXPECT_EQ(header.children[1].size, 0u);
  EXPECT_EQ(header.children[1].ref->size, 4u);
  EXPECT_EQ(header.children[4].size, 1u);
}

TEST(TffFormat, CanDescriptionBlockParsesToItsSchema) {
  const Bytes block = CanFormatBlock();
  ASSERT_EQ(block.size(), 78u);
  TffFormat format;
  ASSERT_TRUE(ParseBlock(format, block));
  EXPECT_EQ(DumpUserTypes(format), kDocumentUserTypes);
  EXPECT_EQ(Dump(format.root, format),
            "19(19([0]40 @132 [0]40 [0]40 48) [0]11(6:[0]19(19([0]40 [0]40 @132 [0]40 [0]40 52 48) "
            "[0]19(19([0]40 [0]40 [0]40 48 52 48 48) "
            "[0]19([0]40 [0]40 [0]40 48 48 48 48 @131 [0]40 [2]33 [0]40 52)))))");
}

TEST(TffFormat, SizesAndLinksFollowTheTypeRules) {
  TffFormat format;
  // User types: 128 two 64-bit floats, 129 a string, 130 a tuple (u8, f64, i16); the root is a
  // record with explicit ids: 2 = plain reference to 128, 5 = open array of strings, 9 = the tuple,
  // 12 = array [3] of the tuple, 20 = open array of 32-bit floats, 30 = a data block.
  ASSERT_TRUE(ParseBlock(format, FormatBlock(Hex("80 03 03 02 21 02 28 01 03 30 21 33 "
                                           "0B 06 02 80 05 02 81 09 82 0C 03 03 82 14 02 20 1E 1E"))));
  const TffNode& root = format.root;
  ASSERT_EQ(root.children.size(), 6u);
  const TffNode& pair = root.children[0];
  EXPECT_EQ(pair.id, 2u);
  EXPECT_EQ(pair.type, kTffFloat64);  // taken over from the user type
  EXPECT_EQ(pair.dims, std::vector<uint32_t>{2});
  EXPECT_EQ(pair.size, 16u);
  EXPECT_EQ(pair.ref, nullptr);
  const TffNode& strings = root.children[1];
  EXPECT_EQ(strings.type, kTffReference);  // a prefixed reference stays one
  EXPECT_EQ(strings.ref, &format.userTypes[1]);
  EXPECT_EQ(strings.size, 0u);
  EXPECT_EQ(strings.ValueClass(), TffValueClass::kReference);
  // A plain reference to a tuple stays a variable reference; a prefixed one multiplies out.
  EXPECT_EQ(root.children[2].size, 0u);
  EXPECT_EQ(root.children[2].ValueClass(), TffValueClass::kReference);
  EXPECT_EQ(root.children[3].size, 33u);
  EXPECT_EQ(root.children[4].size, 0u);
  EXPECT_EQ(root.children[4].ValueClass(), TffValueClass::kBasic);
  EXPECT_EQ(root.children[5].size, 0u);
  EXPECT_EQ(format.userTypes[2].size, 11u);  // a tuple of fixed members is fixed
  EXPECT_EQ(format.userTypes[2].id, 3u);

  EXPECT_EQ(root.children[0].parent, &root);
  EXPECT_EQ(root.children[0].next, &root.children[1]);
  EXPECT_EQ(root.children[5].next, nullptr);
  EXPECT_EQ(root.ValueClass(), TffValueClass::kRecord);
  EXPECT_EQ(format.userTypes[0].parent, nullptr);

  // Longer number forms than needed are accepted inside a block too.
  ASSERT_TRUE(ParseBlock(format, FormatBlock(Hex("FF 00 00 FF 13 00 01 30"))));
  EXPECT_EQ(Dump(format.root, format), "19(48)");
  EXPECT_EQ(format.root.children[0].id, 1u);
}

TEST(TffFormat, RejectsBrokenBlocksAndLeavesTheFormatEmpty) {
  Bytes badChecksum = FormatBlock(Hex("00 30"));
  badChecksum.back() ^= 1;
  Bytes deep;
  deep.push_back(0x00);
  for (int i = 0; i < 200; ++i) deep.insert(deep.end(), {0x01, 0x01});
  deep.push_back(0x30);
  // Seventy user types, each a tuple holding the one before: deeper than any schema may be.
  Bytes chain = Hex("80 46 30");
  for (unsigned i = 1; i < 70; ++i) chain.insert(chain.end(), {0x01, 0x01, static_cast<unsigned char>(0x80 + i - 1)});
  chain.push_back(0x80 + 69);

  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"empty length", Hex("00")},
      {"length 1", Hex("01 00")},
      {"length 2", Hex("02 00 00")},
      {"wrong checksum", badChecksum},
      {"bytes left over", FormatBlock(Hex("00 30 30"))},
      {"ends inside a description", FormatBlock(Hex("00 13 02 30"))},
      {"no root", FormatBlock(Hex("80 01 30"))},
      {"refers to itself", FormatBlock(Hex("80 01 80 30"))},
      {"refers to a later type", FormatBlock(Hex("80 02 81 30 30"))},
      {"root outside the user types", FormatBlock(Hex("80 01 30 81"))},
      {"user code without user types", FormatBlock(Hex("00 80"))},
      {"tuple with a prefix", FormatBlock(Hex("00 02 01 01 30"))},
      {"record with two dimensions", FormatBlock(Hex("00 04 02 03 13 01 30"))},
      {"record with prefix 5 of two", FormatBlock(Hex("00 05 02 01 01 13 01 30"))},
      {"prefix 5 with k = 0", FormatBlock(Hex("00 05 00 30"))},
      {"two prefixes", FormatBlock(Hex("00 02 02 30"))},
      {"tuple with m = 0", FormatBlock(Hex("00 01 00"))},
      {"record with m = 0", FormatBlock(Hex("00 13 00"))},
      {"duplicate ids", FormatBlock(Hex("00 0B 02 01 30 01 30"))},
      {"descending ids", FormatBlock(Hex("00 0B 02 05 30 01 30"))},
      {"code 0", FormatBlock(Hex("00 00"))},
      {"code 42", FormatBlock(Hex("00 2A"))},
      {"code 7", FormatBlock(Hex("00 07"))},
      {"member count beyond the body", FormatBlock(Hex("00 01 FF FF FF FE FF FF FF 30"))},
      {"user type count beyond the body", FormatBlock(Hex("80 FF FF FF FE FF FF FF 30"))},
      {"user codes past 32 bits", FormatBlock(Hex("FF FF FF FE FF FF FF 02 30 30 30"))},
      {"fixed size past 32 bits", FormatBlock(Hex("00 04 FF FF FF 00 00 01 00 FF FF FF 00 00 01 00 36"))},
      {"data block with a prefix", FormatBlock(Hex("00 03 04 1E"))},
      {"nested too deep", FormatBlock(deep)},
      {"nested too deep through user types", FormatBlock(chain)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TffFormat format;
    ASSERT_TRUE(ParseBlock(format, FormatBlock(Hex("80 01 30 13 01 80"))));
    EXPECT_FALSE(ParseBlock(format, c.block));
    EXPECT_EQ(format.base, 0u);
    EXPECT_EQ(format.userTypes.size(), 0u);
    EXPECT_EQ(format.root.children.size(), 0u);
    EXPECT_EQ(format.root.type, 0u);
  }
}

// Every byte of a block may become a schema node a hundred times its size: a block far beyond what
// any schema needs is refused before it is parsed.
TEST(TffFormat, RefusesBlocksFarLargerThanAnySchema) {
  auto wideRecord = [](uint32_t fields) {
    Bytes body = {0x00, 0x13, 0xFF, 0xFF, 0xFF};  // no user types; a numbered record of m u8 fields
    for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<unsigned char>(fields >> shift));
    body.insert(body.end(), fields, 0x30);
    return FormatBlock(body);
  };
  const uint32_t largestBody = kTffMaxFormatBlock - 2;  // the body and its 2-byte checksum
  TffFormat format;
  EXPECT_TRUE(ParseBlock(format, wideRecord(largestBody - 9)));
  EXPECT_EQ(format.root.children.size(), largestBody - 9);
  EXPECT_FALSE(ParseBlock(format, wideRecord(largestBody - 8)));
  EXPECT_EQ(format.root.children.size(), 0u);
}

// Records nested 63 deep, each announcing 60,000 fields of which the block holds one: the parser
// makes no more nodes than the block has bytes, never the 3.8 million the counts announce.
TEST(TffFormat, NestedCountsMakeNoMoreNodesThanTheBlockHasBytes) {
  if (!AllocationPeak::Available()) GTEST_SKIP() << "no allocation hooks in this build";
  Bytes body = {0x00};  // no user types
  for (int level = 0; level < 63; ++level) body.insert(body.end(), {0x13, 0xFF, 0x60, 0xEA});  // m = 60,000
  body.push_back(0x30);
  body.resize(kTffMaxFormatBlock - 2, 0x00);  // code 0: the second field of the innermost record fails
  const Bytes block = FormatBlock(body);
  TffFormat format;
  AllocationPeak allocation;
  EXPECT_FALSE(ParseBlock(format, block));
  EXPECT_LT(allocation.Bytes(), uint64_t{16} << 20);
}

TEST(TffBuffer, KeepsAZeroAfterTheContentsAndRefusesSizesPast32Bits) {
  TffBuffer buffer;
  ASSERT_TRUE(buffer.Append("abc", 3));
  EXPECT_EQ(buffer.capacity, 4u);  // exactly what is needed, no reserve
  ASSERT_TRUE(buffer.Append("de", 2));
  EXPECT_EQ(buffer.size, 5u);
  EXPECT_EQ(buffer.capacity, 6u);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data.get()), "abcde");
  buffer.size = 0;
  ASSERT_TRUE(buffer.Append("x", 1));
  EXPECT_EQ(buffer.capacity, 6u);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data.get()), "x");

  // A stored length near 4 GiB must not wrap the capacity into a small block.
  buffer.size = 0xFFFFFFF0u;
  EXPECT_EQ(buffer.Prepare(0x20), nullptr);
  EXPECT_EQ(buffer.Prepare(0xFFFFFFFFu), nullptr);
  buffer.size = 1;
  buffer.Free();
  EXPECT_EQ(buffer.size, 0u);
  EXPECT_EQ(buffer.data, nullptr);
}

}  // namespace
}  // namespace qv
