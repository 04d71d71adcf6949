// The splitter's settings, read from the converter definition file that names the module: section
// "settings" for the numbering and names of the pieces, section "signals" for the trigger names.
#pragma once

#include <string>
#include <vector>

namespace qv::measlib::splitkrx {

struct SplitSettings {
  double start_number = 1;    // number of the first piece, rounded
  bool append_files = true;   // raise the start number past pieces already there
  bool remove_files = false;  // without append_files: delete earlier pieces first
  double width = 4;          // digits of the piece number, rounded
  double time_window = 0.5;   // seconds: dead time after a trigger change, margin at both ends
  std::string file_name_mask = "<NAME> #<NR>.krx";
  std::vector<std::string> triggers = {"Segment"};  // tried in order
};

// A missing or unreadable file, section or key, or an empty value, keeps the default.
SplitSettings ReadSplitSettings(const std::string& path);

// The entries of a comma-separated list: white space around entries dropped, quoted entries with
// their backslash escapes decoded. The list ends at its first empty entry.
std::vector<std::string> SplitTriggerList(const std::string& value);

}  // namespace qv::measlib::splitkrx
