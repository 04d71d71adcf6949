/*
 * Turns a format block into a tree of schema nodes, encodes and decodes the variable-length
 * numbers, and grows the buffer that receives values. TffFormat::Parse checks the block's sum,
 * then parses the user types in order and the root last, all through one TffSchemaReader whose
 * node budget they share. TffNode::Parse recurses into tuple members and record fields and works
 * out size, minSize and depth from the results below it. Nodes refer to one another by address, so
 * an array of nodes gets its final length before its nodes are parsed.
 */
#include "model/tff/tagged_file_format.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qv {

// 255 needs three bytes although it would fit in one, because FF as a first byte announces a
// longer form; 65535 needs seven for the same reason.
uint32_t TffNumberSize(uint32_t v) {
  if (v < 255) return 1;
  if (v < 65535) return 3;
  if (v < kTffInvalidNumber) return 7;
  return 0;
}

uint32_t EncodeTffNumber(uint32_t v, unsigned char* out) {
  if (v < 255) {
    out[0] = static_cast<unsigned char>(v);
    return 1;
  }
  if (v < 65535) {
    out[0] = 0xFF;
    StoreLE16(out + 1, static_cast<uint16_t>(v));
    return 3;
  }
  if (v == kTffInvalidNumber) return 0;
  // Both shorter forms hold their escape value here, so 65535 becomes FF FF FF FF FF 00 00, while
  // 300 left through the branch above as FF 2C 01.
  out[0] = out[1] = out[2] = 0xFF;
  StoreLE32(out + 3, v);
  return 7;
}

bool DecodeTffNumber(ByteReader& in, uint32_t& value) {
  // A read that ends early leaves 0 here, not part of a number.
  value = 0;
  const uint8_t first = in.U8();
  if (!in.ok()) return false;
  if (first < 255) {
    value = first;
    return true;
  }
  const uint16_t word = in.U16();
  if (!in.ok()) return false;
  if (word < 65535) {
    value = word;
    return true;
  }
  const uint32_t dword = in.U32();
  if (!in.ok()) return false;
  value = dword == kTffInvalidNumber ? 0 : dword;
  return true;
}

namespace detail {

// Reads numbers from the body of a format block; any read past the body fails the parse.
class TffSchemaReader {
 public:
  TffSchemaReader(const unsigned char* data, size_t size) : in_(data, size), nodes_left_(size) {}
  bool Number(uint32_t& value) { return DecodeTffNumber(in_, value); }
  size_t remaining() const { return in_.remaining(); }
  bool AtEnd() const { return in_.AtEnd(); }
  // Takes room for n nodes before they are made and parsed. Every node's description takes at least
  // one byte of the body, so a block never needs more nodes than its body has bytes; counts nested
  // inside counts cannot make more than that before their nodes are found missing.
  bool TakeNodes(size_t n) {
    if (n > nodes_left_) return false;
    nodes_left_ -= n;
    return true;
  }

 private:
  ByteReader in_;
  size_t nodes_left_;
};

}  // namespace detail

namespace {

// Minimum sizes are only compared with the bytes left in a file, so they saturate well below
// overflow.
constexpr uint64_t kHugeSize = uint64_t(1) << 48;

// Callers pass operands of at most kHugeSize, so the sum cannot wrap before min cuts it.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return std::min(a + b, kHugeSize); }
uint64_t SaturatingMul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  // Dividing first finds the limit without forming a product that could wrap.
  return a > kHugeSize / b ? kHugeSize : a * b;
}

bool IsBasicCode(uint32_t t) {
  switch (t) {
    case kTffEmpty: case kTffDataBlock: case kTffVariable: case kTffFloat32: case kTffFloat64:
    case kTffExtended: case kTffChar: case kTffFixed2: case kTffTime: case kTffUInt8: case kTffInt8:
    case kTffUInt16: case kTffInt16: case kTffUInt32: case kTffInt32: case kTffUInt64: case kTffInt64:
      return true;
    default:
      return false;
  }
}

uint32_t BasicElementSize(uint32_t t) {
  switch (t) {
    case kTffDataBlock: case kTffChar: case kTffUInt8: case kTffInt8: return 1;
    case kTffFixed2: case kTffUInt16: case kTffInt16: return 2;
    case kTffFloat32: case kTffUInt32: case kTffInt32: return 4;
    case kTffFloat64: case kTffTime: case kTffUInt64: case kTffInt64: return 8;
    case kTffExtended: return 10;
    default: return 0;  // 29, 31
  }
}

bool IsRecordCode(uint32_t t) {
  return (t >= kTffRecordWithIds && t <= kTffRecordWithIdsOpaque) ||
         (t >= kTffNumberedRecord && t <= kTffNumberedRecordOpaque);
}

// Reads a shape prefix's dimensions. Their fixed product must fit 32 bits, as element counts do.
bool ParseDimensions(detail::TffSchemaReader& in, uint32_t prefix, std::vector<uint32_t>& dims) {
  uint32_t k = 0;
  switch (prefix) {
    case kTffOpenArray:
      dims.assign(1, 0);
      return true;
    case kTffArray: k = 1; break;
    case kTffArray2D: k = 2; break;
    default:
      // A dimension takes at least one byte, so a k beyond the remaining bytes is refused before
      // resize allocates for it.
      if (!in.Number(k) || k == 0 || k > in.remaining()) return false;
      break;
  }
  dims.resize(k);
  uint64_t product = 1;
  for (uint32_t& d : dims) {
    if (!in.Number(d)) return false;
    // Open dimensions are left out, so the fixed ones beside them are still held to the limit.
    // Testing after each factor keeps the product within 64 bits: 65536 by 65536 gives 2^32 and
    // fails at the second.
    if (d != 0) product *= d;
    if (product > kTffInvalidNumber) return false;
  }
  return true;
}

// No dimensions give 1, so a single value goes through the same arithmetic as an array.
uint64_t FixedProduct(const std::vector<uint32_t>& dims) {
  uint64_t product = 1;
  for (uint32_t d : dims) product *= d;  // a 0 (open) dimension gives 0
  return product;
}

size_t OpenDimensionCount(const std::vector<uint32_t>& dims) {
  return static_cast<size_t>(std::count(dims.begin(), dims.end(), 0u));
}

// Fewest bytes of a value with these dimensions: the stored sizes of open dimensions (the
// elements may then be none), or every element at its own minimum.
uint64_t ArrayMinSize(const std::vector<uint32_t>& dims, uint64_t elementMin) {
  const size_t open = OpenDimensionCount(dims);
  // Each open dimension stores a number of at least one byte: {0, 3} gives 1, while {2, 3} with
  // 4-byte elements gives 24 below.
  if (open) return open;
  return SaturatingMul(FixedProduct(dims), elementMin);
}

}  // namespace

// Keeps id, parent and next, which describe the node's place and not its type.
void TffNode::Clear() {
  type = size = depth = 0;
  minSize = 0;
  dims.clear();
  ref = nullptr;
  children.SetSize(0);
}

bool TffNode::IsRecord() const { return IsRecordCode(type); }

TffValueClass TffNode::ValueClass() const {
  if (type == kTffTuple) return dims.empty() ? TffValueClass::kTuple : TffValueClass::kTupleArray;
  // Tested before the general record check, which accepts codes 12 and 20 as well.
  if (type == kTffRecordWithIdsOpaque || type == kTffNumberedRecordOpaque)
    return dims.empty() ? TffValueClass::kOpaqueRecord : TffValueClass::kOpaqueRecordArray;
  if (IsRecordCode(type)) return dims.empty() ? TffValueClass::kRecord : TffValueClass::kRecordArray;
  if (type >= kTffReference) return TffValueClass::kReference;
  if (IsBasicCode(type)) return TffValueClass::kBasic;
  return TffValueClass::kNone;
}

uint32_t TffNode::ElementSize() const { return BasicElementSize(type); }

uint64_t TffNode::ElementMinSize() const {
  if (type >= kTffReference) return ref ? ref->minSize : 0;
  if (IsRecordCode(type)) return 1;  // at least the closing 0
  return ElementSize();
}

bool TffNode::Parse(detail::TffSchemaReader& in, const TffFormat& format, uint32_t level) {
  // level counts nesting within one description and stops the recursion; depth, tested at the end,
  // also counts the levels behind a reference.
  if (level >= kTffMaxDepth) return false;
  uint32_t t = 0;
  if (!in.Number(t)) return false;
  const bool prefixed = t >= kTffOpenArray && t <= kTffArrayND;
  if (prefixed) {
    if (!ParseDimensions(in, t, dims) || !in.Number(t)) return false;
    if (t >= kTffOpenArray && t <= kTffArrayND) return false;  // only one prefix
  }
  type = t;
  uint32_t childDepth = 0;

  if (t == kTffTuple || IsRecordCode(t)) {
    if (t == kTffTuple && prefixed) return false;
    if (IsRecordCode(t) && dims.size() > 1) return false;
    uint32_t m = 0;
    // m is held to the bytes left and to the budget of the whole block before SetSize allocates
    // the nodes.
    if (!in.Number(m) || m == 0 || m > in.remaining() || !in.TakeNodes(m)) return false;
    children.SetSize(m);
    // Codes 8 to 12 store an id before each field's description. Numbered records count from 1
    // instead, and tuple members get 0.
    const bool explicitIds = t < kTffNumberedRecord && t != kTffTuple;
    uint64_t fixed = 0;
    bool allFixed = true;
    uint64_t members = 0;
    for (uint32_t i = 0; i < m; ++i) {
      TffNode& child = children[i];
      child.parent = this;
      child.next = i + 1 < m ? &children[i + 1] : nullptr;
      child.ref = nullptr;
      if (explicitIds) {
        if (!in.Number(child.id)) return false;
        // Strictly rising ids rule out duplicates, so an id names at most one field.
        if (i > 0 && child.id <= children[i - 1].id) return false;
      } else {
        child.id = t == kTffTuple ? 0 : i + 1;
      }
      if (!child.Parse(in, format, level + 1)) return false;
      childDepth = std::max(childDepth, child.depth);
      // One variable member makes the whole tuple variable: members of 2 and 4 bytes give size 6,
      // but an open array beside them gives 0.
      if (child.size == 0) allFixed = false;
      fixed += child.size;
      members = SaturatingAdd(members, child.minSize);
    }
    if (t == kTffTuple) {
      if (allFixed && fixed > kTffInvalidNumber - 1) return false;  // cannot be stored
      size = allFixed ? static_cast<uint32_t>(fixed) : 0;
      minSize = members;
    } else {
      // A record may leave out fields and ends with a 0 id, so its length is known only by reading
      // it.
      size = 0;
      minSize = dims.empty() ? 1 : ArrayMinSize(dims, 1);
    }
  } else if (t < kTffReference) {
    if (!IsBasicCode(t)) return false;
    // A data block is a length and its bytes; no schema gives it dimensions.
    if (t == kTffDataBlock && prefixed) return false;
    // An open dimension makes this 0, which is also the mark for a variable size. Three 2-byte
    // elements give 6.
    const uint64_t bytes = FixedProduct(dims) * BasicElementSize(t);
    if (t == kTffDataBlock || t == kTffVariable) {
      size = 0;
    } else {
      if (bytes > kTffInvalidNumber - 1) return false;
      size = static_cast<uint32_t>(bytes);
    }
    minSize = t == kTffDataBlock ? 1 : ArrayMinSize(dims, BasicElementSize(t));
  } else {
    const TffNode* user = format.UserType(t);
    if (!user) return false;  // itself, a later one, or outside the user types
    childDepth = user->depth;
    if (!prefixed && user->type >= kTffEmpty) {
      // A plain reference to a basic type is that type, exactly as if it stood here.
      type = user->type;
      dims = user->dims;
      size = user->size;
      ref = user->ref;
      minSize = user->minSize;
      // Takes off the 1 that is added below, so a replaced reference ends up with its user type's
      // own depth.
      childDepth = user->depth > 0 ? user->depth - 1 : 0;
    } else {
      type = kTffReference;
      ref = user;
      const uint64_t bytes = FixedProduct(dims) * user->size;
      if (bytes > kTffInvalidNumber - 1) return false;
      // Without a prefix the size stays 0 even if the target's is fixed; a reader then follows ref
      // and finds the size there.
      size = prefixed ? static_cast<uint32_t>(bytes) : 0;
      minSize = prefixed ? ArrayMinSize(dims, user->minSize) : user->minSize;
    }
  }
  depth = childDepth + 1;
  return depth <= kTffMaxDepth;
}

const TffNode* TffFormat::UserType(uint32_t code) const {
  // Testing against base first keeps the subtraction below from wrapping.
  if (code < base || code >= end) return nullptr;
  const uint32_t index = code - base;
  return index < userTypes.size() ? &userTypes[index] : nullptr;
}

void TffFormat::Clear() {
  base = end = 0;
  userTypes.SetSize(0);
  root.Clear();
}

// The smallest useful block shows the layout: 00 30 30 00 is base 0 (no user types), root type 48,
// and the sum 0x0030 in little-endian order.
bool TffFormat::Parse(const unsigned char* bytes, uint32_t length) {
  Clear();
  if (length < 3 || length > kTffMaxFormatBlock) return false;
  const uint32_t bodySize = length - 2;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < bodySize; ++i) sum += bytes[i];
  if ((sum & 0xFFFF) != LoadLE16(bytes + bodySize)) return false;

  detail::TffSchemaReader in(bytes, bodySize);
  bool ok = in.Number(base);
  end = base;
  if (ok && base != 0) {
    uint32_t count = 0;
    // The test against base keeps base + count within 32 bits, so end cannot wrap while it rises.
    ok = in.Number(count) && count <= in.remaining() && count <= kTffInvalidNumber - base && in.TakeNodes(count);
    if (ok) userTypes.SetSize(count);
    for (uint32_t i = 0; ok && i < count; ++i) {
      TffNode& user = userTypes[i];
      user.id = i + 1;
      ok = user.Parse(in, *this, 0);
      // Raised only after the type is parsed: UserType refuses codes from end on, so references
      // reach backwards only and cannot form a cycle.
      ++end;
    }
  }
  ok = ok && root.Parse(in, *this, 0) && in.AtEnd();
  if (!ok) Clear();
  return ok;
}

// Allocates exactly the contents, n bytes and the closing zero, with no spare room. The old block
// is replaced only after the copy, so a null result leaves the buffer as it was.
unsigned char* TffBuffer::Grow(uint32_t n) {
  const uint64_t needed = uint64_t(size) + n + 1;
  if (needed > kTffInvalidNumber) return nullptr;
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[needed]);
  if (!block) return nullptr;
  if (size) std::memcpy(block.get(), data.get(), size);
  data = std::move(block);
  capacity = static_cast<uint32_t>(needed);
  return data.get() + size;
}

// With n of 0, p may be null, and the buffer still gets its closing zero. p must not point into
// this buffer, since growing releases the old block before the copy.
bool TffBuffer::Append(const void* p, uint32_t n) {
  unsigned char* out = Prepare(n);
  if (!out) return false;
  if (n) std::memcpy(out, p, n);
  Commit(n);
  return true;
}

void TffBuffer::Free() {
  data.reset();
  size = capacity = 0;
}

}  // namespace qv
