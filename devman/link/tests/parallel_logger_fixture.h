// A port link opened on a simulated logger behind an in-memory parallel port: the kernel's port
// listing is a fake one (parport0 at 0x378, parport1 at 0x278) and claiming a port hands out the
// register model.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devman/link/comm.h"
#include "devman/link/direct_port_access.h"
#include "testing/fake_port_listing.h"
#include "testing/simulated_logger.h"
#include "testing/simulated_parallel_port.h"

namespace qv {

class ParallelFixture : public ::testing::Test {
 protected:
  ParallelFixture() {
    listing_.Add(0, 0x378);
    listing_.Add(1, 0x278);
    access_.Open();
  }

  // Opens the port name with the given parameters.
  bool Open(const std::string& name = "\\\\.\\LPT1", const LptParameters& lpt = LptParameters{}) {
    return comm_.Open(name, nullptr, &lpt);
  }

  ppproxy::PortOpening ClaimPort(const std::string& path, bool exclusive) {
    claims_.emplace_back(path, exclusive);
    if (claim_error_) return ppproxy::DescribePortFailure(path, *claim_error_);
    ppproxy::PortOpening opening;
    opening.outcome = ppproxy::PortOpening::Outcome::Opened;
    opening.port = model_.Connect();
    return opening;
  }

  std::string Received() const { return logger_.Received(); }

  qv::testing::SimulatedLogger logger_;
  qv::testing::SimulatedParallelPort model_{&logger_};
  qv::testing::FakePortListing listing_;
  std::optional<int> claim_error_;
  std::vector<std::pair<std::string, bool>> claims_;
  DirectPortAccess access_{listing_.root(),
                           [this](const std::string& path, bool exclusive) { return ClaimPort(path, exclusive); }};
  LinkSettings settings_;
  tComm comm_{settings_, access_};
};

}  // namespace qv
