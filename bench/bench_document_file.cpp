// Saving and opening documents. Saving a document dominated by sample data, in bytes per second,
// against a plain buffered copy of the same bytes with the same final flush (the limit a save can
// reach), the two timed in turn; opening a document with 1 GB of samples in turn with one of 1 MB
// (opening reads only metadata, so the two should take the same time); opening a document of 100
// measurements of 1,000 signals each, repeatedly in this process and as the first open of a fresh
// process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "model/document/document_file.h"
#include "model/document/tests/document_test_support.h"
#include "model/measurement/measurement.h"
#include "paired.h"
#include "testing/scratch_directory.h"

extern char** environ;

namespace {

constexpr uint32_t kSampleBytes = 64u * 1048576;

std::string SampleFile() {
  static const std::string path = [] {
    const std::string p = qv::testing::ProcessTemporaryFile("bench_samples.dat");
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
  const std::string target = qv::testing::ProcessTemporaryFile("bench_save.krx");
  const std::string copy = qv::testing::ProcessTemporaryFile("bench_copy.bin");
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
  const std::string path = qv::testing::ProcessTemporaryFile("bench_open_" + std::to_string(size) + ".krx");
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
  ~RemoveSamples() { std::remove(qv::testing::ProcessTemporaryFile("bench_samples.dat").c_str()); }
} remove_samples;

}  // namespace

namespace {

// Documents of many measurements with many signals, as the writer lays them out: per measurement
// its header, one 139-byte record per signal, then the sample block. The time to open the one
// without samples is paired with one pread of the whole file, and the memory the open document
// holds is set against the metadata's bytes; the one with samples shows how many bytes opening it
// reads (its samples must stay on disk).
constexpr uint32_t kManyMeasurements = 100;
constexpr uint32_t kManySignals = 1000;
constexpr uint32_t kManyRows = 1000;

std::string ManySignalsDocument(bool with_samples) {
  const std::string path =
      qv::testing::ProcessTemporaryFile(with_samples ? "bench_many_samples.krx" : "bench_many.krx");
  const uint32_t data_size = kManyRows * kManySignals * 2;
  std::string samples;
  if (with_samples) {
    samples = qv::testing::ProcessTemporaryFile("bench_many_rows.dat");
    std::vector<char> bytes(data_size);
    for (uint32_t i = 0; i < data_size; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 11));
    FILE* f = std::fopen(samples.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  {
    qv::Document document;
    for (uint32_t m = 0; m < kManyMeasurements; ++m) {
      qv::tMeasurementNode* measurement = document.GetMeasurement(document.AddMeasurement(kManySignals));
      measurement->Name = "Measurement " + std::to_string(m);
      for (uint32_t s = 0; s < kManySignals; ++s) {
        qv::tMeasSignal& signal = measurement->Signals[s];
        signal.Name = "Signal " + std::to_string(s);
        signal.Unit = "V";
        signal.Channel = s;
        signal.Minimum = -10.0;
        signal.Maximum = 10.0;
      }
      if (with_samples) {
        measurement->Data.DataFileName = samples;
        measurement->Data.DataSize = data_size;
      }
    }
    if (!qv::SaveToFile(document, path, true)) return "";
  }
  if (with_samples) std::remove(samples.c_str());
  return path;
}

// Bytes this process has read through system calls so far.
uint64_t BytesReadSoFar() {
  FILE* f = std::fopen("/proc/self/io", "r");
  if (!f) return 0;
  char line[128];
  uint64_t bytes = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "rchar: %lu", &bytes) == 1) break;
  }
  std::fclose(f);
  return bytes;
}

// Heap bytes the program holds, allocator chunk overheads included.
uint64_t HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// One pread of the whole file into bytes, which are as many as the file's: the reference the opens
// are set against.
void ReadWhole(const std::string& path, std::vector<char>& bytes, benchmark::State& state) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (::pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) state.SkipWithError("pread failed");
  ::close(fd);
}

// Counter "of_pread": one pread of the whole file (the metadata) over opening it (closing the
// document is not timed); "heap_per_metadata": the heap the open document holds over the file's
// bytes (what its resident memory settles at).
void BM_OpenManySignals(benchmark::State& state) {
  const std::string path = ManySignalsDocument(false);
  if (path.empty()) {
    state.SkipWithError("could not write the document");
    return;
  }
  const uint64_t size = FileSize(path);
  std::vector<char> bytes(size);
  double held = 0;
  std::unique_ptr<qv::Document> document;
  uint64_t before = 0;
  qv::bench::RunPairedPrepared(
      state, "of_pread",
      [&] {
        document.reset();
        before = HeapInUse();
      },
      [&] {
        document = std::make_unique<qv::Document>();
        if (!qv::LoadKrxFile(*document, path)) state.SkipWithError("open failed");
        held = double(HeapInUse() - before);
      },
      [&] { ReadWhole(path, bytes, state); });
  state.counters["heap_per_metadata"] = held / double(size);
  state.counters["metadata_MB"] = double(size) / 1e6;
  std::remove(path.c_str());
}
BENCHMARK(BM_OpenManySignals)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The same document with the unit text's length of the last signal of the last measurement one too
// high, the farthest place from the file's start: opening it looks for the one number that does not
// fit by walking the records again for each value tried, within a bound of the bytes walked.
// Counter "opened": 1 when the number was found and the document opened, 0 when it was refused.
void BM_OpenManySignalsWithDamagedUnit(benchmark::State& state) {
  const std::string path = ManySignalsDocument(false);
  if (path.empty()) {
    state.SkipWithError("could not write the document");
    return;
  }
  std::vector<char> bytes(FileSize(path));
  const int fd = ::open(path.c_str(), O_RDWR);
  if (::pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) state.SkipWithError("pread failed");
  // The last unit text: field 4, length 1, "V".
  const char unit[] = {4, 1, 'V'};
  const auto at = std::find_end(bytes.begin(), bytes.end(), unit, unit + 3);
  const char raised = 2;
  if (at == bytes.end() || ::pwrite(fd, &raised, 1, (at - bytes.begin()) + 1) != 1) state.SkipWithError("no unit text");
  ::close(fd);
  bool opened = false;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    qv::Document document;
    opened = qv::LoadKrxFile(document, path);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["opened"] = opened ? 1 : 0;
  state.counters["metadata_MB"] = double(bytes.size()) / 1e6;
  std::remove(path.c_str());
}
BENCHMARK(BM_OpenManySignalsWithDamagedUnit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// What the probe program reports of its one open: the seconds it took, the growth of the process's
// resident memory, and the seconds the process then took to touch as much new memory. False when
// the probe could not run or the open failed.
bool OpenInFreshProcess(const std::string& path, double& seconds, double& grown, double& new_memory) {
  int out[2];
  if (::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(QV_DOCUMENT_OPEN_PROBE), const_cast<char*>(path.c_str()), nullptr};
  pid_t child = 0;
  const bool started = posix_spawn(&child, QV_DOCUMENT_OPEN_PROBE, &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char text[128] = {};
  size_t length = 0;
  for (ssize_t n; started && length + 1 < sizeof text && (n = ::read(out[0], text + length, sizeof text - 1 - length)) > 0;)
    length += size_t(n);
  ::close(out[0]);
  int status = 0;
  while (started && ::waitpid(child, &status, 0) < 0) {
  }
  return started && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(text, "%lf %lf %lf", &seconds, &grown, &new_memory) == 3;
}

// The first open in a fresh process (the probe program, started anew for every iteration; its own
// time of the open is the benchmark's time), beside the open repeated in this process and one pread
// of the whole file, each iteration running the three in turn. Counters: "of_pread" the pread's time
// over the first open's; "x_repeated" the first open's time over the repeated open's;
// "x_new_memory" the first open's time over the fresh process's time to touch as much new memory as
// the open made resident (the floor for building that much; on a machine where new pages are slow
// to come it explains a first open far slower than the repeated one); "rss_per_metadata" the growth
// of the fresh process's resident memory over the file's bytes.
void BM_OpenManySignalsFirstInProcess(benchmark::State& state) {
  const std::string path = ManySignalsDocument(false);
  if (path.empty()) {
    state.SkipWithError("could not write the document");
    return;
  }
  const uint64_t size = FileSize(path);
  std::vector<char> bytes(size);
  auto seconds_of = [](auto&& side) {
    const auto start = std::chrono::steady_clock::now();
    side();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double first_total = 0, repeated_total = 0, pread_total = 0, new_memory_total = 0, grown = 0;
  for (auto _ : state) {
    double first = 0, new_memory = 0;
    if (!OpenInFreshProcess(path, first, grown, new_memory)) {
      state.SkipWithError("the probe's open failed");
      break;
    }
    repeated_total += seconds_of([&] {
      qv::Document document;
      if (!qv::LoadKrxFile(document, path)) state.SkipWithError("open failed");
    });
    pread_total += seconds_of([&] { ReadWhole(path, bytes, state); });
    state.SetIterationTime(first);
    first_total += first;
    new_memory_total += new_memory;
  }
  if (first_total > 0 && repeated_total > 0) {
    state.counters["of_pread"] = pread_total / first_total;
    state.counters["x_repeated"] = first_total / repeated_total;
  }
  if (new_memory_total > 0) state.counters["x_new_memory"] = first_total / new_memory_total;
  state.counters["rss_per_metadata"] = grown / double(size);
  std::remove(path.c_str());
}
BENCHMARK(BM_OpenManySignalsFirstInProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Counter "read_per_metadata": bytes read while opening the 214 MB document over the bytes of its
// metadata (the file without its sample blocks).
void BM_OpenManySignalsWithSamples(benchmark::State& state) {
  const std::string path = ManySignalsDocument(true);
  if (path.empty()) {
    state.SkipWithError("could not write the document");
    return;
  }
  const uint64_t samples = uint64_t{kManyMeasurements} * kManyRows * kManySignals * 2;
  const uint64_t metadata = FileSize(path) - samples;
  uint64_t read = 0;
  for (auto _ : state) {
    const uint64_t before = BytesReadSoFar();
    qv::Document document;
    if (!qv::LoadKrxFile(document, path)) state.SkipWithError("open failed");
    read = BytesReadSoFar() - before;
  }
  state.counters["read_per_metadata"] = double(read) / double(metadata);
  state.counters["file_MB"] = double(FileSize(path)) / 1e6;
  std::remove(path.c_str());
}
BENCHMARK(BM_OpenManySignalsWithSamples)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
