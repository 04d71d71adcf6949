/*
 * Supplies the progress display of a calculation run: one factory is held for the whole process,
 * and without one the run gets an object whose calls do nothing.
 */
#include "model/calc/calc_progress.h"

#include <utility>

namespace qv {
namespace {

class tSilentCalcProgress : public tCalcProgress {
 public:
  void DemultiplexDone() override {}
  void ConversionStarted() override {}
  void ModulePassStarted() override {}
  void RuleStarted(uint32_t, uint32_t) override {}
  void StoringStarted() override {}
};

tCalcProgressFactory& Factory() {
  static tCalcProgressFactory factory;
  return factory;
}

}  // namespace

std::unique_ptr<tCalcProgress> CreateCalcProgress() {
  std::unique_ptr<tCalcProgress> progress;
  // A factory that returns null also falls back to the silent object, so the result is never null.
  if (Factory()) progress = Factory()();
  if (!progress) progress = std::make_unique<tSilentCalcProgress>();
  return progress;
}

tCalcProgressFactory SetCalcProgressFactory(tCalcProgressFactory factory) {
  return std::exchange(Factory(), std::move(factory));
}

}  // namespace qv
