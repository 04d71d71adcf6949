/*
 * Scales integers without 32-bit overflow in the product, and resolves toolkit colours to plain
 * colour values, looking up system colours in a fixed table.
 */
#include "chart/draw/mul_div.h"

#include <cstdlib>
#include <limits>

namespace qv::chart {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  // Half the divisor is added to magnitudes, so both signs round alike: 5 * 1 / 2 gives 3 and -5 *
  // 1 / 2 gives -3.
  const int64_t magnitude = (std::llabs(product) + std::llabs(static_cast<int64_t>(c)) / 2) / std::llabs(static_cast<int64_t>(c));
  const int64_t result = ((product < 0) != (c < 0)) ? -magnitude : magnitude;
  if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(result);
}

RgbColor ColorToRgb(uint32_t color) {
  if ((color & kSystemColorFlag) == 0) return color & 0x00FFFFFFu;
  // The default desktop scheme's system colours, by index.
  static constexpr RgbColor kSystem[] = {
      0xC8D0D4, 0x984E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000, 0x000000, 0xFFFFFF,
      0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x808080, 0x000000, 0xC8D0D4,
      0xFFFFFF, 0x404040, 0xE3E3E3, 0x000000, 0xE1FFFF};
  const uint32_t index = color & 0xFFu;
  // clBtnFace has index 15 and gives 0xF0F0F0; an index past the table gives black.
  return index < sizeof(kSystem) / sizeof(kSystem[0]) ? kSystem[index] : 0;
}

}  // namespace qv::chart
