// The shell's special folders as this platform has them, and the placeholders stored paths use for
// them: "<Temp>" is $TMPDIR or /tmp, "<AppData>" is $XDG_DATA_HOME (or ~/.local/share),
// "<MyDocuments>" is the XDG documents folder (or ~/Documents when it exists).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

enum class SpecialFolder { kTemp, kAppData, kMyDocuments };

// The folder without a trailing separator ("/" stays as it is); "" when it cannot be told.
std::string SpecialFolderPath(SpecialFolder folder);

// The placeholder of a folder as stored paths spell it ("<Temp>").
std::string_view SpecialFolderPlaceholder(SpecialFolder folder);

// True when path begins with a folder's placeholder, in any case; folder and length (of the
// placeholder) then say which.
bool StartsWithSpecialFolder(std::string_view path, SpecialFolder& folder, size_t& length);

}  // namespace qv
