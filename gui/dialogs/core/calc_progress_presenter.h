// The calculation progress dialog without the window: four step labels, all disabled at first, that
// a calculation run enables one by one, the third counting the rules. The dialog has no buttons and
// processes no input; it is brought up to date only by the repaints the run asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/core/view_model.h"
#include "model/calc/calc_progress.h"

namespace qv::gui {

class CalcProgressPresenter : public tCalcProgress {
 public:
  static constexpr const char* kCaption = "Calculation in Progress";
  static constexpr const char* kSteps[4] = {"Step1", "Step2", "Step3", "Step4"};
  static constexpr const char* kStepCaptions[4] = {
      "1. Demultiplex signals (optional)",
      "2. Dequantize signals",
      "3. Calculate new signals",
      "4. Quantize new signals",
  };

  // repaint redraws the whole dialog from the view-model.
  explicit CalcProgressPresenter(std::function<void()> repaint = {});

  ViewModel& view() { return view_; }
  const ViewModel& view() const { return view_; }
  void set_repaint(std::function<void()> repaint) { repaint_ = std::move(repaint); }
  // How often the dialog was repainted.
  int repaints() const { return repaints_; }

  // Enables Step1 without a repaint of its own: it shows with the next one.
  void DemultiplexDone() override;
  void ConversionStarted() override;
  // Remembers Step3's caption and enables it.
  void ModulePassStarted() override;
  // Step3 shows the remembered caption followed by " (k/n)".
  void RuleStarted(uint32_t k, uint32_t n) override;
  void StoringStarted() override;

  void Repaint();

 private:
  ViewModel view_;
  std::function<void()> repaint_;
  int repaints_ = 0;
  std::string step3_caption_;
};

}  // namespace qv::gui
