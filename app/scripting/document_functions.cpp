#include "app/scripting/document_functions.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "app/exchange/export_writers.h"
#include "app/scripting/host_module.h"
#include "app/scripting/measurement_rows.h"
#include "model/calc/calc_run.h"
#include "model/document/document_file.h"
#include "model/ui/ui_services.h"
#include "platform/memory_status.h"

namespace qv::app {
namespace {

ScriptDocumentHost*& InstalledHost() {
  static ScriptDocumentHost* host = nullptr;
  return host;
}

// The measurements of the document: the measurement nodes under its measurement root, in tree
// order.
std::vector<tMeasurementNode*> Measurements(const Document& document) {
  std::vector<tMeasurementNode*> list;
  TreeNode* root = document.MeasurementsRoot();
  if (!root) return list;
  for (size_t i = 0; i < root->ChildCount(); ++i)
    if (auto* m = dynamic_cast<tMeasurementNode*>(root->Child(i)->Data())) list.push_back(m);
  return list;
}

Document* Active() {
  ScriptDocumentHost* host = InstalledHost();
  return host ? host->ActiveDocument() : nullptr;
}

// Measurement m (argument 0) of the active document; null without a document or for an index out
// of range (negative indices included).
tMeasurementNode* ActiveMeasurement(HostCall& call, Document** document = nullptr) {
  Document* active = Active();
  if (!active) return nullptr;
  std::vector<tMeasurementNode*> list = Measurements(*active);
  const uint32_t m = call.Index(0);
  if (m >= list.size()) return nullptr;
  if (document) *document = active;
  return list[m];
}

// Returns the old value of the key (the number 0 when missing or without value) and, when the
// value argument is given, stores it.
void ExchangeVariable(HostCall& call, tVariantMap& map, uint32_t key_argument) {
  const tVariant key = ScriptValueToVariant(call.Argument(key_argument));
  call.SetValue(VariantToScriptValue(FindVariant(map, key)));
  if (call.Has(key_argument + 1)) map[key] = ScriptValueToVariant(call.Argument(key_argument + 1));
}

// 0: closes the main window; with exactly one argument every document is first saved (flag true)
// and marked unmodified, so that no question stops the closing.
void CloseProgram(HostCall& call) {
  ScriptDocumentHost* host = InstalledHost();
  if (!host) return;
  if (call.Count() == 1) {
    const bool save = call.Flag(0);
    for (Document* document : host->DocumentWindows()) {
      if (save) host->SaveDocument(*document);
      document->Modified = 0;
    }
  }
  host->CloseMainWindow();
}

// 1: opens a document and returns its window's handle.
void OpenDocument(HostCall& call) {
  ScriptDocumentHost* host = InstalledHost();
  if (!host) return;
  const std::string name = call.Text(0);
  const bool reuse = call.Count() >= 2 ? call.Flag(1) : true;
  Document* document = host->OpenDocument(name, reuse);
  if (!document) {
    call.SetNumber(0);
    return;
  }
  call.SetHandle(document);
  // A new document opened by name alone gets its device from the user.
  if (call.Count() < 2 && name.empty() && Measurements(*document).empty()) host->AddDevice();
}

// 2: closes the active document window; with an argument a modified document is first saved (flag
// true) and marked unmodified.
void CloseDocument(HostCall& call) {
  ScriptDocumentHost* host = InstalledHost();
  Document* document = host ? host->ActiveDocument() : nullptr;
  if (!document) return;
  if (call.Has(0) && document->Modified) {
    if (call.Flag(0)) host->SaveDocument(*document);
    document->Modified = 0;
  }
  host->CloseDocumentWindow(*document);
}

// 3: brings the window of the handle to the top when it is an open document window; returns the
// active window's handle.
void BringToTop(HostCall& call) {
  ScriptDocumentHost* host = InstalledHost();
  if (!host) return;
  if (Document* wanted = call.Handle<Document>(0)) {
    const std::vector<Document*> open = host->DocumentWindows();
    if (std::find(open.begin(), open.end(), wanted) != open.end()) host->BringToTop(*wanted);
  }
  call.SetHandle(host->ActiveDocument());
}

// 4: the number of measurements.
void MeasurementCount(HostCall& call) {
  if (Document* document = Active()) call.SetNumber(static_cast<double>(Measurements(*document).size()));
}

// Stores the text in the field of the document; a change makes the document modified, so that
// closing it asks to save. True when the text changed.
bool StoreText(Document& document, std::string& field, std::string text) {
  if (field == text) return false;
  field = std::move(text);
  document.MarkModified();
  return true;
}

// 5: the measurement's name; with a text the name is set and its node caption follows.
void MeasurementName(HostCall& call) {
  Document* document = nullptr;
  tMeasurementNode* m = ActiveMeasurement(call, &document);
  if (!m) return;
  call.SetSuiteText(m->Name);
  if (call.Has(1) && StoreText(*document, m->Name, call.SuiteText(1))) document->UpdateNodeCaption(m->Node);
}

// 6: the measurement's comment; with a text it is set.
void MeasurementComment(HostCall& call) {
  Document* document = nullptr;
  tMeasurementNode* m = ActiveMeasurement(call, &document);
  if (!m) return;
  call.SetSuiteText(m->Comment);
  if (call.Has(1)) StoreText(*document, m->Comment, call.SuiteText(1));
}

// 7: exports the measurement; the format only with exactly three arguments.
void ExportMeasurement(HostCall& call) {
  tMeasurementNode* m = ActiveMeasurement(call);
  if (!m) return;
  const int32_t format = call.Count() == 3 ? call.Integer(2) : 0;
  if (format < 0 || format >= kScriptExportFormats) return;
  // The formats 0, 1 and 2 are the export dialog's filters 1, 2 and 3.
  call.SetNumber(WriteExportFile(m, call.Text(1), format + kExportText) ? 1 : 0);
}

// 8: runs the rule file on the measurement; its error number (0 when a measurement was added).
void CalculateMeasurement(HostCall& call) {
  Document* document = nullptr;
  tMeasurementNode* m = ActiveMeasurement(call, &document);
  if (!m) return;
  call.SetNumber(qv::CalculateMeasurement(*document, call.Text(1), m));
}

// 9: deletes the measurement without asking; nothing while a chart window is open on the document
// (its first measurement records the window), which shows the measurements.
void DeleteMeasurement(HostCall& call) {
  Document* document = nullptr;
  tMeasurementNode* m = ActiveMeasurement(call, &document);
  if (m == nullptr) return;
  const tMeasurementNode* first = document->GetFirstMeasurement();
  if (first != nullptr && first->ChartWindow != nullptr) return;
  document->DeleteItem(m->Node, true);
}

// 11: the modified flag (0 or 1) as it was; with an argument it is set to the argument's truth.
void ModifiedFlag(HostCall& call) {
  Document* document = Active();
  if (!document) return;
  call.SetNumber(document->Modified ? 1 : 0);
  if (call.Has(0)) document->Modified = call.Flag(0) ? 1 : 0;
}

// Writes the document with its measurements to the file safely; the document keeps its file and
// modified flag. Measurements that read their samples from the file replaced (a copy written over the
// document's own file) read them from where the new file holds them.
bool SaveCopy(Document& document, const std::string& file_name) {
  // Over the document's own file that ended early only when the user agrees.
  if (AskBeforeWritingOverCutFile(document, file_name, CutFileChoice::YesNo) != IDYES) return false;
  std::vector<tMeasurementNode*> replaced;
  for (tMeasurementNode* m : Measurements(document)) {
    std::error_code error;
    if (std::filesystem::equivalent(m->Data.DataFile(), file_name, error)) replaced.push_back(m);
  }
  if (!qv::SaveToFile(document, file_name, true)) return false;
  for (tMeasurementNode* m : replaced)
    if (m->Data.SavedOffset != 0) m->Data.DataOffset = m->Data.SavedOffset;
  return true;
}

// 17: saves the active document (1 when saved); with a file name, writes a copy to that file.
void SaveDocument(HostCall& call) {
  ScriptDocumentHost* host = InstalledHost();
  Document* document = host ? host->ActiveDocument() : nullptr;
  if (!document) return;
  const bool saved = call.Has(0) ? SaveCopy(*document, call.Text(0)) : host->SaveDocument(*document);
  call.SetNumber(saved ? 1 : 0);
}

// 18: appends an empty measurement.
void AddMeasurement(HostCall&) {
  Document* document = Active();
  if (!document) return;
  TreeNode* node = document->AddMeasurement(0);
  document->UpdateSubtreeCaptions(node);
  document->MarkModified();
}

// 19: measurement variable (m, key [, value]).
void MeasurementVariable(HostCall& call) {
  if (tMeasurementNode* m = ActiveMeasurement(call)) ExchangeVariable(call, m->Properties, 1);
}

// 20: the signal count; with a count the measurement gets that many new signals with their nodes.
void SignalCount(HostCall& call) {
  Document* document = nullptr;
  tMeasurementNode* m = ActiveMeasurement(call, &document);
  if (!m) return;
  call.SetNumber(static_cast<double>(m->Signals.size()));
  if (!call.Has(1)) return;
  const int32_t count = call.Integer(1);
  // A negative count would ask for billions of signals: the measurement stays as it is.
  if (count < 0) return;
  // Each signal takes its record and its tree node with the node's data. A count the free memory
  // cannot hold (a script's 1e9) leaves the measurement as it is rather than end the program.
  const uint64_t needed = uint64_t{static_cast<uint32_t>(count)} * (sizeof(tMeasSignal) + sizeof(TreeNode) + 64);
  const uint64_t available = AvailablePhysicalMemory();
  if (available != 0 && needed > available) return;
  TreeNode* node = m->Node;
  while (node->ChildCount() > 0) document->DeleteNode(node->Child(node->ChildCount() - 1));
  m->Signals.SetSize(0);
  document->CreateMeasurementSignals(node, static_cast<uint32_t>(count));
  document->UpdateSubtreeCaptions(node);
  document->MarkModified();
}

// 21: signal variable (m, s, key [, value]).
void SignalVariable(HostCall& call) {
  tMeasurementNode* m = ActiveMeasurement(call);
  if (!m) return;
  const uint32_t s = call.Index(1);
  if (s >= m->Signals.size()) return;
  ExchangeVariable(call, m->Signals[s].Properties.Mutable(), 2);
}

// 23: the number of records (every signal has that many samples).
void RecordCount(HostCall& call) {
  if (tMeasurementNode* m = ActiveMeasurement(call)) call.SetNumber(m->SampleCount);
}

// 24: sample rows (m [, from [, to]]).
void SampleRows(HostCall& call) {
  tMeasurementNode* m = ActiveMeasurement(call);
  if (!m) return;
  const double from = call.Has(1) ? call.Number(1) : 0.0;
  const double to = call.Has(2) ? call.Number(2) : from + 1.0;
  call.SetValue(ReadMeasurementRows(*m, from, to));
}

// 25: records of the minimum and maximum (m [, s [, from [, to]]]).
void MinMax(HostCall& call) {
  tMeasurementNode* m = ActiveMeasurement(call);
  if (!m) return;
  const int32_t s = call.Has(1) ? call.Integer(1) : 0;
  const int32_t from = call.Has(2) ? call.Integer(2) : 0;
  const int32_t to = call.Has(3) ? call.Integer(3) : std::numeric_limits<int32_t>::max();
  std::optional<std::pair<int64_t, int64_t>> found = FindSignalMinMax(*m, s, from, to);
  if (!found) return;
  call.SetValue(ScriptValue::Array({ScriptValue(static_cast<double>(found->first)),
                                    ScriptValue(static_cast<double>(found->second))}));
}

// 31: reads a document variable; a missing one (or one without value) gives the second argument as
// it is, or the empty text.
void ReadDocumentVariable(HostCall& call) {
  Document* document = Active();
  if (!document) return;
  const tVariant& value = FindVariant(document->Properties, ScriptValueToVariant(call.Argument(0)));
  if (value.kind != tVariant::kEmpty) {
    call.SetValue(VariantToScriptValue(value));
  } else if (call.Has(1)) {
    pcbVariableAssignVariable(call.Result(), call.Argument(1));
  } else {
    call.SetText({});
  }
}

// 32: writes a document variable and returns its old value.
void WriteDocumentVariable(HostCall& call) {
  if (Document* document = Active()) ExchangeVariable(call, document->Properties, 0);
}

}  // namespace

// ---- installing ---------------------------------------------------------------------------------

ScriptDocumentHost* SetScriptDocumentHost(ScriptDocumentHost* host) {
  ScriptDocumentHost* previous = InstalledHost();
  InstalledHost() = host;
  return previous;
}

void InstallDocumentFunctions() {
  SetHostFunction(kHostCloseProgram, CloseProgram);
  SetHostFunction(kHostOpenDocument, OpenDocument);
  SetHostFunction(kHostCloseDocument, CloseDocument);
  SetHostFunction(kHostBringToTop, BringToTop);
  SetHostFunction(kHostMeasurementCount, MeasurementCount);
  SetHostFunction(kHostMeasurementName, MeasurementName);
  SetHostFunction(kHostMeasurementComment, MeasurementComment);
  SetHostFunction(kHostExportMeasurement, ExportMeasurement);
  SetHostFunction(kHostCalculateMeasurement, CalculateMeasurement);
  SetHostFunction(kHostDeleteMeasurement, DeleteMeasurement);
  SetHostFunction(kHostModifiedFlag, ModifiedFlag);
  SetHostFunction(kHostSaveDocument, SaveDocument);
  SetHostFunction(kHostAddMeasurement, AddMeasurement);
  SetHostFunction(kHostMeasurementVariable, MeasurementVariable);
  SetHostFunction(kHostSignalCount, SignalCount);
  SetHostFunction(kHostSignalVariable, SignalVariable);
  SetHostFunction(kHostRecordCount, RecordCount);
  SetHostFunction(kHostSampleRows, SampleRows);
  SetHostFunction(kHostMinMax, MinMax);
  SetHostFunction(kHostReadDocumentVariable, ReadDocumentVariable);
  SetHostFunction(kHostWriteDocumentVariable, WriteDocumentVariable);
}

}  // namespace qv::app
