// A second process that asks for a USB logger's lock: arguments are the lock folder and the device
// path. Prints "held" and exits 0 when it got the lock, prints "in use" and exits 1 when another
// process holds it, exits 2 when the device did not open.
#include <cstdio>

#include "devman/link/usb_storage.h"
#include "testing/simulated_scsi_target.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  qv::testing::SimulatedLogger logger;
  qv::testing::SimulatedScsiTarget target(logger);
  qv::testing::SimulatedScsiNodes nodes;
  nodes.Add(argv[2], target);
  qv::UsbStorageTransport transport;
  transport.nodes = &nodes;
  transport.lock_directory = argv[1];
  qv::TUsbStorageDevice device(transport);
  qv::TUsbStorageDeviceNameEx entry;
  entry.path = argv[2];
  if (!device.Open(entry)) return 2;
  const bool held = device.TryLock();
  std::puts(held ? "held" : "in use");
  return held ? 0 : 1;
}
