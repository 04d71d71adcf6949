// One node of a document's configuration tree. It owns its children and its node data; only the
// document that holds the tree makes, moves and deletes nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "model/base/compact_text.h"
#include "model/base/tree_node_data.h"
#include "platform/memory_pages.h"

namespace qv {

class Document;

// One node of the configuration tree. It owns its children and its node data. A document may hold
// hundreds of thousands of nodes (a node per signal of each measurement), so a node keeps small:
// plain node data inside the node, and a caption or a child list only in a block of its own that a
// node without either (a signal's, whose data make its caption) does not have.
class TreeNode {
 public:
  ~TreeNode();
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  // The caption the node data make from their item when they do (tTreeNodeData::MakeCaption),
  // else the one the document set.
  std::string Caption() const;
  tTreeNodeData* Data() const { return data_; }
  // The node's kind, or 0 for a node without data.
  int32_t Kind() const { return data_ ? data_->Kind : NodeKind::None; }
  TreeNode* Parent() const { return reinterpret_cast<TreeNode*>(parent_ & ~kPlaced); }
  size_t ChildCount() const { return extra_ ? extra_->children.size() : 0; }
  TreeNode* Child(size_t index) const { return extra_->children[index].get(); }
  // Position among the parent's children (0 for a root).
  size_t Index() const;

 private:
  friend class Document;
  // Deletes a child: one that was placed in its parent's block of children is only destroyed there.
  struct Release {
    void operator()(TreeNode* node) const noexcept {
      if (node->parent_ & kPlaced) {
        node->~TreeNode();
      } else {
        delete node;
      }
    }
  };
  using Children = std::vector<std::unique_ptr<TreeNode, Release>>;
  struct FreeBlock {
    void operator()(void* block) const noexcept { ::operator delete(block); }
  };

  struct Extra {
    tCompactText caption;
    // Room for children placed side by side (AppendChildren); declared before the list, so that it
    // goes only after every child in it.
    std::unique_ptr<void, FreeBlock> block;
    Children children;
  };

  TreeNode(TreeNode* parent, std::string_view caption, std::unique_ptr<tTreeNodeData> data)
      : parent_(reinterpret_cast<uintptr_t>(parent)), data_(data.release()) {
    SetStoredCaption(caption);
  }
  // A child without caption and data placed in its parent's block.
  struct PlacedTag {};
  TreeNode(TreeNode* parent, PlacedTag) : parent_(reinterpret_cast<uintptr_t>(parent) | kPlaced), data_(nullptr) {}

  // Appends count children without caption or data and calls made(child, i) for each in order. The
  // children share one block of memory when the node has none yet (a measurement's signals: one
  // allocation for all of them), else each is made on its own.
  template <typename Made>
  void AppendChildren(size_t count, Made made);

  // Makes the node's data a Data (tTreeNodeData or a class derived from it that is no larger)
  // placed in the node itself; any data the node had go first.
  template <typename Data, typename... Args>
  Data* EmplaceData(Args&&... args) {
    static_assert(sizeof(Data) <= sizeof(local_) && alignof(Data) <= alignof(tTreeNodeData));
    ResetData();
    Data* data = new (local_) Data(std::forward<Args>(args)...);
    data_ = data;
    return data;
  }
  // Destroys the node's data; the node stays without.
  void ResetData();
  Children& MutableChildren() { return MutableExtra().children; }
  // Stores the caption; false when it was the caption already.
  bool SetStoredCaption(std::string_view caption);
  // Drops the block of caption and child list once both are empty.
  void DropEmptyExtra() {
    if (extra_ && extra_->caption.empty() && extra_->children.empty()) extra_.reset();
  }
  Extra& MutableExtra() {
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
  }

  // A node is at least pointer-aligned, so the lowest bit of its parent's address is free to mark a
  // node placed in its parent's block.
  static constexpr uintptr_t kPlaced = 1;
  uintptr_t parent_;  // the parent's address, with kPlaced
  std::unique_ptr<Extra> extra_;  // null while the node has neither a stored caption nor children
  tTreeNodeData* data_;           // owned: placed in local_ or made on the heap
  alignas(tTreeNodeData) unsigned char local_[sizeof(tTreeNodeData)];
};

template <typename Made>
void TreeNode::AppendChildren(size_t count, Made made) {
  if (count == 0) return;
  Extra& extra = MutableExtra();
  extra.children.reserve(extra.children.size() + count);
  if (extra.block) {
    for (size_t i = 0; i < count; ++i) {
      extra.children.emplace_back(new TreeNode(this, {}, nullptr));
      made(*extra.children.back(), i);
    }
    return;
  }
  extra.block.reset(::operator new(count * sizeof(TreeNode)));
  auto* nodes = static_cast<TreeNode*>(extra.block.get());
  PrefaultMemory(nodes, count * sizeof(TreeNode));
  for (size_t i = 0; i < count; ++i) {
    // The list has its room already: adding cannot fail once a node is made.
    extra.children.emplace_back(new (nodes + i) TreeNode(this, PlacedTag{}));
    made(nodes[i], i);
  }
}

}  // namespace qv
