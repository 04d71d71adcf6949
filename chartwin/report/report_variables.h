// The variables a report layout can name, all below "KORAX.": the three drawing objects, the
// document's own variables (file level and per measurement), the markers with their data at the
// marker, the file and measurement information, the cursor readout, the chart's position on the page
// and the visible ranges of the axes. Numbers are passed with a decimal point whatever the locale;
// dates are day counts. The chart and marker positions are "0" until the chart is drawn into the
// page, which defines them again from where the chart landed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chartwin/document/chart_document.h"
#include "chartwin/document/chart_window_core.h"
#include "chartwin/report/report_kit.h"
#include "platform/desktop_text.h"
#include "model/document/var_access.h"

namespace qv::chartwin {

// Numbers are passed as FormatReportNumber writes them (chart_window_core.h).
// Removes every CR and keeps the line feeds.
std::string RemoveCarriageReturns(std::string text);
// Not empty, first an ASCII letter or '_', then ASCII letters, digits or '_'.
bool IsIdentifier(const std::string& text);
// Cuts the name at every '.', '/' and '\', trims blanks and control characters from each segment,
// drops empty segments and joins the rest with '.'.
std::string NormaliseVariableName(const std::string& name);
// The values of all signals of the measurement node at a sample position, one per signal in signal
// order; a fractional position interpolates between its two samples, a position past the end reads
// the last sample. False for a negative position or a measurement without samples.
bool ReadSampleAtPosition(tKoraxChartMeas& node, double position, std::vector<double>* values);
// A slot's cursor readout: "name = value unit", with " (Delta = difference unit)" in the two-cursor
// mode; "" while the slot shows no valid value.
std::string SlotReadoutText(const chart::TQvChartSlot& slot);
// The file's last modification as a day count in local time; 0 when it cannot be found.
double FileDayCount(const std::string& file_name);

// Where the variables come from.
struct ReportVariableSources {
  tKoraxChart* chart = nullptr;
  TVarAccess* variables = nullptr;  // the owning document's; none: no document variables
  DesktopName file_name;            // the owning document window's file, with its path
  std::string status_text;          // the first status panel
};

// Defines one category of the document's variables: file level (m = -1) or measurement m.
void DefineUserVariables(ReportKit& kit, int32_t job, TVarAccess& access, const std::string& prefix, int m, int k);
// Defines the whole set on the job, in its fixed order.
void DefinePrintVariables(ReportKit& kit, int32_t job, const ReportVariableSources& sources);
// After the chart was painted into a rectangle whose top left corner is (left, top) in the page's
// logical units: the chart position and the marker positions and visibility, in tenths of those units.
void DefineDrawPositions(ReportKit& kit, int32_t job, tKoraxChart& chart, int32_t left, int32_t top);

}  // namespace qv::chartwin
