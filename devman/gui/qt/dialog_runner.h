// How the device manager's window shows its modal dialogs: exec() in the program; tests put a runner
// of their own in place that drives the dialog offscreen and closes it, so that no test waits in a
// modal loop.
#pragma once

#include <functional>

class QDialog;

namespace qv {

using DialogRunner = std::function<int(QDialog& dialog)>;

// Shows the dialog modally and returns its result (QDialog::Accepted or Rejected).
int RunDialog(QDialog& dialog);
// Replaces the runner (an empty one restores exec()); returns the previous one.
DialogRunner SetDialogRunner(DialogRunner runner);

}  // namespace qv
