#include "app/ui/qt/script_chart_host.h"

#include <QEventLoop>
#include <QPointer>
#include <QScreen>

#include "app/scripting/host_module.h"
#include "app/ui/qt/main_form.h"
#include "chartwin/qt/chart_form.h"

namespace qv::app {

namespace {

constexpr uint16_t kChartFunction = 22;

TMainForm* g_form = nullptr;
QPointer<chartwin::TKoraxChartForm> g_chart;

void ShowModal(QWidget& window) {
  QPointer<QWidget> guard(&window);
  QEventLoop loop;
  window.setAttribute(Qt::WA_DeleteOnClose);
  window.setWindowModality(Qt::ApplicationModal);
  QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
  // The whole screen also where no window manager maximizes it.
  if (QScreen* screen = window.screen()) window.setGeometry(screen->availableGeometry());
  window.showMaximized();
  loop.exec();
}

ChartModalDisplay& Display() {
  static ChartModalDisplay display = &ShowModal;
  return display;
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
    case 1:  // online charts come with the online display
      return;
    case 2: {
      if (g_chart != nullptr) return;
      chartwin::TKoraxChartForm* form =
          chartwin::OpenOfflineChart(nullptr, child->document(), child->Caption(), -1, *g_form);
      if (form == nullptr) return;
      child->AddOwnedWindow(form);
      g_chart = form;
      form->DocumentModified = [child] { child->document().MarkModified(); };
      if (call.Count() > 2 && call.Argument(2)->tag == pcFunction) {
        pcRunTimeModule* run_time = call.RunTime();
        const uint32_t function = call.Argument(2)->function;
        form->ScriptEvent = [run_time, function](const pcVariable* array) {
          pcVariable result;
          pcbVariableInit(&result);
          RTMCallBack(run_time, function, array, 1, &result);
          const double answer = pcbVariableGetDouble(&result);
          pcbVariableDestroyData(&result);
          return answer;
        };
      }
      ForwardCommand(call);
      Display()(*form);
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

ChartModalDisplay SetChartModalDisplay(ChartModalDisplay display) {
  ChartModalDisplay previous = Display();
  Display() = display ? std::move(display) : ChartModalDisplay(&ShowModal);
  return previous;
}

ChartFunctionsScope::ChartFunctionsScope(TMainForm& form) {
  g_form = &form;
  SetHostFunction(kChartFunction, &ChartFunction);
}

ChartFunctionsScope::~ChartFunctionsScope() {
  SetHostFunction(kChartFunction, nullptr);
  g_form = nullptr;
}

}  // namespace qv::app
