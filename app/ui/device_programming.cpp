#include "app/ui/device_programming.h"

#include "app/scripting/script_host.h"
#include "app/ui/device_search.h"
#include "model/device/device.h"
#include "model/settings/config.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"

namespace qv::app {

bool ProgramDevice(ProgramDeviceContext& context, tDevice* device, bool allow_skip) {
  if (!device || !context.host) return false;
  const std::string id(device->Id.text(), device->Id.length());
  if (std::string(device->Driver.text(), device->Driver.length()) == "VOXL1") {
    if (context.write_to_card) context.write_to_card();
    return false;
  }
  ProgramRequest request;
  request.allow_skip = allow_skip;
  request.skip_check = ReadSettingInteger("Devices", id, "SkipCheck", 0) != 0;
  bool prompt = ReadSettingInteger("Devices", id, "ProgramPrompt", 0) != 0;
  if (prompt && CurrentUserInterface().MessageBox(
                    "Program device " + id + " with file " + context.document_caption + "?", "Confirmation",
                    MB_YESNO | MB_ICONQUESTION) != IDYES)
    return false;
  if (AskRememberedQuestion("UpdateQDM", kUpdateQdmQuestion, "Programming Device", true) == 1) {
    if (context.drivers && FindDevicePort(*context.drivers, *device)) {
      if (context.show_item) context.show_item();
    } else {
      CurrentUserInterface().MessageBox(id + " not found!", "Programming Device", MB_OK | MB_ICONERROR);
      return false;
    }
  }
  request.driver_temp = GetDirectory("DriverTemp");
  request.program_dir = context.program_dir;
  request.document_file = context.document_file;
  request.device_number = context.device_number;
  request.now = context.now;
  ProgramResult result = ProgramDeviceSteps(*device, request, *context.host);
  if (!result.ok && context.show_messages) context.show_messages(result.message);
  return result.ok;
}

ScriptRunResult RunDriverScript(const std::string& script, const std::string& argument) {
  ScriptRunResult run;
  run.ran = RunScriptFileChecked(script, argument, run.result);
  return run;
}

}  // namespace qv::app
