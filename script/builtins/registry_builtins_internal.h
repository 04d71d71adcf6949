// The steps of the registry built-ins, for their tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace qv::script::detail {

// Value kinds as the registry built-ins know them; -1 is every other type and a missing value.
enum RegistryValueKind : int {
  kRegistryString = 0,
  kRegistryExpandString = 1,
  kRegistryInteger = 2,
  kRegistryBinary = 3,
};

struct RegistryRootSplit {
  HKEY root;
  std::string rest;  // from the backslash after the root name on
};
struct RegistryPathSplit {
  HKEY root;
  std::string key_path;    // with its leading backslash; empty for a value right under the root
  std::string value_name;  // empty for the key's default value
};

// "[\]root\key path\value name": one leading backslash is skipped; the root name must be one of the
// table's names (any letter case) and be followed by a backslash.
std::optional<RegistryRootSplit> pcRegSplitRoot(std::string_view path);
// The split as stored: the classes root becomes the current user's "Software\Classes".
std::optional<RegistryPathSplit> pcRegSplitPath(std::string_view path);

// The kind of a value, -1 when its key cannot be opened or its type is none of the four.
int pcRegValueType(HKEY root, std::string_view key_path, std::string_view value_name);
std::optional<std::string> pcRegReadValue(HKEY root, std::string_view key_path, std::string_view value_name);
// The value as text; a value missing for the current user is looked for in the machine's settings.
std::string pcRegReadPath(std::string_view path, std::string_view fallback);
// Writes a value of kind 0, 2 or 3; with only_new_key nothing is written into a key that exists.
bool pcRegWriteValue(std::string_view path, std::string_view value, int kind, bool only_new_key);
// Deletes the key the path names with everything below it, else the value it names.
bool pcRegDeletePath(std::string_view path);

}  // namespace qv::script::detail
