// The device manager's names on the session bus, as the bus contract fixes them.
#pragma once

namespace qv {

inline constexpr const char* kQdmServiceName = "org.quorvik.DeviceManager";
inline constexpr const char* kQdmObjectPath = "/QDM";
inline constexpr const char* kQdmInterface = "org.quorvik.IQDM";
// The error of a method that ran and caught a failure (the methods that report failures as errors).
inline constexpr const char* kQdmErrorException = "org.quorvik.IQDM.Error.Exception";

// The most bytes one block read or write carries in a call: larger blocks travel in pieces of this
// size, so that no message comes near the bus's limits and other clients are served in between.
inline constexpr unsigned kQdmMaxBlockBytes = 1u << 20;

}  // namespace qv
