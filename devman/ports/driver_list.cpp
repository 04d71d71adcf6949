// The driver list: which driver entry a port's device gets, the lock counts that keep a driver's
// description loaded, and reading the description key by key.
#include <cstring>

#include "devman/ports/port_table.h"
#include "platform/c_numbers.h"
#include "platform/paths.h"
#include "tool/text_file.h"

namespace qv {

// The program's language: the section of a description read first for the language group.
static constexpr const char* kProgramLanguage = "English";

size_t tCommunication::DriverCount() const {
  std::lock_guard lock(driver_mutex_);
  return drivers_.size();
}

// Returns a copy, which the caller can keep using after the driver mutex is released.
std::optional<tDriverListTag> tCommunication::Driver(size_t index) const {
  std::lock_guard lock(driver_mutex_);
  if (index >= drivers_.size()) return std::nullopt;
  return drivers_[index];
}

// Only counts; the description file is read at the first query. Each successful call needs one
// UnlockDriverInfo.
bool tCommunication::LockDriverInfo(size_t driver) {
  std::lock_guard lock(driver_mutex_);
  if (driver >= drivers_.size()) return false;
  ++drivers_[driver].lock_count;
  return true;
}

bool tCommunication::UnlockDriverInfo(size_t driver) {
  std::lock_guard lock(driver_mutex_);
  if (driver >= drivers_.size()) return false;
  tDriverListTag& entry = drivers_[driver];
  // Going from 2 to 1 keeps the description, from 1 to 0 drops it. An extra unlock at 0 changes
  // nothing.
  if (entry.lock_count > 0 && --entry.lock_count == 0) descriptions_[driver].reset();
  return true;
}

// Takes the state mutex first and the driver mutex inside it; taking them in the opposite order
// elsewhere could deadlock.
bool tCommunication::AssignDriver(int port) {
  std::lock_guard lock(state_mutex_);
  if (port < 0 || static_cast<size_t>(port) >= ports_.size()) return false;
  return AssignDriverLocked(ports_[static_cast<size_t>(port)].tag);
}

void tCommunication::ReleaseDriver(int port) {
  std::lock_guard lock(state_mutex_);
  if (port < 0 || static_cast<size_t>(port) >= ports_.size()) return;
  ReleaseDriverLocked(ports_[static_cast<size_t>(port)].tag);
}

bool tCommunication::AssignDriverLocked(tCommTag& tag) {
  // The name field compared byte for byte up to its terminating zero.
  const std::string name = tag.identity.Name();
  {
    // A port that already has the matching driver returns here without another count, so repeated
    // assignments still need one release.
    std::lock_guard lock(driver_mutex_);
    if (tag.driver >= 0 && static_cast<size_t>(tag.driver) < drivers_.size() &&
        drivers_[static_cast<size_t>(tag.driver)].name == name)
      return true;
  }
  // The old driver goes before the search, so a name without an entry leaves the port with no
  // driver. LockDriverInfo and UnlockDriverInfo take the driver mutex themselves, hence the
  // separate scopes around them.
  ReleaseDriverLocked(tag);
  size_t found = 0;
  {
    std::lock_guard lock(driver_mutex_);
    for (found = 0; found < drivers_.size(); ++found)
      if (drivers_[found].name == name) break;
    if (found == drivers_.size()) return false;
  }
  tag.driver = static_cast<int32_t>(found);
  LockDriverInfo(found);
  return true;
}

// The -1 marks the count as given back, so a second release does nothing.
void tCommunication::ReleaseDriverLocked(tCommTag& tag) {
  if (tag.driver < 0) return;
  UnlockDriverInfo(static_cast<size_t>(tag.driver));
  tag.driver = -1;
}

// The caller holds the driver mutex.
bool tCommunication::LoadDescription(size_t driver) {
  if (descriptions_[driver]) return true;
  tDriverListTag& entry = drivers_[driver];
  const std::string path = JoinPath(program_directory_, entry.description + ".DAT");
  auto description = std::make_shared<tTextFile>(path.c_str());
  // Nothing is stored on failure, so the next query tries the file again.
  if (!description->handle()) return false;
  tbTextFile tf = description->handle();
  tbTextFileSetUseSections(tf, true);
  // A filled ShortName in the English section selects that section. Otherwise the Info section
  // names it: Language=German selects "German", and no entry falls back to English.
  const char* short_name = tbTextFileGetString(tf, kProgramLanguage, "ShortName", "", -1);
  if (short_name && *short_name) {
    entry.language_section = kProgramLanguage;
  } else {
    // "Language" with index 0 also finds "Language0".
    const char* language = tbTextFileGetString(tf, "Info", "Language", kProgramLanguage, 0);
    entry.language_section = language ? language : kProgramLanguage;
  }
  descriptions_[driver] = std::move(description);
  return true;
}

namespace {

// For group 2 LoadDescription must have run, since it sets the section name.
const char* GroupSection(uint32_t group, const tDriverListTag& entry) {
  switch (group) {
    case 0:
      return "Info";
    case 1:
      return "Properties";
    default:
      return entry.language_section.c_str();
  }
}

}  // namespace

bool tCommunication::GetDriverInfoString(size_t driver, uint32_t group, const char* key, int32_t index,
                                         std::string& out) {
  std::lock_guard lock(driver_mutex_);
  // Without a lock count the query is refused, as no later unlock would drop the loaded
  // description.
  if (driver >= drivers_.size() || drivers_[driver].lock_count == 0 || group > 2 || !key) return false;
  if (!LoadDescription(driver)) return false;
  const char* value =
      tbTextFileGetString(descriptions_[driver]->handle(), GroupSection(group, drivers_[driver]), key, "", index);
  // Copied while the mutex is held, so another thread's last unlock cannot drop the description
  // meanwhile. A missing key gives an empty string and true.
  out = value ? value : "";
  return true;
}

uint32_t tCommunication::GetDriverInfoListSize(size_t driver, uint32_t group, const char* key) {
  std::lock_guard lock(driver_mutex_);
  if (driver >= drivers_.size() || drivers_[driver].lock_count == 0 || group > 2 || !key) return 0;
  if (!LoadDescription(driver)) return 0;
  // The key "Baud" reads its size from "BaudCount". A missing count gives 0, the same as a refused
  // query.
  const std::string count_key = std::string(key) + "Count";
  const char* value = tbTextFileGetString(descriptions_[driver]->handle(),
                                          GroupSection(group, drivers_[driver]), count_key.c_str(), "", -1);
  // atol: a negative count is what the file says, taken as an unsigned number by the callers.
  return static_cast<uint32_t>(StrToInt32C(value ? value : "", nullptr, 10));
}

}  // namespace qv
