// qv_spti: the SCSI pass-through service on the system's SCSI nodes (spti_service.h).
#include "devaccess/spti/sg_io_device.h"
#include "devaccess/spti/spti_service.h"
#include "devaccess/spti/volume_eject.h"

int main(int argc, char** argv) {
  qv::spti::SystemVolumeEjector ejector(qv::SystemScsiNodes());
  return qv::spti::SptiMain(argc, argv, qv::SystemScsiNodes(), ejector);
}
