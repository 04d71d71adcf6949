// Backslash-separated names shown as trees: a path's elements but the last are folders. The
// catalog dialog lists its entries this way, and other dialogs that list named items as paths use
// the same functions. Elements are compared without regard to case.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::editor {

// One node of a path tree: its text, and the data it carries (-1 for a folder made for a path
// element). Children are kept in the order of their texts, without regard to case.
struct PathNode {
  std::string text;
  int data = -1;
  PathNode* parent = nullptr;
  std::vector<std::unique_ptr<PathNode>> children;
};

// A tree's nodes: the root stands for the top level and carries no text of its own.
struct PathTree {
  PathNode root;
  void Clear() { root.children.clear(); }
};

// Adds the path below parent (null: the top level): missing folders are made with data -1, and a
// new leaf with data is always added, also beside a node of the same text. A path ending in the
// separator adds a leaf with an empty text. Returns the leaf.
PathNode* AddPathNode(PathTree& nodes, PathNode* parent, std::string_view path, int data);
// The node the path names below parent (null: the top level); at each level the first node of
// that text decides. Null when there is none.
PathNode* FindPathNode(PathTree& nodes, PathNode* parent, std::string_view path);
// The texts of the node and its ancestors joined with the separator, the top-level one first.
std::string NodePath(const PathNode* node);

// The order of two paths: negative, 0 or positive. At every level a folder (an element the
// separator ends) comes before a name that ends there; elements compare without regard to case.
int ComparePaths(std::string_view a, std::string_view b, char separator = '\\');

}  // namespace qv::editor
