/*
 * Ties the device handlers of documents to one driver directory: reading first creates a device
 * through AddDevice and then fills it through ReadDeviceSettings, while writing takes the device
 * straight from its tree node.
 */
#include "model/devicerecord/document_devices.h"

#include "model/devicerecord/device_record.h"
#include "model/driver/add_device.h"

namespace qv {

DocumentHooks DeviceDocumentHooks(const DriverDirectory& drivers) {
  DocumentHooks hooks;
  hooks.AddDevice = [&drivers](Document& document, const std::string& driver_id) {
    return AddDevice(document, drivers, driver_id);
  };
  hooks.ReadDeviceSettings = [](TffObject& object, Document& document, TreeNode* node) {
    return ReadDeviceSettings(object, document, node);
  };
  hooks.WriteDeviceSettings = [](TffObject& object, TreeNode* node) {
    // A null node, or one whose data is not a tDevice, makes the handler return false with nothing
    // written.
    const auto* device = node ? dynamic_cast<const tDevice*>(node->Data()) : nullptr;
    return device && WriteDeviceSettings(object, *device);
  };
  return hooks;
}

}  // namespace qv
