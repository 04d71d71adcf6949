// The parameter document a logger keeps from its programming, for read-out tests: an "MX40R" device
// of the driver lists with the analog inputs "oil", "p_hy" and "temp", the first two recorded fast
// and the third slow, as the bytes of a ".krx" document.
#pragma once

#include <string>

#include "model/device/device.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/driver/add_device.h"
#include "model/driver/driver_directory.h"
#include "platform/safe_file.h"

namespace qv::testing {

// The document's bytes, written through the file; false, with the reason in error, when the device
// cannot be made or the file cannot be written or read.
inline bool LoggerParameterDocument(const DriverDirectory& drivers, const std::string& file, std::string& bytes,
                                    std::string* error = nullptr) {
  Document parameters;
  TreeNode* node = AddDevice(parameters, drivers, "MX40R", error);
  if (!node) return false;
  tDevice& device = *parameters.GetDevice(node);
  const char* names[] = {"oil", "p_hy", "temp"};
  for (size_t i = 0; i < 3; ++i) device.AnalogIn[i].Name = tSimpleString(names[i]);
  device.Record.FastRec.clear();
  device.Record.SlowRec.clear();
  for (const char* name : {"oil", "p_hy"}) device.Record.FastRec.emplace_back().Source = tSimpleString(name);
  device.Record.SlowRec.emplace_back().Source = tSimpleString("temp");
  device.UpdateInputList();
  device.UpdateOutputList();
  device.UpdateInputNames();
  device.AssignChannels();
  return SaveToFileDirect(parameters, file, error) && ReadWholeFile(file, bytes, error);
}

}  // namespace qv::testing
