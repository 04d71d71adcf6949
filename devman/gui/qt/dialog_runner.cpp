/*
 * Holds one runner for the whole process; RunDialog uses it when set and exec() otherwise, and
 * SetDialogRunner swaps it.
 */
#include "devman/gui/qt/dialog_runner.h"

#include <QDialog>

namespace qv {
namespace {

DialogRunner& Runner() {
  static DialogRunner runner;
  return runner;
}

}  // namespace

int RunDialog(QDialog& dialog) { return Runner() ? Runner()(dialog) : dialog.exec(); }

DialogRunner SetDialogRunner(DialogRunner runner) {
  DialogRunner previous = std::move(Runner());
  Runner() = std::move(runner);
  return previous;
}

}  // namespace qv
