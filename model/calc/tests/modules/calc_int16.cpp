// Test module: asks for its signal to be stored as signed 16-bit numbers with a scaling fitted to
// the value range (data type 5, sample size 2, scale factor 0); the values are the first parameter
// times the record number.
#include "model/calc/tests/modules/calc_module_support.h"

namespace {
double g_step = 1.0;
}

QV_CALC_EXPORT int32_t KoraxCalcInit(tCalcContext* context) {
  const auto parameters = qv::calc_test::Parameters(context);
  g_step = parameters.empty() ? 1.0 : qv::calc_test::Number(parameters[0], 1.0);
  tCalcSignalInfo* own = CalcSignalInfo(context->Header, context->Header->SignalCount);
  own->DataType = 5;
  own->SampleSize = 2;
  own->ScaleFactor = 0.0;
  return 0;
}

QV_CALC_EXPORT int32_t KoraxCalcArray(uint32_t first, uint32_t count, double* values) {
  for (uint32_t i = 0; i < count; ++i) values[i] = g_step * (first + i);
  return 0;
}
