/*
 * Writes raw samples to a scratch file, describes them in a document's measurement, saves that
 * document in the same folder and returns its absolute path.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/measurement/measurement.h"
#include "platform/paths.h"
#include "testing/scratch_directory.h"

namespace qv::app::testing_support {

// A saved document in folder holding one measurement of 100 records of a time and a speed.
inline std::string SavedMeasurementDocument(const testing::ScratchDirectory& folder) {
  const std::string data = folder.File("records.bin");
  {
    // Leaving this block flushes and closes the stream, so the samples are complete before the
    // save.
    std::ofstream out(data, std::ios::binary);
    for (uint16_t r = 0; r < 100; ++r) {
      const uint16_t speed = static_cast<uint16_t>(50 + r);
      out.write(reinterpret_cast<const char*>(&speed), 2);
    }
  }
  Document document;
  tMeasurementNode* m = document.GetMeasurement(document.AddMeasurement(2));
  m->Signals[0].Name = "t";
  m->Signals[0].Unit = "s";
  m->Signals[0].DataType = SampleType::Counter;
  // The counter takes no bytes, so 100 records of one two-byte speed give the DataSize of 200.
  m->Signals[0].SampleSize = 0;
  m->Signals[0].ScalePoints[2] = 0.1;
  m->Signals[1].Name = "v";
  m->Signals[1].Unit = "km/h";
  m->SampleCount = 100;
  m->Data.DataFileName = data;
  m->Data.DataSize = 200;
  const std::string file = AbsolutePath(folder.File("run.krx"));
  // A failed save marks the test failed, yet the path is still returned.
  EXPECT_TRUE(SaveToFile(document, file, true));
  return file;
}

}  // namespace qv::app::testing_support
