/*
 * Turns pen widths, dash styles and colours into the texts and list indices of dialog controls,
 * and parses them back. The presenter copies both pens and the font from the chart when it is
 * built; FormShow puts the pens into the view, and from then on editing touches only the view and
 * Font. OKClick checks every typed width and colour before it writes, so the chart takes the whole
 * edit or none of it.
 */
#include "chartwin/properties/chart_properties_presenter.h"

#include <cmath>
#include <limits>

#include "chart/core/chart_format.h"
#include "gui/core/str_to_number.h"
#include "platform/c_numbers.h"

namespace qv::chartwin {

// An item's position is the value stored in a pen's Style, so the order must not change.
const std::vector<std::string>& PenStyleItems() {
  static const std::vector<std::string> items = {"solid", "dash", "dot", "dash-dot", "dash-dot-dot"};
  return items;
}

std::string PenWidthText(int32_t hundredths, char decimal_separator) {
  // The text is made with a point first and the separator swapped in after: -500 gives "-5.00",
  // then "-5,00" for a comma.
  std::string text = FormatC("%.2f", hundredths * 0.01);
  for (char& c : text) {
    if (c == '.') c = decimal_separator;
  }
  return text;
}

std::optional<int32_t> PenWidthOf(std::string_view text) {
  // The limits are in mm, so 327.68 is refused before the conversion and the cast to int32_t
  // cannot overflow. Rounding example: 0.125 gives 12.5 + 0.5 = 13, and -0.125 gives -13.
  const double widest = kWidestTypedPen * 0.01;
  const std::optional<double> mm = gui::ParseTypedNumber(text, -widest, widest);
  if (!mm) return std::nullopt;
  // Half a hundredth away from zero either way: a negative (device pixel) width keeps its size as
  // typed and as shown ("-5" stays -5.00, "-0.01" stays one pixel).
  return static_cast<int32_t>(std::trunc(*mm * 100 + std::copysign(0.5, *mm)));
}

std::string PenWidthRefusedText(const std::string& text) {
  return "'" + text + "' is no width a pen can have: it lies between " + PenWidthText(-kWidestTypedPen, '.') +
         " and " + PenWidthText(kWidestTypedPen, '.') + " mm.";
}

std::string ColorText(uint32_t colour) {
  return FormatC("# %02X %02X %02X %02X", colour >> 24, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

std::optional<uint32_t> ColorValueOf(std::string_view text) {
  const std::optional<double> value = gui::ParseTypedNumber(text, gui::kColourField);
  if (!value) return std::nullopt;
  // Eight digits reach at most 0xFFFFFFFF, which a double holds exactly, so the cast loses
  // nothing.
  return static_cast<uint32_t>(*value);
}

// Font and the two pens are copies, but view and chart are kept by reference and must outlive the
// presenter.
ChartPropertiesPresenter::ChartPropertiesPresenter(gui::ViewModel& view, chart::TQvChart& chart)
    : DecimalSeparator(chart::UserDecimalSeparator()),
      Font(chart.ChartFont),
      view_(view),
      chart_(chart),
      axis_pen_(chart.AxisPen),
      grid_pen_(chart.GridPen) {
  view_.caption = "Diagram Properties";
  view_["PageControl"].text = "ChartSheet";
  view_["FramePenStyle"].items = PenStyleItems();
  std::vector<std::string> grid_styles = PenStyleItems();
  grid_styles[0] = "solig";
  view_["GridPenStyle"].items = grid_styles;
  view_["FramePenColor"].text = ColorText(0);
  view_["GridPenColor"].text = ColorText(0);
  // The buttons' captions (a pushed button shows the caption held here).
  view_["Button1"].text = "OK";
  view_["Button1"].is_default = true;
  view_["Button2"].text = "Cancel";
  view_["FramePenColorButton"].text = "...";
  view_["GridPenColorButton"].text = "...";
  view_["FontButton"].text = "&Font...";
}

void ChartPropertiesPresenter::FillPen(const chart::tPenData& pen, const char* width, const char* style,
                                       const char* colour) {
  view_[width].text = PenWidthText(pen.Width, DecimalSeparator);
  // Only the low byte of Style counts, read as signed: 0xFF becomes -1. A value outside the list
  // selects nothing, which ReadPen takes as "keep the style".
  const int index = static_cast<int8_t>(pen.Style & 0xFF);
  view_[style].item_index = index >= 0 && index < static_cast<int>(PenStyleItems().size()) ? index : -1;
  view_[colour].text = ColorText(pen.Color);
}

void ChartPropertiesPresenter::ReadPen(chart::tPenData& pen, const char* width, const char* style,
                                       const char* colour) const {
  pen.Width = PenWidthOf(view_.Find(width)->text).value_or(pen.Width);
  // A style the list does not offer stays as it was unless the user chose one.
  if (const int index = view_.Find(style)->item_index; index >= 0) pen.Style = index;
  pen.Color = ColorValueOf(view_.Find(colour)->text).value_or(pen.Color);
}

void ChartPropertiesPresenter::FormShow() {
  FillPen(axis_pen_, "FramePenWidth", "FramePenStyle", "FramePenColor");
  FillPen(grid_pen_, "GridPenWidth", "GridPenStyle", "GridPenColor");
}

bool ChartPropertiesPresenter::OKClick() {
  // Each pen's width and colour, in the order of the dialog: the first that does not fit is refused.
  for (const char* field : {"FramePenWidth", "FramePenColor", "GridPenWidth", "GridPenColor"}) {
    const std::string& text = view_[field].text;
    const bool width = std::string_view(field).ends_with("Width");
    const bool fits = width ? PenWidthOf(text).has_value() : ColorValueOf(text).has_value();
    view_[field].color = fits ? gui::ControlColor::Normal : gui::ControlColor::Red;
    if (fits) continue;
    // Focus and colour are set before ShowError, so its handler can show the marked field behind
    // the message.
    view_.focus = field;
    if (ShowError) ShowError(width ? PenWidthRefusedText(text) : gui::TypedNumberRefusal(text, gui::kColourField), "Error");
    return false;
  }
  // Reached only when all four texts parse, so the fallbacks in ReadPen to the old width and
  // colour do not come into play here.
  ReadPen(chart_.AxisPen, "FramePenWidth", "FramePenStyle", "FramePenColor");
  ReadPen(chart_.GridPen, "GridPenWidth", "GridPenStyle", "GridPenColor");
  chart_.ChartFont = Font;
  return true;
}

uint32_t ChartPropertiesPresenter::ColorValue(const char* edit) const {
  const gui::ControlState* state = view_.Find(edit);
  return state != nullptr ? ColorValueOf(state->text).value_or(0) : 0;
}

void ChartPropertiesPresenter::SetColorText(const char* edit, uint32_t colour) { view_[edit].text = ColorText(colour); }

}  // namespace qv::chartwin
