// The simulated nodes of the test service program (qv_spti_simulated): tests that talk to it build
// the same set to know what it holds.
#pragma once

#include <string>

#include "devman/link/pelix_device.h"
#include "testing/simulated_logger.h"
#include "testing/simulated_scsi_target.h"

namespace qv::testing {

inline std::string SimulatedServiceMemory() {
  std::string bytes(1 << 16, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 253) & 0xFF);
  return bytes;
}

struct SimulatedServiceNodes {
  SimulatedLogger logger;
  SimulatedLogger other_logger;
  SimulatedScsiTarget logger_target{logger};
  SimulatedScsiTarget other_vendor{other_logger};
  SimulatedScsiTarget almost_maker{other_logger};
  SimulatedScsiNodes nodes;

  SimulatedServiceNodes() {
    logger.SetMemory(SimulatedServiceMemory());
    other_vendor.SetInquiry("OTHERCO ", "DISK            ");
    almost_maker.SetInquiry("QUORVIKX", kPelixProduct);
    nodes.Add("/dev/sg1", logger_target);
    nodes.Add("/dev/sg2", other_vendor);
    nodes.Add("/dev/sg3", almost_maker);
  }
};

}  // namespace qv::testing
