/*
 * Tests class lookups on a three-level TObject hierarchy, and which TCRObjectList operations free
 * their items. g_alive counts live TBase objects, so each list operation can be checked by whether
 * it destroyed an item.
 */
#include <gtest/gtest.h>

#include "foundation/class_utils.h"
#include "foundation/object_list.h"

using namespace bigcommerce;

namespace {

int g_alive = 0;

class TBase : public TObject {
  BC_CLASS(TBase, TObject)
public:
  TBase() { ++g_alive; }
  ~TBase() override { --g_alive; }
};
class TMiddle : public TBase {
  BC_CLASS(TMiddle, TBase)
};
class TLeaf : public TMiddle {
  BC_CLASS(TLeaf, TMiddle)
};

// A second class that merely carries the name of another (as a separately loaded copy would).
namespace other {
class TMiddle : public TObject {
  BC_CLASS(TMiddle, TObject)
};
} // namespace other

} // namespace

TEST(ClassUtils, MembershipByReferenceAndByName) {
  TLeaf leaf;
  other::TMiddle stranger;
  EXPECT_TRUE(InheritsFromClassName(&leaf, "TBase"));
  EXPECT_TRUE(InheritsFromClassName(&leaf, "TObject"));
  // Class names match case-sensitively, and a null object matches nothing.
  EXPECT_FALSE(InheritsFromClassName(&leaf, "tbase"));
  EXPECT_FALSE(InheritsFromClassName(nullptr, "TBase"));

  EXPECT_TRUE(IsClassByReference(&leaf, TMiddle::ClassInfo()));
  EXPECT_FALSE(IsClassByReference(&stranger, TMiddle::ClassInfo()));
  // IsClassByName looks only at the name, so the unrelated other::TMiddle passes where
  // IsClassByReference fails; IsClass accepts it as well.
  EXPECT_TRUE(IsClassByName(&stranger, TMiddle::ClassInfo())); // same name, other class
  EXPECT_FALSE(IsClassByName(&leaf, TList::ClassInfo()));
  EXPECT_TRUE(IsClass(&stranger, TMiddle::ClassInfo()));
}

TEST(CRObjectList, FreesDeletedItemsButNotExtractedOnes) {
  TBase *kept = nullptr;
  {
    TCRObjectList list;
    for (int i = 0; i < 4; ++i)
      list.Add(new TBase());
    EXPECT_EQ(g_alive, 4);
    list.Delete(0);
    EXPECT_EQ(g_alive, 3);
    // Extract removes the item without freeing it, so kept belongs to the test and is deleted
    // further down.
    kept = static_cast<TBase *>(list.Extract(list.Items(0)));
    EXPECT_EQ(list.Count(), 2);
    // Exchange only reorders items, so nothing is freed.
    list.Exchange(0, 1);
    EXPECT_EQ(g_alive, 3);
  }
  EXPECT_EQ(g_alive, 1); // destroying the list freed what it still held
  delete kept;
  TCRObjectList cleared;
  cleared.Add(new TLeaf());
  cleared.Clear();
  EXPECT_EQ(g_alive, 0);
  EXPECT_TRUE(InheritsFromClassName(&cleared, "TList"));
}
