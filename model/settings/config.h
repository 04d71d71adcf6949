// The rest of the settings module: the global Config with the program's version, window placements,
// file-dialog state, questions with remembered answers, and the optional log file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The operating system's version, as the program reads it at start-up.
struct OSVERSIONINFOA {
  uint32_t dwOSVersionInfoSize = 0;
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
  std::string szCSDVersion;  // the system's name and version text
};

class tConfig {
 public:
  // Fills the version from the numbers the program was built with, and the system's version.
  tConfig();

  int32_t major = -1;
  int32_t minor = -1;
  int32_t release = -1;
  int32_t build = -1;
  bool debug = false;
  bool pre_release = false;
  bool private_build = false;
  bool special_build = false;
  std::string version_text;
  OSVERSIONINFOA windows_version;
};

extern tConfig Config;

// Sets the four numbers and flags from the version the program was built with.
void ReadProgramVersion(tConfig& config);
// "2.5.0.3", stopping at the first unknown (negative) number, then " beta", " [debug]", " [private]"
// and " [special]" for the flags.
std::string FormatVersionText(const tConfig& config);

// A window's placement as stored: 64 bytes, the first 44 a window-placement structure, the rest
// reserved (0xFF as saved; the document windows keep their tree panel's width in the first word).
struct tFormPlacement {
  static constexpr uint32_t kPlacementLength = 44;
  static constexpr size_t kRecordSize = 64;

  uint32_t length = kPlacementLength;
  uint32_t flags = 0;
  uint32_t show_command = 0;
  int32_t min_x = 0, min_y = 0;
  int32_t max_x = 0, max_y = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::array<uint8_t, 20> reserved;

  tFormPlacement() { reserved.fill(0xFF); }
  std::string ToBytes() const;
  // False (record unchanged) unless the bytes are a whole record.
  bool FromBytes(std::string_view bytes);
};

// The width of a window's tree panel, kept in the first word after the window placement.
void PutTreePanelWidth(tFormPlacement& record, int32_t width);
int32_t TreePanelWidthOf(const tFormPlacement& record);

// Replaces the record with the one stored for the window name, when a valid one is stored.
void LoadFormPlacement(std::string_view window_name, tFormPlacement& record);
// Stores the record unless the window's key has a non-zero "Protected".
void SaveFormPlacement(std::string_view window_name, const tFormPlacement& record);

// What a file dialog remembers between uses.
struct FileDialogState {
  std::string initial_dir;
  std::string default_ext;
  int32_t filter_index = 1;
  std::string file_name;  // the chosen file, after the dialog was used
};
void LoadFileDialogState(FileDialogState& dialog, std::string_view key);
void SaveFileDialogState(const FileDialogState& dialog, std::string_view key);

// A yes/no question whose answer the user may ask to be remembered (remember is the check box's
// first state). Returns 1 for Yes, 0 for No (Cancel counts as No).
int AskRememberedQuestion(std::string_view key, const std::string& text, const std::string& caption, bool remember);
// Every question is asked again.
void ForgetRememberedAnswers();

// Appends a line to the log file named by the setting "LogFile" of "Options" (relative names lie in
// the data directory). The first line of a run decides whether there is a log and writes an empty
// line and a header first.
void LogWrite(std::string_view text);
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Makes the next line decide the log file again, as at program start.
void RestartLog();

}  // namespace qv
