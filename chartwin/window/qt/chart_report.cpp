// The chart window's reports: the menu items, the layout file, and the link between the report jobs,
// the report layer and the window's controls, which paint themselves into the layer's pages.
#include <QAction>
#include <QImage>
#include <QPainter>
#include <utility>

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

// The chart's paint for a page, or its layout alone in a trial pass (curves None). False when it
// left out curves not drawn ahead (curves DrawnAhead).
bool PaintChartToDC(const ReportDrawRecord& record, chart::ChartWidget& chart, chart::ChartWidget::Curves curves) {
  bool whole = true;
  auto paint = [&chart, &whole, curves](QPainter& painter, const QRect& area) {
    whole = chart.paintTo(painter, area, kReportDpi, 3, curves);
  };
  if (curves == chart::ChartWidget::Curves::None) {
    LayOutControlFor(record, paint);
  } else {
    PaintControlToDC(record, paint);
  }
  return whole;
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
    sources.file_name = DesktopName(form_.file_name_);
    sources.status_text = form_.StatusText(0);
    chartwin::DefinePrintVariables(kit, job, sources);
  }

  void DrawChart(const ReportDrawRecord& record, int32_t job) override {
    chart::ChartWidget* chart = form_.chart_;
    PaintPageChart(record, *chart);
    DefineDrawPositions(kit, job, *form_.document_, record.left, record.top);
    // The chart was laid out for the page; the window lays it out for the screen again.
    chart->Invalidate();
  }

  void DrawOverviewChart(const ReportDrawRecord& record) override {
    // The overview window's chart, shown or hidden: hidden, it still follows the window.
    if (form_.overview_ == nullptr) return;
    chart::ChartWidget* overview = &form_.overview_->ChartControl();
    PaintPageChart(record, *overview);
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
  // Pages are shown before their curves (TKoraxChartForm::DrawShownPagesLater), and the areas they
  // left without them.
  bool curves_later = false;
  std::vector<PageArea> without_curves;

 private:
  void PaintPageChart(const ReportDrawRecord& record, chart::ChartWidget& chart) {
    using Curves = chart::ChartWidget::Curves;
    const Curves curves = jobs.TrialPass ? Curves::None : curves_later ? Curves::DrawnAhead : Curves::All;
    if (!PaintChartToDC(record, chart, curves)) {
      without_curves.push_back({&chart, QSize(record.right - record.left, record.bottom - record.top)});
    }
  }

  TKoraxChartForm& form_;
};

void TKoraxChartForm::WireReportItems() {
  report_ = std::make_shared<ReportLink>(*this);
  auto wire = [this](const char* name, void (TKoraxChartForm::*command)(const std::string&)) {
    QAction* item = MenuItem(name);
    if (item == nullptr) return;
    item->setEnabled(true);
    // A command runs once the data are read, the window taking input meanwhile and the command
    // running from the event loop. A printout's dialog shows no page: the page's curves are drawn
    // while it is open (the print's first passes, which only learn what the layout names, draw none).
    // The preview and the designer show their pages at once, and again once the worker has drawn
    // their curves. What was drawn ahead goes with the command.
    const bool shown = command != &TKoraxChartForm::PrintChart;
    connect(item, &QAction::triggered, this, [this, command, shown] {
      RunWhenPageReady(PreparePrintData(), [this, command, shown](const std::string& file) {
        if (shown) DrawShownPagesLater();
        (this->*command)(file);
        if (shown) EndShownPages();
        ForgetPageCurves();
      });
    });
  };
  wire("PreviewMenuItem", &TKoraxChartForm::PreviewChart);
  wire("PrintMenuItem", &TKoraxChartForm::PrintChart);
  wire("LayoutMenuItem", &TKoraxChartForm::DesignLayout);
}

void TKoraxChartForm::DrawShownPagesLater() {
  if (page_wait_ != nullptr || online_ != nullptr) return;
  page_wait_ = std::make_unique<PageWait>();
  page_wait_->shown = true;
  report_->curves_later = true;
  StartPageWaitTicks();
}

void TKoraxChartForm::EndShownPages() {
  report_->curves_later = false;
  report_->without_curves.clear();
  if (page_wait_ != nullptr && page_wait_->shown) EndPageWait(true);
}

std::vector<TKoraxChartForm::PageArea> TKoraxChartForm::TakeAreasShownWithoutCurves() {
  return std::exchange(report_->without_curves, {});
}

void TKoraxChartForm::RedrawShownPages() { report_->kit.RedrawShownPages(); }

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
