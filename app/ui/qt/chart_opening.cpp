#include "app/ui/qt/chart_opening.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <string>
#include <vector>

#include "app/ui/online_measurement.h"
#include "app/ui/qt/main_form.h"
#include "app/ui/qt/program_device_host.h"
#include "chartwin/online/online_live.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/online_chart.h"
#include "gui/qt/form_placement.h"
#include "gui/qt/modal_display.h"
#include "model/device/device.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"

namespace qv::app {

namespace {

// Ends the modal display once the window really closes: its close event accepted (the window's own
// close protocol said yes), or the window destroyed. A hide of its own is no end: the window steps
// aside while one of its commands shows another window (Diagram > Variables...) and comes back.
class ClosedWatch : public QObject {
 public:
  ClosedWatch(QWidget& window, QEventLoop& loop) : window_(&window), loop_(loop) {
    window.installEventFilter(this);
    connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
  }
  ~ClosedWatch() override {
    if (window_ != nullptr) window_->removeEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Close || handing_on_) return false;
    // The window answers the close event first; only an accepted one ends the display. The event
    // goes on to the window from here, and the answer goes back to whoever sent it.
    handing_on_ = true;
    QPointer<QWidget> window = window_;
    QCoreApplication::sendEvent(watched, event);
    handing_on_ = false;
    if (window != nullptr && event->isAccepted()) loop_.quit();
    return true;
  }

 private:
  QPointer<QWidget> window_;
  QEventLoop& loop_;
  bool handing_on_ = false;
};

int ShowModal(QWidget& window) {
  QEventLoop loop;
  ClosedWatch watch(window, loop);
  // The whole screen also where no window manager maximizes it.
  if (QScreen* screen = window.screen()) window.setGeometry(screen->availableGeometry());
  window.showMaximized();
  window.raise();
  window.activateWindow();
  if (window.isVisible()) loop.exec();
  return 0;
}

void Forget(Document& document, const chartwin::TKoraxChartForm* chart) {
  tMeasurementNode* first = document.GetFirstMeasurement();
  if (first != nullptr && first->ChartWindow == chart) first->ChartWindow = nullptr;
}

}  // namespace

std::unique_ptr<chartwin::TKoraxChartForm> OpenOnlineChart(TMainForm& main, editor::TMDIChild& child, int choice,
                                                           bool open_anyway, tDevice** device_out,
                                                           std::unique_ptr<chartwin::OnlineLogger> logger) {
  Document& document = child.document();
  TreeNode* selected = document.Selected();
  tDevice* device = selected != nullptr ? document.GetDevice(selected) : nullptr;
  if (device == nullptr) device = document.GetFirstDevice();
  if (device == nullptr) return nullptr;
  std::vector<std::string> names;
  if (!OnlineSignalNames(*device, choice, names)) {
    // A command of the user's says why nothing opens; a script's chart just opens nothing.
    if (open_anyway) {
      // The device as the tree shows it: its settings name may well be empty.
      const TreeNode* node = DeviceNode(document, device);
      const std::string caption = node ? node->Caption() : std::string(device->Name.text(), device->Name.length());
      CurrentUserInterface().MessageBox(
          "The device \"" + caption +
              "\" has no input with a name, so none can be shown online. Give its inputs names on their pages, "
              "then choose View > Diagram again.",
          "Information", MB_OK | MB_ICONINFORMATION);
    }
    return nullptr;
  }
  tMeasurementNode* measurement = chartwin::CreateOnlineMeasurement(document, names);
  if (measurement == nullptr) return nullptr;

  // Without signal groups every input goes online, also those the configuration leaves unused.
  const bool activate_unused = device->SignalGroups.empty();
  const bool failed = !main.ProgramDevice(child, DeviceNode(document, device), true, activate_unused,
                                         ProgrammingCommand::kGoOnline);
  if (failed) {
    if (!open_anyway) {
      chartwin::DropOnlineMeasurement(document, measurement->Node);
      return nullptr;
    }
    // The signals can still be shown and edited, without a connection.
    device->AssignChannels();
  }

  std::string why, unreachable;
  std::unique_ptr<chartwin::TKoraxChartForm> chart = chartwin::OpenOnlineChart(
      document, child.Caption(), *measurement, *device, failed, main, std::move(logger), &why, &unreachable);
  if (chart == nullptr && open_anyway && !unreachable.empty()) {
    // The logger was programmed but could not be opened (the device manager or the session bus may
    // have ended meanwhile): the user hears what ended and that View > Diagram tries again.
    CurrentUserInterface().MessageBox(unreachable, "Online", MB_OK | MB_ICONERROR);
    return nullptr;
  }
  if (chart == nullptr && open_anyway && !why.empty()) {
    // A device that cannot be shown online opens as after a failed programming, saying why.
    measurement = chartwin::CreateOnlineMeasurement(document, names);
    if (measurement == nullptr) return nullptr;
    chart = chartwin::OpenOnlineChart(document, child.Caption(), *measurement, *device, true, main);
    if (chart != nullptr) chart->SetStatusText(0, why);
  }
  if (chart != nullptr && device_out != nullptr) *device_out = device;
  return chart;
}

void ShowDocumentChart(TMainForm& main, editor::TMDIChild& child) {
  Document& document = child.document();
  TreeNode* selected = document.Selected();
  if (selected != nullptr && !child.core().ApplyChanges(selected)) return;
  if (document.GetFirstMeasurement() == nullptr) {
    if (document.GetFirstDevice() == nullptr) {
      CurrentUserInterface().MessageBox(
          "\"" + child.Caption() + "\" holds no measurement to chart and no device whose inputs could be shown " +
              "online. Open a document that holds a measurement, or add a device to this one.",
          "Information", MB_OK | MB_ICONINFORMATION);
      return;
    }
    tDevice* device = nullptr;
    std::unique_ptr<chartwin::TKoraxChartForm> chart = OpenOnlineChart(main, child, -1, true, &device);
    if (chart == nullptr) return;
    // The recording's setup time is the device's last programming.
    tMeasurement& measurement = chart->Online()->Measurement();
    measurement.SetupTime = device->LastProgramTime;
    ShowChartModally(main, *chart);
    if (!chart->Online()->OfflineSource()) chartwin::TransferScalingToDevice(measurement, *device);
    CloseChart(child, std::move(chart));
    // The online measurement does not stay in the document.
    if (tMeasurementNode* online = document.GetFirstMeasurement()) {
      chartwin::DropOnlineMeasurement(document, online->Node);
    }
    return;
  }
  const tMeasurementNode* measurement = selected != nullptr ? document.GetMeasurement(selected) : nullptr;
  const int index = measurement != nullptr ? document.GetMeasurementIndex(measurement) : -1;
  std::unique_ptr<chartwin::TKoraxChartForm> chart = OpenOfflineChart(main, child, index);
  if (chart == nullptr) return;
  ShowChartModally(main, *chart);
  CloseChart(child, std::move(chart));
}

std::unique_ptr<chartwin::TKoraxChartForm> OpenOfflineChart(TMainForm& main, editor::TMDIChild& child, int index) {
  Document& document = child.document();
  std::unique_ptr<chartwin::TKoraxChartForm> chart = chartwin::OpenOfflineChart(document, child.Caption(), index, main);
  if (chart == nullptr) return nullptr;
  // Also when another measurement is shown, the first one records the window.
  document.GetFirstMeasurement()->ChartWindow = chart.get();
  return chart;
}

void CloseChart(editor::TMDIChild& child, std::unique_ptr<chartwin::TKoraxChartForm> chart) {
  if (chart == nullptr) return;
  Forget(child.document(), chart.get());
}

void ShowChartModally(QWidget& main_window, chartwin::TKoraxChartForm& chart) {
  // With the main window hidden the chart is the last window: closing it must not end the program.
  const bool quit_on_last = QGuiApplication::quitOnLastWindowClosed();
  QGuiApplication::setQuitOnLastWindowClosed(false);
  const bool was_visible = main_window.isVisible();
  {
    // The main window comes back where the user had put it.
    gui::HiddenWhileAlive hidden(main_window);
    chart.setWindowModality(Qt::ApplicationModal);
    gui::ShowModal(chart, [&chart] { return ShowModal(chart); });
  }
  if (was_visible) main_window.activateWindow();
  QGuiApplication::setQuitOnLastWindowClosed(quit_on_last);
}

}  // namespace qv::app
