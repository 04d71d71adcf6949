// Replays the document fuzz target's entry point over its seed files and a fixed series of mutations
// of them, so that every test run also reads a few thousand damaged documents and ".can" files with
// every reader under the sanitizers. The open-ended search is scripts/fuzz-documents.sh.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/document/tests/document_fuzz_entry.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using namespace qv::testing;

TEST(DocumentFuzz, SeedsReadCleanlyAndMutationsNeverCrash) {
  ScratchDirectory scratch;
  const std::vector<fuzz::Bytes> seeds = fuzz::DocumentSeeds(scratch.path());
  ASSERT_EQ(seeds.size(), 5u);
  const std::string path = scratch.File("input");
  // Three documents, then two ".can" files: each read by the readers of its own kind only.
  for (size_t i = 0; i < seeds.size(); ++i) {
    const fuzz::DocumentReadResult read = fuzz::RunOneDocumentInput(seeds[i].data(), seeds[i].size(), path);
    const bool document = i < 3;
    EXPECT_EQ(read.document, document) << "seed " << i;
    EXPECT_EQ(read.can_file, !document) << "seed " << i;
    EXPECT_EQ(read.can_description, !document) << "seed " << i;
  }

  std::mt19937 random(20261214);
  int documents = 0, canFiles = 0;
  int inputs = 0;
  for (int round = 0; round < 600; ++round) {
    for (const fuzz::Bytes& seed : seeds) {
      const fuzz::Bytes input = fuzz::Mutate(seed, random);
      const fuzz::DocumentReadResult read = fuzz::RunOneDocumentInput(input.data(), input.size(), path);
      documents += read.document;
      canFiles += read.can_file;
      ++inputs;
    }
  }
  // Some mutations only change values, so those files still read; most must be refused.
  EXPECT_GT(documents, 0);
  EXPECT_GT(canFiles, 0);
  EXPECT_LT(documents + canFiles, inputs);
}

}  // namespace
}  // namespace qv
