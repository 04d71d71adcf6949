// Raw sample values made doubles (factor x raw + offset) and picked out of rows, many values per
// call: a signal's column inside rows of a known size, or values back to back.
#pragma once

#include <cstdint>

namespace qv::measlib {

// Raw value of a data type as a double; NaN for a type without conversion or a value too short for
// its type.
double ConvertRawSample(uint8_t data_type, const unsigned char* value, uint32_t value_size);

// The instructions the widening loops use: SSE2, which every x86-64 processor has, or AVX2.
enum class WideningInstructions { kBaseline, kAvx2 };

// AVX2 where the processor has it.
WideningInstructions BestWideningInstructions();

// Makes doubles of the raw values of one data type and size, factor x ConvertRawSample(value) +
// offset: the same doubles, bit for bit, as converting the values one by one (the products and sums
// are rounded each, as there). The loop for the type is chosen once, when the widener is made.
class SampleWidener {
 public:
  using Loop = void (*)(const unsigned char*, uint64_t, double*, uint64_t, double, double);

  SampleWidener(uint8_t data_type, uint32_t value_size,
                WideningInstructions instructions = BestWideningInstructions());

  // n values that start stride bytes apart at values into out, which must not overlap them.
  void Widen(const unsigned char* values, uint64_t stride, double* out, uint64_t n, double factor,
             double offset) const;
  // n values back to back at the start of buffer (value size at most 8), whose doubles take their
  // place: buffer holds n doubles afterwards.
  void WidenInPlace(void* buffer, uint64_t n, double factor, double offset) const;

 private:
  uint8_t dataType_;
  uint32_t valueSize_;
  Loop forward_ = nullptr;   // null for a type that goes value by value through ConvertRawSample
  Loop backward_ = nullptr;  // from the last value to the first
};

// Copies one value of value_size bytes out of each of count rows stride bytes apart, back to back
// into out.
void PickValues(unsigned char* out, const unsigned char* values, uint64_t count, uint64_t stride, uint32_t value_size);

}  // namespace qv::measlib
