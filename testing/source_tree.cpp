/*
 * Lists the files below a folder and reduces C++ text to its code, so that tests can search the
 * project's own sources. ProjectSourceFiles narrows the folder walk to source files, and its
 * relative paths need the root in front again before FileText reads them. CodeOnly works on text
 * alone.
 */
#include "testing/source_tree.h"

#include <algorithm>

#include "platform/safe_file.h"

namespace qv::testing {

namespace fs = std::filesystem;

bool IsWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::string CodeOnly(const std::string& text) {
  std::string code;
  code.reserve(text.size());
  size_t i = 0;
  // Leaves i at end, or at the text's end if that comes first, having copied nothing but line
  // feeds.
  auto keep_breaks = [&](size_t end) {
    for (; i < end && i < text.size(); ++i)
      if (text[i] == '\n') code += '\n';
  };
  while (i < text.size()) {
    const char c = text[i];
    if (text.compare(i, 2, "//") == 0) {
      const size_t end = text.find('\n', i);
      keep_breaks(end == std::string::npos ? text.size() : end);
    } else if (text.compare(i, 2, "/*") == 0) {
      // The search starts behind the opening mark, so its star cannot also serve as the closing
      // one.
      const size_t end = text.find("*/", i + 2);
      keep_breaks(end == std::string::npos ? text.size() : end + 2);
    } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !IsWordCharacter(text[i - 1]))) {
      const size_t open = text.find('(', i + 2);
      // For R"x(a)x" the delimiter is x and the closing text is )x", so a plain quote inside does
      // not end the literal.
      const std::string closing = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const size_t end = open == std::string::npos ? std::string::npos : text.find(closing, open);
      code += "\"\"";
      keep_breaks(end == std::string::npos ? text.size() : end + closing.size());
    } else if (c == '"' || (c == '\'' && (i == 0 || !IsWordCharacter(text[i - 1])))) {
      // A backslash takes the next character with it, so an escaped quote does not end the
      // literal. That step can pass the end of the text, hence the min below.
      size_t end = i + 1;
      while (end < text.size() && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
      code += c;
      ++i;
      keep_breaks(std::min(end, text.size()));
      if (i < text.size() && text[i] == c) code += text[i++];
    } else {
      code += c;
      ++i;
    }
  }
  return code;
}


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
  // Directory iteration has no fixed order; sorting makes the result repeatable.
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
    // An entry with a parent path lies deeper than the top, so src/build is entered while build is
    // not.
    return relative.has_parent_path() ? false : name == "build" || name.empty() || name[0] == '.';
  });
  std::erase_if(sources, [](const fs::path& file) { return !IsSourceFile(file); });
  return sources;
}

std::string FileText(const fs::path& file) {
  std::string text;
  // A failed read and an empty file look alike to the caller.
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
