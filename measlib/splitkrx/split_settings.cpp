#include "measlib/splitkrx/split_settings.h"

#include <cstring>
#include <memory>

#include "model/textdata/ini_file.h"

namespace qv::measlib::splitkrx {

std::vector<std::string> SplitTriggerList(const std::string& value) {
  // SplitCommaList works in place and may write its closing zero one byte past the text's own.
  std::unique_ptr<char[]> buffer(new char[value.size() + 2]());
  std::memcpy(buffer.get(), value.data(), value.size());
  qv::SplitCommaList(buffer.get());
  std::vector<std::string> names;
  for (const char* item = buffer.get(); *item; item = qv::GetNextListString(item)) names.emplace_back(item);
  return names;
}

SplitSettings ReadSplitSettings(const std::string& path) {
  SplitSettings s;
  qv::IniFile file;
  file.Load(path.c_str());
  if (file.empty()) return s;
  s.start_number = file.GetNumber("settings", "StartNumber", s.start_number);
  s.append_files = file.GetNumber("settings", "AppendFiles", 1) != 0;
  s.remove_files = file.GetNumber("settings", "RemoveFiles", 0) != 0;
  s.width = file.GetNumber("settings", "Width", s.width);
  s.time_window = file.GetNumber("settings", "TimeWindow", s.time_window);
  // The mask is taken as it stands on its line, quotes and all.
  if (const char* mask = file.GetString("settings", "FileNameMask", ""); *mask) s.file_name_mask = mask;
  if (const char* list = file.GetString("signals", "trigger", ""); *list) {
    s.triggers = SplitTriggerList(list);
  }
  return s;
}

}  // namespace qv::measlib::splitkrx
