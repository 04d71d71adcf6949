// The program's side of programming a device: the client library's device table and logger access,
// the device manager's window, the document's companion copy and the driver scripts run by the
// script host.
#pragma once

#include <string>

#include "deviceops/paramfile/program_device.h"

namespace qv {
class Document;
class DriverDirectory;
class TreeNode;
class tDevice;
}  // namespace qv

namespace qv::editor {
class TMDIChild;
}

namespace qv::app {

class QdmProgramHost : public ProgramHost {
 public:
  // window: the document's window, in which the device is brought into view; null selects the node
  // in the document only.
  QdmProgramHost(DriverDirectory* drivers, Document& document, TreeNode* device_node,
                 editor::TMDIChild* window = nullptr);

  const DriverDirectory* Drivers() override { return drivers_; }
  std::span<const tF6DeviceInfo> DeviceTable() override;
  uint32_t OpenLogger(uint32_t index) override;
  bool PortPresent(const std::string& port) override;
  bool ReadIdentity(uint32_t handle, std::string& record) override;
  void CloseLogger(uint32_t handle) override;
  bool ManagerEnded() override;
  bool SessionBusEnded() override;
  void ShowDeviceManager() override;
  void BringDeviceIntoView() override;
  bool SaveCompanion(const std::string& path) override;
  void ShowProgress(const std::string& label) override;
  ScriptRunResult RunScript(const std::string& script, const std::string& argument) override;

 private:
  DriverDirectory* drivers_;
  Document& document_;
  TreeNode* device_node_;
  editor::TMDIChild* window_;
  // The client library's count of ended managers that this programming has taken into account: when
  // it read the device table, then before the last opening of the logger that worked.
  uint32_t manager_ends_seen_;
};

// Brings the node into view in the document window: expands its parent, makes it the tree's current
// node (which shows its page), brings the device page's "General" tab forward and puts the focus on
// the port box.
void BringDeviceIntoView(editor::TMDIChild& window, TreeNode* node);

// The device's node below the document's "Devices" root, or null.
TreeNode* DeviceNode(const Document& document, const tDevice* device);
// The position of the device among the document's devices; 0 when it is not there.
uint32_t DeviceNumber(const Document& document, const tDevice* device);

}  // namespace qv::app
