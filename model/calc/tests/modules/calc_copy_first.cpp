// Test module: a copy of the measurement's first signal, read record by record through the engine's
// record callback.
#include "model/calc/tests/modules/calc_module_support.h"

namespace {
tCalcContext* g_context = nullptr;
}

QV_CALC_EXPORT int32_t KoraxCalcInit(tCalcContext* context) {
  g_context = context;
  return 0;
}

QV_CALC_EXPORT int32_t KoraxCalcArray(uint32_t first, uint32_t count, double* values) {
  for (uint32_t i = 0; i < count; ++i)
    values[i] = g_context->GetRecord(first + i) ? g_context->RecordBuffer[0] : -1.0;
  return 0;
}
