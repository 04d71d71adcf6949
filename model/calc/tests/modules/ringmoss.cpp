// Stand-in for the circle-fit module: the algebraic least-squares circle through the points (the
// circle x^2 + y^2 + D x + E y + F = 0 that minimises the squared residuals). The fourth output is
// the root mean square of the points' distances from the circle. Returns 1 when it wrote the centre
// and radius, 0 for fewer than three points or points on one line.
#include <cmath>
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t Ringmoss(int32_t count, const double* x, const double* y,
                                                                   int32_t, double* cx, double* cy, double* radius,
                                                                   double* deviation) {
  if (count < 3 || !x || !y) return 0;
  // Centred coordinates keep the normal equations well conditioned.
  double mx = 0, my = 0;
  for (int32_t i = 0; i < count; ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= count;
  my /= count;
  double suu = 0, svv = 0, suv = 0, suuu = 0, svvv = 0, suvv = 0, svuu = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double u = x[i] - mx, v = y[i] - my;
    suu += u * u;
    svv += v * v;
    suv += u * v;
    suuu += u * u * u;
    svvv += v * v * v;
    suvv += u * v * v;
    svuu += v * u * u;
  }
  const double det = suu * svv - suv * suv;
  if (std::fabs(det) < 1e-12 * (suu * svv + 1e-300)) return 0;
  const double b1 = 0.5 * (suuu + suvv), b2 = 0.5 * (svvv + svuu);
  const double uc = (b1 * svv - b2 * suv) / det;
  const double vc = (b2 * suu - b1 * suv) / det;
  const double r = std::sqrt(uc * uc + vc * vc + (suu + svv) / count);
  *cx = uc + mx;
  *cy = vc + my;
  *radius = r;
  double squares = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double d = std::hypot(x[i] - *cx, y[i] - *cy) - r;
    squares += d * d;
  }
  *deviation = std::sqrt(squares / count);
  return 1;
}
