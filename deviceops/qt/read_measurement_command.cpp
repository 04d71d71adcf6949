/*
 * Joins the read-measurement window to a logger client, the driver directory and the main window's
 * callbacks, and shows it modally.
 */
#include "deviceops/qt/read_measurement_command.h"

#include "deviceops/qdm/qdm_logger_client.h"
#include "deviceops/qt/read_measurement_form.h"
#include "deviceops/readout/auto_calc.h"

namespace qv {

void ExecReadMeasurementForm(DriverDirectory& directory, const tReadMeasurementWindowServices& services,
                             QWidget* owner) {
  // Declared before the form, whose controller uses it and whose destructor still closes the
  // device.
  QdmLoggerClient client;
  tReadMeasurementHooks hooks;
  hooks.CloseDocumentWindow = services.CloseDocumentWindow;
  hooks.OpenDocument = services.OpenDocument;
  hooks.RunAutoCalc = [find = services.FindDocument](const std::string& file) {
    tAutoCalcServices auto_calc;
    auto_calc.find_document = find;
    RunAutoCalc(file, auto_calc);
  };
  hooks.SearchHardware = [&directory](DriverDirectory::SearchDone done) {
    directory.StartSearchHardware(std::move(done));
  };
  TDevReadMeasurementForm form(directory, client, hooks, owner);
  // Not one of the hooks, so it is set on the controller itself, after the constructor has already
  // run FormCreate.
  form.controller().ScriptRunner = services.RunScript;
  form.ExecModal();
}

}  // namespace qv
