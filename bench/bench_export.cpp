// The measurement export. Text: MB/s of output and values/s of the full writer (decoding, 15-digit
// numbers through std::to_chars, one locale look-up per file), of the number formatting alone, and of
// writing the same text bytes through a 32 KiB buffer filled by memcpy (the reference). ".xy" and
// binary: the writers timed in turn with a plain copy of the same number of bytes. Every file goes through the
// same safe replacement (temporary file, flush to disk, rename) as the writers use, and the benchmarks
// that write files are timed by the clock, so their rates include the wait for the disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/exchange/export_number.h"
#include "paired.h"
#include "app/exchange/export_writers.h"
#include "model/measurement/double_sample.h"
#include "model/measurement/measurement.h"
#include "platform/byte_order.h"
#include "platform/safe_file.h"
#include "testing/scratch_directory.h"

namespace {

constexpr uint32_t kRecords = 200000;
constexpr uint32_t kDataOffset = 4096;

std::string SourcePath() { return qv::testing::TemporaryFolder() + "/bench_export_source.krx"; }
std::string TargetPath() { return qv::testing::TemporaryFolder() + "/bench_export_target"; }

qv::tMeasSignal Signal(const char* name, uint32_t type, uint32_t size, double factor = 1.0, double offset = 0.0) {
  qv::tMeasSignal s;
  s.Name = name;
  s.Unit = "u";
  s.DataType = type;
  s.SampleSize = size;
  s.Factor = factor;
  s.Offset = offset;
  return s;
}

// A logger's measurement: the time signal, calibrated 16-bit inputs, a counter input, floats.
const qv::tMeasurement& Measurement() {
  static const std::unique_ptr<qv::tMeasurement> m = [] {
    auto m = std::make_unique<qv::tMeasurement>();
    const qv::tMeasSignal signals[] = {
        Signal("Time", qv::SampleType::Counter, 0),
        Signal("Pressure", qv::SampleType::U16, 2, 0.01, -20.0),
        Signal("Speed", qv::SampleType::U16, 2, 0.05),
        Signal("Temperature", qv::SampleType::I16, 2, 0.1),
        Signal("Pulses", qv::SampleType::U32, 4),
        Signal("Level", qv::SampleType::Single, 4),
        Signal("Voltage", qv::SampleType::Double, 8),
    };
    m->Signals.SetSize(std::size(signals));
    for (size_t j = 0; j < std::size(signals); ++j) m->Signals[j] = signals[j];
    const uint32_t row = static_cast<uint32_t>(m->RowSize());
    std::string bytes(kDataOffset + size_t{row} * kRecords, '\0');
    uint32_t state = 12345;
    for (uint32_t i = 0; i < kRecords; ++i) {
      state = state * 1664525u + 1013904223u;
      unsigned char* r = reinterpret_cast<unsigned char*>(bytes.data()) + kDataOffset + size_t{row} * i;
      qv::StoreLE16(r, static_cast<uint16_t>(state >> 16));
      qv::StoreLE16(r + 2, static_cast<uint16_t>(i));
      qv::StoreLE16(r + 4, static_cast<uint16_t>(state >> 8));
      qv::StoreLE32(r + 6, i * 3);
      qv::StoreLEFloat(r + 10, static_cast<float>(state % 1000) / 8.0f);
      qv::StoreLEDouble(r + 14, static_cast<double>(state) * 1e-6);
    }
    if (!qv::ReplaceFileContents(SourcePath(), bytes)) std::abort();
    std::atexit([] {
      ::unlink(SourcePath().c_str());
      ::unlink(TargetPath().c_str());
    });
    m->Data.DataFileName = SourcePath();
    m->Data.DataOffset = kDataOffset;
    m->Data.DataSize = row * kRecords;
    m->SampleCount = kRecords;
    return m;
  }();
  return *m;
}

uint64_t FileSize(const std::string& path) {
  std::string bytes;
  if (!qv::ReadWholeFile(path, bytes)) std::abort();
  return bytes.size();
}

// The text of the export, made once by the writer.
const std::string& ExportedText() {
  static const std::string text = [] {
    if (!qv::app::WriteTextExport(Measurement(), TargetPath(), '.')) std::abort();
    std::string bytes;
    if (!qv::ReadWholeFile(TargetPath(), bytes)) std::abort();
    return bytes;
  }();
  return text;
}

// Writes bytes to the target through a buffer of the given size filled by memcpy.
void WriteBuffered(const char* bytes, size_t n, size_t buffer_size) {
  qv::FileReplacement file(TargetPath());
  std::unique_ptr<char[]> buffer(new char[buffer_size]);
  while (n > 0) {
    const size_t chunk = n < buffer_size ? n : buffer_size;
    std::memcpy(buffer.get(), bytes, chunk);
    benchmark::ClobberMemory();
    if (!file.WriteAll(std::string_view(buffer.get(), chunk))) std::abort();
    bytes += chunk;
    n -= chunk;
  }
  if (!file.Commit()) std::abort();
}

void BM_TextExport(benchmark::State& state) {
  const qv::tMeasurement& m = Measurement();
  for (auto _ : state) {
    if (!qv::app::WriteTextExport(m, TargetPath(), '.')) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(TargetPath())));
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords * 7,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextExport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer against the plainest export of the same numbers: each record decoded, every value
// written by fprintf with 15 significant digits, the file flushed to disk at the end as the writer's
// safe replacement does (counter "of_fprintf": the fprintf export's time over the writer's).
void BM_TextExportAgainstFprintf(benchmark::State& state) {
  const qv::tMeasurement& m = Measurement();
  std::string data;
  if (!qv::ReadWholeFile(SourcePath(), data)) std::abort();
  const std::string plain = TargetPath() + ".plain";
  qv::bench::RunPaired(
      state, "of_fprintf", [&] { if (!qv::app::WriteTextExport(m, TargetPath(), '.')) std::abort(); },
      [&] {
        qv::tDoubleSample sample;
        sample.SetLayout(std::span<const qv::tMeasSignal>(m.Signals.begin(), m.Signals.end()), false);
        std::FILE* f = std::fopen(plain.c_str(), "wb");
        if (!f) std::abort();
        for (uint32_t i = 0; i < kRecords; ++i) {
          std::memcpy(sample.Record.get(), data.data() + kDataOffset + size_t{sample.RecordSize} * i, sample.RecordSize);
          sample.SampleNumber = i;
          sample.Decode();
          for (uint32_t j = 0; j < sample.ChannelCount; ++j)
            std::fprintf(f, j + 1 < sample.ChannelCount ? "%.15g\t" : "%.15g\n", sample.Values[j]);
        }
        if (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0) std::abort();
        std::fclose(f);
        ::unlink(plain.c_str());
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(TargetPath())));
}
BENCHMARK(BM_TextExportAgainstFprintf)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_TextReferenceMemcpyBuffered(benchmark::State& state) {
  const std::string& text = ExportedText();
  for (auto _ : state) WriteBuffered(text.data(), text.size(), 32768);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextReferenceMemcpyBuffered)->Unit(benchmark::kMillisecond)->UseRealTime();

// The numbers alone, into memory: decoding and formatting without any file.
void BM_TextNumbersOnly(benchmark::State& state) {
  const qv::tMeasurement& m = Measurement();
  std::string data;
  if (!qv::ReadWholeFile(SourcePath(), data)) std::abort();
  qv::tDoubleSample sample;
  sample.SetLayout(std::span<const qv::tMeasSignal>(m.Signals.begin(), m.Signals.end()), false);
  std::vector<char> out(size_t{kRecords} * sample.ChannelCount * qv::app::kExportNumberRoom);
  size_t written = 0;
  for (auto _ : state) {
    char* p = out.data();
    for (uint32_t i = 0; i < kRecords; ++i) {
      std::memcpy(sample.Record.get(), data.data() + kDataOffset + size_t{sample.RecordSize} * i, sample.RecordSize);
      sample.SampleNumber = i;
      sample.Decode();
      for (uint32_t j = 0; j < sample.ChannelCount; ++j) {
        p = qv::app::FormatExportNumber(p, sample.Values[j], '.');
        *p++ = '\t';
      }
    }
    written = static_cast<size_t>(p - out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords * 7,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextNumbersOnly)->Unit(benchmark::kMillisecond);

// The same bytes moved by memcpy, in memory.
void BM_TextReferenceMemcpyOnly(benchmark::State& state) {
  const std::string& text = ExportedText();
  std::vector<char> out(text.size());
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextReferenceMemcpyOnly)->Unit(benchmark::kMillisecond);

// A plain copy of the data block: read and write in 64 KiB chunks, through the same safe
// replacement.
void PlainCopy() {
  const qv::tMeasurement& m = Measurement();
  static std::vector<char> chunk(65536);
  const int source = ::open(SourcePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0 || ::lseek(source, kDataOffset, SEEK_SET) < 0) std::abort();
  qv::FileReplacement file(TargetPath());
  for (uint32_t left = m.Data.DataSize; left > 0;) {
    const size_t n = left < chunk.size() ? left : chunk.size();
    if (::read(source, chunk.data(), n) != static_cast<ssize_t>(n)) std::abort();
    if (!file.WriteAll(std::string_view(chunk.data(), n))) std::abort();
    left -= static_cast<uint32_t>(n);
  }
  ::close(source);
  if (!file.Commit()) std::abort();
}

// The ".xy" and binary writers, each timed in turn with the plain copy (counter "of_plain_copy": the
// copy's time over the writer's). The ".xy" file is 5 bytes per record larger than the copy.
void BM_XyExportAgainstPlainCopy(benchmark::State& state) {
  const qv::tMeasurement& m = Measurement();
  qv::bench::RunPaired(
      state, "of_plain_copy", [&] { if (!qv::app::WriteXyExport(m, TargetPath())) std::abort(); }, PlainCopy);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.Data.DataSize));
}
BENCHMARK(BM_XyExportAgainstPlainCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

void BM_BinaryExportAgainstPlainCopy(benchmark::State& state) {
  const qv::tMeasurement& m = Measurement();
  qv::bench::RunPaired(
      state, "of_plain_copy", [&] { if (!qv::app::WriteBinaryExport(m, TargetPath())) std::abort(); }, PlainCopy);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.Data.DataSize));
}
BENCHMARK(BM_BinaryExportAgainstPlainCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace
