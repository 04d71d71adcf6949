// Test module: sets error 17, in its initialisation when the first parameter is "init", else in its
// first array call.
#include "model/calc/tests/modules/calc_module_support.h"

namespace {
tCalcContext* g_context = nullptr;
}

QV_CALC_EXPORT int32_t KoraxCalcInit(tCalcContext* context) {
  g_context = context;
  const auto parameters = qv::calc_test::Parameters(context);
  if (!parameters.empty() && parameters[0] == "init") context->Error = 17;
  return 0;
}

QV_CALC_EXPORT int32_t KoraxCalcArray(uint32_t, uint32_t count, double* values) {
  for (uint32_t i = 0; i < count; ++i) values[i] = 0.0;
  g_context->Error = 17;
  return 0;
}
