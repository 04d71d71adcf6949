/*
 * Builds the wave form dialog's widgets and ties them to the presenter's view through a binder,
 * and supplies the player that sounds a finished file. Control names link the two sides: the
 * presenter fills and reads the view, and the binder's Push brings the view's state to the
 * widgets. The player checks for an audio output at each Play and reports a missing one as text,
 * so the caller can tell the user.
 */
#include "chartwin/sound/qt/chart_sound_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#ifdef QV_HAVE_QT_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#endif

#include "gui/qt/binder.h"
#include "gui/qt/modal_display.h"

namespace qv::chartwin {

// The form keeps only a reference to the presenter, which must outlive it. Each object name set
// here must equal the key the presenter uses in its view.
TWaveForm::TWaveForm(WaveFormPresenter& presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter), binder_(*this, presenter.View()) {
  setObjectName("TWaveForm");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto* scale = new QLineEdit(this);
  scale->setObjectName("ScaleEdit");
  auto* scale_label = new QLabel("&Transform: ", this);
  scale_label->setBuddy(scale);
  auto* unit = new QLabel(this);
  unit->setObjectName("UserUnit");
  grid->addWidget(scale_label, 0, 0);
  grid->addWidget(scale, 0, 1);
  grid->addWidget(unit, 0, 2);
  auto* wave_form = new QComboBox(this);
  wave_form->setObjectName("WaveFormComboBox");
  auto* wave_form_label = new QLabel("Wave &form:", this);
  wave_form_label->setBuddy(wave_form);
  grid->addWidget(wave_form_label, 1, 0);
  grid->addWidget(wave_form, 1, 1, 1, 2);
  auto* rate = new QComboBox(this);
  rate->setObjectName("SampleRateComboBox");
  rate->setEditable(true);
  // A typed rate stays in the edit field and does not join the list when Enter is pressed.
  rate->setInsertPolicy(QComboBox::NoInsert);
  auto* rate_label = new QLabel("Sample &rate:", this);
  rate_label->setBuddy(rate);
  grid->addWidget(rate_label, 2, 0);
  grid->addWidget(rate, 2, 1, 1, 2);
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OkButton");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("CancelButton");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  // Edits need no action of their own, because the presenter reads the values only on OK.
  for (const char* name : {"ScaleEdit", "WaveFormComboBox", "SampleRateComboBox"}) binder_.OnUser(name, [] {});
  binder_.OnUser("OkButton", [this] {
    if (presenter_.OkClick()) {
      accept();
    } else {
      // A refused entry leaves the dialog open; the push shows what OkClick changed in the view,
      // such as the red field and the focus.
      binder_.Push();
    }
  });
  binder_.OnUser("CancelButton", [this] { reject(); });
  binder_.Push();
}

bool TWaveForm::Edit(WaveFormPresenter& presenter, QWidget* parent) {
  // The form lives only for this call; what OK read stays in the presenter.
  TWaveForm form(presenter, parent);
  return gui::ExecModal(form) == QDialog::Accepted;
}

namespace {

constexpr const char* kNoAudioText =
    "The sound cannot be played: this computer has no audio output. \"Save Sound...\" in the Curve menu writes it "
    "into a file.";

#ifdef QV_HAVE_QT_MULTIMEDIA
class QtSoundPlayer : public SoundPlayer {
 public:
  bool Play(const std::string& file, bool loop, std::string* error) override {
    // Without an output the effect would play into nothing.
    if (QMediaDevices::audioOutputs().isEmpty()) {
      if (error) *error = kNoAudioText;
      return false;
    }
    // Made on first use: tests and windows that never sound open no audio output.
    if (!effect_) effect_ = std::make_unique<QSoundEffect>();
    // The one effect is reused, so a sound still running ends before the source changes.
    effect_->stop();
    effect_->setSource(QUrl::fromLocalFile(gui::Binder::FileNameToQString(file)));
    effect_->setLoopCount(loop ? QSoundEffect::Infinite : 1);
    effect_->play();
    return true;
  }
  void Stop() override {
    // Before the first successful Play there is no effect and nothing to stop.
    if (effect_) effect_->stop();
  }

 private:
  std::unique_ptr<QSoundEffect> effect_;
};
#else
// A build without Qt Multimedia writes the sound file but cannot play it.
class QtSoundPlayer : public SoundPlayer {
 public:
  bool Play(const std::string&, bool, std::string* error) override {
    if (error) *error = kNoAudioText;
    return false;
  }
  void Stop() override {}
};
#endif

}  // namespace

std::unique_ptr<SoundPlayer> MakeSoundPlayer() { return std::make_unique<QtSoundPlayer>(); }

}  // namespace qv::chartwin
