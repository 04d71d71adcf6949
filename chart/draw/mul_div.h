// Integer scaling and colour values shared by the whole chart.
#pragma once

#include <cstdint>

#include "chart/draw/draw_backend.h"

namespace qv::chart {

// a * b / c rounded to the nearest integer, halves away from zero, through a 64-bit intermediate;
// -1 when c is 0 or the result does not fit 32 bits (the platform routine's error value).
int MulDiv(int a, int b, int c);

// A toolkit colour (0x00BBGGRR, or 0x80000000 plus a system colour index) as the value the backend
// draws with.
RgbColor ColorToRgb(uint32_t color);

constexpr uint32_t kSystemColorFlag = 0x80000000u;
constexpr uint32_t clBtnFace = kSystemColorFlag | 15;
constexpr uint32_t clBtnShadow = kSystemColorFlag | 16;

}  // namespace qv::chart
