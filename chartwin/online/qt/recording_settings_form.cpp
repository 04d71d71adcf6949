/*
 * Builds the dialog's controls and ties them to the presenter by object name. The presenter works
 * on the view-model alone; the binder pushes that model to the widgets and reports the user's
 * actions back. The constructor therefore keeps an order: captions into the view-model, settings
 * into the presenter, handlers, then the first push. A name has to be spelled alike in the
 * control, the view-model and the handler.
 */
#include "chartwin/online/qt/recording_settings_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/qt/modal_display.h"
#include "model/ui/ui_services.h"

namespace qv::chartwin {

// The presenter keeps the address of settings, so the options must outlive the form. The presenter
// and the binder both refer to view_, which is why the class declares it before them.
TOnlineDataForm::TOnlineDataForm(tOnlineRecordingOptions& settings, QWidget* parent)
    : QDialog(parent), binder_(*this, view_) {
  setWindowTitle("Recording Settings");
  auto* layout = new QVBoxLayout(this);
  // The binder shows the view-model's texts: each caption goes there too, or the first push would
  // clear it.
  auto check = [this](const char* name, const char* caption) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), this);
    box->setObjectName(name);
    view_[name].text = caption;
    return box;
  };
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    return e;
  };
  auto* mode = new QGroupBox("Recording Mode", this);
  auto* mode_grid = new QGridLayout(mode);
  // The grids have three columns: check box, value and unit. A box without a value spans all
  // three.
  mode_grid->addWidget(check("RingBufferCheckBox", "&Ringbuffer"), 0, 0, 1, 3);
  mode_grid->addWidget(check("InterruptCurveCheckBox", "&Interrupt curve on missing samples"), 1, 0, 1, 3);
  mode_grid->addWidget(check("UseMaxSampleCountCheckBox", "&Max. Duration:"), 2, 0);
  mode_grid->addWidget(edit("MaxSamples"), 2, 1);
  mode_grid->addWidget(new QLabel("s", mode), 2, 2);
  mode_grid->addWidget(check("UseMaxMemSizeCheckBox", "Ma&x. Size:"), 3, 0);
  mode_grid->addWidget(edit("MaxMemSize"), 3, 1);
  mode_grid->addWidget(new QLabel("KB", mode), 3, 2);
  layout->addWidget(mode);
  auto* rates = new QGroupBox("Sample rate/Refresh rate", this);
  auto* rate_grid = new QGridLayout(rates);
  rate_grid->addWidget(check("SyncCheckBox", "S&ynchronous samples (if possible)"), 0, 0, 1, 3);
  rate_grid->addWidget(check("AsyncCheckBox", "&Asynchronous Sample Rate:"), 1, 0);
  rate_grid->addWidget(edit("AsyncRate"), 1, 1);
  rate_grid->addWidget(new QLabel("ms", rates), 1, 2);
  rate_grid->addWidget(check("UpdateSlotCheckBox", "&Slot Update:"), 2, 0);
  rate_grid->addWidget(edit("SlotRefreshRate"), 2, 1);
  rate_grid->addWidget(new QLabel("ms", rates), 2, 2);
  rate_grid->addWidget(check("UpdateCurveCheckBox", "&Curve Update:"), 3, 0);
  rate_grid->addWidget(edit("CurveRefreshRate"), 3, 1);
  rate_grid->addWidget(new QLabel("ms", rates), 3, 2);
  rate_grid->addWidget(check("BackgroundCheckBox", "Update Curve and Slots only in &Background"), 4, 0, 1, 3);
  layout->addWidget(rates);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("Button1");
  view_["OK"].text = "OK";
  // The default mark is set on the button and in the view-model alike; change both together.
  view_["OK"].is_default = true;
  view_["Button1"].text = "Cancel";
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  // Settings has to be set before FormShow, so that the presenter has the options at hand when the
  // form is filled.
  presenter_.Settings = &settings;
  presenter_.FormShow();
  // These five boxes have rules that reach other controls: unticking the duration limit, for
  // instance, ticks the size limit.
  binder_.OnUser("AsyncCheckBox", [this] { presenter_.AsyncCheckBoxClick(); });
  binder_.OnUser("UpdateSlotCheckBox", [this] { presenter_.UpdateSlotCheckBoxClick(); });
  binder_.OnUser("UpdateCurveCheckBox", [this] { presenter_.UpdateCurveCheckBoxClick(); });
  binder_.OnUser("UseMaxSampleCountCheckBox", [this] { presenter_.UseMaxSampleCountCheckBoxClick(); });
  binder_.OnUser("UseMaxMemSizeCheckBox", [this] { presenter_.UseMaxMemSizeCheckBoxClick(); });
  // These controls have no rule to run on a change, yet they are registered with the binder like
  // the ones above.
  for (const char* name : {"RingBufferCheckBox", "InterruptCurveCheckBox", "SyncCheckBox", "BackgroundCheckBox",
                           "MaxSamples", "MaxMemSize", "AsyncRate", "SlotRefreshRate", "CurveRefreshRate"}) {
    binder_.OnUser(name, [] {});
  }
  // The push comes first, so that the form behind the message box already shows the state the
  // presenter left.
  presenter_.ShowError = [this](const std::string& text, const std::string& caption) {
    binder_.Push();
    CurrentUserInterface().MessageBox(text, caption, MB_OK | MB_ICONERROR);
  };
  // A false result keeps the dialog open, with the entries still there to correct.
  binder_.OnUser("OK", [this] {
    if (presenter_.OKClick()) accept();
  });
  binder_.OnUser("Button1", [this] { reject(); });
  // Brings the captions and everything FormShow set to the widgets before the dialog is first
  // shown.
  binder_.Push();
}

// The form lives only for this call, so Changed is read before it goes. The answer comes from the
// presenter and not from the dialog's result code.
bool TOnlineDataForm::Edit(tOnlineRecordingOptions& settings, QWidget* parent) {
  TOnlineDataForm form(settings, parent);
  gui::ExecModal(form);
  return form.Presenter().Changed;
}

}  // namespace qv::chartwin
