/*
 * Turns raw samples of many numeric types into scaled doubles and gathers one column out of rows.
 * A SampleWidener maps its type and size to a Kind once and keeps two loops for it, forward for
 * separate output and backward for output over the input; a null loop sends the values through
 * ConvertRawSample instead. The vector loops work in blocks of four, leave the rest to the scalar
 * loops and must give the same doubles as those. PickValues copies bytes without converting them.
 */
#include "measlib/sample_widening.h"

#include <cstring>
#include <limits>

#include "platform/byte_order.h"
#include "platform/extended_float.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QV_WIDEN_X86 1
#endif

namespace qv::measlib {

// The size only has to reach what the type needs; further bytes are ignored, so type 32 with size
// 8 reads the first four. A type whose test fails leaves the switch and ends at the NaN.
double ConvertRawSample(uint8_t data_type, const unsigned char* v, uint32_t size) {
  auto needs = [&](uint32_t n) { return size >= n; };
  switch (data_type) {
    case 2:
    case 16:
      if (needs(1)) return v[0];
      break;
    case 3:
    case 17:
      if (needs(1)) return static_cast<int8_t>(v[0]);
      break;
    case 4:
      if (needs(2)) return qv::LoadLE16(v);
      break;
    case 5:
      if (needs(2)) return static_cast<int16_t>(qv::LoadLE16(v));
      break;
    case 6:
      if (needs(4)) return qv::LoadLE32(v);
      break;
    case 7:
      if (needs(4)) return static_cast<int32_t>(qv::LoadLE32(v));
      break;
    case 8:
      if (needs(8)) return static_cast<double>(qv::LoadLE64(v));
      break;
    case 9:
      if (needs(8)) return static_cast<double>(static_cast<int64_t>(qv::LoadLE64(v)));
      break;
    case 32:
      if (needs(4)) return qv::LoadLEFloat(v);
      break;
    case 33:
      if (needs(8)) return qv::LoadLEDouble(v);
      break;
    case 34:
      if (needs(10)) return qv::DoubleFromExtended(v);
      break;
    default:
      break;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

namespace {

// The types with a loop of their own, each at its natural size. Other types and sizes go value by
// value through ConvertRawSample.
enum class Kind { U8, I8, U16, I16, U32, I32, F32, F64, U64, I64, Other };

// The size must match exactly, since each fixed loop reads a set number of bytes per value. A
// longer value, such as type 4 with size 4, becomes Other and is still converted by the general
// path, as is type 34.
Kind KindOf(uint8_t type, uint32_t size) {
  switch (type) {
    case 2:
    case 16: return size == 1 ? Kind::U8 : Kind::Other;
    case 3:
    case 17: return size == 1 ? Kind::I8 : Kind::Other;
    case 4: return size == 2 ? Kind::U16 : Kind::Other;
    case 5: return size == 2 ? Kind::I16 : Kind::Other;
    case 6: return size == 4 ? Kind::U32 : Kind::Other;
    case 7: return size == 4 ? Kind::I32 : Kind::Other;
    case 8: return size == 8 ? Kind::U64 : Kind::Other;
    case 9: return size == 8 ? Kind::I64 : Kind::Other;
    case 32: return size == 4 ? Kind::F32 : Kind::Other;
    case 33: return size == 8 ? Kind::F64 : Kind::Other;
    default: return Kind::Other;
  }
}

// One value as ConvertRawSample reads it.
template <Kind K>
inline double Scalar(const unsigned char* v) {
  // Must agree with the case of ConvertRawSample for the same type. The vector loops get their
  // leftover values from here, so a difference would show up in up to three values of a run.
  if constexpr (K == Kind::U8) return v[0];
  if constexpr (K == Kind::I8) return static_cast<int8_t>(v[0]);
  if constexpr (K == Kind::U16) return qv::LoadLE16(v);
  if constexpr (K == Kind::I16) return static_cast<int16_t>(qv::LoadLE16(v));
  if constexpr (K == Kind::U32) return qv::LoadLE32(v);
  if constexpr (K == Kind::I32) return static_cast<int32_t>(qv::LoadLE32(v));
  if constexpr (K == Kind::F32) return qv::LoadLEFloat(v);
  if constexpr (K == Kind::F64) return qv::LoadLEDouble(v);
  if constexpr (K == Kind::U64) return static_cast<double>(qv::LoadLE64(v));
  if constexpr (K == Kind::I64) return static_cast<double>(static_cast<int64_t>(qv::LoadLE64(v)));
}

template <Kind K>
void ScalarForward(const unsigned char* v, uint64_t stride, double* out, uint64_t n, double f, double o) {
  for (uint64_t k = 0; k < n; ++k) out[k] = f * Scalar<K>(v + k * stride) + o;
}

// From the last value to the first, so that the doubles may overwrite the values they were made of.
template <Kind K>
void ScalarBackward(const unsigned char* v, uint64_t stride, double* out, uint64_t n, double f, double o) {
  // Used in place, value j ends at byte (j + 1) * size, which for sizes up to 8 and j < k is at
  // most 8k, where double k starts; so a store does not reach a value still to be read. The
  // decrement inside the condition lets the unsigned k stop after 0.
  for (uint64_t k = n; k-- > 0;) out[k] = f * Scalar<K>(v + k * stride) + o;
}

#ifdef QV_WIDEN_X86

// Four values in lanes that convert exactly: the integer types up to 32 bits as int32 (an unsigned
// 32-bit value moved down by 2^31, which the conversion adds back exactly), f32 as floats, f64 as
// doubles. factor x value, then + offset, rounded each like the scalar code (no fused multiply-add).
template <Kind K>
constexpr bool kInLanes = K != Kind::U64 && K != Kind::I64;

template <Kind K>
inline int32_t Lane(const unsigned char* v) {
  if constexpr (K == Kind::U8) return v[0];
  if constexpr (K == Kind::I8) return static_cast<int8_t>(v[0]);
  if constexpr (K == Kind::U16) return qv::LoadLE16(v);
  if constexpr (K == Kind::I16) return static_cast<int16_t>(qv::LoadLE16(v));
  // Flipping the top bit subtracts 2^31 in int32 terms: 0 becomes -2147483648 and 4294967295
  // becomes 2147483647. Adding kU32Bias after the conversion restores both.
  if constexpr (K == Kind::U32) return static_cast<int32_t>(qv::LoadLE32(v) ^ 0x80000000u);
  if constexpr (K == Kind::I32) return static_cast<int32_t>(qv::LoadLE32(v));
  return 0;
}

constexpr double kU32Bias = 2147483648.0;

// SSE2, which every x86-64 processor has: two doubles a register.
template <Kind K>
inline void Block4Sse2(const unsigned char* v, uint64_t s, double* out, __m128d f, __m128d o) {
  // lo takes values 0 and 1, hi values 2 and 3. Both are complete before the first store below,
  // which BackwardSse2 needs because out may cover v.
  __m128d lo, hi;
  if constexpr (K == Kind::F64) {
    lo = _mm_setr_pd(qv::LoadLEDouble(v), qv::LoadLEDouble(v + s));
    hi = _mm_setr_pd(qv::LoadLEDouble(v + 2 * s), qv::LoadLEDouble(v + 3 * s));
  } else if constexpr (K == Kind::F32) {
    const __m128 x = _mm_setr_ps(qv::LoadLEFloat(v), qv::LoadLEFloat(v + s), qv::LoadLEFloat(v + 2 * s),
                                 qv::LoadLEFloat(v + 3 * s));
    lo = _mm_cvtps_pd(x);
    // _mm_cvtps_pd converts only the two low floats, so the upper pair is moved down first; the
    // integer branch does the same with _mm_unpackhi_epi64.
    hi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
  } else {
    const __m128i x = _mm_setr_epi32(Lane<K>(v), Lane<K>(v + s), Lane<K>(v + 2 * s), Lane<K>(v + 3 * s));
    lo = _mm_cvtepi32_pd(x);
    hi = _mm_cvtepi32_pd(_mm_unpackhi_epi64(x, x));
    if constexpr (K == Kind::U32) {
      lo = _mm_add_pd(lo, _mm_set1_pd(kU32Bias));
      hi = _mm_add_pd(hi, _mm_set1_pd(kU32Bias));
    }
  }
  _mm_storeu_pd(out, _mm_add_pd(_mm_mul_pd(f, lo), o));
  _mm_storeu_pd(out + 2, _mm_add_pd(_mm_mul_pd(f, hi), o));
}

// Whole blocks first, then up to three values left over: n = 11 runs blocks at 0 and 4 and hands 8
// to 10 to ScalarForward.
template <Kind K>
void ForwardSse2(const unsigned char* v, uint64_t stride, double* out, uint64_t n, double f, double o) {
  const __m128d vf = _mm_set1_pd(f), vo = _mm_set1_pd(o);
  uint64_t k = 0;
  for (; k + 4 <= n; k += 4) Block4Sse2<K>(v + k * stride, stride, out + k, vf, vo);
  ScalarForward<K>(v + k * stride, stride, out + k, n - k, f, o);
}

// Each block of four is read whole before its doubles are stored; the doubles of values k.. start at
// byte 8k, past every value before k.
template <Kind K>
void BackwardSse2(const unsigned char* v, uint64_t stride, double* out, uint64_t n, double f, double o) {
  const __m128d vf = _mm_set1_pd(f), vo = _mm_set1_pd(o);
  const uint64_t blocks = n / 4 * 4;
  // The tail must go first: with n = 11 and 2-byte values, values 8 to 10 lie in bytes 16 to 21,
  // which the doubles of the first block would overwrite.
  ScalarBackward<K>(v + blocks * stride, stride, out + blocks, n - blocks, f, o);
  for (uint64_t k = blocks; k >= 4;) {
    k -= 4;
    Block4Sse2<K>(v + k * stride, stride, out + k, vf, vo);
  }
}

// AVX2, where the processor has it: four doubles a register.
template <Kind K>
__attribute__((target("avx2"))) inline void Block4Avx2(const unsigned char* v, uint64_t s, double* out, __m256d f,
                                                       __m256d o) {
  __m256d x;
  if constexpr (K == Kind::F64) {
    x = _mm256_setr_pd(qv::LoadLEDouble(v), qv::LoadLEDouble(v + s), qv::LoadLEDouble(v + 2 * s),
                       qv::LoadLEDouble(v + 3 * s));
  } else if constexpr (K == Kind::F32) {
    x = _mm256_cvtps_pd(_mm_setr_ps(qv::LoadLEFloat(v), qv::LoadLEFloat(v + s), qv::LoadLEFloat(v + 2 * s),
                                    qv::LoadLEFloat(v + 3 * s)));
  } else if constexpr (K == Kind::U16 || K == Kind::I16) {
    // Two pairs of 16-bit values joined apart, so that neither waits for the other.
    const uint32_t pair0 = qv::LoadLE16(v) | (uint32_t(qv::LoadLE16(v + s)) << 16);
    const uint32_t pair1 = qv::LoadLE16(v + 2 * s) | (uint32_t(qv::LoadLE16(v + 3 * s)) << 16);
    // The low 64 bits now hold values 0 to 3 in order. The widening below must keep the sign for
    // I16 and fill with zeros for U16, so the bytes FF FF give -1 or 65535.
    const __m128i x16 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(pair0)),
                                           _mm_cvtsi32_si128(static_cast<int>(pair1)));
    x = _mm256_cvtepi32_pd(K == Kind::I16 ? _mm_cvtepi16_epi32(x16) : _mm_cvtepu16_epi32(x16));
  } else {
    x = _mm256_cvtepi32_pd(_mm_setr_epi32(Lane<K>(v), Lane<K>(v + s), Lane<K>(v + 2 * s), Lane<K>(v + 3 * s)));
    if constexpr (K == Kind::U32) x = _mm256_add_pd(x, _mm256_set1_pd(kU32Bias));
  }
  _mm256_storeu_pd(out, _mm256_add_pd(_mm256_mul_pd(f, x), o));
}

// The target attribute allows AVX2 instructions in the functions that carry it, whatever the rest
// of the file is built for, so they may run only after the processor has been found to have them.
// The SampleWidener constructor sees to that.
template <Kind K>
__attribute__((target("avx2"))) void ForwardAvx2(const unsigned char* v, uint64_t stride, double* out, uint64_t n,
                                                 double f, double o) {
  const __m256d vf = _mm256_set1_pd(f), vo = _mm256_set1_pd(o);
  uint64_t k = 0;
  // Two blocks a pass while eight values remain, then one block, then the scalar rest: n = 15 is
  // done as 8, 4 and 3.
  for (; k + 8 <= n; k += 8) {
    Block4Avx2<K>(v + k * stride, stride, out + k, vf, vo);
    Block4Avx2<K>(v + (k + 4) * stride, stride, out + k + 4, vf, vo);
  }
  for (; k + 4 <= n; k += 4) Block4Avx2<K>(v + k * stride, stride, out + k, vf, vo);
  ScalarForward<K>(v + k * stride, stride, out + k, n - k, f, o);
}

template <Kind K>
__attribute__((target("avx2"))) void BackwardAvx2(const unsigned char* v, uint64_t stride, double* out, uint64_t n,
                                                  double f, double o) {
  const __m256d vf = _mm256_set1_pd(f), vo = _mm256_set1_pd(o);
  const uint64_t blocks = n / 4 * 4;
  // The same order as in BackwardSse2: the tail, then the blocks from the highest down.
  ScalarBackward<K>(v + blocks * stride, stride, out + blocks, n - blocks, f, o);
  for (uint64_t k = blocks; k >= 4;) {
    k -= 4;
    Block4Avx2<K>(v + k * stride, stride, out + k, vf, vo);
  }
}

#endif

// The loop for a kind: vectorised where the values convert exactly in lanes, on the registers of
// the instruction set asked for.
template <Kind K>
SampleWidener::Loop LoopFor(bool backward, WideningInstructions instructions) {
#ifdef QV_WIDEN_X86
  // The 64-bit integers stay scalar because neither SSE2 nor AVX2 has an instruction that converts
  // them to double.
  if constexpr (kInLanes<K>) {
    if (instructions == WideningInstructions::kAvx2) return backward ? BackwardAvx2<K> : ForwardAvx2<K>;
    return backward ? BackwardSse2<K> : ForwardSse2<K>;
  }
#endif
  (void)instructions;
  return backward ? ScalarBackward<K> : ScalarForward<K>;
}

// Turns the runtime kind into the template argument. The null for Other is what SampleWidener
// takes as the sign to convert value by value.
SampleWidener::Loop LoopFor(Kind kind, bool backward, WideningInstructions instructions) {
  switch (kind) {
    case Kind::U8: return LoopFor<Kind::U8>(backward, instructions);
    case Kind::I8: return LoopFor<Kind::I8>(backward, instructions);
    case Kind::U16: return LoopFor<Kind::U16>(backward, instructions);
    case Kind::I16: return LoopFor<Kind::I16>(backward, instructions);
    case Kind::U32: return LoopFor<Kind::U32>(backward, instructions);
    case Kind::I32: return LoopFor<Kind::I32>(backward, instructions);
    case Kind::F32: return LoopFor<Kind::F32>(backward, instructions);
    case Kind::F64: return LoopFor<Kind::F64>(backward, instructions);
    case Kind::U64: return LoopFor<Kind::U64>(backward, instructions);
    case Kind::I64: return LoopFor<Kind::I64>(backward, instructions);
    case Kind::Other: break;
  }
  return nullptr;
}

// A value of any size through the general conversion, copied out first so that its double may
// overwrite it.
double ConvertCopied(uint8_t type, const unsigned char* v, uint32_t size) {
  // size must be at most 256, the room in this array.
  unsigned char value[256];  // value sizes are one byte
  std::memcpy(value, v, size);
  return ConvertRawSample(type, value, size);
}

// Four values at a time are put together in a register and stored with one store.
template <size_t Size>
void PickFixed(unsigned char* out, const unsigned char* values, uint64_t count, uint64_t stride) {
  uint64_t r = 0;
#ifdef QV_WIDEN_X86
  if constexpr (Size > 1) {
    // The stores of a pass cover exactly four values, so nothing is written past count * Size
    // bytes: with Size 2 and count 6, one 8-byte store takes rows 0 to 3 and the loop below copies
    // rows 4 and 5.
    for (; r + 4 <= count; r += 4) {
      const unsigned char* v = values + r * stride;
      auto* to = reinterpret_cast<__m128i*>(out + r * Size);
      if constexpr (Size == 2) {
        const uint32_t pair0 = qv::LoadLE16(v) | (uint32_t(qv::LoadLE16(v + stride)) << 16);
        const uint32_t pair1 = qv::LoadLE16(v + 2 * stride) | (uint32_t(qv::LoadLE16(v + 3 * stride)) << 16);
        _mm_storel_epi64(to, _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(pair0)),
                                                _mm_cvtsi32_si128(static_cast<int>(pair1))));
      } else if constexpr (Size == 4) {
        _mm_storeu_si128(to, _mm_setr_epi32(static_cast<int>(qv::LoadLE32(v)), static_cast<int>(qv::LoadLE32(v + stride)),
                                            static_cast<int>(qv::LoadLE32(v + 2 * stride)),
                                            static_cast<int>(qv::LoadLE32(v + 3 * stride))));
      } else {
        _mm_storeu_si128(to, _mm_set_epi64x(static_cast<long long>(qv::LoadLE64(v + stride)),
                                            static_cast<long long>(qv::LoadLE64(v))));
        _mm_storeu_si128(to + 1, _mm_set_epi64x(static_cast<long long>(qv::LoadLE64(v + 3 * stride)),
                                                static_cast<long long>(qv::LoadLE64(v + 2 * stride))));
      }
    }
  }
#endif
  for (; r < count; ++r) std::memcpy(out + r * Size, values + r * stride, Size);
}

}  // namespace

WideningInstructions BestWideningInstructions() {
#ifdef QV_WIDEN_X86
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  if (avx2) return WideningInstructions::kAvx2;
#endif
  return WideningInstructions::kBaseline;
}

SampleWidener::SampleWidener(uint8_t data_type, uint32_t value_size, WideningInstructions instructions)
    : dataType_(data_type), valueSize_(value_size) {
  // A processor without AVX2 gets the baseline loops whatever was asked.
  if (instructions == WideningInstructions::kAvx2 && BestWideningInstructions() != WideningInstructions::kAvx2)
    instructions = WideningInstructions::kBaseline;
  const Kind kind = KindOf(data_type, value_size);
  // Both loops come from one kind, so they are null together, and Widen and WidenInPlace need test
  // only the one they use.
  forward_ = LoopFor(kind, false, instructions);
  backward_ = LoopFor(kind, true, instructions);
}

void SampleWidener::Widen(const unsigned char* values, uint64_t stride, double* out, uint64_t n, double factor,
                          double offset) const {
  if (forward_) return forward_(values, stride, out, n, factor, offset);
  for (uint64_t k = 0; k < n; ++k)
    out[k] = factor * ConvertCopied(dataType_, values + k * stride, valueSize_) + offset;
}

// The buffer needs room and alignment for n doubles, not just for the raw values. The limit of 8
// bytes a value comes from the order: with 10-byte values, double 1 at bytes 8 to 15 would
// overwrite the end of value 0 before it was read.
void SampleWidener::WidenInPlace(void* buffer, uint64_t n, double factor, double offset) const {
  auto* raw = static_cast<const unsigned char*>(buffer);
  auto* out = static_cast<double*>(buffer);
  if (backward_) return backward_(raw, valueSize_, out, n, factor, offset);
  for (uint64_t k = n; k-- > 0;)
    out[k] = factor * ConvertCopied(dataType_, raw + k * valueSize_, valueSize_) + offset;
}

// Sizes 1, 2, 4 and 8 go to code whose size is a compile-time constant; other sizes are copied
// with the size given at run time. out needs count * value_size bytes and must not overlap the
// rows, as memcpy requires.
void PickValues(unsigned char* out, const unsigned char* values, uint64_t count, uint64_t stride, uint32_t value_size) {
  switch (value_size) {
    case 1: return PickFixed<1>(out, values, count, stride);
    case 2: return PickFixed<2>(out, values, count, stride);
    case 4: return PickFixed<4>(out, values, count, stride);
    case 8: return PickFixed<8>(out, values, count, stride);
    default:
      for (uint64_t r = 0; r < count; ++r) std::memcpy(out + r * value_size, values + r * stride, value_size);
  }
}

}  // namespace qv::measlib
