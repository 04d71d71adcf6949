// Test module: a library with an initialisation but without KoraxCalcArray, which no run may use.
#include "model/calc/tests/modules/calc_module_support.h"

QV_CALC_EXPORT int32_t KoraxCalcInit(tCalcContext*) { return 0; }
