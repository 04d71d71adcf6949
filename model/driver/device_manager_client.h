// What the document model uses of the device manager, through the client library: the driver
// descriptions, read value by value, and the table of connected devices with the port search. The
// client library implements it; tests serve descriptions from files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "tool/simple_string.h"

namespace qv {

// The groups of a driver description.
namespace DriverGroup {
constexpr uint32_t Info = 0;        // section "Info"
constexpr uint32_t Properties = 1;  // section "Properties"
constexpr uint32_t Texts = 2;       // the section of localized texts
}  // namespace DriverGroup

// One entry of the client's table of connected devices, as the device manager hands it over: the
// identity record (493 bytes), the port name as zero-terminated text from byte 493, and the 1-based
// driver number as u32 (little-endian) at byte 749, 0 when the manager assigned no driver.
struct tF6DeviceInfo {
  static constexpr size_t kSize = 753;
  static constexpr size_t kIdentitySize = 493;
  static constexpr size_t kPortNameOffset = 493;
  static constexpr size_t kDriverNumberOffset = 749;

  std::array<uint8_t, kSize> bytes{};

  // The port name: the text up to its zero byte, never beyond the driver number.
  std::string PortName() const;
  // The type name the device reports, the identity's name field (its length byte at 9, the text
  // from byte 10, at most 230 bytes): the name the manager looks for in its driver list.
  std::string TypeName() const;
  uint32_t DriverNumber() const;
  // Sets the port name (cut to the 255 bytes that fit with their zero byte) and the driver number.
  void SetPortName(const std::string& name);
  void SetDriverNumber(uint32_t number);
};

class DeviceManagerClient {
 public:
  virtual ~DeviceManagerClient() = default;

  // --- driver descriptions; drivers are numbered from 1 to DrvCount in the manager's order ---
  virtual uint32_t DrvCount() = 0;
  // Holds the driver's description unchanged until DrvUnlock; false for an invalid number.
  virtual bool DrvLock(uint32_t driver) = 0;
  virtual bool DrvUnlock(uint32_t driver) = 0;
  // The value of key in the group (index -1: the plain key; n >= 0: the key followed by the decimal
  // n). A key the section lacks reads as the empty text, with success. On failure (invalid driver or
  // group, null key) the value is emptied and false returned.
  virtual bool DrvGetString(uint32_t driver, uint32_t group, const char* key, int32_t index,
                            tSimpleString& value) = 0;
  // The value of the key followed by "Count" read as a decimal number (as the manager reports it,
  // so a negative count arrives as a large unsigned number); 0 when absent or for a null key.
  virtual uint32_t DrvGetListSize(uint32_t driver, uint32_t group, const char* key) = 0;

  // --- connected devices and ports ---
  // Refreshes the table of connected devices; it stays valid until the next call.
  virtual void Update() = 0;
  virtual std::span<const tF6DeviceInfo> Devices() = 0;
  // The device manager's configuration handle that the table belongs to; 0 when it names none.
  virtual uint32_t ConfigHandle() { return 0; }
  // Mode 0: the names of the ports that are present, each zero-terminated, the list ended by an
  // empty name. False when the names cannot be read.
  virtual bool GetPortNames(uint32_t mode, tSimpleString& names) = 0;
  // Makes the device manager probe that port again and refresh its device table.
  virtual bool UpdatePort(const char* port) = 0;
  // The same probe without holding the caller: done runs once the device manager has answered. A
  // client that speaks to the manager from a window's thread answers from its event loop, so that
  // the window goes on meanwhile; this one waits.
  virtual void StartUpdatePort(const char* port, std::function<void()> done) {
    UpdatePort(port);
    done();
  }
  // Command 1 with parameter 0 shows the device manager's window.
  virtual bool Control(uint32_t command, uint32_t parameter) = 0;
  // Whether the device manager has ended (killed, crashed) since the last ask: the calls made to it
  // meanwhile failed, whatever they returned. The client's next call starts it again.
  virtual bool ManagerEnded() { return false; }
  // Whether the last end of the manager was the session bus's own end, which took the manager with
  // it: no manager can be started again on it. Consumes nothing.
  virtual bool SessionBusEnded() { return false; }
  // How often the device manager has ended under the client so far. It consumes nothing, so that
  // each user can tell for itself whether the manager ended since it last looked.
  virtual uint32_t ManagerEndCount() { return 0; }
};

// The sentence that names the end of the device manager under a command, the same for every command.
// during: what was under way and what the end cut short (" while COM1 was being searched, so the
// search stopped there"; may be empty); way_back: what the user does next when the manager alone
// ended (the next call starts it again). When the session bus ended, no manager can be reached until
// KORAX runs in a desktop session again, and the sentence says so in place of way_back. A manager
// that the client library left because it stopped answering (NoteManagerLeft) is named as such: the
// next call reaches a manager again, as after an end.
std::string ManagerEndText(bool session_bus_ended, const std::string& during, const std::string& way_back);

// How the client library last came to leave the device manager it had reached: it ended (killed,
// crashed, its bus ended) or it stopped answering within the bound of a call (a stopped process, a
// bus daemon that stopped, a manager stuck in a device's driver). The library notes it when it
// leaves a manager; every command's sentence (ManagerEndText) names it so.
enum class ManagerLeft { kEnded, kStoppedAnswering };
void NoteManagerLeft(ManagerLeft how);

}  // namespace qv
