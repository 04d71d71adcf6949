// What the driver-description fuzz target runs for one input, shared by the libFuzzer program (built
// with clang by scripts/fuzz-driver-descriptions.sh) and by the test that replays fixed mutations of
// the fixture descriptions under the normal sanitizer build.
//
// The input is a driver's ".DAT" description, served by the test client: once as it is, once as the
// "Properties" section of a driver with a known Id (so that every mutation reaches the device
// builder). Each is read into a driver list and made into a device in an empty document.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "model/document/document.h"
#include "model/driver/add_device.h"
#include "model/driver/driver_directory.h"
#include "testing/fake_device_manager_client.h"

namespace qv::fuzz {

// Devices made from one description text; the lock must always be given back.
inline int BuildDeviceFromDescription(const std::string& text, const std::string& path) {
  testing::FakeDeviceManagerClient client;
  client.AddDriverText(path, text);
  DriverDirectory drivers(&client);
  drivers.ReadDriverList();
  drivers.UpdateDeviceList();
  Document document;
  std::string error;
  const std::string id(drivers.Drivers[0].Id.text(), drivers.Drivers[0].Id.length());
  TreeNode* node = AddDevice(document, drivers, id, &error);
  if (client.open_locks() != 0 || (!node && error.empty())) std::abort();
  return node ? 1 : 0;
}

inline int RunOneDescriptionInput(const unsigned char* data, size_t size, const std::string& path) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  int devices = BuildDeviceFromDescription(input, path);
  devices += BuildDeviceFromDescription("[Info]\nId=FUZZ\nDriver=F6B\n[Properties]\n" + input, path);
  return devices;
}

// A text mutation that keeps most lines intact: digits become minus signs or long runs of nines,
// bytes change, lines are cut, doubled or dropped.
inline std::string MutateDescription(const std::string& seed, std::mt19937& random) {
  std::string text = seed;
  if (text.empty()) text = "x";
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_int_distribution<int> byte(0, 255);
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const size_t at = random() % text.size();
    switch (kind(random)) {
      case 0:
        text[at] = static_cast<char>(byte(random));
        break;
      case 1:
        text.insert(at, "-");
        break;
      case 2:
        text.insert(at, "99999999999");
        break;
      case 3: {  // drop a line
        const size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end - at);
        break;
      }
      case 4: {  // double a line
        const size_t begin = text.rfind('\n', at);
        const size_t from = begin == std::string::npos ? 0 : begin + 1;
        const size_t end = text.find('\n', at);
        text.insert(from, text.substr(from, end == std::string::npos ? std::string::npos : end - from + 1));
        break;
      }
      default:
        text.insert(at, ",\"\\x");
        break;
    }
  }
  return text;
}

}  // namespace qv::fuzz
