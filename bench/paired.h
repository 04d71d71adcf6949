// Two sides of one comparison timed in the same run. Every iteration runs both, the order swapped
// from one iteration to the next, so that load from other programs on a shared machine falls on
// both alike. The benchmark's own time is the first side's (register it with UseManualTime); the
// counter named by the caller is the reference's time over ours: our speed as a fraction of the
// reference's (1.0 is as fast, 0.5 takes twice as long).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace qv::bench {

// prepare runs before every iteration outside the timing (to write a file anew, say).
template <typename Prepare, typename Ours, typename Reference>
void RunPairedPrepared(benchmark::State& state, const char* counter, Prepare&& prepare, Ours&& ours,
                       Reference&& reference) {
  auto seconds = [](auto& side) {
    const auto start = std::chrono::steady_clock::now();
    side();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double ours_total = 0, reference_total = 0;
  bool reference_first = false;
  for (auto _ : state) {
    prepare();
    double reference_time = reference_first ? seconds(reference) : 0.0;
    const double our_time = seconds(ours);
    if (!reference_first) reference_time = seconds(reference);
    reference_first = !reference_first;
    state.SetIterationTime(our_time);
    ours_total += our_time;
    reference_total += reference_time;
  }
  state.counters[counter] = ours_total > 0 ? reference_total / ours_total : 0.0;
}

template <typename Ours, typename Reference>
void RunPaired(benchmark::State& state, const char* counter, Ours&& ours, Reference&& reference) {
  RunPairedPrepared(state, counter, [] {}, ours, reference);
}

}  // namespace qv::bench
