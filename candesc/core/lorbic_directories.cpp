/*
 * Resolves a directory name through successive fallbacks, each consulted only when the ones before
 * gave nothing usable, and normalizes the resulting path.
 */
#include "candesc/core/lorbic_directories.h"

#include "model/settings/settings.h"
#include "platform/ascii_text.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/special_folders.h"

namespace qv::candesc {

std::string LorbicDirectory(std::string_view name) {
  std::string value = ReadDirectoryValue(HKEY_CURRENT_USER, name);
  if (value.empty()) value = ReadDirectoryValue(HKEY_LOCAL_MACHINE, name);
  if (EqualsIgnoreCase(name, "Temp") && (value.empty() || value.front() == '<'))
    value = SpecialFolderPath(SpecialFolder::kTemp);
  if (value.empty()) {
    if (name == "Data") {
      value = EnvironmentValue("HOME");
      if (value.empty()) value = "/";
    } else {
      // Recurses one level at most, since "Data" itself takes the branch above; "data" also lands
      // here, as that comparison heeds case.
      value = LorbicDirectory("Data");
    }
  }
  return WithoutTrailingSeparator(NormalizeSeparators(value));
}

}  // namespace qv::candesc
