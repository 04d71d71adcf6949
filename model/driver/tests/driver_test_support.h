// Test support for the driver room: a document with a driver directory over the fake client, and
// descriptions written as text into a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/device/device.h"
#include "model/document/document.h"
#include "model/driver/add_device.h"
#include "model/driver/driver_directory.h"
#include "testing/fake_device_manager_client.h"
#include "testing/scratch_directory.h"

namespace qv::testing {

// The characters of a fixed-size string of the document model.
inline std::string SimpleText(const tSimpleString& s) { return std::string(s.text(), s.length()); }

// The description of a driver with that Id: its "Info" and language sections, then the
// "Properties" lines given.
inline std::string Description(const std::string& id, const std::string& properties, const std::string& driver = "F6",
                               const std::string& long_name = "") {
  return "[Info]\nId=" + id + "\nDriver=" + driver + "\n[English]\nShortName=" + id + "\nLongName=" +
         (long_name.empty() ? id + " Logger" : long_name) + "\n[Properties]\n" + properties;
}

class DriverFixture : public ::testing::Test {
 protected:
  // Adds a driver whose description is the text; returns its number.
  uint32_t AddDriver(const std::string& text) {
    return client.AddDriverText(scratch.File("driver" + std::to_string(++files_) + ".dat"), text);
  }
  // Reads the driver list after the drivers were added.
  void ReadDrivers() { drivers.ReadDriverList(); }
  // A device of the driver whose Properties are given; null when refused.
  tDevice* Build(const std::string& properties, const std::string& driver = "F6") {
    const std::string id = "DRV" + std::to_string(files_ + 1);
    AddDriver(Description(id, properties, driver));
    ReadDrivers();
    TreeNode* node = AddDevice(doc, drivers, id, &error);
    return node ? doc.GetDevice(node) : nullptr;
  }

  ScratchDirectory scratch;
  FakeDeviceManagerClient client;
  DriverDirectory drivers{&client};
  Document doc;
  std::string error;

 private:
  int files_ = 0;
};

}  // namespace qv::testing
