// The fuzz entry point of the text measurement import: the input, held in a memory file, is read as
// a column text, then imported into a document. Whatever the bytes, the reader must agree with itself
// (every sample it counted comes back on the walk through the data, twice) and the import must add a
// measurement exactly when the reader accepts the file, with one signal a column (less the computed
// time column) and data for every sample. Shared by the libFuzzer program (app/exchange/fuzz) and the
// replay test.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/exchange/text_measurement.h"
#include "model/document/document.h"
#include "model/measurement/measurement.h"
#include "testing/memory_file.h"

namespace qv::fuzz {

inline void RunTextImportInput(const uint8_t* data, size_t size) {
  static testing::MemoryFile input("qv_text_import_fuzz");
  if (!input.Assign(std::string_view(reinterpret_cast<const char*>(data), size))) return;
  const std::string path = input.path();
  bool opened = false;
  size_t columns = 0;
  uint64_t samples = 0;
  {
    app::TTextMeasurement reader;
    opened = reader.Open(path);
    if (opened) {
      columns = reader.Columns().size();
      samples = reader.SampleCount();
      if (columns < 2 || samples == 0 || reader.FirstDataLine() >= reader.LineCount()) std::abort();
      for (int pass = 0; pass < 2; ++pass) {
        uint64_t rows = 0;
        while (reader.ReadNextRow()) ++rows;
        if (rows != samples) std::abort();  // the walk disagrees with the count
        if (!reader.RewindToData()) std::abort();
      }
    }
  }
  Document document;
  const bool imported = app::ImportTextMeasurement(document, path);
  const tMeasurementNode* m = document.GetFirstMeasurement();
  if (imported != opened || (m != nullptr) != imported) std::abort();
  if (imported) {
    if (m->Signals.size() != columns || m->SampleCount != samples) std::abort();
    size_t stored = 0;
    for (const tMeasSignal& signal : m->Signals) stored += signal.SampleSize;
    if (m->Data.DataSize != stored * samples) std::abort();
  }
}

}  // namespace qv::fuzz
