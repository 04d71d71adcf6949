// Block reads from a simulated logger over a pseudo-terminal, plain and CRC mode, against the rate
// the line speed allows (baud / 10 bytes per second: a start bit, 8 data bits and a stop bit per
// byte). The counter vs_line is the measured throughput divided by that rate. A pseudo-terminal
// does not slow bytes down to the line speed, so vs_line shows the protocol's own cost: the plain
// mode's settle waits after each speed switch, and the CRC mode's lack of them. The raw exchange of
// the same number of bytes, without commands or checks, is the reference, timed in turn with each
// block read.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "devman/link/comm.h"
#include "paired.h"
#include "testing/pty_front_end.h"
#include "testing/simulated_logger.h"

namespace {

constexpr uint32_t kBaud = 115200;
constexpr double kLineRate = kBaud / 10.0;

struct Link {
  qv::testing::SimulatedLogger logger;
  qv::testing::PtyFrontEnd pty{logger};
  qv::LinkSettings settings;
  qv::tComm comm{settings};

  explicit Link(bool crc) {
    logger.SetMemory(std::string(1 << 16, '\x5A'));
    if (!pty.ok() || !comm.Open(pty.path() + ",115200,n,8,1")) return;
    if (crc) {
      qv::tDeviceIDTag record;
      comm.ReadIdentity(record);  // switches both sides to the CRC block commands
    }
  }
};

// A block read timed in turn with the raw exchange of the same number of bytes on a link of its own
// (counter "of_raw": the raw exchange's time over the block read's). vs_line is the block read's
// throughput over the line rate.
void BM_BlockReadAgainstRawExchange(benchmark::State& state) {
  const bool crc = state.range(0) != 0;
  const size_t size = static_cast<size_t>(state.range(1));
  Link link(crc);
  std::array<int, 256> echo;
  for (int b = 0; b < 256; ++b) echo[b] = b;
  Link raw(false);
  raw.logger.SetLegacyAnswers(echo);
  if (!link.comm.IsOpen() || (crc && link.comm.BlockMode() != 1) || !raw.comm.IsOpen()) {
    state.SkipWithError("no link to the simulated logger");
    return;
  }
  std::vector<uint8_t> data(size), request(size, 0xF8), answers(size);
  double read_seconds = 0;
  qv::bench::RunPaired(
      state, "of_raw",
      [&] {
        const auto start = std::chrono::steady_clock::now();
        if (!link.comm.ReadBlock(0, data.data(), size)) state.SkipWithError("block read failed");
        read_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      [&] {
        if (!raw.comm.Request(request.data(), size) || !raw.comm.Read(answers.data(), size))
          state.SkipWithError("exchange failed");
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  if (read_seconds > 0)
    state.counters["vs_line"] = static_cast<double>(state.iterations() * size) / kLineRate / read_seconds;
}
// Plain mode waits 200 ms per piece: ten pairs are enough.
BENCHMARK(BM_BlockReadAgainstRawExchange)
    ->ArgNames({"crc", "bytes"})
    ->Args({0, 4064})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockReadAgainstRawExchange)
    ->ArgNames({"crc", "bytes"})
    ->Args({1, 4064})
    ->MinTime(1.0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
