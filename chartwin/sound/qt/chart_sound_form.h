// The wave form dialog ("Wave-Settings for Frequency Signal"): a thin form over WaveFormPresenter.
// Controls by object name: "ScaleEdit" with the label "UserUnit", "WaveFormComboBox",
// "SampleRateComboBox" (editable), "OkButton", "CancelButton". The sound player of the chart window
// plays through Qt Multimedia when the build has it.
#pragma once

#include <QDialog>
#include <memory>

#include "chartwin/sound/chart_sound.h"
#include "gui/qt/binder.h"

namespace qv::chartwin {

class TWaveForm : public QDialog {
 public:
  TWaveForm(WaveFormPresenter& presenter, QWidget* parent = nullptr);
  // Shows the dialog modally over the presenter; true for OK.
  static bool Edit(WaveFormPresenter& presenter, QWidget* parent);

 private:
  WaveFormPresenter& presenter_;
  gui::Binder binder_;
};

// The platform's sound player: asynchronous, looping on request; silent without an audio output.
std::unique_ptr<SoundPlayer> MakeSoundPlayer();

}  // namespace qv::chartwin
