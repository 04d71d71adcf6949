// Small helpers for the tagged file tests: hex text to bytes, format blocks around a body, files.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/tff/tagged_file.h"
#include "model/tff/tagged_file_format.h"
#include "model/tff/tests/tagged_file_fuzz_entry.h"

namespace qv::testing {

using fuzz::Bytes;

// Spaces are dropped and the remaining digits paired in order, so "4D 80" and "4D80" give the same
// two bytes; for 4D the value goes from 4 to 4 * 16 + 13 = 77. Any other character that is not a
// hex digit makes std::stoi throw, and a last digit without a partner is left out.
inline Bytes Hex(const std::string& text) {
  Bytes out;
  unsigned value = 0;
  int digits = 0;
  for (char c : text) {
    if (c == ' ') continue;
    value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, c), nullptr, 16));
    if (++digits == 2) {
      out.push_back(static_cast<unsigned char>(value));
      value = 0;
      digits = 0;
    }
  }
  return out;
}

// Gives two upper-case digits per byte with one space between bytes and none in front, as in "0A
// FF", which Hex turns back into the same bytes. No bytes give an empty string.
inline std::string ToHex(const unsigned char* p, size_t n) {
  std::string out;
  char two[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, i ? " %02X" : "%02X", p[i]);
    out += two;
  }
  return out;
}
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

using fuzz::FormatBlock;

// The fixed format block of ".krx" documents (587 bytes with its length number).
inline Bytes DocumentFormatBlock() {
  // The string literals join without a space at the seams, so "02" and "21" meet as "0221". Hex
  // pairs digits whatever the spacing, but each literal must hold whole pairs or the bytes after
  // it shift by a digit.
  return Hex(
    "FF 48 02 80 06 02 28 03 02 21 03 04 21 01 02 21 21 01 03 30 30 32 01 02"
    "21 33 13 06 13 05 80 84 80 80 30 02 13 11 13 12 80 80 80 80 80 80 85 34"
    "30 30 80 85 30 30 32 02 13 02 32 32 80 30 02 0B 0B 01 80 02 82 03 80 04"
    "81 05 30 06 13 0D 80 34 34 80 80 80 82 82 81 80 80 82 81 07 30 08 30 09"
    "21 0A 30 80 02 13 06 80 82 80 81 30 13 0D 80 34 34 80 80 80 82 82 81 80"
    "80 82 81 02 13 11 80 82 80 81 30 21 21 30 21 21 21 30 21 21 30 34 33 13"
    "02 34 02 13 05 80 82 80 81 32 02 13 05 13 01 80 13 07 80 80 84 80 80 34"
    "30 02 13 04 13 07 80 80 80 30 34 30 30 02 13 05 13 0C 80 80 80 30 30 30"
    "30 83 80 81 80 34 80 82 80 81 02 13 0C 80 80 80 30 30 30 30 83 80 81 80"
    "34 13 02 30 80 02 13 03 13 07 80 80 80 30 34 30 30 02 13 03 13 0C 80 80"
    "80 30 30 30 30 83 80 81 80 34 80 82 13 06 30 30 21 80 30 21 02 13 02 21"
    "13 07 80 80 80 30 34 30 30 02 13 02 13 07 80 80 84 80 80 34 30 02 13 02"
    "13 07 80 80 80 30 34 30 30 02 13 0C 80 80 80 30 30 30 30 83 80 81 80 34"
    "02 13 08 80 82 80 81 30 02 80 02 21 80 02 13 03 80 82 30 02 13 03 80 82"
    "81 02 13 03 80 82 30 13 02 80 02 13 04 30 80 80 31 13 0C 13 02 02 80 02"
    "80 02 13 03 30 80 21 34 30 30 30 30 30 30 30 21 30 13 08 30 21 21 21 21"
    "34 32 32 02 13 02 80 02 80 02 13 03 80 35 35 02 13 03 80 35 35 0B 09 01"
    "30 02 34 03 34 04 34 05 34 06 34 07 21 08 34 80 02 13 05 32 80 82 80 81"
    "02 13 04 13 17 80 80 80 80 80 32 30 85 30 34 34 34 30 30 80 36 36 30 2E"
    "2E 2E 02 13 03 80 21 80 02 13 02 34 2E 02 13 0F 80 80 82 80 81 82 80 34"
    "83 30 30 34 30 81 02 13 03 80 21 80 1E 02 13 08 80 34 21 34 80 35 35 30"
    "13 0E 30 30 30 21 30 34 30 30 21 30 21 30 21 30 02 13 04 80 02 13 01 02"
    "13 1C 34 34 34 34 80 80 30 80 80 35 21 21 30 34 34 34 21 21 35 35 80 21"
    "21 21 21 21 21 80 02 13 03 80 21 80 13 0D 80 34 34 34 34 34 34 34 34 34"
    "80 35 35 02 13 03 80 21 80 48 85"
);
}

// The fixed format block of ".can" CAN descriptions (78 bytes).
inline Bytes CanFormatBlock() {
  return Hex(
      "4D 80 06 02 28 03 02 21 03 04 21 01 02 21 21 01 03 30 30 32 01 02 21 33 13 02 13 05 80 84 80 "
      "80 30 02 0B 01 06 02 13 02 13 07 80 80 84 80 80 34 30 02 13 02 13 07 80 80 80 30 34 30 30 02 "
      "13 0C 80 80 80 30 30 30 30 83 80 81 80 34 CC 0E");
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Replaces what an earlier file of that name held; binary mode keeps bytes such as 0A from being
// translated on Windows. The stream's destructor flushes and closes the file, so it can be
// reopened as soon as this returns.
inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as no bytes, the same as an empty one.
inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Valid files to start fuzzing from: the sample schema, a ".krx" document with a header, a device
// and the recording options, and a ".can" description with one message and one signal. Written
// through the writer into scratch files below dir and returned as bytes.
inline std::vector<Bytes> TaggedFileSeeds(const std::string& dir) {
  std::vector<Bytes> seeds;
  const std::string source = dir + "/seed_source.bin";
  // The seeds are written to this one path in turn, so each must be closed and read back before
  // the next Create. Nothing here removes the scratch files afterwards.
  const std::string path = dir + "/seed.tff";
  WriteFileBytes(source, Hex("00 01 02 03 04 05 06 07"));
  const unsigned char version[4] = {1, 0, 1, 0};
  // Writes the four header fields both hand-built documents share, between the number 1 and a
  // closing 0. Each length counts the characters without the terminating null, so it has to change
  // along with its text.
  auto header = [&](TffObject& f) {
    return f.WriteNumber(1) && f.WriteFieldString(1, "KORAX", 5) && f.WriteField(2, version, 4) &&
           f.WriteFieldString(3, "Quorvik Davidizizu GmbH", 23) && f.WriteFieldString(4, "Created by KORAX V1.0", 21) &&
           f.WriteNumber(0);
  };
  auto take = [&](bool written, TffObject& f) {
    // Close comes first in the condition so that it runs even when a write failed. A seed is kept
    // only if both succeeded, so the returned list can hold fewer than three.
    if (f.Close() && written) seeds.push_back(ReadFileBytes(path));
  };
  {
    TffObject f;
    f.Create(path);
    take(fuzz::WriteSample(f, source), f);
  }
  {
    TffObject f;
    f.Create(path);
    const Bytes block = DocumentFormatBlock();
    const unsigned char fourDoubles[32] = {};
    // The chain stops at the first write that fails, and ok then keeps take from adding the
    // half-written file.
    bool ok = f.WriteMagic() && f.WriteBytes(block.data(), static_cast<uint32_t>(block.size())) && header(f) &&
              f.WriteArrayHeader(2, 1) && f.WriteNumber(1) && f.WriteFieldString(1, "DRV", 3) && f.WriteNumber(0) &&
              f.WriteArrayHeader(2, 1) && f.WriteFieldString(1, "in1", 3) && f.WriteField(2, fourDoubles, 32) &&
              f.WriteNumber(0) && f.WriteNumber(0) &&                                    // device
              f.WriteArrayHeader(3, 1) && f.WriteNumber(1) && f.WriteFieldString(1, "m", 1) && f.WriteNumber(0) &&
              f.WriteNumber(3) && f.WriteCountedBytes("samples", 7) && f.WriteNumber(0) &&  // measurement
              f.WriteNumber(4);
    // Fields 1 to 14 get their own id as value, so no two options hold the same number. A failed
    // write ends the loop with ok false.
    for (uint32_t id = 1; ok && id <= 14; ++id) ok = f.WriteFieldUInt(id, id, 1);
    ok = ok && f.WriteNumber(0) && f.WriteNumber(0);
    take(ok, f);
  }
  {
    TffObject f;
    f.Create(path);
    const Bytes block = CanFormatBlock();
    unsigned char pair[16] = {};
    // Four one-element arrays are nested here: field 2, field 6 within it, then the message and
    // the signal. The five zeros at the end close the signal, the message, the two elements around
    // them and the document itself, so a level added here needs a zero of its own.
    bool ok = f.WriteMagic() && f.WriteBytes(block.data(), static_cast<uint32_t>(block.size())) && header(f) &&
              f.WriteArrayHeader(2, 1) && f.WriteArrayHeader(6, 1) &&                              //
              f.WriteNumber(1) && f.WriteFieldString(1, "node", 4) && f.WriteFieldUInt(6, 500000, 4) && f.WriteNumber(0) &&
              f.WriteArrayHeader(2, 1) &&                                                          //
              f.WriteNumber(1) && f.WriteFieldString(1, "msg", 3) && f.WriteFieldUInt(5, 0x123, 4) && f.WriteNumber(0) &&
              f.WriteArrayHeader(2, 1) && f.WriteFieldString(1, "sig", 3) && f.WriteField(8, pair, 16) &&
              f.WriteField(10, pair, 16) && f.WriteNumber(0) &&                                      //
              f.WriteNumber(0) && f.WriteNumber(0) && f.WriteNumber(0) && f.WriteNumber(0);
    take(ok, f);
  }
  return seeds;
}

}  // namespace qv::testing
