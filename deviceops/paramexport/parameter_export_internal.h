// What the parameter-set writers share: texts of the device's records, the linear characteristic
// of an input, and the document that holds the device.
#pragma once

#include <string>

#include "tool/simple_string.h"

namespace qv {

class tDevice;

namespace detail {

inline std::string Text(const tSimpleString& s) { return std::string(s.text(), s.length()); }

// Physical value = factor x raw value + offset, from two points (raw x0, physical y0) and (raw x1,
// physical y1), with the unit. Points that share the raw or the physical value give factor 1,
// offset 0 and no unit.
struct LinearScale {
  double factor = 1.0;
  double offset = 0.0;
  std::string unit;
};
LinearScale ScaleFromPoints(double x0, double y0, double x1, double y1, const tSimpleString& unit);

// The file name of the document that holds the device; empty when the device has no document or
// the document has no file of its own yet.
std::string DocumentFileName(const tDevice& device);

}  // namespace detail
}  // namespace qv
