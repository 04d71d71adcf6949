/*
 * Checks how unusable ports are reported, without needing a real one. Failures that a path can
 * provoke go through OpenPpdevPort; the others are handed to DescribePortFailure as errno values.
 */
#include "devaccess/ppproxy/ppdev_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "testing/scratch_directory.h"

namespace qv::ppproxy {
namespace {

using Outcome = PortOpening::Outcome;

TEST(PpdevPort, UnusablePortsSayWhy) {
  // Opening fails with ENOENT, before any claim is tried.
  PortOpening missing = OpenPpdevPort("/dev/qv-no-such-parport", true);
  EXPECT_EQ(missing.outcome, Outcome::Missing);
  EXPECT_FALSE(missing.port);
  EXPECT_NE(missing.reason.find("/dev/qv-no-such-parport"), std::string::npos) << missing.reason;
  EXPECT_NE(missing.reason.find("ppdev"), std::string::npos) << missing.reason;

  // A file that is no parallel port device refuses the claim.
  qv::testing::ScratchDirectory scratch;
  std::ofstream(scratch.File("file")) << "x";
  // The file opens, but the first request fails with ENOTTY. As that is not InUse, the run without
  // exclusiveness ends after its first attempt as well.
  for (bool exclusive : {true, false}) {
    PortOpening file = OpenPpdevPort(scratch.File("file"), exclusive);
    EXPECT_EQ(file.outcome, Outcome::NotAParallelPort);
    EXPECT_NE(file.reason.find("not a parallel port"), std::string::npos) << file.reason;
  }

  struct Case {
    int error;
    Outcome outcome;
    const char* words;
  };
  // EACCES and EPERM share one message, so their rows check different words of it.
  const Case cases[] = {{EACCES, Outcome::NoPermission, "No permission"},
                        {EPERM, Outcome::NoPermission, "group lp"},
                        {EBUSY, Outcome::InUse, "held by another"},
                        {ENODEV, Outcome::Missing, "no parallel port device"},
                        {EIO, Outcome::Failed, "cannot be used"}};
  for (const Case& c : cases) {
    PortOpening opening = DescribePortFailure("/dev/parport0", c.error);
    EXPECT_EQ(opening.outcome, c.outcome) << c.error;
    EXPECT_FALSE(opening.ok());
    EXPECT_NE(opening.reason.find(c.words), std::string::npos) << opening.reason;
    // Each reason must name the device, whichever error led to it.
    EXPECT_NE(opening.reason.find("/dev/parport0"), std::string::npos) << opening.reason;
  }
}

}  // namespace
}  // namespace qv::ppproxy
