/*
 * Turns a ppdev device into a set of parallel port registers, and failed system calls into an
 * outcome with a readable reason. OpenPpdevPort tries an exclusive claim first and may fall back
 * to a shared one; only a claimed descriptor reaches PpdevPort, which owns it until its
 * destructor. Register calls become ioctls, while EPP bytes go through write and read once
 * PrepareEpp has set mode and time-out. The object remembers what it last set, both to answer
 * reads the driver cannot serve and to skip repeated requests.
 */
#include "devaccess/ppproxy/ppdev_port.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devaccess/ppproxy/lpt_routines.h"

namespace qv::ppproxy {
namespace {

// The three masks split the control byte without overlap (0x0F | 0x20 | 0xD0 = 0xFF), so
// ReadControl can simply OR its parts together.
constexpr uint8_t kControlLines = 0x0F;
constexpr uint8_t kControlDirection = 0x20;
constexpr uint8_t kControlKept = 0xD0;

class PpdevPort : public ParallelPortRegisters {
 public:
  explicit PpdevPort(int fd) : fd_(fd) {}
  ~PpdevPort() override {
    // The release needs the descriptor, so it comes before the close.
    ioctl(fd_, PPRELEASE);
    close(fd_);
  }

  uint8_t ReadData() override { return Get(PPRDATA); }
  void WriteData(uint8_t value) override { Put(PPWDATA, value); }
  uint8_t ReadStatus() override { return Get(PPRSTATUS); }

  uint8_t ReadControl() override {
    // After 0xE4 was written, the parts are 0x04 from the port, 0x20 from reverse_ and 0xC0 from
    // control_kept_, which give 0xE4 again.
    return static_cast<uint8_t>((Get(PPRCONTROL) & kControlLines) | (reverse_ ? kControlDirection : 0) |
                                (control_kept_ & kControlKept));
  }

  void WriteControl(uint8_t value) override {
    bool reverse = (value & kControlDirection) != 0;
    if (reverse != reverse_) {
      int direction = reverse ? 1 : 0;
      // reverse_ follows only a successful switch, so a refused one reads back as the old
      // direction and is tried again at the next write.
      if (ioctl(fd_, PPDATADIR, &direction) == 0) reverse_ = reverse;
    }
    control_kept_ = value;
    Put(PPWCONTROL, static_cast<uint8_t>(value & kControlLines));
  }

  uint8_t ReadExtendedControl() override { return extended_control_; }

  void WriteExtendedControl(uint8_t value) override {
    extended_control_ = value;
    SetMode((value & kExtendedModeMask) == kExtendedModeEpp ? IEEE1284_MODE_EPP : IEEE1284_MODE_COMPAT);
  }

  bool EppWriteData(uint8_t byte) override {
    if (!PrepareEpp()) return false;
    // Anything but one transferred byte, be it an error or a count of 0, is a failed cycle.
    return write(fd_, &byte, 1) == 1;
  }

  bool EppReadData(uint8_t& byte) override {
    if (!PrepareEpp()) return false;
    return read(fd_, &byte, 1) == 1;
  }

 private:
  uint8_t Get(unsigned long request) {
    // A request that fails leaves this 0 as the value read.
    unsigned char value = 0;
    ioctl(fd_, request, &value);
    return value;
  }

  void Put(unsigned long request, uint8_t value) {
    unsigned char byte = value;
    ioctl(fd_, request, &byte);
  }

  bool SetMode(int mode) {
    if (mode == mode_) return true;
    if (ioctl(fd_, PPSETMODE, &mode) != 0) return false;
    // Recorded only after the driver accepted the mode, so a refused switch is not mistaken for a
    // done one.
    mode_ = mode;
    return true;
  }

  bool PrepareEpp() {
    if (!SetMode(IEEE1284_MODE_EPP)) return false;
    uint32_t timeout = EppTimeout();
    if (timeout != epp_timeout_) {
      // The time-out is in microseconds: 1500000 becomes 1 s and 500000 us. If the driver refuses
      // it, the cycle still goes ahead and the next one tries again.
      timeval time{static_cast<time_t>(timeout / 1000000), static_cast<suseconds_t>(timeout % 1000000)};
      if (ioctl(fd_, PPSETTIME, &time) == 0) epp_timeout_ = timeout;
    }
    return true;
  }

  int fd_;
  bool reverse_ = false;
  uint8_t control_kept_ = 0;
  uint8_t extended_control_ = 0x15;
  int mode_ = IEEE1284_MODE_COMPAT;
  uint32_t epp_timeout_ = 0;
};

PortOpening Claim(const std::string& path, bool exclusive) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return DescribePortFailure(path, errno);
  // PPEXCL has to come before PPCLAIM, as the driver registers the device at the first claim.
  if ((exclusive && ioctl(fd, PPEXCL) != 0) || ioctl(fd, PPCLAIM) != 0) {
    // Saved first, because close may overwrite errno.
    int error = errno;
    close(fd);
    // An exclusive claim fails while any other driver is registered on the port.
    if (exclusive && (error == ENXIO || error == EBUSY)) error = EBUSY;
    return DescribePortFailure(path, error);
  }
  PortOpening opening;
  opening.outcome = PortOpening::Outcome::Opened;
  opening.port = std::make_unique<PpdevPort>(fd);
  return opening;
}

}  // namespace

PortOpening DescribePortFailure(const std::string& path, int error) {
  PortOpening opening;
  switch (error) {
    case ENOENT:
    // ENXIO gets here from open or a shared claim; Claim turns that of an exclusive claim into
    // EBUSY.
    case ENXIO:
    case ENODEV:
      opening.outcome = PortOpening::Outcome::Missing;
      opening.reason = "There is no parallel port device " + path +
                       " (the machine has no such port, or the kernel module ppdev is not loaded).";
      break;
    case EACCES:
    case EPERM:
      opening.outcome = PortOpening::Outcome::NoPermission;
      opening.reason = "No permission to use " + path +
                       " (the user needs read and write access to it, usually as a member of the group lp).";
      break;
    case EBUSY:
      opening.outcome = PortOpening::Outcome::InUse;
      opening.reason = "The parallel port " + path + " is held by another driver or program.";
      break;
    case ENOTTY:
    case EINVAL:
      opening.outcome = PortOpening::Outcome::NotAParallelPort;
      opening.reason = path + " is not a parallel port device.";
      break;
    default:
      opening.outcome = PortOpening::Outcome::Failed;
      opening.reason = "The parallel port " + path + " cannot be used: " + std::strerror(error) + ".";
      break;
  }
  return opening;
}

PortOpening OpenPpdevPort(const std::string& path, bool exclusive) {
  // Exclusiveness is tried even when not asked for, so a port without other drivers ends up held
  // exclusively either way.
  PortOpening opening = Claim(path, true);
  // A shared claim is only tried when the port was asked for without exclusiveness.
  if (!exclusive && opening.outcome == PortOpening::Outcome::InUse) opening = Claim(path, false);
  return opening;
}

}  // namespace qv::ppproxy
