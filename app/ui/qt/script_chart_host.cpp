#include "app/ui/qt/script_chart_host.h"

#include <QAction>
#include <QPointer>

#include "app/scripting/host_module.h"
#include "app/ui/qt/chart_opening.h"
#include "app/ui/qt/main_form.h"
#include "chartwin/online/online_live.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/online_chart.h"
#include "script/owned_variable.h"

namespace qv::app {

namespace {

constexpr uint16_t kChartFunction = 22;

TMainForm* g_form = nullptr;
QPointer<chartwin::TKoraxChartForm> g_chart;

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

// The command entry of the open window with the call's values from the second on.
void ForwardCommand(HostCall& call) {
  if (g_chart == nullptr || call.Count() < 2) return;
  g_chart->ScriptCommand(call.Argument(1), call.Count() - 1, call.Result());
}

void ChartFunction(HostCall& call) {
  if (g_form == nullptr) return;
  const int32_t mode = call.Integer(0);
  if (mode != 1 && mode != 2) {
    // The open window's commands: the main window is hidden meanwhile, so no document is active.
    if (mode == 3) {
      if (g_chart != nullptr) g_chart->close();
    } else {
      ForwardCommand(call);
    }
    return;
  }
  if (g_chart != nullptr) return;
  QPointer<editor::TMDIChild> child = g_form->ActiveDocument();
  if (child == nullptr) return;
  switch (mode) {
    case 1: {
      const int choice = call.Count() > 3 ? call.Integer(3) : -1;
      std::unique_ptr<chartwin::TKoraxChartForm> chart = OpenOnlineChart(*g_form, *child, choice, false);
      if (chart == nullptr) return;
      g_chart = chart.get();
      chart->RemoveMainMenu();
      chart->ShowInfoPanel();
      SetScriptFunctions(*chart, call);
      chart->Commands().SendEvent({1});
      ShowChartModally(*g_form, *chart);
      g_chart = nullptr;
      if (child == nullptr) {
        // The document went with its window: the chart, which stores its view into the document as
        // it goes, is left alone.
        static_cast<void>(chart.release());
        return;
      }
      CloseChart(*child, std::move(chart));
      // An online measurement that recorded nothing leaves the document again; a recording stays
      // in it, which the document's file does not hold yet.
      Document& document = child->document();
      tMeasurementNode* first = document.GetFirstMeasurement();
      if (first == nullptr) return;
      if (first->SampleCount == 0) {
        chartwin::DropOnlineMeasurement(document, first->Node);
      } else {
        document.MarkModified();
        call.SetNumber(1);
      }
      return;
    }
    case 2: {
      std::unique_ptr<chartwin::TKoraxChartForm> chart = OpenOfflineChart(*g_form, *child, -1);
      if (chart == nullptr) return;
      g_chart = chart.get();
      if (QAction* close_file = chart->MenuItem("CloseFileItem")) close_file->setVisible(false);
      SetScriptFunctions(*chart, call);
      ForwardCommand(call);
      ShowChartModally(*g_form, *chart);
      g_chart = nullptr;
      if (child == nullptr) {
        static_cast<void>(chart.release());  // as above
        return;
      }
      CloseChart(*child, std::move(chart));
      return;
    }
    default:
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
