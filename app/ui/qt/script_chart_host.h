// Host function 22 of the module "KORAX": chart windows for scripts. Mode 2 opens the offline chart
// of the active document's measurements, hands the call's further values to the window's command
// entry, keeps the script's event function in it and shows it modally; mode 3 closes it; any other
// mode hands its further values to the open window (so that an event function can drive it). The
// window is shown through gui::ShowModal.
#pragma once

namespace qv::app {

class TMainForm;

// Installs function 22 over the main window for the life of the scope.
class ChartFunctionsScope {
 public:
  explicit ChartFunctionsScope(TMainForm& form);
  ~ChartFunctionsScope();
  ChartFunctionsScope(const ChartFunctionsScope&) = delete;
  ChartFunctionsScope& operator=(const ChartFunctionsScope&) = delete;
};

}  // namespace qv::app
