// Process-wide settings of the port link. The device manager reads them from its settings at start
// and changes them from its option pages; every port link reads them when it needs them. Tests give
// a link its own instance.
#pragma once

#include <cstdint>
#include <functional>

namespace qv {

struct LinkSettings {
  // Serial requests go out byte by byte, each answer read before the next byte is sent.
  bool ComByteMode = false;
  // Serial reads return at once and the link waits itself, by a per-byte time from the last write.
  bool ComAlternativeTimeout = false;
  uint32_t LptNibbleTimeout = 65536;
  uint32_t LptEppTimeout = 65536;
  bool SavePortAccess = false;
  uint32_t LptDefaultControlRegisterValue = 0xE004;
  // Keeps every port on the plain block commands.
  bool DisableAlternativeBlkCmds = false;
  // Asked between the whole chunks of a long transfer that serves one request (block reads and
  // writes): true ends the transfer there, as failed, with no chunk left half done on the line. The
  // device manager stops so when it is to end or nobody can receive the answer any more. Empty:
  // transfers always run to their end.
  std::function<bool()> StopTransfers;
  // Asked while a serial block transfer waits for the device's answers, at every byte and at least
  // every SerialPort::kAbandonCheck: true ends the transfer there, as failed, in the middle of its
  // chunk. The rest of the
  // chunk goes out unanswered, so that the device ends the command by itself. The device manager
  // says so when it ends, so that it gives the port back at once instead of after the rest of a
  // chunk from a slow device. Empty: a transfer waits for its answers within the time-outs.
  std::function<bool()> AbandonTransfers;
};

// The instance the device manager's ports use.
LinkSettings& ProcessLinkSettings();

// The machine-wide key of the device manager's options.
inline constexpr const char* kDeviceManagerKey = "SOFTWARE\\Quorvik\\Device Manager";

// Reads the seven link settings from the device manager's options. "ComByteMode" and
// "ComAlternativeTimeout" are switched off first; every other value that is missing, or not a DWORD,
// keeps what settings held.
void ReadLinkSettings(LinkSettings& settings);

}  // namespace qv
