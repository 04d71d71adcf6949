// The window of "GPS-Settings for GARMIN-Receiver": a thin Qt form over GpsSettingsPresenter. The
// resolution list recomputes on every choice, the two reference edits when the user leaves them,
// OK recomputes and closes with 1, Cancel and Esc close with 2. A refused reference turns red and
// keeps the dialog open.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "deviceops/gps/gps_settings.h"

namespace qv {

namespace gui {
class Binder;
}

class TGPS : public QDialog {
  Q_OBJECT

 public:
  TGPS(GpsSettingsPresenter& presenter, QWidget* owner = nullptr);
  ~TGPS() override;

  // Shows the window modally (gui::ExecModal) and returns its result.
  int ShowModal();

 protected:
  void reject() override;

 private:
  // Runs a handler of the presenter with the user's texts and shows the result.
  void Handle(const std::function<void()>& handler);

  GpsSettingsPresenter& presenter_;
  std::unique_ptr<gui::Binder> binder_;
};

// Shows the settings dialog over the owner and returns its modal result (1 OK, 2 Cancel).
int32_t ShowGpsSettingsDialog(GpsSettingsPresenter& presenter, QWidget* owner);

}  // namespace qv
