// The user-interface services shown with Qt widgets: message boxes, the question box, progress
// windows, the status bar text, input queries, the file dialogs and the idle handler. A program
// installs one instance (SetCurrentUserInterface) once its QApplication exists.
#pragma once

#include <QPointer>
#include <QString>
#include <QStatusBar>  // QPointer needs the whole type where the services are destroyed
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "gui/qt/idle_slot.h"
#include "model/ui/ui_services.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace qv::gui {

// Runs work on a thread of its own (RunBeside) and returns its result. Meanwhile the window's thread
// handles its events every few milliseconds. For the first moment (kWaitWindowAfterMs) it lets
// painting, timers, queued calls and the window manager's pings through, while keys, clicks and close
// requests stay queued. A command whose waits last longer, counted from its first, shows the wait
// window, which names what is waited for (waiting_for, e.g. "Waiting for the device manager..."):
// application-modal, it takes the keys and clicks from then on, those queued before included, and
// the other windows take none, so that no command can start or close a window under the one that
// waits. It stays up over the command's further waits and goes once the window's thread handles its
// events outside a wait again: one window for a command of many waits. A progress window that shows takes
// them the same way and needs no wait window. The program shows the hourglass. Called off the
// window's thread, or without a thread to be had, it runs the work here. KORAX's calls that wait on
// the device manager, a device or the bus go through it (the client library's wait runner).
bool RunBesideWindowThread(const std::function<bool()>& work, const std::string& waiting_for);

// How a wait for the window thread's own events ended.
enum class WindowEventsWait { kEnded, kStopped, kPastBound };

// Waits for what comes through the window thread's own events (a bus answer handed to a callback
// there) until ended() holds, under the rules of RunBesideWindowThread: the window's events turn
// every few milliseconds, keys and clicks stay queued for a moment, and then the wait window takes
// them. The command may leave this wait: the wait window's Cancel (its button, Esc, the close box)
// stops it, and what was waited for ends on its own later. Past bound the wait ends as well. Called on
// the window's thread; off it no event brings anything, and the wait lasts until its bound.
WindowEventsWait WaitForWindowEvents(const std::function<bool()>& ended, const std::string& waiting_for,
                                     std::chrono::milliseconds bound);

// While one lives on the window's thread, the waits started there are a window's own recurring
// background work (Calibrate's live values, one exchange every 100 ms for as long as it shows): they
// show no wait window, which would otherwise stand over the chart for as long as it polls and take its
// keys. Their keys and clicks stay queued as in a wait's first moment and are handled as soon as each
// wait ends, between two polls.
class BackgroundWaits {
 public:
  BackgroundWaits();
  ~BackgroundWaits();
  BackgroundWaits(const BackgroundWaits&) = delete;
  BackgroundWaits& operator=(const BackgroundWaits&) = delete;
};

// How often the window's thread takes its turn while work runs beside it.
inline constexpr int kBesideTurnMs = 5;
// How long a wait goes on before the wait window shows.
inline constexpr int kWaitWindowAfterMs = 50;
// How long after showing the wait window the window system may take to make it active; keys and
// clicks are handled from then on even where it never does.
inline constexpr int kBesideActivationMs = 250;

class QtUserInterface : public UserInterface {
 public:
  // Boxes and dialogs belong to the window the user works in and are centred on it: the modal window
  // in front (a dialog, a chart window, a progress window), else the main window when one is given
  // and shown; else they have no owner and are centred on the screen.
  explicit QtUserInterface(QWidget* main_window = nullptr);
  ~QtUserInterface() override;

  // The main window, for a program that makes it after installing the services.
  void SetMainWindow(QWidget* main_window) { main_window_ = main_window; }
  // The status bar that ShowStatusText writes to (simple-text mode).
  void SetStatusBar(QStatusBar* status_bar);

  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  int32_t ShowMessageForm(const std::string& text, const std::string& caption, bool checked,
                          bool no_default) override;
  std::unique_ptr<TProgressForm> CreateProgressForm() override;
  void ShowStatusText(const std::string& text) override;
  // The status bar's text: the text ShowStatusText was given, as it was given, while the bar shows
  // it; otherwise what the bar shows (a menu's hint, a page's message).
  std::string StatusText() const;
  void ShowClosingSentence(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
  bool OpenFileDialog(tFileDialog& dialog) override;
  bool SaveFileDialog(tFileDialog& dialog) override;
  IdleHandler* SetIdleHandler(IdleHandler* handler) override { return idle_.Set(handler); }
  IdleHandler* CurrentIdleHandler() const override { return idle_.handler(); }
  bool RunBesideWindows(const std::function<bool()>& work, const std::string& waiting_for) override {
    return RunBesideWindowThread(work, waiting_for);
  }

 private:
  // The window a box or dialog shown now belongs to (see the constructor); null for none.
  QWidget* Owner() const;
  bool RunFileDialog(tFileDialog& dialog, bool save);

  QPointer<QWidget> main_window_;
  QPointer<QStatusBar> status_bar_;
  std::string status_text_;  // the last text ShowStatusText was given
  QString status_shown_;     // and how the bar shows it
  IdleSlot idle_;
};

// The least width at which a window's title bar shows the caption whole (title bars draw it bold).
int TitleWidth(const QString& caption);

// Whether the status bar shows the whole of a message of that text at its present width.
bool StatusBarShowsWhole(const QStatusBar& status_bar, const QString& text);
// The bar's message as the bar draws it at its present width: whole, or cut short with an ellipsis
// at its end (pointing at the bar shows it whole).
QString StatusBarShownText(const QStatusBar& status_bar);

// The message box for text, caption and MB_* flags (buttons, icon, default button), not yet shown.
std::unique_ptr<QMessageBox> BuildMessageBox(const std::string& text, const std::string& caption, uint32_t flags,
                                             QWidget* parent = nullptr);
// The ID* of the button the user pressed in a box built by BuildMessageBox; a box closed without a
// button gives IDCANCEL when it has Cancel, else its only or default button.
int32_t MessageBoxResult(const QMessageBox& box, uint32_t flags);

// A file dialog set up from the description (title, filters, folder, extension, name, options),
// and what the user chose read back into it.
void ConfigureFileDialog(QFileDialog& file_dialog, const tFileDialog& dialog, bool save);
void ReadFileDialog(const QFileDialog& file_dialog, tFileDialog& dialog);

}  // namespace qv::gui
