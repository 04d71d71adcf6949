#include "app/ui/qt/script_device_host.h"

#include "app/scripting/handle_table.h"
#include "app/ui/qt/main_form.h"
#include "deviceops/qdm/qdm_logger_client.h"
#include "deviceops/qt/read_measurement_form.h"
#include "model/driver/driver_directory.h"

namespace qv::app {
namespace {

// The client comes first, so that it outlives the dialog that reads through it.
struct ClientHolder {
  QdmLoggerClient client;
};

// A read-out dialog a script holds. Its owner, the main window, destroys it at the latest; its
// handle ends with it.
class ScriptReadOutForm : private ClientHolder, public TDevReadMeasurementForm, public ScriptReadOutDialog {
 public:
  ScriptReadOutForm(DriverDirectory& drivers, QWidget* owner)
      : TDevReadMeasurementForm(drivers, client, Hooks(drivers), owner) {}
  ~ScriptReadOutForm() override { ScriptHandles().Forget(static_cast<ScriptReadOutDialog*>(this)); }

  TDevReadMeasurementController& Controller() override { return controller(); }
  LoggerClient& Client() override { return client; }
  void ShowState() override { Push(); }

 private:
  static tReadMeasurementHooks Hooks(DriverDirectory& drivers) {
    tReadMeasurementHooks hooks;
    // A script waits for the search it asked for.
    hooks.SearchHardware = [&drivers](const DriverDirectory::SearchDone& done) { done(SearchReport::OfPresentPorts(drivers.SearchHardware())); };
    return hooks;
  }
};

}  // namespace

Document* MainFormDeviceHost::ActiveDocument() {
  editor::TMDIChild* child = form_.ActiveDocument();
  return child ? &child->document() : nullptr;
}

bool MainFormDeviceHost::ProgramDevice(TreeNode* device_node) {
  editor::TMDIChild* child = form_.ActiveDocument();
  return child && form_.ProgramDevice(*child, device_node, false);
}

bool MainFormDeviceHost::CalibrateDevice(TreeNode* device_node, bool offer_reprogram) {
  // The main window's calibration: the device is programmed first when it has not been; the check
  // box that offers to program it again afterwards is shown only when the script asks for it.
  editor::TMDIChild* child = form_.ActiveDocument();
  return child && form_.CalibrateDevice(*child, device_node, offer_reprogram);
}

ScriptReadOutDialog* MainFormDeviceHost::CreateReadOutDialog() {
  if (!drivers_) return nullptr;
  return new ScriptReadOutForm(*drivers_, &form_);
}

void MainFormDeviceHost::DestroyReadOutDialog(ScriptReadOutDialog* dialog) {
  delete dynamic_cast<ScriptReadOutForm*>(dialog);
}

}  // namespace qv::app
