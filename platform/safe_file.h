// Safe replacement of files: the new content goes to a temporary file beside the target, is flushed
// to disk and then renamed over the target, so a failure at any step keeps the old file whole.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Writes bytes to path through a temporary file and a rename. On failure the target is untouched,
// the temporary file is removed, false is returned and error (when given) says why.
bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// The file a replacement of path must take the place of: path itself, or where path is a symbolic
// link, the file it leads to (through further links; a relative link is taken from its own
// directory). Replacing that file keeps the link a link, and the content reaches the file the user
// meant. A link that leads nowhere yet gives the path it names; a loop of links gives path itself.
std::string FileBehindLinks(const std::string& path);

// Reads a whole file; false (with error set) when it cannot be read, and then missing (when given)
// tells whether that is because it does not exist.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error = nullptr,
                   bool* missing = nullptr);

// A file opened beside a target for writing its replacement. Write into fd(), then Commit() to flush
// and rename over the target; the destructor removes the temporary file if Commit was not reached.
// A target that is a symbolic link stays one: the file it leads to is replaced (FileBehindLinks).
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
