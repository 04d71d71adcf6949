// What the test calculation modules share: the export mark and reading their parameter list.
#pragma once

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "model/calc/calc_module_abi.h"

#define QV_CALC_EXPORT extern "C" __attribute__((visibility("default")))

namespace qv::calc_test {

inline std::vector<std::string> Parameters(const tCalcContext* context) {
  std::vector<std::string> list;
  for (const char* p = context->Parameters; p && *p; p += std::strlen(p) + 1) list.emplace_back(p);
  return list;
}

inline double Number(const std::string& text, double fallback) {
  double value = fallback;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace qv::calc_test
