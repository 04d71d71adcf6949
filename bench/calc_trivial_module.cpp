// The calculation module bench_calculation loads: every value is the record number, written without
// a call back into the engine, so that a run's time is the engine's own passes over its files.
#include <cstdint>

#include "model/calc/calc_module_abi.h"

extern "C" __attribute__((visibility("default"))) int32_t KoraxCalcInit(tCalcContext*) { return 0; }

extern "C" __attribute__((visibility("default"))) int32_t KoraxCalcArray(uint32_t first, uint32_t count,
                                                                          double* values) {
  for (uint32_t i = 0; i < count; ++i) values[i] = static_cast<double>(first + i);
  return 0;
}
