/*
 * Keeps the log-on entry as a small desktop file whose Exec line carries one command line. Writing
 * escapes the command and replaces the file; reading finds the Exec line and undoes the escapes,
 * so that a command comes back as it was given. Nothing is cached: each question reads the file
 * again.
 */
#include "devman/gui/autostart_entry.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qv {
namespace {

constexpr const char* kExecKey = "Exec=";

// A desktop entry's string value: backslash, line breaks and tabs escaped, so that the command line
// stays one value; '%' doubled, so that it is never read as a field code.
std::string EscapeExec(const std::string& command) {
  std::string out;
  for (char c : command) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '%': out += "%%"; break;
      default: out += c;
    }
  }
  return out;
}

// Reverses EscapeExec: a\\b%% becomes a\b%. It also accepts forms EscapeExec does not write: \s
// gives a space, \x gives x, and a lone % or a final backslash stays as it is.
std::string UnescapeExec(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next == 's' ? ' ' : next;
    } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string AutostartEntryPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  // A value that is not an absolute path is passed over as if it were unset, and HOME is tried
  // next.
  if (config && *config == '/') folder = config;
  else if (const char* home = std::getenv("HOME"); home && *home) folder = JoinPath(home, ".config");
  else folder = ".config";
  return JoinPath(JoinPath(folder, "autostart"), "qvdevman.desktop");
}

std::string AutostartCommand() {
  std::string text;
  if (!ReadWholeFile(AutostartEntryPath(), text)) return {};
  std::istringstream lines(text);
  std::string line;
  bool in_entry = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Each group header sets the flag anew, so an Exec line in another group is not taken for the
    // entry's command.
    if (!line.empty() && line[0] == '[') in_entry = line == "[Desktop Entry]";
    else if (in_entry && line.rfind(kExecKey, 0) == 0) return UnescapeExec(line.substr(5));
  }
  return {};
}

bool AutostartEntryPresent() { return !AutostartCommand().empty(); }

bool WriteAutostartEntry(const std::string& command_line) {
  const std::string path = AutostartEntryPath();
  std::error_code error;
  // The error is not looked at here: the result of the write below decides.
  std::filesystem::create_directories(DirectoryPart(path), error);
  const std::string text = "[Desktop Entry]\nType=Application\nName=Quorvik Device Manager\n" + std::string(kExecKey) +
                           EscapeExec(command_line) + "\nTerminal=false\n";
  return ReplaceFileContents(path, text);
}

bool RemoveAutostartEntry() {
  std::error_code error;
  // Removing a missing file gives false without an error, so false alone does not mean that the
  // entry is still there.
  return std::filesystem::remove(AutostartEntryPath(), error) && !error;
}

}  // namespace qv
