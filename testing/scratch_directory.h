// Test support: the folder for scratch files ($TMPDIR, or /tmp), and a fresh directory below it,
// removed with everything in it at the end. Tests and benchmarks take their scratch paths from here.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::testing {

// $TMPDIR, or /tmp when it is not set or empty.
inline std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// A file name in the temporary folder that is this process's own: stem, a dot and the process id.
inline std::string ProcessTemporaryFile(std::string_view stem) {
  return TemporaryFolder() + "/" + std::string(stem) + "." + std::to_string(::getpid());
}

class ScratchDirectory {
 public:
  // A fresh directory in the temporary folder named after stem; path() is empty when none could be
  // made.
  explicit ScratchDirectory(std::string_view stem = "qv_test") {
    std::string pattern = TemporaryFolder() + "/" + std::string(stem) + "_XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qv::testing
