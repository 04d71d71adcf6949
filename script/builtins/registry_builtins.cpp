// Built-ins 250-254: registry values named by one path text, "root\key path\value name", read,
// written and deleted through the project's registry. Every call uses its own registry object, so
// nothing stays open between calls; the writes are written behind, so a loop that sets a value
// thousands of times does not rewrite the settings file each time (the changes are seen at once
// and reach the file a moment later, before another program is started, and at exit).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/c_numbers.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "script/builtins.h"
#include "script/builtins/registry_builtins_internal.h"
#include "script/builtins/system_arguments_internal.h"
#include "script/run_time_module.h"

namespace qv::script {
namespace detail {
namespace {

struct RootName {
  std::string_view name;
  HKEY key;
};

// `pcRegRootNames`: the classes root is "HKCL" here, not "HKCR".
constexpr RootName kRootNames[] = {
    {"HKCL", HKEY_CLASSES_ROOT},     {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKCU", HKEY_CURRENT_USER},     {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKLM", HKEY_LOCAL_MACHINE},    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKU", HKEY_USERS},             {"HKEY_USERS", HKEY_USERS},
    {"HKPD", HKEY_PERFORMANCE_DATA}, {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {"HKCC", HKEY_CURRENT_CONFIG},   {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {"HKDD", HKEY_DYN_DATA},         {"HKEY_DYN_DATA", HKEY_DYN_DATA},
};

// The classes root has no store of its own here. As the original platform shows the user's class
// registrations over the machine's, it is the key "Software\Classes" of the current user, and a
// value missing there is read from the machine's (the current user's fallback).
RegistryRootSplit InStore(RegistryRootSplit split) {
  if (split.root != HKEY_CLASSES_ROOT) return split;
  return RegistryRootSplit{HKEY_CURRENT_USER, "\\Software\\Classes" + split.rest};
}

}  // namespace

std::optional<RegistryRootSplit> pcRegSplitRoot(std::string_view path) {
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  const size_t separator = path.find('\\');
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view name = path.substr(0, separator);
  for (const RootName& root : kRootNames)
    if (EqualsIgnoreCase(root.name, name)) return RegistryRootSplit{root.key, std::string(path.substr(separator))};
  return std::nullopt;
}

std::optional<RegistryPathSplit> pcRegSplitPath(std::string_view path) {
  std::optional<RegistryRootSplit> root = pcRegSplitRoot(path);
  if (!root) return std::nullopt;
  root = InStore(std::move(*root));
  const size_t last = root->rest.rfind('\\');
  return RegistryPathSplit{root->root, root->rest.substr(0, last), root->rest.substr(last + 1)};
}

// `OpenSettingKey`: the key as the object's current key. Without create no key is made.
bool OpenSettingKey(Registry& registry, std::string_view key_path, bool create) {
  return registry.OpenKey(key_path, create);
}

int pcRegValueType(HKEY root, std::string_view key_path, std::string_view value_name) {
  Registry registry(root);
  if (!OpenSettingKey(registry, key_path, false)) return -1;
  switch (registry.GetDataType(value_name)) {
    case REG_SZ: return kRegistryString;
    case REG_EXPAND_SZ: return kRegistryExpandString;
    case REG_DWORD: return kRegistryInteger;
    case REG_BINARY: return kRegistryBinary;
    default: return -1;
  }
}

std::optional<std::string> pcRegReadValue(HKEY root, std::string_view key_path, std::string_view value_name) {
  const int kind = pcRegValueType(root, key_path, value_name);
  if (kind < 0) return std::nullopt;
  Registry registry(root);
  if (!OpenSettingKey(registry, key_path, false)) return std::nullopt;
  std::string text;
  switch (kind) {
    case kRegistryString:
    case kRegistryExpandString:
      if (!registry.ReadString(value_name, text)) return std::nullopt;
      return text;
    case kRegistryInteger: {
      int32_t number = 0;
      if (!registry.ReadInteger(value_name, number)) return std::nullopt;
      return std::to_string(number);
    }
    default:
      if (registry.GetDataSize(value_name) < 0 || !registry.ReadBinary(value_name, text)) return std::nullopt;
      return text;
  }
}

std::string pcRegReadPath(std::string_view path, std::string_view fallback) {
  std::optional<RegistryPathSplit> split = pcRegSplitPath(path);
  if (!split) return std::string(fallback);
  std::optional<std::string> value = pcRegReadValue(split->root, split->key_path, split->value_name);
  // Settings a user has not made come from the machine's.
  if (!value && split->root == HKEY_CURRENT_USER)
    value = pcRegReadValue(HKEY_LOCAL_MACHINE, split->key_path, split->value_name);
  return value ? *value : std::string(fallback);
}

bool pcRegWriteValue(std::string_view path, std::string_view value, int kind, bool only_new_key) {
  std::optional<RegistryPathSplit> split = pcRegSplitPath(path);
  if (!split) return false;
  Registry registry(split->root);
  registry.SetWriteBehind(true);
  if (only_new_key && OpenSettingKey(registry, split->key_path, false)) return false;
  if (!OpenSettingKey(registry, split->key_path, true)) return false;
  switch (kind) {
    case kRegistryInteger: {
      // The text as a C number, truncated toward zero; the low 32 bits are stored.
      const std::string text(value);
      return registry.WriteInteger(split->value_name, IntegerOf(StrToDoubleC(text.c_str())));
    }
    case kRegistryBinary:
      return registry.WriteBinary(split->value_name, value);
    default:
      // A string value ends at its first zero byte.
      return registry.WriteString(split->value_name, value.substr(0, value.find('\0')));
  }
}

bool pcRegDeletePath(std::string_view path) {
  std::optional<RegistryRootSplit> root = pcRegSplitRoot(path);
  if (!root) return false;
  // A path that names the root itself ("HKCU\") would delete every key of the root: refused.
  if (root->rest.find_first_not_of('\\') == std::string::npos) return false;
  root = InStore(std::move(*root));
  Registry registry(root->root);
  registry.SetWriteBehind(true);
  if (OpenSettingKey(registry, root->rest, false)) {
    registry.CloseKey();
    return registry.DeleteKey(root->rest);
  }
  std::optional<RegistryPathSplit> split = pcRegSplitPath(path);
  // The value's key is opened without creating it: deleting a value of a missing key changes nothing.
  if (!split || !OpenSettingKey(registry, split->key_path, false)) return false;
  return registry.DeleteValue(split->value_name);
}

}  // namespace detail

namespace {

using detail::system::Text;
using detail::system::Integer;
using detail::system::SystemText;
using detail::system::AssignText;

void RegGet(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const std::string fallback = count >= 2 ? Text(arguments, count, 1) : std::string();
  AssignText(result, detail::pcRegReadPath(SystemText(arguments, count, 0), fallback));
}

template <int kind>
void RegSet(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const bool only_new_key = count >= 3 && Integer(arguments, count, 2) != 0;
  const bool written =
      detail::pcRegWriteValue(SystemText(arguments, count, 0), Text(arguments, count, 1), kind, only_new_key);
  pcbVariableAssignDouble(result, written ? 1.0 : 0.0);
}

void RegDelete(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  pcbVariableAssignDouble(result, detail::pcRegDeletePath(SystemText(arguments, count, 0)) ? 1.0 : 0.0);
}

}  // namespace

void AddRegistryBuiltIns(BuiltInTable& table) {
  table[250] = RegGet;
  table[251] = RegSet<detail::kRegistryString>;
  table[252] = RegSet<detail::kRegistryInteger>;
  table[253] = RegSet<detail::kRegistryBinary>;
  table[254] = RegDelete;
}

}  // namespace qv::script
