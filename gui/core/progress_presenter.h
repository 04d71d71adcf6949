// The progress window's rules without the window: percentage, bar, caption, remaining time, speed and
// the cancel question. The Qt window (gui/qt/progress_window.h) shows the view-model and adds what
// only a window can do: present itself like a modal window and let pending messages run at each step.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/core/view_model.h"
#include "model/ui/work_gate.h"

namespace qv::gui {

// A millisecond counter that wraps at 2^32, as the system's tick count does.
using TickSource = std::function<uint32_t()>;
uint32_t SteadyTicks();

// Seconds as the window shows them: "59 s", "5 min 3 s", "1 h 2 min 5 s".
std::string FormatRemainingTime(uint32_t seconds);
// A number in the general format with the given significant digits: fixed notation while the digits
// before the point do not exceed the precision and the value is at least 0.00001, otherwise
// scientific with at least exponent_digits exponent digits ("5.44", "1.23E003"); trailing zeros go.
std::string FormatGeneral(double value, int precision, int exponent_digits);

class ProgressPresenter {
 public:
  // Texts of the program's string table.
  static constexpr const char* kCancelQuestion = "Cancel operation?";  // 1260
  static constexpr const char* kPercentSign = "%";                     // 1261
  static constexpr const char* kHours = "h";                           // 1262
  static constexpr const char* kMinutes = "min";                       // 1263
  static constexpr const char* kSeconds = "s";                         // 1264
  static constexpr int32_t kModalCancel = 2;

  explicit ProgressPresenter(TickSource ticks = SteadyTicks);

  ViewModel& view() { return view_; }
  const ViewModel& view() const { return view_; }

  // Restarts the counters and texts (the window's Start before it presents itself): the caption
  // text, the total (100 %), the speed divisor (units per speed unit) and the unit text.
  void Reset(const std::string& caption, uint32_t total, uint32_t divisor, const std::string& unit);
  // The display runs from now on: the cancel state is cleared.
  void Activate();
  void Deactivate() { active_ = false; }
  bool active() const { return active_; }

  // One step: position (capped at the total), percentage, bar and caption when the whole percent
  // changed, Cancel disabled at the total, remaining time and speed (none before 1 % is done).
  void Step(uint32_t position);
  // The Cancel button: asks whether to cancel; the time the question was open counts neither for
  // the speed nor for the remaining time. Work on a thread of its own (gate, may be null) is held
  // while the question is open and stopped by Yes.
  void CancelButtonClick(WorkGate* gate = nullptr);
  bool cancelled() const { return modal_result_ == kModalCancel; }
  // Callers may stop further work themselves, as the window's Cancel does.
  void SetModalResult(int32_t result) { modal_result_ = result; }

  uint32_t position() const { return position_; }
  uint32_t total() const { return total_; }
  uint32_t start_tick() const { return start_tick_; }
  void set_start_tick(uint32_t tick) { start_tick_ = tick; }

 private:
  TickSource ticks_;
  ViewModel view_;
  bool active_ = false;
  int32_t modal_result_ = 0;
  uint32_t last_percent_ = 0xFFFF;
  uint32_t position_ = 0;
  uint32_t total_ = 0;
  uint32_t start_tick_ = 0;
  uint32_t last_tick_ = 0;
  double divisor_ = 1.0;
  std::string caption_text_;
  std::string unit_text_;
};

}  // namespace qv::gui
