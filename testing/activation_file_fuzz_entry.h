// The fuzz entry point of the activation file's Exec= line: the input is read as an activation file,
// whose program must come out as one line's first word; and, up to its first zero byte, as a program
// path that the manager writes into its activation file, which the client must read back as the
// same path. It spans the client library and the device manager, so it lies in the shared test
// support. Shared by the libFuzzer program (devclient/fuzz) and the replay test.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devclient/manager_start.h"
#include "devman/service/command_line.h"

namespace qv::fuzz {

inline void RunActivationFileInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string program = ActivationExecProgram(bytes);
  if (program.size() > size || program.find('\n') != std::string::npos) std::abort();
  const std::string path(bytes.substr(0, bytes.find('\0')));
  const std::string text = ActivationFileText(path);
  if (text.empty()) {
    if (path.find_first_of("\r\n") == std::string::npos) std::abort();  // refused without a reason
    return;
  }
  if (ActivationExecProgram(text) != path) std::abort();  // the manager's path does not come back
}

}  // namespace qv::fuzz
