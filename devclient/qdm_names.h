// The device manager's names on the session bus, as the bus contract fixes them.
#pragma once

namespace qv {

inline constexpr const char* kQdmServiceName = "org.quorvik.DeviceManager";
inline constexpr const char* kQdmObjectPath = "/QDM";
inline constexpr const char* kQdmInterface = "org.quorvik.IQDM";
// The error of a method that ran and caught a failure (the methods that report failures as errors).
inline constexpr const char* kQdmErrorException = "org.quorvik.IQDM.Error.Exception";

}  // namespace qv
