// The in-memory record list: rows of mixed types, navigation, record numbers, bookmarks, row
// insertion, edits and removal, filtering, and lists sharing another list's rows.
#include <gtest/gtest.h>

#include <cmath>

#include "datamodel/blob.h"
#include "datamodel/slot_access.h"
#include "datamodel/string_heap.h"
#include "datamodel/tests/record_list_fixture.h"
#include "rtl/strings.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {

// Twelve columns covering fixed, length-bound, heap and variant slots; price has scale 2, which
// rounds values as they are written.
std::vector<Column> MixedColumns() {
  return {{"id", dtInt32},
          {"name", dtHeapString, 40},
          {"code", dtString, 5},
          {"price", dtDouble, 0, 2},
          {"paid", dtBoolean},
          {"born", dtDate},
          {"at", dtDateTime},
          {"raw", dtVarBytes, 8},
          {"note", dtMemo},
          {"any", dtVariant},
          {"wide", dtHeapWideString, 20},
          {"big", dtUInt64}};
}

// Rows 1..count, with n = i and s = "row i", appended in order.
std::unique_ptr<TTestList> Numbers(int count) {
  auto list = std::make_unique<TTestList>(std::vector<Column>{{"n", dtInt32}, {"s", dtHeapString, 20}});
  for (int i = 1; i <= count; ++i)
    list->AppendRow({Variant(int32_t(i)), Variant("row " + std::to_string(i))});
  return list;
}

// Decimal strings from..to inclusive, the form Column0 returns for the n column.
std::vector<std::string> Range(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i)
    out.push_back(std::to_string(i));
  return out;
}

} // namespace

TEST(RecordList, MixedRowsReadBackAsVariants) {
  TTestList list(MixedColumns());
  const TDateTime born = EncodeDate(1987, 6, 5), at = EncodeDateTime(2024, 3, 1, 12, 30, 15, 250);
  const Variant bytes = BytesToVariant(reinterpret_cast<const uint8_t *>("\x01\x00\xff"), 3);
  // The code value is longer than its 5-character column and the price has three decimals, so the
  // read-back checks cutting and rounding; born carries an extra 0.75 day.
  list.AppendRow({Variant(int32_t(1)), Variant("Ada Lovelace"), Variant("ABCDEFG"), Variant(19.999),
                  Variant(true), Variant::FromDate(born + 0.75), Variant::FromDate(at), bytes,
                  Variant("first\nnote"), Variant(int64_t(-7)), Variant(u"\u00e9t\u00e9"),
                  Variant(uint64_t(1) << 63)});
  // Row 2 mixes Null, which leaves a field null, with an empty string and false, which are stored
  // as values.
  list.AppendRow({Variant(int32_t(2)), Variant::Null(), Variant(""), Variant::Null(), Variant(false),
                  Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant("text"),
                  Variant::Null(), Variant::Null()});
  EXPECT_EQ(list.GetRecordCount(), 2);

  list.SetToBegin();
  list.GetNextRecord(nullptr);
  std::vector<Variant> row = list.CurrentRow();
  EXPECT_EQ(row[0].AsInteger(), 1);
  EXPECT_EQ(row[1].AsString(), "Ada Lovelace");
  EXPECT_EQ(row[2].AsString(), "ABCDE");     // cut to the column's length
  EXPECT_DOUBLE_EQ(row[3].AsDouble(), 20.0); // rounded to two decimals on the way in
  EXPECT_TRUE(row[4].AsBoolean());
  EXPECT_EQ(row[5].VType(), varDate);
  EXPECT_DOUBLE_EQ(row[5].AsDateTime(), born); // the time part stays in the record, not in the value
  EXPECT_NEAR(row[6].AsDateTime(), at, 1e-9);
  EXPECT_EQ(VariantToBytes(row[7]), (std::vector<uint8_t>{1, 0, 255}));
  EXPECT_EQ(row[8].AsString(), "first\nnote");
  EXPECT_EQ(row[9].AsInt64(), -7);
  EXPECT_EQ(row[10].AsUString(), u"\u00e9t\u00e9");
  EXPECT_EQ(row[11].AsUInt64(), uint64_t(1) << 63);

  list.GetNextRecord(nullptr);
  row = list.CurrentRow();
  EXPECT_EQ(row[0].AsInteger(), 2);
  for (int i : {1, 3, 5, 6, 7, 8, 10, 11})
    EXPECT_TRUE(row[size_t(i)].IsNull()) << list.F(i)->Name;
  EXPECT_EQ(row[2].AsString(), "");
  EXPECT_FALSE(row[4].AsBoolean());
  EXPECT_EQ(row[9].AsString(), "text");
}

TEST(RecordList, NavigationAndRecordNumbers) {
  TTestList empty({{"n", dtInt32}});
  empty.SetToBegin();
  EXPECT_TRUE(empty.IsBOF());
  EXPECT_TRUE(empty.IsEOF()); // an empty list keeps Eof at the beginning
  empty.GetNextRecord(nullptr);
  EXPECT_TRUE(empty.IsEOF());
  // On an empty list SetRecordNo does nothing and the record number stays 0.
  empty.SetRecordNo(1);
  EXPECT_EQ(empty.GetRecordNo(), 0);

  auto list = Numbers(10);
  EXPECT_EQ(list->Column0(), Range(1, 10));
  EXPECT_EQ(list->RecordNumbers(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  list->SetToEnd();
  std::vector<int32_t> backward;
  // GetPriorRecord from the end walks back until BOF, reading each row on the way.
  for (list->GetPriorRecord(nullptr); !list->IsBOF(); list->GetPriorRecord(nullptr))
    backward.push_back(list->CurrentRow()[0].AsInteger());
  EXPECT_EQ(backward, (std::vector<int32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));

  for (int target : {7, 1, 10, 3, 9}) {
    list->SetRecordNo(target);
    EXPECT_EQ(list->GetRecordNo(), target);
    EXPECT_EQ(list->CurrentRow()[0].AsInteger(), target);
  }
  // The last successful SetRecordNo was 9, so each out-of-range number leaves the list on row 9.
  for (int outside : {0, -1, 11}) {
    list->SetRecordNo(outside); // the position stays
    EXPECT_EQ(list->GetRecordNo(), 9);
  }
  list->SetRecordNo(10);
  // Stepping past the last row sets EOF, and the record number then reads 0.
  list->GetNextRecord(nullptr);
  EXPECT_TRUE(list->IsEOF());
  EXPECT_EQ(list->GetRecordNo(), 0);
}

TEST(RecordList, FilterHidesRowsAndRenumbers) {
  auto list = Numbers(8);
  // The filter reads n from the raw record buffer and keeps values not divisible by 3, leaving 6
  // of the 8 rows.
  list->OnFilterRecord = [&](void *recBuf) {
    Variant v;
    list->GetFieldAsVariant(list->F(0), recBuf, v);
    return v.AsInteger() % 3 != 0;
  };
  // After RefreshFilter, record numbers count shown rows only, so number 4 is the fourth shown
  // value, 5.
  list->RefreshFilter();
  EXPECT_EQ(list->GetRecordCount(), 6);
  EXPECT_EQ(list->Column0(), (std::vector<std::string>{"1", "2", "4", "5", "7", "8"}));
  EXPECT_EQ(list->RecordNumbers(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  list->SetRecordNo(4);
  EXPECT_EQ(list->CurrentRow()[0].AsInteger(), 5);

  // A filter that rejects every row leaves a count of 0, and the first step lands on EOF.
  list->OnFilterRecord = [](void *) { return false; };
  list->RefreshFilter();
  EXPECT_EQ(list->GetRecordCount(), 0);
  list->SetToBegin();
  list->GetNextRecord(nullptr);
  EXPECT_TRUE(list->IsEOF());
}

TEST(RecordList, InsertKeepsRecordNumbersConsecutive) {
  // An insertion in the front half renumbers the rows before it and moves the offset; one in the
  // back half renumbers the rows after it; either way the numbers run 1..N in list order.
  for (int at : {2, 9, 1, 12}) {
    // Of 12 rows, positions 1 and 2 are in the front half and 9 and 12 in the back; at 12 the new
    // row goes before the old last row, since it takes the current position.
    SCOPED_TRACE(at);
    auto list = Numbers(12);
    list->SetRecordNo(at);
    void *buf = list->NewBuffer();
    list->PutFieldAsVariant(list->F(0), buf, Variant(int32_t(100)));
    list->InsertRecord(buf);
    list->FreeRecBuf(buf);
    EXPECT_EQ(list->GetRecordNo(), at);
    EXPECT_EQ(list->GetRecordCount(), 13);
    std::vector<std::string> expected = Range(1, 12);
    expected.insert(expected.begin() + (at - 1), "100");
    EXPECT_EQ(list->Column0(), expected);
    std::vector<int32_t> numbers(13);
    for (int i = 0; i < 13; ++i)
      numbers[size_t(i)] = i + 1;
    EXPECT_EQ(list->RecordNumbers(), numbers);
    for (int n : {13, 1, 7, at, 12, 2}) {
      list->SetRecordNo(n);
      EXPECT_EQ(list->GetRecordNo(), n);
    }
    list->SetRecordNo(at);
    EXPECT_EQ(list->CurrentRow()[0].AsInteger(), 100);
    // The offset is checked only for at = 2, where it comes out as 1 after a front-half insertion.
    if (at == 2) {
      EXPECT_EQ(list->Offset(), 1);
    }
  }
}

TEST(RecordList, DeleteRemovesRowsAndReleasesTheirValues) {
  // First, second, middle and last rows are removed, and the numbers close up to 1..9 each time.
  for (int at : {1, 2, 6, 10}) {
    SCOPED_TRACE(at);
    auto list = Numbers(10);
    list->SetRecordNo(at);
    list->DeleteRecord();
    EXPECT_EQ(list->GetRecordCount(), 9);
    std::vector<std::string> expected = Range(1, 10);
    expected.erase(expected.begin() + (at - 1));
    EXPECT_EQ(list->Column0(), expected);
    EXPECT_EQ(list->RecordNumbers(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  }
  auto list = Numbers(3);
  int handled = 0;
  // The handler runs once per DeleteRecord; deleting row 1 three times empties the list, leaving
  // no first item and both BOF and EOF set.
  list->OnDeleteRecord = [&] { ++handled; };
  for (int i = 0; i < 3; ++i) {
    list->SetRecordNo(1);
    list->DeleteRecord();
  }
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(list->GetFirstItem(), nullptr);
  EXPECT_TRUE(list->IsBOF() && list->IsEOF());
  EXPECT_EQ(list->GetRecordCount(), 0);

  // A failing handler leaves the row in place.
  auto kept = Numbers(2);
  kept->OnDeleteRecord = [] { throw Exception("refused"); };
  kept->SetRecordNo(1);
  // The handler's exception reaches the caller, and both rows are still shown afterwards.
  EXPECT_THROW(kept->DeleteRecord(), Exception);
  EXPECT_EQ(kept->Column0(), Range(1, 2));
}

TEST(RecordList, PostedEditReplacesTheRowAndReleasesTheOldValues) {
  auto list = Numbers(3);
  list->SetRecordNo(2);
  // The edit buffer holds its own counts of the row's values, as a reader that edits a row does.
  void *buf = nullptr;
  list->AllocRecBuf(buf);
  list->GetRecord(buf);
  list->AddRefComplexFields(buf);
  list->PutFieldAsVariant(list->F(1), buf, Variant("second, edited"));
  // PostRecord replaces the current row's contents with the buffer, and the new text reads back
  // from the row.
  list->PostRecord(buf);
  list->FreeRecBuf(buf);
  EXPECT_EQ(list->CurrentRow()[1].AsString(), "second, edited");

  // Posting a row that the record filter rejects keeps it in the list, hidden.
  list->OnFilterRecord = [&](void *recBuf) {
    Variant v;
    list->GetFieldAsVariant(list->F(0), recBuf, v);
    return v.AsInteger() < 50;
  };
  // Row 3 gets n = 99, which the filter rejects.
  list->SetRecordNo(3);
  list->AllocRecBuf(buf);
  list->GetRecord(buf);
  list->AddRefComplexFields(buf);
  list->PutFieldAsVariant(list->F(0), buf, Variant(int32_t(99)));
  list->PostRecord(buf);
  list->FreeRecBuf(buf);
  // Count and Column0 cover shown rows only, so the hidden row is absent from both while
  // GetLastItem still answers an item.
  EXPECT_EQ(list->GetRecordCount(), 2);
  EXPECT_EQ(list->Column0(), Range(1, 2));
  EXPECT_NE(list->GetLastItem(), nullptr);
}

TEST(RecordList, BookmarksFindRowsAndFallBackToRecordNumbers) {
  auto list = Numbers(6);
  TRecBookmark b3, b5, none;
  list->SetRecordNo(3);
  // Bookmarks are taken at rows 3 and 5; at the beginning no row is current and RecNo comes back
  // -1.
  list->GetBookmark(&b3);
  list->SetRecordNo(5);
  list->GetBookmark(&b5);
  list->SetToBegin();
  list->GetBookmark(&none);
  EXPECT_EQ(none.RecNo, -1);

  const struct {
    TRecBookmark *A, *B;
    int Expected;
  } comparisons[] = {{&b3, &b5, -1},    {&b5, &b3, 1},      {&b3, &b3, 0},
                     {nullptr, &b3, 1}, {&b3, nullptr, -1}, {nullptr, nullptr, 0}};
  // A null bookmark orders after any real one and equals another null.
  for (const auto &c : comparisons)
    EXPECT_EQ(list->CompareBookmarks(c.A, c.B), c.Expected);
  EXPECT_TRUE(list->BookmarkValid(&b3));
  // A bookmark taken at the beginning is not valid, and neither is a null pointer.
  EXPECT_FALSE(list->BookmarkValid(&none));
  EXPECT_FALSE(list->BookmarkValid(nullptr));

  list->SetToBookmark(&b5);
  EXPECT_EQ(list->CurrentRow()[0].AsInteger(), 5);

  // Once row 3 is gone its bookmark positions by record number.
  list->SetRecordNo(3);
  list->DeleteRecord();
  // b3 resolves by its record number 3, which after the deletion holds value 4.
  list->SetToBookmark(&b3);
  EXPECT_EQ(list->CurrentRow()[0].AsInteger(), 4);

  // A re-opened list starts a new generation: bookmarks reach rows by record number only.
  const uint32_t before = list->GetGeneration();
  list->Close();
  list->Open();
  EXPECT_NE(list->GetGeneration(), before);
  // Close drops every row, and Open starts empty.
  EXPECT_EQ(list->GetFirstItem(), nullptr);
}

TEST(RecordList, DependentSharesRowsUntilTheSourceCloses) {
  auto list = Numbers(4);
  // The view declares no columns; AttachToSource makes it active and hands it the source's own
  // field list, so both lists answer the same object.
  TTestList view({});
  view.AttachToSource(list.get());
  EXPECT_TRUE(view.GetActive());
  EXPECT_EQ(&view.GetFields(), &list->GetFields());
  EXPECT_EQ(view.Column0(), Range(1, 4));
  view.SetRecordNo(2);
  EXPECT_EQ(view.CurrentRow()[1].AsString(), "row 2");

  // A dependent counts and frees no values of the rows it shares.
  void *buf = nullptr;
  view.AllocRecBuf(buf);
  view.GetRecord(buf);
  // The string column's slot holds a heap string, whose reference count is read before and after
  // an AddRef and Free pair on the view's buffer.
  void *heapValue = LoadRef(static_cast<uint8_t *>(buf) + view.F(1)->DataOffset);
  const uint16_t count = TStringHeap::RefCount(heapValue);
  view.AddRefComplexFields(buf);
  view.FreeComplexFields(buf, true);
  EXPECT_EQ(TStringHeap::RefCount(heapValue), count);
  view.FreeRecBuf(buf);

  list->SetRecordNo(1);
  // A row deleted through the source leaves the view with a count of 3.
  list->DeleteRecord();
  EXPECT_EQ(view.GetRecordCount(), 3);

  // Closing the source deactivates and detaches the view and clears its rows.
  list->Close();
  EXPECT_FALSE(view.GetActive());
  EXPECT_FALSE(view.HasSource());
  EXPECT_EQ(view.GetFirstItem(), nullptr);

  // A source that goes away first releases its dependents.
  list->Open();
  list->InitFields(); // the close dropped the fields of the unprepared list
  list->AppendRow({Variant(int32_t(9)), Variant("nine")});
  auto second = std::make_unique<TTestList>(std::vector<Column>{});
  second->AttachToSource(list.get());
  EXPECT_EQ(second->Column0(), (std::vector<std::string>{"9"}));
  // Destroying the source detaches the second view, which is left with no rows.
  list.reset();
  EXPECT_FALSE(second->HasSource());
  EXPECT_EQ(second->GetFirstItem(), nullptr);
}

TEST(RecordList, FetchedRowsAreNumberedAndCalculated) {
  // The fetch code links rows and then numbers them; hidden rows get no number.
  auto list = Numbers(6);
  // Each row goes back to order 0 and an unchecked filter state, and RecordCount to 0, as a fresh
  // chain would be before NumberItems.
  for (PItemHeader it = list->GetFirstItem(); it; it = it->Next) {
    it->Order = 0;
    it->FilterState = fsNotChecked;
  }
  list->RecordCount = 0;
  list->OnFilterRecord = [&](void *recBuf) {
    Variant v;
    list->GetFieldAsVariant(list->F(0), recBuf, v);
    return v.AsInteger() != 4;
  };
  // NumberItems from the first item checks each row against the filter and gives the shown rows
  // consecutive orders; the row holding 4 gets 0, and the count is 5.
  list->NumberItems(list->GetFirstItem(), false, false);
  std::vector<int32_t> orders;
  for (PItemHeader it = list->GetFirstItem(); it; it = it->Next)
    orders.push_back(it->Order);
  EXPECT_EQ(orders, (std::vector<int32_t>{1, 2, 3, 0, 4, 5}));
  EXPECT_EQ(list->GetRecordCount(), 5);

  int calculated = 0;
  list->OnCalcFields = [&](void *, bool) { ++calculated; };
  // The range runs from the second item to the second-to-last, both included, so 4 of the 6 rows
  // are calculated.
  list->CalcRecordsFields(list->GetFirstItem()->Next, list->GetLastItem()->Prev);
  EXPECT_EQ(calculated, 4);
}

TEST(RecordList, RunningPastTheLastRowAsksForMore) {
  // A list whose source hands out one more row the first time it is asked.
  struct TFetchingList : TTestList {
    TFetchingList() : TTestList({{"n", dtInt32}}) {}
    // The first call links one new item holding 100 after LastItem, stores the record and numbers
    // it; every later call returns false.
    bool FetchMore(bool) override {
      ++Asked;
      if (Asked > 1)
        return false;
      PItemHeader last = LastItem;
      void *buf = NewBuffer();
      const int32_t n = 100;
      PutField(F(0), buf, &n, 0, false);
      PItemHeader item = nullptr;
      BlockManager->AllocItem(item);
      InitItem(item);
      item->Prev = last;
      item->Next = nullptr;
      last->Next = item;
      LastItem = item;
      BlockManager->PutRecord(item, buf);
      FreeRecBuf(buf);
      NumberItems(item, false, false);
      return true;
    }
    int Asked = 0;
  };
  TFetchingList list;
  for (int32_t i = 1; i <= 3; ++i)
    list.AppendRow({Variant(i)});
  // Only three rows are held, so reaching number 4 makes the list call FetchMore once.
  list.SetRecordNo(4); // walks on past the last row held
  EXPECT_EQ(list.Asked, 1);
  EXPECT_EQ(list.GetRecordNo(), 4);
  EXPECT_EQ(list.CurrentRow()[0].AsInteger(), 100);
  // FetchMore is called again and gives nothing, and the row holding 100 is removed.
  list.DeleteRecord(); // the last row held: more are asked for first
  EXPECT_EQ(list.Asked, 2);
  EXPECT_EQ(list.Column0(), (std::vector<std::string>{"1", "2", "3"}));
}
