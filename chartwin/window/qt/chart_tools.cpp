// The signal slot services of the chart window, its command "Export visible range" and the worker of
// its commands whose work grows with the samples.
#include "chartwin/window/qt/chart_tools.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QTimer>
#include <chrono>

#include "chartwin/analysis/range_export.h"
#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/binder.h"
#include "gui/qt/desktop_opener.h"
#include "gui/qt/modal_display.h"
#include "model/files/disk_space.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"

namespace qv::chartwin {

namespace {

const char* const kExportCaption = "Export visible range";
const char* const kExportFilters[] = {"KORAX Files (*.krx)", "KML Files (*.kml)", "GPX Files (*.gpx)"};
const char* const kExportSuffixes[] = {"krx", "kml", "gpx"};
const char kNothingToExport[] =
    "No curve is shown: \"Export visible range\" writes the signals of the curves shown and their samples in view. "
    "Show a curve first.";

// Where the export went: a document of the visible range, or the GPS track alone.
std::string ExportSentence(const std::string& file, bool track) {
  return std::string(track ? "The GPS track was written to \"" : "The visible range was written to \"") +
         TextFromDesktopName(DesktopName(file)) + "\".";
}

void SayExported(const std::string& file, bool track) {
  CurrentUserInterface().MessageBox(ExportSentence(file, track), kExportCaption, MB_OK | MB_ICONINFORMATION);
}

}  // namespace

ChartWindowTools::ChartWindowTools(TKoraxChartForm& form) : QObject(&form), form_(form) {}

ChartWindowTools::~ChartWindowTools() {
  if (replaying_) qApp->removeEventFilter(this);
  StopCommand();
}

void ChartWindowTools::StopCommand() {
  // The window goes: a command still working stops; its end, queued to this object, is dropped
  // (after the join nothing more is queued, and this object's events go with it).
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  command_done_ = nullptr;
  if (command_timer_ != nullptr) command_timer_->stop();
}

bool ChartWindowTools::ReadyForCommand() {
  if (!worker_.joinable()) return true;
  CurrentUserInterface().MessageBox(command_.working, command_.caption, MB_OK | MB_ICONINFORMATION);
  return false;
}

bool ChartWindowTools::RunCommand(Command command, Work work, std::function<void()> done) {
  if (!ReadyForCommand()) return false;
  stop_ = false;
  share_ = 0;
  command_ = std::move(command);
  command_done_ = std::move(done);
  if (command_timer_ == nullptr) {
    command_timer_ = new QTimer(this);
    command_timer_->setInterval(100);
    connect(command_timer_, &QTimer::timeout, this, [this] { ShowCommand(); });
  }
  ShowCommand();
  command_timer_->start();
  worker_ = std::thread([this, work = std::move(work)] {
    work(stop_, share_);
    // Queued to this object: dropped when the window went meanwhile (the destructor joins first).
    QMetaObject::invokeMethod(this, [this] { EndCommand(); }, Qt::QueuedConnection);
  });
  return true;
}

void ChartWindowTools::ShowCommand() {
  form_.SetStatusText(0, command_.text + " " + std::to_string(static_cast<int>(share_ * 100)) + " %");
}

void ChartWindowTools::EndCommand() {
  if (!worker_.joinable()) return;
  worker_.join();
  command_timer_->stop();
  form_.SetStatusText(0, form_.ChartDocument().ValuePanel->Text);
  std::function<void()> done = std::move(command_done_);
  command_done_ = nullptr;
  if (done) done();
}

void ChartWindowTools::SetClipboardText(const std::string& text) {
  if (Clipboard) {
    Clipboard(text);
  } else {
    QGuiApplication::clipboard()->setText(gui::Binder::SuiteTextToQString(text));
  }
}

void ChartWindowTools::OpenFile(const std::string& path, std::function<void()> not_shown) {
  ShowFile(path, "The file", [not_shown = std::move(not_shown)](const std::string&) { not_shown(); });
}

void ChartWindowTools::ShowFile(const std::string& path, const std::string& what,
                                std::function<void(const std::string& sentence)> not_shown) {
  if (Opener) {
    if (!Opener(path)) not_shown(gui::NoDesktopProgramText(what, path));
    return;
  }
  // The desktop's opener gets the file as one argument, no shell sees it; its exit code says whether
  // it found a program, which may be known only after this returned, maybe after the window went.
  QPointer<ChartWindowTools> self(this);
  std::string error;
  if (!gui::ShowWithDesktop(
          path, what,
          [self, not_shown](const std::string& sentence) {
            if (self) not_shown(sentence);
          },
          &error))
    not_shown(error);
}

std::string ChartWindowTools::DataDirectory() {
  return DataFolder.empty() ? SlotToolHost::DataDirectory() : DataFolder;
}

TrackFileContext ChartWindowTools::TrackContext() {
  TrackFileContext context;
  context.TemplateDirectory = TemplateFolder.empty() ? ProgramDataDirectory() : TemplateFolder;
  context.DocumentPath = form_.document().FileName;
  return context;
}

int64_t ChartWindowTools::TickCount() {
  if (Clock) return Clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ChartWindowTools::BeginReplay() {
  interrupted_ = false;
  held_event_.reset();
  held_receiver_ = nullptr;
  replaying_ = true;
  qApp->installEventFilter(this);
}

void ChartWindowTools::EndReplay() {
  qApp->removeEventFilter(this);
  replaying_ = false;
  if (held_event_ != nullptr && held_receiver_ != nullptr) {
    QCoreApplication::postEvent(held_receiver_, held_event_.release());
  }
  held_event_.reset();
}

void ChartWindowTools::RepaintSlotValues() { form_.SlotControl().repaint(); }

bool ChartWindowTools::ReplayInterrupted() {
  // Between two steps of the replay the window looks for the key or click that ends it (listed in
  // gui/README.md: it waits on nothing).
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return interrupted_;
}

// While a replay runs: Shift and Ctrl are dropped; the first other key, mouse button or wheel ends
// it and is kept to be delivered once the replay is over; further input waits behind it.
bool ChartWindowTools::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Shift || key == Qt::Key_Control) return true;
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::Close:
      break;
    default:
      return false;
  }
  if (!interrupted_) {
    interrupted_ = true;
    held_receiver_ = watched;
    held_event_.reset(event->clone());
  }
  return true;
}

bool ChartWindowTools::ExportFileDialog(std::string& file, int& filter) {
  QFileDialog dialog(&form_, QString::fromLatin1(kExportCaption),
                     QFile::decodeName(QByteArray::fromStdString(GetDirectory("OpenMeasurement"))));
  dialog.setObjectName("SaveMeasurementDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  QStringList filters;
  for (const char* f : kExportFilters) filters << QString::fromLatin1(f);
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(kExportSuffixes[0]);
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString& chosen) {
    const qsizetype k = filters.indexOf(chosen);
    if (k >= 0) dialog.setDefaultSuffix(kExportSuffixes[k]);
  });
  if (gui::ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  file = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
  filter = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return true;
}

void TKoraxChartForm::WireTools() {
  tools_ = new ChartWindowTools(*this);
  document_->SlotTools = tools_;
  if (QAction* item = MenuItem("Messwerteexportieren1")) {
    item->setEnabled(true);
    QObject::connect(item, &QAction::triggered, this, [this] { Messwerteexportieren1Click(); });
  }
}

void TKoraxChartForm::Messwerteexportieren1Click() {
  tKoraxChart& chart = *document_;
  // One such command at a time: a second one meanwhile says why it does not start.
  if (!tools_->ReadyForCommand()) return;
  const RangeExportSelection selection = ChooseVisibleRange(chart);
  if (selection.exportable_slots < 2) {
    CurrentUserInterface().MessageBox(kNothingToExport, kExportCaption, MB_OK | MB_ICONINFORMATION);
    return;
  }
  std::string file;
  int filter = 1;
  if (!tools_->ExportFileDialog(file, filter)) return;
  std::string error;
  bool written = false;
  // The work runs on the worker while the window stays with the user; the window's thread says why it
  // failed.
  const ChartWindowTools::Command command{
      "Exporting visible range...",
      "The export of the visible range is still being written. Please wait until it ends.", kExportCaption};
  auto failure = std::make_shared<std::string>();
  auto ok = std::make_shared<bool>(false);
  const bool track = filter == 2 || filter == 3;
  // The file written is named; a failure says why.
  auto told = [this, failure, ok, file, track] {
    // A track ends where its data file could not be read; should the writing have met that first,
    // the window says so now.
    TellReadFailures();
    if (*ok) {
      SayExported(file, track);
    } else if (!failure->empty()) {
      services_.ShowError(*failure, kExportCaption);
    }
  };
  if (track) {
    std::shared_ptr<TrackWriting> writing =
        PrepareTrackFile(filter == 2 ? TrackFormat::Kml : TrackFormat::Gpx, chart, tools_->TrackContext(), &error);
    if (writing && writing->OwnSources()) {
      tools_->RunCommand(
          command,
          [writing, file, failure, ok](const std::atomic<bool>& stop, std::atomic<double>& share) {
            *ok = WriteTrackFile(*writing, file, stop, share, failure.get());
          },
          told);
      return;
    }
    // Only the curves' own sources give the points: they are read here, on the window's thread.
    if (writing) written = WriteTrackFileAtOnce(*writing, chart, file, &error);
  } else {
    auto how = std::make_shared<RangeExport>(PrepareRangeExport(chart, selection));
    // The save asks whether to go on when the disk looks too small: that question, and so such a
    // save, stays on the window's thread. The document's own records are small beside the samples.
    if (GetDiskFreeBytes(file) < how->SampleBytes() + (uint64_t{16} << 20)) {
      how->may_ask = true;
      const std::atomic<bool> stop{false};
      std::atomic<double> share{0};
      written = WriteRangeExport(*how, file, stop, share, &error);
    } else {
      // The records are copied and the document saved on the worker. Should the drive fill
      // meanwhile, the save there asks nothing: it fails with the sentence that says how short the
      // space is.
      tools_->RunCommand(
          command,
          [how, file, failure, ok](const std::atomic<bool>& stop, std::atomic<double>& share) {
            *ok = WriteRangeExport(*how, file, stop, share, failure.get());
            how->document.reset();
          },
          told);
      return;
    }
  }
  TellReadFailures();
  if (written) {
    SayExported(file, track);
  } else if (!error.empty()) {
    services_.ShowError(error, kExportCaption);
  }
}

}  // namespace qv::chartwin
