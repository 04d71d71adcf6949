// The CAN description of a parameter set: the device's named inputs as signals that a logger could
// send, four unsigned 16-bit values to a standard-identifier message from 0x300 up, in the ".can"
// file layout that CAN descriptions are read from.
#include <algorithm>
#include <string>
#include <vector>

#include "deviceops/paramexport/parameter_export.h"
#include "deviceops/paramexport/parameter_export_internal.h"
#include "model/can/can_description.h"
#include "model/device/device.h"
#include "model/settings/config.h"
#include "model/tff/file_header.h"

namespace qv {

namespace {

using detail::Text;

// Four 16-bit values fill the eight data bytes of a classic CAN message.
constexpr uint32_t kSignalsPerMessage = 4;
constexpr uint32_t kFirstIdentifier = 0x300;
constexpr uint32_t kBaudrate = 500000;
// Reception and transmission enabled.
constexpr uint8_t kMessageAccess = 3;

// The document's file name without folder, cut at its first ".".
std::string DescriptionName(const tDevice& device) {
  // For "/data/plant.test.krx" the result is "plant". The folder goes first, because a dot in a
  // folder name would otherwise cut the path too early. A document without a file name gives an
  // empty name.
  std::string name = detail::DocumentFileName(device);
  if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  if (const size_t dot = name.find('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

// index_in_message runs from 0 to 3, which puts the start bits at 0, 16, 32 and 48. An input with
// points (0, 10) and (65535, 20) gets factor 10 / 65535 and offset 10.
tCanDataChan SignalOf(const tInput& in, uint32_t index_in_message) {
  const detail::LinearScale scale =
      detail::ScaleFromPoints(in.ScaleRaw0, in.ScalePhys0, in.ScaleRaw1, in.ScalePhys1, in.Unit);
  tCanDataChan signal;
  signal.Name = in.Name;
  signal.StartBit = static_cast<uint8_t>(16 * index_in_message);
  signal.BitLength = 16;
  signal.ByteOrder = 0;
  signal.Format = 0;
  signal.Factor = scale.factor;
  signal.Offset = scale.offset;
  signal.Unit = tSimpleString(scale.unit.c_str(), static_cast<uint32_t>(scale.unit.size()));
  // The limits come from the input's working range and not from its two points, so an input whose
  // points give no usable characteristic still keeps its range.
  signal.Min = in.Range0;
  signal.Max = in.Range100;
  return signal;
}

tCanData DescriptionOf(const tDevice& device, const std::vector<const tInput*>& inputs, const std::string& creator) {
  tCanData data;
  const std::string name = DescriptionName(device);
  data.Name = tSimpleString(name.c_str(), static_cast<uint32_t>(name.size()));
  data.Manufacturer = tSimpleString(kDocumentCompany);
  data.Comment = tSimpleString(creator.c_str(), static_cast<uint32_t>(creator.size()));
  data.Version = {1, 0, 0};
  data.Baudrate = kBaudrate;

  const uint32_t n = static_cast<uint32_t>(inputs.size());
  // Rounds up, so a partly filled last message is counted: 9 inputs give (9 + 3) / 4 = 3 messages,
  // and 8 give exactly 2.
  data.Frames.SetSize((n + kSignalsPerMessage - 1) / kSignalsPerMessage);
  for (uint32_t j = 0; j < data.Frames.size(); ++j) {
    tCanDataFrame& message = data.Frames[j];
    const uint32_t first = j * kSignalsPerMessage;
    // first is below n for each message counted above, so the subtraction cannot wrap. With 9
    // inputs the third message has first = 8, count = 1 and a length of 2 bytes.
    const uint32_t count = std::min(kSignalsPerMessage, n - first);
    message.Name = tSimpleString(("Message" + std::to_string(j + 1)).c_str());
    message.Type = 0;
    message.Identifier = kFirstIdentifier + j;
    message.Length = static_cast<uint8_t>(2 * count);
    message.Access = kMessageAccess;
    message.Signals.SetSize(count);
    for (uint32_t s = 0; s < count; ++s) message.Signals[s] = SignalOf(*inputs[first + s], s);
  }
  return data;
}

}  // namespace

bool WriteCanDescription(const tDevice& device, const std::string& file_name, std::string* error) {
  // Holds borrowed pointers into the device, in list order. The channel number plays no part here,
  // so an input with channel 0 is described too.
  std::vector<const tInput*> named;
  for (const tInput* in : device.Inputs) {
    if (!in->Name.empty()) named.push_back(in);
  }
  // Checked before the writer is called, so an older file of that name stays untouched.
  if (named.empty()) {
    if (error) *error = kNoNamedInputText;
    return false;
  }
  const std::string creator =
      CanFileCreatedByMainProgram(Config.version_text + "." + std::to_string(Config.build));
  // The creator text goes into the file twice: as the description's comment and as the creator in
  // the file header.
  return WriteCanDataFile(file_name, DescriptionOf(device, named, creator), creator, error);
}

}  // namespace qv
