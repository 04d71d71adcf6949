/*
 * Runs the callers of two outside modules, a circle fit and a report converter, against small
 * modules built for the tests. Good input must come back with the module's own result, and a
 * missing file or entry must give 0. The process's memory map is then searched to show that a
 * module used for a call is no longer loaded.
 */
#include "model/calc/outside_modules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "testing/scratch_directory.h"

namespace qv {
namespace {

// Whether a shared object of that file name is mapped into the process.
bool Mapped(const std::string& file_name) {
  // Linux lists mapped files here by full path, so the slash put before the name keeps
  // "ringmoss.so" from matching "libringmoss.so".
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("/" + file_name) != std::string::npos;
}

TEST(CallRingmoss, ReturnsTheModulesFitAndUnloadsIt) {
  std::vector<double> x, y;
  for (int i = 0; i < 12; ++i) {
    const double angle = i * 0.5;
    x.push_back(3.0 + 5.0 * std::cos(angle));
    y.push_back(-2.0 + 5.0 * std::sin(angle));
  }
  // The fourth output starts at -1 so that the check for 0 below fails if the module never wrote
  // it.
  double cx = 0, cy = 0, r = 0, fourth = -1;
  EXPECT_EQ(CallRingmoss(static_cast<int32_t>(x.size()), x.data(), y.data(), 1, &cx, &cy, &r, &fourth), 1);
  EXPECT_NEAR(cx, 3.0, 1e-9);
  EXPECT_NEAR(cy, -2.0, 1e-9);
  EXPECT_NEAR(r, 5.0, 1e-9);
  EXPECT_NEAR(fourth, 0.0, 1e-9);
  EXPECT_FALSE(Mapped("ringmoss.so")) << "no module stays loaded between calls";

  // The module's own refusal (points on one line) is passed on.
  const double line_x[3] = {0, 1, 2}, line_y[3] = {0, 1, 2};
  // On the line y = x the centred sums are all 2, so the determinant 2 * 2 - 2 * 2 is 0 and the
  // fit gives up.
  EXPECT_EQ(CallRingmoss(3, line_x, line_y, 1, &cx, &cy, &r, &fourth), 0);
}

TEST(CallRingmoss, AMissingModuleOrEntryGives0) {
  // These points form a triangle, which the fit would accept, so a 0 can only come from the
  // loading.
  const double x[3] = {0, 1, 0}, y[3] = {0, 0, 1};
  double cx = 7, cy = 7, r = 7, fourth = 7;
  EXPECT_EQ(CallRingmossModule("no_such_ringmoss.dll", 3, x, y, 1, &cx, &cy, &r, &fourth), 0);
  const std::string without_entry = std::string(QV_CALC_TEST_MODULES) + "/calc_constant.so";
  EXPECT_EQ(CallRingmossModule(without_entry.c_str(), 3, x, y, 1, &cx, &cy, &r, &fourth), 0);
  EXPECT_EQ(cx, 7.0);
  EXPECT_EQ(r, 7.0);
}

TEST(CallReportModule, HandsTheFilesToTheModuleAndReturnsItsResult) {
  testing::ScratchDirectory scratch;
  const std::string settings = scratch.File("split.cvt"), measurement = scratch.File("m.krx");
  EXPECT_EQ(CallReportModule(QV_REPORT_TEST_MODULE, settings.c_str(), measurement.c_str(), 0), 1);
  std::ifstream written(measurement + ".report");
  std::string line1, line2;
  std::getline(written, line1);
  std::getline(written, line2);
  EXPECT_EQ(line1, settings);
  EXPECT_EQ(line2, "0");
  EXPECT_FALSE(Mapped("report_standin.so"));

  // The module's failure (it cannot write into a missing folder) comes back as its result.
  const std::string nowhere = scratch.File("missing/m.krx");
  EXPECT_EQ(CallReportModule(QV_REPORT_TEST_MODULE, settings.c_str(), nowhere.c_str(), 0), 0);
  // The report could be written at this path, so here the 0 stands for the missing module, and
  // below for the missing entry.
  EXPECT_EQ(CallReportModule(scratch.File("none.dll").c_str(), settings.c_str(), measurement.c_str(), 0), 0);
  const std::string without_entry = std::string(QV_CALC_TEST_MODULES) + "/calc_constant.so";
  EXPECT_EQ(CallReportModule(without_entry.c_str(), settings.c_str(), measurement.c_str(), 0), 0);
}

}  // namespace
}  // namespace qv
