// Test support: points the registry hives, the home folder, the XDG folders and the temporary folder
// at a fresh scratch folder for one test, and puts the environment back afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "testing/scratch_directory.h"

namespace qv::testing {

class SettingsScope {
 public:
  SettingsScope() {
    Set("QUORVIK_REGISTRY_DIR", scratch_.File("registry"));
    Set("HOME", scratch_.File("home"));
    Set("XDG_CONFIG_HOME", scratch_.File("home/.config"));
    Set("XDG_DATA_HOME", scratch_.File("home/.local/share"));
    Set("TMPDIR", scratch_.File("tmp") + "/");
    std::error_code ignored;
    for (const char* folder : {"registry", "home/.config", "home/.local/share", "tmp"})
      std::filesystem::create_directories(scratch_.File(folder), ignored);
  }
  ~SettingsScope() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  SettingsScope(const SettingsScope&) = delete;
  SettingsScope& operator=(const SettingsScope&) = delete;

  // Changes (or with no value removes) one more variable for the scope.
  void Set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::string Home() const { return scratch_.File("home"); }
  std::string Temp() const { return scratch_.File("tmp"); }
  std::string File(const std::string& name) const { return scratch_.File(name); }

 private:
  ScratchDirectory scratch_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace qv::testing
