// The refresh of a document's port choice after the device manager reported a change of its ports
// and devices: the device page's port box offers "offline" and every port where a device that may
// stand for the selected node's device is connected, and keeps (or gets back) the port the user
// chose last.
#pragma once

#include <string>

#include "model/document/document.h"
#include "model/driver/driver_directory.h"

namespace qv {

// A list box or combo box of texts, as the refresh sees it.
class PortListControl {
 public:
  virtual ~PortListControl() = default;
  virtual std::string Text() const = 0;  // the shown text
  virtual int ItemIndex() const = 0;     // -1: nothing selected
  virtual void SetItemIndex(int index) = 0;
  virtual int Count() const = 0;
  virtual void Clear() = 0;
  virtual void Add(const std::string& text) = 0;
};

// Resource text 1042: the port box's first entry.
inline constexpr const char* kOfflinePort = "offline";

// Refreshes after a change of the device manager's table, which drivers.UpdateDeviceList has read:
// the import dialog's list (when open) takes over the add-device dialog's lines with no selection;
// the document's first device forgets its last programming, unless reported_config, the handle that
// the manager's notification names (0: no notification), is the configuration that programming saw:
// that notification reports a change the programming already knew, such as the one its own search
// caused. Then, when the selected node belongs to a device, device_port is refilled. A real port
// chosen in it is remembered in the document's LastPortName; with "offline" chosen the remembered
// port is selected again once it is offered.
void UpdateDevicePortList(Document& document, const DriverDirectory& drivers, PortListControl* device_port,
                          PortListControl* import_list = nullptr, uint32_t reported_config = 0);

}  // namespace qv
