#include "model/base/tree_node.h"

#include <algorithm>
#include <iterator>

namespace qv {

TreeNode::~TreeNode() {
  // Children before the node's own data, as the document deletes them.
  extra_.reset();
  ResetData();
}

std::string TreeNode::Caption() const {
  std::string caption;
  if (data_ && data_->MakeCaption(caption)) return caption;
  return extra_ ? extra_->caption.str() : std::string();
}

bool TreeNode::SetStoredCaption(std::string_view caption) {
  if ((extra_ ? extra_->caption.view() : std::string_view()) == caption) return false;
  MutableExtra().caption = caption;
  DropEmptyExtra();
  return true;
}

void TreeNode::ResetData() {
  tTreeNodeData* data = data_;
  data_ = nullptr;
  if (reinterpret_cast<unsigned char*>(data) == local_) {
    data->~tTreeNodeData();
  } else {
    delete data;
  }
}

size_t TreeNode::Index() const {
  const TreeNode* parent = Parent();
  if (!parent) return 0;
  // Searched from the back: subtrees are deleted last child first, which then costs one step each
  // instead of a walk over all earlier siblings.
  const Children& siblings = parent->extra_->children;
  auto it = std::find_if(siblings.rbegin(), siblings.rend(), [this](const auto& n) { return n.get() == this; });
  return static_cast<size_t>(std::distance(it, siblings.rend())) - 1;
}

}  // namespace qv
