// The calculation progress dialog "CalcProgress": four step labels on a small modeless dialog without
// buttons, shown while a calculation run works and updated only by the repaints the run asks for
// (the run processes no user input meanwhile; the dialog lets only the window system's events through
// to be painted). It shows itself when made and hides when it goes.
#pragma once

#include <QDialog>
#include <memory>

#include "gui/dialogs/core/calc_progress_presenter.h"
#include "gui/qt/binder.h"

namespace qv::gui {

class TCalcProgress : public QDialog, public tCalcProgress {
  Q_OBJECT

 public:
  explicit TCalcProgress(QWidget* parent = nullptr);
  ~TCalcProgress() override;

  CalcProgressPresenter& presenter() { return presenter_; }
  // Shows the dialog and paints it once the window system has put it on the screen.
  void ShowNow();

  void DemultiplexDone() override { presenter_.DemultiplexDone(); }
  void ConversionStarted() override { presenter_.ConversionStarted(); }
  void ModulePassStarted() override { presenter_.ModulePassStarted(); }
  void RuleStarted(uint32_t k, uint32_t n) override { presenter_.RuleStarted(k, n); }
  void StoringStarted() override { presenter_.StoringStarted(); }

 protected:
  // No buttons and no border icons: the run closes the dialog, the user cannot.
  void closeEvent(QCloseEvent* event) override;
  void reject() override {}

 private:
  // Copies the view-model to the labels and redraws at once.
  void RepaintNow();

  CalcProgressPresenter presenter_;
  Binder binder_;
};

// A shown dialog, as calculation runs create it.
std::unique_ptr<tCalcProgress> CreateCalcProgressForm();

}  // namespace qv::gui
