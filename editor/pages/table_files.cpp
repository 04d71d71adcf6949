#include "editor/pages/table_files.h"

#include <algorithm>
#include <filesystem>

#include "editor/pages/page_support.h"
#include "model/settings/settings.h"
#include "platform/ascii_text.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"

namespace qv::editor {

void ListFiles(std::vector<std::string>& list, const std::string& directory, std::string_view extension) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code kind_error;
    if (HasExtension(name, extension) && it->is_regular_file(kind_error)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& file : names) {
    // The lists hold texts of the suite; FindFileByName finds the file again by such a text.
    const std::string name = TextFromDesktopName(DesktopName(file.substr(0, file.rfind('.'))));
    const bool listed = std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
      return EqualsIgnoreCase(entry, name);
    });
    if (!listed) list.push_back(name);
  }
}

std::vector<std::string> ListTableFiles() {
  std::vector<std::string> files{""};
  ListFiles(files, GetDirectory("Calc"), ".tab");
  ListFiles(files, GetDirectory("CalcBin"), ".tab");
  // The box keeps its entries sorted; the empty entry comes first.
  std::vector<std::string> entries;
  for (const std::string& name : files) InsertSorted(entries, name);
  return entries;
}

}  // namespace qv::editor
