// The recording settings dialog ("Recording Settings"): a thin form over RecordingSettingsPresenter.
// Controls by object name: "RingBufferCheckBox", "InterruptCurveCheckBox" (hidden),
// "UseMaxSampleCountCheckBox" with "MaxSamples", "UseMaxMemSizeCheckBox" with "MaxMemSize",
// "SyncCheckBox", "AsyncCheckBox" with "AsyncRate", "UpdateSlotCheckBox" with "SlotRefreshRate",
// "UpdateCurveCheckBox" with "CurveRefreshRate", "BackgroundCheckBox", "OK" and "Button1" (Cancel).
#pragma once

#include <QDialog>

#include "chartwin/online/recording_settings_presenter.h"
#include "gui/qt/binder.h"

namespace qv::chartwin {

class TOnlineDataForm : public QDialog {
 public:
  explicit TOnlineDataForm(tOnlineRecordingOptions& settings, QWidget* parent = nullptr);
  RecordingSettingsPresenter& Presenter() { return presenter_; }
  // Shows the dialog modally; true when OK changed the settings.
  static bool Edit(tOnlineRecordingOptions& settings, QWidget* parent);

 private:
  gui::ViewModel view_;
  RecordingSettingsPresenter presenter_{view_};
  gui::Binder binder_;
};

}  // namespace qv::chartwin
