// The chart document: which measurements a chart window shows and how. A tree of the root
// `tKoraxChart`, one file node per added file (one measurement or a group), one measurement node per
// measurement (with the read window over its records) and one signal node per signal (with its slot,
// curve, value axis and data sources). After every change the root decides which signal gives the x
// axis, which signals are drawn, which of them share a value axis (equal range keys), and how each
// curve is bound: against time, against another signal of the same records, or through time against
// a signal of another measurement.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/core/chart_slots.h"
#include "chart/core/message_server.h"
#include "chartwin/data/chart_file_access.h"
#include "chartwin/data/meas_chart_data.h"
#include "model/measurement/measurement.h"

namespace qv::chartwin {

class tKoraxChart;
class tKoraxChartSignal;
class SlotToolHost;

// A node of the chart document. Owns its children; destroying a node destroys its subtree.
class tTreeNode {
 public:
  explicit tTreeNode(tTreeNode* parent);
  tTreeNode(const tTreeNode&) = delete;
  tTreeNode& operator=(const tTreeNode&) = delete;
  virtual ~tTreeNode();

  // The next node in pre-order, entering a node's children only while its depth is below max_depth.
  tTreeNode* Next(int max_depth);
  tTreeNode* FirstAtDepth(int depth);
  tTreeNode* NextAtSameDepth();
  int IndexInParent() const;

  int Depth() const { return depth_; }
  tTreeNode* Root() const { return root_; }
  tTreeNode* Parent() const { return parent_; }
  const std::vector<tTreeNode*>& Children() const { return children_; }

 private:
  int depth_ = 0;
  tTreeNode* root_;
  tTreeNode* parent_;
  std::vector<tTreeNode*> children_;
};

// A value axis that knows the signals drawn on it.
class tKoraxChartAxis : public chart::TQvChartAxis {
 public:
  using chart::TQvChartAxis::TQvChartAxis;
  // The names of its signals joined by ", ", with the unit once in brackets when all share it,
  // else each name with its own; the first signal's own axis title replaces it ("-": none).
  void UpdateTitle();

  std::vector<tKoraxChartSignal*> Signals;
  std::string Text;  // the range key of the signal that made it
};

class tKoraxChartSlot : public chart::TQvChartSlot {
 public:
  tKoraxChartSlot(chart::TQvChartSlotControl* control, tKoraxChartSignal* signal)
      : chart::TQvChartSlot(control), Signal(signal) {}
  // A cursor moved: the document's readout follows.
  void CursorChanged() override;
  // Selecting the slot moves the cursors onto its curve (or shows the x signal's frequency).
  void Selected() override { ShowCursorValues(); }
  void Moved(chart::TQvChartSlot* other) override;
  // The signal tools of the selected slot; a consumed key becomes 0.
  void KeyDown(int& key, chart::ShiftState shift) override;
  void ShowCursorValues();
  tKoraxChartSignal* Signal;
  int32_t AxisPlaceKey = 0;  // the axis place a view gives the slot's axis
};

// A marker of a measurement on its signal's curve; its label may quote its x and y ("<x>", "<y>").
class tKoraxChartMarker : public chart::TQvChartMarker {
 public:
  using chart::TQvChartMarker::TQvChartMarker;
  void UpdatePosition() override;
  void GetLabel() override;

  std::string Id;
  double Position = -1;
  uint32_t SignalNumber = 0;
  tKoraxChartSignal* SignalNode = nullptr;
};

// The time stamps of a signal's measurement as vertical lines with their date and time.
class tKoraxChartTimeLine : public chart::TQvChartTimeLine {
 public:
  static constexpr int32_t kPenWidth = 50;  // 1/100 mm
  explicit tKoraxChartTimeLine(chart::TQvChart* chart) : chart::TQvChartTimeLine(chart) {}
  void Draw() override;

  tKoraxChartSignal* SignalNode = nullptr;
};

// A text shown in a status-bar panel of the window.
class tStatusPanel {
 public:
  virtual ~tStatusPanel() = default;
  virtual void SetText(const std::string& text) { Text = text; }
  std::string Text;
};

// How the value panel derives quantities from the selected signal and the x signal.
struct tKoraxChartCursorUnit {
  enum : uint32_t { kSpeed = 1, kDerivative = 2, kSameUnit = 16, kGpsTrack = 32, kHeightOverDistance = 64 };
  uint32_t Flags = 0;
  double Factor1 = 1, Offset1 = 0;
  double Factor2 = 1, Offset2 = 0;
  std::string ValueLabel, DerivativeLabel, ValueUnit, DerivativeUnit;
  const chart::TQvChartSlot* Slot = nullptr;
};

class tKoraxChartFile : public tTreeNode {
 public:
  tKoraxChartFile(tKoraxChart* root, std::vector<tMeasurement*> measurements);
  std::vector<tMeasurement*> Measurements;
};

class tKoraxChartMeas : public tTreeNode {
 public:
  tKoraxChartMeas(tKoraxChartFile* file, tMeasurement* measurement);
  ~tKoraxChartMeas() override;

  tMeasurement* Measurement;
  tFastBinaryInputFile DataFile;
  tInputFileCache Cache;
  // Makes or updates a chart marker for every marker of the measurement.
  void SyncMarkers();
  tKoraxChartMarker* FindMarker(const tSignalMarker& record);
  // Adds or updates a marker; an empty identifier becomes "_M" with the first free number.
  // assigned_id, when given, receives the identifier the marker got.
  bool SetMarker(uint32_t signal_number, std::string id, double position, const std::string& text, uint32_t type,
                 double angle, std::string* assigned_id = nullptr);
  // The signal node of a signal number; null for signals without one (time-stamp signals).
  tKoraxChartSignal* SignalNodeOf(uint32_t number) const;
  // The records the data file could give (all while no read of it failed; none when it did not open).
  uint32_t ReadableRecords() const;
  // The user was told that the data file could not be read whole.
  bool ReadFailureTold = false;

  tKoraxChartSignal* TimeBase = nullptr;
  // Where the signals lie in a record, for the sources of all of them (made anew by each assignment).
  tRowLayout Layout;
  chart::TQvMessageServer MarkerServer;
  double CursorPositions[2] = {-1, -1};
};

class tKoraxChartSignal : public tTreeNode {
 public:
  tKoraxChartSignal(tKoraxChartMeas* measurement, uint32_t number, chart::TQvChartSlotControl* slots);
  ~tKoraxChartSignal() override;

  struct Scaling {
    double factor = 1, offset = 0;
  };

  tKoraxChart* Document() const;
  tKoraxChartMeas* MeasurementNode() const { return static_cast<tKoraxChartMeas*>(Parent()); }
  void Bind();
  void UpdatePrecision();
  void SetShown(bool shown);
  void SetShareAxis(bool share);
  // Takes the signal's minimum and maximum again (changed since the node was built): its range key,
  // and its own axis' range and home range; a single value gets a range around it, so that its curve
  // shows. Nothing for a signal without a known range. The caller re-assigns the signals.
  void FitOwnAxisToSignal();

  uint32_t Number;
  const tMeasSignal* Signal;
  std::string RangeKey;
  std::string AxisTitle;  // empty: automatic; "-": none
  chart::TQvChartCurve* Curve = nullptr;
  tKoraxChartSlot* Slot = nullptr;
  tMeasChartData Data;
  // Against an x signal of other records only: null until a binding needs it.
  std::unique_ptr<chart::TQvChartDataBinder> Binder;
  // The signal's own value axis, made when first asked for (a chart of many signals draws most of
  // them on axes they share). Until then a hidden stand-in holds the axis's place in its axes region,
  // so that the axis, once made, stands where it would have stood had it been made with the signal.
  tKoraxChartAxis* OwnAxis();
  // The own axis if it was made, else null.
  tKoraxChartAxis* MadeOwnAxis() const { return own_axis_; }
  bool OwnAxisVisible() const { return own_axis_ != nullptr && own_axis_->Visible; }
  // Hides the own axis (one not made yet is hidden).
  void HideOwnAxis();
  tKoraxChartAxis* UsedAxis = nullptr;
  Scaling TimeScaling;
  Scaling ValueScaling;
  int32_t SubRangeFirst = 0, SubRangeEnd = 0;
  bool Shown = true;
  bool ShareAxis = true;
  chart::TQvMessageServer ChangeServer;

 private:
  // The own axis' range and home range, laid out and scaled.
  void SetOwnAxisRange(double low, double high);

  tKoraxChartAxis* own_axis_ = nullptr;
  // Until the own axis is made: its stand-in, the range it gets and the title it starts with.
  chart::TQvChartRegion* axis_place_ = nullptr;
  double axis_low_ = 0, axis_high_ = 0;
  std::string axis_key_;
};

class tKoraxChart : public tTreeNode {
 public:
  static constexpr uint32_t kPalette[16] = {0x000000, 0x0000FF, 0xFF0000, 0x00C000, 0x808000, 0x8000FF,
                                            0xFF4000, 0x0080FF, 0x004000, 0xC0C0C0, 0x800040, 0x408080,
                                            0x004080, 0xFF00FF, 0xFF80FF, 0x808040};

  tKoraxChart(chart::TQvChart* chart, chart::TQvChartSlotControl* slots);
  ~tKoraxChart() override;

  bool AddMeasurement(tMeasurement* measurement);
  bool AddMeasurements(std::vector<tMeasurement*> measurements);
  void RemoveFile(int index);
  void AssignSignals();
  void SetXSignal(tKoraxChartSignal* signal);
  // Slot values, position panel and value panel for the cursors.
  void ShowCursorReadout();
  void BuildCursorUnit(const tKoraxChartSlot* slot);
  void BindXMapping();
  void UpdateTimeSlot();
  std::vector<tKoraxChartSignal*> CollectSignalsByKey(const std::string& key);
  uint32_t NextCurveColour();
  // Signal nodes in tree order.
  std::vector<tKoraxChartSignal*> SignalNodes();
  // Forgets a signal node that goes away.
  void Forget(tKoraxChartSignal* signal);

  void* Owner = nullptr;
  chart::TQvChart* Chart;
  chart::TQvChartSlotControl* SlotBar;
  uint32_t ColourCounter = 0;
  tKoraxChartAxis* XAxis = nullptr;
  tKoraxChartSignal* XSignal = nullptr;
  tMeasChartData XMapping;
  tKoraxChartSignal* TimeSlotOwner = nullptr;
  bool ReadoutPending = false;
  bool Online = false;
  tKoraxChartCursorUnit CursorUnit;
  tStatusPanel* ValuePanel = nullptr;
  tStatusPanel* PositionPanel = nullptr;
  // The user's date and time text of a day count; the window installs the locale's.
  std::function<std::string(double days)> DateTimeText;
  // Through DateTimeText, else "yyyy-mm-dd hh:mm:ss".
  std::string DateTimeString(double days) const;
  // The window's services for the slot keys; null when no chart window owns the document.
  SlotToolHost* SlotTools = nullptr;

  // Measurement data up to this many bytes in all is read while the chart opens; the read windows of
  // larger measurements are read by the chart's drawing thread once the window shows.
  static constexpr int64_t kReadAtOpen = 4 * 1024 * 1024;
  int64_t ReadAtOpen = 0;
  // The part of the measurements' read windows read so far, 0 to 1.
  double DataReadFraction();
  // What to tell the user of the measurements whose data file could not be read whole (moved away,
  // deleted, cut) and that were not told of before: one line each, naming the file and how far it
  // could be read; empty when there is nothing new.
  std::string TakeReadFailures();
};

// The text with the first occurrence of the pattern replaced.
std::string ReplaceFirst(const std::string& text, const std::string& pattern, const std::string& replacement);

// The range key: minimum "..." maximum, a blank and the unit; numbers to 15 significant digits.
std::string RangeKeyOf(const tMeasSignal& signal);

}  // namespace qv::chartwin
