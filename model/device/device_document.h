// What a device needs of the document that holds it: to mark the document modified, and to keep
// the nodes below a multiplexed analog channel in step with its sub-inputs. The Document implements
// it; a device without a document has none.
#pragma once

#include <memory>
#include <string>

#include "model/base/tree_node.h"

namespace qv {

class DeviceDocument {
 public:
  virtual void MarkModified() = 0;
  // Appends a child under parent carrying data, which the tree owns from then on.
  virtual TreeNode* AddChild(TreeNode* parent, std::string caption, std::unique_ptr<tTreeNodeData> data) = 0;
  // Deletes the node with its whole subtree.
  virtual void DeleteNode(TreeNode* node) = 0;
  virtual void UpdateNodeCaption(TreeNode* node) = 0;

 protected:
  ~DeviceDocument() = default;
};

}  // namespace qv
