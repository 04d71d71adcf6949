/*
 * Reads and patches the manager's packed device record in place at fixed byte offsets, and words
 * the message for a lost manager. The record methods share only the bytes. The message depends on
 * process-wide state, so NoteManagerLeft has to run before ManagerEndText.
 */
#include "model/driver/device_manager_client.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/byte_order.h"

namespace qv {

std::string tF6DeviceInfo::PortName() const {
  const auto* first = bytes.data() + kPortNameOffset;
  const auto* last = bytes.data() + kDriverNumberOffset;
  // Without a zero byte, find returns last and the name is all 256 bytes.
  const auto* end = std::find(first, last, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(first), static_cast<size_t>(end - first));
}

std::string tF6DeviceInfo::TypeName() const {
  // A length byte of 255 is cut to 230, so reading stops before byte 240.
  const size_t length = std::min<size_t>(bytes[9], 230);
  return std::string(reinterpret_cast<const char*>(bytes.data() + 10), length);
}

uint32_t tF6DeviceInfo::DriverNumber() const { return LoadLE32(bytes.data() + kDriverNumberOffset); }

void tF6DeviceInfo::SetPortName(const std::string& name) {
  uint8_t* first = bytes.data() + kPortNameOffset;
  const size_t room = kDriverNumberOffset - kPortNameOffset;
  // Clearing first removes a longer old name's tail and supplies the terminating zero.
  std::memset(first, 0, room);
  std::memcpy(first, name.data(), std::min(name.size(), room - 1));
}

namespace {

std::atomic<ManagerLeft> last_left{ManagerLeft::kEnded};

}  // namespace

void NoteManagerLeft(ManagerLeft how) { last_left.store(how); }

std::string ManagerEndText(bool session_bus_ended, const std::string& during, const std::string& way_back) {
  if (session_bus_ended)
    return "The session bus ended" + during +
           ". No device manager can be reached without it: save your work, quit KORAX and start it again in a "
           "desktop session.";
  // The note persists until the next NoteManagerLeft; reading doesn't reset it.
  if (last_left.load() == ManagerLeft::kStoppedAnswering)
    return "The device manager stopped answering" + during + ". " + way_back;
  return "The device manager ended" + during + ". " + way_back;
}

void tF6DeviceInfo::SetDriverNumber(uint32_t number) { StoreLE32(bytes.data() + kDriverNumberOffset, number); }

}  // namespace qv
