// Driving-test evaluations: acceleration runs and braking runs found in the visible part of a speed
// signal, each written as markers of the measurement at the samples where defined speeds or distances
// are reached, with texts made from templates. The definitions come from a section of a key=value
// file; markers of an earlier evaluation with the same names go first.
//
// The run searches work on a plain copy of the speeds and report through `RunHost`, so that they are
// tested without a chart; `EvaluateTraction` joins them to the chart document, in three steps so that
// reading and searching the speeds, which grow with the samples, can run on a thread of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/core/chart_slots.h"
#include "chartwin/data/meas_chart_data.h"
#include "chartwin/document/chart_document.h"
#include "model/textdata/ini_file.h"

namespace qv::chartwin {

// One marker definition: "first, second, name, text, type, angle".
struct MarkerInfoItem {
  double first = 0;   // km/h, or metres for distance markers
  double second = 0;  // the same; -1 for the keyword ("max" or "min")
  std::string name;
  std::string text;
  uint32_t type = 0;
  int32_t angle = -1;  // whole degrees; -1 none
};

// Fields split as a comma list; missing fields read empty; numbers read without regard to the locale.
MarkerInfoItem ParseMarkerInfo(const std::string& definition, const char* keyword);

// Linear interpolation at a fractional position (clamped to the vector).
double InterpolateValue(const std::vector<double>& values, double t);
// The distance in metres after each speed (km/h) of [begin, end), samples dt seconds apart; the first
// element takes the second's value.
std::vector<double> IntegrateDistance(const double* begin, const double* end, double dt);
std::string CompassPointName(double degrees);
std::string FormatHex(uint32_t n);
// The heading from the first position to the second, 0 north, 90 east; false when they are equal.
bool HeadingBetween(double lat0, double lon0, double lat1, double lon1, double& degrees);

// Crossings of a level between the points b and e (inclusive), relative to b; -1 when there is none.
double FindRisingCrossing(const std::vector<double>& p, int32_t b, int32_t e, double v);
double FindFallingCrossing(const std::vector<double>& p, int32_t b, int32_t e, double v);
// The crossing of a level by a distance vector; -1 when there is none.
double FindDistanceCrossing(const std::vector<double>& d, double v);
// Replaces the speeds before the crossing of a by the line through the crossings of a and b, back to
// standstill; the index of the standstill, or -1.
int32_t ExtrapolateRunStart(std::vector<double>& p, int32_t s, int32_t m, double a, double b);
// Replaces the speeds after the falling crossing of a by the line through the crossings of b and a,
// down to standstill; false when it does not reach zero by m.
bool ExtrapolateStop(std::vector<double>& p, int32_t s, int32_t m, double a, double b);

struct EvaluationMarker {
  std::string id;
  double position = 0;  // fractional sample index of the speed signal
  std::string text;
  uint32_t type = 0;
  int32_t angle = -1;
};

class RunHost {
 public:
  virtual ~RunHost() = default;
  // The heading between two samples of the speed signal; false when there is none.
  virtual bool Heading(int32_t start, int32_t end, double& degrees) = 0;
  // The info value at a sample of the speed signal; false when there is none.
  virtual bool Info(int32_t position, double& value) = 0;
  virtual void WriteMarker(const EvaluationMarker& marker) = 0;
};

struct RunSearch {
  std::vector<double> speeds;  // km/h of the samples first, first + 1, ...
  int32_t first = 0;
  double dt = 0;  // seconds per sample
  double v_start = 0, v_stop = 0, v_reset = 0, v_dev_limit = 20;
  std::vector<MarkerInfoItem> speed_markers, distance_markers;
  double info = 0;  // kept from run to run when a run has none
};

// The number of runs evaluated.
int SearchAccelerationRuns(RunSearch& search, RunHost& host);
int SearchBrakingRuns(RunSearch& search, RunHost& host);

// The signal node of the measurement signal with that name (tree order, exact case); an empty name
// gives the selected slot's signal.
tKoraxChartSignal* FindChartSignal(tKoraxChart& document, chart::TQvChartSlotControl& slots, const std::string& name);
// The samples of the signal's curve inside its x axis' displayed range, one beyond each end; false
// when the curve is hidden.
bool GetVisibleIndexRange(tKoraxChartSignal& signal, int32_t& first, int32_t& last);
// Signal a's value at the time of the fractional sample position of signal b.
bool SignalValueAt(tKoraxChartSignal& a, tKoraxChartSignal& b, double position, double& value);
// Removes the first marker of the signal's measurement named name or name + "_" + anything.
bool RemoveEvaluationMarker(tKoraxChartSignal& signal, const std::string& name);

// Signal a's value at the time of the fractional sample position of signal b, from their sources
// (SignalValueAt without the mapping).
bool SourceValueAt(tMeasChartData& a, tMeasChartData& b, double position, double& value);

// An evaluation taken from the chart on its thread by PrepareTraction (or PrepareBraking): the
// section read, the signals found, the markers of an earlier evaluation removed, and the sources the
// search reads. SearchEvaluation reads the visible speeds and searches the runs, touching nothing of
// the chart when the sources are copies of their own; ApplyEvaluation writes the markers found into
// the speed signal's measurement on the chart's thread and redraws the chart.
struct PreparedEvaluation {
  bool braking = false;
  RunSearch search;
  // The speed curve's source and the signals' own sources: copies of their own where every one could
  // be copied (OwnSources: any thread may search then, while the chart's measurements stay), else
  // the chart's (searched on its thread).
  chart::TQvChartData* speed_curve = nullptr;
  tMeasChartData* speed = nullptr;
  tMeasChartData* latitude = nullptr;
  tMeasChartData* longitude = nullptr;
  tMeasChartData* info = nullptr;
  std::unique_ptr<chart::TQvChartData> own_speed_curve;
  std::unique_ptr<tMeasChartData> own_speed, own_latitude, own_longitude, own_info;
  bool OwnSources() const { return own_speed_curve != nullptr; }
  // The visible range: the curve's index range, narrowed to [low, high] of its x axis when it has one.
  bool limit_to_x = false;
  double low = 0, high = 0;
  // Where the markers go: the speed signal, found again by its measurement and number.
  const tMeasurement* measurement = nullptr;
  uint32_t signal_number = 0;
  std::vector<EvaluationMarker> markers;
};

// Null when there is nothing to search (the section's thresholds do not fit, no speed signal, a
// hidden speed curve); the markers of an earlier evaluation may have gone all the same.
std::unique_ptr<PreparedEvaluation> PrepareTraction(tKoraxChart& document, chart::TQvChartSlotControl& slots,
                                                    IniFile& file, const std::string& section);
std::unique_ptr<PreparedEvaluation> PrepareBraking(tKoraxChart& document, chart::TQvChartSlotControl& slots,
                                                   IniFile& file, const std::string& section);
// share moves from 0 to 1; false when a stop set meanwhile ended it (no markers then).
bool SearchEvaluation(PreparedEvaluation& evaluation, const std::atomic<bool>& stop, std::atomic<double>& share);
void ApplyEvaluation(PreparedEvaluation& evaluation, tKoraxChart& document);

// Runs the evaluation of the section at once: a brake test when v_start > v_stop, else acceleration
// runs.
void EvaluateTraction(tKoraxChart& document, chart::TQvChartSlotControl& slots, IniFile& file,
                      const std::string& section);
void EvaluateBraking(tKoraxChart& document, chart::TQvChartSlotControl& slots, IniFile& file,
                     const std::string& section);

// What a chart menu entry's command does.
struct EvaluationCommand {
  enum class Kind { None, Traction, Script, Open };
  Kind kind = Kind::None;
  std::string section;  // Traction: the section named after the command word
};
EvaluationCommand ClassifyEvaluationCommand(const std::string& command);

}  // namespace qv::chartwin
