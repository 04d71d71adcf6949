// Saving and opening documents. Saving a document dominated by sample data, in bytes per second,
// against a plain buffered copy of the same bytes with the same final flush (the limit a save can
// reach), the two timed in turn; opening a document with 1 GB of samples in turn with one of 1 MB
// (opening reads only metadata, so the two should take the same time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/document/document_file.h"
#include "model/document/tests/document_test_support.h"
#include "model/measurement/measurement.h"
#include "paired.h"

namespace {

constexpr uint32_t kSampleBytes = 64u * 1048576;

std::string TempPath(const std::string& stem) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "." + std::to_string(getpid());
}

std::string SampleFile() {
  static const std::string path = [] {
    const std::string p = TempPath("bench_samples.dat");
    std::vector<char> bytes(kSampleBytes);
    for (uint32_t i = 0; i < kSampleBytes; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 13));
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

// The same bytes copied through a 1 MiB buffer into a new file, flushed to disk.
void PlainCopy(const std::string& target, std::vector<char>& buffer) {
  const int in = ::open(SampleFile().c_str(), O_RDONLY);
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
    if (::write(out, buffer.data(), size_t(n)) != n) std::abort();
  }
  ::fsync(out);
  ::close(out);
  ::close(in);
}

// Counter "of_plain_copy": the save's speed as a fraction of the plain copy's, both timed in turn.
void BM_SaveDocument(benchmark::State& state) {
  qv::Document document;
  qv::tMeasurementNode* m = document.GetMeasurement(document.AddMeasurement(2));
  m->Data.DataFileName = SampleFile();
  m->Data.DataSize = kSampleBytes;
  const std::string target = TempPath("bench_save.krx");
  const std::string copy = TempPath("bench_copy.bin");
  std::vector<char> buffer(1048576);
  qv::bench::RunPaired(
      state, "of_plain_copy",
      [&] {
        if (!qv::SaveToFile(document, target, true)) state.SkipWithError("save failed");
      },
      [&] { PlainCopy(copy, buffer); });
  state.SetBytesProcessed(int64_t(state.iterations()) * kSampleBytes);
  std::remove(target.c_str());
  std::remove(copy.c_str());
}
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// A document whose one measurement holds size bytes of samples in a sparse part of the file.
std::string SparseDocument(uint32_t size) {
  const std::string path = TempPath("bench_open_" + std::to_string(size) + ".krx");
  qv::testing::KrxBytes head;
  head.Start().Header().Number(3).Number(1).Number(1).Text(1, "m").End();
  head.Number(2).Number(1).Text(1, "s").End().Number(3).Number(size);
  qv::testing::KrxBytes tail;
  tail.End();
  tail.RecordingOptions({}).End();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = ::pwrite(fd, head.bytes.data(), head.bytes.size(), 0) == ssize_t(head.bytes.size());
  ok = ok && ::pwrite(fd, tail.bytes.data(), tail.bytes.size(), off_t(head.bytes.size() + uint64_t{size})) ==
                 ssize_t(tail.bytes.size());
  ::close(fd);
  return ok ? path : "";
}

// Opening a document with 1 GB of samples, timed in turn with opening one with 1 MB (counter
// "of_1MB": the small document's time over the large one's, near 1 when opening reads no samples).
void BM_OpenDocumentAgainstSmallOne(benchmark::State& state) {
  const std::string large = SparseDocument(1073741824u), small = SparseDocument(1048576u);
  auto open = [&](const std::string& path) {
    qv::Document document;
    if (!qv::LoadKrxFile(document, path)) state.SkipWithError("open failed");
  };
  qv::bench::RunPaired(state, "of_1MB", [&] { open(large); }, [&] { open(small); });
  std::remove(large.c_str());
  std::remove(small.c_str());
}
BENCHMARK(BM_OpenDocumentAgainstSmallOne)->Unit(benchmark::kMicrosecond)->UseManualTime();

struct RemoveSamples {
  ~RemoveSamples() { std::remove(TempPath("bench_samples.dat").c_str()); }
} remove_samples;

}  // namespace
