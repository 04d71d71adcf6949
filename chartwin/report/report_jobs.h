// The chart window's three report jobs against the report layer: designing a layout, printing and
// previewing. Printing and preview render up to two trial passes first: the layer's messages about
// "KORAX." names it does not know turn into placeholder variables ("0" or "") for the next pass, so a
// layout that names a marker missing from this chart still prints. The notification handler draws
// the chart, legend and overview objects through the host and collects the layer's messages.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "chartwin/report/report_kit.h"

namespace qv::chartwin {

// What the jobs need of the chart window.
class ReportJobHost {
 public:
  virtual ~ReportJobHost() = default;
  virtual bool HasChart() const = 0;
  virtual ReportWindow* Window() = 0;
  // Defines the whole variable set on the job.
  virtual void DefinePrintVariables(int32_t job) = 0;
  // Paints the chart into the record's canvas and rectangle, then defines the chart and marker
  // position variables on the job.
  virtual void DrawChart(const ReportDrawRecord& record, int32_t job) = 0;
  virtual void DrawOverviewChart(const ReportDrawRecord& record) = 0;
  virtual void DrawLegend(const ReportDrawRecord& record) = 0;
  // The message box of the collected layer messages: empty caption, error icon, OK.
  virtual void ShowKitMessages(const std::string& text) = 0;
  // The user cancelled the print options dialog: nothing was printed.
  virtual void PrintCancelled() {}
  // The print options dialog is about to open: the host may draw the pages' curves meanwhile.
  virtual void PagesNeeded(const std::string& /*layout_file*/) {}
  // The dialog was confirmed: returns once the pages' curves are drawn, the window answering
  // meanwhile; false when the window closed first (nothing is printed then).
  virtual bool PagesReady() { return true; }
};

enum class PlaceholderKind { Number, Text };
using PlaceholderMap = std::map<std::string, PlaceholderKind>;

// The kind a placeholder gets from its name: marker texts are texts and other marker values numbers,
// everything below "KORAX.Info.Chart" is a number, and otherwise a last part "n" + upper-case letter
// is a number and all else a text.
PlaceholderKind PlaceholderKindOf(const std::string& name);

class ReportJobs {
 public:
  // The language number JobOpen gets.
  static constexpr int32_t kLanguage = 1;

  ReportJobs(ReportKit& kit, ReportJobHost& host) : kit_(kit), host_(host) {}

  void DesignLayout(const std::string& file);
  void PrintChart(const std::string& file);
  void PreviewChart(const std::string& file);

  // The handler of the layer's notification message.
  void LLNotification(int32_t code, ReportCallbackRecord& record);
  // True when the messages of the last pass named "KORAX." variables the job does not know; those
  // enter the map with their kind.
  bool ReadPrintVariables(int32_t job, PlaceholderMap& placeholders);
  void StartCollectingKitMessages();
  void ShowCollectedKitMessages();

  int32_t ReportJob = -1;
  // A print's trial pass is being rendered: it finds the variables the layout lacks and is thrown
  // away, so the chart is only laid out for its area, not drawn.
  bool TrialPass = false;
  std::vector<std::string> KitMessages;
  bool CollectingKitMessages = false;

 private:
  // Opens a job, sets its options and defines the variables; false when none could be opened.
  bool OpenJob(int32_t* job);
  void CloseJob(int32_t job);
  void DefinePlaceholders(int32_t job, const PlaceholderMap& placeholders);

  ReportKit& kit_;
  ReportJobHost& host_;
};

}  // namespace qv::chartwin
