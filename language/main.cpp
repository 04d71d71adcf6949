// Wexla: lets the user choose the language of the programs from the languages of its INI file (in the
// data folder, else beside the program) and writes the chosen language's registry values.
#include <QApplication>

#include "gui/qt/qt_user_interface.h"
#include "language/core/language_file.h"
#include "language/qt/form1.h"
#include "platform/language_id.h"
#include "platform/paths.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  qv::gui::QtUserInterface user_interface;
  qv::SetCurrentUserInterface(&user_interface);

  // File names on disk are UTF-8, as the system's own paths are.
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  std::string exe_dir = qv::DirectoryPart(program);
  if (exe_dir.empty() || exe_dir.back() != '/') exe_dir += '/';
  qv::language::Form1 form(qv::language::LanguageFilePath(qv::ProgramDataPath(program)), exe_dir, qv::GetUserDefaultLangID());
  // The boxes belong to the dialog: they open over it, in front.
  user_interface.SetMainWindow(&form);
  form.exec();
  qv::SetCurrentUserInterface(nullptr);
  return 0;
}
