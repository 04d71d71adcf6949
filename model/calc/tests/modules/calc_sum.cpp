// Test module: the sum of every signal it may use (the header's SignalCount at the time of the
// call: the source signals and the new signals computed before it), through the record callback.
// With a parameter n it sums the first n values of the record instead: its own value and those of
// the new signals after it are among them, which the record holds as 0.0 while they are not stored.
// Its own record gets the unit "sum".
#include "model/calc/tests/modules/calc_module_support.h"

namespace {
tCalcContext* g_context = nullptr;
uint32_t g_width = 0;  // values summed; 0 for the header's SignalCount
}

QV_CALC_EXPORT int32_t KoraxCalcInit(tCalcContext* context) {
  g_context = context;
  const auto parameters = qv::calc_test::Parameters(context);
  g_width = parameters.empty() ? 0 : static_cast<uint32_t>(qv::calc_test::Number(parameters[0], 0));
  std::strcpy(CalcSignalInfo(context->Header, context->Header->SignalCount)->Unit, "sum");
  return 0;
}

QV_CALC_EXPORT int32_t KoraxCalcArray(uint32_t first, uint32_t count, double* values) {
  const uint32_t signals = g_width != 0 ? g_width : g_context->Header->SignalCount;
  for (uint32_t i = 0; i < count; ++i) {
    double sum = 0.0;
    if (g_context->GetRecord(first + i))
      for (uint32_t s = 0; s < signals; ++s) sum += g_context->RecordBuffer[s];
    values[i] = sum;
  }
  return 0;
}
