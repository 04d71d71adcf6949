// HidInterfaces of the machine through hidapi's hidraw back end: the /dev/hidraw* nodes.
#pragma once

#include "devaccess/hidclock/hid_interfaces.h"

namespace qv::hidclock {

class HidrawInterfaces : public HidInterfaces {
 public:
  HidrawInterfaces();
  ~HidrawInterfaces() override;
  HidrawInterfaces(const HidrawInterfaces&) = delete;
  HidrawInterfaces& operator=(const HidrawInterfaces&) = delete;

  bool Enumerate(std::vector<std::string>& paths) override;
  std::unique_ptr<HidConnection> Open(const std::string& path) override;

 private:
  bool initialised_ = false;
};

}  // namespace qv::hidclock
