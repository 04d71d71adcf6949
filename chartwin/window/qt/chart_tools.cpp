// The signal slot services of the chart window and its command "Export visible range".
#include "chartwin/window/qt/chart_tools.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QUrl>
#include <chrono>

#include "chartwin/analysis/range_export.h"
#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/modal_display.h"
#include "model/settings/settings.h"
#include "platform/paths.h"

namespace qv::chartwin {

namespace {

const char* const kExportCaption = "Export visible range";
const char* const kExportFilters[] = {"KORAX Files (*.krx)", "KML Files (*.kml)", "GPX Files (*.gpx)"};
const char* const kExportSuffixes[] = {"krx", "kml", "gpx"};

}  // namespace

ChartWindowTools::ChartWindowTools(TKoraxChartForm& form) : QObject(&form), form_(form) {}

ChartWindowTools::~ChartWindowTools() {
  if (replaying_) qApp->removeEventFilter(this);
}

void ChartWindowTools::SetClipboardText(const std::string& text) {
  if (Clipboard) {
    Clipboard(text);
  } else {
    QGuiApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  }
}

void ChartWindowTools::OpenFile(const std::string& path) { ShowFile(path); }

bool ChartWindowTools::ShowFile(const std::string& path) {
  if (Opener) return Opener(path);
  // The desktop's opener gets the file as a URL, one argument; no shell sees it.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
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
  const RangeExportSelection selection = ChooseVisibleRange(chart);
  if (selection.exportable_slots < 2) return;
  std::string file;
  int filter = 1;
  if (!tools_->ExportFileDialog(file, filter)) return;
  std::string error;
  bool written = false;
  if (filter == 2) {
    written = WriteKmlFile(chart, file, tools_->TrackContext(), &error);
  } else if (filter == 3) {
    written = WriteGpxFile(chart, file, tools_->TrackContext(), &error);
  } else {
    written = ExportVisibleRange(chart, selection, file, &error);
  }
  if (!written) services_.ShowError(error, kExportCaption);
}

}  // namespace qv::chartwin
