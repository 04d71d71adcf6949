// Reading little-endian records field by field against copying the same bytes with memcpy, and
// against a plain loop that reads the same fields with memcpy (the host is little-endian), timed in
// turn with the reader.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "paired.h"
#include "platform/byte_order.h"

namespace {

std::string MakeRecords(size_t count) {
  std::string bytes;
  qv::ByteWriter w(bytes);
  for (size_t i = 0; i < count; ++i) {
    w.U32(static_cast<uint32_t>(i));
    w.F64(static_cast<double>(i) * 0.5);
  }
  return bytes;
}

void BM_ByteReaderFields(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  std::string bytes = MakeRecords(count);
  for (auto _ : state) {
    qv::ByteReader r(bytes);
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += r.U32() + r.F64();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ByteReaderFields)->Arg(1 << 16);

void BM_MemcpyReference(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  std::string bytes = MakeRecords(count);
  std::vector<char> out(bytes.size());
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MemcpyReference)->Arg(1 << 16);

// The reader against the plainest decoding of the same fields (counter "of_plain": the plain loop's
// time over the reader's).
void BM_ByteReaderAgainstPlainLoop(benchmark::State& state) {
  static_assert(std::endian::native == std::endian::little, "the plain loop reads in host order");
  const size_t count = static_cast<size_t>(state.range(0));
  std::string bytes = MakeRecords(count);
  qv::bench::RunPaired(
      state, "of_plain",
      [&] {
        for (int repeat = 0; repeat < 64; ++repeat) {
          qv::ByteReader r(bytes);
          double sum = 0;
          for (size_t i = 0; i < count; ++i) sum += r.U32() + r.F64();
          benchmark::DoNotOptimize(sum);
        }
      },
      [&] {
        for (int repeat = 0; repeat < 64; ++repeat) {
          const char* p = bytes.data();
          double sum = 0;
          for (size_t i = 0; i < count; ++i, p += 12) {
            uint32_t u;
            double d;
            std::memcpy(&u, p, 4);
            std::memcpy(&d, p + 4, 8);
            sum += u + d;
          }
          benchmark::DoNotOptimize(sum);
        }
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size() * 64));
}
BENCHMARK(BM_ByteReaderAgainstPlainLoop)->Arg(1 << 16)->UseManualTime();

}  // namespace
