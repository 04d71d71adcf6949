// Replays the document fuzz target's whole run, the measurement libraries' reader with the import
// library's tree and iterators included, over its seed documents and a fixed series of mutations of
// them under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/fuzz/document_fuzz_all_readers.h"
#include "testing/scratch_directory.h"

namespace qv::measlib {

namespace {

TEST(KrxReaderFuzz, SeedDocumentsReadAndMutationsNeverCrash) {
  qv::testing::ScratchDirectory scratch;
  const std::vector<qv::fuzz::Bytes> seeds = qv::fuzz::DocumentSeeds(scratch.path());
  ASSERT_EQ(seeds.size(), qv::fuzz::kDocumentSeedDocuments + qv::fuzz::kDocumentSeedCanFiles);
  const std::string path = scratch.File("input");
  uint64_t iterated = 0;
  for (size_t i = 0; i < qv::fuzz::kDocumentSeedDocuments; ++i) {
    const qv::fuzz::AllReadersResult read = qv::fuzz::RunEveryDocumentReader(seeds[i].data(), seeds[i].size(), path);
    EXPECT_TRUE(read.import_library) << "seed " << i;
    EXPECT_TRUE(read.splitter) << "seed " << i;
    iterated += read.iterated;
  }

  EXPECT_GT(iterated, 0u) << "the tree's iterators delivered nothing";

  std::mt19937 random(20261215);
  int read = 0, inputs = 0;
  for (int round = 0; round < 500; ++round) {
    for (size_t i = 0; i < qv::fuzz::kDocumentSeedDocuments; ++i) {
      const qv::fuzz::Bytes input = qv::fuzz::Mutate(seeds[i], random);
      read += qv::fuzz::RunEveryDocumentReader(input.data(), input.size(), path).import_library;
      ++inputs;
    }
  }
  // Some mutations only change values, so those documents still read; most must be refused.
  EXPECT_GT(read, 0);
  EXPECT_LT(read, inputs);
}

}  // namespace

}  // namespace qv::measlib
