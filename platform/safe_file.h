// Safe replacement of files: the new content goes to a temporary file beside the target, is flushed
// to disk and then renamed over the target, so a failure at any step keeps the old file whole.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Writes bytes to path through a temporary file and a rename. On failure the target is untouched,
// the temporary file is removed, false is returned and error (when given) says why.
bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Reads a whole file; false (with error set) when it cannot be read, and then missing (when given)
// tells whether that is because it does not exist.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error = nullptr,
                   bool* missing = nullptr);

// A file opened beside a target for writing its replacement. Write into fd(), then Commit() to flush
// and rename over the target; the destructor removes the temporary file if Commit was not reached.
class FileReplacement {
 public:
  explicit FileReplacement(std::string target);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& temporary_path() const { return temporary_; }
  const std::string& error() const { return error_; }

  bool WriteAll(std::string_view bytes);
  // Flushes, closes and renames over the target; keeps the target's permissions when it existed.
  bool Commit();

 private:
  std::string target_;
  std::string temporary_;
  std::string error_;
  int fd_ = -1;
};

}  // namespace qv
