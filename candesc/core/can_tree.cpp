/*
 * Builds and changes the tree of CAN node, messages and signals, and tells one observer of each
 * change. Each parent owns its children through unique pointers, while the links to the parent,
 * from data to node and to the selection are plain pointers that own nothing. Adding, deleting and
 * reordering call the observer both before and after the change, so the two calls must stay paired
 * around it; text, expansion and selection are reported only afterwards.
 */
#include "candesc/core/can_tree.h"

#include <algorithm>

#include "candesc/core/lorbic_strings.h"

namespace qv::candesc {

tCanNode::tCanNode() : tLorbicNodeData(CanNodeKind::Can) { Baudrate = 500000; }

tFrameNode::tFrameNode() : tLorbicNodeData(CanNodeKind::Frame) {
  Length = 8;
  Access = 3;
}

tSignalNode::tSignalNode() : tLorbicNodeData(CanNodeKind::Signal) {
  Factor = 1.0;
  Max = 100.0;
}

std::string TextOf(const tSimpleString& text) { return std::string(text.text(), text.length()); }

void AssignText(tSimpleString& target, const std::string& text) {
  target.Assign(text.data(), static_cast<uint32_t>(text.size()));
}

CanTreeNode::CanTreeNode(CanTreeNode* parent, std::string text, std::unique_ptr<tLorbicNodeData> data)
    : parent_(parent), text_(std::move(text)), data_(std::move(data)) {
  // The link stays valid when siblings are moved or sorted, since only the owning pointers change
  // place, not the node itself.
  if (data_) data_->Node = this;
}

tCanNode* CanTreeNode::Can() const {
  // The cast relies on Kind alone, so a data object must be built with the kind that belongs to
  // its class.
  return Kind() == CanNodeKind::Can ? static_cast<tCanNode*>(data_.get()) : nullptr;
}

tFrameNode* CanTreeNode::Frame() const {
  return Kind() == CanNodeKind::Frame ? static_cast<tFrameNode*>(data_.get()) : nullptr;
}

tSignalNode* CanTreeNode::Signal() const {
  return Kind() == CanNodeKind::Signal ? static_cast<tSignalNode*>(data_.get()) : nullptr;
}

std::string CanTreeNode::Name() const {
  if (const tFrameNode* frame = Frame()) return TextOf(frame->Name);
  if (const tSignalNode* signal = Signal()) return TextOf(signal->Name);
  return {};
}

// Searches the siblings one by one; 0 also comes back when the node is not found among them.
size_t CanTreeNode::Index() const {
  if (!parent_) return 0;
  const auto& siblings = parent_->children_;
  for (size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == this) return i;
  return 0;
}

CanTreeNode* CanTreeNode::PreviousSibling() const {
  if (!parent_) return nullptr;
  const size_t index = Index();
  return index > 0 ? parent_->Child(index - 1) : nullptr;
}

CanTreeNode* CanTreeNode::NextSibling() const {
  if (!parent_) return nullptr;
  const size_t index = Index();
  return index + 1 < parent_->ChildCount() ? parent_->Child(index + 1) : nullptr;
}

CanTreeNode* CanTree::Add(CanTreeNode* parent, std::string text, std::unique_ptr<tLorbicNodeData> data) {
  // A second root is refused, and the data handed in is destroyed with the parameter.
  if (!parent && root_) return nullptr;
  std::unique_ptr<CanTreeNode> node(new CanTreeNode(parent, std::move(text), std::move(data)));
  CanTreeNode* added = node.get();
  // The row announced is the one the node will take: with 3 children present, row 3.
  Observer().NodeAdding(parent, parent ? parent->ChildCount() : 0);
  if (parent) {
    parent->children_.push_back(std::move(node));
  } else {
    root_ = std::move(node);
  }
  Observer().NodeAdded(added);
  return added;
}

CanTreeNode* CanTree::AddPlaceholderMessage() {
  return root_ ? Add(root_.get(), LorbicString(kStrNewMessage), std::make_unique<tFrameNode>()) : nullptr;
}

CanTreeNode* CanTree::AddPlaceholderSignal(CanTreeNode* message) {
  return Add(message, LorbicString(kStrNewSignal), std::make_unique<tSignalNode>());
}

bool CanTree::Contains(const CanTreeNode* ancestor, const CanTreeNode* node) const {
  for (; node; node = node->parent_)
    if (node == ancestor) return true;
  return false;
}

void CanTree::Delete(CanTreeNode* node) {
  if (!node) return;
  // Done while the parent links can still be followed; the selection is dropped without a
  // SelectionChanged call.
  if (Contains(node, selected_)) selected_ = nullptr;
  Observer().NodeRemoving(node);
  if (CanTreeNode* parent = node->parent_) {
    auto& siblings = parent->children_;
    // From here node points to freed memory, which is why NodeRemoved gets no argument.
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(node->Index()));
  } else {
    root_.reset();
  }
  Observer().NodeRemoved();
}

void CanTree::Clear() { Delete(root_.get()); }

void CanTree::SetText(CanTreeNode* node, std::string text) {
  if (node->text_ == text) return;
  node->text_ = std::move(text);
  Observer().TextChanged(node);
}

void CanTree::Expand(CanTreeNode* node) {
  node->expanded_ = true;
  Observer().NodeExpanded(node);
}

void CanTree::MoveBefore(CanTreeNode* node, CanTreeNode* before) {
  CanTreeNode* parent = node->parent_;
  if (!parent || before->parent_ != parent || node == before) return;
  Observer().ChildrenReordering(parent);
  auto& siblings = parent->children_;
  auto from = siblings.begin() + static_cast<std::ptrdiff_t>(node->Index());
  std::unique_ptr<CanTreeNode> moving = std::move(*from);
  siblings.erase(from);
  // The target's index is taken after the erase, so it already allows for the gap: moving A before
  // C in A B C D leaves B C D, finds C at 1 and gives B A C D.
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(before->Index()), std::move(moving));
  Observer().ChildrenReordered(parent);
}

void CanTree::SortChildren(CanTreeNode* parent, SortCompare compare) {
  auto& children = parent->children_;
  std::vector<std::pair<SortEntry, std::unique_ptr<CanTreeNode>>> entries;
  entries.reserve(children.size());
  for (size_t i = 0; i < children.size(); ++i) entries.push_back({SortEntry{children[i].get(), i}, nullptr});
  Observer().ChildrenReordering(parent);
  // While sorting, the parent's slots are empty and Index() would return 0 for each child, so
  // compare must use the entry's position instead.
  for (size_t i = 0; i < children.size(); ++i) entries[i].second = std::move(children[i]);
  std::stable_sort(entries.begin(), entries.end(),
                   [compare](const auto& a, const auto& b) { return compare(a.first, b.first) < 0; });
  for (size_t i = 0; i < children.size(); ++i) children[i] = std::move(entries[i].second);
  Observer().ChildrenReordered(parent);
}

void CanTree::Select(CanTreeNode* node) {
  selected_ = node;
  Observer().SelectionChanged(node);
}

}  // namespace qv::candesc
