/*
 * Works out the version text at start-up and keeps small state in the settings between runs:
 * window placements, file-dialog choices, answers to questions and the name of the log file. The
 * load and save pairs work on keys below the settings root in the user's hive. A load leaves the
 * caller's values alone when the key is absent, so the defaults are the caller's to set, and both
 * saves give way to a non-zero "Protected". The log's state is global, under one mutex: the first
 * line of a run fixes the path and later lines reuse it.
 */
#include "model/settings/config.h"

#include <sys/utsname.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <locale.h>
#include <mutex>

#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace qv {
namespace {

constexpr uint32_t kOsVersionInfoSize = 148;
constexpr uint32_t kPlatformNt = 2;

std::string SettingsPath(std::string_view key) { return std::string("\\") + kSettingsRoot + "\\" + std::string(key); }

std::string WindowKey(std::string_view window_name) { return SettingsPath("Windows\\" + std::string(window_name)); }

// The system's version from its release text ("6.1.0-18-amd64": major 6, minor 1, build 0).
void ReadSystemVersion(OSVERSIONINFOA& version) {
  version = OSVERSIONINFOA{};
  version.dwOSVersionInfoSize = kOsVersionInfoSize;
  struct utsname names;
  if (::uname(&names) != 0) return;
  version.dwPlatformId = kPlatformNt;
  uint32_t numbers[3] = {0, 0, 0};
  const char* p = names.release;
  // A round reads one group of digits and steps over one dot; another character ends the loop.
  // "6.8-rc1" gives 6, 8 and 0, because the third round meets '-' and leaves its number at zero.
  for (int i = 0; i < 3 && *p >= '0' && *p <= '9'; ++i) {
    while (*p >= '0' && *p <= '9') numbers[i] = numbers[i] * 10 + static_cast<uint32_t>(*p++ - '0');
    if (*p == '.') ++p;
  }
  version.dwMajorVersion = numbers[0];
  version.dwMinorVersion = numbers[1];
  version.dwBuildNumber = numbers[2];
  version.szCSDVersion = std::string(names.sysname) + " " + names.release;
}

}  // namespace

tConfig::tConfig() {
  ReadProgramVersion(*this);
  // Made from the numbers just read and not refreshed later: code that changes a number or flag
  // must format the text again.
  version_text = FormatVersionText(*this);
  ReadSystemVersion(windows_version);
}

tConfig Config;

void ReadProgramVersion(tConfig& config) {
  config.major = config.minor = config.release = config.build = -1;
  config.debug = config.pre_release = config.private_build = config.special_build = false;
#if defined(QV_VERSION_MAJOR) && defined(QV_VERSION_MINOR) && defined(QV_VERSION_PATCH)
  config.major = QV_VERSION_MAJOR;
  config.minor = QV_VERSION_MINOR;
  config.release = QV_VERSION_PATCH;
#ifdef QV_VERSION_BUILD
  config.build = QV_VERSION_BUILD;
#else
  config.build = 0;
#endif
#endif
}

std::string FormatVersionText(const tConfig& config) {
  std::string text;
  if (config.major < 0) return text;
  text = std::to_string(config.major);
  for (int32_t number : {config.minor, config.release, config.build}) {
    // Returning here skips the flags too: 2, 5, 0 and an unknown build with debug set give
    // "2.5.0".
    if (number < 0) return text;
    text += "." + std::to_string(number);
  }
  if (config.pre_release) text += " beta";
  if (config.debug) text += " [debug]";
  if (config.private_build) text += " [private]";
  if (config.special_build) text += " [special]";
  return text;
}

// ---- Window placements ----------------------------------------------------------------------------

std::string tFormPlacement::ToBytes() const {
  std::string bytes(kRecordSize, '\0');
  char* p = bytes.data();
  // This order is the stored layout and must match the indexes in FromBytes, or records already
  // stored are misread. The casts keep the bits of signed values, so -1 is written as FF FF FF FF
  // and comes back as -1.
  const uint32_t words[11] = {length,
                              flags,
                              show_command,
                              static_cast<uint32_t>(min_x),
                              static_cast<uint32_t>(min_y),
                              static_cast<uint32_t>(max_x),
                              static_cast<uint32_t>(max_y),
                              static_cast<uint32_t>(left),
                              static_cast<uint32_t>(top),
                              static_cast<uint32_t>(right),
                              static_cast<uint32_t>(bottom)};
  for (int i = 0; i < 11; ++i) StoreLE32(p + 4 * i, words[i]);
  for (size_t i = 0; i < reserved.size(); ++i) p[44 + i] = static_cast<char>(reserved[i]);
  return bytes;
}

bool tFormPlacement::FromBytes(std::string_view bytes) {
  // Checked before a word is read, so short input is not read past its end. The length word is not
  // compared here; LoadFormPlacement does that.
  if (bytes.size() != kRecordSize) return false;
  const char* p = bytes.data();
  auto word = [p](int i) { return LoadLE32(p + 4 * i); };
  length = word(0);
  flags = word(1);
  show_command = word(2);
  min_x = static_cast<int32_t>(word(3));
  min_y = static_cast<int32_t>(word(4));
  max_x = static_cast<int32_t>(word(5));
  max_y = static_cast<int32_t>(word(6));
  left = static_cast<int32_t>(word(7));
  top = static_cast<int32_t>(word(8));
  right = static_cast<int32_t>(word(9));
  bottom = static_cast<int32_t>(word(10));
  for (size_t i = 0; i < reserved.size(); ++i) reserved[i] = static_cast<uint8_t>(p[44 + i]);
  return true;
}

// Spreads the width over the first four reserved bytes, lowest byte first: 300 (0x12C) becomes 2C
// 01 00 00. The other 16 bytes keep their values.
void PutTreePanelWidth(tFormPlacement& record, int32_t width) {
  const auto value = static_cast<uint32_t>(width);
  for (int i = 0; i < 4; ++i) record.reserved[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A record into which no width was put still holds four 0xFF bytes there, which read as -1.
int32_t TreePanelWidthOf(const tFormPlacement& record) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(record.reserved[static_cast<size_t>(i)]) << (8 * i);
  return static_cast<int32_t>(value);
}

void LoadFormPlacement(std::string_view window_name, tFormPlacement& record) {
  Registry registry(HKEY_CURRENT_USER);
  std::string bytes;
  if (!OpenSettingKey(registry, WindowKey(window_name), false) || !registry.ReadBinary("Placement", bytes)) return;
  // Only a whole record that starts with the placement structure's length counts.
  if (bytes.size() != tFormPlacement::kRecordSize || LoadLE32(bytes.data()) != tFormPlacement::kPlacementLength)
    return;
  record.FromBytes(bytes);
}

void SaveFormPlacement(std::string_view window_name, const tFormPlacement& record) {
  Registry registry(HKEY_CURRENT_USER);
  if (!OpenSettingKey(registry, WindowKey(window_name), true)) return;
  int32_t is_protected = 0;
  if (registry.ReadInteger("Protected", is_protected) && is_protected != 0) return;
  registry.WriteBinary("Placement", record.ToBytes());
}

// ---- File dialogs ---------------------------------------------------------------------------------

void LoadFileDialogState(FileDialogState& dialog, std::string_view key) {
  Registry registry(HKEY_CURRENT_USER);
  if (!OpenSettingKey(registry, SettingsPath(key), false)) return;
  // A missing text reads as empty; a text of another type or a missing or wrong filter index is a
  // failure, which stops the reads and makes the filter index 1.
  auto read_text = [&registry](std::string_view name, std::string& text) {
    text.clear();
    return !registry.ValueExists(name) || registry.ReadString(name, text);
  };
  std::string folder, extension;
  int32_t filter_index = 1;
  // The order matters, because || stops at the first failure. If "DefaultExt" is not a text, the
  // folder read before it still counts, but the filter index becomes 1 even when a good one is
  // stored.
  if (!read_text("InitialDir", folder) || !read_text("DefaultExt", extension) ||
      !registry.ReadInteger("FilterIndex", filter_index))
    filter_index = 1;
  if (!folder.empty()) dialog.initial_dir = folder;
  if (!extension.empty()) dialog.default_ext = extension;
  dialog.filter_index = filter_index;
}

void SaveFileDialogState(const FileDialogState& dialog, std::string_view key) {
  Registry registry(HKEY_CURRENT_USER);
  if (!OpenSettingKey(registry, SettingsPath(key), true)) return;
  int32_t is_protected = 0;
  if (registry.ReadInteger("Protected", is_protected) && is_protected != 0) return;
  std::string name = FileNamePart(dialog.file_name);
  // Searched in the bare name, so dots in folders do not count, and from the end:
  // "/data/run.2024.krx" gives "krx". An empty extension is stored for a name without a dot.
  size_t dot = name.rfind('.');
  registry.WriteString("InitialDir", DirectoryPart(dialog.file_name));
  registry.WriteString("DefaultExt", dot == std::string::npos ? std::string() : name.substr(dot + 1));
  registry.WriteInteger("FilterIndex", dialog.filter_index);
}

// ---- Remembered answers ---------------------------------------------------------------------------
//
// Stored per question: 0 or 1, the answer (No or Yes) given with "Do not ask again" ticked; 2 or 3,
// the last answer given without it (asked again with that answer as the default).

int AskRememberedQuestion(std::string_view key, const std::string& text, const std::string& caption, bool remember) {
  bool checked = remember;
  bool no_default = false;
  {
    Registry registry(HKEY_CURRENT_USER);
    int32_t stored;
    if (OpenSettingKey(registry, SettingsPath("Answers"), false) && registry.ReadInteger(key, stored)) {
      if (stored == 0 || stored == 1) return stored;
      // Other stored numbers, even those outside 0 to 3, mean the box starts unticked in spite of
      // remember. No becomes the default after a stored 2 and Yes otherwise.
      checked = false;
      no_default = stored == 2;
    }
  }
  int32_t result = CurrentUserInterface().ShowMessageForm(text, caption, checked, no_default);
  // The result holds the pressed button and, in one bit, the state of the box, so that bit is
  // masked off before comparing. No with the box unticked stores 0 + 2 = 2; Yes with it ticked
  // stores 1, which ends the asking.
  int answer = (result & ~kQuestionCheckedBit) == IDYES ? 1 : 0;
  WriteSettingInteger("Answers", key, (result & kQuestionCheckedBit) ? answer : answer + 2);
  return answer;
}

void ForgetRememberedAnswers() {
  Registry registry(HKEY_CURRENT_USER);
  DeleteSettingKeyTree(registry, SettingsPath("Answers"));
}

// ---- Log ------------------------------------------------------------------------------------------

namespace {

constexpr size_t kMaxLogPath = 260;

std::mutex log_mutex;
bool log_first_use = true;
std::string log_path;

void AppendLine(const std::string& path, std::string_view text) {
  // Opened and closed for each line, so a line does not wait in a buffer for the next one. Append
  // mode creates a missing file but not a missing folder; the line is then dropped.
  FILE* file = std::fopen(path.c_str(), "a");
  if (!file) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}

std::string LogFileFromSettings() {
  std::string name = ReadSettingString("Options", "LogFile");
  if (name.empty() || name.size() >= kMaxLogPath) return {};
  if (name.front() == '/' || name.front() == '\\') return NormalizeSeparators(name);
  std::string data = GetDirectory("Data");
  // The 1 is the separator. With a data directory of 10 bytes a name of 248 still fits (259 in
  // total), while one of 249 reaches 260 and means no log.
  if (data.size() + 1 + name.size() >= kMaxLogPath) return {};
  return data + "/" + NormalizeSeparators(name);
}

// Date and time as the user's locale writes them.
std::string NowText() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[128];
  size_t n = std::strftime(text, sizeof text, "%x %X", &parts);
  return std::string(text, n);
}

}  // namespace

void LogWrite(std::string_view text) {
  // Held during the settings lookup as well. One thread cannot lock a std::mutex twice, so nothing
  // called from here may write to the log itself.
  std::lock_guard lock(log_mutex);
  if (log_first_use) {
    log_first_use = false;
    log_path = LogFileFromSettings();
    if (!log_path.empty()) {
      AppendLine(log_path, "");
      AppendLine(log_path, "KORAX V" + Config.version_text + " (" + NowText() + ")");
    }
  }
  if (!log_path.empty()) AppendLine(log_path, text);
}

void LogPrintf(const char* format, ...) {
  // Numbers are written the same whatever the user's locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // Changes the locale of this thread alone. The previous one must be back before LogWrite, whose
  // header writes the date in the user's locale.
  locale_t previous = uselocale(c_locale);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (n > 0) {
    // One byte more for the closing zero that vsnprintf writes, cut off again below: "abc" needs 4
    // bytes and ends as 3. The second pass reads the copy because the first used up args.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  uselocale(previous);
  LogWrite(text);
}

void RestartLog() {
  std::lock_guard lock(log_mutex);
  log_first_use = true;
  log_path.clear();
}

}  // namespace qv
