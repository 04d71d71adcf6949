// Converted samples per second through the import library's iterators, against reading the same
// bytes of the document with pread in 256 KiB windows (the limit: one system call per window, no
// conversion), for one signal and for every signal of the measurement in both orders; the side-by-side
// read is also split into its reading and its widening, and the one-after-another read has its floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "measlib/qil_krx.h"
#include "measlib/sample_widening.h"
#include "measlib/tests/krx_test_document.h"
#include "paired.h"
#include "platform/byte_order.h"
#include "testing/scratch_directory.h"

namespace {

constexpr uint32_t kRows = 1u << 22;
constexpr uint32_t kSignals = 4;
constexpr uint64_t kRowSize = 16;

// A document of one measurement with an i16, an i32, an f64 and a u16 signal (16-byte rows).
struct LargeDocument {
  qv::testing::ScratchDirectory directory{"bench_qil_krx"};
  std::string path;
  uint64_t data_offset = 0;
  uint64_t data_length = 0;

  LargeDocument() {
    if (directory.path().empty()) std::abort();
    path = directory.File("large.krx");
    qv::measlib::testing::TestDocument doc;
    qv::measlib::testing::TestMeasurement m;
    m.record.SampleCount = kRows;
    m.record.SampleInterval = {1, -3};
    const uint8_t types[] = {5, 7, 33, 4}, sizes[] = {2, 4, 8, 2};
    for (int j = 0; j < 4; ++j) {
      qv::measlib::KrxSignal s;
      s.Name = "s";
      s.Name += std::to_string(j);
      s.DataType = types[j];
      s.SampleSize = sizes[j];
      s.ScalePoints[2] = 10;
      m.record.Signals.push_back(s);
    }
    qv::ByteWriter w(m.rows);
    for (uint32_t r = 0; r < kRows; ++r) {
      w.I16(static_cast<int16_t>(r));
      w.I32(static_cast<int32_t>(r * 3));
      w.F64(r * 0.5);
      w.U16(static_cast<uint16_t>(r * 7));
    }
    doc.measurements.push_back(std::move(m));
    if (!qv::measlib::testing::WriteTestDocument(path, doc)) std::abort();
  }
};

LargeDocument& Document() {
  static LargeDocument document;
  return document;
}

QilProperty* At(QilProperty* p, std::initializer_list<int> indexes) {
  for (int i : indexes) p = QilGetProperty(p, i);
  return p;
}

struct LoadedObject {
  QilObjectPtr object{QilCreateObjectA(QIL_KRX_CLASS_ID)};
  LoadedObject() {
    if (!QilSetStringA(At(QilGetRootProperty(object.get()), {3, 3}), Document().path.c_str())) std::abort();
  }
  QilProperty* Signal(uint32_t j) {
    QilProperty* file = QilGetVectorItem(At(QilGetRootProperty(object.get()), {4, 3}), 0);
    return QilGetVectorItem(QilGetProperty(QilGetVectorItem(QilGetProperty(file, 2), 0), 5), j);
  }
};


// The data block read with pread in 256 KiB windows: what the iterators cannot beat.
struct PreadOfTheBlock {
  int fd = -1;
  uint64_t offset = 0;
  std::vector<unsigned char> window = std::vector<unsigned char>(256 * 1024);
  explicit PreadOfTheBlock(LoadedObject& loaded) {
    QilGetUInt64(QilGetProperty(At(loaded.Signal(0), {4, 1, 4}), 2), &offset);
    fd = ::open(Document().path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~PreadOfTheBlock() { ::close(fd); }
  uint64_t Run() {
    const uint64_t length = uint64_t(kRows) * kRowSize;
    uint64_t sum = 0;
    for (uint64_t at = 0; at < length; at += window.size()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(window.size(), length - at));
      if (::pread(fd, window.data(), n, static_cast<off_t>(offset + at)) != static_cast<ssize_t>(n)) std::abort();
      sum += window[0];
    }
    return sum;
  }
  // The whole block in memory, for the loops timed without reading.
  std::vector<unsigned char> WholeBlock() const {
    std::vector<unsigned char> block(size_t(kRows) * kRowSize);
    if (::pread(fd, block.data(), block.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(block.size()))
      std::abort();
    return block;
  }
};

// Converted samples of the i32 signal alone, read chunk items per call, against the pread pass over
// the whole block (counter "of_pread", the two timed in turn).
void BM_ConvertedSamplesThroughIterator(benchmark::State& state) {
  LoadedObject loaded;
  QilProperty* it = At(loaded.Signal(1), {4, 3});
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  std::vector<double> buffer(chunk);
  PreadOfTheBlock reference(loaded);
  qv::bench::RunPaired(
      state, "of_pread",
      [&] {
        QilRewindIterator(it);
        double sum = 0;
        for (uint32_t done = 0; done < kRows; done += chunk) {
          if (!QilGetNextIteratorItems(it, buffer.data(), chunk)) std::abort();
          sum += buffer[0];
        }
        benchmark::DoNotOptimize(sum);
      },
      [&] { benchmark::DoNotOptimize(reference.Run()); });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_ConvertedSamplesThroughIterator)->Arg(1 << 16)->Arg(1 << 10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every signal of the measurement converted, against one pread pass over the same rows (counter
// "of_pread", the two timed in turn). Side by side: chunk items of each signal in turn, as a chart
// or an export reads them; one after another: each signal whole before the next.
void AllSignals(benchmark::State& state, bool side_by_side) {
  LoadedObject loaded;
  QilProperty* it[kSignals];
  for (uint32_t j = 0; j < kSignals; ++j) it[j] = At(loaded.Signal(j), {4, 3});
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  std::vector<double> buffer(chunk);
  PreadOfTheBlock reference(loaded);
  auto read = [&](uint32_t j, uint32_t done) {
    if (!QilGetNextIteratorItems(it[j], buffer.data(), std::min(chunk, kRows - done))) std::abort();
    return buffer[0];
  };
  qv::bench::RunPaired(
      state, "of_pread",
      [&] {
        double sum = 0;
        for (uint32_t j = 0; j < kSignals; ++j) QilRewindIterator(it[j]);
        if (side_by_side) {
          for (uint32_t done = 0; done < kRows; done += chunk)
            for (uint32_t j = 0; j < kSignals; ++j) sum += read(j, done);
        } else {
          for (uint32_t j = 0; j < kSignals; ++j)
            for (uint32_t done = 0; done < kRows; done += chunk) sum += read(j, done);
        }
        benchmark::DoNotOptimize(sum);
      },
      [&] { benchmark::DoNotOptimize(reference.Run()); });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows * kSignals);
}
// Where the time of the side-by-side read goes, in two halves timed against the same pread pass:
// the raw iterators of the four signals (the shared window read and each signal's bytes picked out,
// no widening), and the widening alone (the same strided values made doubles with the plainest loop,
// from the data block held in memory, no reading).
void BM_AllRawSignalsSideBySide(benchmark::State& state) {
  LoadedObject loaded;
  QilProperty* it[kSignals];
  uint32_t sizes[kSignals];
  for (uint32_t j = 0; j < kSignals; ++j) {
    it[j] = At(loaded.Signal(j), {4, 1, 5});
    sizes[j] = QilGetIteratorItemSize(it[j]);
    if (sizes[j] == 0 || sizes[j] > 8) std::abort();
  }
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  std::vector<unsigned char> buffer(size_t(chunk) * 8);
  PreadOfTheBlock reference(loaded);
  qv::bench::RunPaired(
      state, "of_pread",
      [&] {
        unsigned sum = 0;
        for (uint32_t j = 0; j < kSignals; ++j) QilRewindIterator(it[j]);
        for (uint32_t done = 0; done < kRows; done += chunk)
          for (uint32_t j = 0; j < kSignals; ++j) {
            if (!QilGetNextIteratorItems(it[j], buffer.data(), std::min(chunk, kRows - done))) std::abort();
            sum += buffer[0];
          }
        benchmark::DoNotOptimize(sum);
      },
      [&] { benchmark::DoNotOptimize(reference.Run()); });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows * kSignals);
}
BENCHMARK(BM_AllRawSignalsSideBySide)->Arg(1 << 10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WideningFromMemory(benchmark::State& state) {
  LoadedObject loaded;
  PreadOfTheBlock reference(loaded);
  const std::vector<unsigned char> block = reference.WholeBlock();
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  std::vector<double> buffer(chunk);
  const double factor = 10, offset = 0;
  auto widen = [&](const unsigned char* v, uint32_t n, auto load) {
    for (uint32_t k = 0; k < n; ++k) buffer[k] = factor * load(v + size_t(k) * kRowSize) + offset;
    return buffer[0];
  };
  qv::bench::RunPaired(
      state, "of_pread",
      [&] {
        double sum = 0;
        for (uint32_t done = 0; done < kRows; done += chunk) {
          const unsigned char* rows = block.data() + size_t(done) * kRowSize;
          const uint32_t n = std::min(chunk, kRows - done);
          sum += widen(rows, n, [](const unsigned char* v) { return double(int16_t(qv::LoadLE16(v))); });
          sum += widen(rows + 2, n, [](const unsigned char* v) { return double(int32_t(qv::LoadLE32(v))); });
          sum += widen(rows + 6, n, [](const unsigned char* v) { return qv::LoadLEDouble(v); });
          sum += widen(rows + 14, n, [](const unsigned char* v) { return double(qv::LoadLE16(v)); });
        }
        benchmark::DoNotOptimize(sum);
      },
      [&] { benchmark::DoNotOptimize(reference.Run()); });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows * kSignals);
}
BENCHMARK(BM_WideningFromMemory)->Arg(1 << 10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The library's own widening loops on the same strided values from the block in memory, no reading:
// what the side-by-side read spends besides its pread.
void BM_LibraryWideningFromMemory(benchmark::State& state) {
  LoadedObject loaded;
  PreadOfTheBlock reference(loaded);
  const std::vector<unsigned char> block = reference.WholeBlock();
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  std::vector<double> buffer(chunk);
  // Second argument: 0 for the SSE2 loops every x86-64 processor has, 1 for AVX2 where present.
  const auto instructions =
      state.range(1) ? qv::measlib::WideningInstructions::kAvx2 : qv::measlib::WideningInstructions::kBaseline;
  const qv::measlib::SampleWidener widen[kSignals] = {
      {5, 2, instructions}, {7, 4, instructions}, {33, 8, instructions}, {4, 2, instructions}};
  const uint64_t columns[kSignals] = {0, 2, 6, 14};
  qv::bench::RunPaired(
      state, "of_pread",
      [&] {
        double sum = 0;
        for (uint32_t done = 0; done < kRows; done += chunk) {
          const unsigned char* rows = block.data() + size_t(done) * kRowSize;
          const uint32_t n = std::min(chunk, kRows - done);
          for (uint32_t j = 0; j < kSignals; ++j) {
            widen[j].Widen(rows + columns[j], kRowSize, buffer.data(), n, 10, 0);
            sum += buffer[0];
          }
        }
        benchmark::DoNotOptimize(sum);
      },
      [&] { benchmark::DoNotOptimize(reference.Run()); });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows * kSignals);
}
BENCHMARK(BM_LibraryWideningFromMemory)->Args({1 << 10, 0})->Args({1 << 10, 1})->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AllSignalsSideBySide(benchmark::State& state) { AllSignals(state, true); }
void BM_AllSignalsOneAfterAnother(benchmark::State& state) { AllSignals(state, false); }
BENCHMARK(BM_AllSignalsSideBySide)->Arg(1 << 16)->Arg(1 << 10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllSignalsOneAfterAnother)->Arg(1 << 16)->Arg(1 << 10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of reading one signal after another: each signal read whole before the next passes every
// row through memory once per signal (the rows are 16 bytes, a cache line holds four of them, so no
// signal's values can be fetched without the others'). One pread pass per signal, nothing picked out
// or widened, against the one pass of the reference.
void BM_PreadPassPerSignal(benchmark::State& state) {
  LoadedObject loaded;
  PreadOfTheBlock ours(loaded), reference(loaded);
  qv::bench::RunPaired(
      state, "of_pread",
      [&] {
        uint64_t sum = 0;
        for (uint32_t j = 0; j < kSignals; ++j) sum += ours.Run();
        benchmark::DoNotOptimize(sum);
      },
      [&] { benchmark::DoNotOptimize(reference.Run()); });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows * kSignals);
}
BENCHMARK(BM_PreadPassPerSignal)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
