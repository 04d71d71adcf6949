// The pass-through service program on simulated SCSI nodes, for tests that run the service as a
// process. Its nodes:
// - /dev/sg1: a logger of the maker, whose memory holds the bytes SimulatedServiceMemory gives;
// - /dev/sg2: a disk of another vendor;
// - /dev/sg3: a device whose vendor is "QUORVIKX" (the maker's name without its blank);
// - every other path: no node.
#include "devaccess/spti/spti_service.h"
#include "testing/simulated_service_nodes.h"
#include "devaccess/spti/volume_eject.h"

int main(int argc, char** argv) {
  qv::testing::SimulatedServiceNodes simulated;
  qv::spti::SystemVolumeEjector ejector(simulated.nodes);
  return qv::spti::SptiMain(argc, argv, simulated.nodes, ejector);
}
