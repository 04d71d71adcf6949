/*
 * Turns a range of a signal's samples into a 16-bit WAV file and plays or exports it. A signal
 * with a frequency-like unit steers the pitch of a wave form; any other is written as the sound
 * wave itself, scaled to its axis. PrepareSound checks the range, asks for the tone settings and
 * collects what the writing needs; WriteSoundFile then streams the samples and replaces the target
 * only at the end. ChartSound picks slot and range, runs the two steps, in the background if it
 * can, and starts the player once the file is complete.
 */
#include "chartwin/sound/chart_sound.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <typeinfo>

#include "chartwin/sound/wave_sound.h"
#include "gui/core/str_to_number.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"
#include "platform/safe_file.h"

namespace qv::chartwin {

// One instance for the whole program. It remembers the last tone signal with its wave form, rate
// and factor, so a repeated play can skip the dialog. The signal pointer is only compared in this
// code, not followed.
tSoundSettings& SoundSettings() {
  static tSoundSettings settings;
  return settings;
}

namespace {

// Folds only the letters A to Z, whatever the locale; other bytes must be equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// Writes the shortest text that reads back as the same double, with a point in every locale. 32
// characters hold any double in this form, so the result needs no error check.
std::string NumberText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

// Chooses between the two kinds of sound. The kind is tested first, so a signal of kind 2 becomes
// a tone whatever its unit; otherwise the unit must match an entry completely, in any letter case.
bool IsFrequencyLike(const tMeasSignal& signal) {
  if (signal.Kind == 2) return true;
  for (const char* unit : {"kph", "km/h", "rpm", "1/min", "m/s", "mph", "mps", "Hz", "kHz"}) {
    if (EqualNoCase(signal.Unit, unit)) return true;
  }
  return false;
}

WaveFormPresenter::WaveFormPresenter(gui::ViewModel& view) : view_(view) {
  view_.caption = kCaption;
  view_["SampleRateComboBox"].items = {"11025", "22050", "44100"};
  view_["SampleRateComboBox"].text = "44100";
  view_["OkButton"].text = "OK";
  view_["OkButton"].is_default = true;
  view_["CancelButton"].text = "Cancel";
}

// Sets the members as well as the controls, so the values can be used even if the dialog is
// skipped. Rate is left to the caller. An empty rate text keeps the 44100 of the constructor.
void WaveFormPresenter::Fill(const std::vector<std::string>& wave_forms, int wave_form, double factor,
                             const std::string& rate_text, const std::string& unit) {
  view_["WaveFormComboBox"].items = wave_forms;
  view_["WaveFormComboBox"].item_index = wave_form;
  view_["ScaleEdit"].text = NumberText(factor);
  view_["UserUnit"].text = "Hz = " + unit;
  if (!rate_text.empty()) view_["SampleRateComboBox"].text = rate_text;
  WaveForm = wave_form;
  Factor = factor;
}

// Checks the rate, then the factor, and stops at the first entry it refuses. The members change
// only after both have passed, so a refused OK leaves the earlier values in place.
bool WaveFormPresenter::OkClick() {
  // A refused entry is said, shown red and focused; one that fits has its colour again.
  auto refuse = [this](const char* field, const std::string& sentence) {
    CurrentUserInterface().MessageBox(sentence, kCaption, MB_OK | MB_ICONERROR);
    view_[field].color = gui::ControlColor::Red;
    view_.focus = field;
    return false;
  };
  const std::string& rate_text = view_["SampleRateComboBox"].text;
  const std::optional<int32_t> typed_rate = gui::ParseTypedInteger(rate_text);
  if (!typed_rate) return refuse("SampleRateComboBox", gui::IntegerConversionError(rate_text));
  // A rate of 0 or below would give no sound at all.
  const int32_t rate = *typed_rate;
  if (rate < 1) return refuse("SampleRateComboBox", "'" + rate_text + "' is no sample rate: it is 1 Hz or more.");
  view_["SampleRateComboBox"].color = gui::ControlColor::Normal;
  const std::string& factor_text = view_["ScaleEdit"].text;
  const std::optional<double> factor = gui::ParseTypedNumber(factor_text);
  if (!factor) return refuse("ScaleEdit", "'" + factor_text + "' is not a valid floating point value");
  view_["ScaleEdit"].color = gui::ControlColor::Normal;
  Rate = rate;
  WaveForm = view_["WaveFormComboBox"].item_index;
  Factor = *factor;
  return true;
}

// Takes the range as first up to but not including end. It returns null without an error text when
// there is nothing to play or the dialog was cancelled, and callers rely on this to stay silent.
// Chart objects, settings and dialog are handled here, before any background work starts.
std::unique_ptr<SoundWriting> PrepareSound(tKoraxChartSlot* slot, int64_t first, int64_t end, bool again,
                                           const WaveFormDialog& dialog, std::string* error) {
  if (slot == nullptr || first >= end || first < 0 || slot->Signal == nullptr) return nullptr;
  tKoraxChartSignal* node = slot->Signal;
  const tMeasurement* measurement = node->MeasurementNode()->Measurement;
  chart::TQvChartCurve* curve = node->Curve;
  if (measurement == nullptr || measurement->SampleCount == 0 || curve == nullptr || !curve->Visible || !node->Shown)
    return nullptr;
  // The file another program rewrote under the chart holds other bytes where the samples were.
  if (std::string why = SamplesRewrittenText(measurement->Name, measurement->Data); !why.empty()) {
    if (error) *error = std::move(why);
    return nullptr;
  }
  chart::TQvChartData* data = curve->Data != nullptr ? curve->Data : &node->Data;
  // The sound ends where the data file could not be read, as the curve does: what lies after it reads
  // as zeros, no samples.
  end = std::min<int64_t>(end, data->ReadableEnd());
  // Checked again because the cut to the readable part may have left nothing.
  if (first >= end) return nullptr;
  const double input_rate = measurement->SampleInterval.GetReciprocal(0);
  // The rate is rounded to whole hertz and must fit the 32-bit field: 0.5 Hz rounds to 1 and
  // passes, 0.4 Hz gives 0 and is refused.
  if (!std::isfinite(input_rate) || std::trunc(input_rate + 0.5) < 1 || std::trunc(input_rate + 0.5) > UINT32_MAX)
    return nullptr;
  const tMeasSignal& signal = *node->Signal;
  const bool tone = IsFrequencyLike(signal);

  uint32_t rate = 0;
  // Kept as a double until the size check, so a count that is too large is seen before it is cast
  // to 32 bits.
  double count = 0;  // output samples
  double step = 1, frequency_scale = 1;
  std::unique_ptr<tWaveFormGenerator> generator;
  if (tone) {
    const std::vector<std::string> directories = {GetDirectory("Calc"), GetDirectory("CalcBin")};
    // The fixed names come first and the files found in the directories after them. A wave form is
    // remembered by its position in this list, which is built anew each time; hence the range
    // check on the stored index.
    std::vector<std::string> wave_forms(std::begin(kWaveFormNames), std::end(kWaveFormNames));
    for (const std::string& directory : directories) AddWaveFormFiles(wave_forms, directory);
    tSoundSettings& settings = SoundSettings();
    const bool same = settings.Signal == node;
    int wave_form = kSawtoothWaveForm;
    double factor = 1.0;
    std::string rate_text;
    if (same) {
      if (settings.WaveForm >= 0 && settings.WaveForm < static_cast<int>(wave_forms.size()))
        wave_form = settings.WaveForm;
      factor = settings.Factor;
      rate_text = std::to_string(settings.Rate);
    } else {
      // The second scaling's second point: physical value x2 at the reference value y2.
      const double x2 = signal.ScalePoints2[2];
      const double y2 = signal.ScalePoints2[3];
      // If either value is zero the factor stays 1, which avoids a division by zero and a factor
      // of zero.
      if (y2 != 0 && x2 != 0) factor = y2 * y2 / x2;
    }
    gui::ViewModel view;
    WaveFormPresenter presenter(view);
    presenter.Fill(wave_forms, wave_form, factor, rate_text, signal.Unit);
    // Without the dialog nothing else would give the presenter a rate, and 0 would end the
    // preparation below.
    presenter.Rate = settings.Rate;
    // The dialog is skipped only when the same signal is played again. An empty dialog function
    // counts as cancelled, and a cancelled dialog leaves the stored settings alone.
    if (!(same && again)) {
      if (!dialog || !dialog(presenter)) return nullptr;
    }
    settings.Signal = node;
    settings.WaveForm = presenter.WaveForm;
    settings.Rate = presenter.Rate;
    settings.Factor = presenter.Factor;
    if (settings.Rate <= 0) return nullptr;
    rate = static_cast<uint32_t>(settings.Rate);
    const double duration = static_cast<double>(end - first) / input_rate;
    // 1000 samples at 100 Hz last 10 s; at an output rate of 44100 this makes 441000 samples, and
    // each moves on by 100 / 44100 of an input sample.
    count = std::trunc(rate * duration);
    step = input_rate / rate;
    // The factor says how many units make one hertz: with 60, a value of 3000 rpm sounds at 50 Hz.
    // A factor of 0 is taken as 1.
    frequency_scale = settings.Factor == 0 ? 1.0 : 1.0 / settings.Factor;
    const int index = settings.WaveForm;
    generator = MakeWaveFormGenerator(index, index >= 0 && index < static_cast<int>(wave_forms.size()) ? wave_forms[index] : "",
                                      directories, error);
    if (!generator) return nullptr;
  } else {
    // Without a tone each input sample becomes one output sample, played at the rounded rate: 99.6
    // Hz becomes 100.
    rate = static_cast<uint32_t>(std::trunc(input_rate + 0.5));
    count = static_cast<double>(end - first);
  }
  // Each sample takes two bytes. The negated comparison also catches a count that is not a number.
  if (!(count >= 0) || count * 2 > static_cast<double>(kMaxWavDataSize)) {
    if (error) *error = "The sound is too long for a WAV file: at most 2147483629 samples fit.";
    return nullptr;
  }
  auto sound = std::make_unique<SoundWriting>();
  sound->rate = rate;
  sound->samples = static_cast<uint32_t>(count);
  sound->first = first;
  sound->end = end;
  sound->tone = tone;
  sound->step = step;
  sound->frequency_scale = frequency_scale;
  sound->generator = std::move(generator);
  curve->PrepareMapping();
  sound->curve_data = data;
  // The signal's own source drawn against time or another signal of its records reads the same
  // values through a source of its own over the same read window, on any thread.
  auto* own = dynamic_cast<tMeasChartData*>(data);
  // The exact type is required, not a derived one: a derived source may compute its values
  // differently, and a plain copy would then read something else. Without a reader of its own the
  // sound is written in the foreground.
  if (own != nullptr && typeid(*own) == typeid(tMeasChartData) && own->IsBound()) {
    sound->reader = std::make_unique<tMeasChartData>();
    sound->reader->Bind(own->Measurement(), nullptr, own->Cache(), own->YSignalIndex(), own->YSignalIndex());
    sound->reader->SetYScaling(own->YUserScaling().factor, own->YUserScaling().offset);
    sound->reader->FirstIndex = own->FirstIndex;
    sound->reader->EndIndex = own->EndIndex;
  }
  if (!tone && curve->YAxis != nullptr) {
    sound->lo = curve->YAxis->Min;
    sound->hi = curve->YAxis->Max;
  }
  return sound;
}

// Writes into a replacement and commits it last, so a stop or a failed write leaves an existing
// file as it was. A stop gives false with no error text. It reports progress through share, from 0
// to 1.
bool WriteSoundFile(SoundWriting& sound, const std::string& file, const std::atomic<bool>& stop,
                    std::atomic<double>& share, std::string* error) {
  const uint32_t rate = sound.rate;
  const uint32_t samples = sound.samples;
  const int64_t first = sound.first, end = sound.end;
  const bool tone = sound.tone;
  const double step = sound.step, frequency_scale = sound.frequency_scale;
  chart::TQvChartData* data = sound.reader ? sound.reader.get() : sound.curve_data;
  FileReplacement out(file);
  if (!out.ok()) return false;
  // The header states the data size before any sample is written, so the loops must put exactly
  // this many samples. The limit in PrepareSound keeps the doubling within 32 bits.
  std::string buffer = WavHeader(rate, samples * 2);
  buffer.reserve(65536 + 2);
  bool written = true;
  // WAV data has the low byte first: -2 is 0xFFFE and is stored as FE FF. After a failed write
  // nothing more is written, and the loops end because they test the flag.
  auto put = [&](int16_t sample) {
    buffer.push_back(static_cast<char>(static_cast<uint16_t>(sample) & 0xFF));
    buffer.push_back(static_cast<char>(static_cast<uint16_t>(sample) >> 8));
    if (buffer.size() >= 65536) {
      written = written && out.WriteAll(buffer);
      buffer.clear();
    }
  };
  // How many samples go between two looks at the stop flag and two moves of the share.
  constexpr int64_t kLook = 65536;
  const double total = tone ? samples : static_cast<double>(end - first);
  auto stopped = [&](double done) {
    share = total > 0 ? done / total : 1.0;
    return stop.load();
  };

  // The source may be the chart's own, so its scan state is put back after the loops, also when
  // they were stopped.
  const int32_t mode = data->ScanState;
  data->ScanState = 1;  // forward reading
  if (tone) {
    tWaveFormGenerator* generator = sound.generator.get();
    const double period = generator->GetPeriod();
    double phase = 0;
    for (uint32_t i = 0; i < samples && written; ++i) {
      if (i % kLook == 0 && stopped(i)) break;
      // Computed from i each time rather than by adding up steps, so rounding errors do not grow
      // over a long sound. Rounding can still reach end, which the next line corrects.
      auto k = static_cast<int64_t>(std::trunc(static_cast<double>(first) + i * step));
      if (k >= end) k = end - 1;
      // The value is read before ReadableEnd is asked, because the read itself may be what finds
      // that the file is now shorter.
      double f = data->GetY(static_cast<int32_t>(k)) * frequency_scale;
      if (!std::isfinite(f)) f = 0;
      // A read that failed only now (the file cut meanwhile): silence from there on.
      if (k >= data->ReadableEnd()) {
        // Zeros are still written for the rest, so the length stays the one given in the header.
        put(0);
        continue;
      }
      put(ToAudioSample(generator->GetValue(phase) * 32767));
      // The phase is carried on from sample to sample, so a change of frequency bends the wave
      // without a jump. At 441 Hz and a rate of 44100 it grows by 0.01 each time; fmod keeps it
      // within one period.
      phase = std::fmod(phase + f / rate, period);
    }
  } else {
    const double lo = sound.lo, hi = sound.hi;
    double a = 1, b = 0;
    // Maps the axis range to the full range of the samples: for 0 to 200, m is 100, a is 327.67
    // and b is -32767, so 200 gives 32767 and 0 gives -32767. With equal limits the division would
    // fail, and the values are used unscaled.
    if (lo != hi) {
      const double m = (lo + hi) / 2;
      a = 32767 / (hi - m);
      b = -a * m;
    }
    for (int64_t k = first; k < end && written; ++k) {
      if ((k - first) % kLook == 0 && stopped(static_cast<double>(k - first))) break;
      const double v = data->GetY(static_cast<int32_t>(k));
      // A read that failed only now (the file cut meanwhile): silence from there on.
      put(k < data->ReadableEnd() ? ToAudioSample(a * v + b) : int16_t{0});
    }
  }
  data->ScanState = mode;
  // Stopped: the file is left as it was.
  if (stop) return false;
  share = 1.0;
  // Writes what is left below the buffer limit; for a short sound this is the whole file, header
  // included.
  if (written && !buffer.empty()) written = out.WriteAll(buffer);
  if (!written || !out.Commit()) {
    if (error)
      *error = "The sound file " + TextFromDesktopName(DesktopName(file)) + " could not be written: " + out.error();
    return false;
  }
  return true;
}

// Does both steps in the calling thread. The stop flag is constant, so this call cannot be
// interrupted.
bool WriteSound(const std::string& file, tKoraxChartSlot* slot, int64_t first, int64_t end, bool again,
                const WaveFormDialog& dialog, std::string* error) {
  const std::unique_ptr<SoundWriting> sound = PrepareSound(slot, first, end, again, dialog, error);
  if (!sound) return false;
  const std::atomic<bool> stop{false};
  std::atomic<double> share{0};
  return WriteSoundFile(*sound, file, stop, share, error);
}

ChartSound::ChartSound(tKoraxChart& chart, std::unique_ptr<SoundPlayer> player)
    : chart_(chart), player_(std::move(player)) {}

ChartSound::~ChartSound() {
  // The player lets go of the file before the file goes.
  if (Playing && player_) player_->Stop();
  player_.reset();
}

void ChartSound::SetPlayer(std::unique_ptr<SoundPlayer> player) {
  if (Playing && player_) player_->Stop();
  Playing = false;
  player_ = std::move(player);
}

// Gives null when there is no slot bar, when the slot is of another type, and when it has no
// signal; callers may use Signal of the result unchecked.
tKoraxChartSlot* ChartSound::SelectedSlot() const {
  if (chart_.SlotBar == nullptr) return nullptr;
  auto* slot = dynamic_cast<tKoraxChartSlot*>(chart_.SlotBar->VisibleSlotAt(chart_.SlotBar->SelectedIndex()));
  return slot != nullptr && slot->Signal != nullptr ? slot : nullptr;
}

// In cursor state 3 the range lies between the two cursors, rounded and in either order: 12.6 and
// 3.2 give 3 to 13. Otherwise it is the index window of the data. Cursors at the same sample give
// an empty range, which PrepareSound turns down.
void ChartSound::SoundRange(const tKoraxChartSlot& slot, int64_t& first, int64_t& end) const {
  first = end = 0;
  if (chart_.Chart != nullptr && chart_.Chart->CursorState == 3) {
    first = static_cast<int64_t>(std::trunc(chart_.Chart->GetCursorPosition(0) + 0.5));
    end = static_cast<int64_t>(std::trunc(chart_.Chart->GetCursorPosition(1) + 0.5));
    if (first > end) std::swap(first, end);
    return;
  }
  const tKoraxChartSignal& signal = *slot.Signal;
  const chart::TQvChartData* data =
      signal.Curve != nullptr && signal.Curve->Data != nullptr ? signal.Curve->Data : &signal.Data;
  first = data->FirstIndex;
  end = data->EndIndex;
}

void ChartSound::Write(const std::string& file, tKoraxChartSlot* slot, int64_t first, int64_t end, bool again,
                       std::function<void()> then) {
  // Shared, because the background work and its completion may run after this function has
  // returned.
  auto error = std::make_shared<std::string>();
  // An empty text means that the user cancelled or there was nothing to do, so no box appears.
  auto told = [error] {
    if (!error->empty()) CurrentUserInterface().MessageBox(*error, "Sound", MB_OK | MB_ICONERROR);
  };
  std::shared_ptr<SoundWriting> sound = PrepareSound(slot, first, end, again, ShowWaveForm, error.get());
  if (!sound) return told();
  // Background work needs the sound's own reader; the chart's source would be read by the chart at
  // the same time. All other sounds are written here, between the two Busy calls, while the caller
  // waits.
  if (RunWork && sound->reader) {
    auto written = std::make_shared<bool>(false);
    RunWork(
        "Writing sound...",
        [sound, file, error, written](const std::atomic<bool>& stop, std::atomic<double>& share) {
          *written = WriteSoundFile(*sound, file, stop, share, error.get());
        },
        [told, written, then = std::move(then)] {
          told();
          // The next step runs only for a complete file, not after a stop or an error.
          if (*written && then) then();
        });
    return;
  }
  if (Busy) Busy(true);
  const std::atomic<bool> stop{false};
  std::atomic<double> share{0};
  const bool written = WriteSoundFile(*sound, file, stop, share, error.get());
  if (Busy) Busy(false);
  told();
  if (written && then) then();
}


void ChartSound::PlaySound(bool again) {
  // Stops first, so the player has let go of the old file before its name is replaced below.
  StopSound();
  tKoraxChartSlot* slot = SelectedSlot();
  // The time slot (selected when a chart opens) and a hidden curve have nothing to play.
  if (slot == nullptr || slot->Signal->Curve == nullptr || !slot->Signal->Curve->Visible || !slot->Signal->Shown) {
    CurrentUserInterface().MessageBox(kSelectSignalSlotText, "Sound", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // A new file each time: the old one goes with its name once the player has let go of it.
  sound_file_ = std::make_unique<tTemporaryFileName>();
  sound_file_->CreateName(false);
  sound_file_name_ = sound_file_->GetName();
  if (sound_file_name_.empty()) return;
  int64_t first = 0, end = 0;
  SoundRange(*slot, first, end);
  // May run later, when the background work ends, so it compares its own copy of the name with the
  // current one. It uses this object, which must therefore outlive the work.
  Write(sound_file_name_, slot, first, end, again, [this, file = sound_file_name_] {
    // A newer sound took the file's place meanwhile: this one is not played.
    if (file != sound_file_name_) return;
    std::string error;
    if (player_ && !player_->Play(file, Repeat, &error)) {
      CurrentUserInterface().MessageBox(error, "Sound", MB_OK | MB_ICONERROR);
      return;
    }
    Playing = true;
    if (Changed) Changed();
  });
}

// Switches repeating off and tells the listener before playing. The tone dialog is left out if the
// signal is still the one last used.
void ChartSound::PlaySoundAgain() {
  Repeat = false;
  if (Changed) Changed();
  PlaySound(true);
}

// Does nothing when no sound is playing, so Changed is called only for a real change.
void ChartSound::StopSound() {
  if (!Playing) return;
  if (player_) player_->Stop();
  Playing = false;
  if (Changed) Changed();
}

// Makes its checks before asking for a file name, so the user does not choose one for a signal
// that cannot be written. These cases end without a message.
void ChartSound::ExportSound() {
  tKoraxChartSlot* slot = SelectedSlot();
  if (slot == nullptr) return;
  const tKoraxChartSignal& signal = *slot->Signal;
  const tMeasurement* measurement = signal.MeasurementNode()->Measurement;
  if (measurement == nullptr || measurement->SampleCount == 0) return;
  if (signal.Curve == nullptr || !signal.Curve->Visible || !signal.Shown) return;
  int64_t first = 0, end = 0;
  SoundRange(*slot, first, end);
  if (first >= end) return;
  tFileDialog dialog;
  dialog.title = "Save Sound";
  dialog.filter = "Sound Files (*.wav)|*.wav";
  dialog.default_ext = "wav";
  dialog.file_name = "*.wav";
  dialog.overwrite_prompt = true;
  if (!CurrentUserInterface().SaveFileDialog(dialog)) return;
  // Passes false for again, so a tone always shows its dialog, filled with the stored settings if
  // the signal is the same. Nothing follows the writing, and a sound that is playing goes on.
  Write(dialog.file_name, slot, first, end, false, {});
}

}  // namespace qv::chartwin
