// The fuzz entry point of the autostart entry: the input is read as the entry's file, whose command
// must be found or not without harm; and, up to its first zero byte, as a command line that the
// manager writes into the entry, which must read back as the same command line. The entry lies below
// $XDG_CONFIG_HOME, which the caller points at a scratch folder. Shared by the libFuzzer program
// (devman/gui/fuzz) and the replay test.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "devman/gui/autostart_entry.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qv::fuzz {

inline void RunAutostartEntryInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = AutostartEntryPath();
  std::error_code ignored;
  std::filesystem::create_directories(DirectoryPart(path), ignored);
  if (!ReplaceFileContents(path, bytes)) return;
  if (AutostartEntryPresent() == AutostartCommand().empty()) std::abort();
  const std::string command(bytes.substr(0, bytes.find('\0')));
  if (WriteAutostartEntry(command) && AutostartCommand() != command) std::abort();  // changed on its way
  RemoveAutostartEntry();
}

}  // namespace qv::fuzz
