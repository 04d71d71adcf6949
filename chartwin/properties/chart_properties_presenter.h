// The chart properties dialog's rules ("Diagram Properties"): the pen of the axes and of the grid
// (width in mm, dash style, colour as 8 hexadecimal digits) and the axes font, copied from the chart
// when the dialog is made and written back only by OK. The colour, width and style texts are shared
// with the slot properties dialog's curve pen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/core/chart.h"
#include "gui/core/view_model.h"

namespace qv::chartwin {

// The items of a pen style list: indices 0 to 4 of the chart's dash table.
const std::vector<std::string>& PenStyleItems();
// A pen width in 1/100 mm as mm with 2 decimals and the given separator (25 gives "0.25").
std::string PenWidthText(int32_t hundredths, char decimal_separator);
// The widest pen a width edit takes, in 1/100 mm either way: 327.67 mm, or 32767 device pixels as a
// negative width, the widest line the drawing draws.
constexpr int32_t kWidestTypedPen = 32767;
// A width typed in mm as 1/100 mm: the number times 100, rounded half away from zero. Nothing for
// a text that is no number ("abc", empty, 1e999) and for a width beyond kWidestTypedPen either way
// (99999999 mm would be drawn no wider than a thin line).
std::optional<int32_t> PenWidthOf(std::string_view text);
// What the user is told of a width that is refused.
std::string PenWidthRefusedText(const std::string& text);
// A colour as the colour edits show it: "#" and 8 hexadecimal digits in four pairs ("# 00 00 00 FF").
std::string ColorText(uint32_t colour);
// A colour edit's text: up to 8 hexadecimal digits, the edit's "#" and blanks aside. Nothing for any
// other text ("zz", more than 8 digits, an empty text), which the dialog refuses.
std::optional<uint32_t> ColorValueOf(std::string_view text);

class ChartPropertiesPresenter {
 public:
  ChartPropertiesPresenter(gui::ViewModel& view, chart::TQvChart& chart);

  void FormShow();
  // OK: both pens and the font into the chart; false, changing nothing, when a width does not fit a
  // pen or a colour is none (the field is marked red and named through ShowError).
  bool OKClick();
  // The colour a colour edit holds, and a colour confirmed in the colour dialog into the edit.
  // The colour the edit names; black for a text that names none (the colour dialog's start).
  uint32_t ColorValue(const char* edit) const;
  void SetColorText(const char* edit, uint32_t colour);

  char DecimalSeparator;
  std::function<void(const std::string& text, const std::string& caption)> ShowError;
  // The axes font as the font dialog edits it; OK writes it into the chart.
  chart::tFontData Font;

 private:
  void FillPen(const chart::tPenData& pen, const char* width, const char* style, const char* colour);
  void ReadPen(chart::tPenData& pen, const char* width, const char* style, const char* colour) const;

  gui::ViewModel& view_;
  chart::TQvChart& chart_;
  chart::tPenData axis_pen_, grid_pen_;
};

}  // namespace qv::chartwin
