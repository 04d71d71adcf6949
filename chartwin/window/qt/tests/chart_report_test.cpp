#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/overview/qt/overview_form.h"
#include "chart/core/chart_axis.h"
#include "chart/draw/qt/painter_backend.h"
#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/modal_display.h"
#include "model/document/var_access.h"
#include "model/ui/ui_services.h"
#include "model/settings/settings.h"
#include "platform/paths.h"
#include "script/owned_variable.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

// Error boxes are recorded, not shown.
class ReportRecordingServices : public ChartWindowServices {
 public:
  void ShowError(const std::string& text, const std::string& caption) override {
    errors.push_back(caption + "|" + text);
  }
  std::vector<std::string> errors;
};

// A report command chosen from the window's menu, and the wait until it has run (it waits for the
// data and its page's curves from the event loop).
void ChooseReport(TKoraxChartForm& form, const char* item) {
  form.MenuItem(item)->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.WaitingForPage(); }, 120000)) << item << " never ran";
}

// A document holding the fixture's measurement A with a marker "Brake" on v at sample 20.5, and a
// document variable "half" of 0.5; its chart window shows the measurement.
struct ReportFixture {
  ReportFixture() {
    tMeasurementNode* m = test::AddShownMeasurement(document, data.measurement);
    m->Signals[0].Minimum = 0;
    m->Signals[0].Maximum = 10;
    m->Signals[1].Minimum = 0;
    m->Signals[1].Maximum = 200;
    m->Markers = {{"Brake", 1, 20.5, 0, "full stop", -1, -1, true}};
    TKoraxVarAccess access(document);
    const double half = 0.5;
    access.SetVariable(&access, -1, -1, "half", 1, &half);
    window = OpenOfflineChart(document, "doc.krx", 0, services);
    form = window.get();
    form->resize(900, 650);
    form->show();
    form->SetFileName(scratch.File("run.krx"));
  }
  std::string WriteLayout(const std::string& text) {
    const std::string file = scratch.File("report.lbl");
    std::ofstream(file) << text;
    return file;
  }

  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  test::RecordFile data{scratch.File("a.bin"), test::MeasurementA(), 100};
  Document document;
  ReportRecordingServices services;
  std::unique_ptr<TKoraxChartForm> window;
  TKoraxChartForm* form = nullptr;
};

std::string RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000)) return "";
  return process.readAllStandardOutput().toStdString();
}

TEST(ChartReport, PrintingToPdfShowsTheVariablesAndTheChart) {
  ReportFixture f;
  ASSERT_NE(f.form, nullptr);
  const std::string layout = f.WriteLayout(
      "page A4 landscape\n"
      "font 12\n"
      "text 10 10 250 8 Half={KORAX.File.half} Name={KORAX.Info.File.Name} Text={KORAX.Marker.M1.v.Brake.Text}\n"
      "chart 10 30 200 120\n"
      "overview 220 30 70 50\n"
      "text 10 160 250 8 Left={KORAX.Info.Chart.Pos.Left} Shown={KORAX.Marker.M1.v.Brake.Visible}\n"
      "text 10 170 250 8 Gone=[{KORAX.Marker.M1.v.Gone.Text}] Slot=[{KORAX.Info.Chart.Cursor.Signal9}]\n");
  const std::string pdf = f.scratch.File("out.pdf");
  // The overview area shows the overview window's chart, also once that window is hidden again.
  QAction* overview = f.form->MenuItem("OverviewMenuItem");
  ASSERT_NE(overview, nullptr);
  overview->trigger();
  ASSERT_TRUE(f.form->Overview()->isVisible());
  overview->trigger();
  ASSERT_FALSE(f.form->Overview()->isVisible());
  // The print dialog: to a PDF file.
  gui::ModalAnswerScope options([&pdf](QDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), "PrintOptions");
    dialog.findChild<QComboBox*>("Destination")->setCurrentIndex(report::kDestinationFile);
    // The file's label letter (Alt+F) goes to the file's field, as a user typing the name expects.
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog.findChild<QLineEdit*>("PdfFile"));
    dialog.findChild<QLineEdit*>("PdfFile")->setText(QString::fromStdString(pdf));
    return int(QDialog::Accepted);
  });
  f.form->PrintChart(layout);
  EXPECT_TRUE(f.services.errors.empty()) << f.services.errors.front();
  EXPECT_EQ(f.form->Reports().ReportJob, -1);
  // Printed as a script prints, not from the menu: the window draws its own curves again.
  f.form->ChartControl().Invalidate();
  EXPECT_TRUE(f.form->ChartControl().WaitForCurveLayer(30000)) << "the screen's curves wait for the page";

  const std::string text = RunTool("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  EXPECT_NE(text.find("Half=0.5 Name=run Text=full stop"), std::string::npos) << text;
  // The chart's plot starts a little right of the chart box at 10 mm; the marker lies inside it.
  const size_t left = text.find("Left=");
  ASSERT_NE(left, std::string::npos) << text;
  const double plot_left = std::stod(text.substr(left + 5));
  EXPECT_GT(plot_left, 10);
  EXPECT_LT(plot_left, 60);
  EXPECT_NE(text.find("Shown=1"), std::string::npos) << text;
  // Names this chart does not define print as placeholders: an empty text and the number 0.
  EXPECT_NE(text.find("Gone=[] Slot=[0]"), std::string::npos) << text;

  // The chart box holds the blue curve of v; outside it and the overview the page is white.
  const std::string png_base = f.scratch.File("page");
  RunTool("pdftoppm", {"-r", "50", "-png", "-singlefile", QString::fromStdString(pdf), QString::fromStdString(png_base)});
  QImage page(QString::fromStdString(png_base + ".png"));
  ASSERT_FALSE(page.isNull());
  const double px = 50 / 25.4;  // pixels per mm
  int blue = 0, outside = 0, overview_red = 0;
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      const QRgb p = page.pixel(x, y);
      const bool in_chart = x > 10 * px && x < 210 * px && y > 30 * px && y < 150 * px;
      const bool in_overview = x > 220 * px && x < 290 * px && y > 30 * px && y < 80 * px;
      if (in_chart) blue += qBlue(p) > 150 && qRed(p) < 120 && qGreen(p) < 120;
      if (in_overview) overview_red += qRed(p) > qGreen(p) + 40 && qRed(p) > qBlue(p) + 40;
      if (!in_chart && y > 180 * px) outside += qGray(p) < 200;
    }
  }
  EXPECT_GT(blue, 20);
  // The overview shows v in the colour of its slot's curve, red.
  EXPECT_GT(overview_red, 5);
  EXPECT_EQ(outside, 0);
}

// A chart printed to a PDF file: the file's title is the document's name, not the progress box's
// caption.
TEST(ChartReport, APdfFileIsTitledWithTheDocumentsName) {
  ReportFixture f;
  const std::string layout = f.WriteLayout("page A4 landscape\nchart 10 30 200 120\n");
  const std::string pdf = f.scratch.File("titled.pdf");
  gui::ModalAnswerScope options([&pdf](QDialog& dialog) {
    dialog.findChild<QComboBox*>("Destination")->setCurrentIndex(report::kDestinationFile);
    dialog.findChild<QLineEdit*>("PdfFile")->setText(QString::fromStdString(pdf));
    return int(QDialog::Accepted);
  });
  f.form->PrintChart(layout);
  const std::string info = RunTool("pdfinfo", {QString::fromStdString(pdf)});
  const size_t title = info.find("Title:");
  ASSERT_NE(title, std::string::npos) << info;
  const std::string line = info.substr(title, info.find('\n', title) - title);
  EXPECT_NE(line.find("run.krx"), std::string::npos) << line;
  EXPECT_EQ(line.find("Printing diagram"), std::string::npos) << line;
}

// A PDF file that cannot be written (here: its folder is not there) is not passed over in silence:
// the print says which file and why.
TEST(ChartReport, APdfFileThatCannotBeWrittenIsNamedWithWhy) {
  ReportFixture f;
  const std::string layout = f.WriteLayout("page A4 landscape\nchart 10 30 200 120\n");
  const std::string pdf = f.scratch.File("no folder/chart.pdf");
  gui::ModalAnswerScope options([&pdf](QDialog& dialog) {
    dialog.findChild<QComboBox*>("Destination")->setCurrentIndex(report::kDestinationFile);
    dialog.findChild<QLineEdit*>("PdfFile")->setText(QString::fromStdString(pdf));
    return int(QDialog::Accepted);
  });
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  f.form->PrintChart(layout);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].caption, "Print");
  EXPECT_EQ(ui.shown()[0].text.rfind("The PDF file \"" + pdf + "\" cannot be written: ", 0), 0u) << ui.shown()[0].text;
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(pdf)));
}

TEST(ChartReport, UnknownNamesOutsideTheSetAreReportedByName) {
  ReportFixture f;
  ASSERT_NE(f.form, nullptr);
  const std::string layout = f.WriteLayout("text 10 10 100 10 {KORAX.Foo.Bar} {Other}\nbogus 1 2\n");
  int previewed = 0;
  gui::ModalAnswerScope preview([&previewed](QPrintPreviewDialog& shown) {
    auto* pages = shown.findChild<QPrintPreviewWidget*>();
    pages->updatePreview();
    previewed = pages->pageCount();
    return int(QDialog::Rejected);
  });
  f.form->PreviewChart(layout);
  EXPECT_EQ(previewed, 1);
  ASSERT_EQ(f.services.errors.size(), 1u);
  EXPECT_EQ(f.services.errors[0], "|Layout line 2: unknown item \"bogus\"\r\nUnknown variable Other (layout line 1)");

  // A layout file that cannot be read: the message names it and nothing is shown.
  f.services.errors.clear();
  previewed = 0;
  f.form->PreviewChart(f.scratch.File("missing.lbl"));
  EXPECT_EQ(previewed, 0);
  ASSERT_EQ(f.services.errors.size(), 1u);
  EXPECT_NE(f.services.errors[0].find("missing.lbl"), std::string::npos);

  // The standard layout not written yet: the report uses the designer's starting layout.
  f.services.errors.clear();
  f.form->PreviewChart(f.scratch.File("default.lbl"));
  EXPECT_EQ(previewed, 1);
  EXPECT_TRUE(f.services.errors.empty());
}

TEST(ChartReport, TheLayoutFileComesFromTheDataDirectoryOrTheScriptsAnswer) {
  ReportFixture f;
  ASSERT_NE(f.form, nullptr);
  const std::string standard = JoinPath(GetDirectory("Data"), "default.lbl");
  EXPECT_EQ(f.form->PreparePrintData(), standard);

  std::vector<std::string> sent;
  std::string answer;
  f.form->ScriptTextEvent = [&](const pcVariable* array, std::string* text) {
    sent = {FormatReportNumber(ScriptNumberOf(pcbVariableGetConstElt(array, 0))),
            ScriptTextOf(pcbVariableGetConstElt(array, 1))};
    if (answer.empty()) return false;
    *text = answer;
    return true;
  };
  EXPECT_EQ(f.form->PreparePrintData(), standard);
  EXPECT_EQ(sent, (std::vector<std::string>{"1219", standard}));
  answer = f.scratch.File("layouts/mine.lbl");
  EXPECT_EQ(f.form->PreparePrintData(), answer);

  // Edit > Layout designs that file: a new one starts from the standard layout and is saved.
  // The designer's text is replaced and saved; the print dialog is cancelled.
  std::string edited_from;
  bool options_shown = false;
  gui::ModalAnswerScope dialogs([&](QDialog& dialog) {
    if (dialog.objectName() == "PrintOptions") {
      options_shown = true;
      return int(QDialog::Rejected);
    }
    EXPECT_EQ(dialog.objectName(), "ReportDesigner");
    auto* text = dialog.findChild<QPlainTextEdit*>("LayoutText");
    edited_from = text->toPlainText().toStdString();
    text->setPlainText("chart 0 0 100 100\n");
    return int(QDialog::Accepted);
  });
  for (const char* name : {"PreviewMenuItem", "PrintMenuItem", "LayoutMenuItem"}) {
    ASSERT_NE(f.form->MenuItem(name), nullptr);
    EXPECT_TRUE(f.form->MenuItem(name)->isEnabled()) << name;
  }
  ChooseReport(*f.form, "LayoutMenuItem");
  EXPECT_EQ(edited_from, DefaultReportLayoutText());
  QFile saved(QString::fromStdString(answer));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(), "chart 0 0 100 100\n");

  // The script's commands 1213 and 1214 reach the designer and the printout.
  edited_from.clear();
  OwnedVariables values(2);
  OwnedVariable result;
  pcbVariableAssignDouble(&values[0], 1213);
  AssignText(&values[1], answer);
  f.form->ScriptCommand(values.data(), 2, result.get());
  EXPECT_EQ(edited_from, "chart 0 0 100 100\n");
  EXPECT_EQ(pcbVariableGetDouble(result.get()), 1);
  EXPECT_FALSE(options_shown);
  pcbVariableAssignDouble(&values[0], 1214);
  f.form->ScriptCommand(values.data(), 2, result.get());
  EXPECT_TRUE(options_shown);
}

TEST(ChartReport, TheDesignerListsTheVariablesAndShowsThePage) {
  ReportFixture f;
  ASSERT_NE(f.form, nullptr);
  int listed = 0;
  bool has_chart_variable = false, page_drawn = false;
  gui::ModalAnswerScope designer([&](QDialog& shown) {
    QDialog* dialog = &shown;
    auto* variables = dialog->findChild<QListWidget*>("Variables");
    listed = variables->count();
    has_chart_variable = !variables->findItems("KORAX.Marker.M1.v.Brake.Text", Qt::MatchExactly).isEmpty();
    const QLabel* page = dialog->findChild<QLabel*>("PagePicture");
    QImage image = page->pixmap().toImage();
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        blue += qBlue(p) > 150 && qRed(p) < 120 && qGreen(p) < 120;
      }
    page_drawn = blue > 5;
    return int(QDialog::Rejected);
  });
  const std::string file = f.scratch.File("new.lbl");
  f.form->DesignLayout(file);
  EXPECT_GT(listed, 20);
  EXPECT_TRUE(has_chart_variable);
  EXPECT_TRUE(page_drawn);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));  // cancelled: nothing written
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

TEST(ChartReport, ThePreviewWindowShowsThePageWithItsChart) {
  ReportFixture f;
  ASSERT_NE(f.form, nullptr);
  // The chart in the top left quarter of the page.
  const std::string layout = f.WriteLayout("page A4 landscape\nchart 10 10 130 90\n");
  int blue = -1, left = 1 << 30, right = -1, width = 0;
  gui::ModalAnswerScope answer([&](QPrintPreviewDialog& shown) {
    QWidget* preview = &shown;
    EXPECT_EQ(preview->objectName(), "ReportPreview");
    preview->resize(900, 700);
    QApplication::processEvents();
    const QImage image = preview->grab().toImage();
    width = image.width();
    blue = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (qBlue(p) > 150 && qRed(p) < 120 && qGreen(p) < 120) {
          ++blue;
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    return int(QDialog::Rejected);
  });
  f.form->PreviewChart(layout);
  // The whole page is in view, at its scale: the chart's curves stay in the page's left half.
  EXPECT_GT(blue, 30);
  EXPECT_LT(right - left, width / 2);
  EXPECT_TRUE(f.services.errors.empty());
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

// A text placed before the chart is rendered before the chart sets the positions: the preview shows
// it as the printed page does, with the position still 0, and a text after the chart with the position.
TEST(ChartReport, ThePreviewShowsTheTextsAsThePrintedPageDoes) {
  ReportFixture f;
  ASSERT_NE(f.form, nullptr);
  const std::string layout = f.WriteLayout(
      "page A4 landscape\n"
      "text 10 10 250 8 Before={KORAX.Info.Chart.Pos.Left}\n"
      "chart 10 30 200 120\n"
      "text 10 160 250 8 After={KORAX.Info.Chart.Pos.Left}\n");
  auto texts_of = [](const std::string& pdf) {
    QProcess process;
    process.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    process.waitForFinished(60000);
    const std::string text = process.readAllStandardOutput().toStdString();
    const size_t before = text.find("Before="), after = text.find("After=");
    if (before == std::string::npos || after == std::string::npos) return std::make_pair(-1.0, -1.0);
    return std::make_pair(std::stod(text.substr(before + 7)), std::stod(text.substr(after + 6)));
  };
  const std::string printed = f.scratch.File("printed.pdf");
  {
    gui::ModalAnswerScope options([&printed](QDialog& dialog) {
      dialog.findChild<QComboBox*>("Destination")->setCurrentIndex(report::kDestinationFile);
      dialog.findChild<QLineEdit*>("PdfFile")->setText(QString::fromStdString(printed));
      return int(QDialog::Accepted);
    });
    f.form->PrintChart(layout);
  }
  // The preview's pages, drawn twice (as the preview window does on a resize) into a PDF file.
  const std::string previewed = f.scratch.File("previewed.pdf");
  gui::ModalAnswerScope preview([&previewed](QPrintPreviewDialog& shown) {
    for (int pass = 0; pass < 2; ++pass) {
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(previewed));
      Q_EMIT shown.paintRequested(&printer);
    }
    return int(QDialog::Rejected);
  });
  f.form->PreviewChart(layout);
  EXPECT_TRUE(f.services.errors.empty());
  const auto [printed_before, printed_after] = texts_of(printed);
  const auto [previewed_before, previewed_after] = texts_of(previewed);
  EXPECT_EQ(printed_before, 0);
  EXPECT_GT(printed_after, 10);
  EXPECT_EQ(previewed_before, printed_before);
  EXPECT_EQ(previewed_after, printed_after);
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

// The chart window of a large measurement just shown: its first paint has set the chart's worker
// reading the data.
struct LargeChartBeingRead {
  LargeChartBeingRead() {
    columns[1].raw = [](uint32_t r) { return 50.0 + r % 100; };
    data = std::make_unique<test::RecordFile>(scratch.File("large.bin"), columns, 2'000'000);
    test::AddShownMeasurement(document, data->measurement);
    form = OpenOfflineChart(document, "doc.krx", 0, services);
    form->resize(800, 600);
    form->show();
    form->ChartControl().repaint();
  }

  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  std::vector<test::Column> columns = test::MeasurementA();
  std::unique_ptr<test::RecordFile> data;
  Document document;
  ReportRecordingServices services;
  std::unique_ptr<TKoraxChartForm> form;
};

// Diagram > Print... while the chart's worker still reads a large measurement: the page needs all
// of the data, which is read first while the window goes on taking input (a key scrolls the chart
// before the print dialog comes), and the file is read about once for the window and the page
// together.
TEST(ChartReport, PrintDuringTheReadWaitsForTheDataWithTheWindowTakingInput) {
  LargeChartBeingRead f;
  std::unique_ptr<TKoraxChartForm>& form = f.form;
  ReportRecordingServices& services = f.services;
  chart::ChartWidget& widget = form->ChartControl();
  ASSERT_LT(form->ChartDocument().DataReadFraction(), 1.0);
  bool key_during_read = false, key_before_dialog = false, dialog = false;
  double read_at_dialog = 0;
  QTimer::singleShot(0, form.get(), [&] {
    key_during_read = form->ChartDocument().DataReadFraction() < 1;
    key_before_dialog = !dialog;
    QTest::keyClick(&widget, Qt::Key_Right);
  });
  gui::ModalAnswerScope options([&](QDialog& shown) {
    EXPECT_EQ(shown.objectName(), "PrintOptions");
    dialog = true;
    read_at_dialog = form->ChartDocument().DataReadFraction();
    return int(QDialog::Rejected);
  });
  ChooseReport(*form, "PrintMenuItem");
  EXPECT_TRUE(dialog);
  EXPECT_TRUE(key_before_dialog) << "the window took input while the print waited for the data";
  EXPECT_TRUE(key_during_read);
  EXPECT_EQ(read_at_dialog, 1.0) << "the page is made from all of the data";
  ASSERT_TRUE(widget.WaitForCurveLayer(60000));
  const auto& meas = *static_cast<tKoraxChartMeas*>(form->ChartDocument().FirstAtDepth(2));
  EXPECT_LE(static_cast<double>(meas.DataFile.BytesRead()), 1.5 * static_cast<double>(f.data->measurement.Data.DataSize));
  EXPECT_TRUE(services.errors.empty());
}


// A print waiting for the data goes on through the user's keys and menus: Escape on the chart does
// not end it, and a menu opened meanwhile keeps the print dialog back until the user has closed it
// (the key that closes the menu must not reach the dialog). Only the dialog's Cancel ends the print,
// and the status bar says so.
TEST(ChartReport, APrintWaitingForTheDataEndsOnlyByItsOwnCancelWhichTheStatusBarTells) {
  LargeChartBeingRead f;
  std::unique_ptr<TKoraxChartForm>& form = f.form;
  ReportRecordingServices& services = f.services;
  chart::ChartWidget& widget = form->ChartControl();
  ASSERT_LT(form->ChartDocument().DataReadFraction(), 1.0);
  auto* view = form->findChild<QMenu*>("Darstellung2");
  ASSERT_NE(view, nullptr);
  bool menu_closed = false, ready_with_the_menu_open = false, dialog = false, popup_at_dialog = true;
  QTimer user;
  user.setInterval(5);
  QObject::connect(&user, &QTimer::timeout, form.get(), [&] {
    // Once all is read and drawn, the user still has the View menu open, and closes it with Escape.
    if (view->isVisible() && form->ChartDocument().DataReadFraction() >= 1 && widget.CurvesDrawnWhole()) {
      ready_with_the_menu_open = true;
      QTest::keyClick(view, Qt::Key_Escape);
      menu_closed = !view->isVisible();
      user.stop();
    }
  });
  QTimer::singleShot(0, form.get(), [&] {
    QTest::keyClick(&widget, Qt::Key_Escape);
    view->popup(form->mapToGlobal(QPoint(10, 10)));
    user.start();
  });
  gui::ModalAnswerScope options([&](QDialog& shown) {
    EXPECT_EQ(shown.objectName(), "PrintOptions");
    dialog = true;
    popup_at_dialog = QApplication::activePopupWidget() != nullptr;
    return int(QDialog::Rejected);
  });
  ChooseReport(*form, "PrintMenuItem");
  EXPECT_TRUE(dialog) << "Escape on the chart did not end the print";
  EXPECT_TRUE(ready_with_the_menu_open);
  EXPECT_TRUE(menu_closed);
  EXPECT_FALSE(popup_at_dialog) << "the dialog came while the menu was open";
  EXPECT_EQ(form->StatusText(0), "Printing cancelled.");
  EXPECT_TRUE(services.errors.empty());
}

// The pixels of its colour a curve drawn whole has at least on a page or on the window.
constexpr int kLeastCurvePixels = 30;

// A PDF file's page as a picture.
QImage PdfPage(const std::string& pdf, const std::string& png_base) {
  RunTool("pdftoppm", {"-r", "50", "-png", "-singlefile", QString::fromStdString(pdf), QString::fromStdString(png_base)});
  return QImage(QString::fromStdString(png_base + ".png"));
}

// The pixels of each shown curve's colour in a picture, by signal name: a picture that lacks a curve
// has none of its colour, one that holds part of it fewer.
std::map<std::string, int> CurvePixelsOf(const QImage& picture, tKoraxChart& chart) {
  std::map<std::string, int> pixels;
  for (tKoraxChartSignal* n : chart.SignalNodes()) {
    if (n->Curve == nullptr || !n->Curve->Visible) continue;
    // By hue: a thin line on a scaled page is blended with the paper, which keeps its hue.
    const int hue = chart::ToQColor(n->Curve->Pen.Color).hsvHue();
    int& count = pixels[n->Signal->Name];
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QColor p = QColor::fromRgb(picture.pixel(x, y));
        const int d = std::abs(p.hsvHue() - hue);
        count += p.hsvSaturation() > 60 && p.value() > 60 && std::min(d, 360 - d) <= 12;
      }
    }
  }
  return pixels;
}

// Every shown curve has at least `least` pixels of its colour more than in the picture without the
// curves (whose axes, names and legend show their colours too).
bool HoldsEveryCurve(const std::map<std::string, int>& pixels, const std::map<std::string, int>& without, int least) {
  return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [&](const auto& p) {
    const auto other = without.find(p.first);
    return p.second - (other != without.end() ? other->second : 0) >= least;
  });
}

std::string Counts(const std::map<std::string, int>& pixels) {
  std::string text;
  for (const auto& [name, count] : pixels) text += name + " " + std::to_string(count) + "; ";
  return text;
}

// A chart whose curves are drawn over a falling signal (X-Y curves, drawn sample by sample), being
// read, minimised, while the user keeps pressing keys, each of which stops the screen's curve layer.
struct XYChartBeingRead : LargeChartBeingRead {
  XYChartBeingRead() {
    tKoraxChart& chart = form->ChartDocument();
    // "lon", which falls from sample to sample.
    tKoraxChartSignal* lon = chart.SignalNodes().at(4);
    EXPECT_EQ(lon->Number, 4u);
    chart.SetXSignal(lon);
    chart.AssignSignals();
    // Each curve a line of its own across the plot: v a band low down, the straight ones fanning out
    // from the first sample's corner.
    lon->Curve->XAxis->Min = -189;
    lon->Curve->XAxis->Max = 11;
    const struct {
      size_t node;
      double low, high;
    } axes[] = {{1, 0, 1000}, {2, 0, 4000}, {3, 48, 448}, {5, 0, 4e6}};
    for (const auto& a : axes) {
      chart::TQvChartAxis* axis = chart.SignalNodes().at(a.node)->Curve->YAxis;
      axis->Min = a.low;
      axis->Max = a.high;
    }
    form->ChartControl().Invalidate();
    user.setInterval(30);
    QObject::connect(&user, &QTimer::timeout, form.get(), [this] {
      QTest::keyClick(&form->ChartControl(), Qt::Key_F20);
      ++keys;
    });
    QTimer::singleShot(0, form.get(), [this] {
      form->showMinimized();
      user.start();
    });
  }
  // The print dialog's answer: a PDF file, noting what the status bar said as the dialog came.
  int PrintToPdf(QDialog& shown) {
    EXPECT_EQ(shown.objectName(), "PrintOptions");
    read_at_dialog = form->ChartDocument().DataReadFraction();
    status_at_dialog = form->StatusText(0);
    shown.findChild<QComboBox*>("Destination")->setCurrentIndex(report::kDestinationFile);
    shown.findChild<QLineEdit*>("PdfFile")->setText(QString::fromStdString(pdf));
    return int(QDialog::Accepted);
  }

  QTimer user;
  int keys = 0;
  double read_at_dialog = 0;
  std::string status_at_dialog;
  const std::string pdf = scratch.File("xy.pdf");
};

// Diagram > Print... there: the print dialog comes once the data are read, without waiting for the
// page's curves, which the chart's worker draws from the data while the dialog is open (the status
// bar says so; keys do not stop them). Confirmed, the print waits for them, and the page holds the
// curves.
TEST(ChartReport, APrintOfXYCurvesShowsItsDialogOnceTheDataAreReadAndPrintsTheCurvesDrawnMeanwhile) {
  XYChartBeingRead f;
  // The user is pressing keys when Print is chosen (on a loaded machine the read may end before the
  // first key otherwise, and the dialog comes at once).
  while (f.keys == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  int keys_at_dialog = 0;
  gui::ModalAnswerScope options([&](QDialog& shown) {
    keys_at_dialog = f.keys;
    return f.PrintToPdf(shown);
  });
  ChooseReport(*f.form, "PrintMenuItem");
  EXPECT_EQ(f.read_at_dialog, 1.0) << "the page is made from all of the data";
  EXPECT_TRUE(f.status_at_dialog.starts_with("Drawing the page's curves... "))
      << "the dialog waited for the page's curves: " << f.status_at_dialog;
  EXPECT_GT(keys_at_dialog, 0);
  EXPECT_FALSE(f.form->WaitingForPage());
  f.user.stop();
  EXPECT_TRUE(f.services.errors.empty());
  const std::map<std::string, int> printed = CurvePixelsOf(PdfPage(f.pdf, f.scratch.File("xy")), f.form->ChartDocument());
  EXPECT_TRUE(HoldsEveryCurve(printed, {}, kLeastCurvePixels)) << "the printed page lacks curves: " << Counts(printed);
}

// Diagram > Preview... and Edit > Layout... there: each shows its page once the data are read, before
// the page's curves are drawn; the chart's worker then draws them while the keys go on, the status bar
// saying so, and the page is shown again with its curves without the user doing anything.
TEST(ChartReport, PreviewAndDesignerShowTheirPageOnceTheDataAreReadAndItsCurvesOnceDrawn) {
  for (const char* item : {"PreviewMenuItem", "LayoutMenuItem"}) {
    SCOPED_TRACE(item);
    XYChartBeingRead f;
    std::map<std::string, int> before, after, behind, behind_without;
    int keys_at_dialog = 0, keys_meanwhile = 0;
    bool told = false, screen_drawn = false;
    tKoraxChart& chart = f.form->ChartDocument();
    auto page = [](QWidget& shown) {
      if (auto* picture = shown.findChild<QLabel*>("PagePicture")) return picture->pixmap().toImage();
      return shown.grab().toImage();
    };
    auto look = [&](QWidget& shown) {
      EXPECT_EQ(chart.DataReadFraction(), 1.0) << "the page is made from all of the data";
      keys_at_dialog = f.keys;
      shown.resize(900, 700);
      QApplication::processEvents();
      before = CurvePixelsOf(page(shown), chart);
      // Shown again once all of its curves are drawn: each curve whole, not some of them.
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            told = told || f.form->StatusText(0).starts_with("Drawing the page's curves... ");
            after = CurvePixelsOf(page(shown), chart);
            return HoldsEveryCurve(after, before, kLeastCurvePixels);
          },
          120000));
      keys_meanwhile = f.keys - keys_at_dialog;
      // The window behind the page draws its own curves again while the page stays open.
      f.user.stop();
      f.form->showNormal();
      chart::ChartWidget& widget = f.form->ChartControl();
      screen_drawn = QTest::qWaitFor([&] { return widget.CurvesDrawnWhole(); }, 60000);
      behind = CurvePixelsOf(widget.Picture(), chart);
      // The same window without its curves.
      QImage without(widget.size(), QImage::Format_RGB32);
      without.fill(Qt::white);
      QPainter painter(&without);
      widget.paintTo(painter, without.rect(), widget.logicalDpiX(), 2, chart::ChartWidget::Curves::None);
      painter.end();
      behind_without = CurvePixelsOf(without, chart);
      return int(QDialog::Rejected);
    };
    gui::ModalAnswerScope answer([&](QPrintPreviewDialog& shown) { return look(shown); },
                                 [&](QDialog& shown) { return look(shown); });
    ChooseReport(*f.form, item);
    f.user.stop();
    EXPECT_TRUE(HoldsEveryCurve(after, before, kLeastCurvePixels))
        << "the page was not shown again with all of its curves: " << Counts(after) << " before: " << Counts(before);
    EXPECT_TRUE(told);
    EXPECT_GT(keys_meanwhile, 0);
    EXPECT_TRUE(screen_drawn) << "the window drew no curves while the page was open";
    EXPECT_TRUE(HoldsEveryCurve(behind, behind_without, kLeastCurvePixels))
        << "the window behind the page: " << Counts(behind) << " without its curves: " << Counts(behind_without);
    EXPECT_FALSE(f.form->WaitingForPage());
    EXPECT_TRUE(f.services.errors.empty());
  }
}

// The confirmed print waits for its page's curves behind the wait window, which takes the keys: the
// window closed meanwhile, or Esc in the wait window, drops the print, nothing is written, and the
// window goes on (or goes) cleanly.
TEST(ChartReport, ClosingTheWindowOrCancelWhileAPrintWaitsForItsCurvesDropsThePrint) {
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "the window closed" : "Cancel in the wait window");
    XYChartBeingRead f;
    bool wait_window = false;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, f.form.get(), [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal->objectName() != "WaitForm") return;
      wait_window = true;
      user.stop();
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    gui::ModalAnswerScope options([&](QDialog& shown) {
      // The user closes the window as soon as the dialog is confirmed, or presses Esc once the wait
      // window shows.
      if (close) QTimer::singleShot(0, f.form.get(), [&] { f.form->close(); });
      else QTimer::singleShot(0, f.form.get(), [&] { user.start(); });
      return f.PrintToPdf(shown);
    });
    ChooseReport(*f.form, "PrintMenuItem");
    f.user.stop();
    user.stop();
    EXPECT_TRUE(f.status_at_dialog.starts_with("Drawing the page's curves... ")) << f.status_at_dialog;
    EXPECT_EQ(f.form->isVisible(), !close);
    if (!close) {
      EXPECT_TRUE(wait_window);
      EXPECT_EQ(f.form->StatusText(0), "Printing cancelled.");
    }
    EXPECT_FALSE(f.form->WaitingForPage());
    EXPECT_EQ(f.form->Reports().ReportJob, -1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(f.pdf)));
    f.form.reset();
  }
}

// Diagram > Preview... chosen with its key in the open menu while the data are read: the menu's key
// is handled at once and the menu closes, the window goes on with the user's menus and keys, and the
// preview comes from the event loop once all is read and its page's curves are drawn.
TEST(ChartReport, PreviewChosenInTheMenuDuringTheReadComesLaterWithTheWindowAnswering) {
  LargeChartBeingRead f;
  std::unique_ptr<TKoraxChartForm>& form = f.form;
  ASSERT_LT(form->ChartDocument().DataReadFraction(), 1.0);
  auto* diagram = form->findChild<QMenu*>("Ansicht1");
  auto* view = form->findChild<QMenu*>("Darstellung2");
  ASSERT_TRUE(diagram != nullptr && view != nullptr);
  bool shown = false, view_opened = false, key_handled = false;
  double read_at_preview = 0;
  gui::ModalAnswerScope preview([&](QPrintPreviewDialog&) {
    shown = true;
    read_at_preview = form->ChartDocument().DataReadFraction();
    return int(QDialog::Rejected);
  });
  diagram->popup(form->mapToGlobal(QPoint(10, 10)));
  QTest::keyClick(diagram, Qt::Key_W);
  EXPECT_FALSE(diagram->isVisible());
  EXPECT_FALSE(shown) << "the preview waited inside the menu's key handler";
  EXPECT_TRUE(form->WaitingForPage());
  EXPECT_TRUE(form->StatusText(0).starts_with("Reading measurement data... ")) << form->StatusText(0);
  // The user opens the View menu and closes it, and presses a key on the chart, all through the event
  // loop while the preview waits.
  QTimer::singleShot(0, form.get(), [&] {
    view->popup(form->mapToGlobal(QPoint(10, 10)));
    view_opened = view->isVisible() && !shown;
    QTest::keyClick(view, Qt::Key_Escape);
  });
  QTimer::singleShot(5, form.get(), [&] {
    QTest::keyClick(&form->ChartControl(), Qt::Key_Right);
    key_handled = !shown;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown; }, 120000));
  EXPECT_TRUE(view_opened);
  EXPECT_TRUE(key_handled);
  EXPECT_EQ(read_at_preview, 1.0) << "the preview is made from all of the data";
  EXPECT_FALSE(form->WaitingForPage());
  EXPECT_TRUE(f.services.errors.empty());
}

}  // namespace
}  // namespace qv::chartwin
