// Test support: a measurement with its sample records in a real data file, built column by column,
// and the file and read window the chart reads it through.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chartwin/data/chart_file_access.h"
#include "model/document/document.h"
#include "model/measurement/measurement.h"
#include "platform/byte_order.h"

namespace qv::chartwin::test {

struct Column {
  Column() = default;
  Column(std::string n, uint32_t t, uint32_t s, std::function<double(uint32_t)> r)
      : name(std::move(n)), type(t), size(s), raw(std::move(r)) {}
  // The two-point scaling that makes a stored value v the physical value factor * v.
  Column& Scale(double f) {
    points[2] = f;
    return *this;
  }

  std::string name;
  uint32_t type = SampleType::U16;
  uint32_t size = 2;
  std::function<double(uint32_t row)> raw;  // the stored value of each row
  uint32_t kind = 0;
  uint32_t flags = 0;
  double factor = 1, offset = 0;
  // Two-point scaling: physical 1, stored 1, physical 2, stored 2.
  double points[4] = {0, 0, 1, 1};
  std::string unit;
};

inline void StoreRaw(uint8_t* at, uint32_t type, double v) {
  switch (type) {
    case SampleType::U8: at[0] = static_cast<uint8_t>(v); break;
    case SampleType::U16: StoreLE16(at, static_cast<uint16_t>(v)); break;
    case SampleType::I16: StoreLE16(at, static_cast<uint16_t>(static_cast<int16_t>(v))); break;
    case SampleType::U32: StoreLE32(at, static_cast<uint32_t>(v)); break;
    case SampleType::I32: StoreLE32(at, static_cast<uint32_t>(static_cast<int32_t>(v))); break;
    case SampleType::Single: StoreLEFloat(at, static_cast<float>(v)); break;
    case SampleType::Double: StoreLEDouble(at, v); break;
    default: break;
  }
}

// A measurement of `rows` records of the columns, whose data file holds `lead` bytes of other content
// and then the records; only the first rows_in_file of them when that is given.
class RecordFile {
 public:
  RecordFile(const std::string& path, std::vector<Column> columns, uint32_t rows, uint32_t lead = 100,
             uint32_t rows_in_file = UINT32_MAX)
      : path_(path), columns_(std::move(columns)) {
    measurement.Signals.SetSize(columns_.size());
    uint32_t row_size = 0;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Column& c = columns_[i];
      tMeasSignal& s = measurement.Signals[i];
      s.Name = c.name;
      s.DataType = c.type;
      s.SampleSize = c.size;
      s.Kind = c.kind;
      s.Flags = c.flags;
      s.Factor = c.factor;
      s.Offset = c.offset;
      s.Unit = c.unit;
      std::memcpy(s.ScalePoints, c.points, sizeof c.points);
      s.Number = static_cast<uint32_t>(i);
      row_size += c.size;
    }
    measurement.SampleCount = rows;
    measurement.Data.DataOffset = lead;
    measurement.Data.DataSize = row_size * rows;
    measurement.Data.DataFileName = path;
    std::vector<uint8_t> bytes(lead, 0xEE);
    const uint32_t written = rows_in_file == UINT32_MAX ? rows : rows_in_file;
    for (uint32_t r = 0; r < written; ++r) {
      std::vector<uint8_t> row(row_size, 0);
      uint32_t at = 0;
      for (const Column& c : columns_) {
        if (c.size > 0 && c.raw) StoreRaw(row.data() + at, c.type, c.raw(r));
        at += c.size;
      }
      bytes.insert(bytes.end(), row.begin(), row.end());
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }

  // Opens the file and a window over the measurement's records.
  bool Open() {
    if (!file.Open(path_)) return false;
    const int64_t start = measurement.Data.DataOffset;
    return cache.Open(&file, start, start + measurement.Data.DataSize);
  }

  tMeasurement measurement;
  tFastBinaryInputFile file;
  tInputFileCache cache;

 private:
  std::string path_;
  std::vector<Column> columns_;
};

// Adds a measurement to the document that shows the given one: its signals, its sample count, ten
// samples a second and its records where that measurement has them (the data file stays the caller's).
inline tMeasurementNode* AddShownMeasurement(Document& document, const tMeasurement& shown) {
  tMeasurementNode* m = document.GetMeasurement(document.AddMeasurement(0));
  m->Signals.SetSize(shown.Signals.size());
  for (size_t i = 0; i < m->Signals.size(); ++i) m->Signals[i] = shown.Signals[i];
  m->SampleCount = shown.SampleCount;
  m->SampleInterval.SetReciprocal(0, 10);
  m->Data.DataFileName = shown.Data.DataFileName;
  m->Data.DataOffset = shown.Data.DataOffset;
  m->Data.DataSize = shown.Data.DataSize;
  return m;
}

}  // namespace qv::chartwin::test
