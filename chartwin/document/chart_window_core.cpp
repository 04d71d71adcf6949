#include "chartwin/document/chart_window_core.h"

#include <cmath>

#include "gui/core/str_to_number.h"
#include "model/settings/settings.h"
#include "platform/desktop_text.h"
#include "platform/c_numbers.h"

namespace qv::chartwin {

namespace {

constexpr const char* kChartKey = "Options\\Chart";

std::optional<int32_t> SettingNumber(const char* name) {
  const std::string text = ReadSettingString(kChartKey, name);
  if (text.empty()) return std::nullopt;
  const double value = gui::StrToNumber(text);
  if (!(value > -2147483648.0 && value < 2147483648.0)) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

ChartSettings ReadChartSettings() {
  ChartSettings s;
  if (std::string name = ReadSettingString(kChartKey, "SlotFontName"); !name.empty()) s.slot_font_name = name;
  s.slot_font_size = SettingNumber("SlotFontSize");
  s.slot_font_bold = SettingNumber("SlotFontBold").value_or(0) != 0;
  if (const auto width = SettingNumber("SlotWidth"); width && *width != 0) s.slot_width = width;
  s.cursor_width = SettingNumber("CursorWidth");
  s.cursor_style = SettingNumber("CursorStyle");
  return s;
}

std::string ChartMenuFileName(const std::string& setting, const std::string& program_folder,
                              const std::string& locale_code) {
  std::string name = setting;
  if (name.empty()) {
    name = program_folder;
    if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
    name += "ChartMenu";
  }
  const size_t slash = name.find_last_of("/\\");
  const size_t last = slash == std::string::npos ? 0 : slash + 1;
  if (name.find('.', last) == std::string::npos) name += "_" + locale_code + ".ini";
  return name;
}

std::string ChartCaption(const std::string& file_name, const std::string& document_caption) {
  if (file_name.empty()) return "KORAX Online - [" + document_caption + "]";
  return "KORAX Chart - [" + TextFromDesktopName(DesktopName(file_name)) + "]";
}

std::string FormatReportNumber(double value) {
  std::string text = FormatFifteenDigits(value, 'g');
  if (text.size() > 49) text.resize(49);
  if (const size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  return text;
}

bool ChartCloseQuery::CanClose() const {
  if (script_mode && script_event) {
    const double result = script_event(state);
    return std::isfinite(result) && std::trunc(result) != 0;
  }
  if (RefusedByTheRecording()) return false;
  auto unsaved = [this] { return has_samples && has_samples() && (!file_name || file_name().empty()); };
  if (unsaved() && save_or_discard) save_or_discard();
  return !unsaved();
}

}  // namespace qv::chartwin
