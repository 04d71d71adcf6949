// The named directories as the editor looks them up: the value of the name under "Directories",
// the user's before the machine's, without the placeholders and built-in folders of the main
// program. "Temp" empty or beginning with "<" is the system's temporary folder; a name still empty
// is the directory "Data", and "Data" itself is the user's home folder.
#pragma once

#include <string>
#include <string_view>

namespace qv::candesc {

// Without a closing separator.
std::string LorbicDirectory(std::string_view name);

}  // namespace qv::candesc
