// The chart window's sound commands: the Curve menu's play, stop, repeat and export items over the
// window's ChartSound, with the wave form dialog; the samples are written on the window's worker.
#include <QAction>
#include <QCursor>

#include "chartwin/sound/qt/chart_sound_form.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/chart_tools.h"

namespace qv::chartwin {

ChartSound& TKoraxChartForm::Sound() {
  if (!sound_) {
    sound_ = std::make_shared<ChartSound>(*document_, MakeSoundPlayer());
    sound_->ShowWaveForm = [this](WaveFormPresenter& presenter) { return TWaveForm::Edit(presenter, this); };
    auto saved = std::make_shared<QCursor>();
    sound_->Busy = [this, saved](bool busy) {
      if (busy) {
        *saved = chart_->cursor();
        chart_->setCursor(Qt::BusyCursor);
      } else {
        chart_->setCursor(*saved);
      }
    };
    // The samples are written on the window's worker while the window goes on taking input.
    sound_->RunWork = [this](std::string text, ChartSound::Work work, std::function<void()> done) {
      return tools_->RunCommand({std::move(text), "The sound is still being written. Please wait until it ends.", "Sound"},
                                std::move(work), std::move(done));
    };
    sound_->Changed = [this] {
      if (QAction* stop = MenuItem("StopSoundMenuItem")) stop->setEnabled(sound_->Playing);
      if (QAction* repeat = MenuItem("RepeatSoundMenuItem")) repeat->setChecked(sound_->Repeat);
    };
  }
  return *sound_;
}

void TKoraxChartForm::ConnectSoundCommands() {
  auto item = [this](const char* name, std::function<void()> handler) {
    QAction* action = MenuItem(name);
    if (action == nullptr) return;
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    action->setEnabled(true);
  };
  // While a sound or an export is still being written, a second one says why it does not start.
  auto idle = [this] { return tools_->ReadyForCommand(); };
  item("PlaySoundMenuItem", [this, idle] {
    if (idle()) Sound().PlaySound(false);
  });
  item("PlaySoundAgainMenuItem", [this, idle] {
    if (idle()) Sound().PlaySoundAgain();
  });
  item("StopSoundMenuItem", [this] { Sound().StopSound(); });
  item("ExportSoundMenuItem", [this, idle] {
    if (idle()) Sound().ExportSound();
  });
  // The action has toggled its check mark already.
  item("RepeatSoundMenuItem", [this] { Sound().Repeat = MenuItem("RepeatSoundMenuItem")->isChecked(); });
  // Stop is offered only while a sound plays.
  if (QAction* stop = MenuItem("StopSoundMenuItem")) stop->setEnabled(false);
}

}  // namespace qv::chartwin
