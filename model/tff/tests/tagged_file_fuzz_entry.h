// What the tagged file fuzz target runs for one input, shared by the libFuzzer program (built with
// clang by scripts/fuzz-tagged-file.sh) and by the test that replays seeds and fixed mutations under
// the normal sanitizer build.
//
// The walk reads a file the way the system's readers do without knowing its schema: the format block
// is parsed, every record is entered and its fields asked for in ascending order; arrays are counted
// (and room made for their elements, as readers do) and walked element by element; data blocks are
// located, other values are read or skipped in turn, and SkipFields closes each record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "model/tff/tagged_file.h"

namespace qv::fuzz {

using Bytes = std::vector<unsigned char>;

// A whole format block around a body: length number, body, checksum.
inline Bytes FormatBlock(const Bytes& body) {
  Bytes out(7);
  out.resize(EncodeTffNumber(static_cast<uint32_t>(body.size() + 2), out.data()));
  unsigned sum = 0;
  for (unsigned char b : body) sum += b;
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(static_cast<unsigned char>(sum));
  out.push_back(static_cast<unsigned char>(sum >> 8));
  return out;
}

// A schema with every kind of value the system stores. User types: 128 string, 129 tuple of two
// 64-bit floats, 130 tuple of u8 and string. Root record fields: 1 string, 2 u8, 3 open array of
// records (u32, string), 4 data block, 5 inline tuple of two 64-bit floats (fixed), 6 reference to
// the tuple 130, 7 open array of strings, 8 a record of code 20 (never written).
inline Bytes SampleSchemaBlock() {
  return FormatBlock({0x80, 0x03, 0x02, 0x28, 0x01, 0x02, 0x21, 0x21, 0x01, 0x02, 0x30, 0x80,
                      0x13, 0x08, 0x80, 0x30, 0x02, 0x13, 0x02, 0x34, 0x80, 0x1E, 0x01, 0x02,
                      0x21, 0x21, 0x82, 0x02, 0x80, 0x14, 0x01, 0x30});
}

// Writes a file of the sample schema; field 4 takes bytes 2 to 6 of the source file.
inline bool WriteSample(TffObject& file, const std::string& blockSource) {
  const Bytes block = SampleSchemaBlock();
  unsigned char pair[16];
  StoreLEDouble(pair, 1.5);
  StoreLEDouble(pair + 8, 2.5);
  const unsigned char nine = 9;
  uint32_t position = 0;
  return file.WriteMagic() && file.WriteBytes(block.data(), static_cast<uint32_t>(block.size())) &&
         file.WriteFieldString(1, "abc", 3) && file.WriteFieldUInt(2, 5, 1) &&
         file.WriteArrayHeader(3, 2) &&                                                        //
         file.WriteFieldUInt(1, 7, 4) && file.WriteFieldString(2, "x", 1) && file.WriteNumber(0) &&  //
         file.WriteFieldUInt(1, 8, 4) && file.WriteNumber(0) &&                                //
         file.WriteFieldFromFile(4, blockSource, nullptr, position, 5, 2) &&                   //
         file.WriteField(5, pair, 16) &&                                                       //
         file.WriteNumber(6) && file.WriteElement(&nine, 1) && file.WriteCountedBytes("tuple", 5) &&
         file.WriteArrayHeader(7, 2) && file.WriteCountedBytes("a", 1) && file.WriteCountedBytes("bc", 2) &&
         file.WriteNumber(0);
}

inline bool WalkValue(TffObject& file, unsigned& turn) {
  const TffNode* node = file.current;
  if (!node) return false;
  const TffValueClass kind = node->size ? TffValueClass::kNone : node->ValueClass();
  if (kind == TffValueClass::kRecord || kind == TffValueClass::kRecordArray) {
    const uint32_t n = file.GetElementCount();
    if (file.error || !file.Enter()) return false;
    std::vector<uint64_t> elements(n);
    bool ok = true;
    for (uint32_t i = 0; i < n && ok; ++i) {
      for (const TffNode& field : node->children) {
        if (file.FindField(field.id) && !WalkValue(file, turn)) ok = false;
      }
      file.SkipFields();
    }
    file.Leave();
    return ok && file.error == 0;
  }
  if (kind == TffValueClass::kReference && !node->dims.empty()) {
    // An array of user-type values, read as callers read arrays of strings: the count first (callers
    // size their arrays by it, as this does), then every element in turn inside the user type.
    const uint32_t n = file.GetElementCount();
    if (file.error || !file.Enter()) return false;
    std::vector<uint64_t> elements(n);
    bool ok = true;
    for (uint32_t i = 0; i < n && ok; ++i) ok = WalkValue(file, turn);
    file.Leave();
    return ok && file.error == 0;
  }
  if (node->type == kTffDataBlock && node->dims.empty()) {
    uint32_t position = 0, length = 0;
    return file.GetBlock(position, length);
  }
  if (++turn % 2) {
    file.buffer.size = 0;
    return file.ReadValue();
  }
  return file.Skip();
}

// True when the whole file read cleanly.
inline bool WalkTaggedFile(const std::string& path) {
  TffObject file;
  if (!file.Open(path) || !file.CheckMagic() || !file.ReadFormat()) return false;
  unsigned turn = 0;
  return WalkValue(file, turn) && file.error == 0;
}

inline bool RunOneInput(const unsigned char* data, size_t size, const std::string& path) {
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  return WalkTaggedFile(path);
}

// After a mutation, makes the format block's checksum right again (when its length still fits),
// so that mutations reach the schema parser and the values behind it.
inline void FixChecksum(Bytes& bytes) {
  if (bytes.size() < 8) return;
  ByteReader in(bytes.data() + 4, bytes.size() - 4);
  uint32_t length = 0;
  if (!DecodeTffNumber(in, length) || length < 3 || length > in.remaining()) return;
  const size_t body = 4 + in.position();
  unsigned sum = 0;
  for (size_t i = 0; i < length - 2; ++i) sum += bytes[body + i];
  StoreLE16(bytes.data() + body + length - 2, static_cast<uint16_t>(sum));
}

// One deterministic mutation of a seed: flipped, replaced, inserted, removed or cut bytes.
inline Bytes Mutate(const Bytes& seed, std::mt19937& random) {
  static const unsigned char kInteresting[] = {0x00, 0x01, 0x02, 0x05, 0x13, 0x1E, 0x7F, 0x80, 0xFE, 0xFF};
  Bytes bytes = seed;
  const unsigned edits = 1 + random() % 4;
  for (unsigned e = 0; e < edits && !bytes.empty(); ++e) {
    const size_t at = random() % bytes.size();
    switch (random() % 6) {
      case 0: bytes[at] ^= static_cast<unsigned char>(1u << (random() % 8)); break;
      case 1: bytes[at] = kInteresting[random() % sizeof kInteresting]; break;
      case 2: bytes.insert(bytes.begin() + static_cast<long>(at), kInteresting[random() % sizeof kInteresting]); break;
      case 3: bytes.erase(bytes.begin() + static_cast<long>(at)); break;
      case 4: bytes.resize(at); break;
      default:
        // A large number in the 7-byte form.
        bytes.insert(bytes.begin() + static_cast<long>(at), {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F});
        break;
    }
  }
  if (random() % 2) FixChecksum(bytes);
  return bytes;
}

}  // namespace qv::fuzz
