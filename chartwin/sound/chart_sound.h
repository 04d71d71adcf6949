// Sound from signals: a sample range of the signal shown in a slot becomes a mono 16-bit WAV file.
// Signals that stand for a speed, a rotational speed or a frequency become a tone whose pitch follows
// the signal (a wave form chosen in the wave form dialog); every other signal becomes the waveform
// itself, one audio sample per measured sample, its visible value range spanning the 16-bit range.
// The chart window's sound commands (play, play again, stop, repeat, save) live here too, with the
// player behind an interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chartwin/data/meas_chart_data.h"
#include "chartwin/document/chart_document.h"
#include "chartwin/sound/wave_sound.h"
#include "gui/core/view_model.h"
#include "model/files/temporary_file.h"

namespace qv::chartwin {

// The sound settings of the program run, shared by all chart windows; changed only when a
// frequency-like signal is sounded.
struct tSoundSettings {
  const void* Signal = nullptr;  // the signal node last sounded (compared, never used)
  int WaveForm = 0;
  int32_t Rate = 0;
  double Factor = 0;
};
tSoundSettings& SoundSettings();

// Whether the signal becomes a tone: recorded from a digital, counter or frequency input (kind 2),
// or its unit is one of speed, rotational speed or frequency (case ignored).
bool IsFrequencyLike(const tMeasSignal& signal);

// The wave form dialog's rules. Controls: "ScaleEdit" (the transform factor), "UserUnit" ("Hz = "
// and the signal's unit), "WaveFormComboBox", "SampleRateComboBox" (editable), "OkButton",
// "CancelButton".
class WaveFormPresenter {
 public:
  static constexpr const char* kCaption = "Wave-Settings for Frequency Signal";
  explicit WaveFormPresenter(gui::ViewModel& view);

  void Fill(const std::vector<std::string>& wave_forms, int wave_form, double factor, const std::string& rate_text,
            const std::string& unit);
  // Reads the controls back; a rate that is not a whole number is said in a message and the dialog
  // stays (false).
  bool OkClick();
  gui::ViewModel& View() { return view_; }

  // What OK read.
  int WaveForm = 0;
  int32_t Rate = 0;
  double Factor = 0;

 private:
  gui::ViewModel& view_;
};

// Shows the wave form dialog over the presenter's view; true for OK.
using WaveFormDialog = std::function<bool(WaveFormPresenter&)>;

// Writes samples [first, end) of the slot's signal as a WAV file. False, writing nothing, when there
// is nothing to sound (no slot or signal, an empty range, no samples, a hidden curve, a rate of 0)
// or the dialog was cancelled; error then stays empty. A file that cannot be written, or a sound too
// long for a WAV file, is false with error set. With again, the dialog is skipped when the signal is
// the one sounded last. The named directories "Calc" and "CalcBin" supply the wave form files.
bool WriteSound(const std::string& file, tKoraxChartSlot* slot, int64_t first, int64_t end, bool again,
                const WaveFormDialog& dialog, std::string* error);

// The same in two steps, so that the samples, which grow with the range, can be written on a thread of
// their own: PrepareSound takes what it needs from the chart on the window's thread (the dialog, the
// rate, the range, the scaling; null when WriteSound would be false before writing), and
// WriteSoundFile writes the file. A stop set meanwhile ends it without a file.
struct SoundWriting {
  uint32_t rate = 0;
  uint32_t samples = 0;
  int64_t first = 0, end = 0;
  bool tone = false;
  double step = 1, frequency_scale = 1;
  double lo = 0, hi = 0;  // the value range spanning the 16-bit range
  std::unique_ptr<tWaveFormGenerator> generator;
  // The signal's values through a source of its own over the chart's read window: any thread may
  // write the sound then, while the chart's measurements stay. Null when only the curve's own
  // source gives them: the sound is then written on the window's thread.
  std::unique_ptr<tMeasChartData> reader;
  chart::TQvChartData* curve_data = nullptr;
};
std::unique_ptr<SoundWriting> PrepareSound(tKoraxChartSlot* slot, int64_t first, int64_t end, bool again,
                                           const WaveFormDialog& dialog, std::string* error);
bool WriteSoundFile(SoundWriting& sound, const std::string& file, const std::atomic<bool>& stop,
                    std::atomic<double>& share, std::string* error);

// Plays a sound file asynchronously.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Ends a running sound first; loop repeats the file until Stop. False, with error saying why, when
  // the sound cannot be played (no audio output).
  virtual bool Play(const std::string& file, bool loop, std::string* error) = 0;
  virtual void Stop() = 0;
};

// The sound commands of a chart window over its chart document.
class ChartSound {
 public:
  ChartSound(tKoraxChart& chart, std::unique_ptr<SoundPlayer> player);
  ~ChartSound();

  // "Play Sound": from the menu the dialog is shown; again (started by "Play Sound again") skips
  // it for the signal sounded last. Ends a running sound first; a new temporary file each time. A
  // sound the player cannot play is said in a message, and so is a selected slot without a shown
  // curve (the time slot).
  void PlaySound(bool again);
  static constexpr const char* kSelectSignalSlotText =
      "Select a signal slot first: Play Sound plays the curve of the selected slot, and the time slot has no "
      "curve to play.";
  // "Play Sound again": repeat off, then play with the last settings.
  void PlaySoundAgain();
  void StopSound();
  void ToggleRepeat() { Repeat = !Repeat; }
  // "Save Sound...": asks for a file and writes the sound of the selected slot into it.
  void ExportSound();

  // The selected slot when it is a signal's slot; null otherwise.
  tKoraxChartSlot* SelectedSlot() const;
  // The range to sound: between the two cursors when the chart shows two, else the curve's index
  // range.
  void SoundRange(const tKoraxChartSlot& slot, int64_t& first, int64_t& end) const;

  void SetPlayer(std::unique_ptr<SoundPlayer> player);
  const std::string& SoundFile() const { return sound_file_name_; }

  WaveFormDialog ShowWaveForm;
  // Called with true before a sound is written and false after (the busy mouse cursor).
  std::function<void(bool)> Busy;
  // Runs the writing of a sound on a thread of its own, saying so with text while it works, and then
  // done on this thread; false when it cannot run now (another such command works). Unset: sounds are
  // written at once.
  using Work = std::function<void(const std::atomic<bool>& stop, std::atomic<double>& share)>;
  std::function<bool(std::string text, Work work, std::function<void()> done)> RunWork;
  // Called when Playing or Repeat changed (the Stop item and the Repeat check follow them).
  std::function<void()> Changed;
  bool Repeat = true;
  bool Playing = false;

 private:
  // Writes the sound and then calls then, at once or once a worker has written it; nothing when
  // there is nothing to sound or it could not be written (a message says why).
  void Write(const std::string& file, tKoraxChartSlot* slot, int64_t first, int64_t end, bool again,
             std::function<void()> then);

  tKoraxChart& chart_;
  std::unique_ptr<SoundPlayer> player_;
  std::unique_ptr<tTemporaryFileName> sound_file_;
  std::string sound_file_name_;
};

}  // namespace qv::chartwin
