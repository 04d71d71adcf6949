/*
 * Keeps the link settings of the process and refreshes them from the registry, leaving a value
 * alone when its entry cannot be read.
 */
#include "devman/link/link_settings.h"

#include "platform/registry.h"

namespace qv {
namespace {

void ReadFlag(Registry& registry, const char* name, bool& flag) {
  int32_t value;
  if (registry.ReadInteger(name, value)) flag = value != 0;
}

void ReadNumber(Registry& registry, const char* name, uint32_t& number) {
  int32_t value;
  if (registry.ReadInteger(name, value)) number = static_cast<uint32_t>(value);
}

}  // namespace

// The instance is built on the first call and lives until the process ends, so callers may keep
// the reference.
LinkSettings& ProcessLinkSettings() {
  static LinkSettings settings;
  return settings;
}

void ReadLinkSettings(LinkSettings& settings) {
  // Done before the key is opened, so both are off even when there is no key.
  settings.ComByteMode = false;
  settings.ComAlternativeTimeout = false;
  Registry registry(HKEY_LOCAL_MACHINE);
  if (!registry.OpenKeyReadOnly(kDeviceManagerKey)) return;
  ReadFlag(registry, "DisableAlternativeBlkCmds", settings.DisableAlternativeBlkCmds);
  ReadNumber(registry, "LptNibbleTimeout", settings.LptNibbleTimeout);
  ReadNumber(registry, "LptEppTimeout", settings.LptEppTimeout);
  ReadFlag(registry, "SavePortAccess", settings.SavePortAccess);
  ReadNumber(registry, "LptDefaultControlRegisterValue", settings.LptDefaultControlRegisterValue);
  ReadFlag(registry, "ComByteMode", settings.ComByteMode);
  ReadFlag(registry, "ComAlternativeTimeout", settings.ComAlternativeTimeout);
}

}  // namespace qv
