// The bytes of tagged files (".krx" documents, ".can" CAN descriptions): the magic, variable-length
// numbers, the format block that carries a file's own schema, and the parsed schema nodes.
//
// A number is 1 byte below 255, FF plus a 16-bit word below 65535, or FF FF FF plus a 32-bit word;
// all little-endian. The format block is: number L, L - 2 body bytes, the 16-bit sum of the body.
// The body holds the first user-type code, the user types and the root type's description.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/base/simple_vector.h"
#include "platform/byte_order.h"

namespace qv {

inline constexpr unsigned char kTffMagic[4] = {0x6B, 0x51, 0xF1, 0x03};

// The one value a number cannot hold; it reads as 0 and cannot be written.
inline constexpr uint32_t kTffInvalidNumber = 0xFFFFFFFF;

// Type codes of a description. 2 to 5 are shape prefixes that stand before an element type code.
enum TffTypeCode : uint32_t {
  kTffTuple = 1,
  kTffOpenArray = 2,      // one open dimension
  kTffArray = 3,          // one dimension
  kTffArray2D = 4,        // two dimensions
  kTffArrayND = 5,        // k, then k dimensions
  kTffRecordWithIds = 8,  // 8 to 12: fields with explicit ids
  kTffRecordWithIdsOpaque = 12,
  kTffNumberedRecord = 16,  // 16 to 20: fields numbered 1 to m
  kTffNumberedRecordOpaque = 20,
  kTffEmpty = 29,
  kTffDataBlock = 30,
  kTffVariable = 31,
  kTffFloat32 = 32,
  kTffFloat64 = 33,
  kTffExtended = 34,
  kTffChar = 40,
  kTffFixed2 = 41,
  kTffTime = 46,
  kTffUInt8 = 48,
  kTffInt8 = 49,
  kTffUInt16 = 50,
  kTffInt16 = 51,
  kTffUInt32 = 52,
  kTffInt32 = 53,
  kTffUInt64 = 54,
  kTffInt64 = 55,
  kTffReference = 56,  // 56 and above: user types
};

// Deepest nesting of descriptions a schema may have, counted through user-type references.
// Reading and skipping recurse along the schema, so this bounds their stack use as well.
inline constexpr uint32_t kTffMaxDepth = 64;

// Longest format block read (the count of bytes after its length number). The system's schemas take
// under 1 KiB, and each byte of a block can become a parsed node about a hundred times its size.
inline constexpr uint32_t kTffMaxFormatBlock = 65536;

// Bytes the shortest encoding of v takes (1, 3 or 7); 0 for kTffInvalidNumber.
uint32_t TffNumberSize(uint32_t v);
// Writes the shortest encoding of v to out (room for 7 bytes) and returns its length; writes
// nothing and returns 0 for kTffInvalidNumber.
uint32_t EncodeTffNumber(uint32_t v, unsigned char* out);
// Decodes one number, accepting longer forms than needed. False when the bytes end inside it;
// the 7-byte form of kTffInvalidNumber decodes to 0.
bool DecodeTffNumber(ByteReader& in, uint32_t& value);

// How a value whose fixed size is 0 is read or stepped over.
enum class TffValueClass : uint8_t {
  kNone = 0,
  kTuple = 1,
  kTupleArray = 2,  // rejected by the parser
  kRecord = 3,
  kRecordArray = 4,
  kOpaqueRecord = 5,  // codes 12 and 20: parsed, but their values cannot be read
  kOpaqueRecordArray = 6,
  kBasic = 7,
  kReference = 8,
};

namespace detail {
class TffSchemaReader;
}
struct TffFormat;

// One node of a parsed type description.
struct TffNode {
  uint32_t id = 0;    // field id in the parent record; position + 1 for a user type; 0 otherwise
  uint32_t type = 0;  // type code; 56 for a reference that stayed a reference
  std::vector<uint32_t> dims;   // 0 for an open dimension
  const TffNode* ref = nullptr;  // the user type of a reference
  uint32_t size = 0;             // fixed size in bytes, 0 when variable
  const TffNode* parent = nullptr;
  const TffNode* next = nullptr;
  SimpleVector<TffNode> children;  // tuple members or record fields, in order

  // Worked out while parsing, so that reading untrusted files stays bounded: the fewest bytes a
  // value of this type can occupy (saturating), and the nesting depth below and including this node.
  uint64_t minSize = 0;
  uint32_t depth = 0;

  TffNode() = default;
  // Children point back at their parent: a node never moves.
  TffNode(const TffNode&) = delete;
  TffNode& operator=(const TffNode&) = delete;

  // Reads one type description; false when it breaks a rule of the grammar.
  bool Parse(detail::TffSchemaReader& in, const TffFormat& format, uint32_t level);
  void Clear();

  TffValueClass ValueClass() const;
  bool IsRecord() const;
  bool IsNumberedRecord() const { return type >= kTffNumberedRecord && type <= kTffNumberedRecordOpaque; }
  // Bytes of one element of a basic type (codes below 56 other than tuples and records).
  uint32_t ElementSize() const;
  // Fewest bytes one element occupies: what a stored element count is checked against.
  uint64_t ElementMinSize() const;
};

// The parsed format block.
struct TffFormat {
  uint32_t base = 0;  // code of the first user type
  uint32_t end = 0;   // one past the last usable user-type code
  SimpleVector<TffNode> userTypes;
  TffNode root;

  TffFormat() = default;
  TffFormat(const TffFormat&) = delete;
  TffFormat& operator=(const TffFormat&) = delete;

  // Parses the length bytes that follow the block's length number (body and checksum). On any
  // failure the format is left empty.
  bool Parse(const unsigned char* bytes, uint32_t length);
  void Clear();
  const TffNode* UserType(uint32_t code) const;
};

// The bytes of values read. Appending keeps one zero byte after the contents so that a string
// value can be used as zero-terminated text at once.
struct TffBuffer {
  uint32_t size = 0;
  uint32_t capacity = 0;
  std::unique_ptr<unsigned char[]> data;

  // Makes room for n more bytes after size and returns where they go; null when the new size
  // would not fit 32 bits or memory runs out. Nothing changes until Commit.
  unsigned char* Prepare(uint32_t n) {
    if (uint64_t(size) + n + 1 <= capacity) return data.get() + size;
    return Grow(n);
  }
  // Takes the n bytes written after Prepare(n) into the contents.
  void Commit(uint32_t n) {
    size += n;
    data[size] = 0;
  }
  bool Append(const void* p, uint32_t n);
  void Free();

 private:
  unsigned char* Grow(uint32_t n);
};

}  // namespace qv
