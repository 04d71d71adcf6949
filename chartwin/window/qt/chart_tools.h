// The chart window's services for the signal slot keys (clipboard, the desktop's opener, the track
// templates beside the program, the replay's clock and input check), the command "Export visible
// range", and the worker thread of the window's commands whose work grows with the samples. The
// clipboard, the opener, the clock and the export's file dialog can be replaced (tests).
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "chartwin/analysis/slot_tools.h"

class QEvent;
class QTimer;

namespace qv::chartwin {

class TKoraxChartForm;

class ChartWindowTools : public QObject, public SlotToolHost {
 public:
  explicit ChartWindowTools(TKoraxChartForm& form);
  ~ChartWindowTools() override;

  std::function<void(const std::string& text)> Clipboard;
  // Shows the file; false when nothing can show it. Unset: the desktop's opener.
  std::function<bool(const std::string& path)> Opener;
  std::function<int64_t()> Clock;
  // The folders of the track templates and of the GPS track files; empty: the program's folder and
  // the named directory "Data".
  std::string TemplateFolder, DataFolder;

  void SetClipboardText(const std::string& text) override;
  void OpenFile(const std::string& path, std::function<void()> not_shown) override;
  // Hands the file to the desktop's handler for it (a page to its browser). When the desktop has
  // none, not_shown gets the sentence that names the file (what names its kind: "The help page"):
  // at once, or once the desktop's opener has ended without one, and then only while the window is
  // there.
  void ShowFile(const std::string& path, const std::string& what,
                std::function<void(const std::string& sentence)> not_shown);
  std::string DataDirectory() override;
  TrackFileContext TrackContext() override;
  int64_t TickCount() override;
  void BeginReplay() override;
  void EndReplay() override;
  void RepaintSlotValues() override;
  bool ReplayInterrupted() override;
  // The export's save dialog (shown through gui::ExecModal): the file and the filter (1 document,
  // 2 KML, 3 GPX); false when cancelled.
  bool ExportFileDialog(std::string& file, int& filter);

  // A command whose work grows with the samples (SlotToolHost::Command) works on a thread of its own,
  // one such command at a time, while the window goes on taking input: work gets a stop flag, set
  // when the window goes, and moves the share from 0 to 1; it must touch nothing of the window or its
  // chart. Meanwhile the status bar's first panel says text with the share in percent. Once work is
  // through, the panel shows the cursor readout again and done runs on the window's thread (never
  // after the window went). While another such command works, nothing starts: the user is told so
  // (ReadyForCommand) and the answer is false.
  bool RunCommand(Command command, Work work, std::function<void()> done) override;
  bool CommandWorking() const { return worker_.joinable(); }
  // True when no command works; else a message box says which one still works and to wait for its
  // end, and the answer is false. Commands ask before their dialogs, so that no answer goes unused.
  bool ReadyForCommand() override;
  // Stops a command that works and waits for its worker; its done does not run.
  void StopCommand();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TKoraxChartForm& form_;
  bool replaying_ = false;
  bool interrupted_ = false;
  // The input that ended a replay, handed back to its receiver afterwards.
  QPointer<QObject> held_receiver_;
  std::unique_ptr<QEvent> held_event_;
  // The command working (RunCommand).
  void ShowCommand();
  void EndCommand();
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<double> share_{0};
  Command command_;
  std::function<void()> command_done_;
  QTimer* command_timer_ = nullptr;
};

}  // namespace qv::chartwin
