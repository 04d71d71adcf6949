/*
 * Fills the slot properties dialog from a slot, its signal, curve pen and axis, and writes the
 * edited values back; controls are reached by name through view_. FormCreate has to run first: the
 * enabled and visible flags it sets decide later what OKClick checks and stores. OKClick works in
 * two passes, checking and then writing, so a refusal leaves the chart untouched. The marker
 * buttons write directly to the measurement's records, which markers_ links to the rows of the
 * list. Sample ranges are shown from 1 with the last included, but kept from 0 with the end
 * excluded.
 */
#include "chartwin/properties/slot_properties_presenter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/core/chart_axis.h"
#include "chart/core/chart_format.h"
#include "chartwin/properties/chart_properties_presenter.h"
#include "gui/core/number_text.h"
#include "gui/core/str_to_number.h"
#include "platform/ascii_text.h"
#include "platform/c_numbers.h"

namespace qv::chartwin {

namespace {

constexpr const char* kInvalidMarkerId = "Marker ID must be unique and correspond to variable name nomenclature!";
constexpr const char* kInvalidMarkerIdCaption = "Invalid Marker ID";

// A number truncated to a whole sample count within 32 bits.
int32_t TruncatedIndex(double value) {
  value = std::trunc(value);
  // NaN has to be caught before the clamp, which would let it through. The clamp in turn has to
  // come before the cast, because converting a double outside the 32-bit range is undefined
  // behaviour.
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// Hundredths as a number with 2 decimals; negative values (unset) as nothing.
std::string HundredthsText(int32_t value, char separator) {
  return value < 0 ? std::string() : PenWidthText(value, separator);
}

int32_t HundredthsOf(std::optional<double> value) {
  if (!value) return -1;
  return TruncatedIndex(*value * 100 + 0.5);
}

std::string ValueText(double value, const chart::TQvChartSlot& slot) {
  std::string text = chart::FormatChartNumber(value, slot.Digits);
  if (!slot.Unit.empty()) text += " " + slot.Unit;
  return text;
}

// Default shares the result of Signal, but SelectPage does not use the sheet name in that case.
const char* SheetOf(SlotPropertiesPresenter::Page page) {
  switch (page) {
    case SlotPropertiesPresenter::Page::Curve:
      return "CurveSheet";
    case SlotPropertiesPresenter::Page::Axis:
      return "AxisSheet";
    case SlotPropertiesPresenter::Page::Marker:
      return "MarkerSheet";
    default:
      return "SignalSheet";
  }
}

}  // namespace

// The slot must have a signal and that signal a document, since both are dereferenced here and
// held as references. The view and the slot have to outlive the presenter. DecimalSeparator starts
// as the user's own and can be replaced until FormCreate writes the numbers with it.
SlotPropertiesPresenter::SlotPropertiesPresenter(gui::ViewModel& view, tKoraxChartSlot& slot)
    : DecimalSeparator(chart::UserDecimalSeparator()),
      view_(view),
      slot_(slot),
      signal_(*slot.Signal),
      root_(*slot.Signal->Document()) {
  view_.caption = "Properties";
  view_["PageControl"].text = "SignalSheet";
  view_["CurveStyle"].items = PenStyleItems();
  // The buttons' captions (a pushed button shows the caption held here).
  view_["OK"].text = "OK";
  view_["OK"].is_default = true;
  view_["Cancel"].text = "Cancel";
  view_["CurveColorButton"].text = "...";
  view_["SignalOffsetButton"].text = "Set to &zero";
  view_["VisibleIndexRangeButton"].text = "&Visible Range";
  view_["ResetIndexRangeButton"].text = "&Total";
  view_["CursorIndexRangeButton"].text = "C&ursor";
  view_["MarkerIndexValid"].text = "&Set marker on curve";
  view_["MarkerModifyButton"].text = "&Modify";
  view_["MarkerRemoveButton"].text = "&Erase";
}

// The outer optional tells whether the text is acceptable, the inner one whether it holds a
// number. Blank text returns a filled outer optional with an empty inner one, so a caller has to
// test the outer level before it reads the value.
std::optional<std::optional<double>> SlotPropertiesPresenter::ParseOptionalNumber(std::string_view text,
                                                                                    const gui::NumberField& field) {
  if (TrimAsciiSpace(text).empty()) return std::optional<double>();
  if (const std::optional<double> value = gui::ParseTypedNumber(text, field)) return value;
  return std::nullopt;
}

// Parses without the limits of the field, so the range must have been checked before. The fallback
// of 0 also covers a control that does not exist, because Text gives an empty string for it.
double SlotPropertiesPresenter::TypedNumber(const char* field) const {
  return gui::ParseTypedNumber(Text(field)).value_or(0.0);
}

// Returns false so that OKClick can refuse and leave in one statement. A null sheet keeps the
// current page, which the marker fields use since their page is already in front.
bool SlotPropertiesPresenter::RefuseField(const char* field, const char* sheet, const std::string& message) {
  view_[field].color = gui::ControlColor::Red;
  if (sheet != nullptr) view_["PageControl"].text = sheet;
  view_.focus = field;
  if (ShowError) ShowError(message, "Error");
  return false;
}

// Turning a control off also takes its value out of OKClick, which tests Enabled before it checks
// or stores the field. With empty false the text stays readable in the grey field.
void SlotPropertiesPresenter::Disable(const char* control, bool empty) {
  gui::ControlState& state = view_[control];
  state.enabled = false;
  state.color = gui::ControlColor::ButtonFace;
  if (empty) state.text.clear();
}

// A control the view has no state for counts as enabled, so only an explicit Disable or a cleared
// flag holds a field back.
bool SlotPropertiesPresenter::Enabled(const char* control) const {
  const gui::ControlState* state = view_.Find(control);
  return state == nullptr || state->enabled;
}

const std::string& SlotPropertiesPresenter::Text(const char* control) const {
  // The result is a reference, so a control without state needs a string that outlives the call.
  static const std::string empty;
  const gui::ControlState* state = view_.Find(control);
  return state != nullptr ? state->text : empty;
}

uint32_t SlotPropertiesPresenter::SampleCount() const {
  const tMeasurement* m = signal_.MeasurementNode()->Measurement;
  return m != nullptr ? m->SampleCount : 0;
}

void SlotPropertiesPresenter::FormCreate() {
  const char sep = DecimalSeparator;
  tKoraxChartMeas* meas = signal_.MeasurementNode();
  x_signal_ = &signal_ == root_.XSignal;
  // Has to be known before the scaling fields are filled, as a signal without samples gets them
  // disabled and emptied further down.
  no_samples_ = SampleCount() == 0;

  view_["Name"].text = slot_.Title;
  view_["Unit"].text = slot_.Unit;
  view_["SignalFactor"].text = gui::NumberText(signal_.ValueScaling.factor, sep);
  view_["SignalOffset"].text = gui::NumberText(signal_.ValueScaling.offset, sep);
  view_["SignalOffsetButton"].visible = slot_.Mode != 0;
  // A signal that is itself the time base has no shift against one. Its offset field is switched
  // off here, and OKClick takes the matching branch, which spreads the value scaling instead.
  if (meas->TimeBase == &signal_) {
    Disable("SignalRefOffset", false);
    view_["SignalRefUnit"].text.clear();
  } else {
    view_["SignalRefOffset"].text = gui::NumberText(signal_.TimeScaling.offset, sep);
    view_["SignalRefUnit"].text =
        meas->TimeBase != nullptr && meas->TimeBase->Signal != nullptr ? meas->TimeBase->Signal->Unit.str() : std::string();
  }
  if (no_samples_) {
    // SignalFactor is the field OKClick tests before it touches any scaling, so disabling it here
    // keeps the stored factor and offsets although the fields are now blank.
    for (const char* field : {"SignalRefOffset", "SignalFactor", "SignalOffset"}) Disable(field, true);
    view_["SignalRefUnit"].text.clear();
    view_["SignalOffsetButton"].visible = false;
  }

  const chart::tPenData pen = signal_.Curve != nullptr ? signal_.Curve->Pen : chart::tPenData{};
  view_["CurveWidth"].text = PenWidthText(pen.Width, sep);
  // The low byte of the style is read as a signed number, so 0xFF becomes -1. A style outside the
  // list selects no entry, and OKClick then leaves the pen's style as it is instead of replacing
  // it.
  const int style = static_cast<int8_t>(pen.Style & 0xFF);
  view_["CurveStyle"].item_index = style >= 0 && style < static_cast<int>(PenStyleItems().size()) ? style : -1;
  SetColorText(pen.Color);

  const chart::TQvChartData* data = signal_.Curve != nullptr ? signal_.Curve->Data : nullptr;
  if (data == nullptr) {
    Disable("IndexBegin", false);
    Disable("IndexEnd", false);
    for (const char* button : {"VisibleIndexRangeButton", "ResetIndexRangeButton", "CursorIndexRangeButton"}) {
      view_[button].visible = false;
    }
  } else {
    // FirstIndex counts from 0 and EndIndex is one past the last sample, so only the first needs
    // the added 1: 9 and 20 are shown as 10 and 20. Widening to 64 bits first keeps the addition
    // from overflowing.
    view_["IndexBegin"].text = std::to_string(int64_t{data->FirstIndex} + 1);
    view_["IndexEnd"].text = std::to_string(data->EndIndex);
    view_["CursorIndexRangeButton"].visible = root_.Chart->CursorState == 3;
  }

  axis_ = x_signal_ ? root_.XAxis : signal_.UsedAxis;
  view_["AxisName"].text = signal_.RangeKey;
  view_["AxisTitle"].text = signal_.AxisTitle;
  // The signals sharing the range key are gathered now, under the key the dialog opens with.
  // OKClick needs this list to carry a changed name over to them, as by then the signal's own key
  // has been overwritten.
  shared_ = {&signal_};
  // The X signal and signals that are not shown have no name or place to edit. With AxisPosition
  // disabled OKClick never gets an order, and hiding the curve page keeps the pen and sample range
  // out of it too.
  if (x_signal_ || !signal_.Shown) {
    Disable("AxisName", true);
    Disable("AxisPosition", false);
    view_["CurveSheet"].visible = false;
  } else {
    shared_ = root_.CollectSignalsByKey(signal_.RangeKey);
    remembered_order_ = root_.Chart->GetAxisOrder(signal_.UsedAxis);
    view_["AxisPosition"].text = std::to_string(remembered_order_);
  }
  static constexpr const char* kRanges[] = {"AxisVisibleRangeFrom", "AxisVisibleRangeTo", "AxisDefRangeFrom",
                                            "AxisDefRangeTo"};
  // The X signal edits the chart's X axis even though its name and place are locked. Without an
  // axis all four range fields go off together, so OKClick can test the first one for the whole
  // group.
  if ((x_signal_ || signal_.Shown) && axis_ != nullptr) {
    view_["AxisVisibleRangeFrom"].text = gui::NumberText(axis_->Min, sep);
    view_["AxisVisibleRangeTo"].text = gui::NumberText(axis_->Max, sep);
    view_["AxisDefRangeFrom"].text = gui::NumberText(axis_->HomeMin, sep);
    view_["AxisDefRangeTo"].text = gui::NumberText(axis_->HomeMax, sep);
  } else {
    Disable("AxisTitle", true);
    for (const char* field : kRanges) Disable(field, true);
  }

  const bool curve_tab = view_["CurveSheet"].visible;
  if (curve_tab) FillMarkerList();
  // Must follow FillMarkerList, which fills markers_. The marker page appears only with a visible
  // curve page and at least one marker on this signal.
  view_["MarkerSheet"].visible = curve_tab && !markers_.empty();
}

// Call it after FormCreate, which decides whether the curve and marker pages are visible. The
// sheet name is compared after the switch, so opening directly on the markers also moves the
// default button from OK to Modify.
bool SlotPropertiesPresenter::SelectPage(Page page) {
  const char* sheet = SheetOf(page);
  if (page != Page::Default && !view_[sheet].visible) return false;
  if (page != Page::Default) view_["PageControl"].text = sheet;
  if (view_["PageControl"].text == "MarkerSheet") MarkerSheetEnter();
  return true;
}

void SlotPropertiesPresenter::FormShow() {
  if (view_["PageControl"].text == "MarkerSheet" && !markers_.empty()) view_.focus = "MarkerListBox";
}

bool SlotPropertiesPresenter::OKClick() {
  // Every field that can be refused is read before anything is applied.
  // A place the axis cannot take would show it at another one: refused with the places there are.
  std::optional<int> order;
  // The order stays empty when the field is disabled, and the last step of OKClick then leaves the
  // axis place alone.
  if (Enabled("AxisPosition")) {
    const std::string& text = Text("AxisPosition");
    const gui::NumberField places = AxisPositionField();
    if (const std::optional<double> value = gui::ParseTypedNumber(text, places)) {
      order = static_cast<int>(*value);
    } else {
      return RefuseField("AxisPosition", "AxisSheet",
                         gui::ParseTypedInteger(text) ? gui::TypedNumberRefusal(text, places)
                                                      : gui::IntegerConversionError(text, places));
    }
    view_["AxisPosition"].color = gui::ControlColor::Normal;
  }

  // A field that holds no number (empty, "abc", "1e999") would be applied as 0 or as an infinite
  // scaling or range: it is marked red, shown on its page and named; nothing is applied.
  const bool curve_page = view_["CurveSheet"].visible && signal_.Curve != nullptr;
  for (const auto& [field, sheet] : {std::pair{"SignalFactor", "SignalSheet"}, std::pair{"SignalOffset", "SignalSheet"},
                                     std::pair{"SignalRefOffset", "SignalSheet"},
                                     std::pair{"IndexBegin", "CurveSheet"}, std::pair{"IndexEnd", "CurveSheet"},
                                     std::pair{"AxisVisibleRangeFrom", "AxisSheet"},
                                     std::pair{"AxisVisibleRangeTo", "AxisSheet"},
                                     std::pair{"AxisDefRangeFrom", "AxisSheet"}, std::pair{"AxisDefRangeTo", "AxisSheet"}}) {
    // Disabled fields may be blank on purpose, and a hidden curve page or a missing curve leaves
    // nothing to store, so neither may block OK.
    if (!Enabled(field) || (std::string_view(sheet) == "CurveSheet" && !curve_page)) continue;
    const bool index = std::string_view(sheet) == "CurveSheet";
    const gui::NumberField takes = index ? IndexField(std::string_view(field) == "IndexBegin") : gui::NumberField{};
    if (!gui::ParseTypedNumber(Text(field), takes))
      return RefuseField(field, sheet,
                         index ? gui::TypedNumberRefusal(Text(field), takes)
                               : "'" + Text(field) + "' is not a valid floating point value");
    // Removes the red of an earlier refusal once the field reads correctly.
    view_[field].color = gui::ControlColor::Normal;
  }

  if (curve_page) {
    // This and the colour are the last checks. Everything after this block writes to the chart, so
    // a new check that can refuse belongs above it.
    if (!PenWidthOf(Text("CurveWidth")))
      return RefuseField("CurveWidth", "CurveSheet", PenWidthRefusedText(Text("CurveWidth")));
    view_["CurveWidth"].color = gui::ControlColor::Normal;
    if (!ColorValueOf(Text("CurveColor")))
      return RefuseField("CurveColor", "CurveSheet", gui::TypedNumberRefusal(Text("CurveColor"), gui::kColourField));
    view_["CurveColor"].color = gui::ControlColor::Normal;
  }

  root_.CursorUnit.Slot = nullptr;  // the readout builds its units again with the new texts
  slot_.Title = Text("Name");
  slot_.Unit = Text("Unit");

  if (Enabled("SignalFactor")) {
    const tKoraxChartSignal::Scaling scaling{TypedNumber("SignalFactor"),
                                             TypedNumber("SignalOffset")};
    // The readout is marked for an update only when a number really differs, so pressing OK
    // without edits does not cause one.
    if (scaling.factor != signal_.ValueScaling.factor || scaling.offset != signal_.ValueScaling.offset) {
      signal_.ValueScaling = scaling;
      root_.ReadoutPending = true;
    }
    if (signal_.MeasurementNode()->TimeBase == &signal_) {
      // Every file of the chart keeps one time scaling.
      for (tKoraxChartSignal* s : root_.SignalNodes()) {
        // Only signals that are the time base of their own measurement take the new scaling. The
        // loop meets signal_ as well, but it already holds the new values and is left as it is.
        if (s->MeasurementNode()->TimeBase != s) continue;
        if (s->ValueScaling.factor != scaling.factor || s->ValueScaling.offset != scaling.offset) {
          s->ValueScaling = scaling;
          root_.ReadoutPending = true;
        }
      }
    } else {
      const double offset = TypedNumber("SignalRefOffset");
      if (offset != signal_.TimeScaling.offset) {
        signal_.TimeScaling.offset = offset;
        root_.ReadoutPending = true;
      }
    }
  }

  if (view_["CurveSheet"].visible && signal_.Curve != nullptr) {
    chart::tPenData& pen = signal_.Curve->Pen;
    pen.Width = PenWidthOf(Text("CurveWidth")).value_or(pen.Width);
    // An index of -1 means the pen's style was not in the list; skipping it preserves that style.
    if (const int style = view_["CurveStyle"].item_index; style >= 0) pen.Style = style;
    pen.Color = GetColorValue();
    if (Enabled("IndexBegin")) {
      // Sample numbers of the signal, refused above otherwise.
      int32_t from = static_cast<int32_t>(TypedNumber("IndexBegin"));
      int32_t to = static_cast<int32_t>(TypedNumber("IndexEnd"));
      // Limits typed the wrong way round are accepted. For a signal of 200 samples, 50 and 20
      // become 20 and 50 and are stored as 19 and 50.
      if (from > to) std::swap(from, to);
      const int64_t begin = int64_t{from} - 1, end = to;
      const int64_t count = SampleCount();
      // Cleared first so that a range failing the test below falls back to the whole signal. With
      // no samples, From 1 and To 0 are swapped to 0 and 1, begin becomes -1 and the pair stays 0,
      // 0.
      signal_.SubRangeFirst = 0;
      signal_.SubRangeEnd = 0;
      // The range as entered, from the first sample on; the whole signal stays 0, 0.
      if (begin >= 0 && begin < end && end <= count && !(begin == 0 && end == count)) {
        signal_.SubRangeFirst = static_cast<int32_t>(begin);
        signal_.SubRangeEnd = static_cast<int32_t>(end);
      }
    }
  }

  const bool ranges = Enabled("AxisVisibleRangeFrom");
  double from = 0, to = 0, home_from = 0, home_to = 0;
  if (ranges) {
    from = TypedNumber("AxisVisibleRangeFrom");
    to = TypedNumber("AxisVisibleRangeTo");
    home_from = TypedNumber("AxisDefRangeFrom");
    home_to = TypedNumber("AxisDefRangeTo");
    auto set = [&](chart::TQvChartAxis* axis) {
      if (axis == nullptr) return;
      axis->Min = from, axis->Max = to, axis->HomeMin = home_from, axis->HomeMax = home_to;
    };
    set(x_signal_ ? static_cast<chart::TQvChartAxis*>(root_.XAxis) : signal_.OwnAxis());
    if (Enabled("AxisName")) signal_.RangeKey = Text("AxisName");
    if (Enabled("AxisTitle")) signal_.AxisTitle = Text("AxisTitle");
    // An empty name changes only this signal; the others keep their key, title and ranges.
    // Otherwise the whole group found by FormCreate moves to the new key together, so renaming
    // does not split it.
    if (!Text("AxisName").empty()) {
      for (tKoraxChartSignal* other : shared_) {
        if (other == &signal_ || other == root_.XSignal) continue;
        set(other->OwnAxis());
        other->RangeKey = Text("AxisName");
        other->AxisTitle = Text("AxisTitle");
      }
    }
  }

  if (order && *order != remembered_order_) {
    if (*order == 0) {
      // Collected again under the key just stored, so signals that already had the new name are
      // included. If the key finds none, the signal itself is still taken off the shared axis.
      std::vector<tKoraxChartSignal*> hidden = root_.CollectSignalsByKey(signal_.RangeKey);
      if (hidden.empty()) hidden.push_back(&signal_);
      for (tKoraxChartSignal* s : hidden) s->SetShareAxis(false);
    } else {
      // Coming from place 0, sharing has to be switched on first. UsedAxis is read after that, so
      // the order goes to the axis the signal uses at that moment.
      if (remembered_order_ == 0) signal_.SetShareAxis(true);
      root_.Chart->SetAxisOrder(signal_.UsedAxis, *order);
    }
  }
  return true;
}

// Computes the offset that makes the slot's current value read 0 with the factor now typed. The
// stored scaling is undone first to get the raw value: with factor 2, offset 3 and value 13 the
// raw value is 5, and a typed factor of 4 gives -20. Nothing is stored until OK.
void SlotPropertiesPresenter::SignalOffsetButtonClick() {
  const tKoraxChartSignal::Scaling& stored = signal_.ValueScaling;
  if (stored.factor == 0) return;
  const double raw = (slot_.Value - stored.offset) / stored.factor;
  const double factor = TypedNumber("SignalFactor");
  // Also catches a factor that is not a number, since TypedNumber returns 0 for it.
  if (factor == 0) return;
  // Adding 0.0 turns a negative zero into a plain one, so the field does not show a minus sign for
  // a raw value of 0.
  view_["SignalOffset"].text = gui::NumberText(-factor * raw + 0.0, DecimalSeparator);
}

// OKClick recognises this full range and stores it as 0, 0 rather than as fixed limits.
void SlotPropertiesPresenter::ResetIndexRangeButtonClick() {
  view_["IndexBegin"].text = "1";
  view_["IndexEnd"].text = std::to_string(SampleCount());
}

void SlotPropertiesPresenter::CursorIndexRangeButtonClick() {
  // The 1.5 combines rounding to the nearest sample with the step to counting from 1: position
  // 41.6 gives 43.1 and is shown as 43. A cursor outside the signal can give a number out of
  // range, which OKClick refuses.
  int32_t a = TruncatedIndex(root_.Chart->GetCursorPosition(0) + 1.5);
  int32_t b = TruncatedIndex(root_.Chart->GetCursorPosition(1) + 1.5);
  if (a > b) std::swap(a, b);
  view_["IndexBegin"].text = std::to_string(a);
  view_["IndexEnd"].text = std::to_string(b);
}

// Borrows the curve's data to find the samples inside the current axis limits. The index range is
// widened to the whole signal for the search, so samples outside the present selection can be
// found, and is put back at the end on success, failure or abort.
void SlotPropertiesPresenter::VisibleIndexRangeButtonClick() {
  chart::TQvChartCurve* curve = signal_.Curve;
  if (curve == nullptr || curve->Data == nullptr || curve->XAxis == nullptr || curve->YAxis == nullptr) return;
  chart::TQvChart& chart = *root_.Chart;
  chart.Interruptible = true;
  // Cleared before the search because the same flag is read afterwards: an interrupted search
  // leaves both index fields as they were.
  chart.Aborted = false;
  chart::TQvChartData& data = *curve->Data;
  const int32_t saved_first = data.FirstIndex, saved_end = data.EndIndex;
  data.SetIndexRange(0, static_cast<int32_t>(std::min<uint32_t>(SampleCount(), 2147483647u)));
  if (curve->PrepareMapping()) {
    int32_t first = 0, end = 2147483647;
    data.LimitIndexRange(first, end, curve->XAxis->Low, curve->XAxis->High, curve->YAxis->Low, curve->YAxis->High);
    if (!chart.Aborted) {
      view_["IndexBegin"].text = std::to_string(int64_t{first} + 1);
      view_["IndexEnd"].text = std::to_string(end);
    }
  }
  data.SetIndexRange(saved_first, saved_end);
}

uint32_t SlotPropertiesPresenter::GetColorValue() const { return ColorValueOf(Text("CurveColor")).value_or(0); }

gui::NumberField SlotPropertiesPresenter::IndexField(bool from) const {
  // The sample range is kept in 32 signed bits.
  const double count = std::min<double>(SampleCount(), 2147483647.0);
  // With 250 samples both fields take 1 to 250. With none, max and min keep each pair of limits in
  // order, giving 1 to 1 for From and 0 to 0 for To.
  return from ? gui::WholeField(1, std::max(count, 1.0)) : gui::WholeField(std::min(count, 1.0), count);
}

gui::NumberField SlotPropertiesPresenter::AxisPositionField() const {
  int lowest = 0, highest = 0;
  root_.Chart->AxisOrderLimits(signal_.UsedAxis, lowest, highest);
  return gui::WholeField(lowest, highest);
}

void SlotPropertiesPresenter::SetColorText(uint32_t colour) { view_["CurveColor"].text = ColorText(colour); }

// ---- markers --------------------------------------------------------------------------------------

void SlotPropertiesPresenter::FillMarkerList() {
  tKoraxChartMeas* meas = signal_.MeasurementNode();
  gui::ControlState& list = view_["MarkerListBox"];
  list.items.clear();
  markers_.clear();
  const std::vector<tSignalMarker>& all = meas->Measurement->Markers;
  for (size_t i = 0; i < all.size(); ++i) {
    const tSignalMarker& marker = all[i];
    if (marker.Signal != signal_.Number) continue;
    std::string entry = marker.Id;
    // An Id starting with an underscore gets the label of its chart object added, when there is
    // one; other Ids are listed as they are.
    if (!marker.Id.empty() && marker.Id[0] == '_') {
      const tKoraxChartMarker* object = meas->FindMarker(marker);
      if (object != nullptr && !object->Label.empty()) entry += " (" + object->Label + ")";
    }
    list.items.push_back(entry);
    markers_.push_back(i);
  }
  list.item_index = markers_.empty() ? -1 : 0;
  ShowSelectedMarker();
}

// The pointer leads into the measurement's marker vector, so it must not be used after a marker is
// added or erased. Both the row and the stored index are checked, and null means nothing usable is
// selected.
tSignalMarker* SlotPropertiesPresenter::SelectedMarker() {
  const int index = view_["MarkerListBox"].item_index;
  if (index < 0 || static_cast<size_t>(index) >= markers_.size()) return nullptr;
  std::vector<tSignalMarker>& all = signal_.MeasurementNode()->Measurement->Markers;
  const size_t at = markers_[static_cast<size_t>(index)];
  return at < all.size() ? &all[at] : nullptr;
}

void SlotPropertiesPresenter::ShowSelectedMarker() {
  const tSignalMarker* marker = SelectedMarker();
  if (marker == nullptr) {
    for (const char* field : {"MarkerId", "MarkerText", "MarkerType", "MarkerDegree", "MarkerDistance",
                              "MarkerPosition"}) {
      view_[field].text.clear();
    }
    view_["MarkerIndexValid"].checked = false;
    view_["MarkerIndexValid"].enabled = false;
    view_["MarkerModifyButton"].enabled = false;
    view_["MarkerRemoveButton"].enabled = false;
    return;
  }
  view_["MarkerId"].text = marker->Id;
  view_["MarkerText"].text = marker->Text;
  // Type 0 stands for none and is shown as an empty field, which MarkerModifyButtonClick turns
  // back into 0.
  view_["MarkerType"].text = marker->Type > 0 ? std::to_string(marker->Type) : std::string();
  view_["MarkerDegree"].text = HundredthsText(marker->Angle, DecimalSeparator);
  view_["MarkerDistance"].text = HundredthsText(marker->Distance, DecimalSeparator);
  const bool on_curve = marker->Position >= 0;
  view_["MarkerIndexValid"].checked = on_curve;
  view_["MarkerIndexValid"].enabled = on_curve;  // a marker can be taken off the curve here, not put on it
  tKoraxChartMarker* object = signal_.MeasurementNode()->FindMarker(*marker);
  if (object != nullptr) object->UpdatePosition();  // its x and y as the curve has them now
  const tKoraxChartSlot* x_slot = root_.XSignal != nullptr ? root_.XSignal->Slot : nullptr;
  if (object != nullptr && object->Position > 0 && x_slot != nullptr) {
    // X is written with the digits and unit of the X signal's slot, Y with those of this slot,
    // which is why the text needs both.
    view_["MarkerPosition"].text = "Position: (" + ValueText(object->X, *x_slot) + "; " + ValueText(object->Y, slot_) + ")";
  } else {
    view_["MarkerPosition"].text.clear();
  }
  view_["MarkerModifyButton"].enabled = true;
  view_["MarkerRemoveButton"].enabled = true;
}

void SlotPropertiesPresenter::MarkerListBoxClick() { ShowSelectedMarker(); }

void SlotPropertiesPresenter::MarkerModifyButtonClick() {
  tSignalMarker* marker = SelectedMarker();
  if (marker == nullptr) return;
  tKoraxChartMeas* meas = signal_.MeasurementNode();
  std::string id(TrimAsciiSpace(Text("MarkerId")));
  bool valid = !id.empty();
  // Ids must be unique within one signal only; the same Id on another signal is accepted.
  // Comparing addresses keeps the marker from clashing with itself when its Id is unchanged.
  for (const tSignalMarker& other : meas->Measurement->Markers) {
    if (&other != marker && other.Signal == marker->Signal && other.Id == id) valid = false;
  }
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) {
      // Bad characters are replaced to offer a usable Id, but the click still ends in a refusal:
      // "2nd peak" comes back as "_nd_peak", and a second click can accept it. Uniqueness is
      // tested on the Id as typed, so the proposal is tested on that next click.
      id[i] = '_';
      valid = false;
    }
  }
  if (!valid) {
    view_["MarkerId"].text = id;
    view_.focus = "MarkerId";
    if (ShowError) ShowError(kInvalidMarkerId, kInvalidMarkerIdCaption);
    return;
  }
  // Each of the three may stay empty (none, unset); any other text must be a number.
  // The type is a whole number of 32 bits; angle and distance are kept in hundredths of 32 bits, where
  // a negative value stands for unset (shown empty): a typed one is refused, not dropped.
  struct MarkerField {
    const char* field;
    gui::NumberField takes;
  };
  // The order has to match values: type, angle, distance. The largest fraction times 100 is
  // 2147483647, the highest value HundredthsOf can store.
  static constexpr MarkerField kMarkerFields[] = {{"MarkerType", gui::WholeField(0, 2147483647.0)},
                                                  {"MarkerDegree", gui::FractionField(0, 21474836.47)},
                                                  {"MarkerDistance", gui::FractionField(0, 21474836.47)}};
  std::optional<double> values[3];
  for (size_t i = 0; i < 3; ++i) {
    const MarkerField& f = kMarkerFields[i];
    const std::optional<std::optional<double>> value = ParseOptionalNumber(Text(f.field), f.takes);
    // All three fields are parsed before the record is written, so a refusal here leaves the
    // marker unchanged, its Id included.
    if (!value) return (void)RefuseField(f.field, nullptr, gui::TypedNumberRefusal(Text(f.field), f.takes));
    view_[f.field].color = gui::ControlColor::Normal;
    values[i] = *value;
  }
  const std::optional<double>& type = values[0];
  // The chart object is looked up while the record still carries its old Id. Both then hold the
  // new Id before SyncMarkers runs.
  if (tKoraxChartMarker* object = meas->FindMarker(*marker)) object->Id = id;
  marker->Id = id;
  marker->Text = Text("MarkerText");
  const int32_t whole_type = type ? TruncatedIndex(*type) : 0;
  marker->Type = whole_type > 0 ? static_cast<uint32_t>(whole_type) : 0;
  marker->Angle = HundredthsOf(values[1]);
  marker->Distance = HundredthsOf(values[2]);
  // A negative position takes the marker off the curve. A ticked box leaves the position as it
  // was.
  if (!view_["MarkerIndexValid"].checked) marker->Position = -1.0;
  meas->SyncMarkers();
  // FillMarkerList jumps to the first row, so the row is saved and selected again to keep the
  // edited marker in view.
  const int selected = view_["MarkerListBox"].item_index;
  FillMarkerList();
  view_["MarkerListBox"].item_index = selected;
  ShowSelectedMarker();
  if (Redraw) Redraw();
  if (DocumentModified) DocumentModified();
}

void SlotPropertiesPresenter::MarkerRemoveButtonClick() {
  tSignalMarker* marker = SelectedMarker();
  if (marker == nullptr) return;
  tKoraxChartMeas* meas = signal_.MeasurementNode();
  // The lookup needs the record, so the object goes before the erase. A marker without an object
  // is fine, as deleting null does nothing.
  delete meas->FindMarker(*marker);
  std::vector<tSignalMarker>& all = meas->Measurement->Markers;
  // Later records move down by one, which leaves markers_ outdated until FillMarkerList runs
  // below.
  all.erase(all.begin() + (marker - all.data()));
  if (DocumentModified) DocumentModified();
  meas->SyncMarkers();
  FillMarkerList();
  if (Redraw) Redraw();
}

// OK disappears while the markers are shown and Modify becomes the default button. MarkerSheetExit
// has to run on leaving the page, or OK stays hidden and disabled.
void SlotPropertiesPresenter::MarkerSheetEnter() {
  view_["OK"].visible = false;
  view_["OK"].enabled = false;
  view_["OK"].is_default = false;
  view_["MarkerModifyButton"].is_default = true;
}

void SlotPropertiesPresenter::MarkerSheetExit() {
  view_["OK"].visible = true;
  view_["OK"].enabled = true;
  view_["OK"].is_default = true;
  view_["MarkerModifyButton"].is_default = false;
}

}  // namespace qv::chartwin
