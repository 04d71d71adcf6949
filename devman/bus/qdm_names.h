// The device manager's names on the session bus, shared by the manager and the client library that
// drives it. The interface itself is written down in org.quorvik.IQDM.xml beside this header; the
// manager's tests check its adaptor against that file.
#pragma once

namespace qv {

inline constexpr const char* kQdmServiceName = "org.quorvik.DeviceManager";
inline constexpr const char* kQdmObjectPath = "/QDM";
inline constexpr const char* kQdmInterface = "org.quorvik.IQDM";
// The error of a method that ran and caught a failure (the methods that report failures as errors).
inline constexpr const char* kQdmErrorException = "org.quorvik.IQDM.Error.Exception";

}  // namespace qv
