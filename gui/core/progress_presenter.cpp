#include "gui/core/progress_presenter.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "model/ui/ui_services.h"
#include "platform/c_numbers.h"

namespace qv::gui {

uint32_t SteadyTicks() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string FormatRemainingTime(uint32_t seconds) {
  uint32_t h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
  std::string text;
  if (h > 0) text = std::to_string(h) + " " + ProgressPresenter::kHours + " ";
  if (h > 0 || m > 0) text += std::to_string(m) + " " + ProgressPresenter::kMinutes + " ";
  return text + std::to_string(s) + " " + ProgressPresenter::kSeconds;
}

std::string FormatGeneral(double value, int precision, int exponent_digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0.0) return "0";
  if (precision < 1) precision = 1;
  // "-d.ddde+XX": the significant digits rounded to the precision, and the decimal exponent.
  std::string scientific = FormatC("%.*e", precision - 1, value);
  bool negative = scientific[0] == '-';
  size_t e = scientific.find('e');
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (scientific[i] != '.') digits += scientific[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = std::atoi(scientific.c_str() + e + 1);
  int point = exponent + 1;  // digits before the decimal point

  std::string text = negative ? "-" : "";
  if (point > precision || std::fabs(value) < 0.00001) {
    text += digits[0];
    if (digits.size() > 1) text += "." + digits.substr(1);
    std::string power = std::to_string(std::abs(exponent));
    if (static_cast<int>(power.size()) < exponent_digits)
      power.insert(0, static_cast<size_t>(exponent_digits) - power.size(), '0');
    return text + "E" + (exponent < 0 ? "-" : "") + power;
  }
  if (point <= 0) return text + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (digits.size() <= static_cast<size_t>(point))
    return text + digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  return text + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

ProgressPresenter::ProgressPresenter(TickSource ticks) : ticks_(std::move(ticks)) {
  view_["CancelButton"].text = "Cancel";
  view_["CancelButton"].is_default = true;
}

void ProgressPresenter::Reset(const std::string& caption, uint32_t total, uint32_t divisor, const std::string& unit) {
  last_percent_ = 0xFFFF;
  caption_text_ = caption;
  position_ = 0;
  total_ = total;
  // A divisor of 0 would divide by zero; the speed is then shown in plain units.
  divisor_ = divisor == 0 ? 1.0 : static_cast<double>(divisor);
  unit_text_ = unit;
  start_tick_ = ticks_();
  view_["CancelButton"].enabled = true;
}

void ProgressPresenter::Activate() {
  modal_result_ = 0;
  active_ = true;
}

void ProgressPresenter::Step(uint32_t position) {
  position_ = position > total_ ? total_ : position;
  last_tick_ = ticks_();
  // A total of 0 counts as done rather than dividing by zero.
  uint32_t percent = total_ == 0 ? 100 : static_cast<uint32_t>(uint64_t{position_} * 100 / total_);
  if (percent != last_percent_) {
    last_percent_ = percent;
    view_["Percentage"].text = std::to_string(percent);
    view_["ProgressBar"].value = static_cast<int>(percent);
    view_.caption = std::to_string(percent) + kPercentSign + " " + caption_text_;
  }
  if (position_ == total_) view_["CancelButton"].enabled = false;

  uint32_t elapsed = last_tick_ - start_tick_;
  double speed = 0.0;
  uint32_t remaining = 0;
  // An estimate is made only from a hundredth of the work on: a rate taken from less says nothing
  // (the first step of a card conversion comes once the card's frame was read, a few kilobytes into
  // tens of megabytes, and would promise days).
  if (position_ > 0 && elapsed > 0 && uint64_t{position_} * 100 >= total_) {
    speed = position_ * 1000.0 / (elapsed * divisor_);
    double seconds = static_cast<double>(elapsed) * (total_ - position_) / (position_ * 1000.0) + 0.5;
    remaining = seconds >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(seconds);
  }
  if (remaining == 0) {
    view_["RemainingTime"].text.clear();
    view_["Speed"].text.clear();
  } else {
    view_["RemainingTime"].text = FormatRemainingTime(remaining);
    view_["Speed"].text = FormatGeneral(speed, 3, 3) + " " + unit_text_;
  }
}

void ProgressPresenter::CancelButtonClick(WorkGate* gate) {
  uint32_t asked = ticks_();
  // The work stands still while the user decides: No then loses nothing, and Yes stops it before
  // it has done more.
  if (gate) gate->Hold();
  int32_t answer = CurrentUserInterface().MessageBox(kCancelQuestion, view_.caption,
                                                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  if (answer == IDYES) modal_result_ = kModalCancel;
  if (gate) {
    if (cancelled()) gate->Stop();
    gate->Release();
  }
  start_tick_ += ticks_() - asked;
}

}  // namespace qv::gui
