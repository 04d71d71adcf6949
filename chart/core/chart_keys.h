// Key codes the chart and its slot header handle (the platform's virtual-key numbers; letters are
// their upper-case characters).
#pragma once

namespace qv::chart {

enum VirtualKey : int {
  VK_TAB = 0x09,
  VK_ESCAPE = 0x1B,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_F8 = 0x77,
};

}  // namespace qv::chart
