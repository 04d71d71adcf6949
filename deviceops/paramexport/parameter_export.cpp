#include "deviceops/paramexport/parameter_export.h"

#include "deviceops/paramexport/parameter_export_internal.h"
#include "model/device/device.h"
#include "model/document/document.h"

namespace qv {

namespace detail {

LinearScale ScaleFromPoints(double x0, double y0, double x1, double y1, const tSimpleString& unit) {
  LinearScale scale;
  if (x0 != x1 && y0 != y1) {
    scale.factor = (y1 - y0) / (x1 - x0);
    scale.offset = y0 - scale.factor * x0;
    scale.unit = Text(unit);
  }
  return scale;
}

std::string DocumentFileName(const tDevice& device) {
  // Devices hold their document through the interface the model gives them; the document is the
  // one class behind it.
  const auto* document = dynamic_cast<const Document*>(device.Window);
  return document && !document->Untitled ? document->FileName : std::string();
}

}  // namespace detail

bool ExportParameterSet(tDevice& device, const std::string& file_name, int32_t filter_index, std::string* error) {
  // The report and the Kurvoskriber file print the channel numbers given here.
  device.AssignChannels();
  switch (filter_index) {
    case kParameterReport: return WriteParameterReport(device, file_name, error);
    case kParameterCan: return WriteCanDescription(device, file_name, error);
    case kParameterXy: return WriteKurvoskriberFile(device, file_name, error);
    default:
      if (error) *error = "There is no parameter export of file type " + std::to_string(filter_index) + ".";
      return false;
  }
}

}  // namespace qv
