// Deleting, moving and sorting the messages and signals of the document tree.
#include "candesc/core/lorbic_core.h"
#include "platform/windows_1252.h"

namespace qv::candesc {
namespace {

// Entries without data are equal to everything; an unnamed entry (a placeholder) sorts last. Returns
// true with the result when that decides the comparison.
bool Placeholders(const SortEntry& a, const SortEntry& b, int& result) {
  // The callers use Frame() or Signal() without a test of their own, so they may go on only after
  // this returns false, when both entries have data.
  if (!a.node->Data() || !b.node->Data()) {
    result = 0;
    return true;
  }
  if (a.node->Unnamed()) {
    result = 1;
    return true;
  }
  if (b.node->Unnamed()) {
    result = -1;
    return true;
  }
  return false;
}

// Compares instead of subtracting, because the difference of two unsigned values would wrap: 1
// against 2 gives -1, 2 against 1 gives 1.
int Ascending(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

int ByName(const SortEntry& a, const SortEntry& b) {
  int result;
  if (Placeholders(a, b, result)) return result;
  return CompareIgnoreCase1252(a.node->Name(), b.node->Name());
}

// Turns the present order round by comparing positions, not contents: entries at 0, 1, 2 come out
// as 2, 1, 0. Unnamed entries are decided first, so the placeholder stays last instead of coming
// to the front.
int Reversed(const SortEntry& a, const SortEntry& b) {
  int result;
  if (Placeholders(a, b, result)) return result;
  return a.position < b.position ? 1 : -1;
}

// Start bit ascending, then bit length; equal lengths put a after b.
int ByStartBit(const tSignalNode& a, const tSignalNode& b) {
  if (a.StartBit != b.StartBit) return a.StartBit < b.StartBit ? -1 : 1;
  return a.BitLength < b.BitLength ? -1 : 1;
}

bool IsMultiplexerOfAnother(const CanTreeNode* signal) {
  const CanTreeNode* message = signal->Parent();
  const std::string name = signal->Name();
  for (size_t i = 0; i < message->ChildCount(); ++i) {
    const tSignalNode* other = message->Child(i)->Signal();
    if (other && TextOf(other->MpxName) == name) return true;
  }
  return false;
}

}  // namespace

int LorbicCore::CompareMessagesByName(const SortEntry& a, const SortEntry& b) { return ByName(a, b); }

int LorbicCore::CompareMessagesById(const SortEntry& a, const SortEntry& b) {
  int result;
  if (Placeholders(a, b, result)) return result;
  const tFrameNode& x = *a.node->Frame();
  const tFrameNode& y = *b.node->Frame();
  // Type 0 goes before the others whatever the identifiers: identifier 9 of type 0 comes before
  // identifier 5 of type 1.
  if (x.Type != y.Type) return x.Type == 0 ? -1 : 1;
  return Ascending(x.Identifier, y.Identifier);
}

int LorbicCore::CompareMessagesReversed(const SortEntry& a, const SortEntry& b) { return Reversed(a, b); }

int LorbicCore::CompareSignalsByName(const SortEntry& a, const SortEntry& b) { return ByName(a, b); }

int LorbicCore::CompareSignalsByPosition(const SortEntry& a, const SortEntry& b) {
  int result;
  if (Placeholders(a, b, result)) return result;
  const tSignalNode& x = *a.node->Signal();
  const tSignalNode& y = *b.node->Signal();
  // Past this line either both signals have a multiplexer or neither has, so testing x alone is
  // enough below.
  if (x.MpxName.empty() != y.MpxName.empty()) return x.MpxName.empty() ? -1 : 1;
  if (!x.MpxName.empty()) {
    const std::string x_mpx = TextOf(x.MpxName), y_mpx = TextOf(y.MpxName);
    if (x_mpx != y_mpx) return CompareIgnoreCase1252(x_mpx, y_mpx);
    // The id outranks the start bit: id 0 at bit 16 comes before id 1 at bit 8. Bits count only
    // within one id.
    if (x.MpxId != y.MpxId) return Ascending(x.MpxId, y.MpxId);
  }
  return ByStartBit(x, y);
}

int LorbicCore::CompareSignalsReversed(const SortEntry& a, const SortEntry& b) { return Reversed(a, b); }

void LorbicCore::DeleteNodeIfAllowed(CanTreeNode* node) {
  if (!node || node->Unnamed()) return;
  // A signal stays as long as a signal of its message names it as multiplexer, so the dependent
  // ones must go first. Of the other kinds only a message may be deleted.
  if (node->Kind() == CanNodeKind::Signal ? IsMultiplexerOfAnother(node) : node->Kind() != CanNodeKind::Frame) return;
  // The entry after it (at least the placeholder) takes the selection.
  if (tree_.Selected() == node) tree_.Select(node->NextSibling());
  // The selection and current_ must let go of the node while it still exists; after Delete() its
  // sibling could not be asked for either.
  if (current_ == node) current_ = nullptr;
  tree_.Delete(node);
  modified_ = true;
}

bool LorbicCore::SwapWithNext(CanTreeNode* node) {
  CanTreeNode* next = node ? node->NextSibling() : nullptr;
  // Needs two entries after the node, so that the last one, the placeholder, never changes places:
  // in B, A, C, placeholder, A can swap with C but C cannot move down.
  if (!next || !next->NextSibling() || node->Kind() != next->Kind() ||
      (node->Kind() != CanNodeKind::Frame && node->Kind() != CanNodeKind::Signal))
    return false;
  tree_.MoveBefore(next, node);
  modified_ = true;
  return true;
}

void LorbicCore::SortMessages(SortCompare compare) {
  // The page's input is stored first; if that fails, neither the order nor modified_ changes.
  if (!StoreSelected()) return;
  modified_ = true;
  tree_.SortChildren(tree_.Root(), compare);
}

void LorbicCore::SortSignals(SortCompare compare) {
  if (!StoreSelected()) return;
  modified_ = true;
  const CanTreeNode* selected = tree_.Selected();
  const int32_t kind = selected ? selected->Kind() : CanNodeKind::None;
  if (kind == CanNodeKind::Frame) {
    tree_.SortChildren(tree_.Selected(), compare);
  } else if (kind == CanNodeKind::Signal) {
    tree_.SortChildren(selected->Parent(), compare);
  } else {
    CanTreeNode* root = tree_.Root();
    for (size_t i = 0; i < root->ChildCount(); ++i) tree_.SortChildren(root->Child(i), compare);
  }
}

}  // namespace qv::candesc
