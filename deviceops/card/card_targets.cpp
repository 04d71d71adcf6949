#include "deviceops/card/card_targets.h"

namespace qv {
namespace {

CardFileSnapshot Snapshot(const CardVolume& volume, uint32_t serial, bool with_states) {
  CardFileSnapshot file;
  file.serial = serial;
  std::string path;
  if (!MakeCardFilePath(volume, serial, path)) return file;
  file.exists = IsExistingFile(path);
  if (!with_states || !file.exists) return file;
  VOXL1_CfFile card;
  if (!card.Open(path, false)) return file;
  file.readable = true;
  file.state = GetCardMeasurementState(card, &file.end_of_data);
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

CardVolumeSnapshot TakeCardVolumeSnapshot(const CardVolume& volume, bool with_states) {
  CardVolumeSnapshot snapshot;
  snapshot.volume = volume;
  const std::optional<std::vector<uint32_t>> serials = ListCardLoggers(volume);
  if (!serials) return snapshot;
  snapshot.has_card = true;
  snapshot.folder = Snapshot(volume, kNoCardSerial, with_states);
  for (uint32_t serial : *serials) snapshot.loggers.push_back(Snapshot(volume, serial, with_states));
  return snapshot;
}

std::vector<CardTarget> BuildWriteTargets(const std::vector<CardVolumeSnapshot>& volumes) {
  std::vector<CardTarget> list;
  for (const CardVolumeSnapshot& v : volumes) {
    if (!v.has_card) continue;
    bool logger_file = false;
    for (const CardFileSnapshot& logger : v.loggers) logger_file = logger_file || logger.exists;
    if (!logger_file) list.push_back({v.volume, kNoCardSerial, WriteTargetText(v.volume, kNoCardSerial)});
    if (v.folder.exists) continue;
    for (const CardFileSnapshot& logger : v.loggers)
      list.push_back({v.volume, logger.serial, WriteTargetText(v.volume, logger.serial)});
  }
  return list;
}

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
