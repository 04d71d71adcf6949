// The fuzz entry point of ".wf" wave tables: the input is the text of a wave form file. A table the
// reader takes has at least two points, finite times that never go back and a finite period that is
// not 0; every value it gives lies in [-1, 1], at any phase, and so does every value of the phase
// walk a sound runs through (phases from steps the input chooses, wrapped at the period). A table the
// reader refuses says which line holds the fault. Shared by the libFuzzer program
// (chartwin/sound/fuzz) and the replay test.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chartwin/sound/wave_sound.h"

namespace qv::fuzz {

inline void RunWaveTableInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  chartwin::tFileWaveFormGenerator table;
  std::string error;
  if (!table.SetText(text, "fuzz.wf", &error)) {
    if (error.find("fuzz.wf") == std::string::npos || error.find("line ") == std::string::npos) std::abort();
    if (table.PointCount() != 0) std::abort();
  } else if (!error.empty()) {
    std::abort();
  }
  const double period = table.GetPeriod();
  if (!std::isfinite(period) || period == 0) std::abort();
  auto check = [&](double phase) {
    const double value = table.GetValue(phase);
    if (!(value >= -1.0 && value <= 1.0)) std::abort();
  };
  for (double phase : {0.0, -0.0, period, -period, period / 2, period * 2, 1e300, -1e300, 5e-324}) check(phase);
  // A table answers even phases no sound reaches; the sine without one gives no number there, which
  // the sample conversion turns into silence.
  if (table.PointCount() != 0)
    for (double phase : {HUGE_VAL, -HUGE_VAL, std::nan("")}) check(phase);
  // The walk of a sound: steps of frequency / rate, each wrapped at the period.
  double phase = 0;
  for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
    const double step = (static_cast<double>(data[i]) - 128.0) * std::ldexp(1.0, static_cast<int>(data[i + 1] % 64) - 32);
    check(phase);
    phase = std::fmod(phase + step, period);
  }
  check(phase);
}

}  // namespace qv::fuzz
