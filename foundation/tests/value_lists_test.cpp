/*
 * Checks the keyed value lists: keys that ignore only ASCII case, duplicates in unsorted against
 * sorted lists, the insertion index from Find, copying by Assign and AddStrings, change notices
 * held back by BeginUpdate and EndUpdate, and the CheckItem hook that can refuse a key.
 */
#include <gtest/gtest.h>

#include "foundation/value_lists.h"

using namespace bigcommerce;

TEST(ValueLists, KeysIgnoreAsciiCaseOnly) {
  TIntValueStringList l;
  l.Add("Select", 1);
  l.Add("caf\xC3\xA9", 2);
  EXPECT_EQ(l.IndexOf("SELECT"), 0);
  EXPECT_EQ(l.IndexOf("CAF\xC3\xA9"), 1);
  // Only ASCII letters are case-folded, so the differing bytes above 127 do not match.
  EXPECT_EQ(l.IndexOf("caf\xC3\x89"), -1); // bytes above 127 must be equal
  l.Add("select", 3);                      // unsorted: duplicates allowed, the first wins
  EXPECT_EQ(l.GetCount(), 3);
  int32_t v = -1;
  EXPECT_TRUE(l.TryGetValue("SeLeCt", v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(l.TryGetValue("none", v));
  // A failed lookup sets v to 0.
  EXPECT_EQ(v, 0);
}

TEST(ValueLists, SortedSearchAndDuplicates) {
  TIntValueStringList l;
  for (const char *k : {"delta", "Alpha", "charlie", "bravo", "alpha"})
    l.Add(k, 0);
  l.Sort();
  // Alpha and alpha compare equal, so only the part after the first letter is checked.
  EXPECT_EQ(l.GetKey(0).substr(1), "lpha");
  EXPECT_EQ(l.GetKey(4), "delta");
  int32_t index;
  // A missing key gives its insertion index in the sorted order alpha, alpha, bravo, charlie,
  // delta: "aaa" gives 0, "zulu" gives 5, "BZ" lands between bravo and charlie at 3.
  EXPECT_FALSE(l.Find("aaa", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(l.Find("zulu", index));
  EXPECT_EQ(index, 5);
  EXPECT_FALSE(l.Find("BZ", index));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(l.IndexOf("BZ"), -1);
  EXPECT_TRUE(l.Find("CHARLIE", index));
  EXPECT_EQ(index, 3);
  // "_" sorts after the upper-case letters, as keys are compared upper-cased.
  EXPECT_EQ(l.Add("a_", 0), 2);
  try {
    // A sorted list refuses a duplicate key with Exception, and the count stays 6.
    l.Add("ALPHA", 1); // the sorted list already holds it (twice, from before sorting)
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "String \"ALPHA\" is already in the list");
  }
  EXPECT_EQ(l.GetCount(), 6);
  EXPECT_THROW(l.GetKey(6), EListError);
  EXPECT_THROW(l.Delete(-1), EListError);

  TIntValueStringList copy;
  copy.Add("x", 1);
  // Assign replaces the existing "x" instead of adding to it.
  copy.Assign(l);
  EXPECT_EQ(copy.GetCount(), 6);
  EXPECT_EQ(copy.GetKey(5), "delta");
}

namespace {
struct ChangeCounter {
  int calls = 0;
  // Only calls that come with a sender are counted.
  void OnChange(TObject *sender) { calls += sender != nullptr; }
};

class ProtectedHeaders : public TStrValueStringList {
protected:
  // CheckItem runs before an item is stored, so throwing refuses the key.
  void CheckItem(const std::string &key, const std::string &) override {
    if (key == "Host")
      throw Exception("refused");
  }
};
} // namespace

TEST(ValueLists, StringListNotificationsAndKeyedValues) {
  TStrValueStringList l;
  ChangeCounter counter;
  l.OnChange = TNotifyEvent::Of<&ChangeCounter::OnChange>(&counter);
  // Inside BeginUpdate no notice is sent; EndUpdate sends one for all three changes.
  l.BeginUpdate();
  l.Add("a", "1");
  l.SetValueByKey("b", "2");
  l.SetValue(0, "x");
  EXPECT_EQ(counter.calls, 0);
  l.EndUpdate();
  EXPECT_EQ(counter.calls, 1);
  l.Sort();
  // Sort sends no notice here, while the case-insensitive update of "a" through "A" does.
  EXPECT_EQ(counter.calls, 1);
  l.SetValueByKey("A", "y");
  EXPECT_EQ(counter.calls, 2);
  EXPECT_EQ(l.GetValueByKey("a"), "y");

  // In a sorted list a new key goes in at its sorted place, between "a" and "b".
  l.SetValueByKey("aa", "between"); // sorted: goes between "a" and "b"
  EXPECT_EQ(l.GetKey(1), "aa");
  EXPECT_EQ(l.GetValueByKey("AA"), "between");
  EXPECT_EQ(l.GetValueByKey("none"), "");
  // Removing a missing key does nothing, so the count stays 2.
  l.Remove("aa");
  l.Remove("none");
  EXPECT_EQ(l.GetCount(), 2);

  TStringList text;
  // Each line is split at its first '=', so the value keeps any later '='.
  text.SetText("k=v=w\nbare\nempty=\n");
  TStrValueStringList lines;
  lines.AddStrings(text);
  EXPECT_EQ(lines.GetValue(0), "v=w");
  EXPECT_EQ(lines.GetKey(1), ""); // a line without "=" has an empty name part
  EXPECT_EQ(lines.GetValue(1), "");
  EXPECT_EQ(lines.GetKey(2), "empty");

  TStrValueStringList dest;
  dest.Add("old", "1");
  // Assign drops "old" and copies the three lines; AddList then appends l's two items.
  dest.Assign(&lines);
  ASSERT_EQ(dest.GetCount(), 3);
  EXPECT_EQ(dest.GetKey(0), "k");
  dest.AddList(l);
  EXPECT_EQ(dest.GetCount(), 5);
  try {
    // A TStringList refuses a TStrValueStringList source with EConvertError.
    text.Assign(&dest);
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message, "Cannot assign a TStrValueStringList to a TStringList");
  }

  ProtectedHeaders h;
  h.Add("Accept", "*/*");
  // The refused key is not stored, so only Accept remains.
  EXPECT_THROW(h.SetValueByKey("Host", "x"), Exception);
  EXPECT_EQ(h.GetCount(), 1);
}
