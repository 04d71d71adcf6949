// The Kurvoskriber parameter file: the file header, block 1 with the device record and one channel
// record per recorded input, an empty block 2 and the end mark. It carries no measurement data.
#include <string>
#include <vector>

#include "deviceops/paramexport/kurvoskriber_layout.h"
#include "deviceops/paramexport/parameter_export.h"
#include "deviceops/paramexport/parameter_export_internal.h"
#include "model/device/device.h"
#include "platform/safe_file.h"

namespace qv {

namespace {

using detail::Text;

KurvoskriberChannel ChannelOf(const tInput& in) {
  KurvoskriberChannel c;
  c.channel = in.Channel;
  c.raw0 = in.ScaleRaw0;
  c.raw1 = in.ScaleRaw1;
  c.phys0 = in.ScalePhys0;
  c.phys1 = in.ScalePhys1;
  c.minimum = in.Range0;
  c.maximum = in.Range100;
  c.name = Text(in.Name);
  c.unit = Text(in.Unit);
  return c;
}

}  // namespace

bool WriteKurvoskriberFile(const tDevice& device, const std::string& file_name, std::string* error) {
  // The recorded inputs: those with a name and a channel.
  std::vector<const tInput*> channels;
  for (const tInput* in : device.Inputs) {
    if (!in->Name.empty() && in->Channel != 0) channels.push_back(in);
  }
  if (channels.size() > UINT16_MAX) {  // the device record counts them in 16 bits
    if (error) *error = "The device has more channels than a Kurvoskriber file holds (65535).";
    return false;
  }
  const auto count = static_cast<uint16_t>(channels.size());

  std::string bytes;
  ByteWriter out(bytes);
  WriteKurvoskriberHeader(out);
  out.U32(static_cast<uint32_t>(2 + kKurvoskriberDeviceRecordSize + kKurvoskriberChannelRecordSize * count));
  out.U16(1);
  WriteKurvoskriberDeviceRecord(out, Text(device.Port), Text(device.Id), count);
  for (const tInput* in : channels) WriteKurvoskriberChannelRecord(out, ChannelOf(*in));
  out.U32(static_cast<uint32_t>(kKurvoskriberBlock2Size));
  WriteKurvoskriberBlock2(out, std::string(), 0);
  out.U32(0);  // no further block
  return ReplaceFileContents(file_name, bytes, error);
}

}  // namespace qv
