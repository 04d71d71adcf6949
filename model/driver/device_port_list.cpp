#include "model/driver/device_port_list.h"

#include "model/device/device.h"

namespace qv {

void UpdateDevicePortList(Document& document, const DriverDirectory& drivers, PortListControl* device_port,
                          PortListControl* import_list, uint32_t reported_config) {
  if (import_list) {
    import_list->Clear();
    for (const std::string& line : drivers.Lines) import_list->Add(line);
    import_list->SetItemIndex(-1);
  }
  // A changed set of devices may mean another logger: program the first device afresh next time. A
  // notification of the very configuration the programming read its devices from came too late to
  // say anything new.
  if (tDevice* first = document.GetFirstDevice()) {
    if (reported_config == 0 || first->LastProgramConfig != reported_config) first->LastProgramTime = 0.0;
  }

  const tDevice* device = document.GetDevice(document.Selected());
  if (!device || !device_port) return;

  std::string wanted = device_port->Text();
  if (device_port->ItemIndex() >= 1) {
    document.LastPortName = wanted;
  } else {
    wanted = document.LastPortName;
  }

  device_port->Clear();
  device_port->Add(kOfflinePort);
  device_port->SetItemIndex(0);
  const std::string device_id(device->Id.text(), device->Id.length());
  for (const tDeviceLinkage& entry : drivers.Devices) {
    if (entry.Port.empty()) break;
    const std::string port(entry.Port.text(), entry.Port.length());
    if (!drivers.IsCompatible(std::string(entry.DriverId.text(), entry.DriverId.length()), device_id)) continue;
    device_port->Add(port);
    if (port == wanted) device_port->SetItemIndex(device_port->Count() - 1);
  }
}

}  // namespace qv
