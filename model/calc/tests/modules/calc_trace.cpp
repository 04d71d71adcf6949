// Test module: appends one line per call to the file named by its first parameter, so that tests see
// the order of the calls and what each received. Its initialisation sets the user words to 7 and 5
// and returns 1 when the second parameter is "keep", else 0. Values are the record numbers.
#include <cstdio>

#include "model/calc/tests/modules/calc_module_support.h"

namespace {
tCalcContext* g_context = nullptr;
std::string g_log;

void Log(const std::string& line) {
  if (FILE* f = std::fopen(g_log.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}
}  // namespace

QV_CALC_EXPORT int32_t KoraxCalcInit(tCalcContext* context) {
  g_context = context;
  const auto parameters = qv::calc_test::Parameters(context);
  g_log = parameters.empty() ? std::string() : parameters[0];
  const bool keep = parameters.size() > 1 && parameters[1] == "keep";
  const uint32_t own = context->Header->SignalCount;
  Log("init " + std::string(CalcSignalInfo(context->Header, own)->Name) + " signals=" + std::to_string(own) +
      " user=" + std::to_string(context->UserData1) + "," + std::to_string(context->UserData2) +
      " parameters=" + std::to_string(parameters.size()));
  context->UserData1 = 7;
  context->UserData2 = 5;
  return keep ? 1 : 0;
}

QV_CALC_EXPORT int32_t KoraxCalcArray(uint32_t first, uint32_t count, double* values) {
  Log("array " + std::to_string(first) + "+" + std::to_string(count) + " signals=" +
      std::to_string(g_context->Header->SignalCount) + " user=" + std::to_string(g_context->UserData1) + "," +
      std::to_string(g_context->UserData2));
  for (uint32_t i = 0; i < count; ++i) values[i] = first + i;
  return 0;
}

QV_CALC_EXPORT void KoraxCalcFreeUserData(uint32_t user_data2) { Log("free " + std::to_string(user_data2)); }
