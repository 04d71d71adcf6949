/*
 * Runs the two card dialogs, each on its own set of eject back ends. Both functions put a CardRun
 * on the stack, give its services to the form and return once the form has closed.
 */
#include "deviceops/qt/card_commands.h"

#include <QApplication>

#include "deviceops/qt/card_forms.h"
#include "deviceops/readout/auto_calc.h"
#include "deviceops/qt/udisks_client.h"

namespace qv {
namespace {

// The eject's back ends for one dialog run, and the hourglass.
struct CardRun {
  // Declared before desktop, which is built from it: members are built in this order.
  QtUDisksClient udisks;
  UDisksCardEject desktop{udisks};
  PassThroughCardEject pass_through;

  CardDialogServices Services() {
    // These services point into this CardRun, so it must outlive the form; the callers declare run
    // first for that reason.
    CardDialogServices services;
    services.eject.desktop = &desktop;
    services.eject.pass_through = &pass_through;
    services.busy = [](bool busy) {
      // Override cursors stack in Qt, so each busy(true) needs its own busy(false).
      if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
      else
        QApplication::restoreOverrideCursor();
    };
    return services;
  }
};

}  // namespace

void ExecCopyToCfCardForm(Document& document, TreeNode* selected, QWidget* owner) {
  CardRun run;
  TCopyToCfCardForm form(document, selected, run.Services(), owner);
  form.ShowModal();
}

void ExecWriteFromCfCardForm(const tCardMainWindowServices& services, QWidget* owner) {
  CardRun run;
  CardMainWindowServices main_window{services.OpenDocument, services.CloseDocumentWindow,
                                     [find = services.FindDocument](const std::string& file) {
                                       tAutoCalcServices calculations;
                                       calculations.find_document = find;
                                       RunAutoCalc(file, calculations);
                                     }};
  TWriteFromCfCardForm form(std::move(main_window), run.Services(), owner);
  form.ShowModal();
}

}  // namespace qv
