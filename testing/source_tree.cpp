#include "testing/source_tree.h"

#include <algorithm>

#include "platform/safe_file.h"

namespace qv::testing {

namespace fs = std::filesystem;

std::vector<fs::path> FilesBelow(const fs::path& folder, const std::function<bool(const fs::path&)>& pass_over) {
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), folder);
    if (it->is_directory()) {
      if (pass_over && pass_over(relative)) it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      files.push_back(relative);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool IsSourceFile(const fs::path& file) {
  const fs::path ext = file.extension();
  return ext == ".h" || ext == ".cpp" || ext == ".c";
}

std::vector<fs::path> ProjectSourceFiles(const fs::path& root) {
  std::vector<fs::path> sources = FilesBelow(root, [](const fs::path& relative) {
    const std::string name = relative.filename().string();
    return relative.has_parent_path() ? false : name == "build" || name.empty() || name[0] == '.';
  });
  std::erase_if(sources, [](const fs::path& file) { return !IsSourceFile(file); });
  return sources;
}

std::string FileText(const fs::path& file) {
  std::string text;
  if (!ReadWholeFile(file.string(), text)) text.clear();
  return text;
}

bool WriteFileBelow(const fs::path& root, const fs::path& relative, std::string_view text) {
  std::error_code ignored;
  fs::create_directories((root / relative).parent_path(), ignored);
  return ReplaceFileContents((root / relative).string(), text);
}

std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace qv::testing
