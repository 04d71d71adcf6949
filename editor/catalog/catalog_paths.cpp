#include "editor/catalog/catalog_paths.h"

#include <algorithm>

#include "platform/windows_1252.h"

namespace qv::editor {
namespace {

constexpr char kSeparator = '\\';

// The first element of a path and the rest behind the run of separators that follows it; false
// when the path has no separator.
bool SplitFirst(std::string_view path, std::string_view& first, std::string_view& rest) {
  const size_t at = path.find(kSeparator);
  if (at == std::string_view::npos) return false;
  first = path.substr(0, at);
  size_t next = at;
  while (next < path.size() && path[next] == kSeparator) ++next;
  rest = path.substr(next);
  return true;
}

// The children are kept in the order of their texts: the first of that text is found by halving.
PathNode* FirstChild(PathNode& parent, std::string_view text) {
  auto& children = parent.children;
  const auto at = std::lower_bound(children.begin(), children.end(), text, [](const auto& child, std::string_view t) {
    return CompareIgnoreCase1252(child->text, t) < 0;
  });
  return at != children.end() && CompareIgnoreCase1252((*at)->text, text) == 0 ? at->get() : nullptr;
}

// A new child among its siblings, behind those whose texts sort before it or equal to it.
PathNode* AddChild(PathNode& parent, std::string_view text, int data) {
  auto node = std::make_unique<PathNode>();
  node->text = std::string(text);
  node->data = data;
  node->parent = &parent;
  auto& children = parent.children;
  const auto at = std::upper_bound(children.begin(), children.end(), node, [](const auto& a, const auto& b) {
    return CompareIgnoreCase1252(a->text, b->text) < 0;
  });
  return children.insert(at, std::move(node))->get();
}

}  // namespace

PathNode* AddPathNode(PathTree& nodes, PathNode* parent, std::string_view path, int data) {
  PathNode& under = parent ? *parent : nodes.root;
  std::string_view first, rest;
  if (!SplitFirst(path, first, rest)) return AddChild(under, path, data);
  PathNode* folder = FirstChild(under, first);
  if (!folder) folder = AddChild(under, first, -1);
  return AddPathNode(nodes, folder, rest, data);
}

PathNode* FindPathNode(PathTree& nodes, PathNode* parent, std::string_view path) {
  PathNode& under = parent ? *parent : nodes.root;
  std::string_view first, rest;
  if (!SplitFirst(path, first, rest)) return FirstChild(under, path);
  PathNode* folder = FirstChild(under, first);
  return folder ? FindPathNode(nodes, folder, rest) : nullptr;
}

std::string NodePath(const PathNode* node) {
  std::string path;
  for (; node && node->parent; node = node->parent) path = path.empty() ? node->text : node->text + kSeparator + path;
  return path;
}

int ComparePaths(std::string_view a, std::string_view b, char separator) {
  for (;;) {
    const size_t end_a = a.find(separator), end_b = b.find(separator);
    const bool a_continues = end_a != std::string_view::npos, b_continues = end_b != std::string_view::npos;
    if (!a_continues && !b_continues) return CompareIgnoreCase1252(a, b);
    if (a_continues != b_continues) return a_continues ? -1 : 1;
    if (const int order = CompareIgnoreCase1252(a.substr(0, end_a), b.substr(0, end_b)); order != 0) return order;
    a.remove_prefix(end_a + 1);
    b.remove_prefix(end_b + 1);
  }
}

}  // namespace qv::editor
