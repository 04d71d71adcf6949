/*
 * Turns card volumes into list entries in two stages: each card file is tested and the outcome
 * kept as a snapshot, then the lists are built from the snapshots. A snapshot starts as missing
 * and invalid and is filled only as far as the checks get, so an early return still gives a usable
 * value. A failure store passed along must outlive one round to be of use, since it answers for
 * unchanged files in later rounds.
 */
#include "deviceops/card/card_targets.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace qv {
namespace {

std::string OpenFailure(int error) {
  // A lock attempt that does not wait reports this error when the lock is held elsewhere.
  if (error == EWOULDBLOCK) return "another program is writing it";
  return std::string("it cannot be opened (") + std::strerror(error) + ")";
}

CardFileSnapshot Snapshot(const CardVolume& volume, uint32_t serial, bool with_states, CardReadFailures* failures) {
  CardFileSnapshot file;
  file.serial = serial;
  std::string path;
  if (!MakeCardFilePath(volume, serial, path)) return file;
  file.exists = IsExistingFile(path);
  if (!with_states || !file.exists) return file;
  // Taken before the test, so that a change during it makes the file tested again.
  const std::string identity = failures ? CardReadFailures::Identity(path) : std::string();
  // A hit returns a copy of the whole remembered snapshot, error text included, without opening
  // the file.
  if (failures)
    if (const CardFileSnapshot* failed = failures->Find(path, identity)) return *failed;
  VOXL1_CfFile card;
  // An open that fails writes nothing to the log and may succeed at the next look (a lock held a
  // moment by another program): it is not remembered.
  if (!card.Open(path, false)) {
    file.error = OpenFailure(card.last_error());
    return file;
  }
  file.readable = true;
  file.state = GetCardMeasurementState(card, &file.end_of_data, &file.error);
  // Note takes a non-empty error as the mark of a failed test, so states from CardFileEmpty upward
  // must not keep one.
  if (file.state >= CardMeasurementState::CardFileEmpty) file.error.clear();
  if (failures) failures->Note(path, identity, file);
  return file;
}

std::string WriteTargetText(const CardVolume& volume, uint32_t serial) {
  std::string text = volume.DisplayPrefix + ": VOXL1";
  if (serial != kNoCardSerial) text += " S/N " + std::to_string(serial);
  return text;
}

void AddMeasurement(std::vector<CardTarget>& list, const CardVolume& volume, const CardFileSnapshot& file) {
  if (!file.readable || !HasMeasurement(file.state)) return;
  list.push_back({volume, file.serial, FormatCardListEntry(volume, file.serial, file.state, file.end_of_data),
                  file.state});
}

}  // namespace

std::string CardReadFailures::Identity(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return {};
  std::string identity;
  // The space after each number keeps neighbours apart: 1, 23 and 12, 3 would both join to 123
  // without it.
  for (long long n : {static_cast<long long>(status.st_dev), static_cast<long long>(status.st_ino),
                      static_cast<long long>(status.st_size), static_cast<long long>(status.st_mtim.tv_sec),
                      static_cast<long long>(status.st_mtim.tv_nsec), static_cast<long long>(status.st_ctim.tv_sec),
                      static_cast<long long>(status.st_ctim.tv_nsec)})
    identity += std::to_string(n) + ' ';
  return identity;
}

// The pointer leads into failures_, so it holds only until the next Note.
const CardFileSnapshot* CardReadFailures::Find(const std::string& path, const std::string& identity) const {
  if (identity.empty()) return nullptr;
  for (const Failure& failure : failures_)
    if (failure.path == path && failure.identity == identity) return &failure.file;
  return nullptr;
}

void CardReadFailures::Note(const std::string& path, const std::string& identity, const CardFileSnapshot& file) {
  // The path's old entry goes first, whatever its identity, so a path has one entry at most.
  std::erase_if(failures_, [&](const Failure& failure) { return failure.path == path; });
  if (!identity.empty() && file.readable && !file.error.empty()) failures_.push_back({path, identity, file});
}

CardVolumeSnapshot TakeCardVolumeSnapshot(const CardVolume& volume, bool with_states, CardReadFailures* failures) {
  CardVolumeSnapshot snapshot;
  snapshot.volume = volume;
  const std::optional<std::vector<uint32_t>> serials = ListCardLoggers(volume);
  // No list means no card; an empty list is still a card, just without loggers.
  if (!serials) return snapshot;
  snapshot.has_card = true;
  snapshot.folder = Snapshot(volume, kNoCardSerial, with_states, failures);
  for (uint32_t serial : *serials) snapshot.loggers.push_back(Snapshot(volume, serial, with_states, failures));
  return snapshot;
}

std::vector<CardTarget> BuildWriteTargets(const std::vector<CardVolumeSnapshot>& volumes) {
  std::vector<CardTarget> list;
  for (const CardVolumeSnapshot& v : volumes) {
    if (!v.has_card) continue;
    bool logger_file = false;
    // Existence alone counts here, so an unreadable or invalid logger file also rules out the
    // whole-card target.
    for (const CardFileSnapshot& logger : v.loggers) logger_file = logger_file || logger.exists;
    if (!logger_file) list.push_back({v.volume, kNoCardSerial, WriteTargetText(v.volume, kNoCardSerial)});
    // With loggers 5 and 7 and no card file anywhere, the list gets three entries; a file for 5
    // leaves the two loggers, a folder file alone leaves the whole card, and both together leave
    // nothing.
    if (v.folder.exists) continue;
    for (const CardFileSnapshot& logger : v.loggers)
      list.push_back({v.volume, logger.serial, WriteTargetText(v.volume, logger.serial)});
  }
  return list;
}

// Needs snapshots taken with states: without them readable stays false and the list comes out
// empty.
std::vector<CardTarget> BuildMeasurementList(const std::vector<CardVolumeSnapshot>& volumes) {
  std::vector<CardTarget> list;
  for (const CardVolumeSnapshot& v : volumes) {
    if (!v.has_card) continue;
    AddMeasurement(list, v.volume, v.folder);
    for (const CardFileSnapshot& logger : v.loggers) AddMeasurement(list, v.volume, logger);
  }
  return list;
}

}  // namespace qv
