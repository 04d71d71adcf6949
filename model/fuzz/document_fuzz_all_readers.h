// The whole of the document fuzz target's run for one input: the model's readers of documents and
// ".can" files (document_fuzz_entry.h) and the measurement libraries' document reader in both
// flavours. Shared by the libFuzzer program and the measurement libraries' replay test, which links
// both.
#pragma once

#include <string>
#include <vector>

#include "measlib/krx_reader.h"
#include "model/document/tests/document_fuzz_entry.h"

namespace qv::fuzz {

struct AllReadersResult {
  DocumentReadResult model;
  bool import_library = false;
  bool splitter = false;
};

inline AllReadersResult RunEveryDocumentReader(const unsigned char* data, size_t size, const std::string& path) {
  AllReadersResult result;
  result.model = RunOneDocumentInput(data, size, path);
  std::vector<measlib::tMeasurement> measurements;
  result.import_library = measlib::ReadKrxMeasurements(path, measlib::ReaderFlavour::kImportLibrary, measurements);
  measurements.clear();
  result.splitter = measlib::ReadKrxMeasurements(path, measlib::ReaderFlavour::kSplitter, measurements);
  return result;
}

}  // namespace qv::fuzz
