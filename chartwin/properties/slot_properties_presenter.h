// The slot properties dialog's rules ("Properties"): one slot of a chart window on four pages.
// "Signal": the slot's texts, the value scaling and the shift against the time base; "Curve": the
// curve pen and the range of samples drawn; "Axis": the range key, title, place and ranges of the
// signal's axis; "Marker": the signal's markers. OK validates every field before it applies any;
// markers are changed at once by their own buttons, so Cancel keeps those changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chartwin/document/chart_document.h"
#include "gui/core/str_to_number.h"
#include "gui/core/view_model.h"

namespace qv::chartwin {

class SlotPropertiesPresenter {
 public:
  // The page a command opens: Default leaves the dialog's own first page.
  enum class Page { Default, Signal, Curve, Axis, Marker };

  SlotPropertiesPresenter(gui::ViewModel& view, tKoraxChartSlot& slot);

  // Fills and gates every control.
  void FormCreate();
  // Brings the page forward; false when its tab is hidden in this dialog (the caller then shows no
  // dialog).
  bool SelectPage(Page page);
  void FormShow();
  // OK: false, with nothing applied, the field's page forward and the field focused, when a field
  // cannot be read; otherwise applies every page but the markers and returns true.
  bool OKClick();

  void SignalOffsetButtonClick();
  void ResetIndexRangeButtonClick();
  void CursorIndexRangeButtonClick();
  void VisibleIndexRangeButtonClick();
  uint32_t GetColorValue() const;
  void SetColorText(uint32_t colour);

  void MarkerListBoxClick();
  void MarkerModifyButtonClick();
  void MarkerRemoveButtonClick();
  void MarkerSheetEnter();
  void MarkerSheetExit();

  // An optional number: an empty or blank text gives an empty value, a number that value, and any
  // other text ("abc", "1e999") nothing at all, which the field refuses.
  static std::optional<std::optional<double>> ParseOptionalNumber(std::string_view text,
                                                                  const gui::NumberField& field = {});

  char DecimalSeparator;
  // A refused input: the message and its caption (a stop box).
  std::function<void(const std::string& text, const std::string& caption)> ShowError;
  // The markers changed the document.
  std::function<void()> DocumentModified;
  // The chart must be drawn again (after a marker change).
  std::function<void()> Redraw;

 private:
  void Disable(const char* control, bool empty);
  // The field's number, once OK has found one there (0 otherwise).
  double TypedNumber(const char* field) const;
  // What From (the first sample drawn) and To (the last) of the visible index range take: a sample
  // number of the signal, counted from 1. A signal without samples shows From 1 and To 0 and takes
  // only those.
  gui::NumberField IndexField(bool from) const;
  // What the axis position takes: an order the axis keeps (TQvChart::AxisOrderLimits).
  gui::NumberField AxisPositionField() const;
  // Marks the field red, brings its page forward (none: the page stays) and names it; false.
  bool RefuseField(const char* field, const char* sheet, const std::string& message);
  void FillMarkerList();
  void ShowSelectedMarker();
  tSignalMarker* SelectedMarker();
  uint32_t SampleCount() const;
  bool Enabled(const char* control) const;
  const std::string& Text(const char* control) const;

  gui::ViewModel& view_;
  tKoraxChartSlot& slot_;
  tKoraxChartSignal& signal_;
  tKoraxChart& root_;
  bool x_signal_ = false;
  bool no_samples_ = false;
  tKoraxChartAxis* axis_ = nullptr;  // the axis whose ranges are edited
  int remembered_order_ = 0;
  std::vector<tKoraxChartSignal*> shared_;
  std::vector<size_t> markers_;  // the measurement's marker indices of this signal, as listed
};

}  // namespace qv::chartwin
