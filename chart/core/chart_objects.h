// What the chart draws inside its plot besides axes and grid: curves over a data source, markers,
// time lines; and the record of a measuring cursor.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/core/chart_data.h"
#include "chart/draw/canvas.h"

namespace qv::chart {

class TQvChart;
class TQvChartAxis;
class TQvChartSlot;
class TQvChartCurve;
class TQvChartMarker;
class TQvChartTimeLine;
struct CurveJob;

// What an object is: the chart's passes pick their objects by it, without a type query per object.
enum class ObjectKind : uint8_t { Other, Curve, Marker, TimeLine };

// Registers itself at the end of its chart's `Objects` and leaves it when destroyed.
class TQvChartObject {
 public:
  explicit TQvChartObject(TQvChart* chart, ObjectKind kind = ObjectKind::Other);
  TQvChartObject(const TQvChartObject&) = delete;
  TQvChartObject& operator=(const TQvChartObject&) = delete;
  virtual ~TQvChartObject();
  virtual void Draw();

  // The object as a curve (marker, time line); null when it is none.
  TQvChartCurve* AsCurve();
  TQvChartMarker* AsMarker();
  TQvChartTimeLine* AsTimeLine();

  TQvChart* Chart;
  bool Visible = true;
  const ObjectKind Kind;
};

// The pen moves of a curve's last complete drawing of dense columns, and what they were drawn for: a
// repaint of the same range with the same samples replays them instead of reading the data again.
struct DrawnColumns {
  bool valid = false;
  const TQvChartData* data = nullptr;
  uint64_t generation = 0;
  TQvChartMapping x, y;
  int32_t low_limit = 0, high_limit = 0, from = 0, to = 0;
  bool wide = false;
  struct Move {
    bool line;
    int32_t x, y;
  };
  std::vector<Move> moves;
};

class TQvChartCurve : public TQvChartObject {
 public:
  explicit TQvChartCurve(TQvChart* chart) : TQvChartObject(chart, ObjectKind::Curve) {}
  ~TQvChartCurve() override;

  // Readies the data source for pixel positions on the current axes; false without source or axes,
  // or with two axes of the same orientation.
  bool PrepareMapping();
  void Draw() override;
  // Takes what drawing needs after `PrepareMapping`; false when nothing can be drawn.
  bool MakeJob(CurveJob& job);
  // Draws a prepared curve with the given pen (of the chart, or of a drawing thread).
  // stop: set from another thread to end the walk soon (a layer or page drawn by a worker), within a
  // few hundred samples however slowly the source gives them.
  static void DrawJob(const CurveJob& job, tCanvasPen& pen, const std::atomic<bool>* stop = nullptr);

  TQvChartSlot* Slot = nullptr;
  TQvChartAxis* XAxis = nullptr;
  TQvChartAxis* YAxis = nullptr;
  TQvChartData* Data = nullptr;
  bool ShowInLegend = true;
  tPenData Pen{255, 0, 25, 0};
  // Kept by whichever thread draws the curve (one at a time); made by the first drawing of dense
  // columns (a short curve never needs it).
  std::unique_ptr<DrawnColumns> Drawn;
};

class TQvChartMarker : public TQvChartObject {
 public:
  explicit TQvChartMarker(TQvChart* chart) : TQvChartObject(chart, ObjectKind::Marker) {}

  void Draw() override;
  virtual void UpdatePosition();
  virtual void GetLabel();

  TQvChartCurve* Curve = nullptr;
  TQvChartAxis* XAxis = nullptr;
  TQvChartAxis* YAxis = nullptr;
  int32_t Symbol = 0;  // 1 circle with a cross, 2 cross, else none
  bool PositionValid = true;
  double X = 0, Y = 0;
  std::string Text;
  std::string Label;
  int32_t LabelDirection = -1;  // 1/100 degree; -1: 135 degrees
  int32_t LabelDistance = -1;   // 1/100 mm; -1: the scaled symbol size
  tPenData Pen{0, 0, 35, 0};
};

// Drawn by the chart in a pass of its own, before the scales; draws nothing itself.
class TQvChartTimeLine : public TQvChartObject {
 public:
  explicit TQvChartTimeLine(TQvChart* chart) : TQvChartObject(chart, ObjectKind::TimeLine) {}
};

inline TQvChartCurve* TQvChartObject::AsCurve() {
  return Kind == ObjectKind::Curve ? static_cast<TQvChartCurve*>(this) : nullptr;
}
inline TQvChartMarker* TQvChartObject::AsMarker() {
  return Kind == ObjectKind::Marker ? static_cast<TQvChartMarker*>(this) : nullptr;
}
inline TQvChartTimeLine* TQvChartObject::AsTimeLine() {
  return Kind == ObjectKind::TimeLine ? static_cast<TQvChartTimeLine*>(this) : nullptr;
}

class TQvChartCursor {
 public:
  void UpdatePixel();
  double PositionOnCurve(TQvChartCurve* other);
  double CurveValueAt(TQvChartCurve* curve, double position);
  double AxisValue(TQvChartAxis* axis);
  void DrawXor();
  void DrawSolid();

  TQvChart* Chart = nullptr;
  int32_t Active = 0;
  double Position = 0;
  TQvPixelPoint CurvePixel;
  TQvPixelPoint Pixel;
  TQvChartAxis* XAxis = nullptr;
  TQvChartAxis* YAxis = nullptr;
  double XValue = 0, YValue = 0;

 private:
  void DrawEllipse(tCanvas& canvas, DrawBackend* dc);
};

bool IsHorizontalSide(int side);

}  // namespace qv::chart
