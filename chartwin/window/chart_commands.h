// The chart window's command entry for scripts and the main window: a command code and script values
// in, one script value out. Commands set texts, move cursors, query and select slots, search curves,
// set and read markers, apply views, save, install a script menu and rescale signals; the window
// calls the script back through its event function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chartwin/document/chart_document.h"
#include "chartwin/document/chart_views.h"
#include "chartwin/document/chart_window_core.h"
#include "script/rtm.h"

namespace qv::chartwin {

// What the commands ask of the window around the chart.
class ChartCommandHost {
 public:
  virtual ~ChartCommandHost() = default;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string InfoText() const = 0;
  virtual void SetInfoText(const std::string& text) = 0;
  virtual void Close() = 0;
  // An empty caption hides the script menu; otherwise it shows the items, whose clicks send event
  // [1224, position].
  virtual void SetScriptMenu(const std::string& caption, const std::vector<std::string>& items) = 0;
  virtual void SetDocumentModified() = 0;
  // Saves the whole document into the file without putting an existing file at risk.
  virtual bool SaveDocument(const std::string& file_name) = 0;
  // Calls the script's event function (when there is one) with the array; its number result.
  virtual double CallScriptEvent(const pcVariable* array) = 0;
  virtual void Redraw() = 0;
  // Connects the window to its logger (1 on success, else 0); only online charts have one.
  virtual double Connect() { return 0; }
  // Enters an online state; without a logger only the offline state exists.
  virtual bool SetOnlineState(int32_t state) { return state == OnlineState::Offline; }
  // Starts following signal i's live value with cursor 0 (a pick); false when its curve is not shown
  // or the window has no live samples.
  virtual bool StartPick(int64_t signal_index) {
    (void)signal_index;
    return false;
  }
  // The newest sample's values, one per channel; empty without live samples.
  virtual std::vector<double> SampleValues() const { return {}; }
  // The report layout designer and the printed report, on a layout file.
  virtual void DesignLayout(const std::string& file) { (void)file; }
  virtual void PrintChart(const std::string& file) { (void)file; }
  // Drops the recording taken over (after saving it or not): the window is online again.
  virtual void DetachData() {}
};

class ChartCommands {
 public:
  ChartCommands(tKoraxChart& document, ChartViews& views, ChartCommandHost& host)
      : doc_(document), views_(views), host_(host) {}

  // values[0] is the command code; result starts as the number 0.
  void Execute(const pcVariable* values, uint32_t count, pcVariable* result);

  // The measurement the window shows online or was opened on: the first of the chart.
  tKoraxChartMeas* FirstMeasurement() const;
  // Signal node i of the first measurement (0 is its time signal); null out of range.
  tKoraxChartSignal* SignalAt(int64_t index) const;
  // Takes the first measurement again, clears the x signal, reassigns and applies the start view
  // (or stores it when the document has none).
  void PrepareChartView();

  // Calls the host's script event function with [numbers..., text].
  void SendEvent(std::vector<double> numbers, const std::string* text = nullptr);

  int32_t State = OnlineState::Offline;
  int32_t PickId = 0;
  uint32_t SampleIndex = 0;  // the newest sample
  uint32_t StopIndex = 0;    // automatic stop; 0: none
  uint32_t SampleFunctions[5] = {};  // function references of 1101 .. 1105

 private:
  int SignalCount() const;
  bool OnlineHasSamples() const;
  void ScriptScaling(const pcVariable* values, uint32_t count, pcVariable* result);

  tKoraxChart& doc_;
  ChartViews& views_;
  ChartCommandHost& host_;
};

// Script values as the commands read them.
double ScriptNumberOf(const pcVariable* value);
std::string ScriptTextOf(const pcVariable* value);
void AssignText(pcVariable* value, const std::string& text);
// The first position in [from, to) where the curve's y values pass the level, interpolated between
// the two samples around it; -1 when they never do.
double FindLevelCrossing(chart::TQvChartData& data, int32_t from, int32_t to, double level);

}  // namespace qv::chartwin
