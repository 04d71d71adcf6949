/*
 * Loads a document file into a Document that lives only for the call and adds its measurements to
 * the target one by one. Header and signals are copied before the samples, so a failed sample copy
 * costs only the data. Nothing is added to the target before the load has succeeded.
 */
#include "app/ui/measurement_block_import.h"

#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/files/binary_file.h"
#include "model/files/temporary_file.h"
#include "model/measurement/measurement.h"
#include "platform/ascii_text.h"
#include "platform/paths.h"

namespace qv::app {

bool IsMeasurementBlockFile(const std::string& file_name) {
  const std::string name = FileNamePart(file_name);
  const size_t dot = name.rfind('.');
  // Only the last dot of the bare file name counts: "a.b.KRX" matches, "dir.krx/a" and a plain
  // "krx" do not.
  return dot != std::string::npos && EqualsIgnoreCase(std::string_view(name).substr(dot + 1), "krx");
}

namespace {

// The source's samples into a temporary file of the copy's own; the copy keeps no data file when
// they cannot be read or written.
void CopySamples(const tMeasurement& source, tMeasurement& copy) {
  tBinaryFile input;
  if (source.Data.DataFile().empty() || !input.OpenRead(source.Data.DataFile())) return;
  tTemporaryFile output;
  if (!output.Create()) return;
  input.Seek(static_cast<int32_t>(source.Data.DataOffset), 0);
  if (!input.Ok() || !output.CopyFrom(input, source.Data.DataSize, nullptr) || !output.Close()) return;
  // Reached only when copy and close succeeded; the earlier returns leave copy.Data untouched.
  output.SetKeep(true);
  copy.Data.DataFileName = output.GetName();
  copy.Data.SourceFileName.clear();
  // The new file holds this block alone: 4096 bytes at source offset 512 become 4096 bytes at
  // offset 0.
  copy.Data.DataOffset = 0;
  copy.Data.DataSize = source.Data.DataSize;
  copy.Data.OwnsDataFile = true;
}

}  // namespace

void CopyMeasurementBlocks(const Document& source, Document& target) {
  for (int n = 0;; ++n) {
    const tMeasurementNode* from = n == 0 ? source.GetFirstMeasurement() : source.GetMeasurementByIndex(n);
    if (!from) break;
    TreeNode* node = target.AddMeasurement(0);
    tMeasurementNode* copy = target.GetMeasurement(node);
    if (!copy) continue;
    copy->CopyHeader(*from);
    target.CreateMeasurementSignals(node, static_cast<uint32_t>(from->Signals.size()));
    // Bounded by both lists, since the target may have created fewer signals than asked for.
    for (uint32_t s = 0; s < from->Signals.size() && s < copy->Signals.size(); ++s) copy->Signals[s] = from->Signals[s];
    CopySamples(*from, *copy);
    target.UpdateSubtreeCaptions(node);
    // The document holds what its file does not: closing it asks to save.
    target.MarkModified();
  }
}

bool ImportMeasurementBlocks(Document& target, const std::string& file_name) {
  Document source;
  if (!LoadFromFile(source, file_name)) return false;
  CopyMeasurementBlocks(source, target);
  return true;
}

}  // namespace qv::app
