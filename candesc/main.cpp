// Lorbic: edits the description of one CAN node, its messages and their signals, in ".can" files.
// The command line is not used.
#include <QApplication>

#include "candesc/qt/lorbic_form.h"
#include "gui/qt/qt_user_interface.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  qv::candesc::TLorbic form;
  qv::gui::QtUserInterface user_interface(&form);
  user_interface.SetStatusBar(form.statusBar());
  qv::SetCurrentUserInterface(&user_interface);
  form.show();
  const int result = application.exec();
  qv::SetCurrentUserInterface(nullptr);
  return result;
}
