// Local sorting of a record list: index field names, orders checked against Python's sorted() with
// the same keys, restoring the fetch order, and rows kept in place when stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/tests/record_list_fixture.h"
#include "rtl/exceptions.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using bigcommerce::testing::TTestList;

namespace {

// Rows: ID, NAME, QTY, "Full Name", "Date"; None is a null value.
const char *const RowsPython = R"([
  [1, "pear", 3, "b", 7], [2, "Apple", None, "A", 7], [3, None, 2, "c", 1], [4, "apple", 3, "B", 2],
  [5, "Pear", 1, None, 7], [6, "banana", 2, "a", 1], [7, "APPLE", None, "C", 3], [8, None, 5, "b", 2],
  [9, "Banana", 3, "A", 9], [10, "cherry", 2, "c", 3]])";

std::vector<std::vector<Variant>> Rows() {
  Variant n;
  return {{1, "pear", 3, "b", 7},    {2, "Apple", n, "A", 7},  {3, n, 2, "c", 1},      {4, "apple", 3, "B", 2},
          {5, "Pear", 1, n, 7},      {6, "banana", 2, "a", 1}, {7, "APPLE", n, "C", 3}, {8, n, 5, "b", 2},
          {9, "Banana", 3, "A", 9}, {10, "cherry", 2, "c", 3}};
}

class LocalSort : public ::testing::Test {
protected:
  TTestList List{{{"ID", dtInt32}, {"NAME", dtString, 20}, {"QTY", dtInt32}, {"Full Name", dtString, 20},
                  {"Date", dtInt32}}};
  void SetUp() override {
    for (const auto &row : Rows())
      List.AppendRow(row);
  }
  std::string Ids() {
    std::string out;
    for (const std::string &id : List.Column0())
      out += (out.empty() ? "" : " ") + id;
    return out;
  }
};

// Each case: the index field names and the same keys for Python as (column, descending, ignore case).
struct SortCase {
  const char *IndexFieldNames;
  const char *PythonKeys;
};

const SortCase SortCases[] = {
    {"NAME", "[(1,0,0)]"},
    {"NAME CIS", "[(1,0,1)]"},
    {"QTY DESC; NAME", "[(2,1,0),(1,0,0)]"},
    {"[Full Name] CIS", "[(3,0,1)]"},
    {"QTY,,NAME DESC CIS", "[(2,0,0),(1,1,1)]"},
    {"  ;'NAME' desc;", "[(1,1,0)]"},
    {"[Date] ASC, ID DESC", "[(4,0,0),(0,1,0)]"},
    {"qty bin desc, \"Full Name\" cs", "[(2,1,0),(3,0,0)]"},
};

TEST_F(LocalSort, OrdersMatchPythonSorted) {
  std::string script = "import functools\nrows = " + std::string(RowsPython) + "\ncases = [";
  for (const SortCase &c : SortCases)
    script += std::string(c.PythonKeys) + ",";
  script += R"(]
def compare(keys):
    def cmp(a, b):
        for i, desc, ci in keys:
            x, y = a[i], b[i]
            if x is None or y is None:
                r = (x is not None) - (y is not None)
            else:
                if ci:
                    x, y = x.upper(), y.upper()
                r = (x > y) - (x < y)
            if desc:
                r = -r
            if r:
                return r
        return 0
    return cmp
for keys in cases:
    print(' '.join(str(r[0]) for r in sorted(rows, key=functools.cmp_to_key(compare(keys)))))
)";
  const std::vector<std::string> expected = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script));
  ASSERT_EQ(expected.size(), std::size(SortCases));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(SortCases[i].IndexFieldNames);
    // Each order starts from the fetch order, as Python's does, so ties come out alike.
    List.SetIndexFieldNames("");
    ASSERT_EQ(Ids(), "1 2 3 4 5 6 7 8 9 10");
    List.SetIndexFieldNames(SortCases[i].IndexFieldNames);
    EXPECT_EQ(Ids(), expected[i]);
    EXPECT_EQ(List.RecordNumbers(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  }
  EXPECT_EQ(List.GetSortColumnCount(), 2);
  EXPECT_TRUE(List.GetSortColumn(0)->DescendingOrder);
  EXPECT_EQ(List.GetSortColumn(0)->SortType, stBinary);
  EXPECT_EQ(List.GetSortColumn(1)->SortType, stCaseSensitive);
}

TEST_F(LocalSort, ClearingRestoresFetchOrderWithNewRowsLast) {
  List.SetIndexFieldNames("NAME DESC");
  List.AppendRow({11, "kiwi", 4, "k", 4});
  List.SetIndexFieldNames("QTY");
  List.AppendRow({12, "lime", 0, "l", 4});
  EXPECT_EQ(Ids().substr(0, 7), "2 7 12 ");  // nulls first
  List.SetIndexFieldNames(" ");
  EXPECT_EQ(List.GetSortColumnCount(), 0);
  const std::string restored = Ids();
  EXPECT_EQ(restored.substr(0, 21), "1 2 3 4 5 6 7 8 9 10 ");
  EXPECT_TRUE(restored == "1 2 3 4 5 6 7 8 9 10 11 12" || restored == "1 2 3 4 5 6 7 8 9 10 12 11");
  EXPECT_EQ(List.RecordNumbers().back(), 12);
  // A sort after the restore saves the order it finds and restores that.
  List.SetIndexFieldNames("ID DESC");
  EXPECT_EQ(Ids().substr(0, 5), "12 11");
  List.SetIndexFieldNames("");
  EXPECT_EQ(Ids(), restored);
}

TEST_F(LocalSort, StoredRowsMoveOnlyPastStrictlyGreaterOrSmallerKeys) {
  // QTY order with ties kept in fetch order: 5(1) 3 6 10(2) 1 4 9(3) 8(5), nulls 2 7 first.
  List.SetIndexFieldNames("QTY");
  ASSERT_EQ(Ids(), "2 7 5 3 6 10 1 4 9 8");
  auto update = [&](int id, int qty) {
    List.SetToBegin();
    for (List.GetNextRecord(nullptr); !List.IsEOF(); List.GetNextRecord(nullptr))
      if (VarToStr(List.CurrentRow()[0]) == std::to_string(id))
        break;
    void *buf = List.NewBuffer();
    List.GetRecord(buf);
    List.PutFieldAsVariant(List.F(2), buf, qty);
    List.UpdateRecord(buf);
    List.FreeRecBuf(buf);
  };
  update(8, 2);  // backward past the 3s, stays behind the other 2s
  EXPECT_EQ(Ids(), "2 7 5 3 6 10 8 1 4 9");
  update(5, 2);  // forward past nothing: its neighbour is not smaller
  EXPECT_EQ(Ids(), "2 7 5 3 6 10 8 1 4 9");
  update(2, 4);  // forward to the end of the 3s
  EXPECT_EQ(Ids(), "7 5 3 6 10 8 1 4 9 2");
  EXPECT_EQ(List.RecordNumbers(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  List.AppendRow({11, "kiwi", 2, "k", 4});  // an inserted row lands behind its equals
  EXPECT_EQ(Ids(), "7 5 3 6 10 8 11 1 4 9 2");
  EXPECT_EQ(List.RecordNumbers().back(), 11);
}

TEST_F(LocalSort, ParseErrors) {
  struct ErrorCase {
    const char *Text;
    const char *Message;
  } cases[] = {
      {"NAME DESC ASC", "Invalid IndexFieldNames format!"},
      {"NAME CIS BIN", "Invalid IndexFieldNames format!"},
      {"Date", "Invalid IndexFieldNames format!"},
      {"NAME FOO", "Invalid IndexFieldNames format!"},
      {"NAME 5", "Invalid IndexFieldNames format!"},
      {"NAME = QTY", "Invalid IndexFieldNames format!"},
      {"(NAME)", "Invalid IndexFieldNames format!"},
      {"QTY; NOPE", "Field NOPE not found"},
      {"[Full  Name]", "Field Full  Name not found"},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      List.SetIndexFieldNames(c.Text);
      ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
      EXPECT_STREQ(e.ClassName(), "Exception");
      EXPECT_EQ(e.Message, c.Message);
    }
    EXPECT_EQ(List.IndexFieldNames, c.Text);
  }
  // Columns parsed before the error stay.
  EXPECT_EQ(List.GetSortColumnCount(), 0);
  EXPECT_THROW(List.SetIndexFieldNames("QTY DESC, NAME XX"), Exception);
  EXPECT_EQ(List.GetSortColumnCount(), 2);
}

TEST_F(LocalSort, QuotedNamesInBrackets) {
  List.SetIndexFieldNames("['NAME'] DESC");
  EXPECT_EQ(List.GetSortColumn(0)->Field, List.F(1));
  List.SetIndexFieldNames("[\"Date\"]");
  EXPECT_EQ(List.GetSortColumn(0)->Field, List.F(4));
  // An unterminated bracket takes the rest of the text.
  List.SetIndexFieldNames("[Full Name");
  EXPECT_EQ(List.GetSortColumn(0)->Field, List.F(3));
}

} // namespace

namespace {

// A list whose second column is calculated from the first (its negation).
class TCalcList : public TTestList {
public:
  TCalcList() : TTestList({{"ID", dtInt32}, {"NEG", dtInt32}}, false, true) {
    OnCalcFields = [this](void *recBuf, bool) {
      Variant id;
      GetFieldAsVariant(F(0), recBuf, id);
      PutFieldAsVariant(F(1), recBuf, -id.AsInteger());
    };
  }
};

TEST(LocalSortCalculated, KeysComputedIntoWorkBuffers) {
  TCalcList list;
  ASSERT_EQ(list.F(1)->FieldDescKind, fdkCalculated);
  for (int id : {3, 1, 4, 2})
    list.AppendRow({id});
  list.SetIndexFieldNames("NEG");
  // Items hold no calculated values, so the rows are read from the items themselves.
  std::string ids;
  for (PItemHeader it = list.GetFirstItem(); it; it = it->Next) {
    Variant id;
    list.GetFieldAsVariant(list.F(0), list.GetRecordFromItem(it), id);
    ids += VarToStr(id);
  }
  EXPECT_EQ(ids, "4321");
}

} // namespace
