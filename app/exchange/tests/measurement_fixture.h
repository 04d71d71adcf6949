// Test support for the exchange tests: measurements whose sample records lie in real files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/files/temporary_file.h"
#include "model/measurement/measurement.h"
#include "platform/byte_order.h"
#include "platform/safe_file.h"
#include "testing/scratch_directory.h"

namespace qv::app::fixture {

inline tMeasSignal Signal(const std::string& name, const std::string& unit, uint32_t type, uint32_t size,
                          uint32_t kind = 0) {
  tMeasSignal s;
  s.Name = name;
  s.Unit = unit;
  s.DataType = type;
  s.SampleSize = size;
  s.Kind = kind;
  return s;
}

// The computed time signal every measurement of a logger starts with.
inline tMeasSignal TimeSignal() {
  tMeasSignal s = Signal("Time", "s", SampleType::Counter, 0, 1);
  s.Flags = 0x6;
  return s;
}

// Builds sample records field by field.
class Records {
 public:
  Records& U8(uint8_t v) { return Add(&v, 1); }
  Records& I8(int8_t v) { return Add(&v, 1); }
  Records& U16(uint16_t v) {
    unsigned char b[2];
    StoreLE16(b, v);
    return Add(b, 2);
  }
  Records& I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
  Records& U32(uint32_t v) {
    unsigned char b[4];
    StoreLE32(b, v);
    return Add(b, 4);
  }
  Records& F32(float v) {
    unsigned char b[4];
    StoreLEFloat(b, v);
    return Add(b, 4);
  }
  Records& F64(double v) {
    unsigned char b[8];
    StoreLEDouble(b, v);
    return Add(b, 8);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  Records& Add(const void* p, size_t n) {
    bytes_.append(static_cast<const char*>(p), n);
    return *this;
  }
  std::string bytes_;
};

// A measurement with the given signals whose data block (the records) lies in a file at an offset
// behind some other bytes, as in a document.
inline std::unique_ptr<tMeasurement> MakeMeasurement(const std::string& data_file, std::vector<tMeasSignal> signals,
                                                     const std::string& records, double interval_ms = 1.0,
                                                     uint32_t offset = 100) {
  auto m = std::make_unique<tMeasurement>();
  m->Name = std::filesystem::path(data_file).stem().string();
  m->SampleInterval.Set(-3, interval_ms);
  m->Signals.SetSize(signals.size());
  for (size_t j = 0; j < signals.size(); ++j) {
    m->Signals[j] = signals[j];
    m->Signals[j].Number = static_cast<uint32_t>(j);
  }
  std::string file(offset, 'x');
  file += records;
  file += "trailing bytes of the document";
  EXPECT_TRUE(ReplaceFileContents(data_file, file));
  m->Data.DataFileName = data_file;
  m->Data.DataOffset = offset;
  m->Data.DataSize = static_cast<uint32_t>(records.size());
  const uint64_t row = m->RowSize();
  m->SampleCount = row == 0 ? 0 : static_cast<uint32_t>(records.size() / row);
  return m;
}

inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
  return bytes;
}

// Names in a folder, hidden ones (unfinished replacements) included.
inline std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qv::app::fixture
