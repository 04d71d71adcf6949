/*
 * Exercises the callbacks through which variables of a document are read, changed, removed and
 * listed. Measurement index -1 selects the document's own map and an index from 0 that
 * measurement's map; the signal index has to be -1. Reads and writes share one lookup that creates
 * a missing entry, while the document is marked modified just for real changes. Listing keeps its
 * position in the access object between calls, so it has to run to its end or be reset before it
 * starts again.
 */
#include "model/document/var_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/document/document.h"
#include "model/measurement/measurement.h"

namespace qv {
namespace {

// The access object works on doc and is declared after it, so doc exists for as long as access
// does.
class VarAccess : public ::testing::Test {
 protected:
  // Reads through the callbacks, as the variables editor does.
  bool Get(int m, int s, const char* name, int& type, const void*& value) {
    // The callbacks receive the access object as their first argument. On success value points at
    // the data, and type says how to read it: 1 as a double, 3 as a text, 0 as an empty entry.
    return access.GetVariable(&access, m, s, name, &type, &value);
  }
  bool SetNumber(int m, const char* name, double number) {
    return access.SetVariable(&access, m, -1, name, 1, &number);
  }
  bool SetText(int m, const char* name, const char* text, int type = 2) {
    return access.SetVariable(&access, m, -1, name, type, text);
  }
  // A null value is the request to delete the entry; the type passed with it is just a filler.
  bool Delete(int m, const char* name) { return access.SetVariable(&access, m, -1, name, 1, nullptr); }
  // Collects names until the callback returns false. That false also rewinds the position, so a
  // second call lists everything again.
  std::vector<std::string> Enumerate(int m) {
    std::vector<std::string> names;
    std::string name;
    while (access.NextVariable(&access, m, -1, &name)) names.push_back(name);
    return names;
  }

  Document doc;
  TKoraxVarAccess access{doc};
};

TEST_F(VarAccess, ReadingAMissingPropertyLeavesAnEmptyEntry) {
  // Starts at a value the callback does not return here, so that the 0 below is known to have been
  // written by it.
  int type = -1;
  const void* value = nullptr;
  EXPECT_TRUE(Get(-1, -1, "absent", type, value));
  EXPECT_EQ(type, 0);
  EXPECT_EQ(doc.Modified, 0);
  EXPECT_EQ(Enumerate(-1), std::vector<std::string>{"absent"});

  ASSERT_TRUE(SetNumber(-1, "n", 2.5));
  // An empty text keeps its type 3 when read back, which sets it apart from an empty entry of type
  // 0.
  ASSERT_TRUE(SetText(-1, "t", "", 3));
  EXPECT_TRUE(Get(-1, -1, "n", type, value));
  EXPECT_EQ(type, 1);
  EXPECT_EQ(*static_cast<const double*>(value), 2.5);
  EXPECT_TRUE(Get(-1, -1, "t", type, value));
  EXPECT_EQ(type, 3);
  EXPECT_STREQ(static_cast<const char*>(value), "");
}

TEST_F(VarAccess, OnlyRealChangesMarkTheDocumentModified) {
  ASSERT_TRUE(SetNumber(-1, "n", 1.0));
  EXPECT_EQ(doc.Modified, 1);
  // Cleared by hand before each step, so that the next check sees the effect of a single call.
  doc.Modified = 0;
  EXPECT_TRUE(SetNumber(-1, "n", 1.0));
  EXPECT_EQ(doc.Modified, 0);
  EXPECT_TRUE(SetNumber(-1, "n", 2.0));
  EXPECT_EQ(doc.Modified, 1);

  doc.Modified = 0;
  ASSERT_TRUE(SetText(-1, "n", "1"));  // a number becomes a text
  EXPECT_EQ(doc.Modified, 1);
  doc.Modified = 0;
  // Types 2 and 3 are both texts, so the same text under the other type is no change. Going from
  // the number 1 to the text "1" above was one.
  EXPECT_TRUE(SetText(-1, "n", "1", 3));
  EXPECT_EQ(doc.Modified, 0);
  EXPECT_TRUE(SetNumber(-1, "n", 1.0));  // a text becomes a number
  EXPECT_EQ(doc.Modified, 1);

  // An unknown type is refused; the entry the lookup made stays, empty.
  doc.Modified = 0;
  const double x = 3.0;
  EXPECT_FALSE(access.SetVariable(&access, -1, -1, "odd", 7, &x));
  EXPECT_EQ(doc.Modified, 0);
  EXPECT_EQ(FindVariant(doc.Properties, tVariant("odd")).kind, tVariant::kEmpty);
  EXPECT_EQ(doc.Properties.count(tVariant("odd")), 1u);
}

TEST_F(VarAccess, DeletingMarksModifiedOnlyWhenTheEntryExisted) {
  EXPECT_FALSE(Delete(-1, "missing"));
  EXPECT_EQ(doc.Modified, 0);
  ASSERT_TRUE(SetText(-1, "x", "v"));
  doc.Modified = 0;
  EXPECT_TRUE(Delete(-1, "x"));
  EXPECT_EQ(doc.Modified, 1);
  // Also shows that the refused deletion of "missing" left no empty entry behind, unlike a read of
  // an absent name.
  EXPECT_TRUE(doc.Properties.empty());
}

TEST_F(VarAccess, EnumerationRunsInKeyOrderAndRestarts) {
  // Inserted out of order, so that the sorted result comes from the map and not from the order of
  // insertion.
  for (const char* name : {"b", "c", "a"}) ASSERT_TRUE(SetNumber(-1, name, 1.0));
  const std::vector<std::string> expected = {"a", "b", "c"};
  EXPECT_EQ(Enumerate(-1), expected);
  EXPECT_EQ(Enumerate(-1), expected);  // the false result restarted it

  std::string name;
  // Stops after one name to leave the position in the middle; Reset then has to bring the listing
  // back to "a".
  ASSERT_TRUE(access.NextVariable(&access, -1, -1, &name));
  EXPECT_EQ(name, "a");
  access.Reset();
  ASSERT_TRUE(access.NextVariable(&access, -1, -1, &name));
  EXPECT_EQ(name, "a");
  // Deleting the entry just listed does not disturb the position.
  ASSERT_TRUE(Delete(-1, "a"));
  ASSERT_TRUE(access.NextVariable(&access, -1, -1, &name));
  EXPECT_EQ(name, "b");
}

TEST_F(VarAccess, MeasurementMapsAndRefusedAddresses) {
  doc.AddMeasurement(2);
  doc.AddMeasurement(0);
  // The argument selects what to count: 1 counts the measurements, while 0 and 2 give zero even
  // though the first measurement has two signals.
  EXPECT_EQ(access.CountObjects(&access, 1), 2);
  EXPECT_EQ(access.CountObjects(&access, 0), 0);
  EXPECT_EQ(access.CountObjects(&access, 2), 0);

  ASSERT_TRUE(SetText(1, "driver", "anna"));
  EXPECT_EQ(FindVariantString(doc.GetMeasurementByIndex(1)->Properties, tVariant("driver")), "anna");
  EXPECT_TRUE(doc.Properties.empty());
  EXPECT_EQ(Enumerate(1), std::vector<std::string>{"driver"});
  EXPECT_TRUE(Enumerate(0).empty());

  int type = 0;
  const void* value = nullptr;
  std::string name;
  const double x = 1.0;
  // The first two pairs name a signal, which is refused for the document and for an existing
  // measurement alike. With two measurements, index 2 is the first one out of range, and the last
  // pair is wrong in both parts.
  for (auto [m, s] : {std::pair{-1, 0}, std::pair{0, 0}, std::pair{2, -1}, std::pair{5, 3}}) {
    SCOPED_TRACE(std::to_string(m) + "/" + std::to_string(s));
    EXPECT_FALSE(Get(m, s, "x", type, value));
    EXPECT_FALSE(access.SetVariable(&access, m, s, "x", 1, &x));
    EXPECT_FALSE(access.NextVariable(&access, m, s, &name));
  }
  EXPECT_EQ(doc.Modified, 1);  // from the one accepted change
  EXPECT_EQ(access.Owner, &doc);
}

// The last argument is the document to mark. With null, setting and deleting still work and report
// success.
TEST(SetMapVariable, WithoutAWindowNothingIsMarked) {
  tVariantMap map;
  const double v = 4.0;
  EXPECT_TRUE(SetMapVariable(map, "k", 1, &v, nullptr));
  // The fallback is 0.0, so 4.0 can only come from the stored entry.
  EXPECT_EQ(FindVariantDouble(map, tVariant("k"), 0.0), 4.0);
  EXPECT_TRUE(SetMapVariable(map, "k", 1, nullptr, nullptr));
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace qv
