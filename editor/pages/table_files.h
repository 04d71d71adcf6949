// The lists of description files that the pages offer by name: the files of a named directory with
// one extension, each name once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::editor {

// Appends the names of the regular files directory/*<extension> (extension given with its dot and
// matched without regard to case), each cut before its last ".", unless the list already holds
// the name (compared without regard to case). Files come in name order.
void ListFiles(std::vector<std::string>& list, const std::string& directory, std::string_view extension);

// The entries of the analog input page's table box, sorted: an empty entry, then the ".tab" files of
// the named directory "Calc", then those of "CalcBin" that "Calc" does not have.
std::vector<std::string> ListTableFiles();

}  // namespace qv::editor
