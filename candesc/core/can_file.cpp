#include "candesc/core/can_file.h"

#include <memory>
#include <utility>
#include <vector>

#include "model/settings/config.h"
#include "model/tff/file_header.h"
#include "model/tff/tagged_file.h"
#include "model/tff/typed_fields.h"

namespace qv::candesc {
namespace {

// A message read from the file, added to the tree once it is read whole.
struct ReadMessage {
  std::unique_ptr<tFrameNode> frame = std::make_unique<tFrameNode>();
  std::vector<std::unique_ptr<tSignalNode>> signals;
};

// Reads the message element that has been entered: field 1 its record, field 2 (required) its signals.
// In a file cut inside it, the message keeps the fields of its record and the signals read whole
// before the cut (a cut signal is left out), and whole tells whether there was any.
bool ReadMessageElement(TffObject& object, ReadMessage& message, bool& whole) {
  whole = false;
  if (object.FindField(1)) {
    int fields = 0;
    const bool read = EnterRecord(object) && ReadCanDataFrameDescription(object, *message.frame, fields);
    whole = fields > 0;
    if (!(read && LeaveRecord(object))) return false;
  }
  if (!object.FindField(2)) return false;
  size_t closed = 0;  // signals whose record ended where it should
  const bool ok = ReadRecordArray(object, sizeof(tSignalNode), [&](uint32_t i) {
    closed = i;
    message.signals.push_back(std::make_unique<tSignalNode>());
    return ReadCanDataChan(object, *message.signals.back());
  });
  if (ok) closed = message.signals.size();
  message.signals.resize(closed);
  whole = whole || closed > 0;
  return ok;
}

bool IsDuplicate(const CanTreeNode& root, const tFrameNode& frame) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    const tFrameNode* other = root.Child(i)->Frame();
    if (!other || other->Name.empty()) continue;
    if (TextOf(other->Name) == TextOf(frame.Name) ||
        (other->Identifier == frame.Identifier && other->Type == frame.Type))
      return true;
  }
  return false;
}

void AddMessage(CanTree& tree, ReadMessage& message, bool appending) {
  CanTreeNode* root = tree.Root();
  if (appending && IsDuplicate(*root, *message.frame)) return;
  const std::string name = TextOf(message.frame->Name);
  CanTreeNode* node = tree.Add(root, name, std::move(message.frame));
  for (auto& signal : message.signals) {
    const std::string signal_name = TextOf(signal->Name);
    tree.Add(node, signal_name, std::move(signal));
  }
  tree.AddPlaceholderSignal(node);
}

// Reads the array at the cursor, which must have an element; only its first element is read.
template <typename Read>
bool ReadFirstElement(TffObject& object, Read read) {
  return ReadRecordArray(
      object, 0, [](uint32_t count) { return count >= 1; }, [&](uint32_t i) { return i != 0 || read(); });
}

// The CAN element that has been entered: field 1 the node's record, field 2 (required) the messages.
bool ReadCanElement(TffObject& object, CanTree& tree, bool appending) {
  CanTreeNode* root = tree.Root();
  if (object.FindField(1)) {
    // Taken when read whole, or as far as it was read whole in a file cut inside it.
    tCanDataDescription node = *root->Can();
    const bool read = EnterRecord(object) && ReadCanDataDescription(object, node) && LeaveRecord(object);
    if (read || TffEndedEarly(object)) static_cast<tCanDataDescription&>(*root->Can()) = node;
    if (!read) return false;
  }
  if (!object.FindField(2)) return false;
  // A message joins the tree once its record has ended where it should, or, in a file cut inside it,
  // with what it holds whole.
  ReadMessage pending;
  bool read = false;
  bool whole = false;
  const bool ok = ReadRecordArray(object, sizeof(tFrameNode), [&](uint32_t) {
    if (read) AddMessage(tree, pending, appending);
    pending = ReadMessage();
    read = ReadMessageElement(object, pending, whole) && TffReadOk(object);
    return read;
  });
  if (ok ? read : TffEndedEarly(object) && (read || whole)) AddMessage(tree, pending, appending);
  return ok;
}

// Why the file cannot be read, or null. A file cut short reads as if its open records ended there:
// what was read whole stays and ended_early is set.
const char* ReadCanFile(TffObject& object, CanTree& tree, bool appending, bool& ended_early) {
  if (!object.CheckMagic()) return "its first bytes are not those of a CAN description";
  if (!object.ReadFormat()) return "its format block is damaged";
  if (!EnterRecord(object)) return "its format has no root record";
  if (object.FindField(1)) {
    TffInfo header;
    // A header cut short still names its writer as far as it goes.
    const bool whole = header.Read(object);
    if (!whole && !TffEndedEarly(object)) return TffRefusalReason(object);
    if (!CheckDocumentHeader(header)) return "it was not written by this program or by a version it can read";
  }
  const bool ok = object.FindField(2) && ReadFirstElement(object, [&] {
    return object.FindField(6) && ReadFirstElement(object, [&] { return ReadCanElement(object, tree, appending); });
  });
  if (ok && LeaveRecord(object)) return nullptr;
  ended_early = TffEndedEarly(object);
  return ended_early ? nullptr : TffRefusalReason(object);
}

}  // namespace

std::string CanFileCreatedByEditor() { return "Created by KORAX CAN Editor V" + Config.version_text; }

tCanData CanDataOfTree(const CanTree& tree) {
  tCanData data;
  const CanTreeNode* root = tree.Root();
  if (!root) return data;
  static_cast<tCanDataDescription&>(data) = *root->Can();
  const size_t messages = root->ChildCount() > 0 ? root->ChildCount() - 1 : 0;
  data.Frames.SetSize(messages);
  for (size_t m = 0; m < messages; ++m) {
    const CanTreeNode* message = root->Child(m);
    tCanDataFrame& frame = data.Frames[m];
    static_cast<tCanDataFrameDescription&>(frame) = *message->Frame();
    const size_t signals = message->ChildCount() > 0 ? message->ChildCount() - 1 : 0;
    frame.Signals.SetSize(signals);
    for (size_t s = 0; s < signals; ++s) frame.Signals[s] = *message->Child(s)->Signal();
  }
  return data;
}

bool WriteCanTree(const CanTree& tree, const std::string& file_name, std::string* error) {
  return WriteCanDataFile(file_name, CanDataOfTree(tree), CanFileCreatedByEditor(), error);
}

bool ReadCanTree(CanTree& tree, const std::string& file_name, bool* ended_early, std::string* reason) {
  CanTreeNode* root = tree.Root();
  if (!root) return false;
  if (CanTreeNode* placeholder = root->LastChild(); placeholder && placeholder->Unnamed())
    tree.Delete(placeholder);
  const bool appending = root->ChildCount() > 0;
  TffObject object;
  bool cut = false;
  const char* why = object.Open(file_name) ? ReadCanFile(object, tree, appending, cut) : "it cannot be opened";
  if (ended_early) *ended_early = cut;
  if (why && reason) *reason = std::string("The file is refused: ") + why + ".";
  tree.AddPlaceholderMessage();
  tree.Expand(root);
  return why == nullptr;
}

}  // namespace qv::candesc
