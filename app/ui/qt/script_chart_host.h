// Host function 22 of the module "KORAX": chart windows for scripts. Mode 1 opens the online chart of
// the active document's device (nothing when its programming fails), mode 2 the offline chart of all
// its measurements with the call's further values handed to the window's command entry; either keeps
// the script's event function in the window and shows it modally (the online one without its main
// menu, the offline one without "&Recording" and "C&lose File"). Mode 3
// closes it; any other mode hands its further values to the open window (so that an event function
// can drive it). The window is shown through gui::ShowModal.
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
