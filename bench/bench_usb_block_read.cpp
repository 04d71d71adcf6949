// Sequential block reads from a USB storage logger: the port link reads device memory through the
// logger's memory window, one window command and then one streaming read per 1024 bytes. The
// simulated SCSI target answers at once, so the figures show the link's own cost per command
// (building, checking and writing back pass-through blocks, the read-ahead copies). Counters:
// commands_per_MiB (every SCSI command the target saw), window_commands_per_MiB (0xF7), and the
// bytes per second; the reference, timed in turn with each read, is memcpy of the same amount.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "devman/link/comm.h"
#include "paired.h"
#include "testing/scratch_directory.h"
#include "testing/simulated_scsi_target.h"

namespace {

constexpr size_t kMiB = 1 << 20;

struct UsbLink {
  qv::testing::ScratchDirectory scratch;
  qv::testing::SimulatedLogger logger;
  qv::testing::SimulatedScsiTarget target{logger};
  qv::testing::SimulatedScsiNodes nodes;
  qv::UsbStorageTransport transport;
  qv::LinkSettings settings;
  qv::tComm comm{settings};

  UsbLink() {
    logger.SetMemory(std::string(4 * kMiB, '\x5A'));
    nodes.Add("/dev/sg0", target);
    transport.nodes = &nodes;
    transport.lock_directory = scratch.path();
    comm.UseUsbTransport(transport);
    comm.Open("\\\\.\\PELIX1");
    target.ClearTrace();
  }
};

// A block read timed in turn with memcpy of the same amount (counter "of_memcpy": memcpy's time over
// the read's). The target's trace is counted between the pairs, outside the timing.
void BM_UsbBlockReadAgainstMemcpy(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  UsbLink link;
  if (!link.comm.IsOpen()) {
    state.SkipWithError("no link to the simulated target");
    return;
  }
  std::vector<uint8_t> data(size), source(size, 0x5A), target(size);
  uint64_t commands = 0, windows = 0;
  auto count = [&] {
    for (const qv::testing::TracedCommand& command : link.target.Trace()) {
      ++commands;
      windows += command.cdb[0] == 0xF7;
    }
    link.target.ClearTrace();
  };
  qv::bench::RunPairedPrepared(
      state, "of_memcpy", count,
      [&] {
        if (!link.comm.ReadBlock(0, data.data(), size)) state.SkipWithError("block read failed");
      },
      [&] {
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
      });
  count();
  const double mebibytes = static_cast<double>(state.iterations()) * static_cast<double>(size) / kMiB;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["commands_per_MiB"] = static_cast<double>(commands) / mebibytes;
  state.counters["window_commands_per_MiB"] = static_cast<double>(windows) / mebibytes;
}
BENCHMARK(BM_UsbBlockReadAgainstMemcpy)->Arg(kMiB)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
