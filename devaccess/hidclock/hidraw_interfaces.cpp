#include "devaccess/hidclock/hidraw_interfaces.h"

#include <hidapi.h>

#include <algorithm>

namespace qv::hidclock {
namespace {

class HidrawConnection : public HidConnection {
 public:
  explicit HidrawConnection(hid_device* device) : device_(device) {}
  ~HidrawConnection() override { hid_close(device_); }
  HidrawConnection(const HidrawConnection&) = delete;
  HidrawConnection& operator=(const HidrawConnection&) = delete;

  bool GetAttributes(HidAttributes& attributes) override {
    // Owned by the device object; freed by hid_close.
    const hid_device_info* info = hid_get_device_info(device_);
    if (!info) return false;
    attributes.VendorID = info->vendor_id;
    attributes.ProductID = info->product_id;
    attributes.VersionNumber = info->release_number;
    return true;
  }

  bool GetString(HidString which, int index, wchar_t* buffer, size_t length) override {
    int result = -1;
    switch (which) {
      case HidString::Manufacturer:
        result = hid_get_manufacturer_string(device_, buffer, length);
        break;
      case HidString::Product:
        result = hid_get_product_string(device_, buffer, length);
        break;
      case HidString::SerialNumber:
        result = hid_get_serial_number_string(device_, buffer, length);
        break;
      case HidString::Indexed:
        result = hid_get_indexed_string(device_, index, buffer, length);
        break;
    }
    return result == 0;
  }

  bool SetOutputReport(const uint8_t* report, size_t length) override {
    // A write to the hidraw node is one output report, report ID first; the kernel sends it on the
    // device's interrupt OUT endpoint or, without one, as a SET_REPORT request. It counts as
    // accepted only when all of it went.
    const int written = hid_write(device_, report, length);
    return written >= 0 && static_cast<size_t>(written) == length;
  }

 private:
  hid_device* device_;
};

}  // namespace

HidrawInterfaces::HidrawInterfaces() : initialised_(hid_init() == 0) {}

HidrawInterfaces::~HidrawInterfaces() {
  if (initialised_) hid_exit();
}

bool HidrawInterfaces::Enumerate(std::vector<std::string>& paths) {
  if (!initialised_) return false;
  // Vendor and product 0 list every device. The back end lists a device once for each of its
  // top-level collections, all with the same node, so each path is taken once.
  hid_device_info* list = hid_enumerate(0, 0);
  for (const hid_device_info* info = list; info; info = info->next) {
    if (!info->path) continue;
    const std::string path = info->path;
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  hid_free_enumeration(list);
  return true;
}

std::unique_ptr<HidConnection> HidrawInterfaces::Open(const std::string& path) {
  if (!initialised_) return nullptr;
  hid_device* device = hid_open_path(path.c_str());
  if (!device) return nullptr;
  return std::make_unique<HidrawConnection>(device);
}

}  // namespace qv::hidclock
