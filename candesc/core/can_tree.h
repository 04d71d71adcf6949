// The document of the CAN description editor: a tree with one CAN node, its messages and each
// message's signals, every tree node carrying a data object with the node's record. The last child
// of the CAN node and of every named message is an empty-named placeholder ("<New Message>",
// "<New Signal>") that becomes a real entry once the user names it.
//
// The tree is free of any toolkit; the window's tree view follows it through CanTreeObserver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/can/can_description.h"

namespace qv::candesc {

namespace CanNodeKind {
constexpr int32_t None = 0;
constexpr int32_t Can = 1;
constexpr int32_t Frame = 2;
constexpr int32_t Signal = 3;
}  // namespace CanNodeKind

class CanTreeNode;

// The data object of a tree node: its kind and the node that owns it.
class tLorbicNodeData {
 public:
  explicit tLorbicNodeData(int32_t kind) : Kind(kind) {}
  tLorbicNodeData(const tLorbicNodeData&) = delete;
  tLorbicNodeData& operator=(const tLorbicNodeData&) = delete;
  virtual ~tLorbicNodeData() = default;

  const int32_t Kind;
  CanTreeNode* Node = nullptr;
};

// The CAN node: baud rate 500000, everything else empty or 0.
class tCanNode : public tLorbicNodeData, public tCanDataDescription {
 public:
  tCanNode();
};

// A message: standard identifier 0, 8 data bytes, reception and transmission enabled.
class tFrameNode : public tLorbicNodeData, public tCanDataFrameDescription {
 public:
  tFrameNode();
};

// A signal: Intel, unsigned, factor 1, offset 0, working range 0 to 100.
class tSignalNode : public tLorbicNodeData, public tCanDataChan {
 public:
  tSignalNode();
};

std::string TextOf(const tSimpleString& text);
void AssignText(tSimpleString& target, const std::string& text);

class CanTreeNode {
 public:
  const std::string& Text() const { return text_; }
  tLorbicNodeData* Data() const { return data_.get(); }
  int32_t Kind() const { return data_ ? data_->Kind : CanNodeKind::None; }
  // The record of the node's kind; null for a node of another kind.
  tCanNode* Can() const;
  tFrameNode* Frame() const;
  tSignalNode* Signal() const;
  // The name of a message or signal; "" for the CAN node (which has no name in the tree's sense).
  std::string Name() const;
  // A message or signal without a name: a placeholder.
  bool Unnamed() const { return (Kind() == CanNodeKind::Frame || Kind() == CanNodeKind::Signal) && Name().empty(); }

  CanTreeNode* Parent() const { return parent_; }
  size_t ChildCount() const { return children_.size(); }
  CanTreeNode* Child(size_t index) const { return children_[index].get(); }
  CanTreeNode* LastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
  // Position among the parent's children (0 for the root).
  size_t Index() const;
  CanTreeNode* PreviousSibling() const;
  CanTreeNode* NextSibling() const;
  bool Expanded() const { return expanded_; }

 private:
  friend class CanTree;
  CanTreeNode(CanTreeNode* parent, std::string text, std::unique_ptr<tLorbicNodeData> data);

  CanTreeNode* parent_;
  std::string text_;
  std::unique_ptr<tLorbicNodeData> data_;
  std::vector<std::unique_ptr<CanTreeNode>> children_;
  bool expanded_ = false;
};

// Told about every change of the tree, before and after, as item views need it.
class CanTreeObserver {
 public:
  virtual ~CanTreeObserver() = default;
  virtual void NodeAdding(CanTreeNode* /*parent*/, size_t /*row*/) {}
  virtual void NodeAdded(CanTreeNode* /*node*/) {}
  virtual void NodeRemoving(CanTreeNode* /*node*/) {}
  virtual void NodeRemoved() {}
  virtual void ChildrenReordering(CanTreeNode* /*parent*/) {}
  virtual void ChildrenReordered(CanTreeNode* /*parent*/) {}
  virtual void TextChanged(CanTreeNode* /*node*/) {}
  virtual void NodeExpanded(CanTreeNode* /*node*/) {}
  virtual void SelectionChanged(CanTreeNode* /*node*/) {}
};

// One entry of a sort: the node and its position before the sort began.
struct SortEntry {
  const CanTreeNode* node;
  size_t position;
};
// Negative when a comes first.
using SortCompare = int (*)(const SortEntry& a, const SortEntry& b);

class CanTree {
 public:
  CanTree() = default;
  CanTree(const CanTree&) = delete;
  CanTree& operator=(const CanTree&) = delete;

  void SetObserver(CanTreeObserver* observer) { observer_ = observer; }

  // The CAN node; null while the tree is empty.
  CanTreeNode* Root() const { return root_.get(); }
  // Appends a node as the last child of parent (parent null: the root of an empty tree).
  CanTreeNode* Add(CanTreeNode* parent, std::string text, std::unique_ptr<tLorbicNodeData> data);
  // The placeholders with their default records.
  CanTreeNode* AddPlaceholderMessage();
  CanTreeNode* AddPlaceholderSignal(CanTreeNode* message);
  // Deletes the node with its subtree and their data objects. A selection inside goes.
  void Delete(CanTreeNode* node);
  void Clear();
  void SetText(CanTreeNode* node, std::string text);
  void Expand(CanTreeNode* node);
  // Moves node in front of before, a sibling of it.
  void MoveBefore(CanTreeNode* node, CanTreeNode* before);
  // Stable sort of the children of parent.
  void SortChildren(CanTreeNode* parent, SortCompare compare);

  CanTreeNode* Selected() const { return selected_; }
  void Select(CanTreeNode* node);

 private:
  bool Contains(const CanTreeNode* ancestor, const CanTreeNode* node) const;

  std::unique_ptr<CanTreeNode> root_;
  CanTreeNode* selected_ = nullptr;
  CanTreeObserver* observer_ = nullptr;
  CanTreeObserver silent_;
  CanTreeObserver& Observer() { return observer_ ? *observer_ : silent_; }
};

}  // namespace qv::candesc
