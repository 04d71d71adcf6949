// The fuzz entry point of the device manager's configuration files: the input, cut at its first two
// form feeds, becomes the manager's INI file, "drivers.ini" and the description of every driver the
// list names; the port table reads them, and every driver's description is read through the
// methods clients call. Nothing may crash, and a driver list may never name more drivers than
// "drivers.ini" has lines. Shared by the libFuzzer program (devman/ports/fuzz) and the replay test,
// which run it with the settings pointed at a scratch folder.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "devman/ports/port_table.h"
#include "platform/safe_file.h"

namespace qv::fuzz {

inline void RunConfigurationInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_devman_config_fuzz_" + std::to_string(::getpid());
    std::filesystem::create_directories(path);
    return path;
  }();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    const size_t cut = bytes.find('\f');
    parts[i] = bytes.substr(0, cut);
    bytes = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
  }
  parts[2] = bytes;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
  if (!ReplaceFileContents(folder + "/qvdevman.INI", parts[0]) || !ReplaceFileContents(folder + "/drivers.ini", parts[1]))
    return;
  {
    tCommunication table(folder + "/qvdevman", {}, [](const std::string&) {});
    const size_t lines = static_cast<size_t>(std::count(parts[1].begin(), parts[1].end(), '\n')) + 1;
    if (table.DriverCount() > lines) std::abort();
    for (size_t d = 0; d < std::min<size_t>(table.DriverCount(), 8); ++d) {
      const std::optional<tDriverListTag> driver = table.Driver(d);
      if (!driver) std::abort();
      // The description the list names, when it is a plain name.
      if (!driver->description.empty() && driver->description.find_first_of("/\\") == std::string::npos &&
          driver->description.size() < 200)
        ReplaceFileContents(folder + "/" + driver->description + ".DAT", parts[2]);
      if (!table.LockDriverInfo(d)) std::abort();
      std::string value;
      for (uint32_t group = 0; group < 4; ++group) table.GetDriverInfoString(d, group, "ShortName", -1, value);
      const uint32_t listed = table.GetDriverInfoListSize(d, 1, "Groups");
      for (uint32_t i = 0; i < std::min<uint32_t>(listed, 64); ++i)
        table.GetDriverInfoString(d, 1, "Groups", static_cast<int32_t>(i), value);
      table.GetDriverInfoString(d, 1, "ChannelsCount", -1, value);
      if (!table.UnlockDriverInfo(d)) std::abort();
    }
  }
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace qv::fuzz
