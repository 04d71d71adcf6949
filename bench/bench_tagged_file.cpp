// Writing and reading a large record tree through TffObject, in fields per second, against raw
// block copies of the same bytes (memcpy in memory, and one buffered read of the whole file), and
// reading the tree against a plain walk of the same records stored flat, timed in turn.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/files/binary_file.h"
#include "paired.h"
#include "model/tff/tagged_file.h"
#include "testing/scratch_directory.h"

namespace {

using qv::TffObject;

// Root record: field 1, an open array of items; each item: 1 string, 2 u32, 3 f64, 4 an open array
// of parts (1 u8, 2 string).
const unsigned char kSchemaBody[] = {0x80, 0x01, 0x02, 0x28, 0x13, 0x01, 0x02, 0x13, 0x04, 0x80,
                                     0x34, 0x21, 0x02, 0x13, 0x02, 0x30, 0x80};
constexpr uint32_t kItems = 20000;
constexpr uint32_t kParts = 4;
constexpr int64_t kFieldsPerItem = 4 + kParts * 2;

std::vector<unsigned char> SchemaBlock() {
  std::vector<unsigned char> block(7);
  block.resize(qv::EncodeTffNumber(sizeof kSchemaBody + 2, block.data()));
  unsigned sum = 0;
  for (unsigned char b : kSchemaBody) sum += b;
  block.insert(block.end(), kSchemaBody, kSchemaBody + sizeof kSchemaBody);
  block.push_back(static_cast<unsigned char>(sum));
  block.push_back(static_cast<unsigned char>(sum >> 8));
  return block;
}

bool WriteTree(TffObject& file) {
  const std::vector<unsigned char> block = SchemaBlock();
  bool ok = file.WriteMagic() && file.WriteBytes(block.data(), static_cast<uint32_t>(block.size())) &&
            file.WriteArrayHeader(1, kItems);
  for (uint32_t i = 0; ok && i < kItems; ++i) {
    ok = file.WriteFieldString(1, "item name", 9) && file.WriteFieldUInt(2, i, 4) &&
         file.WriteFieldDouble(3, i * 0.25) && file.WriteArrayHeader(4, kParts);
    for (uint32_t p = 0; ok && p < kParts; ++p)
      ok = file.WriteFieldUInt(1, p, 1) && file.WriteFieldString(2, "part", 4) && file.WriteNumber(0);
    ok = ok && file.WriteNumber(0);
  }
  return ok && file.WriteNumber(0);
}

int64_t ReadTree(TffObject& file) {
  int64_t fields = 0;
  if (!file.CheckMagic() || !file.ReadFormat() || !file.Enter() || !file.FindField(1)) return -1;
  const uint32_t items = file.GetElementCount();
  file.Enter();
  for (uint32_t i = 0; i < items; ++i) {
    for (uint32_t id = 1; id <= 3; ++id) {
      if (!file.FindField(id)) continue;
      file.buffer.size = 0;
      fields += file.ReadValue();
    }
    if (file.FindField(4)) {
      ++fields;
      const uint32_t parts = file.GetElementCount();
      file.Enter();
      for (uint32_t p = 0; p < parts; ++p) {
        for (uint32_t id = 1; id <= 2; ++id) {
          if (!file.FindField(id)) continue;
          file.buffer.size = 0;
          fields += file.ReadValue();
        }
        file.SkipFields();
      }
      file.Leave();
    }
    file.SkipFields();
  }
  file.Leave();
  file.SkipFields();
  return file.error ? -1 : fields;
}

void BM_TffWriteTree(benchmark::State& state) {
  const std::string path = qv::testing::ProcessTemporaryFile("bench_tff_write");
  for (auto _ : state) {
    TffObject file;
    if (!file.Create(path) || !WriteTree(file) || !file.Close()) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * kItems * kFieldsPerItem);
  std::remove(path.c_str());
}
BENCHMARK(BM_TffWriteTree)->Unit(benchmark::kMillisecond);

void BM_TffReadTree(benchmark::State& state) {
  const std::string path = qv::testing::ProcessTemporaryFile("bench_tff_read");
  {
    TffObject file;
    if (!file.Create(path) || !WriteTree(file) || !file.Close()) state.SkipWithError("write failed");
  }
  for (auto _ : state) {
    TffObject file;
    if (!file.Open(path) || ReadTree(file) != kItems * kFieldsPerItem) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * kItems * kFieldsPerItem);
  std::remove(path.c_str());
}
BENCHMARK(BM_TffReadTree)->Unit(benchmark::kMillisecond);

// The references: the same bytes copied as one block, in memory and from the file.
uint32_t TreeSize() {
  TffObject counter;
  counter.BeginCount();
  WriteTree(counter);
  return counter.byteCount;
}

void BM_RawBlockMemcpy(benchmark::State& state) {
  const uint32_t size = TreeSize();
  std::vector<char> from(size, 'x'), to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kItems * kFieldsPerItem);
  state.SetBytesProcessed(state.iterations() * int64_t{size});
}
BENCHMARK(BM_RawBlockMemcpy)->Unit(benchmark::kMillisecond);

void BM_RawBlockFileRead(benchmark::State& state) {
  const std::string path = qv::testing::ProcessTemporaryFile("bench_tff_raw");
  const uint32_t size = TreeSize();
  {
    TffObject file;
    if (!file.Create(path) || !WriteTree(file) || !file.Close()) state.SkipWithError("write failed");
  }
  std::vector<char> to(size);
  for (auto _ : state) {
    qv::tBinaryFile file;
    if (!file.OpenRead(path) || !file.Read(to.data(), size)) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * kItems * kFieldsPerItem);
  state.SetBytesProcessed(state.iterations() * int64_t{size});
  std::remove(path.c_str());
}
BENCHMARK(BM_RawBlockFileRead)->Unit(benchmark::kMillisecond);

// The same records stored the plainest way: per item a length byte and the name, the u32, the f64,
// then per part the u8, a length byte and the text; no tags, no nesting marks.
std::string FlatRecords() {
  std::string bytes;
  auto put = [&](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
  for (uint32_t i = 0; i < kItems; ++i) {
    bytes += char(9);
    bytes += "item name";
    put(&i, 4);
    const double d = i * 0.25;
    put(&d, 8);
    for (uint32_t p = 0; p < kParts; ++p) {
      bytes += char(p);
      bytes += char(4);
      bytes += "part";
    }
  }
  return bytes;
}

// Reads the flat file whole and walks it field by field, copying each value out as the tree reader
// does (counter "of_plain_walk": the walk's time over the tree reader's).
void BM_TffReadTreeAgainstPlainWalk(benchmark::State& state) {
  const std::string path = qv::testing::ProcessTemporaryFile("bench_tff_tree");
  const std::string flat = qv::testing::ProcessTemporaryFile("bench_tff_flat");
  {
    TffObject file;
    if (!file.Create(path) || !WriteTree(file) || !file.Close()) std::abort();
    const std::string bytes = FlatRecords();
    std::FILE* f = std::fopen(flat.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  }
  const size_t flat_size = FlatRecords().size();
  std::vector<char> bytes(flat_size);
  qv::bench::RunPaired(
      state, "of_plain_walk",
      [&] {
        TffObject file;
        if (!file.Open(path) || ReadTree(file) != kItems * kFieldsPerItem) std::abort();
      },
      [&] {
        qv::tBinaryFile file;
        if (!file.OpenRead(flat) || !file.Read(bytes.data(), static_cast<uint32_t>(flat_size))) std::abort();
        const char* p = bytes.data();
        int64_t fields = 0;
        char text[256];
        for (uint32_t i = 0; i < kItems; ++i) {
          const size_t name = static_cast<unsigned char>(*p++);
          std::memcpy(text, p, name);
          p += name;
          uint32_t u;
          double d;
          std::memcpy(&u, p, 4);
          std::memcpy(&d, p + 4, 8);
          p += 12;
          fields += 4;
          for (uint32_t k = 0; k < kParts; ++k) {
            const unsigned char b = static_cast<unsigned char>(*p++);
            const size_t length = static_cast<unsigned char>(*p++);
            std::memcpy(text, p, length);
            p += length;
            benchmark::DoNotOptimize(b);
            fields += 2;
          }
          benchmark::DoNotOptimize(text);
          benchmark::DoNotOptimize(u);
          benchmark::DoNotOptimize(d);
        }
        if (fields != kItems * kFieldsPerItem) std::abort();
      });
  state.SetItemsProcessed(state.iterations() * kItems * kFieldsPerItem);
  std::remove(path.c_str());
  std::remove(flat.c_str());
}
BENCHMARK(BM_TffReadTreeAgainstPlainWalk)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace
