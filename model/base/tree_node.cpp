#include "model/base/tree_node.h"

#include <algorithm>
#include <iterator>

namespace qv {

size_t TreeNode::Index() const {
  if (!parent_) return 0;
  // Searched from the back: subtrees are deleted last child first, which then costs one step each
  // instead of a walk over all earlier siblings.
  const auto& siblings = parent_->children_;
  auto it = std::find_if(siblings.rbegin(), siblings.rend(), [this](const auto& n) { return n.get() == this; });
  return static_cast<size_t>(std::distance(it, siblings.rend())) - 1;
}

}  // namespace qv
