// Decoding a card logger's recording: a 1 GiB card file of one linear segment of 8 KiB blocks full
// of fast records (8 channels) decoded into its fast data file, against reading the same file with
// pread in blocks of the card's size, the two timed in turn. The counter "of_pread" is the
// decoding's speed as a fraction of the plain read's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "deviceops/card/card_record_stream.h"
#include "model/files/binary_file.h"
#include "paired.h"
#include "platform/byte_order.h"
#include "testing/scratch_directory.h"

namespace {

using qv::StoreLE16;
using qv::StoreLE32;

constexpr uint32_t kBlockWords = 0x1000;
constexpr uint32_t kBlockSize = 2 * kBlockWords;
constexpr uint32_t kBlocks = 131072;  // 1 GiB
constexpr uint32_t kChannels = 8;
constexpr uint32_t kPointer = 4096;

// Writes the card file: sector 0, the pointer sector, the segment header and the blocks.
void WriteCard(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  std::string head(kPointer + 1024, '\0');
  StoreLE32(head.data() + 256, 0xB2817F34);
  StoreLE32(head.data() + 448, kPointer);
  StoreLE16(head.data() + 454, kBlockWords);
  StoreLE32(head.data() + kPointer, 1);
  StoreLE32(head.data() + kPointer + 4, kPointer + 512);
  char* header = head.data() + kPointer + 512;
  StoreLE16(header, 0x2200);
  StoreLE16(header + 2, 0x8000);
  StoreLE32(header + 4, kBlocks - 1);
  StoreLE16(header + 12, kBlockWords);
  if (::write(fd, head.data(), head.size()) != ssize_t(head.size())) std::abort();
  std::vector<char> block(kBlockSize * 64);
  uint32_t sample = 0;
  for (uint32_t b = 0; b < kBlocks; b += 64) {
    for (uint32_t k = 0; k < 64; ++k) {
      char* at = block.data() + k * kBlockSize;
      StoreLE16(at, 0x2400);
      for (uint32_t offset = 2; offset + 2 + 2 * kChannels <= kBlockSize; offset += 2 + 2 * kChannels) {
        StoreLE16(at + offset, 0x8000 | kChannels);
        for (uint32_t c = 0; c < kChannels; ++c) StoreLE16(at + offset + 2 + 2 * c, uint16_t(sample * 7 + c));
        ++sample;
      }
    }
    if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) std::abort();
  }
  ::close(fd);
}

void BM_DecodeCardRecording(benchmark::State& state) {
  qv::testing::ScratchDirectory scratch;
  const std::string card = scratch.File("00000001.ZMF");
  WriteCard(card);
  const std::string fast_path = scratch.File("fast"), slow_path = scratch.File("slow");
  std::vector<char> buffer(kBlockSize);
  bool decoded = true;
  uint64_t bytes = 0;
  qv::bench::RunPaired(
      state, "of_pread",
      [&] {
        qv::VOXL1_CfFile file;
        uint32_t end = 0;
        uint8_t pointer[512];
        if (!file.Open(card, false) || !qv::HasMeasurement(qv::GetCardMeasurementState(file, &end)) ||
            !file.SetPosition(kPointer) || !file.Read(pointer, 512)) {
          decoded = false;
          return;
        }
        qv::tBinaryFile fast, slow;
        fast.OpenWrite(fast_path);
        slow.OpenWrite(slow_path);
        qv::CardStreamInput input;
        input.file = &file;
        input.pointer_sector = pointer;
        input.end_of_data = end;
        input.block_size = kBlockSize;
        input.n_fast = kChannels;
        input.fast = &fast;
        input.slow = &slow;
        const qv::CardStreamResult result = qv::DecodeCardRecordStream(input);
        decoded = decoded && result.ok && fast.Close() && slow.Close();
        bytes = end;
      },
      [&] {
        const int fd = ::open(card.c_str(), O_RDONLY);
        off_t at = 0;
        for (ssize_t n; (n = ::pread(fd, buffer.data(), buffer.size(), at)) > 0;) at += n;
        ::close(fd);
      });
  if (!decoded) state.SkipWithError("the decoding failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
// The first runs allocate the data files' pages afresh; the warm-up leaves them out of the figure.
BENCHMARK(BM_DecodeCardRecording)->UseManualTime()->Unit(benchmark::kMillisecond)->MinWarmUpTime(3)->MinTime(5);

}  // namespace
