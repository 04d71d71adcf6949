// One node of a document's configuration tree. It owns its children and its node data; only the
// document that holds the tree makes, moves and deletes nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/base/tree_node_data.h"

namespace qv {

class Document;

// One node of the configuration tree. It owns its children and its node data.
class TreeNode {
 public:
  const std::string& Caption() const { return caption_; }
  tTreeNodeData* Data() const { return data_.get(); }
  // The node's kind, or 0 for a node without data.
  int32_t Kind() const { return data_ ? data_->Kind : NodeKind::None; }
  TreeNode* Parent() const { return parent_; }
  size_t ChildCount() const { return children_.size(); }
  TreeNode* Child(size_t index) const { return children_[index].get(); }
  // Position among the parent's children (0 for a root).
  size_t Index() const;

 private:
  friend class Document;
  TreeNode(TreeNode* parent, std::string caption, std::unique_ptr<tTreeNodeData> data)
      : parent_(parent), caption_(std::move(caption)), data_(std::move(data)) {}

  TreeNode* parent_;
  std::string caption_;
  std::unique_ptr<tTreeNodeData> data_;
  std::vector<std::unique_ptr<TreeNode>> children_;
};

}  // namespace qv
