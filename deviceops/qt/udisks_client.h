// udisks2, the desktop's disk service, on the system bus: what the card eject needs of it (the
// block device of a volume with its file system and drive, unmounting, ejecting, powering off).
#pragma once

#include "deviceops/card/card_eject.h"

namespace qv {

class QtUDisksClient : public UDisksClient {
 public:
  std::optional<Block> Find(const std::string& device) override;
  bool Unmount(const std::string& block_object) override;
  bool Eject(const std::string& drive_object) override;
  bool PowerOff(const std::string& drive_object) override;
};

}  // namespace qv
