// The exported entries of SplitKrx.so; no exception leaves the module.
#include "measlib/splitkrx/splitkrx.h"

#include "measlib/splitkrx/split_measurement.h"
#include "model/ui/ui_services.h"

#define SPLITKRX_EXPORT extern "C" __attribute__((visibility("default")))

SPLITKRX_EXPORT int32_t Report(const char* settings_path, const char* measurement_path, uint32_t /*reserved*/) {
  if (!settings_path || !measurement_path) return 0;
  try {
    return qv::measlib::splitkrx::SplitMeasurementFile(settings_path, measurement_path);
  } catch (...) {
    return 0;  // memory ran out; the pieces written so far were removed on the way out
  }
}

SPLITKRX_EXPORT void SetReportUserInterface(qv::UserInterface* services) { qv::SetCurrentUserInterface(services); }
