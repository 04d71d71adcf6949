// The device manager's names on the session bus, shared by the manager and the client library that
// drives it. The interface itself is written down in org.quorvik.IQDM.xml beside this header; the
// manager's tests check its adaptor against that file.
#pragma once

#include <string>

#include "platform/special_folders.h"

namespace qv {

inline constexpr const char* kQdmServiceName = "org.quorvik.DeviceManager";
inline constexpr const char* kQdmObjectPath = "/QDM";
inline constexpr const char* kQdmInterface = "org.quorvik.IQDM";
// The error of a method that ran and caught a failure (the methods that report failures as errors).
inline constexpr const char* kQdmErrorException = "org.quorvik.IQDM.Error.Exception";
// The most bytes one block read or write carries in a call: larger blocks travel in pieces of this
// size, so that no message comes near the bus's limits and other clients are served in between.
inline constexpr unsigned kQdmMaxBlockBytes = 1u << 20;

// The bus's activation file for the manager, which the manager writes and the client library reads:
// "<AppData>/dbus-1/services/org.quorvik.DeviceManager.service" (<AppData> is $XDG_DATA_HOME, by
// default ~/.local/share); empty when neither variable is set.
inline std::string QdmActivationFilePath() {
  const std::string data = SpecialFolderPath(SpecialFolder::kAppData);
  if (data.empty()) return {};
  return data + "/dbus-1/services/" + kQdmServiceName + ".service";
}

}  // namespace qv
