// Test support: reads a written document's measurements back as the measurement import library
// reads them (sorted time stamps, corrected years), for tests of the folders that write documents
// and sit above the measurement libraries. Header only; the test links qil_krx_core.
#pragma once
#include <string>
#include <vector>
#include "measlib/krx_reader.h"

namespace qv::testing {

using ReadBackMeasurement = measlib::KrxMeasurement;
using ReadBackSignal = measlib::KrxSignal;

// False when the import library refuses the document; measurements then holds what it read before.
inline bool ReadBackKrx(const std::string& path, std::vector<ReadBackMeasurement>& measurements) {
  return measlib::ReadKrxMeasurements(path, measlib::ReaderFlavour::kImportLibrary, measurements);
}

}  // namespace qv::testing
