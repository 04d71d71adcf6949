/*
 * Collects values from the chart, the document's variables and the file, and defines them as named
 * text, number and date variables on one report job. DefinePrintVariables goes first: it starts a
 * fresh set on the job and fills it in a fixed order. Where the chart lands on the page is not
 * known then, so the position names begin as "0", and DefineDrawPositions defines the same names
 * again after painting. Both take their markers from ReportMarkers and their names from
 * MarkerPrefix, which keeps the two passes on the same variables. Marker data comes from the
 * measurement's records, read through the node's cache under its lock.
 */
#include "chartwin/report/report_variables.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "chart/core/chart_axis.h"
#include "chart/core/chart_format.h"
#include "model/measurement/double_sample.h"
#include "platform/day_count_date.h"

namespace qv::chartwin {

std::string RemoveCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Compares ASCII ranges itself, so the locale has no say in what counts as a letter. "_x1" passes,
// "1x" and "" do not.
bool IsIdentifier(const std::string& text) {
  if (text.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(text[0])) return false;
  for (char c : text) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Collects characters into a segment and flushes it at each separator and once more at the end. "
// File / /a b." gives "File.a b": outer blanks and empty segments go, inner blanks stay.
std::string NormaliseVariableName(const std::string& name) {
  std::string result;
  std::string segment;
  auto flush = [&] {
    // The casts to unsigned char keep bytes from 0x80 up, as in UTF-8 text, from comparing as
    // negative and being trimmed like blanks.
    size_t from = 0, to = segment.size();
    while (from < to && static_cast<unsigned char>(segment[from]) <= ' ') ++from;
    while (to > from && static_cast<unsigned char>(segment[to - 1]) <= ' ') --to;
    if (to > from) {
      if (!result.empty()) result += '.';
      result.append(segment, from, to - from);
    }
    segment.clear();
  };
  for (char c : name) {
    if (c == '.' || c == '/' || c == '\\') {
      flush();
    } else {
      segment += c;
    }
  }
  flush();
  return result;
}

namespace {

// Reads one raw record into the sample's own buffer and decodes it into Values. The result tells
// whether the cache delivered the whole record.
bool ReadRecord(tKoraxChartMeas& node, tDoubleSample& sample, uint32_t index) {
  const tMeasurement& m = *node.Measurement;
  // Widened to 64 bits before multiplying: sample 3000000 with 2000 byte records lies 6000000000
  // bytes in, beyond a 32-bit offset.
  const int64_t offset = int64_t(m.Data.DataOffset) + int64_t(index) * sample.RecordSize;
  bool complete;
  {
    // The lock covers just the cache read; decoding works on the sample's own buffer and needs no
    // lock.
    std::lock_guard lock(node.Cache.Mutex());
    complete = node.Cache.Read(offset, sample.Record.get(), sample.RecordSize);
  }
  sample.SampleNumber = index;
  sample.Decode();
  return complete;
}

}  // namespace

bool ReadSampleAtPosition(tKoraxChartMeas& node, double position, std::vector<double>* values) {
  const tMeasurement& m = *node.Measurement;
  std::span<const tMeasSignal> signals(m.Signals.begin(), m.Signals.size());
  // Two samples, each with its own record buffer, so that reading the second neighbour does not
  // overwrite the first.
  tDoubleSample sample, work;
  sample.SetLayout(signals, m.IgnoreCalibration);
  work.SetLayout(signals, m.IgnoreCalibration);
  // Tested before anything is read, so values keeps its old contents when the result is false. An
  // empty measurement must leave here, because the next line takes SampleCount - 1 as the last
  // sample.
  if (position < 0 || m.SampleCount == 0 || sample.RecordSize == 0) return false;
  // With 10 samples, 9.5 becomes 9, a whole position that needs no second record.
  if (position >= double(m.SampleCount) - 1) position = double(m.SampleCount) - 1;
  const auto i = static_cast<uint32_t>(std::trunc(position));
  ReadRecord(node, sample, i);
  values->assign(sample.Values.get(), sample.Values.get() + signals.size());
  if (double(i) == position) return true;
  const auto j = static_cast<uint32_t>(std::trunc(position + 1));
  if (j >= m.SampleCount) return true;
  ReadRecord(node, work, j);
  // The weight of the later sample: position 2.25 gives 0.75 of sample 2 plus 0.25 of sample 3.
  const double f = position - i;
  for (size_t c = 0; c < values->size(); ++c) (*values)[c] = (1 - f) * (*values)[c] + f * work.Values[c];
  return true;
}

// Mode 1 needs ShowValue; mode 2 needs ShowDifference as well, otherwise the text is empty. An
// example of mode 2 is "v = 12.5 m/s (Delta = 0.5 m/s)".
std::string SlotReadoutText(const chart::TQvChartSlot& slot) {
  const std::string value = chart::FormatChartNumber(slot.Value, slot.Digits) + " " + slot.Unit;
  if (slot.Mode == 1 && slot.ShowValue) return slot.Title + " = " + value;
  if (slot.Mode == 2 && slot.ShowValue && slot.ShowDifference) {
    return slot.Title + " = " + value + " (Delta = " + chart::FormatChartNumber(slot.Difference, slot.Digits) + " " +
           slot.Unit + ")";
  }
  return "";
}

double FileDayCount(const std::string& file_name) {
  struct stat info {};
  if (file_name.empty() || ::stat(file_name.c_str(), &info) != 0) return 0;
  std::tm local{};
  const time_t seconds = info.st_mtime;
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  // std::tm counts years from 1900 and months from 0, so both are shifted to calendar numbers; the
  // last field is a plain 0, as st_mtime is taken in whole seconds.
  return ToDayCount({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec, 0});
}

// Walks the names that NextVariable hands out and defines each one whose value can be fetched. The
// callbacks are optional members, so an access object without them defines nothing.
void DefineUserVariables(ReportKit& kit, int32_t job, TVarAccess& access, const std::string& prefix, int m, int k) {
  if (access.NextVariable == nullptr || access.GetVariable == nullptr) return;
  // The same access object serves one category after another, so each walk begins with a reset.
  access.Reset();
  std::string name;
  while (access.NextVariable(&access, m, k, &name)) {
    const std::string full = NormaliseVariableName(prefix + "." + name);
    int type = 0;
    const void* value = nullptr;
    // The lookup uses the name as the document spells it; the normalised form is just for the
    // report.
    if (!access.GetVariable(&access, m, k, name.c_str(), &type, &value) || value == nullptr) continue;
    // The type decides how the untyped pointer is read: 1 is a double, 2 and 3 are zero-terminated
    // text. Other types are passed over.
    if (type == 1) {
      uint32_t kind = report::kTypeNumber;
      // A number becomes a date when the part after its first colon is "date" in any case:
      // "Begin:Date" does, "a:b:date" does not, as its rest is "b:date". The colon stays in the
      // defined name.
      const size_t colon = name.find(':');
      if (colon != std::string::npos) {
        std::string rest = name.substr(colon + 1);
        // tolower is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        for (char& c : rest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (rest == "date") kind = report::kTypeDate;
      }
      kit.DefineVariable(job, full, FormatReportNumber(*static_cast<const double*>(value)), kind, 0);
    } else if (type == 2 || type == 3) {
      kit.DefineVariable(job, full, RemoveCarriageReturns(static_cast<const char*>(value)), report::kTypeText, 0);
    }
  }
}

namespace {

// The program's markers with an identifier, from the last object of the chart to the first.
std::vector<tKoraxChartMarker*> ReportMarkers(const tKoraxChart& chart) {
  std::vector<tKoraxChartMarker*> markers;
  for (auto it = chart.Chart->Objects.rbegin(); it != chart.Chart->Objects.rend(); ++it) {
    auto* marker = dynamic_cast<tKoraxChartMarker*>(*it);
    // MarkerPrefix follows SignalNode without a test, so markers without one must be dropped here.
    if (marker != nullptr && !marker->Id.empty() && marker->SignalNode != nullptr) markers.push_back(marker);
  }
  return markers;
}

// Marker "Brake" on signal "v" of the first measurement gets "KORAX.Marker.M1.v.Brake."; the
// closing dot lets callers append the last part directly.
std::string MarkerPrefix(const tKoraxChartMarker& marker) {
  const tKoraxChartMeas* meas = marker.SignalNode->MeasurementNode();
  return "KORAX.Marker.M" + std::to_string(meas->IndexInParent() + 1) + "." + marker.SignalNode->Signal->Name + "." +
         marker.Id + ".";
}

void Number(ReportKit& kit, int32_t job, const std::string& name, double value, uint32_t type = report::kTypeNumber) {
  kit.DefineVariable(job, name, FormatReportNumber(value), type, 0);
}

void Text(ReportKit& kit, int32_t job, const std::string& name, const std::string& text) {
  kit.DefineVariable(job, name, text, report::kTypeText, 0);
}

// Cuts at the last dot of the name alone, so a dot in a directory does no harm:
// "/data.d/run.01.dat" gives "run.01". A name whose single dot comes first, such as ".dat", gives
// "".
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// Keeps the closing separator, "/data/run.dat" giving "/data/"; a bare file name has no directory
// part and gives "".
std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void DefinePrintVariables(ReportKit& kit, int32_t job, const ReportVariableSources& sources) {
  kit.SetOption(job, 11, 0);
  // Must come before the definitions below, since it begins the job's set anew.
  kit.DefineVariableStart(job);
  for (const char* name : {"KORAX.Chart", "KORAX.Legend", "KORAX.OverviewChart"}) {
    // Drawing objects carry no contents; they are defined so that a layout can name them.
    kit.DefineVariable(job, name, "", report::kTypeDrawing, 0);
  }
  if (sources.variables != nullptr) {
    TVarAccess& access = *sources.variables;
    // File-level variables are asked for with -1 as the measurement; measurements are counted from
    // 0 in the access object and from 1 in the report names.
    DefineUserVariables(kit, job, access, "KORAX.File", -1, -1);
    const int count = access.CountObjects != nullptr ? access.CountObjects(&access, 1) : 0;
    for (int i = 0; i < count; ++i) {
      DefineUserVariables(kit, job, access, "KORAX.Measurement.M" + std::to_string(i + 1), i, -1);
    }
  }
  tKoraxChart* chart = sources.chart;
  // Without a chart the job still has the drawing objects and the document's variables.
  if (chart == nullptr) return;

  for (tKoraxChartMarker* marker : ReportMarkers(*chart)) {
    const std::string p = MarkerPrefix(*marker);
    Text(kit, job, p + "Text", marker->Text);
    // Positions count from 0 and the report from 1, so position 4 shows as 5; 0 stands for a
    // marker with a negative position.
    Number(kit, job, p + "Index", marker->Position < 0 ? 0 : marker->Position + 1);
    for (const char* name : {"Pos.x", "Pos.y", "Visible"}) kit.DefineVariable(job, p + name, "0", report::kTypeNumber, 0);
    tKoraxChartMeas* meas = marker->SignalNode->MeasurementNode();
    std::vector<double> values;
    // A negative position or an empty measurement leaves out the Data names, while the other
    // marker names stay defined.
    if (ReadSampleAtPosition(*meas, marker->Position, &values)) {
      const auto& signals = meas->Measurement->Signals;
      for (size_t s = 0; s < signals.size() && s < values.size(); ++s) {
        Number(kit, job, p + "Data." + signals[s].Name, values[s]);
      }
    }
  }

  // The page shows the document's name as the desktop spells it.
  const std::string file_name = TextFromDesktopName(sources.file_name);
  Text(kit, job, "KORAX.Info.File.LongName", file_name);
  Text(kit, job, "KORAX.Info.File.Name", BaseName(file_name));
  Text(kit, job, "KORAX.Info.File.Path", DirectoryPart(file_name));
  // The file system needs the name as the desktop spells it, so the date uses spelling() and not
  // the converted text shown on the page.
  Number(kit, job, "KORAX.Info.File.Date", FileDayCount(sources.file_name.spelling()), report::kTypeDate);

  if (!chart->Children().empty()) {
    int i = 1;
    // The measurement nodes hang below the chart's first child; the cast relies on that node
    // having no other kind of children.
    for (tTreeNode* node : chart->Children().front()->Children()) {
      const tMeasurement& m = *static_cast<tKoraxChartMeas*>(node)->Measurement;
      const std::string p = "KORAX.Info.Measurement.M" + std::to_string(i++) + ".";
      Text(kit, job, p + "Comment", RemoveCarriageReturns(m.Comment));
      Number(kit, job, p + "Time.Init", m.SetupTime, report::kTypeDate);
      Number(kit, job, p + "Time.Start", m.StartTime, report::kTypeDate);
      Number(kit, job, p + "Time.Stop", m.SavedTime, report::kTypeDate);
    }
  }

  std::string all_signals, status;
  if (chart->SlotBar != nullptr) {
    int k = 1;
    const bool cursor_mode = chart->Chart->CursorMode;
    for (const chart::TQvChartSlot* slot : chart->SlotBar->Slots()) {
      // Each slot gets its SignalN even outside cursor mode or without a value, with empty text,
      // so a layout may name it in either state.
      const std::string readout = cursor_mode ? RemoveCarriageReturns(SlotReadoutText(*slot)) : std::string();
      Text(kit, job, "KORAX.Info.Chart.Cursor.Signal" + std::to_string(k++), readout);
      if (!readout.empty()) {
        // The line feed goes between readouts, never before the first, and empty ones are skipped:
        // slots 1 and 3 with text give two lines.
        if (!all_signals.empty()) all_signals += '\n';
        all_signals += readout;
      }
    }
    if (cursor_mode) status = RemoveCarriageReturns(sources.status_text);
  }
  Text(kit, job, "KORAX.Info.Chart.Cursor.AllSignals", all_signals);
  Text(kit, job, "KORAX.Info.Chart.Cursor.StatusBar", status);

  for (const char* name : {"Left", "Top", "Width", "Height"}) {
    kit.DefineVariable(job, std::string("KORAX.Info.Chart.Pos.") + name, "0", report::kTypeNumber, 0);
  }
  if (chart->XAxis != nullptr) {
    Number(kit, job, "KORAX.Info.Chart.Axis.x.Begin", chart->XAxis->Min);
    Number(kit, job, "KORAX.Info.Chart.Axis.x.End", chart->XAxis->Max);
  }
  for (tKoraxChartSignal* signal : chart->SignalNodes()) {
    // The range key becomes a segment of the variable name, so a key with dots, blanks or a
    // leading digit is skipped.
    if (!IsIdentifier(signal->RangeKey)) continue;
    const chart::TQvChartAxis* axis = signal->UsedAxis != nullptr ? signal->UsedAxis : signal->OwnAxis();
    if (axis == nullptr) continue;
    Number(kit, job, "KORAX.Info.Chart.Axis." + signal->RangeKey + ".Begin", axis->Min);
    Number(kit, job, "KORAX.Info.Chart.Axis." + signal->RangeKey + ".End", axis->Max);
  }
}

// Needs the chart as it was just painted: the plot region and the axes' Factor and Offset give
// places relative to the chart, and left and top move them to the page.
void DefineDrawPositions(ReportKit& kit, int32_t job, tKoraxChart& chart, int32_t left, int32_t top) {
  const chart::TQvChartRegion& plot = *chart.Chart->PlotRegion;
  // With 0.1 mm units, left 200 and a plot region at 150 give 350 units, shown as 35 mm.
  Number(kit, job, "KORAX.Info.Chart.Pos.Left", (left + plot.Left) * 0.1);
  Number(kit, job, "KORAX.Info.Chart.Pos.Top", (top + plot.Top) * 0.1);
  Number(kit, job, "KORAX.Info.Chart.Pos.Width", plot.Width * 0.1);
  Number(kit, job, "KORAX.Info.Chart.Pos.Height", plot.Height * 0.1);
  auto inside = [](const chart::TQvChartAxis& axis, double value) {
    // An axis may run backwards with Low above High, so the limits are sorted first; both ends
    // count as inside.
    const double low = std::min(axis.Low, axis.High), high = std::max(axis.Low, axis.High);
    return value >= low && value <= high;
  };
  for (tKoraxChartMarker* marker : ReportMarkers(chart)) {
    const std::string p = MarkerPrefix(*marker);
    const chart::TQvChartAxis* x_axis = marker->XAxis;
    const chart::TQvChartAxis* y_axis = marker->YAxis;
    // A marker without a curve is not hidden on that account; one with a curve follows the curve's
    // visibility.
    bool visible = marker->Curve == nullptr || marker->Curve->Visible;
    const bool x_horizontal = x_axis != nullptr && x_axis->IsHorizontal();
    const bool y_vertical = y_axis != nullptr && !y_axis->IsHorizontal();
    if (x_horizontal != y_vertical) visible = false;
    double x = 0, y = 0;
    if (x_axis == nullptr || y_axis == nullptr) {
      visible = false;
    } else {
      if (!marker->Visible || !inside(*x_axis, marker->X) || !inside(*y_axis, marker->Y)) visible = false;
      // The axis maps a value linearly to chart units: with Factor 2, Offset 100, X 50 and left
      // 200, x is 400, defined as 40.
      x = left + x_axis->Factor * marker->X + x_axis->Offset;
      y = top + y_axis->Factor * marker->Y + y_axis->Offset;
    }
    // The position is defined for a hidden marker too, so a layout should test Visible; with an
    // axis absent both coordinates are 0.
    Number(kit, job, p + "Pos.x", x * 0.1);
    Number(kit, job, p + "Pos.y", y * 0.1);
    kit.DefineVariable(job, p + "Visible", visible ? "1" : "0", report::kTypeNumber, 0);
  }
}

}  // namespace qv::chartwin
