// The documents of the cut table, written by the program's own writer, and the places where they
// are cut: shared by the tests of every reader that must open a cut document as the program does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/document/document_file.h"
#include "model/document/tests/document_test_support.h"
#include "model/measurement/measurement.h"
#include "platform/byte_order.h"
#include "platform/safe_file.h"

namespace qv::testing {

// One document of the table: its measurements' sample type and values, and views as a chart
// leaves them (its font state of 72 mostly-zero bytes, then the pens).
struct Kind {
  const char* what;
  uint32_t measurements;
  bool doubles;  // two double signals, else three 16-bit ones
  bool random;   // else every sample 0
  bool views;
  size_t tail_step = 5;  // of the cuts in the last 110 bytes
};

// What the writer placed where, to compare a cut against.
struct Written {
  struct Block {
    uint32_t start = 0;  // of the rows in the file
    uint32_t size = 0;
    uint32_t row = 0;
  };
  std::vector<Block> blocks;
  std::vector<tViewItem> views;
  Bytes bytes;
};

// The view a chart window stores: a font state laid out as the chart keeps it (height, weight, face
// name, colour, size), the axis and grid pens.
inline tViewItem ChartView(const std::string& name) {
  tViewItem view;
  view.ViewName = name;
  view.Panels.resize(1);
  view.Panels[0].Slots.resize(1);
  view.Panels[0].Slots[0].SignalName = "S1";
  unsigned char* p = view.ChartStateC.Bytes.data();
  std::fill(p, p + tChartStateBytes::kSize, 0);
  StoreLE32(p, static_cast<uint32_t>(-13));
  StoreLE32(p + 16, 400);
  const char face[] = "Sans";
  std::copy(face, face + 4, p + 28);
  view.ChartStateC.SetValidity(9);
  view.ChartStateA = {0x000000, 0, 1, 0};
  view.ChartStateB = {0xC0C0C0, 2, 1, 0};
  return view;
}

// Writes the document of kind through the program's own writer to path, its sample files beside it
// (named by sample_file).
inline Written WriteCutTableDocument(const Kind& kind, const std::string& path,
                                     const std::function<std::string(const std::string&)>& sample_file) {
  Written written;
  Document d;
  std::mt19937 random(7);
  for (uint32_t i = 0; i < kind.measurements; ++i) {
    const uint32_t signals = kind.doubles ? 2 : 3;
    tMeasurementNode& m = *d.GetMeasurement(d.AddMeasurement(signals));
    m.Name = "Run " + std::to_string(i + 1);
    for (tMeasSignal& s : m.Signals) {
      s.DataType = kind.doubles ? SampleType::Double : SampleType::I16;
      s.SampleSize = kind.doubles ? 8 : 2;
    }
    const uint32_t row = signals * (kind.doubles ? 8 : 2);
    m.SampleCount = 150 + 37 * i;
    std::string samples(m.SampleCount * row, '\0');
    if (kind.random) {
      for (char& c : samples) c = static_cast<char>(random() & 0xFF);
    }
    m.Data.DataFileName = sample_file("samples" + std::to_string(i) + ".bin");
    EXPECT_TRUE(ReplaceFileContents(m.Data.DataFileName, samples));
    m.Data.DataSize = static_cast<uint32_t>(samples.size());
    written.blocks.push_back({0, m.Data.DataSize, row});
  }
  if (kind.views) d.Views = {ChartView("first"), ChartView("second")};
  EXPECT_TRUE(SaveToFileDirect(d, path));
  for (uint32_t i = 0; i < kind.measurements; ++i)
    written.blocks[i].start = d.GetMeasurement(d.MeasurementsRoot()->Child(i))->Data.SavedOffset;
  written.views = d.Views;
  written.bytes = ReadFileBytes(path);
  return written;
}


// The cut positions tried: forty spread over the file, the bytes around each block's start, first
// row and end, and every tail_step-th of the file's last 110 bytes (views, settings, end marks).
inline std::set<size_t> CutPositions(const Written& w, size_t tail_step) {
  std::set<size_t> cuts;
  const size_t size = w.bytes.size();
  for (size_t cut = 0; cut < size; cut += size / 40 + 1) cuts.insert(cut);
  for (const Written::Block& b : w.blocks) {
    for (size_t at : {size_t{b.start}, size_t{b.start} + b.row, size_t{b.start} + b.size}) {
      for (size_t d = 0; d <= 3; ++d) {
        if (at >= d) cuts.insert(at - d);
        if (at + d < size) cuts.insert(at + d);
      }
    }
  }
  for (size_t cut = size > 110 ? size - 110 : 0; cut < size; cut += tail_step) cuts.insert(cut);
  return cuts;
}

// The documents of the table: one to three measurements of zero or random samples, with and
// without views.
inline const std::vector<Kind>& CutTableKinds() {
  static const std::vector<Kind> kinds = {
      {"one measurement of 16-bit zeros", 1, false, false, false},
      {"one measurement of random 16-bit samples with views", 1, false, true, true},
      {"two measurements of zero doubles with views", 2, true, false, true},
      {"three measurements of random doubles with views", 3, true, true, true},
      // Every cut inside the views' font states.
      {"three measurements of 16-bit zeros with views", 3, false, false, true, 1},
  };
  return kinds;
}

}  // namespace qv::testing
