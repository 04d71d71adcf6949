// The client library as C++ code uses it: out-strings taken into std::string, the device table as a
// span.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "devclient/qdm_client.h"
#include "tool/simple_string.h"

namespace qv {

// Runs call with the address of a fresh out-string and copies what it received into target (or
// empties target when the call failed). The string is destroyed in every case.
template <typename Call>
bool QdmReceive(std::string& target, Call call) {
  tbSimpleString* raw = nullptr;
  const bool ok = call(&raw);
  const tSimpleString received = tSimpleString::Adopt(raw);
  if (ok) {
    target.assign(received.text(), received.length());
  } else {
    target.clear();
  }
  return ok;
}

// QdmUpdatePort without waiting for the manager: done gets its result (0 without a manager, at
// once) when the manager has answered, from the event loop of the calling thread, so that a window
// keeps answering while a port is checked. done is not called when the library leaves the manager
// (the last QdmDestroy) before the answer came.
__attribute__((visibility("default"))) void QdmStartUpdatePort(const char* port, std::function<void(int32_t)> done);

// How the library's calls that wait (on the manager, a logger or the bus) are run: through the
// runner, which the program sets so that they run beside its windows (its user interface's
// RunBesideWindows) and names what it waits for (what: "the device manager", "the session bus"), for
// the window that shows while it waits and for its tests. Without a runner a call waits
// on the calling thread. Returns the runner replaced.
using QdmWaitRunner = std::function<bool(const char* what, const std::function<bool()>& wait)>;
__attribute__((visibility("default"))) QdmWaitRunner QdmSetWaitRunner(QdmWaitRunner runner);

// Where the library names each of its calls that wait (what, as above) on the thread the call waits
// on, right before it waits, whatever runner (or none) runs it. The program hands its
// NoteWaitingCall (model/ui/beside_window.h), for this library keeps its own copy of that code and so
// cannot reach the program's watch by itself. Without a noter nothing is named. Returns the noter
// replaced.
using QdmWaitNoter = void (*)(const char* what);
__attribute__((visibility("default"))) QdmWaitNoter QdmSetWaitNoter(QdmWaitNoter noter);

// Where the library says, from the thread a call waits on, why that wait takes longer than the call
// itself would: kQdmBusyRemark while the manager answers pings but is still busy with earlier
// calls, and an empty text once the call is over. The program hands its SetWaitRemark
// (model/ui/beside_window.h), which its wait window shows. Returns the noter replaced.
inline constexpr const char* kQdmBusyRemark =
    "The device manager answers, but is still busy with an earlier call, such as a logger being read for "
    "this program or another one: this command goes on once that call is over.";
using QdmWaitRemarkNoter = void (*)(const char* remark);
__attribute__((visibility("default"))) QdmWaitRemarkNoter QdmSetWaitRemarkNoter(QdmWaitRemarkNoter noter);

// Where the library tells how it came to leave a manager (it ended, or it stopped answering), so
// that the sentences of the program's commands name it so (NoteManagerLeft,
// model/driver/device_manager_client.h). The program hands its own NoteManagerLeft, for the same
// reason as its noter above; the library notes it in its own copy as well. Returns the noter
// replaced.
using QdmManagerLeftNoter = void (*)(ManagerLeft how);
__attribute__((visibility("default"))) QdmManagerLeftNoter QdmSetManagerLeftNoter(QdmManagerLeftNoter noter);

// Whether the manager the library reached has ended (left the bus, killed or crashed) since the last
// ask: a call that failed then got no answer, and the library's handles went with that manager. The
// library's next call starts the manager again, as its first one did.
__attribute__((visibility("default"))) bool QdmManagerEnded();
// How many managers the library reached have ended under it so far. Unlike QdmManagerEnded it
// consumes nothing, so that each user of the library can tell for itself whether the manager ended
// during its own command (the count changed since the command began).
__attribute__((visibility("default"))) uint32_t QdmManagerEndCount();
// Whether the last manager that ended under the library went with its session bus (the library's
// connection to the bus went), and no manager has been reached since: no manager can be started
// again then, on a bus that is gone, and the way back is to start the program again in a desktop
// session. Consumes nothing.
__attribute__((visibility("default"))) bool QdmSessionBusEnded();

// The configuration handle the cached device table was read under (QdmUpdate); 0 when none.
__attribute__((visibility("default"))) uint32_t QdmTableConfigHandle();

// QdmDevOpen for a caller that tells a failure through the manager's end from the logger's by the
// count of ended managers (QdmManagerEndCount); ends_seen is the count it has taken into account. An
// opening that worked moves it to the count before the opening: an end before it is none of the
// opened device's concern. A failed opening leaves it, so that an end the library learns of only in
// the opening itself (its first call after the end) is told as what made the opening fail.
inline uint32_t QdmDevOpenCountingEnds(uint32_t device_number, uint32_t& ends_seen) {
  const uint32_t ends_before = QdmManagerEndCount();
  const uint32_t handle = QdmDevOpen(device_number);
  if (handle != 0) ends_seen = ends_before;
  return handle;
}

// The client's cached device table; empty without a manager.
inline std::span<const tF6DeviceInfo> QdmDeviceTable() {
  const tF6DeviceInfo* begin = QdmGetDevBegin();
  return begin ? std::span<const tF6DeviceInfo>(begin, QdmGetDevSize()) : std::span<const tF6DeviceInfo>();
}

}  // namespace qv
