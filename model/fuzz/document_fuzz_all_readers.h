// The whole of the document fuzz target's run for one input: the model's readers of documents and
// ".can" files (document_fuzz_entry.h), the measurement libraries' document reader in both flavours,
// and the import library's tree of what it read with every signal's iterators read through. Shared
// by the libFuzzer program and the measurement libraries' replay test, which links both.
#pragma once

#include <string>
#include <vector>

#include <algorithm>
#include <memory>

#include "measlib/krx_reader.h"
#include "measlib/qil_krx_tree.h"
#include "model/document/tests/document_fuzz_entry.h"

namespace qv::fuzz {

struct AllReadersResult {
  DocumentReadResult model;
  bool import_library = false;
  bool splitter = false;
  uint64_t iterated = 0;  // values the tree's iterators delivered
};

// Reads every node of the import library's tree as an outside program would: its values, texts and
// data, its children by index and by vector position, and its iterator to the end (a bounded
// number of values per node).
inline void WalkQilNode(measlib::QilProperty* node, int depth, uint64_t& iterated) {
  if (!node || depth > 12) return;
  uint32_t type = 0;
  uint64_t number = 0;
  double value = 0;
  measlib::QilString text;
  uint32_t size = 0;
  node->GetValue(measlib::kQilUInt64, &number);
  node->GetValue(measlib::kQilFloat64, &value);
  node->GetString(&text);
  if (node->GetDataSize(&size) && size <= 65536) {
    std::vector<unsigned char> data(size);
    node->GetData(data.data(), size, &size);
  }
  const uint32_t item_size = node->GetIteratorItemSize();
  const uint32_t items = node->GetIteratorItemCount();
  if (item_size > 0 && item_size <= 64 && node->RewindIterator()) {
    std::vector<unsigned char> buffer(static_cast<size_t>(item_size) * 256);
    for (uint32_t done = 0; done < items && done < 16384;) {
      const uint32_t count = std::min<uint32_t>(256, items - done);
      if (!node->GetNextIteratorItems(buffer.data(), count)) break;
      done += count;
      iterated += count;
    }
  }
  for (int32_t index = 0; index < 16; ++index) WalkQilNode(node->GetProperty(index, &type), depth + 1, iterated);
  const uint32_t vector_size = node->GetVectorSize();
  for (uint32_t position = 0; position < vector_size && position < 256; ++position)
    WalkQilNode(node->GetVectorItem(position, &type), depth + 1, iterated);
}

inline AllReadersResult RunEveryDocumentReader(const unsigned char* data, size_t size, const std::string& path) {
  AllReadersResult result;
  result.model = RunOneDocumentInput(data, size, path);
  std::vector<measlib::KrxMeasurement> measurements;
  result.import_library = measlib::ReadKrxMeasurements(path, measlib::ReaderFlavour::kImportLibrary, measurements);
  if (!measurements.empty()) {
    std::unique_ptr<measlib::QilProperty> contents = measlib::QilProperty::CreateDetached<measlib::QilProperty>(4, measlib::kQilNode);
    measlib::BuildKoraxTree(contents.get(), measurements, measlib::QilString(path));
    WalkQilNode(contents.get(), 0, result.iterated);
  }
  measurements.clear();
  result.splitter = measlib::ReadKrxMeasurements(path, measlib::ReaderFlavour::kSplitter, measurements);
  return result;
}

}  // namespace qv::fuzz
