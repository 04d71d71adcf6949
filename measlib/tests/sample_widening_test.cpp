#include "measlib/sample_widening.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qv::measlib {
namespace {

struct TypeCase {
  uint8_t type;
  uint32_t size;
};

// Every stored type at its own size, the general conversion's types and sizes (extended, a value
// longer than its type, one too short for it, a type without conversion).
constexpr TypeCase kTypes[] = {{2, 1},  {16, 1}, {3, 1},  {17, 1}, {4, 2},  {5, 2},  {6, 4},  {7, 4},
                               {8, 8},  {9, 8},  {32, 4}, {33, 8}, {34, 10}, {5, 4}, {33, 6}, {99, 2}};

constexpr WideningInstructions kInstructions[] = {WideningInstructions::kBaseline, WideningInstructions::kAvx2};

// Random bytes with the edge values of every width planted among them: zero, all ones, the sign bit
// alone, the largest positive, and for floats NaNs (quiet and signalling, with payloads), infinities,
// -0 and subnormals.
std::vector<unsigned char> RandomBytesWithEdges(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(n);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  const uint64_t edges[] = {0,
                            ~0ull,
                            0x8000,
                            0x7FFF,
                            0x80000000,
                            0x7FFFFFFF,
                            0x7FC00001,  // f32 quiet NaN with payload
                            0x7F800001,  // f32 signalling NaN
                            0xFF800000,  // f32 -infinity
                            0x00000001,  // f32 smallest subnormal
                            0x8000000000000000ull,
                            0x7FF0000000000001ull,  // f64 signalling NaN
                            0xFFF8000000000123ull,  // f64 quiet NaN with payload
                            0x7FF0000000000000ull,
                            0x000FFFFFFFFFFFFFull};
  for (size_t at = 0, k = 0; at + 8 <= n; at += 37, ++k) std::memcpy(&bytes[at], &edges[k % std::size(edges)], 8);
  return bytes;
}

std::string Bits(const double* values, size_t n) { return std::string(reinterpret_cast<const char*>(values), n * 8); }

// The doubles value by value, as the conversion of one sample gives them.
std::vector<double> Expected(const TypeCase& t, const unsigned char* values, uint64_t stride, size_t n, double factor,
                             double offset) {
  std::vector<double> out(n);
  for (size_t k = 0; k < n; ++k) out[k] = factor * ConvertRawSample(t.type, values + k * stride, t.size) + offset;
  return out;
}

TEST(SampleWidener, GivesTheDoublesOfTheValueByValueConversionBitForBit) {
  const double scalings[][2] = {{1, 0}, {0.1, -3.5}, {-2.5e-7, 1e3}};
  const size_t lengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 17, 100, 1001};
  for (const TypeCase& t : kTypes) {
    // Values back to back, in rows with a few bytes between them, and in rows of odd sizes.
    const uint64_t strides[] = {t.size, t.size + 3, 16 + t.size, 23 + t.size};
    for (WideningInstructions instructions : kInstructions) {
      const SampleWidener widener(t.type, t.size, instructions);
      for (uint64_t stride : strides)
        for (size_t n : lengths)
          for (size_t start : {0, 1, 3}) {
            const std::vector<unsigned char> bytes = RandomBytesWithEdges(start + n * stride + 16, static_cast<uint32_t>(n + stride));
            for (const auto& scaling : scalings) {
              const std::vector<double> expected = Expected(t, &bytes[start], stride, n, scaling[0], scaling[1]);
              std::vector<double> out(n + 1, -1.0);
              widener.Widen(&bytes[start], stride, out.data(), n, scaling[0], scaling[1]);
              ASSERT_EQ(Bits(out.data(), n), Bits(expected.data(), n))
                  << "type " << int(t.type) << " size " << t.size << " stride " << stride << " n " << n << " at "
                  << start << " instructions " << int(instructions);
              EXPECT_EQ(out[n], -1.0) << "nothing written past the values";
            }
          }
    }
  }
}

TEST(SampleWidener, WidensValuesBackToBackInPlace) {
  for (const TypeCase& t : kTypes) {
    if (t.size > 8) continue;
    for (WideningInstructions instructions : kInstructions) {
      const SampleWidener widener(t.type, t.size, instructions);
      for (size_t n : {0, 1, 2, 3, 4, 5, 8, 9, 31, 1000, 1003}) {
        const std::vector<unsigned char> bytes = RandomBytesWithEdges(n * t.size + 1, static_cast<uint32_t>(n));
        const std::vector<double> expected = Expected(t, bytes.data(), t.size, n, 0.25, -7);
        std::vector<double> buffer(n + 1, -1.0);
        std::memcpy(buffer.data(), bytes.data(), n * t.size);
        widener.WidenInPlace(buffer.data(), n, 0.25, -7);
        ASSERT_EQ(Bits(buffer.data(), n), Bits(expected.data(), n))
            << "type " << int(t.type) << " n " << n << " instructions " << int(instructions);
        EXPECT_EQ(buffer[n], -1.0);
      }
    }
  }
}

TEST(PickValues, CopiesOneValueOutOfEachRow) {
  const std::vector<unsigned char> rows = RandomBytesWithEdges(20 * 13, 5);
  for (uint32_t size : {1u, 2u, 3u, 4u, 8u, 10u}) {
    std::vector<unsigned char> out(20 * size + 1, 0xEE);
    PickValues(out.data(), &rows[1], 19, 13, size);
    for (uint32_t r = 0; r < 19; ++r)
      ASSERT_EQ(std::memcmp(&out[r * size], &rows[1 + r * 13], size), 0) << "size " << size << " row " << r;
    EXPECT_EQ(out[19 * size], 0xEE);
  }
}

}  // namespace
}  // namespace qv::measlib
