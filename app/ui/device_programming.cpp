/*
 * Takes a device through the questions and the optional search that come before programming, then
 * hands the work to ProgramDeviceSteps. A refusal or a failed search ends ProgramDevice with false
 * before a dialog is created. Otherwise the settings and the caller's context are gathered in one
 * request, and the steps reach the program through DialogHost, which forwards to the caller's host
 * and can divert the progress to the dialog. The result's message goes to the dialog, its summary
 * to the status bar.
 */
#include "app/ui/device_programming.h"

#include <utility>

#include "app/scripting/script_host.h"
#include "app/ui/device_search.h"
#include "model/device/device.h"
#include "model/driver/driver_directory.h"
#include "model/settings/config.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"

namespace qv::app {
namespace {

// The program's host, with the progress label shown in the dialog.
class DialogHost : public ProgramHost {
 public:
  // Neither the host nor the dialog is owned, so both must outlive this object. The dialog may be
  // null; progress then goes to the wrapped host.
  DialogHost(ProgramHost& host, ProgramDialog* dialog, std::string id)
      : host_(host), dialog_(dialog), id_(std::move(id)) {}

  const DriverDirectory* Drivers() override { return host_.Drivers(); }
  std::span<const tF6DeviceInfo> DeviceTable() override { return host_.DeviceTable(); }
  uint32_t OpenLogger(uint32_t index) override { return host_.OpenLogger(index); }
  bool PortPresent(const std::string& port) override { return host_.PortPresent(port); }
  bool ReadIdentity(uint32_t handle, std::string& record) override { return host_.ReadIdentity(handle, record); }
  void CloseLogger(uint32_t handle) override { host_.CloseLogger(handle); }
  bool ManagerEnded() override { return host_.ManagerEnded(); }
  bool SessionBusEnded() override { return host_.SessionBusEnded(); }
  void ShowDeviceManager() override { host_.ShowDeviceManager(); }
  void BringDeviceIntoView() override { host_.BringDeviceIntoView(); }
  bool SaveCompanion(const std::string& path) override { return host_.SaveCompanion(path); }
  // The dialog's label names the device; its text is the dialog's own.
  void ShowProgress(const std::string& label) override {
    if (dialog_)
      dialog_->ShowProgramming(id_);
    else
      host_.ShowProgress(label);
  }
  ScriptRunResult RunScript(const std::string& script, const std::string& argument) override {
    return host_.RunScript(script, argument);
  }

 private:
  ProgramHost& host_;
  ProgramDialog* dialog_;
  std::string id_;
};

}  // namespace

bool ProgramDevice(ProgramDeviceContext& context, tDevice* device, bool allow_skip) {
  if (!device || !context.host) return false;
  const std::string id(device->Id.text(), device->Id.length());
  // This driver leaves before a setting is read or a question asked. The result is false even
  // after the card command ran, so false alone does not mean that something failed.
  if (std::string(device->Driver.text(), device->Driver.length()) == "VOXL1") {
    if (context.write_to_card) context.write_to_card();
    return false;
  }
  ProgramRequest request;
  request.allow_skip = allow_skip;
  // Both settings are kept under the device's Id; a missing one counts as 0, which is off.
  request.skip_check = ReadSettingInteger("Devices", id, "SkipCheck", 0) != 0;
  bool prompt = ReadSettingInteger("Devices", id, "ProgramPrompt", 0) != 0;
  // The box opens only when the setting is on, and any answer but Yes ends here, before the
  // hardware is searched.
  if (prompt && CurrentUserInterface().MessageBox(
                    "Program device " + id + " with file " + context.document_caption + "?", "Confirmation",
                    MB_YESNO | MB_ICONQUESTION) != IDYES)
    return false;
  // Any result other than 1 skips the search and goes straight on to the steps.
  if (AskRememberedQuestion("UpdateQDM", kUpdateQdmQuestion, "Programming Device", true) == 1) {
    std::vector<std::string> searched;
    SearchBeside beside;
    beside.wait = context.wait_for_search;
    beside.stopped_text = SearchStoppedText(id);
    // Without drivers no search runs, and the error box below is told so by its null check.
    if (context.drivers && FindDevicePort(*context.drivers, *device, &searched, &beside)) {
      if (context.show_item) context.show_item();
    } else if (beside.stopped) {
      // A search the user stopped is tested before the general failure, so it gets a status line
      // and no error box.
      CurrentUserInterface().ShowStatusText(SearchStoppedText(id));
      return false;
    } else {
      const std::vector<std::string> present = context.drivers ? PresentPorts(*context.drivers) : std::vector<std::string>{};
      CurrentUserInterface().MessageBox(DeviceNotFoundText(id, searched, present, context.drivers != nullptr,
                                                           beside.manager_ended_at, beside.bus_ended, context.command),
                                        "Programming Device", MB_OK | MB_ICONERROR);
      return false;
    }
  }
  request.driver_temp = GetDirectory("DriverTemp");
  request.program_dir = context.program_dir;
  request.document_file = context.document_file;
  request.device_number = context.device_number;
  request.now = context.now;
  request.activate_unused = context.activate_unused;
  request.command = context.command;
  // The device table the checks read belongs to this configuration.
  request.config_handle = context.drivers ? context.drivers->ConfigHandle() : 0;
  // The dialog appears on its "Info" page and takes the messages of the steps.
  std::unique_ptr<ProgramDialog> dialog = context.create_dialog ? context.create_dialog() : nullptr;
  // Declared after the dialog and so destroyed before it, which keeps the bare pointer valid for
  // the host's whole life.
  DialogHost host(*context.host, dialog.get(), id);
  ProgramResult result = ProgramDeviceSteps(*device, request, host);
  if (dialog) {
    // The text must be in place first, because the modal call returns only once the user has
    // closed the page.
    dialog->SetMessage(result.message);
    if (!result.ok) dialog->ShowMessagesModal();
  }
  if (result.ok) CurrentUserInterface().ShowStatusText(result.summary);
  return result.ok;
}

std::string SearchStoppedText(const std::string& id) {
  return "Program Device: the search for " + id + " was stopped; nothing was programmed.";
}

// The return value becomes ran and the script's number lands in result, so check ran before
// reading result as the script's answer.
ScriptRunResult RunDriverScript(const std::string& script, const std::string& argument) {
  ScriptRunResult run;
  run.ran = RunScriptFileChecked(script, argument, run.result);
  return run;
}

}  // namespace qv::app
