// A value axis: a region in one of the chart's axes regions that owns the range shown along one side
// of the plot, maps values to pixels and back, chooses round tick steps, draws its line, ticks, labels,
// title and the plot's grid lines, and lets the user drag its range.
#pragma once

#include <cstdint>
#include <string>

#include "chart/core/chart.h"

namespace qv::chart {

class TQvChartAxis : public TQvChartRegion {
 public:
  explicit TQvChartAxis(TQvChartRegion* parent);

  void UpdateLayout();
  void UpdateScale();
  void UpdateTicks(int intervals);
  void StoreDisplayedRange();
  std::string FormatTickLabel(double value) const;
  void DrawScale(int side, int position, bool labels);

  void Measure(int width, int height) override;
  void Prepare(int phase) override;
  void Draw(int phase) override;
  bool MouseDown() override;
  void MouseMove() override;
  void MouseUp(bool completed) override;

  // The scroll and zoom primitives.
  void ScrollBy(double fraction);
  void ZoomBy(double factor);

  bool IsHorizontal() const { return Side == 1 || Side == 2; }
  int ValueToPixel(double value) const;
  double PixelToValue(int pixel) const { return pixel * InverseFactor + InverseOffset; }
  // Tick k of the major (or minor) series: FirstMajorTick + k * MajorStep.
  int MajorTickCount() const { return major_count_; }
  double MajorTick(int k) const { return FirstMajorTick + k * MajorStep; }
  int MinorTickCount() const { return minor_count_; }
  double MinorTick(int k) const { return FirstMinorTick + k * MinorStep; }
  // The nearest major tick (halves away from zero).
  double SnapToMajorTick(double value) const;

  int32_t MajorTickLength = 150;
  int32_t MinorTickLength = 75;
  bool MirrorScale = true;
  bool MirrorScaleShown = false;
  bool GridLines = true;
  bool GridShown = false;
  bool Reverse = false;
  double Min = 0.0;
  double Max = 1.0;
  double ScalePerCm = 0.0;
  double ScaleAnchor = 0.0;
  bool AutoTicks = true;
  double MajorOrigin = 0, MajorStep = 1, MinorOrigin = 0, MinorStep = 1;
  uint8_t TitleMode = 2;
  std::string Title;
  double HomeMin = 0, HomeMax = 1;
  bool Flipped = false;
  double FullLow = 0, FullHigh = 1;
  double Low = 0, High = 1;
  double FirstMajorTick = 0, MajorTickEnd = 0, FirstMinorTick = 0, MinorTickEnd = 0;
  int32_t PixelStart = 0, PixelEnd = 0;
  double Factor = 1, Offset = 0, InverseFactor = 1, InverseOffset = 0;
  bool FirstInRegion = true;
  int32_t HalfAscentX = 0, HalfAscent = 0;
  int32_t MaxLabelWidth = 0;
  uint8_t ShownTitleMode = 0;
  double SavedMin = 0, SavedMax = 1;
  bool SavedMirrorScale = true, SavedMirrorScaleShown = false;
  uint8_t SavedTitleMode = 2;
  DrawRect DragFrame, DragBand;
  double PressValue = 0;
  double SavedInverseFactor = 1, SavedInverseOffset = 0;

 private:
  void ApplyFixedScale(int length_pixels);
  // A vertical axis's PixelStart and PixelEnd: the plot's rows between the frame's lines.
  void SpanRowsInsideTheFrame(const DrawRect& plot);
  int TickPixels(int length) const;
  bool AnyVisibleAxisOnSide(int side) const;
  int LabelWidth(double value);
  // Whether anything the scale at `position` draws can fall inside the clip box of the device.
  // Measures the labels of a vertical axis that `Measure` left unmeasured first, where they may show.
  bool ScaleReachesClip(int side, int position, bool labels, int tick_length);
  // `MaxLabelWidth` and the width of a title beside the top tick, for the ticks as they are.
  void MeasureLabels();
  // `MeasureLabels` for the ticks `Measure` chose, when it left that undone; the ticks stay.
  void MeasureDeferredLabels();
  void DrawDragFeedback(int press, int pointer, bool leaving);

  int major_count_ = 0, minor_count_ = 0;
  int title_width_ = 0;  // of a title beside the top tick, as measured
  // What `Measure` took the labels' ticks from, and whether their widths are known.
  int label_intervals_ = 1;
  double label_low_ = 0, label_high_ = 1;
  bool labels_measured_ = true;
  bool snapping_ = false, zooming_ = false;
};

inline TQvChartAxis* TQvChartRegion::AsAxis() { return is_axis_ ? static_cast<TQvChartAxis*>(this) : nullptr; }
inline const TQvChartAxis* TQvChartRegion::AsAxis() const {
  return is_axis_ ? static_cast<const TQvChartAxis*>(this) : nullptr;
}

}  // namespace qv::chart
