#include "editor/catalog/catalog_paths.h"

#include <gtest/gtest.h>

namespace qv::editor {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(CatalogPaths, ComparePathsPutsFoldersFirstAndIgnoresCase) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"A\\Z\\x", "A\\B", -1}, {"a\\b", "A\\B", 0},  {"A\\B", "A\\C", -1}, {"B", "a", 1},
               {"", "", 0},             {"x\\", "x", -1},     {"A\\b\\c", "a\\B\\D", -1}, {"PT10", "PT100", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(ComparePaths(c.a, c.b)), c.order) << c.a << " / " << c.b;
    EXPECT_EQ(Sign(ComparePaths(c.b, c.a)), -c.order) << c.b << " / " << c.a;
  }
}

TEST(CatalogPaths, AddAndFindBuildOneFolderPerElement) {
  PathTree tree;
  AddPathNode(tree, nullptr, "Temp\\A", 0);
  AddPathNode(tree, nullptr, "TEMP\\\\\\B", 1);  // a run of separators is one
  AddPathNode(tree, nullptr, "Pressure", 2);
  AddPathNode(tree, nullptr, "pressure", 3);  // a leaf is always added
  AddPathNode(tree, nullptr, "Dir\\", 4);     // a leaf without text

  ASSERT_EQ(tree.root.children.size(), 4u);
  // Sorted by text without regard to case; equal texts in the order they came.
  EXPECT_EQ(tree.root.children[0]->text, "Dir");
  EXPECT_EQ(tree.root.children[1]->data, 2);
  EXPECT_EQ(tree.root.children[2]->data, 3);
  PathNode* temp = tree.root.children[3].get();
  EXPECT_EQ(temp->text, "Temp");  // in the letter case of the first path
  EXPECT_EQ(temp->data, -1);
  ASSERT_EQ(temp->children.size(), 2u);
  EXPECT_EQ(tree.root.children[0]->children[0]->text, "");

  PathNode* b = FindPathNode(tree, nullptr, "temp\\b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->data, 1);
  EXPECT_EQ(NodePath(b), "Temp\\B");
  EXPECT_EQ(FindPathNode(tree, nullptr, "PRESSURE")->data, 2);  // the first of equal texts decides
  EXPECT_EQ(FindPathNode(tree, nullptr, "Temp\\C"), nullptr);
  EXPECT_EQ(FindPathNode(tree, nullptr, "Other\\A"), nullptr);
  EXPECT_EQ(FindPathNode(tree, temp, "A")->data, 0);
}

}  // namespace
}  // namespace qv::editor
