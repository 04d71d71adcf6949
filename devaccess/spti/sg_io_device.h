// The system's SCSI pass-through: SG_IO on SCSI-generic nodes (/dev/sg*) and SCSI disk nodes
// (/dev/sd*). Vendor commands need CAP_SYS_RAWIO; a process without it asks the pass-through service.
#pragma once

#include <sys/types.h>

#include <string>

#include "devaccess/spti/scsi_device.h"

namespace qv {

// True for a character device of the SCSI-generic driver or a block device of a SCSI disk.
bool IsScsiNode(mode_t mode, dev_t device);

class SgIoNodes : public ScsiNodes {
 public:
  // sysfs_root is "/sys" on a real system; tests point it at a tree of their own.
  explicit SgIoNodes(std::string sysfs_root = "/sys", std::string dev_root = "/dev");
  // The SCSI-generic nodes whose device hangs below a USB controller, by number.
  std::vector<std::string> UsbStorageNodes() override;
  std::unique_ptr<ScsiDevice> Open(const std::string& path) override;

 private:
  std::string sysfs_root_;
  std::string dev_root_;
};

// The process's view of the system's nodes.
SgIoNodes& SystemScsiNodes();

// True when the process may send any SCSI command itself (CAP_SYS_RAWIO in its effective set).
bool ProcessHasRawScsiAccess();

}  // namespace qv
