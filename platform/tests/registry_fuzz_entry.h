// The fuzz entry point of settings hives: the input is the current user's hive file, which is read,
// walked key by key and value by value, and changed once (a damaged hive is kept aside and replaced).
// Shared by the libFuzzer program (platform/fuzz) and the replay test.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "platform/scoped_override.h"
#include "testing/environment_scope.h"

namespace qv::fuzz {

namespace detail {

inline void WalkKey(Registry& reg, const std::string& path, int depth) {
  if (depth > 16 || !reg.OpenKey("\\" + path, false)) return;
  RegistryKeyInfo info;
  reg.GetKeyInfo(info);
  for (const std::string& name : reg.GetValueNames()) {
    uint32_t type = 0;
    std::string data;
    int32_t number = 0;
    reg.ReadValue(name, type, data);
    reg.ReadString(name, data);
    reg.ReadInteger(name, number);
  }
  for (const std::string& name : reg.GetKeyNames()) WalkKey(reg, path.empty() ? name : path + "\\" + name, depth + 1);
}

}  // namespace detail

inline void RunRegistryHiveInput(const uint8_t* data, size_t size) {
  // A registry folder of this process, emptied before every input; damaged hives are the point here.
  static const std::string folder = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/registry_fuzz." + std::to_string(::getpid());
  }();
  const testing::EnvironmentScope registry_dir("QUORVIK_REGISTRY_DIR", folder.c_str());
  const ScopedOverride<RegistryProblemHandler> quiet(SetRegistryProblemHandler, [](const std::string&) {});
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
  {
    std::ofstream out(RegistryHiveFile(HKEY_CURRENT_USER), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Registry reg(HKEY_CURRENT_USER);
  detail::WalkKey(reg, "", 0);
  // A change flushes to disk, which takes long: one input in 32 is changed and read back.
  if (size % 32 == 0 && reg.OpenKey("\\Software\\Fuzz", true) && reg.WriteString("Value", "written")) {
    Registry again(HKEY_CURRENT_USER);
    detail::WalkKey(again, "", 0);
  }
}

}  // namespace qv::fuzz
