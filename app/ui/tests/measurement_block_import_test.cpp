/*
 * Checks that the measurement blocks of one document can be added to another, each with its
 * header, signals and a sample file of its own. The fixture builds small measurements whose
 * samples lie in scratch files; the tests then import them from a stored document or copy them
 * straight from one in memory. Missing sample data and a missing source file are covered as well.
 */
#include "app/ui/measurement_block_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/files/temporary_file.h"
#include "model/measurement/measurement.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

// A file that cannot be opened reads as an empty string, so comparing with the expected samples
// fails instead of crashing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MeasurementBlockImport : public ::testing::Test {
 protected:
  // Builds a measurement of two signals with one unsigned byte per sample. The text given is the
  // raw content of the data file, and DataSize has to match its length in bytes.
  tMeasurementNode* AddMeasurement(Document& d, const std::string& name, const std::string& samples) {
    tMeasurementNode* m = d.GetMeasurement(d.AddMeasurement(2));
    m->Name = name;
    for (uint32_t s = 0; s < 2; ++s) {
      m->Signals[s].SampleSize = 1;
      m->Signals[s].DataType = SampleType::U8;
      m->Signals[s].Name = name + "_s" + std::to_string(s);
    }
    m->Data.DataFileName = scratch.File(name + ".dat");
    std::ofstream(m->Data.DataFileName, std::ios::binary) << samples;
    m->Data.DataSize = static_cast<uint32_t>(samples.size());
    return m;
  }

  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
};

TEST_F(MeasurementBlockImport, OnlyKrxFilesInAnyCaseImportBlocks) {
  EXPECT_TRUE(IsMeasurementBlockFile("/a/RUN.KRX"));
  EXPECT_TRUE(IsMeasurementBlockFile("run.krx"));
  // Only the extension of the last path part counts, not a folder named like a krx file.
  EXPECT_FALSE(IsMeasurementBlockFile("/a.krx/data.txt"));
  EXPECT_FALSE(IsMeasurementBlockFile("/a/krx"));
}

TEST_F(MeasurementBlockImport, BlocksOfAStoredDocumentArriveWithHeaderSignalsAndTheirOwnSamples) {
  const std::string file = scratch.File("source.krx");
  {
    Document source;
    AddMeasurement(source, "first", "abcdef");
    AddMeasurement(source, "second", "0123456789");
    ASSERT_TRUE(SaveToFileDirect(source, file));
  }
  Document target;
  AddMeasurement(target, "own", "xy");
  ASSERT_TRUE(ImportMeasurementBlocks(target, file));
  // The target's own measurement keeps index 0 and the imported ones follow in source order. Index
  // 2 is checked before both pointers are used.
  ASSERT_NE(target.GetMeasurementByIndex(2), nullptr);
  const tMeasurementNode* first = target.GetMeasurementByIndex(1);
  const tMeasurementNode* second = target.GetMeasurementByIndex(2);
  EXPECT_EQ(first->Name, "first");
  EXPECT_EQ(second->Name, "second");
  ASSERT_EQ(second->Signals.size(), 2u);
  EXPECT_EQ(second->Signals[1].Name, "second_s1");
  EXPECT_TRUE(second->Data.OwnsDataFile);
  // The second block's samples start at 0 in its own file, not behind those of the first block.
  EXPECT_EQ(second->Data.DataOffset, 0u);
  EXPECT_EQ(ReadAll(first->Data.DataFile()), "abcdef");
  EXPECT_EQ(ReadAll(second->Data.DataFile()), "0123456789");
  // The copy does not depend on the source file.
  std::filesystem::remove(file);
  EXPECT_EQ(ReadAll(second->Data.DataFile()), "0123456789");
}

TEST_F(MeasurementBlockImport, UnreadableSamplesGiveBlocksWithoutDataAndAnUnreadableFileAddsNothing) {
  Document source;
  tMeasurementNode* gone = AddMeasurement(source, "gone", "abc");
  // With the samples removed before the copy, the name and both signals still arrive, but the size
  // becomes 0 instead of the 3 bytes the source states.
  std::filesystem::remove(gone->Data.DataFileName);
  Document target;
  CopyMeasurementBlocks(source, target);
  const tMeasurementNode* copy = target.GetFirstMeasurement();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Name, "gone");
  EXPECT_EQ(copy->Signals.size(), 2u);
  EXPECT_TRUE(copy->Data.DataFile().empty());
  EXPECT_EQ(copy->Data.DataSize, 0u);

  Document untouched;
  EXPECT_FALSE(ImportMeasurementBlocks(untouched, scratch.File("missing.krx")));
  EXPECT_EQ(untouched.GetFirstMeasurement(), nullptr);
}

}  // namespace
}  // namespace qv::app
