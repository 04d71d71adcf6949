// Curve data sources for tests and benchmarks: samples from vectors (with optional line breaks), a
// function of the index on a regular grid that holds up to 10^8 samples without memory, and raw
// 16-bit samples on a regular grid as a logger records them.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "chart/core/chart_data.h"

namespace qv::chart::test {

class VectorSource : public TQvChartData {
 public:
  VectorSource(std::vector<double> x, std::vector<double> y, std::vector<int32_t> breaks = {}, bool ascending = false)
      : x_(std::move(x)), y_(std::move(y)), breaks_(std::move(breaks)), ascending_(ascending) {
    SetIndexRange(0, static_cast<int32_t>(std::min(x_.size(), y_.size())));
  }
  // y over x = 0, 1, 2, ...
  static std::vector<double> Ramp(size_t count, double start = 0, double step = 1) {
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = start + step * static_cast<double>(i);
    return values;
  }

  bool GetPoint(int32_t index, TQvValuePair& value) override {
    value = {x_.at(static_cast<size_t>(index)), y_.at(static_cast<size_t>(index))};
    return std::binary_search(breaks_.begin(), breaks_.end(), index);
  }
  double GetKeyAt(double position) override { return GetXAt(position); }
  double EstimateIndexOfKey(double key) override { return EstimateIndexOfX(key); }
  bool HasLineBreaks() override { return !breaks_.empty(); }
  bool HasAscendingX() override { return ascending_; }
  const double* ReadValues(SampleAxis axis, int32_t from, int32_t, double*) override {
    return (axis == SampleAxis::X ? x_ : y_).data() + from;
  }

  std::vector<double>& y() { return y_; }

 private:
  std::vector<double> x_, y_;
  std::vector<int32_t> breaks_;
  bool ascending_;
};

// Sample i lies at x = x0 + i * dx with y = function(i). Counts the samples it is asked for.
class FunctionSource : public TQvChartData {
 public:
  using Function = double (*)(int32_t index);
  FunctionSource(int32_t count, Function function, double x0 = 0, double dx = 1)
      : function_(function), x0_(x0), dx_(dx) {
    SetIndexRange(0, count);
  }

  bool GetPoint(int32_t index, TQvValuePair& value) override {
    reads.fetch_add(1, std::memory_order_relaxed);
    value = {x0_ + dx_ * index, function_(index)};
    return false;
  }
  double GetX(int32_t index) override { return x0_ + dx_ * index; }
  double GetKeyAt(double position) override { return x0_ + dx_ * position; }
  double EstimateIndexOfKey(double key) override {
    return std::clamp((key - x0_) / dx_, 0.0, static_cast<double>(std::max(0, LastIndex)));
  }
  bool HasAscendingX() override { return dx_ > 0; }

  std::atomic<int64_t> reads{0};

 private:
  Function function_;
  double x0_, dx_;
};

// Raw 16-bit samples at x = i * dx, y = raw * gain + offset.
class RawSampleSource : public TQvChartData {
 public:
  RawSampleSource(std::vector<uint16_t> raw, double dx = 1, double gain = 1, double offset = 0)
      : raw_(std::move(raw)), dx_(dx), gain_(gain), offset_(offset) {
    SetIndexRange(0, static_cast<int32_t>(raw_.size()));
  }

  bool GetPoint(int32_t index, TQvValuePair& value) override {
    value = {dx_ * index, raw_[static_cast<size_t>(index)] * gain_ + offset_};
    return false;
  }
  double GetX(int32_t index) override { return dx_ * index; }
  double GetY(int32_t index) override { return raw_[static_cast<size_t>(index)] * gain_ + offset_; }
  double GetKeyAt(double position) override { return dx_ * position; }
  double EstimateIndexOfKey(double key) override {
    return std::clamp(key / dx_, 0.0, static_cast<double>(std::max(0, LastIndex)));
  }
  bool HasAscendingX() override { return dx_ > 0; }
  const double* ReadValues(SampleAxis axis, int32_t from, int32_t count, double* buffer) override {
    if (axis == SampleAxis::X) {
      for (int32_t k = 0; k < count; ++k) buffer[k] = dx_ * (from + k);
    } else {
      const uint16_t* raw = raw_.data() + from;
      for (int32_t k = 0; k < count; ++k) buffer[k] = raw[k] * gain_ + offset_;
    }
    return buffer;
  }
  ValueRange ScanValues(SampleAxis axis, int32_t from, int32_t to) override {
    ValueRange range;
    if (from >= to) return range;
    range.any_value = true;
    if (axis == SampleAxis::X) {
      range.minimum = dx_ * from;
      range.maximum = dx_ * (to - 1);
      return range;
    }
    // Compared as signed values shifted by 0x8000, which vector units handle on every x86-64.
    int16_t low = INT16_MAX, high = INT16_MIN;
    const uint16_t* raw = raw_.data();
    for (int32_t i = from; i < to; ++i) {
      const int16_t v = static_cast<int16_t>(raw[i] ^ 0x8000u);
      low = v < low ? v : low;
      high = v > high ? v : high;
    }
    const double minimum = static_cast<uint16_t>(low ^ 0x8000), maximum = static_cast<uint16_t>(high ^ 0x8000);
    range.minimum = (gain_ >= 0 ? minimum : maximum) * gain_ + offset_;
    range.maximum = (gain_ >= 0 ? maximum : minimum) * gain_ + offset_;
    return range;
  }

  const std::vector<uint16_t>& raw() const { return raw_; }

 private:
  std::vector<uint16_t> raw_;
  double dx_, gain_, offset_;
};

// Sample i at x = i with y = sin(i / 100), read slowly: a read on any thread but the one that made
// the source waits at a gate until the test opens it or the reader's stop flag is set, the way a
// long read from a file ends early when its reader is told to stop. Counts the reads made on the
// making thread while a read on another thread is under way.
class GatedSource : public TQvChartData {
 public:
  explicit GatedSource(int32_t count) : owner_(std::this_thread::get_id()) { SetIndexRange(0, count); }

  bool GetPoint(int32_t index, TQvValuePair& value) override {
    if (std::this_thread::get_id() == owner_) {
      if (foreign_reads_.load() > 0) overlapping_reads.fetch_add(1);
    } else {
      foreign_reads_.fetch_add(1);
      WaitAtGate();
    }
    value = {static_cast<double>(index), std::sin(index * 0.01)};
    if (std::this_thread::get_id() != owner_) foreign_reads_.fetch_sub(1);
    return false;
  }
  double GetKeyAt(double position) override { return position; }
  double EstimateIndexOfKey(double key) override {
    return std::clamp(key, 0.0, static_cast<double>(std::max(0, LastIndex)));
  }
  bool HasAscendingX() override { return true; }

  // The flag that ends a wait early (the chart's abort flag).
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
  // Returns once a read on another thread waits at the closed gate.
  void WaitForBlockedReader() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_ > 0; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

  std::atomic<int64_t> overlapping_reads{0};

 private:
  void WaitAtGate() {
    std::unique_lock lock(mutex_);
    if (open_) return;
    ++waiting_;
    changed_.notify_all();
    // The stop flag is an atomic set without this mutex: look at it again every millisecond.
    while (!open_ && !(stop_ != nullptr && stop_->load())) changed_.wait_for(lock, std::chrono::milliseconds(1));
    --waiting_;
  }

  const std::thread::id owner_;
  const std::atomic<bool>* stop_ = nullptr;
  std::atomic<int> foreign_reads_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

}  // namespace qv::chart::test
