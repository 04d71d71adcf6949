// Reading little-endian records field by field against copying the same bytes with memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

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

}  // namespace
