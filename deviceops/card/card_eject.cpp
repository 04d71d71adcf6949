/*
 * Tries to eject a card volume through the desktop's disk service and then through a pass-through
 * service, and repeats that pair after a pause while both fail. The retry loop calls the single
 * attempt, which hands the volume to whichever backends the caller supplied. A retry looks the
 * volume up and connects afresh.
 */
#include "deviceops/card/card_eject.h"

#include <chrono>
#include <thread>
#include <vector>

#include "devaccess/spti/spti_client.h"
#include "devaccess/spti/spti_protocol.h"
#include "model/ui/beside_window.h"

namespace qv {

bool UDisksCardEject::Eject(const CardVolume& volume) {
  const std::optional<UDisksClient::Block> block = client_.Find(volume.Identifier);
  if (!block || !block->has_file_system || block->drive.empty() || !block->removable) return false;
  const std::string& type = block->id_type;
  if (type != "vfat" && type != "msdos" && type != "exfat") return false;
  // The file system must be unmounted before its drive is ejected; when that fails the drive is
  // left alone.
  if (!client_.Unmount(block->object)) return false;
  // A failed eject falls through to the power-off.
  if (block->ejectable && client_.Eject(block->drive)) return true;
  return block->can_power_off && client_.PowerOff(block->drive);
}

bool PassThroughCardEject::Eject(const CardVolume& volume) {
  // The request is a code byte, the name and a closing 0, so the name must be two bytes shorter
  // than the message limit.
  if (volume.Identifier.empty() || volume.Identifier.size() + 2 > spti::kMaxMessage) return false;
  spti::Client client;
  if (!client.Connect(socket_path_.empty() ? spti::SocketPath() : socket_path_)) return false;
  std::vector<uint8_t> request;
  request.push_back(spti::kEject);
  request.insert(request.end(), volume.Identifier.begin(), volume.Identifier.end());
  request.push_back(0);
  std::vector<uint8_t> reply;
  return client.Transact(request.data(), request.size(), reply) && reply.size() == 1 && reply[0] == spti::kDone;
}

bool EjectCardOnce(const CardVolume& volume, const CardEjectServices& services) {
  if (services.desktop && services.desktop->Eject(volume)) return true;
  return services.pass_through && services.pass_through->Eject(volume);
}

bool EjectCard(const CardVolume& volume, const CardEjectServices& services) {
  // The desktop's disk service on the system bus, the pass-through service and the pauses all wait.
  NoteWaitingCall("the card's eject");
  for (int attempt = 0; attempt < kCardEjectAttempts; ++attempt) {
    if (attempt > 0) {
      if (services.wait)
        services.wait(kCardEjectPause);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(kCardEjectPause));
    }
    if (EjectCardOnce(volume, services)) return true;
  }
  return false;
}

}  // namespace qv
