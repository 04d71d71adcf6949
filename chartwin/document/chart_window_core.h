// The chart window's rules that need no window: the settings it reads ("Options\Chart"), the name of
// its script-menu file, its caption, its close query and the number texts it hands to reports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv::chartwin {

// Online states of a chart window.
namespace OnlineState {
constexpr int32_t Offline = 1000;
constexpr int32_t Online = 1001;
constexpr int32_t Recording = 1002;
constexpr int32_t Break = 1003;
constexpr int32_t Stopped = 1004;
}  // namespace OnlineState

// What "Options\Chart" sets; an absent value leaves the window's default.
struct ChartSettings {
  std::optional<std::string> slot_font_name;
  std::optional<int32_t> slot_font_size;  // points
  bool slot_font_bold = false;
  std::optional<int32_t> slot_width;  // pixels of a slot cell
  std::optional<int32_t> cursor_width;
  std::optional<int32_t> cursor_style;
  bool FontChanged() const { return slot_font_name || slot_font_size || slot_font_bold; }
};
ChartSettings ReadChartSettings();

// The script-menu file: the value "ChartMenu" of "Options", else "ChartMenu" in the program folder;
// a last part without a dot gets "_" + the locale code + ".ini".
std::string ChartMenuFileName(const std::string& setting, const std::string& program_folder,
                              const std::string& locale_code = "eng");

// "KORAX Online - [<document>]" for an unsaved online chart, else "KORAX Chart - [<file>]".
std::string ChartCaption(const std::string& file_name, const std::string& document_caption);

// The general text of a number (15 significant digits) with a point as decimal separator, at most 49
// characters.
std::string FormatReportNumber(double value);

// The close query. In script mode with a script event function, the script decides (event [5,
// state]); otherwise a recording refuses, and an unsaved recording asks to be saved first.
struct ChartCloseQuery {
  bool script_mode = false;
  // Calls the script's event function with [5, state]; null without one. The result is its number.
  std::function<double(int32_t state)> script_event;
  int32_t state = OnlineState::Offline;
  std::function<bool()> has_samples;         // the online measurement holds samples
  std::function<std::string()> file_name;   // the name the recording was saved under
  std::function<void()> save_or_discard;     // the save-or-discard dialog
  bool CanClose() const;
  // The script does not decide and a recording runs: the window stays, the user told why.
  bool RefusedByTheRecording() const { return !(script_mode && script_event) && state == OnlineState::Recording; }
};

// What the status bar says when a recording keeps the window from closing.
inline constexpr char kCloseRefusedWhileRecording[] =
    "The window cannot close while recording: stop the recording first.";

}  // namespace qv::chartwin
