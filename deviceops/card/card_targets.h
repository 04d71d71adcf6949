// The entries of the two card dialogs' lists: the targets a configuration can be written to (a
// whole card, or one logger folder on it) and the measurements the cards hold. What the volumes
// hold is read once into snapshots; the lists are built from the snapshots alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deviceops/card/card_file.h"
#include "deviceops/card/card_volumes.h"

namespace qv {

// One card file of a volume: the card folder's own (kNoCardSerial) or a logger folder's.
struct CardFileSnapshot {
  uint32_t serial = kNoCardSerial;
  bool exists = false;
  // With states: what the state test says, when the file could be opened for reading.
  bool readable = false;
  CardMeasurementState state = CardMeasurementState::CardFileInvalid;
  uint32_t end_of_data = 0;
  // With states: why an existing file could not be opened or was found invalid or of an
  // unsupported version; empty otherwise.
  std::string error;
};

// The card files whose state test failed, each with what its file was then. Such a file is tested
// again only once it has changed: reading it again would fail again and log the same read errors.
class CardReadFailures {
 public:
  // What tells one version of a file from another (device, inode, size and times), empty when it
  // cannot be had.
  static std::string Identity(const std::string& path);
  // The snapshot of the failed test of the file at path, while it is the version tested.
  const CardFileSnapshot* Find(const std::string& path, const std::string& identity) const;
  // Keeps a failed test of the version identity of the file; a sound one forgets the file.
  void Note(const std::string& path, const std::string& identity, const CardFileSnapshot& file);

 private:
  struct Failure {
    std::string path;
    std::string identity;
    CardFileSnapshot file;
  };
  std::vector<Failure> failures_;
};

struct CardVolumeSnapshot {
  CardVolume volume;
  bool has_card = false;  // the card folder exists
  CardFileSnapshot folder;
  std::vector<CardFileSnapshot> loggers;  // in ascending serial order
};

// Reads what the volume holds; with states, each existing card file is opened for reading and
// tested, apart from the files whose failed test failures (when given) remembers.
CardVolumeSnapshot TakeCardVolumeSnapshot(const CardVolume& volume, bool with_states,
                                          CardReadFailures* failures = nullptr);

// A list entry and what it stands for.
struct CardTarget {
  CardVolume volume;
  uint32_t serial = kNoCardSerial;
  std::string text;
  CardMeasurementState state = CardMeasurementState::CardFileInvalid;
  bool operator==(const CardTarget&) const = default;
};

// Where a configuration can go: the whole card as long as no logger folder has a card file, each
// logger folder as long as the card folder has none.
std::vector<CardTarget> BuildWriteTargets(const std::vector<CardVolumeSnapshot>& volumes);
// The measurements present (state 4 or more): the card folder's own, then each logger folder's.
std::vector<CardTarget> BuildMeasurementList(const std::vector<CardVolumeSnapshot>& volumes);

}  // namespace qv
