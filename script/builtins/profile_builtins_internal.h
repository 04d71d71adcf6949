// The steps of the profile and text-file built-ins, for their tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/text_file.h"

namespace qv::script::detail {

// The user's profile: "win.ini" in the folder of the user's registry hive.
std::string ProfileFileName();
// Zero-terminated strings ended by an empty one, as a list; stops at the first empty string.
std::vector<std::string> pcSplitZeroList(std::string_view text);
// The text's section names in file order (switches section handling on).
std::vector<std::string> SectionNames(tbTextFile tf);
// The keys of a section in file order: lines holding "=", cut there and trimmed, empty keys
// skipped. Nothing when the section is missing or holds only its header.
std::optional<std::vector<std::string>> SectionKeys(tbTextFile tf, const char* section);

}  // namespace qv::script::detail
