// Block reads from a simulated logger over a pseudo-terminal, plain and CRC mode, against the rate
// the line speed allows (baud / 10 bytes per second: a start bit, 8 data bits and a stop bit per
// byte). The counter vs_line is the measured throughput divided by that rate. A pseudo-terminal
// does not slow bytes down to the line speed, so vs_line shows the protocol's own cost: the plain
// mode's settle waits after each speed switch, and the CRC mode's lack of them. The raw exchange of
// the same number of bytes, without commands or checks, is the reference of the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "devman/link/comm.h"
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

void Report(benchmark::State& state, size_t size) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["vs_line"] =
      benchmark::Counter(static_cast<double>(state.iterations() * size) / kLineRate, benchmark::Counter::kIsRate);
}

void BM_BlockRead(benchmark::State& state) {
  const bool crc = state.range(0) != 0;
  const size_t size = static_cast<size_t>(state.range(1));
  Link link(crc);
  if (!link.comm.IsOpen() || (crc && link.comm.BlockMode() != 1)) {
    state.SkipWithError("no link to the simulated logger");
    return;
  }
  std::vector<uint8_t> data(size);
  for (auto _ : state)
    if (!link.comm.ReadBlock(0, data.data(), size)) state.SkipWithError("block read failed");
  Report(state, size);
}
// Plain mode waits 200 ms per piece: a few iterations are enough.
BENCHMARK(BM_BlockRead)->ArgNames({"crc", "bytes"})->Args({0, 4064})->Iterations(3)->UseRealTime();
BENCHMARK(BM_BlockRead)->ArgNames({"crc", "bytes"})->Args({1, 4064})->UseRealTime();

void BM_RawExchangeReference(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::array<int, 256> echo;
  for (int b = 0; b < 256; ++b) echo[b] = b;
  Link link(false);
  link.logger.SetLegacyAnswers(echo);
  if (!link.comm.IsOpen()) {
    state.SkipWithError("no link to the simulated logger");
    return;
  }
  std::vector<uint8_t> request(size, 0xF8), answers(size);
  for (auto _ : state)
    if (!link.comm.Request(request.data(), size) || !link.comm.Read(answers.data(), size))
      state.SkipWithError("exchange failed");
  Report(state, size);
}
BENCHMARK(BM_RawExchangeReference)->Arg(4064)->UseRealTime();

}  // namespace
