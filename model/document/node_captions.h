// The captions of item nodes in a document's configuration tree, built from the records the nodes
// stand for: inputs show their channel label and name, outputs their label and source, display
// lines what they show, calculations their label (or that they are a procedure), signal groups,
// measurements and measurement signals their running number and name. Folders, devices, buses and
// every other kind keep the caption they were given.
#pragma once

#include <optional>
#include <string>

#include "model/base/tree_node.h"

namespace qv {

// The caption the node's item gives it, or nothing when the node has no data, its kind has no
// caption rule, or the record it refers to cannot be found.
std::optional<std::string> ItemNodeCaption(const TreeNode& node);

}  // namespace qv
