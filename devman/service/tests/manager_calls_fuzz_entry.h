// The fuzz entry point of the calls clients make on the device manager: the input is a series of
// calls, each naming a method, one of two client connections and its arguments (numbers and byte
// payloads of any length and content), made on the manager's object as the bus adaptor makes them.
// The manager has one simulated USB storage logger, so opened handles reach a device. Nothing may
// crash, no answer may exceed its limit, and when both connections have left the bus the manager
// holds none of their handles or registrations. Shared by the libFuzzer program (devman/service/fuzz)
// and the replay test, which run it with the settings in a scratch folder and a Qt application.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "devman/link/direct_port_access.h"
#include "devman/link/link_settings.h"
#include "devman/link/usb_storage.h"
#include "devman/service/device_manager.h"
#include "devman/service/qdm_impl.h"
#include "platform/registry.h"
#include "platform/safe_file.h"
#include "testing/fuzz_stream.h"
#include "testing/simulated_logger.h"
#include "testing/simulated_scsi_target.h"

namespace qv::fuzz {

using CallStream = qv::testing::FuzzStream;

// A manager with no serial or parallel port and one USB storage port with a simulated logger.
struct ManagerCallsInstallation {
  std::string folder;
  qv::testing::SimulatedLogger logger;
  qv::testing::SimulatedScsiTarget target{logger};
  qv::testing::SimulatedScsiNodes nodes;
  LinkSettings link_settings;
  DirectPortAccess port_access;
  UsbStorageTransport transport;
  std::unique_ptr<DeviceManager> manager;
  std::unique_ptr<TQDMImpl> impl;

  explicit ManagerCallsInstallation(const std::string& root)
      : folder(root), port_access(root + "/parport", [](const std::string&, bool) { return ppproxy::PortOpening{}; }) {
    std::filesystem::create_directories(folder + "/parport");
    ReplaceFileContents(folder + "/qvdevman.INI",
                        "[Version]\r\nId=QVDEVMAN\r\nMajorVersion=1\r\nMinorVersion=0\r\nRelease=0\r\n");
    ReplaceFileContents(folder + "/drivers.ini", "[Drivers]\r\nDriver0=\"MX40\",\"mx40\",\"x\",1\r\n");
    ReplaceFileContents(folder + "/mx40.DAT", "[Info]\r\nId=MX40\r\n[Properties]\r\nGroupsCount=2\r\nGroups0=a\r\n");
    Registry registry(HKEY_LOCAL_MACHINE);
    if (registry.OpenKey(tCommunication::kPortsKey, true)) {
      registry.WriteInteger("COM", 0);
      registry.WriteInteger("LPT", 0);
      registry.WriteInteger("PELIX", 1);
    }
    logger.SetMemory(std::string(4096, '\x3C'));
    target.SetStatus(1, 0, 115200);
    nodes.Add("/dev/sg5", target);
    transport.nodes = &nodes;
    transport.lock_directory = folder;
    PortEnvironment environment;
    environment.link_settings = &link_settings;
    environment.port_access = &port_access;
    environment.usb_transport = &transport;
    manager = std::make_unique<DeviceManager>(folder + "/qvdevman", false, environment, [](const std::string&) {});
    manager->Table().SetLockWait(std::chrono::milliseconds(20));
    manager->Start(false);
    impl = std::make_unique<TQDMImpl>(*manager);
    impl->UpdatePort(std::string("PELIX1", 7));
  }
};

// The one installation of the process, made at the first use.
inline ManagerCallsInstallation& ManagerCallsSetup() {
  static ManagerCallsInstallation installation([] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_manager_calls_fuzz_" + std::to_string(::getpid());
  }());
  return installation;
}

inline void RunManagerCallsInput(const uint8_t* data, size_t size) {
  ManagerCallsInstallation& installation = ManagerCallsSetup();
  // The simulated logger keeps what it was sent: only this input's part is of interest.
  installation.target.ClearTrace();
  installation.logger.ClearLog();
  TQDMImpl& m = *installation.impl;
  CallStream in(data, size);
  for (int calls = 0; in.More() && calls < 64; ++calls) {
    const uint8_t method = in.Byte();
    const std::string caller = (method & 0x80) ? "b" : "a";
    m.ClientCalled(caller);
    Bytes bytes, out;
    uint32_t number = 0;
    try {
      switch (method & 0x7F) {
        case 0: m.GetDeviceCount(in.Number()); break;
        case 1: m.GetDeviceName(in.Number(), in.Number()); break;
        case 2: m.GetDevicePortName(in.Number(), in.Number()); break;
        case 3: m.GetDeviceID(in.Number(), in.Number()); break;
        case 4: m.OpenDevice(caller, m.GetConfigHandle(), in.Number()); break;
        case 5: m.OpenDevice(caller, in.Number(), in.Number()); break;
        case 6: m.CloseDevice(caller, in.Number()); break;
        case 7: m.Lock(caller); break;
        case 8: m.Unlock(caller); break;
        case 9: m.AddNotifyWindow(caller, static_cast<int32_t>(in.Number())); break;
        case 10: m.RemoveNotifyWindow(caller, static_cast<int32_t>(in.Number())); break;
        case 11: m.DeviceReadID(caller, in.Number(), out); break;
        case 12: m.DevicePurge(caller, in.Number()); break;
        case 13: m.DeviceF6Request(caller, in.Number(), in.Payload()); break;
        case 14: m.DeviceF6Read(caller, in.Number(), out); break;
        case 15: m.DeviceF6GetValue(caller, in.Number(), in.Byte(), in.Number(), number); break;
        case 16: m.DeviceF6GetThresholdValue(caller, in.Number(), in.Byte(), in.Number(), static_cast<int32_t>(in.Number()), number); break;
        case 17:
          if (m.DeviceF6Execute(caller, in.Number(), in.Payload(), out) && out.size() > TQDMImpl::kExecuteAnswerSize) std::abort();
          break;
        case 18: m.DeviceF6GetDword(caller, in.Number(), in.Payload(), number); break;
        case 19: m.DeviceF6PutDword(caller, in.Number(), in.Payload(), in.Number()); break;
        case 20: {
          const uint32_t h = in.Number(), offset = in.Number(), wanted = in.Number() % 8192;
          if (m.DeviceF6ReadBlock(caller, h, offset, wanted, out) && out.size() != wanted) std::abort();
          break;
        }
        case 21: m.DeviceF6WriteBlock(caller, in.Number(), in.Number(), in.Payload()); break;
        case 22: m.DeviceGetHandle(caller, in.Number()); break;
        case 23: m.DeviceGetPortName(caller, in.Number(), out); break;
        case 24: m.DeviceGetID(caller, in.Number(), out); break;
        case 25: m.DeviceDirectReadByte(caller, in.Number(), static_cast<uint16_t>(in.Number()), 0); break;
        case 26: m.DeviceDirectWriteByte(caller, in.Number(), static_cast<uint16_t>(in.Number()), in.Byte()); break;
        case 27: m.GetDeviceDriverNo(in.Number(), in.Number()); break;
        case 28: m.DeviceGetDriverNo(caller, in.Number()); break;
        case 29: m.LockDeviceDriverInfo(caller, in.Number()); break;
        case 30: m.UnlockDeviceDriverInfo(caller, in.Number()); break;
        case 31: m.GetDeviceDriverInfoString(in.Number(), in.Number(), in.Payload(), static_cast<int32_t>(in.Number()), out); break;
        case 32: m.GetDeviceDriverInfoListSize(in.Number(), in.Number(), in.Payload()); break;
        case 33: m.UpdatePort(in.Payload()); break;
        case 34: m.GetPortNames(static_cast<int32_t>(in.Number()), out); break;
        case 35: m.AddNotifyWindowEx(caller, static_cast<int32_t>(in.Number()), static_cast<int32_t>(in.Number())); break;
        case 36: m.GetDeviceCommPar(in.Number(), in.Number()); break;
        case 37: m.DeviceF6GetBaudrate(caller, in.Number(), number); break;
        case 38: m.DeviceF6DefSample(caller, in.Number(), in.Payload()); break;
        case 39: {
          const uint32_t h = in.Number(), wanted = in.Number();
          if (m.DeviceF6ReadSamples(caller, h, wanted, 10, out) &&
              (out.size() > wanted || out.size() > TQDMImpl::kSampleBufferSize))
            std::abort();
          break;
        }
        default: m.GetStatus(); break;
      }
    } catch (const std::exception&) {
      // The adaptor turns a thrown failure into the bus error; the manager goes on.
    }
  }
  m.ConnectionClosed("a");
  m.ConnectionClosed("b");
  if (m.OpenHandleCount() != 0 || m.KnowsConnection("a") || m.KnowsConnection("b")) std::abort();
}

}  // namespace qv::fuzz
