// The progress window: percentage with a bar, remaining time, speed, and a Cancel button that asks
// first. It is presented like a modal window (every other window of the program is blocked) but has
// no modal loop of its own: the operation calls SetProgress at every step, and each step lets the
// pending window events run, so painting and the Cancel button work while the operation goes on.
#pragma once

#include <QDialog>
#include <QPointer>

#include "gui/core/progress_presenter.h"
#include "gui/qt/binder.h"
#include "model/ui/ui_services.h"

namespace qv::gui {

class ProgressWindow : public QDialog, public TProgressForm {
  Q_OBJECT

 public:
  explicit ProgressWindow(TickSource ticks = SteadyTicks, QWidget* parent = nullptr);
  // Ends a running display (Finish).
  ~ProgressWindow() override;

  // Ends the display: a last step, the window hidden, the other windows usable again and the window
  // that was active before Start active again.
  void Finish();

  ProgressPresenter& presenter() { return presenter_; }

  uint32_t StartTick() const override { return presenter_.start_tick(); }
  void SetStartTick(uint32_t tick) override { presenter_.set_start_tick(tick); }
  bool Cancelled() const override { return presenter_.cancelled(); }
  void SetCancelled() override {
    presenter_.SetModalResult(ProgressPresenter::kModalCancel);
    if (work_gate()) work_gate()->Stop();
  }
  // Painting and the Cancel button need the window's thread between the steps.
  bool NeedsItsThreadBetweenSteps() const override { return true; }

 protected:
  void Show(const std::string& text, uint32_t total, uint32_t unit, const std::string& unit_text) override;
  bool Update(uint32_t position) override;

  // The user cannot close the window; Esc is the Cancel button.
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Present();
  void Step(uint32_t position);
  void CancelButtonClick();

  ProgressPresenter presenter_;
  Binder binder_;
  QPointer<QWidget> previous_active_;
};

}  // namespace qv::gui
