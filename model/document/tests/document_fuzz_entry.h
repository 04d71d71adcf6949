// What the document fuzz target runs for one input, shared by the libFuzzer program (built with clang
// by scripts/fuzz-documents.sh) and by the test that replays seeds and fixed mutations under the
// normal sanitizer build.
//
// The input is written to a file and read by every reader of documents and CAN descriptions: the
// document reader into an empty document, and both ".can" readers. Mutations come from
// tagged_file_fuzz_entry.h (fuzz::Mutate, fuzz::FixChecksum), since both formats are tagged files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/can/can_description.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/document/view_item.h"
#include "model/files/disk_space.h"
#include "model/measurement/measurement.h"
#include "model/tff/tests/tagged_file_fuzz_entry.h"
#include "platform/scoped_override.h"

namespace qv::fuzz {

// Which readers accepted the input.
struct DocumentReadResult {
  bool document = false;
  bool can_file = false;
  bool can_description = false;
};

inline DocumentReadResult ReadAsDocumentAndCanFile(const std::string& path) {
  DocumentReadResult result;
  {
    Document document;
    std::string error;
    result.document = LoadKrxFile(document, path, &error);
  }
  {
    tCanData data;
    TffInfo header;
    std::string error;
    result.can_file = ReadCanDataFile(path, data, &header, 0, 0, &error);
  }
  {
    tCanData data;
    std::string error;
    result.can_description = LoadCanDataDescription(data, path, 0, 0, &error);
  }
  return result;
}

inline void WriteInputFile(const unsigned char* data, size_t size, const std::string& path) {
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
}

inline DocumentReadResult RunOneDocumentInput(const unsigned char* data, size_t size, const std::string& path) {
  WriteInputFile(data, size, path);
  return ReadAsDocumentAndCanFile(path);
}

// ---- seeds ------------------------------------------------------------------------------------

inline Bytes ReadWholeFile(const std::string& path) {
  Bytes bytes;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    unsigned char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(in);
  }
  return bytes;
}

// A measurement with a few samples of two signals in a data file of its own, time stamps, a marker
// and properties, so that the document seeds carry every kind of measurement record.
inline void AddSeedMeasurement(Document& document, const std::string& data_file, const std::string& name,
                               uint32_t rows) {
  tMeasurementNode* m = document.GetMeasurement(document.AddMeasurement(2));
  m->Name = name;
  m->Comment = "seed";
  m->SampleInterval.Set(-3, 1.0);
  m->SampleCount = rows;
  m->StartTime = 46000.5;
  m->Signals[0].Name = "a";
  m->Signals[0].Unit = "V";
  m->Signals[0].DataType = SampleType::U8;
  m->Signals[0].SampleSize = 1;
  m->Signals[1].Name = "b";
  m->Signals[1].DataType = SampleType::I16;
  m->Signals[1].SampleSize = 2;
  m->TimeStamps.SetSize(2);
  m->TimeStamps[0] = {0, 46000.5};
  m->TimeStamps[1] = {rows / 2, 46000.75};
  tSignalMarker marker;
  marker.Id = "M1";
  marker.Signal = 1;
  marker.Position = 2.0;
  marker.Text = "peak";
  m->Markers.push_back(marker);
  m->Properties[tVariant("Operator")] = tVariant("seed");
  m->Properties[tVariant("Gain")] = tVariant::Number(2.5);
  Bytes samples(rows * 3u);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 7);
  if (FILE* out = std::fopen(data_file.c_str(), "wb")) {
    std::fwrite(samples.data(), 1, samples.size(), out);
    std::fclose(out);
  }
  m->Data.DataFileName = data_file;
  m->Data.DataSize = samples.size();
}

// A measurement with a signal of every sample type the rows may hold (the row counter among them)
// and a time-stamp channel, with signal properties, scaling and ranges, a data file of two rows and
// its blocks.
inline void AddEveryTypeMeasurement(Document& document, const std::string& data_file) {
  struct Column {
    uint32_t type, size;
  };
  static constexpr Column kColumns[] = {
      {SampleType::Counter, 0}, {SampleType::U8, 1},     {SampleType::I8, 1},     {SampleType::U16, 2},
      {SampleType::I16, 2},     {SampleType::U32, 4},    {SampleType::I32, 4},    {SampleType::U64, 8},
      {SampleType::I64, 8},     {SampleType::U8Alt, 1},  {SampleType::I8Alt, 1},  {SampleType::Single, 4},
      {SampleType::Double, 8},  {SampleType::Extended, 10}};
  constexpr uint32_t kCount = sizeof kColumns / sizeof kColumns[0];
  tMeasurementNode* m = document.GetMeasurement(document.AddMeasurement(kCount + 1));
  m->Name = "every type";
  m->SampleInterval.Set(-2, 5.0);
  m->SampleCount = 2;
  uint32_t row = 0;
  for (uint32_t i = 0; i < kCount; ++i) {
    tMeasSignal& signal = m->Signals[i];
    signal.Name = "s" + std::to_string(i);
    signal.Unit = "bar";
    signal.DataType = kColumns[i].type;
    signal.SampleSize = kColumns[i].size;
    signal.Factor = 0.5;
    signal.Offset = -1.0;
    signal.Minimum = -10.0;
    signal.Maximum = 10.0;
    signal.Flags = tMeasSignal::kNeverDecreasing;
    row += kColumns[i].size;
  }
  m->Signals[0].Properties[tVariant("Source")] = tVariant("counter");
  tMeasSignal& stamps = m->Signals[kCount];
  stamps.Name = "time";
  stamps.Kind = tMeasSignal::kTimeStampKind;
  stamps.DataType = SampleType::U32;
  stamps.SampleSize = 4;
  row += 4;
  Bytes samples(row * 2u);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 13 + 1);
  if (FILE* out = std::fopen(data_file.c_str(), "wb")) {
    std::fwrite(samples.data(), 1, samples.size(), out);
    std::fclose(out);
  }
  m->Data.DataFileName = data_file;
  m->Data.DataSize = static_cast<uint32_t>(samples.size());
  m->Blocks.SetSize(2);
  m->Blocks[0] = {0, row};
  m->Blocks[1] = {row, row};
}

// Two saved views: the start view (no name) of one panel, and a named one of two panels with a
// second curve and its chart state set.
inline void AddSeedViews(Document& document) {
  tViewSlot slot;
  slot.SignalNumber = 1;
  slot.SignalName = "s1";
  slot.SignalUnit = "bar";
  slot.SlotVisible = 1;
  slot.SlotName = "pressure";
  slot.SlotDigits = 2;
  slot.ValueFactor = 1.0;
  slot.TimeFactor = 1.0;
  slot.Shown = 1;
  slot.CurveColour = 0xFF0000;
  slot.CurveWidth = 2;
  slot.RangeEnd = 10.0;
  slot.RangeKey = "P";
  slot.AxisTitle = "p";
  slot.VisibleTo = 1.0;
  slot.DefaultTo = 1.0;
  tViewItem start;
  start.Panels.push_back({{slot}});
  document.Views.push_back(start);
  tViewItem named;
  named.ViewName = "Pressure";
  tViewSlot second = slot;
  second.SignalNumber = 13;
  second.TimeBaseNumber = 1;
  named.Panels.push_back({{slot, second}});
  named.Panels.push_back({{second}});
  named.ChartStateA = {0x00FF00, 1, 3, 0};
  named.ChartStateB = {0x0000FF, 2, 1, 0};
  named.ChartStateC.SetValidity(4);
  document.Views.push_back(named);
}

// Valid documents and ".can" files to start fuzzing from, written by the program's own writers into
// scratch files below dir and returned as bytes: an empty document, documents of one and of two
// measurements, one of every sample type with document properties and saved views, and ".can"
// files of the main program and of the CAN editor.
inline constexpr size_t kDocumentSeedDocuments = 4;
inline constexpr size_t kDocumentSeedCanFiles = 2;
inline std::vector<Bytes> DocumentSeeds(const std::string& dir) {
  std::vector<Bytes> seeds;
  // Saving asks about the free disk space; the seeds are small.
  ScopedOverride disk(SetDiskQuery, [](const std::string&, DiskFigures& f) {
    f.free_available = f.total = f.total_free = uint64_t(1) << 40;
    f.cluster_size = 1;
    f.sector_size = 512;
    return true;
  });
  const std::string path = dir + "/seed.krx";
  auto save = [&](Document& document) {
    if (SaveToFileDirect(document, path)) seeds.push_back(ReadWholeFile(path));
    std::remove(path.c_str());
  };
  {
    Document document;
    save(document);
  }
  {
    Document document;
    AddSeedMeasurement(document, dir + "/seed1.dat", "first", 8);
    save(document);
  }
  {
    Document document;
    AddSeedMeasurement(document, dir + "/seed1.dat", "first", 4);
    AddSeedMeasurement(document, dir + "/seed2.dat", "second", 6);
    save(document);
  }
  {
    Document document;
    AddEveryTypeMeasurement(document, dir + "/seed3.dat");
    AddSeedMeasurement(document, dir + "/seed1.dat", "second", 2);
    document.Properties[tVariant("Project")] = tVariant("seed");
    AddSeedViews(document);
    save(document);
  }
  std::remove((dir + "/seed1.dat").c_str());
  std::remove((dir + "/seed2.dat").c_str());
  std::remove((dir + "/seed3.dat").c_str());

  tCanData node;
  node.Name = tSimpleString("Engine");
  node.Id = tSimpleString("E1");
  node.Version = {1, 0, 2};
  node.Baudrate = 500000;
  node.Frames.SetSize(2);
  node.Frames[0].Name = tSimpleString("Status");
  node.Frames[0].Identifier = 0x18FF0102;
  node.Frames[0].Length = 8;
  node.Frames[0].Signals.SetSize(2);
  node.Frames[0].Signals[0].Name = tSimpleString("Speed");
  node.Frames[0].Signals[0].Unit = tSimpleString("km/h");
  node.Frames[0].Signals[0].StartBit = 8;
  node.Frames[0].Signals[0].BitLength = 16;
  node.Frames[0].Signals[0].Factor = 0.5;
  node.Frames[0].Signals[1].Name = tSimpleString("Gear");
  node.Frames[0].Signals[1].MpxName = tSimpleString("Mode");
  node.Frames[0].Signals[1].MpxId = 3;
  node.Frames[0].Signals[1].BitLength = 4;
  node.Frames[1].Name = tSimpleString("Empty");
  const std::string can = dir + "/seed.can";
  for (const std::string& createdBy : {CanFileCreatedByMainProgram("V1.0"), std::string("Created by KORAX CAN Editor V2.3")}) {
    if (WriteCanDataFile(can, node, createdBy)) seeds.push_back(ReadWholeFile(can));
    std::remove(can.c_str());
  }
  return seeds;
}

}  // namespace qv::fuzz
