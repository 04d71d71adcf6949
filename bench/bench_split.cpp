// Splitting a 128 MiB document into 10 pieces, timed in turn with copying the same bytes into 10
// files with copy_file_range and the same final flush (the limit a split can reach: every byte of the
// source lands in one piece, and the headers are copied once per piece). The size keeps ten pairs
// of each within some seconds.
//
// The documents are generated in $TMPDIR (or /tmp) as sparse files: only their headers and a few
// trigger rows take disk space, and the pieces are removed after each run. Pointing TMPDIR at a
// memory file system (/dev/shm) takes the disk out of both figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "measlib/krx_reader.h"
#include "measlib/splitkrx/split_measurement.h"
#include "model/document/tests/document_test_support.h"
#include "paired.h"
#include "platform/byte_order.h"
#include "testing/scratch_directory.h"

namespace {

constexpr uint32_t kRowSize = 8;  // a u32 counter, a u16 value and the u16 trigger
constexpr uint32_t kRows = (128u << 20) / kRowSize;
constexpr uint32_t kPieces = 10;
constexpr double kStart = 45000.5;

std::string BenchDirectory() {
  // Removed with its contents when the program ends.
  static const qv::testing::ScratchDirectory scratch("bench_split");
  return scratch.path();
}

uint32_t CutRow(uint32_t k) { return static_cast<uint64_t>(kRows) * k / kPieces; }

// A document of one measurement whose 128 MiB data block is a hole in the file. With stamps, its time
// stamps cut it into 10 pieces; without, its trigger signal has a one-row spike at each cut.
std::string WriteSparseDocument(const std::string& name, bool stamps) {
  const std::string path = BenchDirectory() + "/" + name;
  qv::testing::KrxBytes k;
  k.Start().Header().Number(3).Number(1);
  k.Number(1).Text(1, "bench").Text(2, "").Text(3, "").Text(4, "").Text(5, "").U16(6, 0).U8(7, 0);
  k.Number(8).Raw(qv::testing::Bytes{0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0x84, 0x3F, 0, 0});  // 0.01 s
  k.U8(9, 0).U32(10, kRows).U32(11, kRows).U32(12, 0).U8(18, 0).F64(19, {0}).F64(20, {0}).F64(21, {kStart});
  if (stamps) {
    k.Number(23).Number(kPieces - 1);
    for (uint32_t c = 1; c < kPieces; ++c) k.U32(1, CutRow(c)).F64(2, {kStart + CutRow(c) * 0.01 / 86400}).End();
  }
  k.End();
  k.Number(2).Number(3);
  const char* names[] = {"Counter", "Value", "Segment"};
  const uint8_t types[] = {6, 4, 4}, sizes[] = {4, 2, 2};
  for (int s = 0; s < 3; ++s) {
    k.Text(1, names[s]).Text(2, "").F64(3, {0, 0, 1, 1}).Text(4, "").F64(5, {0, 0}).F64(6, {0, 0, 1, 1});
    k.Text(7, "").U32(8, 0).F64(9, {1, 0}).U8(10, types[s]).U8(11, sizes[s]).U32(12, 0).U8(13, 0).End();
  }
  k.Number(3).Number(kRows * kRowSize);
  const uint64_t data_offset = k.bytes.size();
  qv::testing::KrxBytes tail;
  tail.Number(4).Number(1).Text(1, "marker").U32(2, 0).F64(3, {100}).End().End().End();

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = fd >= 0 && ::pwrite(fd, k.bytes.data(), k.bytes.size(), 0) == ssize_t(k.bytes.size()) &&
            ::pwrite(fd, tail.bytes.data(), tail.bytes.size(), off_t(data_offset + uint64_t{kRows} * kRowSize)) ==
                ssize_t(tail.bytes.size());
  if (!stamps) {
    unsigned char spike[2];
    qv::StoreLE16(spike, 1);
    for (uint32_t c = 1; c < kPieces && ok; ++c) {
      ok = ::pwrite(fd, spike, 2, off_t(data_offset + uint64_t{CutRow(c)} * kRowSize + 6)) == 2;
    }
  }
  if (fd >= 0) ::close(fd);
  return ok ? path : std::string();
}

std::string Settings() {
  const std::string path = BenchDirectory() + "/split.cvt";
  std::ofstream(path) << "[settings]\nAppendFiles=0\n";
  return path;
}

void RemovePieces(const std::string& document) {
  const std::string stem = document.substr(0, document.size() - 4);
  for (uint32_t n = 1; n <= kPieces; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, " #%04u.krx", n);
    ::unlink((stem + number).c_str());
  }
}

// The reference: per piece, the document's bytes before the rows, the piece's rows and the bytes
// after the rows, copied with copy_file_range into a new file and flushed, as a piece is.
class CopyFileRange {
 public:
  explicit CopyFileRange(const std::string& document) {
    std::vector<qv::measlib::KrxMeasurement> read;
    if (document.empty() || !qv::measlib::ReadKrxMeasurements(document, qv::measlib::ReaderFlavour::kSplitter, read) ||
        read.empty())
      return;
    in_ = ::open(document.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in_ < 0 || ::fstat(in_, &st) != 0) return;
    size_ = uint64_t(st.st_size);
    data_offset_ = read[0].data_offset;
    data_end_ = data_offset_ + read[0].data_length;
  }
  ~CopyFileRange() {
    if (in_ >= 0) ::close(in_);
  }
  bool ok() const { return size_ != 0; }

  bool Run() {
    const std::string target = BenchDirectory() + "/copy.bin";
    bool ok = true;
    for (uint32_t p = 0; p < kPieces && ok; ++p) {
      const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ok = out >= 0 && Copy(out, 0, data_offset_) &&
           Copy(out, data_offset_ + uint64_t{CutRow(p)} * kRowSize, data_offset_ + uint64_t{CutRow(p + 1)} * kRowSize) &&
           Copy(out, data_end_, size_) && ::fsync(out) == 0;
      if (out >= 0) ::close(out);
      ::unlink(target.c_str());
    }
    return ok;
  }

 private:
  bool Copy(int out, uint64_t from, uint64_t to) {
    loff_t at = static_cast<loff_t>(from);
    while (at < static_cast<loff_t>(to)) {
      const ssize_t n = ::copy_file_range(in_, &at, out, nullptr, to - at, 0);
      if (n <= 0) return false;
    }
    return true;
  }

  int in_ = -1;
  uint64_t size_ = 0, data_offset_ = 0, data_end_ = 0;
};

// A split timed in turn with the copy of the same document's pieces (counter "of_copy": the copy's
// time over the split's); the pieces of the last split are removed before each pair, untimed.
void RunSplitAgainstCopy(benchmark::State& state, const std::string& document) {
  CopyFileRange reference(document);
  if (document.empty() || !reference.ok()) {
    state.SkipWithError("cannot write the document");
    return;
  }
  const std::string settings = Settings();
  qv::bench::RunPairedPrepared(
      state, "of_copy", [&] { RemovePieces(document); },
      [&] {
        if (qv::measlib::splitkrx::SplitMeasurementFile(settings, document) != 1) state.SkipWithError("split failed");
      },
      [&] {
        if (!reference.Run()) state.SkipWithError("copy failed");
      });
  RemovePieces(document);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t{kRows} * kRowSize);
}

void BM_SplitAtTimeStampsAgainstCopy(benchmark::State& state) {
  static const std::string document = WriteSparseDocument("stamps.krx", true);
  RunSplitAgainstCopy(state, document);
}
BENCHMARK(BM_SplitAtTimeStampsAgainstCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The same, with the cut points found by scanning the trigger signal through all rows first.
void BM_SplitAtTriggerChangesAgainstCopy(benchmark::State& state) {
  static const std::string document = WriteSparseDocument("trigger.krx", false);
  RunSplitAgainstCopy(state, document);
}
BENCHMARK(BM_SplitAtTriggerChangesAgainstCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
