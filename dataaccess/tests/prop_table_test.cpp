// The property-table routine: members read and written by kind, fixed answers, ignored ids, and the
// direction a row serves.
#include <gtest/gtest.h>

#include "dataaccess/prop_table.h"

using namespace bigcommerce;

namespace {

struct TSample {
  bool Flag = false;
  int32_t Number = 0;
  std::string Text;
};

const TPropRow<TSample> SampleRows[] = {
    {1, paBoth, &TSample::Flag},
    {2, paSet, nullptr, &TSample::Number},
    {3, paGet, nullptr, nullptr, Variant(int32_t(7))},
    {3, paSet},
    {4, paBoth, nullptr, nullptr, Variant(), &TSample::Text},
};

TEST(PropTable, ReadsWritesAnswersAndIgnoresByRow) {
  const std::span<const TPropRow<TSample>> table(SampleRows);
  TSample s;
  Variant v;
  EXPECT_TRUE(SetTableProp(table, s, 1, Variant(1)));
  EXPECT_TRUE(s.Flag);
  EXPECT_TRUE(GetTableProp(table, s, 1, v));
  EXPECT_EQ(v.VType(), varBoolean);
  EXPECT_TRUE(SetTableProp(table, s, 2, Variant(std::string("42"))));
  EXPECT_EQ(s.Number, 42);
  EXPECT_FALSE(GetTableProp(table, s, 2, v)); // a write-only row
  EXPECT_TRUE(GetTableProp(table, s, 3, v));
  EXPECT_EQ(v.AsInteger(), 7);
  EXPECT_TRUE(SetTableProp(table, s, 3, Variant(9))); // accepted and ignored
  EXPECT_TRUE(SetTableProp(table, s, 4, Variant(12)));
  EXPECT_EQ(s.Text, "12");
  EXPECT_TRUE(GetTableProp(table, s, 4, v));
  EXPECT_EQ(VarToStr(v), "12");
  EXPECT_FALSE(SetTableProp(table, s, 5, Variant(1))); // not in the table: the class's switch decides
  EXPECT_FALSE(GetTableProp(table, s, 5, v));
}

} // namespace
