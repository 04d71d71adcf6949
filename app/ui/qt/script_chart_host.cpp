#include "app/ui/qt/script_chart_host.h"

#include <QEventLoop>
#include <QPointer>
#include <QScreen>

#include "app/scripting/host_module.h"
#include "app/ui/qt/main_form.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/online_chart.h"
#include "gui/qt/modal_display.h"
#include "script/owned_variable.h"

namespace qv::app {

namespace {

constexpr uint16_t kChartFunction = 22;

TMainForm* g_form = nullptr;
QPointer<chartwin::TKoraxChartForm> g_chart;

// Shows the chart window over the whole screen, modal, until it is closed (it deletes itself then).
void ShowModal(QWidget& window) {
  gui::ShowModal(window, [&window] {
    QEventLoop loop;
    window.setAttribute(Qt::WA_DeleteOnClose);
    window.setWindowModality(Qt::ApplicationModal);
    QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The whole screen also where no window manager maximizes it.
    if (QScreen* screen = window.screen()) window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    loop.exec();
    return 0;
  });
}

// The script's calls: its event function (the call's third value, when it is a function) and any
// function it registered for the samples.
double CallScript(pcRunTimeModule* run_time, uint32_t function, const pcVariable* argument) {
  OwnedVariable result;
  RTMCallBack(run_time, function, argument, 1, result.get());
  return pcbVariableGetDouble(result.get());
}

void SetScriptFunctions(chartwin::TKoraxChartForm& form, HostCall& call) {
  pcRunTimeModule* run_time = call.RunTime();
  form.ScriptCall = [run_time](uint32_t function, const pcVariable* argument) {
    return CallScript(run_time, function, argument);
  };
  if (call.Count() > 2 && call.Argument(2)->tag == pcFunction) {
    const uint32_t function = call.Argument(2)->function;
    form.ScriptEvent = [run_time, function](const pcVariable* array) { return CallScript(run_time, function, array); };
    // Event 1219 may answer with a text (the report layout file).
    form.ScriptTextEvent = [run_time, function](const pcVariable* array, std::string* text) {
      OwnedVariable result;
      RTMCallBack(run_time, function, array, 1, result.get());
      const bool is_text = result->tag == pcString;
      if (is_text) *text = chartwin::ScriptTextOf(result.get());
      return is_text;
    };
  }
}

// Removes the measurement's node from the document, silently.
void DeleteMeasurementNode(Document& document, const tMeasurement* measurement) {
  for (int i = 0; tMeasurementNode* m = document.GetMeasurementByIndex(i); ++i) {
    if (m != measurement) continue;
    document.DeleteItem(m->Node, true);
    return;
  }
}

// The command entry of the open window with the call's values from the second on.
void ForwardCommand(HostCall& call) {
  if (g_chart == nullptr || call.Count() < 2) return;
  g_chart->ScriptCommand(call.Argument(1), call.Count() - 1, call.Result());
}

void ChartFunction(HostCall& call) {
  if (g_form == nullptr) return;
  editor::TMDIChild* child = g_form->ActiveDocument();
  if (child == nullptr) return;
  switch (call.Integer(0)) {
    case 1: {
      if (g_chart != nullptr) return;
      Document& document = child->document();
      TreeNode* selected = document.Selected();
      tDevice* device = selected != nullptr ? document.GetDevice(selected) : nullptr;
      if (device == nullptr) device = document.GetFirstDevice();
      if (device == nullptr) return;
      device->UpdateInputList();
      chartwin::TKoraxChartForm* form =
          chartwin::OpenOnlineChart(nullptr, document, child->Caption(), *device, false, *g_form);
      if (form == nullptr) return;
      child->AddOwnedWindow(form);
      g_chart = form;
      form->RemoveMainMenu();
      form->ShowInfoPanel();
      SetScriptFunctions(*form, call);
      form->Commands().SendEvent({1});
      ShowModal(*form);
      QPointer<chartwin::TKoraxChartForm> still = g_chart;
      g_chart = nullptr;
      tMeasurement* measurement = still != nullptr && still->Online() != nullptr ? &still->Online()->Measurement() : nullptr;
      const bool empty = measurement != nullptr && measurement->SampleCount == 0;
      delete still.data();
      // An online measurement that recorded nothing leaves the document again.
      if (empty) DeleteMeasurementNode(document, measurement);
      return;
    }
    case 2: {
      if (g_chart != nullptr) return;
      chartwin::TKoraxChartForm* form =
          chartwin::OpenOfflineChart(nullptr, child->document(), child->Caption(), -1, *g_form);
      if (form == nullptr) return;
      child->AddOwnedWindow(form);
      g_chart = form;
      form->DocumentModified = [child] { child->document().MarkModified(); };
      SetScriptFunctions(*form, call);
      ForwardCommand(call);
      ShowModal(*form);
      QPointer<chartwin::TKoraxChartForm> still = g_chart;
      g_chart = nullptr;
      delete still.data();
      return;
    }
    case 3:
      if (g_chart != nullptr) g_chart->close();
      return;
    default:
      ForwardCommand(call);
      return;
  }
}

}  // namespace

ChartFunctionsScope::ChartFunctionsScope(TMainForm& form) {
  g_form = &form;
  SetHostFunction(kChartFunction, &ChartFunction);
}

ChartFunctionsScope::~ChartFunctionsScope() {
  SetHostFunction(kChartFunction, nullptr);
  g_form = nullptr;
}

}  // namespace qv::app
