// The chart window's reports: the menu items, the layout file, and the link between the report jobs,
// the report layer and the window's controls, which paint themselves into the layer's pages.
#include <QAction>
#include <QImage>
#include <QPainter>

#include "chartwin/overview/qt/overview_form.h"
#include "chartwin/report/report_variables.h"
#include "chartwin/window/qt/chart_form.h"
#include "model/document/var_access.h"
#include "model/settings/settings.h"
#include "platform/paths.h"
#include "script/owned_variable.h"

namespace qv::chartwin {

namespace {

// The report layer's logical unit is 0.1 mm: 254 units to the inch.
constexpr int kReportDpi = 254;

const char kPrintCancelled[] = "Printing cancelled.";

// Has a control paint itself into the canvas at the record's rectangle: the rectangle's top left
// corner becomes the origin and the control is clipped to its size.
void PaintControlToDC(const ReportDrawRecord& record, const std::function<void(QPainter&, const QRect&)>& paint) {
  auto* canvas = dynamic_cast<QtReportCanvas*>(record.canvas);
  if (canvas == nullptr) return;
  QPainter& painter = canvas->painter;
  const QRect area(0, 0, record.right - record.left, record.bottom - record.top);
  painter.save();
  painter.translate(record.left, record.top);
  painter.setClipRect(area, Qt::IntersectClip);
  paint(painter, area);
  painter.restore();
}

// A print's first passes only learn the names the layout lacks and where the chart lies on the page,
// and throw their pages away: a chart there is laid out for its area as the page lays it out, but
// drawn into a one-pixel scratch image rather than recorded into the page (recording its axes and
// texts took most of the pass's time on the window's thread). Texts are measured alike on both.
void LayOutControlFor(const ReportDrawRecord& record, const std::function<void(QPainter&, const QRect&)>& paint) {
  QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&scratch);
  paint(painter, QRect(0, 0, record.right - record.left, record.bottom - record.top));
}

// The chart's paint for a page, or its layout alone in a trial pass.
void PaintChartToDC(const ReportDrawRecord& record, chart::ChartWidget& chart, bool trial) {
  auto paint = [&chart, trial](QPainter& painter, const QRect& area) {
    chart.paintTo(painter, area, kReportDpi, 3, !trial);
  };
  if (trial) {
    LayOutControlFor(record, paint);
  } else {
    PaintControlToDC(record, paint);
  }
}

}  // namespace

class TKoraxChartForm::ReportLink : public ReportJobHost, public QtReportWindow {
 public:
  explicit ReportLink(TKoraxChartForm& form) : form_(form) {}

  bool HasChart() const override { return form_.chart_ != nullptr; }
  ReportWindow* Window() override { return this; }
  QWidget* DialogParent() override { return &form_; }

  void DefinePrintVariables(int32_t job) override {
    TKoraxVarAccess access(form_.document_model_);
    ReportVariableSources sources;
    sources.chart = form_.document_.get();
    sources.variables = &access;
    sources.file_name = form_.file_name_;
    sources.status_text = form_.StatusText(0);
    chartwin::DefinePrintVariables(kit, job, sources);
  }

  void DrawChart(const ReportDrawRecord& record, int32_t job) override {
    chart::ChartWidget* chart = form_.chart_;
    PaintChartToDC(record, *chart, jobs.TrialPass);
    DefineDrawPositions(kit, job, *form_.document_, record.left, record.top);
    // The chart was laid out for the page; the window lays it out for the screen again.
    chart->Invalidate();
  }

  void DrawOverviewChart(const ReportDrawRecord& record) override {
    // The overview window's chart, shown or hidden: hidden, it still follows the window.
    if (form_.overview_ == nullptr) return;
    chart::ChartWidget* overview = &form_.overview_->ChartControl();
    PaintChartToDC(record, *overview, jobs.TrialPass);
    overview->Invalidate();
  }

  void DrawLegend(const ReportDrawRecord& record) override {
    chart::LegendWidget* legend = form_.legend_;
    PaintControlToDC(record, [legend](QPainter& painter, const QRect& area) {
      legend->paintTo(painter, area, kReportDpi);
    });
  }

  void ShowKitMessages(const std::string& text) override { form_.services_.ShowError(text, ""); }
  // Said where the user looks while a print waits for the data: the command ends here.
  void PrintCancelled() override {
    // The pages' curves drawn ahead for the dialog go with it.
    if (form_.page_wait_ != nullptr && !form_.page_wait_->command) form_.EndPageWait(true);
    form_.SetStatusText(0, kPrintCancelled);
  }
  void PagesNeeded(const std::string& layout_file) override { form_.DrawPagesAhead(layout_file); }
  bool PagesReady() override { return form_.WaitForPages(); }

  void ReportNotification(uint32_t message, int32_t code, ReportCallbackRecord& record) override {
    if (message == report::kNotificationMessage) jobs.LLNotification(code, record);
  }

  QtReportKit kit;
  ReportJobs jobs{kit, *this};

 private:
  TKoraxChartForm& form_;
};

void TKoraxChartForm::WireReportItems() {
  report_ = std::make_shared<ReportLink>(*this);
  auto wire = [this](const char* name, void (TKoraxChartForm::*command)(const std::string&)) {
    QAction* item = MenuItem(name);
    if (item == nullptr) return;
    item->setEnabled(true);
    // A page shows the curves whole: their data are read and the page's curves drawn first, the window
    // taking input meanwhile and the command running from the event loop once they are; what was drawn
    // ahead goes with the command.
    // A printout's dialog comes once the data are read: the page's curves are drawn while it is open
    // (the print's first passes, which only learn what the layout names, draw none).
    const bool curves_first = command != &TKoraxChartForm::PrintChart;
    connect(item, &QAction::triggered, this, [this, command, curves_first] {
      RunWhenPageReady(
          PreparePrintData(),
          [this, command](const std::string& file) {
            (this->*command)(file);
            ForgetPageCurves();
          },
          curves_first);
    });
  };
  wire("PreviewMenuItem", &TKoraxChartForm::PreviewChart);
  wire("PrintMenuItem", &TKoraxChartForm::PrintChart);
  wire("LayoutMenuItem", &TKoraxChartForm::DesignLayout);
}

std::string TKoraxChartForm::PreparePrintData() {
  std::string path = JoinPath(GetDirectory("Data"), "default.lbl");
  if (!ScriptTextEvent && !ScriptEvent) return path;
  OwnedVariables items(2);
  pcbVariableAssignDouble(&items[0], 1219);
  AssignText(&items[1], path);
  OwnedVariable array = OwnedVariable::ArrayOf(items.data(), items.size());
  std::string answer;
  if (ScriptTextEvent) {
    if (ScriptTextEvent(array.get(), &answer)) path = answer;
  } else {
    ScriptEvent(array.get());
  }
  return path;
}

void TKoraxChartForm::DesignLayout(const std::string& file) { report_->jobs.DesignLayout(file); }
void TKoraxChartForm::PrintChart(const std::string& file) {
  report_->jobs.PrintChart(file);
  // Also when a script prints, without the menu's command.
  ForgetPageCurves();
}
void TKoraxChartForm::ForgetPageCurves() {
  chart_->ForgetPageCurves();
  if (overview_ != nullptr) overview_->ChartControl().ForgetPageCurves();
}
void TKoraxChartForm::PreviewChart(const std::string& file) { report_->jobs.PreviewChart(file); }
ReportJobs& TKoraxChartForm::Reports() { return report_->jobs; }
QtReportKit& TKoraxChartForm::ReportLayer() { return report_->kit; }

}  // namespace qv::chartwin
