// Scanning serial ports without devices (silent simulated loggers on pseudo-terminals): N ports in
// scan threads of their own, timed in turn with the same N ports scanned one after the other on one
// thread. With the threads, N ports should cost about what one costs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devman/ports/port_table.h"
#include "devman/ports/scan_port.h"
#include "paired.h"
#include "platform/registry.h"
#include "testing/pty_front_end.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger.h"
#include "tool/escape.h"

namespace {

using namespace qv;

constexpr int kMaxPorts = 8;

// Stands for the manager's GUI thread: hand-overs run under one mutex, one at a time.
class BenchHost : public ScanHost {
 public:
  explicit BenchHost(tCommunication& table) : table_(table) {}
  void Synchronize(const std::function<void()>& work) override {
    std::lock_guard lock(gui_);
    work();
  }
  void RefreshPortMarks() override { table_.TakeLockMarksChanged(); }
  void UpdatePortGrid(bool) override {
    table_.AssignGridRows();
    table_.PublishConfigHandle();
  }
  void ScanThreadEnded() override {
    std::lock_guard lock(count_mutex_);
    if (--running_ == 0) ended_.notify_all();
  }
  void StartScan(int index) override {
    Started();
    StartScanPort(table_, *this, index, 3);
  }
  int ScanThreadCount() const override {
    std::lock_guard lock(count_mutex_);
    return running_;
  }
  void Started() {
    std::lock_guard lock(count_mutex_);
    ++running_;
  }
  void WaitForAll() {
    std::unique_lock lock(count_mutex_);
    ended_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  tCommunication& table_;
  std::mutex gui_;
  mutable std::mutex count_mutex_;
  std::condition_variable ended_;
  int running_ = 0;
};

struct Installation {
  qv::testing::SettingsScope settings;
  qv::testing::ScratchDirectory program;
  std::vector<std::unique_ptr<qv::testing::SimulatedLogger>> loggers;
  std::vector<std::unique_ptr<qv::testing::PtyFrontEnd>> ptys;
  LinkSettings link_settings;
  std::unique_ptr<tCommunication> table;

  Installation() {
    // One parameter set at 19200 baud with a 20 ms time-out.
    DCB dcb;
    dcb.DCBlength = DCB::kSize;
    dcb.BaudRate = 19200;
    uint8_t bytes[DCB::kSize];
    dcb.Encode(bytes);
    char escaped[4 * DCB::kSize + 1];
    str_to_cstr(escaped, sizeof escaped, reinterpret_cast<const char*>(bytes), DCB::kSize);
    std::ofstream(program.File("qvdevman.INI"))
        << "[Version]\nId=QVDEVMAN\nMajorVersion=1\n[Scan]\nComDCB0=\"set\",\"" << escaped << "\",20\n";
    Registry registry(HKEY_LOCAL_MACHINE);
    registry.OpenKey(tCommunication::kPortsKey, true);
    registry.WriteInteger("COM", kMaxPorts);
    registry.WriteInteger("LPT", 0);
    registry.WriteInteger("PELIX", 0);
    for (int i = 0; i < kMaxPorts; ++i) {
      loggers.push_back(std::make_unique<qv::testing::SimulatedLogger>());
      loggers.back()->SetSilent(true);
      ptys.push_back(std::make_unique<qv::testing::PtyFrontEnd>(*loggers.back()));
      Registry port(HKEY_LOCAL_MACHINE);
      port.OpenKey(std::string(tCommunication::kPortsKey) + "\\COM" + std::to_string(i + 1), true);
      port.WriteString("InternalName", ptys.back()->path());
    }
    PortEnvironment environment;
    environment.link_settings = &link_settings;
    table = std::make_unique<tCommunication>(program.File("qvdevman"), environment, [](const std::string&) {});
    table->ReadRegistry();
    table->ProbeAllPorts();
    table->AssignGridRows();
  }
};

Installation& Shared() {
  static Installation installation;
  return installation;
}

// N ports scanned in threads of their own, timed in turn with the same N ports scanned one after the
// other on this thread (counter "of_one_after_another": the serial scan's time over the threaded
// one's, about N when the threads overlap fully).
void BM_ScanPortsInThreadsAgainstOneAfterAnother(benchmark::State& state) {
  Installation& install = Shared();
  BenchHost host(*install.table);
  const int ports = static_cast<int>(state.range(0));
  qv::bench::RunPaired(
      state, "of_one_after_another",
      [&] {
        for (int i = 0; i < ports; ++i) {
          host.Started();
          StartScanPort(*install.table, host, i, 3);
        }
        host.WaitForAll();
      },
      [&] {
        for (int i = 0; i < ports; ++i) {
          host.Started();
          ExecuteScanPort(*install.table, host, i);
        }
      });
  state.counters["ports"] = ports;
}
BENCHMARK(BM_ScanPortsInThreadsAgainstOneAfterAnother)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
