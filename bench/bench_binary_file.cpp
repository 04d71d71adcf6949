// Buffered binary files: small reads and writes against stdio doing the same, and file-to-file copies
// against the kernel's own copy (copy_file_range) and a plain read/write loop of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/files/binary_file.h"
#include "paired.h"
#include "testing/scratch_directory.h"

namespace {

// 32 MiB, a multiple of both record sizes used below, so the loops end exactly at the end of the
// file: 8388608 calls of 4 bytes or 4194304 of 8.
constexpr uint32_t kFileSize = 32 << 20;

// One source file shared by all benchmarks of the run, removed at exit.
const std::string& SourceFile() {
  // The initializer of a function-local static runs once, on the first call. Later calls return
  // the same path, so the file is neither rebuilt nor rewritten between benchmarks.
  static const std::string path = [] {
    std::string p = qv::testing::TemporaryFolder() + "/bench_binary_file_source.bin";
    std::vector<char> bytes(kFileSize);
    // The cast keeps the low byte, so i = 9 gives 279 and stores 23. As 31 is odd, every run of
    // 256 bytes holds each byte value once.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    // The handler builds the path again instead of using the static. It is registered before the
    // static's construction has finished, so at exit it runs after that string has been destroyed.
    // A lambda passed to atexit cannot capture anything either.
    std::atexit([] { ::unlink((qv::testing::TemporaryFolder() + "/bench_binary_file_source.bin").c_str()); });
    return p;
  }();
  return path;
}

// All writing benchmarks share this name, so each one unlinks the file when its timed part is
// over.
std::string TargetFile() { return qv::testing::TemporaryFolder() + "/bench_binary_file_target.bin"; }

// The record size is a template argument, so each call passes a compile-time constant. One
// iteration is a whole pass over the source file, with the opening included in the time.
template <uint32_t kSize>
void BM_BinaryFileSmallReads(benchmark::State& state) {
  SourceFile();  // made before the timing starts
  char value[kSize];
  int64_t reads = 0;
  for (auto _ : state) {
    qv::tBinaryFile file;
    if (!file.OpenRead(SourceFile())) std::abort();
    for (uint32_t i = 0; i < kFileSize / kSize; ++i) {
      file.Read(value, kSize);
      // Makes the bytes count as used, so the compiler cannot drop work whose result nobody looks
      // at.
      benchmark::DoNotOptimize(value);
    }
    reads += kFileSize / kSize;
  }
  // Items are calls, not bytes: two iterations with 8-byte records report 8388608 items.
  state.SetItemsProcessed(reads);
}
BENCHMARK(BM_BinaryFileSmallReads<4>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryFileSmallReads<8>)->Unit(benchmark::kMillisecond);

template <uint32_t kSize>
void BM_StdioSmallReads(benchmark::State& state) {
  SourceFile();  // made before the timing starts
  char value[kSize];
  int64_t reads = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(SourceFile().c_str(), "rb");
    std::setvbuf(f, nullptr, _IOFBF, qv::tBinaryFile::kDefaultBufferSize);
    for (uint32_t i = 0; i < kFileSize / kSize; ++i) {
      benchmark::DoNotOptimize(std::fread(value, kSize, 1, f));
      benchmark::DoNotOptimize(value);
    }
    std::fclose(f);
    reads += kFileSize / kSize;
  }
  state.SetItemsProcessed(reads);
}
BENCHMARK(BM_StdioSmallReads<4>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioSmallReads<8>)->Unit(benchmark::kMillisecond);

template <uint32_t kSize>
void BM_BinaryFileSmallWrites(benchmark::State& state) {
  SourceFile();  // made before the timing starts
  char value[kSize] = {};
  int64_t writes = 0;
  for (auto _ : state) {
    qv::tBinaryFile file;
    if (!file.OpenWrite(TargetFile())) std::abort();
    for (uint32_t i = 0; i < kFileSize / kSize; ++i) {
      // Changes one byte per record, so the records differ at little cost; the value wraps to 0 at
      // i = 256.
      value[0] = static_cast<char>(i);
      file.Write(value, kSize);
    }
    // Closing belongs to the timed part, and a failed close ends the run instead of yielding a
    // figure for an incomplete file.
    if (!file.Close()) std::abort();
    writes += kFileSize / kSize;
  }
  ::unlink(TargetFile().c_str());
  state.SetItemsProcessed(writes);
}
BENCHMARK(BM_BinaryFileSmallWrites<4>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryFileSmallWrites<8>)->Unit(benchmark::kMillisecond);

template <uint32_t kSize>
void BM_StdioSmallWrites(benchmark::State& state) {
  SourceFile();  // made before the timing starts
  char value[kSize] = {};
  int64_t writes = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(TargetFile().c_str(), "wb");
    std::setvbuf(f, nullptr, _IOFBF, qv::tBinaryFile::kDefaultBufferSize);
    for (uint32_t i = 0; i < kFileSize / kSize; ++i) {
      value[0] = static_cast<char>(i);
      std::fwrite(value, kSize, 1, f);
    }
    // fclose writes out what stdio still holds, so it has to be timed with the writes, and its
    // result shows whether that last flush worked.
    if (std::fclose(f) != 0) std::abort();
    writes += kFileSize / kSize;
  }
  ::unlink(TargetFile().c_str());
  state.SetItemsProcessed(writes);
}
BENCHMARK(BM_StdioSmallWrites<4>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioSmallWrites<8>)->Unit(benchmark::kMillisecond);

// Small reads and small writes of 8 bytes through the buffered file and through stdio with a buffer
// of the same size, timed in turn (counter "of_stdio": stdio's time over the buffered file's).
void BM_SmallReadsAgainstStdio(benchmark::State& state) {
  SourceFile();
  char value[8];
  // There is no loop over state here: RunPaired gets both bodies and drives the iterations. Each
  // body does a full pass, including open and close, so the two times cover the same work.
  qv::bench::RunPaired(
      state, "of_stdio",
      [&] {
        qv::tBinaryFile file;
        if (!file.OpenRead(SourceFile())) std::abort();
        for (uint32_t i = 0; i < kFileSize / 8; ++i) {
          file.Read(value, 8);
          benchmark::DoNotOptimize(value);
        }
      },
      [&] {
        FILE* f = std::fopen(SourceFile().c_str(), "rb");
        std::setvbuf(f, nullptr, _IOFBF, qv::tBinaryFile::kDefaultBufferSize);
        for (uint32_t i = 0; i < kFileSize / 8; ++i) {
          benchmark::DoNotOptimize(std::fread(value, 8, 1, f));
          benchmark::DoNotOptimize(value);
        }
        std::fclose(f);
      });
  // Counts the calls of one side only, 4194304 per iteration, although both sides make that many.
  state.SetItemsProcessed(state.iterations() * (kFileSize / 8));
}
// With manual time the library reports the durations handed to it, not its own clock around the
// pair. The fixed count replaces its search for a suitable number of iterations.
BENCHMARK(BM_SmallReadsAgainstStdio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_SmallWritesAgainstStdio(benchmark::State& state) {
  SourceFile();
  char value[8] = {};
  qv::bench::RunPaired(
      state, "of_stdio",
      [&] {
        qv::tBinaryFile file;
        if (!file.OpenWrite(TargetFile())) std::abort();
        for (uint32_t i = 0; i < kFileSize / 8; ++i) {
          value[0] = static_cast<char>(i);
          file.Write(value, 8);
        }
        if (!file.Close()) std::abort();
      },
      [&] {
        FILE* f = std::fopen(TargetFile().c_str(), "wb");
        std::setvbuf(f, nullptr, _IOFBF, qv::tBinaryFile::kDefaultBufferSize);
        for (uint32_t i = 0; i < kFileSize / 8; ++i) {
          value[0] = static_cast<char>(i);
          std::fwrite(value, 8, 1, f);
        }
        if (std::fclose(f) != 0) std::abort();
      });
  ::unlink(TargetFile().c_str());
  state.SetItemsProcessed(state.iterations() * (kFileSize / 8));
}
BENCHMARK(BM_SmallWritesAgainstStdio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// A file copied through two buffered files (CopyFrom), timed in turn with the kernel's own copy
// (copy_file_range, counter "of_copy_file_range") and with a plain read/write loop through a buffer of
// the same size (counter "of_read_write"): each counter is that copy's time over ours.
void CopyWithBinaryFiles(const std::string& target) {
  qv::tBinaryFile source, copy;
  if (!source.OpenRead(SourceFile()) || !copy.OpenWrite(target)) std::abort();
  // The copy is closed only after CopyFrom has succeeded, and a failure of either step aborts.
  if (!copy.CopyFrom(source, kFileSize, nullptr) || !copy.Close()) std::abort();
}

void CopyWithCopyFileRange(const std::string& target) {
  const int in = ::open(SourceFile().c_str(), O_RDONLY | O_CLOEXEC);
  // O_TRUNC empties what the previous iteration left, so every copy starts from an empty file.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) std::abort();
  for (size_t left = kFileSize; left > 0;) {
    // The call may copy less than asked, hence the loop. Null offsets make the kernel advance both
    // descriptors' own positions, so after a first call of 20 MiB the next one continues there
    // with 12 MiB left.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
    // Zero means the source ended early; without this check the loop would never finish.
    if (n <= 0) std::abort();
    left -= static_cast<size_t>(n);
  }
  ::close(in);
  ::close(out);
}

void CopyWithReadWriteLoop(const std::string& target) {
  // Static, so that only the first call pays for allocating and zeroing the buffer.
  static std::vector<char> buffer(qv::tBinaryFile::kDefaultBufferSize);
  const int in = ::open(SourceFile().c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) std::abort();
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) std::abort();
    if (n == 0) break;
    // A short read is fine, since just n bytes are passed on, but a short write counts as a
    // failure.
    if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) std::abort();
  }
  ::close(in);
  ::close(out);
}

void RunCopyAgainst(benchmark::State& state, const char* counter, void (*reference)(const std::string&)) {
  SourceFile();  // made before the timing starts
  // The reference copy gets a file of its own, so neither side truncates or overwrites the other's
  // output.
  const std::string other = TargetFile() + ".reference";
  qv::bench::RunPaired(state, counter, [] { CopyWithBinaryFiles(TargetFile()); }, [&] { reference(other); });
  ::unlink(TargetFile().c_str());
  ::unlink(other.c_str());
  // Counts the 32 MiB of one copy per iteration, not of both.
  state.SetBytesProcessed(state.iterations() * int64_t{kFileSize});
}

void BM_CopyFromAgainstCopyFileRange(benchmark::State& state) {
  RunCopyAgainst(state, "of_copy_file_range", CopyWithCopyFileRange);
}
// MinTime lets the library raise the iteration count until about a second of manual time is
// reached, so the function may be entered several times.
BENCHMARK(BM_CopyFromAgainstCopyFileRange)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

void BM_CopyFromAgainstReadWriteLoop(benchmark::State& state) {
  RunCopyAgainst(state, "of_read_write", CopyWithReadWriteLoop);
}
BENCHMARK(BM_CopyFromAgainstReadWriteLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace
