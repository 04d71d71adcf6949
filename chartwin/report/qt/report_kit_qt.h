// The report layer on Qt print support. A job keeps its variables; printing reads the layout file
// (chartwin/report/report_layout.h) and renders its pages item by item in the file's order, into a
// painter whose logical unit is 0.1 mm: texts with their variables filled in, and the drawing objects
// through the window's draw callback. Names the job does not know, and lines of the layout that
// cannot be read, are reported through the message callback. Pages for the preview, and the trial
// passes, are recorded as pictures; the final print goes to the printer or a PDF file chosen in the
// options dialog, or into the preview. The designer edits the layout's text beside the list of the
// job's variables and a picture of the first page.
#pragma once

#include <QPainter>
#include <QPicture>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chartwin/report/report_kit.h"
#include "chartwin/report/report_layout.h"

class QWidget;
class QPagedPaintDevice;

namespace qv::chartwin {

// The canvas handed to the draw callback: the painter of the page.
class QtReportCanvas : public ReportCanvas {
 public:
  explicit QtReportCanvas(QPainter& painter) : painter(painter) {}
  QPainter& painter;
};

// A window the layer's dialogs open over.
class QtReportWindow : public ReportWindow {
 public:
  virtual QWidget* DialogParent() = 0;
};

class QtReportKit : public ReportKit {
 public:
  // What the options dialog chose.
  struct PrintOptions {
    bool accepted = false;
    int32_t destination = report::kDestinationPrinter;
    std::string pdf_file;  // for kDestinationFile
  };

  QtReportKit();
  ~QtReportKit() override;

  int32_t JobOpen(int32_t language) override;
  void JobClose(int32_t job) override;
  int32_t SetOption(int32_t job, int32_t option, int64_t value) override;
  int32_t SetNotificationMessage(int32_t job, uint32_t message) override;
  int32_t DefineVariableStart(int32_t job) override;
  int32_t DefineVariable(int32_t job, const std::string& name, const std::string& contents, uint32_t type,
                         int32_t parameter) override;
  int32_t GetVariableContents(int32_t job, const std::string& name, std::string* contents, int32_t size) override;
  int32_t DefineLayout(int32_t job, ReportWindow* window, const std::string& title, uint32_t project,
                       const std::string& file) override;
  int32_t PrintWithBoxStart(int32_t job, uint32_t project, const std::string& file, int32_t mode, int32_t box,
                            ReportWindow* window, const std::string& title) override;
  int32_t PrintOptionsDialog(int32_t job, ReportWindow* window, const std::string& text) override;
  int32_t PrintGetOption(int32_t job, int32_t option) override;
  int32_t Print(int32_t job) override;
  int32_t PrintAbort(int32_t job) override;
  int32_t PrintEnd(int32_t job, int32_t pages) override;
  int32_t PreviewDisplay(int32_t job, const std::string& file, const std::string& path, ReportWindow* window) override;
  int32_t PreviewDeleteFiles(int32_t job, const std::string& file, const std::string& path) override;

  // The boxes of the drawing objects of this name on the layout file's pages, read as a print reads
  // the file (none when it cannot be read).
  static std::vector<ReportBox> DrawingBoxes(const std::string& file, const std::string& name);

  // Renders a page of the job's layout into a painter over a device of the given resolution.
  void RenderPage(int32_t job, const ReportLayout& layout, size_t page, QPainter& painter, double dpi);

  // Renders the pages shown in the preview's window or the designer's picture again, when one is open
  // (the window's drawings have changed since).
  void RedrawShownPages();

 private:
  struct Job;
  Job* Find(int32_t job);
  void Report(Job& job, const std::string& text);
  bool LoadLayout(Job& job, ReportLayout* layout);
  void RenderTo(Job& job, const ReportLayout& layout, QPagedPaintDevice* device);
  PrintOptions RunOptionsDialog(QWidget* parent);
  bool RunDesigner(Job& job, std::string& text, QWidget* parent, const std::string& title);

  std::map<int32_t, std::unique_ptr<Job>> jobs_;
  int32_t next_job_ = 1;
  // Renders the open preview's or designer's pages again; empty when none is open.
  std::function<void()> redraw_shown_;
};

}  // namespace qv::chartwin
