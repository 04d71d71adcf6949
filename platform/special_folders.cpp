/*
 * Works out the special folders from environment variables and recognises their placeholders at
 * the front of stored paths. Nothing is cached here: a lookup asks for the variables again and,
 * for the documents folder, reads user-dirs.dirs again. An empty string means "not known"
 * throughout, which lets the next fallback step in or ends up with the caller.
 */
#include "platform/special_folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ascii_text.h"
#include "platform/environment.h"
#include "platform/paths.h"

namespace qv {
namespace {

// The folder a line of $XDG_CONFIG_HOME/user-dirs.dirs names, e.g. XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string UserDirectory(const std::string& variable, const std::string& home) {
  std::string config = EnvironmentValue("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    // The match starts at the first column, so a commented-out line is passed over. For
    // XDG_DOCUMENTS_DIR (17 characters) the prefix with =" is 19 long, and a usable line has at
    // least 20.
    if (line.compare(0, variable.size() + 2, variable + "=\"") != 0 || line.size() < variable.size() + 3) continue;
    std::string value = line.substr(variable.size() + 2);
    size_t quote = value.rfind('"');
    if (quote == std::string::npos) continue;
    value.resize(quote);
    if (value.compare(0, 5, "$HOME") == 0) {
      if (home.empty()) return {};
      value = home + value.substr(5);
    }
    // The first complete line for the variable decides, even when its value is refused. Only
    // absolute paths are accepted; with home "/home/u", "$HOME/Documents" has become
    // "/home/u/Documents" by now.
    return value.empty() || value.front() != '/' ? std::string() : value;
  }
  return {};
}

std::string Unterminated(std::string path) { return path.empty() ? path : WithoutTrailingSeparator(path); }

// The prefix search walks this list, so a new folder has to be added here as well as to both
// switches.
constexpr SpecialFolder kFolders[] = {SpecialFolder::kTemp, SpecialFolder::kAppData, SpecialFolder::kMyDocuments};

}  // namespace

std::string SpecialFolderPath(SpecialFolder folder) {
  const std::string home = EnvironmentValue("HOME");
  switch (folder) {
    case SpecialFolder::kTemp: {
      const std::string temporary = EnvironmentValue("TMPDIR");
      return Unterminated(temporary.empty() ? "/tmp" : temporary);
    }
    case SpecialFolder::kAppData: {
      std::string data = EnvironmentValue("XDG_DATA_HOME");
      if (data.empty() && !home.empty()) data = home + "/.local/share";
      return Unterminated(data);
    }
    case SpecialFolder::kMyDocuments: {
      std::string documents = UserDirectory("XDG_DOCUMENTS_DIR", home);
      if (documents.empty() && !home.empty()) {
        std::error_code error;
        // With the error_code overload a path that cannot be examined counts as no directory
        // instead of throwing.
        if (std::filesystem::is_directory(home + "/Documents", error)) documents = home + "/Documents";
      }
      return Unterminated(documents);
    }
  }
  return {};
}

std::string_view SpecialFolderPlaceholder(SpecialFolder folder) {
  switch (folder) {
    case SpecialFolder::kTemp: return "<Temp>";
    case SpecialFolder::kAppData: return "<AppData>";
    case SpecialFolder::kMyDocuments: return "<MyDocuments>";
  }
  return {};
}

bool StartsWithSpecialFolder(std::string_view path, SpecialFolder& folder, size_t& length) {
  for (SpecialFolder candidate : kFolders) {
    const std::string_view placeholder = SpecialFolderPlaceholder(candidate);
    // No placeholder is a prefix of another, so the order of the candidates does not matter.
    // Without a match folder and length keep the caller's values.
    if (StartsWithIgnoreCase(path, placeholder)) {
      folder = candidate;
      length = placeholder.size();
      return true;
    }
  }
  return false;
}

}  // namespace qv
