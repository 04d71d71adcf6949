// The chart window's services for the signal slot keys (clipboard, the desktop's opener, the track
// templates beside the program, the replay's clock and input check) and the command "Export visible
// range". The clipboard, the opener, the clock and the export's file dialog can be replaced (tests).
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "chartwin/analysis/slot_tools.h"

class QEvent;

namespace qv::chartwin {

class TKoraxChartForm;

class ChartWindowTools : public QObject, public SlotToolHost {
 public:
  explicit ChartWindowTools(TKoraxChartForm& form);
  ~ChartWindowTools() override;

  std::function<void(const std::string& text)> Clipboard;
  // Shows the file; false when nothing can show it.
  std::function<bool(const std::string& path)> Opener;
  std::function<int64_t()> Clock;
  // The folders of the track templates and of the GPS track files; empty: the program's folder and
  // the named directory "Data".
  std::string TemplateFolder, DataFolder;

  void SetClipboardText(const std::string& text) override;
  void OpenFile(const std::string& path) override;
  // The desktop's handler for the file (a page in its browser); false when there is none.
  bool ShowFile(const std::string& path);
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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TKoraxChartForm& form_;
  bool replaying_ = false;
  bool interrupted_ = false;
  // The input that ended a replay, handed back to its receiver afterwards.
  QPointer<QObject> held_receiver_;
  std::unique_ptr<QEvent> held_event_;
};

}  // namespace qv::chartwin
