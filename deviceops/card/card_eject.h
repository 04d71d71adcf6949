// Ejecting a card volume after a transfer. One attempt first asks the desktop's disk service
// (udisks2 on the system bus: unmount the file system, then eject or power off its drive) and, when
// that fails, the pass-through service, which runs with the rights to eject what a user process may
// not; the attempt is made up to four times, 500 ms apart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "deviceops/card/card_volumes.h"

namespace qv {

// One way of ejecting a volume.
class CardEjectBackend {
 public:
  virtual ~CardEjectBackend() = default;
  virtual bool Eject(const CardVolume& volume) = 0;
};

// What the eject needs of udisks2. Object paths are udisks2's; Find answers for a block device
// node ("/dev/sdb1") what udisks2 knows of it, or nothing.
class UDisksClient {
 public:
  struct Block {
    std::string object;       // the block device's object
    std::string id_type;      // its file system ("vfat", "exfat", ...)
    bool has_file_system = false;
    std::string drive;        // its drive's object; empty for none
    bool removable = false;   // the drive's medium is removable
    bool ejectable = false;
    bool can_power_off = false;
  };
  virtual ~UDisksClient() = default;
  virtual std::optional<Block> Find(const std::string& device) = 0;
  virtual bool Unmount(const std::string& block_object) = 0;
  virtual bool Eject(const std::string& drive_object) = 0;
  virtual bool PowerOff(const std::string& drive_object) = 0;
};

// The desktop's way: only a FAT or exFAT file system on a removable drive is unmounted, then the
// drive is ejected, or powered off when it cannot eject.
class UDisksCardEject : public CardEjectBackend {
 public:
  explicit UDisksCardEject(UDisksClient& client) : client_(client) {}
  bool Eject(const CardVolume& volume) override;

 private:
  UDisksClient& client_;
};

// The pass-through service's eject request naming the volume's device; it succeeds on a reply of
// exactly one byte 0. The socket is the service's (spti::SocketPath) unless one is given.
class PassThroughCardEject : public CardEjectBackend {
 public:
  explicit PassThroughCardEject(std::string socket_path = {}) : socket_path_(std::move(socket_path)) {}
  bool Eject(const CardVolume& volume) override;

 private:
  std::string socket_path_;
};

struct CardEjectServices {
  CardEjectBackend* desktop = nullptr;       // may be null: no desktop service
  CardEjectBackend* pass_through = nullptr;  // may be null
  std::function<void(uint32_t milliseconds)> wait;  // the pause between attempts
};

inline constexpr int kCardEjectAttempts = 4;
inline constexpr uint32_t kCardEjectPause = 500;  // ms

// One attempt: the desktop's way, then the pass-through service.
bool EjectCardOnce(const CardVolume& volume, const CardEjectServices& services);
// Up to four attempts with a pause before each one after the first.
bool EjectCard(const CardVolume& volume, const CardEjectServices& services);

}  // namespace qv
