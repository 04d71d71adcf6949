// Test module: every value is the first parameter (0 without one).
#include "model/calc/tests/modules/calc_module_support.h"

namespace {
double g_value = 0.0;
}

QV_CALC_EXPORT int32_t KoraxCalcInit(tCalcContext* context) {
  const auto parameters = qv::calc_test::Parameters(context);
  g_value = parameters.empty() ? 0.0 : qv::calc_test::Number(parameters[0], 0.0);
  return 0;
}

QV_CALC_EXPORT int32_t KoraxCalcArray(uint32_t, uint32_t count, double* values) {
  for (uint32_t i = 0; i < count; ++i) values[i] = g_value;
  return 0;
}
