/*
 * Shows a file or an address by running xdg-open as a child process, or through Qt's own opener
 * where xdg-open is not installed. A failure is reported in one of two ways: at once, by a false
 * result and *error, or later, from the child's finished signal through failed_later. A true
 * result with xdg-open therefore says only that it started, not that anything was shown.
 */
#include "gui/qt/desktop_opener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "gui/qt/binder.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"

namespace qv::gui {
namespace {

// "mailto:" has no "://" and counts only at the very start; other targets are taken as file names.
bool IsAddress(const std::string& target) {
  return target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0;
}

void SayInErrorBox(const std::string& sentence) {
  CurrentUserInterface().MessageBox(sentence, "Error", MB_OK | MB_ICONERROR);
}

}  // namespace

std::string NoDesktopProgramText(const std::string& what, const std::string& target, const std::string& detail) {
  return what + " \"" + TextFromDesktopName(DesktopName(target)) +
         "\" cannot be shown: the desktop has no program set up to show it" +
         (detail.empty() ? "" : " (" + detail + ")") + ".";
}

bool ShowWithDesktop(const std::string& target, const std::string& what,
                     std::function<void(const std::string& sentence)> failed_later, std::string* error) {
  const bool address = IsAddress(target);
  // An address is read as UTF-8; a file name goes through the binder's conversion for names handed
  // to Qt.
  const QString argument = address ? QString::fromStdString(target) : Binder::FileNameToQString(target);
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    // Qt's own search for a browser ($BROWSER and a few known ones) is all there is.
    if (QDesktopServices::openUrl(address ? QUrl(argument) : QUrl::fromLocalFile(argument))) return true;
    if (error) *error = NoDesktopProgramText(what, target);
    return false;
  }
  // Not detached: xdg-open's exit code is the only word of whether it found a program. It may run
  // as long as the program it started (on desktops it does not know it waits for it).
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(opener);
  process->setArguments({argument});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // The lambda holds copies, since it runs after this function has returned. A code of 3 gives
  // "... set up to show it (xdg-open ended with code 3)."
  QObject::connect(process, &QProcess::finished, process,
                   [process, target, what, failed_later](int code, QProcess::ExitStatus status) {
                     // Deletion waits for the event loop, as the process is still emitting this
                     // signal.
                     process->deleteLater();
                     if (status == QProcess::NormalExit && code == 0) return;
                     if (failed_later)
                       failed_later(NoDesktopProgramText(
                           what, target,
                           status == QProcess::NormalExit ? "xdg-open ended with code " + std::to_string(code)
                                                          : "xdg-open ended abnormally"));
                   });
  process->start();
  if (process->waitForStarted()) return true;
  // A process that failed to start emits no finished signal, so it is deleted here and
  // failed_later stays silent.
  delete process;
  if (error) *error = NoDesktopProgramText(what, target, "xdg-open could not be started");
  return false;
}

bool ShowWithDesktopOrSay(const std::string& target, const std::string& what) {
  std::string error;
  // SayInErrorBox captures nothing from this call, so it can still run once error is gone.
  if (ShowWithDesktop(target, what, SayInErrorBox, &error)) return true;
  SayInErrorBox(error);
  return false;
}

}  // namespace qv::gui
