// The main window's side of the scripts' device functions: the active document window's devices,
// programming and calibrating them with the main window's commands, and read-out dialogs owned by
// the main window that scripts drive without showing them.
#pragma once

#include "app/scripting/devices/device_functions.h"

namespace qv {
class DriverDirectory;
}

namespace qv::app {

class TMainForm;

class MainFormDeviceHost : public ScriptDeviceHost {
 public:
  // drivers: the add-device dialog's lists that read-out dialogs take their loggers from; null
  // where there is no device manager, and then no read-out dialog is made.
  MainFormDeviceHost(TMainForm& form, DriverDirectory* drivers) : form_(form), drivers_(drivers) {}

  Document* ActiveDocument() override;
  bool ProgramDevice(TreeNode* device_node) override;
  bool CalibrateDevice(TreeNode* device_node, bool offer_reprogram) override;
  ScriptReadOutDialog* CreateReadOutDialog() override;
  void DestroyReadOutDialog(ScriptReadOutDialog* dialog) override;

 private:
  TMainForm& form_;
  DriverDirectory* drivers_;
};

}  // namespace qv::app
