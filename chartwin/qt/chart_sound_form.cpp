/*
 * Runs the modal dialog that edits a wave form presenter's settings, supplies the player behind
 * the SoundPlayer interface, and ties both to the chart window's sound commands. A menu command
 * calls Sound(), which creates the window's ChartSound on first use and gives it callbacks for the
 * dialog, the busy cursor and the menu state. The binder addresses the dialog's widgets by object
 * name, so a name changed here has to change wherever it is used.
 */
#include "chartwin/qt/chart_sound_form.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "chartwin/qt/chart_form.h"

#ifdef QV_HAVE_QT_MULTIMEDIA
#include <QSoundEffect>
#endif

namespace qv::chartwin {

// The widgets are created and named before the binder calls at the end, because OnUser refers to
// them by those names and the last Push fills them from the presenter's view.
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
  // A rate that is not in the list may be typed; NoInsert keeps Enter from adding it as an entry.
  rate->setEditable(true);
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

  for (const char* name : {"ScaleEdit", "WaveFormComboBox", "SampleRateComboBox"}) binder_.OnUser(name, [] {});
  // The dialog closes only when the presenter takes the values. Otherwise it stays open and the
  // view is pushed again, so that what OkClick changed in it shows.
  binder_.OnUser("OkButton", [this] {
    if (presenter_.OkClick()) {
      accept();
    } else {
      binder_.Push();
    }
  });
  binder_.OnUser("CancelButton", [this] { reject(); });
  binder_.Push();
}

// True only after OkClick has agreed; cancelling or closing the dialog gives false.
bool TWaveForm::Edit(WaveFormPresenter& presenter, QWidget* parent) {
  TWaveForm form(presenter, parent);
  return form.exec() == QDialog::Accepted;
}

namespace {

#ifdef QV_HAVE_QT_MULTIMEDIA
class QtSoundPlayer : public SoundPlayer {
 public:
  void Play(const std::string& file, bool loop) override {
    // Made on first use: tests and windows that never sound open no audio output.
    if (!effect_) effect_ = std::make_unique<QSoundEffect>();
    // One effect object serves all calls, so a sound still playing is cut off before the source
    // changes.
    effect_->stop();
    effect_->setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
    effect_->setLoopCount(loop ? QSoundEffect::Infinite : 1);
    effect_->play();
  }
  void Stop() override {
    if (effect_) effect_->stop();
  }

 private:
  std::unique_ptr<QSoundEffect> effect_;
};
#else
// A build without Qt Multimedia writes the sound file but plays nothing.
class QtSoundPlayer : public SoundPlayer {
 public:
  void Play(const std::string&, bool) override {}
  void Stop() override {}
};
#endif

}  // namespace

std::unique_ptr<SoundPlayer> MakeSoundPlayer() { return std::make_unique<QtSoundPlayer>(); }

ChartSound& TKoraxChartForm::Sound() {
  if (!sound_) {
    sound_ = std::make_shared<ChartSound>(*document_, MakeSoundPlayer());
    sound_->ShowWaveForm = [this](WaveFormPresenter& presenter) { return TWaveForm::Edit(presenter, this); };
    // Holds the chart's own cursor between Busy(true) and Busy(false). The calls have to
    // alternate: a second true would save the busy cursor as the one to restore.
    auto saved = std::make_shared<QCursor>();
    sound_->Busy = [this, saved](bool busy) {
      if (busy) {
        *saved = chart_->cursor();
        chart_->setCursor(Qt::BusyCursor);
      } else {
        chart_->setCursor(*saved);
      }
    };
    sound_->Changed = [this] {
      if (QAction* stop = MenuItem("StopSoundMenuItem")) stop->setEnabled(sound_->Playing);
      if (QAction* repeat = MenuItem("RepeatSoundMenuItem")) repeat->setChecked(sound_->Repeat);
    };
  }
  return *sound_;
}

void TKoraxChartForm::ConnectSoundCommands() {
  // Connects and enables a command if the menu has it, and passes over a missing one. The handlers
  // call Sound() only when triggered, so connecting creates no ChartSound.
  auto item = [this](const char* name, std::function<void()> handler) {
    QAction* action = MenuItem(name);
    if (action == nullptr) return;
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    action->setEnabled(true);
  };
  item("PlaySoundMenuItem", [this] { Sound().PlaySound(false); });
  item("PlaySoundAgainMenuItem", [this] { Sound().PlaySoundAgain(); });
  item("StopSoundMenuItem", [this] { Sound().StopSound(); });
  item("ExportSoundMenuItem", [this] { Sound().ExportSound(); });
  // The action has toggled its check mark already.
  item("RepeatSoundMenuItem", [this] { Sound().Repeat = MenuItem("RepeatSoundMenuItem")->isChecked(); });
  // Stop is offered only while a sound plays.
  if (QAction* stop = MenuItem("StopSoundMenuItem")) stop->setEnabled(false);
}

}  // namespace qv::chartwin
