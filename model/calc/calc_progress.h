// What a calculation run shows while it works: a small window listing its four steps (de-multiplex,
// dequantize, calculate, quantize), each enabled as the run reaches it, the third counting the
// rules. The run sees only this interface; a program with windows installs a factory that makes the
// window (gui/dialogs), batch runs and tests get one that shows nothing or records the calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class tCalcProgress {
 public:
  // Hides the window.
  virtual ~tCalcProgress() = default;
  // De-multiplexing is over (whether or not it split signals): step 1 enabled, shown with the next
  // repaint.
  virtual void DemultiplexDone() = 0;
  // The conversion pass starts: step 2 enabled.
  virtual void ConversionStarted() = 0;
  // The module pass starts: step 3 enabled with its caption unchanged.
  virtual void ModulePassStarted() = 0;
  // Rule k (from 1) of n is calculated next: step 3's caption gets " (k/n)".
  virtual void RuleStarted(uint32_t k, uint32_t n) = 0;
  // The storing pass starts: step 4 enabled.
  virtual void StoringStarted() = 0;
};

using tCalcProgressFactory = std::function<std::unique_ptr<tCalcProgress>()>;

// A shown window from the installed factory (one that shows nothing when none is installed).
std::unique_ptr<tCalcProgress> CreateCalcProgress();
// Installs a factory (empty restores the one that shows nothing); returns the previous one.
tCalcProgressFactory SetCalcProgressFactory(tCalcProgressFactory factory);

// Records the calls as words ("demultiplexed", "conversion", "modules", "rule 1/2", "storing",
// "closed"), into a list that outlives it.
class tRecordingCalcProgress : public tCalcProgress {
 public:
  explicit tRecordingCalcProgress(std::shared_ptr<std::vector<std::string>> calls) : calls_(std::move(calls)) {}
  ~tRecordingCalcProgress() override { calls_->push_back("closed"); }
  void DemultiplexDone() override { calls_->push_back("demultiplexed"); }
  void ConversionStarted() override { calls_->push_back("conversion"); }
  void ModulePassStarted() override { calls_->push_back("modules"); }
  void RuleStarted(uint32_t k, uint32_t n) override {
    calls_->push_back("rule " + std::to_string(k) + "/" + std::to_string(n));
  }
  void StoringStarted() override { calls_->push_back("storing"); }

 private:
  std::shared_ptr<std::vector<std::string>> calls_;
};

}  // namespace qv
