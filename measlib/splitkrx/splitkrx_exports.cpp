// The exported entries of SplitKrx.so; no exception leaves the module.
#include "measlib/splitkrx/splitkrx.h"

#include "measlib/splitkrx/split_measurement.h"
#include "model/ui/ui_services.h"

#define SPLITKRX_EXPORT extern "C" __attribute__((visibility("default")))

SPLITKRX_EXPORT int32_t Report(const char* settingsPath, const char* measurementPath, uint32_t /*reserved*/) {
  if (!settingsPath || !measurementPath) return 0;
  try {
    return qv::measlib::splitkrx::SplitMeasurementFile(settingsPath, measurementPath);
  } catch (...) {
    return 0;  // memory ran out; the pieces written so far were removed on the way out
  }
}

SPLITKRX_EXPORT void SetReportUserInterface(qv::UserInterface* services) { qv::SetCurrentUserInterface(services); }
