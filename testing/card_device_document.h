// Test support: a card logger ("VOXL1") in the driver lists of a fake device manager, and the
// document of such a device with named inputs and its recording lists, as the configuration that a
// card carries embedded. Header only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/devicerecord/document_devices.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/driver/add_device.h"
#include "model/driver/driver_directory.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/fake_device_manager_client.h"
#include "testing/scratch_directory.h"

namespace qv::testing {

// Four analog inputs (channels 0x20 up), two digital inputs and 16 virtual channels from 0x8000 for
// the signals that need a channel of their own (a digital input counting in mode 1, calculations).
inline std::string CardLoggerDescription() {
  std::string text =
      "[Info]\nId=VOXL1\nDriver=VOXL1\n[English]\nShortName=VOXL1\nLongName=Card Logger\n[Properties]\n"
      "VirtualSignalBaseAddress=32768\nVirtualSignalCount=16\nAnalogInCount=4\n";
  for (int i = 0; i < 4; ++i)
    text += "AnalogIn" + std::to_string(i) + "=" + std::to_string(0x20 + i) + ",unused,0,0,65535,10,0,0,100,10,3,0,100\n";
  return text + "TrigCount=2\nDigitalInCount=2\nDigitalIn0=96,,,,,,,,,,,0xFFFF,,,,,,0.5,\nDigitalIn1=97,,,,,,,,,,,100,,,,,,2.5,\n";
}

// The drivers with the card logger, and the document hooks that let documents hold its devices,
// for the life of the object.
class CardLoggerDrivers {
 public:
  CardLoggerDrivers() {
    fake_.AddDriverText(scratch_.File("voxl1.dat"), CardLoggerDescription());
    drivers_.ReadDriverList();
    hooks_.emplace(drivers_);
  }
  DriverDirectory& drivers() { return drivers_; }

  // A document with one card logger: analog inputs named by analog (the first ones), digital input 0
  // named "speed" in mode 1, the recording lists by name.
  std::unique_ptr<Document> MakeDocument(const std::vector<std::string>& analog, const std::vector<std::string>& fast,
                                         const std::vector<std::string>& slow) {
    auto document = std::make_unique<Document>();
    TreeNode* node = AddDevice(*document, drivers_, "VOXL1");
    if (!node) return nullptr;
    tDevice& device = *document->GetDevice(node);
    device.SampleCounter.TimeBase.Set(-2, 1.0);  // 10 ms
    for (size_t i = 0; i < analog.size() && i < device.AnalogIn.size(); ++i) {
      device.AnalogIn[i].Name = tSimpleString(analog[i].c_str());
      device.AnalogIn[i].ScalePhys0 = 0.0, device.AnalogIn[i].ScaleRaw0 = 0.0;
      device.AnalogIn[i].ScalePhys1 = 10.0 * double(i + 1), device.AnalogIn[i].ScaleRaw1 = 65535.0;
      device.AnalogIn[i].Unit = tSimpleString("bar");
    }
    device.DigitalIn[0].Name = tSimpleString("speed");
    device.DigitalIn[0].Mode = 1;
    device.Record.FastRec.clear();
    device.Record.SlowRec.clear();
    for (const std::string& name : fast) device.Record.FastRec.emplace_back().Source = tSimpleString(name.c_str());
    for (const std::string& name : slow) device.Record.SlowRec.emplace_back().Source = tSimpleString(name.c_str());
    device.UpdateInputList();
    device.UpdateOutputList();
    device.UpdateInputNames();
    device.AssignChannels();
    return document;
  }

  // The bytes of the document as a ".krx" file.
  std::string DocumentBytes(Document& document) {
    const std::string path = scratch_.File("embedded.krx");
    std::string bytes;
    if (!SaveToFileDirect(document, path) || !ReadWholeFile(path, bytes)) return {};
    return bytes;
  }

 private:
  ScratchDirectory scratch_;
  FakeDeviceManagerClient fake_;
  DriverDirectory drivers_{&fake_};
  std::optional<DocumentDevicesScope> hooks_;
};

}  // namespace qv::testing
