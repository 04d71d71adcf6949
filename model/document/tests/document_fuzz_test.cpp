// Replays the document fuzz target's entry point over its seed files and a fixed series of mutations
// of them, so that every test run also reads a few thousand damaged documents and ".can" files with
// every reader under the sanitizers. The open-ended search is scripts/fuzz-documents.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/document/tests/document_fuzz_entry.h"
#include "model/tff/tests/tagged_file_test_support.h"
#include "testing/libfuzzer_search.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using namespace qv::testing;

TEST(DocumentFuzz, SeedsReadCleanlyAndMutationsNeverCrash) {
  ScratchDirectory scratch;
  const std::vector<fuzz::Bytes> seeds = fuzz::DocumentSeeds(scratch.path());
  ASSERT_EQ(seeds.size(), fuzz::kDocumentSeedDocuments + fuzz::kDocumentSeedCanFiles);
  const std::string path = scratch.File("input");
  // The documents, then the ".can" files: each read by the readers of its own kind only.
  for (size_t i = 0; i < seeds.size(); ++i) {
    const fuzz::DocumentReadResult read = fuzz::RunOneDocumentInput(seeds[i].data(), seeds[i].size(), path);
    const bool document = i < fuzz::kDocumentSeedDocuments;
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

// Inputs kept because a reader once took them wrongly: ".can" files with unknown field ids or shifted
// records. Every reader refuses each of them.
TEST(DocumentFuzz, KeptInputsAreRefusedByEveryReader) {
  ScratchDirectory scratch;
  const std::string path = scratch.File("input");
  size_t replayed = 0;
  for (const char* folder : {"/model/can/tests/data", "/model/document/tests/data"}) {
    const std::filesystem::path data = std::string(QV_SOURCE_DIR) + folder;
    if (!std::filesystem::is_directory(data)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
      // The search's own folder (document/) holds inputs that read cleanly as well.
      if (!entry.is_regular_file()) continue;
      const fuzz::Bytes input = ReadFileBytes(entry.path().string());
      const fuzz::DocumentReadResult read = fuzz::RunOneDocumentInput(input.data(), input.size(), path);
      EXPECT_FALSE(read.document || read.can_file || read.can_description) << entry.path();
      ++replayed;
    }
  }
  EXPECT_GE(replayed, 7u);
}

// Documents cut at every offset either open what they hold or are refused; nothing else happens.
TEST(DocumentFuzz, DocumentsCutAtEveryOffsetReadCleanly) {
  ScratchDirectory scratch;
  const std::vector<fuzz::Bytes> seeds = fuzz::DocumentSeeds(scratch.path());
  const std::string path = scratch.File("input");
  int opened = 0;
  for (size_t i = 0; i < fuzz::kDocumentSeedDocuments; ++i) {
    for (size_t cut = 0; cut < seeds[i].size(); ++cut) {
      opened += fuzz::RunOneDocumentInput(seeds[i].data(), cut, path).document;
    }
  }
  EXPECT_GT(opened, 0);
}

// The open-ended search: scripts/fuzz-documents.sh builds the libFuzzer target with clang and runs it
// from the seeds for a bounded time. It is not part of the main build, so this is also what keeps its
// project building.
TEST(DocumentFuzz, LibFuzzerSearchesForABoundedTime) {
  RunLibFuzzerSearch(QV_SOURCE_DIR, QV_BUILD_DIR, "fuzz-documents.sh", 10);
}

}  // namespace
}  // namespace qv
