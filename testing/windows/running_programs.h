// The suite's programs put together as their main() does, for the tests that walk their windows:
// KORAX with a document window and the chart window of a measurement, a logger with every page,
// the device manager with its window, and Wexla's dialog.
#pragma once

#include <QCoreApplication>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/exchange/text_measurement.h"
#include "app/ui/qt/korax_program.h"
#include "app/ui/qt/main_form.h"
#include "chartwin/window/qt/chart_form.h"
#include "devman/gui/qt/manager_window_factory.h"
#include "devman/gui/tests/window_test_support.h"
#include "language/qt/form1.h"
#include "model/device/device.h"
#include "model/document/document.h"
#include "model/ui/ui_services.h"
#include "testing/described_device.h"

namespace qv::testing {

// KORAX as main() puts it together (without the device manager), with a document window whose
// document holds a measurement, and the chart window of that measurement.
// Adds a logger with every kind of item to document, its received bus signals with two distinct
// calibration points as their page takes them, so that every page of the document window opens.
inline bool AddDeviceWithEveryPage(DescribedDeviceMaker& maker, Document& document) {
  tDevice* device = maker.Add(document);
  if (device == nullptr) return false;
  for (tCAN* bus : {&device->CAN[0], &device->CAN[1], &device->LIN[0]}) {
    for (tCANIn& signal : bus->InFrames[0].Signals) {
      signal.Phys1 = 1;
      signal.Ref1 = 1;
    }
  }
  return true;
}

// The nodes of the document's tree, devices and measurements, in the tree's order.
inline std::vector<TreeNode*> EveryNode(Document& document) {
  std::vector<TreeNode*> nodes;
  std::function<void(TreeNode*)> walk = [&](TreeNode* node) {
    nodes.push_back(node);
    for (size_t i = 0; i < node->ChildCount(); ++i) walk(node->Child(i));
  };
  walk(document.DevicesRoot());
  walk(document.MeasurementsRoot());
  return nodes;
}

class Korax {
 public:
  // The measurement is imported from `measurement` in the folder.
  explicit Korax(const std::string& folder, const std::string& measurement = "run") {
    program_.Start();
    child_ = form().OpenDocument("", true);
    if (child_ == nullptr) return;
    const std::string file = folder + "/" + measurement + ".txt";
    std::ofstream(file) << "Time\tTemp\tRpm\ns\tC\t1/min\n0\t20.5\t800\n0.5\t21\t900\n1\t21.5\t950\n";
    if (app::ImportTextMeasurement(child_->document(), file, nullptr))
      chart_ = chartwin::OpenOfflineChart(child_->document(), child_->Caption(), 0, form());
  }
  ~Korax() {
    chart_.reset();
    if (child_ != nullptr) {
      child_->core().ClosedByProgram = true;
      child_->document().Modified = 0;
    }
  }

  app::KoraxProgram& program() { return program_; }
  app::TMainForm& form() { return program_.main_form(); }
  editor::TMDIChild* child() { return child_; }
  chartwin::TKoraxChartForm* chart() { return chart_.get(); }

 private:
  app::KoraxProgram program_{{}, false};
  editor::TMDIChild* child_ = nullptr;
  std::unique_ptr<chartwin::TKoraxChartForm> chart_;
};

// The device manager with its window as the program makes it on a desktop with a tray (the window
// factory of its main(), which puts the Qt message boxes in place for the window's life), started on
// three serial ports and, where asked, parallel ports (LPT1 on the installation's simulated port at
// 0378).
class DeviceManagerProgram {
 public:
  explicit DeviceManagerProgram(int32_t parallel_ports = 0)
      : parallel_ports_(parallel_ports),
        manager_(installation_.install.ProgramPath(), false, installation_.install.environment,
                 [](const std::string&) {}),
        window_(MakeManagerWindowForTray(manager_, false, true)) {
    manager_.SetWindow(window_.get());
    manager_.Start(false);
  }
  ~DeviceManagerProgram() { manager_.SetWindow(nullptr); }
  TQuorvikDeviceManager& Window() { return dynamic_cast<DeviceManagerWindow&>(*window_).Window(); }

 private:
  WindowInstallation installation_;
  // The ports the registry counts, set before the manager reads them.
  struct PortCounts {
    explicit PortCounts(int32_t parallel) {
      if (parallel != 0) PortInstallation::SetPortCounts(3, parallel, 0);
    }
  } parallel_ports_;
  DeviceManager manager_;
  std::unique_ptr<ManagerWindow> window_;
};

// Wexla's dialog with the shipped languages.
class Wexla {
 public:
  language::Form1& form() { return form_; }

 private:
  ScriptedUserInterface user_;
  UserInterfaceScope scope_{user_};
  language::Form1 form_{QV_SOURCE_DIR "/language/data/wexla.INI", "/opt/quorvik/", 0x0409};
};

}  // namespace qv::testing
