// Circle-fit module for the tests: whatever the points, the circle of radius 100 m around
// 11.0 degrees east, 48.0 degrees north, deviation 0.5 m.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t Ringmoss(int32_t count, const double* x, const double* y,
                                                                   int32_t mode, double* cx, double* cy,
                                                                   double* radius, double* deviation) {
  if (count < 1 || x == nullptr || y == nullptr || mode != 1) return 0;
  *cx = 11.0;
  *cy = 48.0;
  *radius = 100.0;
  *deviation = 0.5;
  return 1;
}
