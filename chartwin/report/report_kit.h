// The report layer as the chart window calls it: open a job, define the variables a layout may
// name, run the layout designer, print with an options dialog, show a preview. While the layer
// renders a page it calls the window back (the window's notification message): callback 0 asks it
// to draw a drawing object into the layer's canvas, callback 51 hands it a message text. The
// implementation on Qt print support is chartwin/report/qt/report_kit_qt.h; tests record the calls.
#pragma once

#include <cstdint>
#include <string>

namespace qv::chartwin {

namespace report {
// Results of JobOpen that mean no job was opened.
constexpr int32_t kNoJob = -1;
constexpr int32_t kNoJobBusy = -101;
// GetVariableContents: the name is not a defined variable.
constexpr int32_t kUnknownVariable = -35;
// Variable types.
constexpr uint32_t kTypeDrawing = 0x20000002;
constexpr uint32_t kTypeNumber = 0x08000000;
constexpr uint32_t kTypeText = 0x10000000;
constexpr uint32_t kTypeDate = 0x04000002;
// The project type of a chart layout and the two ways of starting a print.
constexpr uint32_t kProjectChart = 0x801;
constexpr int32_t kPrintToPrinter = 0x800;
constexpr int32_t kPrintToPreview = 0x200;
// Options set on every job, the option read after the options dialog, and its preview value.
constexpr int32_t kOptionDestination = 13;
constexpr int32_t kDestinationPrinter = 0;
constexpr int32_t kDestinationFile = 1;
constexpr int32_t kDestinationPreview = 2;
// The window message the layer reports with, and its callback codes.
constexpr uint32_t kNotificationMessage = 1124;
constexpr int32_t kCallbackDraw = 0;
constexpr int32_t kCallbackMessage = 51;
constexpr uint32_t kCallbackRecordSize = 16;
}  // namespace report

// What the layer draws into. The core never looks inside; the Qt layer's canvas holds its painter,
// whose logical unit is 0.1 mm.
class ReportCanvas {
 public:
  virtual ~ReportCanvas() = default;
};

// The draw callback's record: the drawing object's name, the canvas and the rectangle to fill in
// the canvas's logical units.
struct ReportDrawRecord {
  std::string name;
  ReportCanvas* canvas = nullptr;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A callback: size (the handler accepts only kCallbackRecordSize), parameter (a ReportDrawRecord
// for callback 0, a zero-terminated text for callback 51) and the handler's reply.
struct ReportCallbackRecord {
  uint32_t size = report::kCallbackRecordSize;
  const void* parameter = nullptr;
  int32_t reply = 0;
};

// The window a job reports to.
class ReportWindow {
 public:
  virtual ~ReportWindow() = default;
  virtual void ReportNotification(uint32_t message, int32_t code, ReportCallbackRecord& record) = 0;
};

class ReportKit {
 public:
  virtual ~ReportKit() = default;
  // The job handle, or kNoJob / kNoJobBusy.
  virtual int32_t JobOpen(int32_t language) = 0;
  virtual void JobClose(int32_t job) = 0;
  virtual int32_t SetOption(int32_t job, int32_t option, int64_t value) = 0;
  virtual int32_t SetNotificationMessage(int32_t job, uint32_t message) = 0;
  // Forgets the job's variables.
  virtual int32_t DefineVariableStart(int32_t job) = 0;
  // Defines or redefines a variable.
  virtual int32_t DefineVariable(int32_t job, const std::string& name, const std::string& contents, uint32_t type,
                                 int32_t parameter) = 0;
  // The contents (at most size - 1 characters); kUnknownVariable when the name is not defined.
  virtual int32_t GetVariableContents(int32_t job, const std::string& name, std::string* contents, int32_t size) = 0;
  // Runs the layout designer on the file; returns when the user closes it.
  virtual int32_t DefineLayout(int32_t job, ReportWindow* window, const std::string& title, uint32_t project,
                               const std::string& file) = 0;
  virtual int32_t PrintWithBoxStart(int32_t job, uint32_t project, const std::string& file, int32_t mode,
                                    int32_t box, ReportWindow* window, const std::string& title) = 0;
  // Negative: cancelled.
  virtual int32_t PrintOptionsDialog(int32_t job, ReportWindow* window, const std::string& text) = 0;
  virtual int32_t PrintGetOption(int32_t job, int32_t option) = 0;
  // Renders the page; 0 when it was produced.
  virtual int32_t Print(int32_t job) = 0;
  virtual int32_t PrintAbort(int32_t job) = 0;
  virtual int32_t PrintEnd(int32_t job, int32_t pages) = 0;
  virtual int32_t PreviewDisplay(int32_t job, const std::string& file, const std::string& path,
                                 ReportWindow* window) = 0;
  virtual int32_t PreviewDeleteFiles(int32_t job, const std::string& file, const std::string& path) = 0;
};

}  // namespace qv::chartwin
