#include <gtest/gtest.h>

#include "rtl/dynarray.h"
#include "rtl/format.h"

using namespace bigcommerce;

TEST(DynArray, AssignmentSharesAndSetLengthCopies) {
  TBytes a{1, 2, 3};
  TBytes b = a;
  b[0] = 9;
  EXPECT_EQ(a[0], 9);  // a write through one holder is seen by the other
  b.SetLength(5);      // shared: b gets a private, zero-filled copy
  b[1] = 7;
  EXPECT_EQ(a[1], 2);
  EXPECT_EQ(a.Length(), 3u);
  EXPECT_EQ(b.Length(), 5u);
  EXPECT_EQ(b[4], 0);
}

TEST(Format, Directives) {
  EXPECT_EQ(Format("%s-%d", {"a", 5}), "a-5");
  EXPECT_EQ(Format("%.8X", {0xBEEF}), "0000BEEF");
  EXPECT_EQ(Format("%5d|%-5d|", {42, 42}), "   42|42   |");
  EXPECT_EQ(Format("%.2f", {3.14159}), "3.14");
  EXPECT_EQ(Format("%x", {255}), "ff");
  EXPECT_EQ(Format("100%%", {}), "100%");
  EXPECT_THROW(Format("%s %s", {"only one"}), EConvertError);
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
}

TEST(DynArray, GrowKeepsPrefixAndEmptyingOneHolderLeavesTheOther) {
  TIntArr a{5, 6};
  a.SetLength(4);  // not shared: grows in place, the prefix kept and the rest zero
  EXPECT_EQ(a.ToVector(), (std::vector<int32_t>{5, 6, 0, 0}));
  TIntArr b = a;
  EXPECT_TRUE(b.SameAs(a));
  b.SetLength(0);  // length 0 is the empty array; the other holder keeps its elements
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(a.Length(), 4u);
  TIntArr c = a.Copy();  // an explicit copy is private
  c[0] = 9;
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a.Copy(1, 10).ToVector(), (std::vector<int32_t>{6, 0, 0}));
  DynArray<std::string> s(2);
  EXPECT_EQ(s[1], "");  // non-numeric elements are value-initialised too
}
