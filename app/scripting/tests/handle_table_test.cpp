// The handle table: small positive numbers, one per object and kind, never found again once ended.
#include "app/scripting/handle_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using qv::app::HandleTable;

struct Document {};
struct Window {};

TEST(HandleTable, HandlesFindOnlyLiveObjectsOfTheirKind) {
  HandleTable table;
  Document document;
  Window window;
  uint32_t d = table.Add(&document);
  uint32_t w = table.Add(&window);
  EXPECT_EQ(d, 1u);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(table.Add(&document), d);  // one handle per object and kind
  EXPECT_EQ(table.Find<Document>(d), &document);
  EXPECT_EQ(table.Find<Window>(w), &window);
  EXPECT_EQ(table.Find<Window>(d), nullptr);
  for (int64_t wrong : {int64_t{0}, int64_t{-1}, int64_t{3}, int64_t{1} << 32 | 1})
    EXPECT_EQ(table.Find<Document>(wrong), nullptr) << wrong;

  // The same address as another kind is another handle.
  uint32_t as_window = table.Add(reinterpret_cast<Window*>(&document));
  EXPECT_NE(as_window, d);
  table.Forget(&document);
  EXPECT_EQ(table.Find<Document>(d), nullptr);
  EXPECT_EQ(table.Find<Window>(as_window), nullptr);
  EXPECT_EQ(table.Find<Window>(w), &window);

  table.Remove(w);
  EXPECT_EQ(table.Find<Window>(w), nullptr);
  EXPECT_EQ(table.size(), 0u);
}

TEST(HandleTable, EndedNumbersAreNotGivenOutAgain) {
  HandleTable table;
  Document documents[4];
  std::set<uint32_t> seen;
  for (Document& document : documents) {
    uint32_t handle = table.Add(&document);
    EXPECT_TRUE(seen.insert(handle).second);
    table.Forget(&document);
  }
  // The same object again, after its handle ended, gets a new number too.
  EXPECT_TRUE(seen.insert(table.Add(&documents[0])).second);
  table.Remove(999);  // unknown: nothing happens
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
