#include "app/ui/qt/program_device_host.h"

#include <QTreeView>

#include <optional>

#include "app/ui/device_programming.h"
#include "editor/window/qt/document_tree_model.h"
#include "editor/window/qt/document_window.h"
#include "devclient/qdm_client.h"
#include "devclient/qdm_client_util.h"
#include "model/base/tree_node.h"
#include "model/device/device.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/ui/ui_services.h"

namespace qv::app {

std::span<const tF6DeviceInfo> QdmProgramHost::DeviceTable() {
  // The opening that follows belongs to the manager whose table this is: an end before, which a
  // search may have met and got over, is none of its concern.
  manager_ends_seen_ = QdmManagerEndCount();
  return QdmDeviceTable();
}

QdmProgramHost::QdmProgramHost(DriverDirectory* drivers, Document& document, TreeNode* device_node,
                               editor::TMDIChild* window)
    : drivers_(drivers),
      document_(document),
      device_node_(device_node),
      window_(window),
      manager_ends_seen_(QdmManagerEndCount()) {}

uint32_t QdmProgramHost::OpenLogger(uint32_t index) { return QdmDevOpenCountingEnds(index, manager_ends_seen_); }

bool QdmProgramHost::ManagerEnded() { return QdmManagerEndCount() != manager_ends_seen_; }

bool QdmProgramHost::SessionBusEnded() { return QdmSessionBusEnded(); }

namespace {

// Whether the manager's port names (mode 0: present ports, 1: all) hold the port; nullopt when they
// cannot be read.
std::optional<bool> ManagerListsPort(int32_t mode, const std::string& port) {
  std::string names;
  if (!QdmReceive(names, [mode](tbSimpleString** out) { return QdmGetPortNames(mode, out); })) return std::nullopt;
  // Each name with its terminating zero, an empty name at the end.
  for (size_t at = 0; at < names.size() && names[at] != '\0'; at = names.find('\0', at) + 1)
    if (names.compare(at, names.find('\0', at) - at, port) == 0) return true;
  return false;
}

}  // namespace

bool QdmProgramHost::PortPresent(const std::string& port) {
  if (ManagerListsPort(0, port).value_or(true)) return true;
  return !ManagerListsPort(1, port).value_or(false);
}

bool QdmProgramHost::ReadIdentity(uint32_t handle, std::string& record) {
  return QdmReceive(record, [&](tbSimpleString** out) { return QdmDevReadInfo(handle, out); });
}

void QdmProgramHost::CloseLogger(uint32_t handle) { QdmDevClose(handle); }

void QdmProgramHost::ShowDeviceManager() { QdmControl(1, 0); }

void QdmProgramHost::BringDeviceIntoView() {
  if (window_)
    app::BringDeviceIntoView(*window_, device_node_);
  else if (device_node_)
    document_.Select(device_node_);
}

void BringDeviceIntoView(editor::TMDIChild& window, TreeNode* node) {
  if (!node) return;
  QTreeView* tree = window.Tree();
  auto* model = static_cast<editor::DocumentTreeModel*>(tree->model());
  if (node->Parent()) tree->expand(model->IndexOf(node->Parent()));
  // The tree's current node is the document's selection; moving it shows the node's page.
  tree->setCurrentIndex(model->IndexOf(node));
  gui::ViewModel& view = window.core().View();
  view["DevicePageControl"].text = "DeviceGeneral";
  view.focus = "DevicePort";
  window.Refresh();
}

bool QdmProgramHost::SaveCompanion(const std::string& path) { return SaveToFile(document_, path, false); }

void QdmProgramHost::ShowProgress(const std::string& label) { CurrentUserInterface().ShowStatusText(label); }

ScriptRunResult QdmProgramHost::RunScript(const std::string& script, const std::string& argument) {
  ScriptRunResult run = RunDriverScript(script, argument);
  CurrentUserInterface().ShowStatusText("");
  return run;
}

TreeNode* DeviceNode(const Document& document, const tDevice* device) {
  TreeNode* root = document.DevicesRoot();
  for (size_t i = 0; root && device && i < root->ChildCount(); ++i)
    if (root->Child(i)->Data() == device) return root->Child(i);
  return nullptr;
}

uint32_t DeviceNumber(const Document& document, const tDevice* device) {
  TreeNode* root = document.DevicesRoot();
  for (size_t i = 0; root && device && i < root->ChildCount(); ++i)
    if (root->Child(i)->Data() == device) return static_cast<uint32_t>(i);
  return 0;
}

}  // namespace qv::app
