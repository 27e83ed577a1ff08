// The record set over an in-memory table: opening, fetching in blocks (on demand, all at once,
// unidirectional), cancellation and failures inside a block fetch, field descriptors and the record
// layout, key fields and the updating table, property ids.
#include <gtest/gtest.h>

#include "conversion/adonet_type_map.h"
#include "dataaccess/tests/mem_table_provider.h"
#include "dataaccess/tests/message_of.h"
#include "datamodel/data_types.h"

using namespace bigcommerce;
using namespace bigcommerce::memtable;
using bigcommerce::testing::MessageOf;

namespace {

// Rows of mixed types: id, name (in the record), price, flag, note (in the string heap).
TTable MixedTable(int rows) {
  // Each row i holds id i, name "row i", price i * 0.5 and a flag true for even i; note is null
  // when i is divisible by 3. For example, row 27 gives price 13.5, flag false and a null note,
  // and row 26 gives "note 26".
  TTable t;
  t.Columns = {{"id", dtInt32, 0, adtInt32, true, true},
               {"name", dtString, 20, adtAnsiString},
               {"price", dtDouble, 0, adtDouble},
               {"flag", dtBoolean, 0, adtBoolean},
               {"note", dtHeapString, 40, adtString}};
  for (int i = 1; i <= rows; ++i)
    t.Rows.push_back({Variant(int32_t(i)), Variant("row " + std::to_string(i)), Variant(i * 0.5),
                      Variant(i % 2 == 0),
                      i % 3 == 0 ? Variant::Null() : Variant("note " + std::to_string(i))});
  return t;
}

class RecordSetTest : public ::testing::Test {
protected:
  // Runs once before any test in the suite, so every record set made below sees the initialised
  // ADO.NET type map.
  static void SetUpTestSuite() { AdoNetDataTypeMapInit(); }

  // The table is kept by pointer, so it must outlive the record set, and later edits to its rows
  // are seen by the next execution. The set comes back neither prepared nor open.
  std::unique_ptr<TMemRecordSet> Make(TTable &table, const std::string &sql = "SELECT * FROM t") {
    auto rs = TCRRecordSet::Create<TMemRecordSet>();
    rs->Cmd().Table = &table;
    rs->SetSQL(sql);
    return rs;
  }

  // Walks every row forwards; answers the ids seen and checks each row's record number.
  static std::vector<int> WalkIds(TMemRecordSet &rs) {
    std::vector<int> ids;
    std::vector<uint8_t> record(size_t(rs.RecordSize) + 8);
    void *buf = record.data();
    TFieldDesc *id = rs.FieldByName("id");
    // The walk starts from wherever the cursor stands, so callers that walked before call
    // SetToBegin first. The next record is read before EOF is tested, so an empty set gives no
    // ids.
    for (rs.GetNextRecord(buf); !rs.IsEOF(); rs.GetNextRecord(buf)) {
      Variant v;
      rs.GetFieldAsVariant(id, buf, v);
      ids.push_back(v.AsInteger());
      // Record numbers start at 1 and equal the count of rows seen so far.
      EXPECT_EQ(rs.GetRecordNo(), int(ids.size()));
    }
    return ids;
  }

  static int BlockCount(TMemRecordSet &rs) {
    int n = 0;
    // Follows the Next links from FirstBlock, counting the blocks the set holds now.
    for (PBlockHeader b = rs.GetBlockManager().FirstBlock; b; b = b->Next)
      ++n;
    return n;
  }
};

TEST_F(RecordSetTest, FetchesInBlocksOnDemand) {
  // Row counts around the block size: the fetch that finds the reader exhausted ends the fetching.
  struct Case {
    int Rows;
    int AfterOpen;
    int Fetches;
  } cases[] = {{0, 0, 1}, {24, 24, 1}, {25, 25, 1}, {26, 25, 2}, {60, 25, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Rows);
    TTable table = MixedTable(c.Rows);
    auto rs = Make(table);
    rs->Open();
    EXPECT_EQ(rs->GetRecordCount(), c.AfterOpen);
    std::vector<int> ids = WalkIds(*rs);
    ASSERT_EQ(int(ids.size()), c.Rows);
    for (int i = 0; i < c.Rows; ++i)
      EXPECT_EQ(ids[size_t(i)], i + 1);
    EXPECT_EQ(rs->GetRecordCount(), c.Rows);
    EXPECT_EQ(rs->FetchBlockCalls, c.Fetches);
    EXPECT_TRUE(rs->IsEOF());
    // End of data is expected only when the last block came back short (26 or 60 rows), not for 0
    // or 25.
    EXPECT_EQ(rs->GetEndOfData(), c.Rows % 25 != 0);
    rs->Close();
  }
}

TEST_F(RecordSetTest, ValuesOfMixedTypesReadBack) {
  TTable table = MixedTable(30);
  auto rs = Make(table);
  rs->Open();
  void *buf = nullptr;
  rs->AllocRecBuf(buf);
  // Row 27 lies in the second block, so reading it forces that fetch. Its values follow
  // MixedTable: price 13.5, flag false, note null.
  rs->SetRecordNo(27); // beyond the first block: fetched on the way
  rs->GetRecord(buf);
  Variant v;
  rs->GetFieldAsVariant(rs->FieldByName("name"), buf, v);
  EXPECT_EQ(v.AsString(), "row 27");
  rs->GetFieldAsVariant(rs->FieldByName("price"), buf, v);
  EXPECT_DOUBLE_EQ(v.AsDouble(), 13.5);
  rs->GetFieldAsVariant(rs->FieldByName("flag"), buf, v);
  EXPECT_FALSE(v.AsBoolean());
  rs->GetFieldAsVariant(rs->FieldByName("note"), buf, v);
  EXPECT_TRUE(v.IsNull());
  rs->SetRecordNo(26);
  rs->GetRecord(buf);
  rs->GetFieldAsVariant(rs->FieldByName("note"), buf, v);
  EXPECT_EQ(v.AsString(), "note 26");
  rs->FreeRecBuf(buf);
}

TEST_F(RecordSetTest, FetchAllReadsEverythingAtOpen) {
  TTable table = MixedTable(60);
  auto rs = Make(table);
  rs->SetProp(propFetchAll, Variant(true));
  rs->Open();
  EXPECT_EQ(rs->GetRecordCount(), 60);
  // All three blocks of the 60 rows are fetched during Open. The walk that follows adds no fetch,
  // and the command is idle afterwards.
  EXPECT_EQ(rs->FetchBlockCalls, 3);
  EXPECT_EQ(WalkIds(*rs).size(), 60u);
  EXPECT_EQ(rs->FetchBlockCalls, 3);
  EXPECT_TRUE(rs->IsCommandIdle());
}

TEST_F(RecordSetTest, LocalSortFetchesEveryRowFirst) {
  TTable table = MixedTable(60);
  auto rs = Make(table);
  rs->Open();
  // Setting a local order on an open set fetches every row first, so the count is 60 at once and
  // the walk runs from id 60 down to 1.
  rs->SetProp(propIndexFieldNames, Variant(std::string("id DESC")));
  EXPECT_EQ(rs->GetRecordCount(), 60);
  std::vector<int> ids = WalkIds(*rs);
  ASSERT_EQ(ids.size(), 60u);
  EXPECT_EQ(ids.front(), 60);
  EXPECT_EQ(ids.back(), 1);
}

TEST_F(RecordSetTest, UniDirectionalKeepsOneBlockAndCountsOn) {
  TTable table = MixedTable(60);
  auto rs = Make(table);
  rs->SetProp(propUniDirectional, Variant(true));
  rs->SetProp(propFetchAll, Variant(true)); // ignored: a unidirectional set fetches on demand
  Variant fetchAll;
  rs->GetProp(propFetchAll, fetchAll);
  // The fetch-all setting reads back false once the set is unidirectional.
  EXPECT_FALSE(fetchAll.AsBoolean());
  rs->Open();
  void *buf = nullptr;
  rs->AllocRecBuf(buf);
  TFieldDesc *id = rs->FieldByName("id");
  int seen = 0;
  for (rs->GetNextRecord(buf); !rs->IsEOF(); rs->GetNextRecord(buf)) {
    ++seen;
    Variant v;
    rs->GetFieldAsVariant(id, buf, v);
    EXPECT_EQ(v.AsInteger(), seen);
    EXPECT_EQ(rs->GetRecordNo(), seen);
    // The record number keeps counting past 25 while at most one block is held, so the earlier
    // block is dropped when the next one arrives.
    EXPECT_LE(BlockCount(*rs), 1);
    if (seen == 40) {
      // Stepping backwards on a unidirectional set lands at BOF rather than on row 39.
      rs->GetPriorRecord(buf);
      EXPECT_TRUE(rs->IsBOF());
      break;
    }
  }
  EXPECT_EQ(seen, 40);
  rs->FreeRecBuf(buf);
}

TEST_F(RecordSetTest, CancelFetchFailsTheNextBlock) {
  TTable table = MixedTable(60);
  auto rs = Make(table);
  rs->Open();
  rs->CancelFetch();
  // The first block, fetched by Open, is unaffected. The failure comes at the walk's second block
  // fetch, leaving the count at 25 and Eof set.
  std::string message = MessageOf([&] { WalkIds(*rs); });
  EXPECT_EQ(message, "Query opening was canceled during data fetching");
  EXPECT_TRUE(rs->Eof);
  EXPECT_EQ(rs->GetRecordCount(), 25);
  // Opening again clears the flag.
  rs->Close();
  rs->Cmd().State = csInactive;
  rs->Open();
  // All 60 rows come back after reopening, which shows that the cancel flag was cleared.
  EXPECT_EQ(WalkIds(*rs).size(), 60u);
}

TEST_F(RecordSetTest, FailedBlockFetchLeavesEarlierRowsIntact) {
  TTable table = MixedTable(60);
  auto rs = Make(table);
  // Makes the second block fetch throw "reader failed".
  rs->FailOnFetch = 2;
  rs->Open();
  EXPECT_EQ(MessageOf([&] { WalkIds(*rs); }), "reader failed");
  EXPECT_EQ(BlockCount(*rs), 1);
  EXPECT_EQ(rs->GetRecordCount(), 25);
  EXPECT_EQ(rs->GetLastItem()->Next, nullptr);
  // The rows fetched before are still there, and the next fetch goes on where the reader stands.
  rs->SetToBegin();
  std::vector<int> ids = WalkIds(*rs);
  ASSERT_EQ(ids.size(), 60u);
  // Row 26 follows row 25 with nothing lost or repeated.
  EXPECT_EQ(ids[25], 26);
}

TEST_F(RecordSetTest, FailureAfterPlacingABlockTakesItBackOut) {
  // The second block (5 rows) is linked and counted before its processing fails: the list, the row
  // count and the free items go back to what they were.
  TTable table = MixedTable(30);
  auto rs = Make(table);
  // With 30 rows, the second block holds 5 rows, and processing that block throws after it was
  // linked.
  rs->FailOnProcess = 2;
  rs->Open();
  EXPECT_EQ(MessageOf([&] { WalkIds(*rs); }), "processing failed");
  EXPECT_EQ(rs->GetRecordCount(), 25);
  EXPECT_EQ(BlockCount(*rs), 1);
  EXPECT_EQ(rs->GetLastItem()->Order, 25);
  EXPECT_EQ(rs->GetLastItem()->Next, nullptr);
  EXPECT_FALSE(rs->GetEndOfData());
  // The list can still grow after the rollback: one blank record brings the count from 25 to 26.
  rs->AppendBlankRecord();
  EXPECT_EQ(rs->GetRecordCount(), 26);
}

TEST_F(RecordSetTest, FailedExecutionRewindsAndLeavesClosed) {
  TTable table = MixedTable(3);
  // The in-memory provider fails execution of this statement text, and the set is left inactive
  // with the command inactive.
  auto rs = Make(table, "SELECT FAIL");
  EXPECT_EQ(MessageOf([&] { rs->Open(); }), "execution failed");
  EXPECT_FALSE(rs->GetActive());
  EXPECT_EQ(rs->Cmd().State, csInactive);
}

TEST_F(RecordSetTest, PreparedStatementDescribesOnce) {
  TTable table = MixedTable(3);
  auto rs = Make(table);
  rs->FailDescribe = true;
  EXPECT_EQ(MessageOf([&] { rs->Prepare(); }), "describe failed");
  EXPECT_FALSE(rs->GetPrepared());
  rs->FailDescribe = false;
  rs->Prepare();
  EXPECT_TRUE(rs->GetPrepared());
  ASSERT_EQ(rs->GetFields().Count(), 5);
  TFieldDesc *id = rs->FieldByName("id");
  for (int round = 0; round < 2; ++round) {
    rs->Open();
    EXPECT_EQ(WalkIds(*rs).size(), 3u);
    rs->Close();
  }
  // Two calls: the failed Prepare and the successful one. Opening a prepared set twice describes
  // nothing more, and the field descriptors stay the same objects.
  EXPECT_EQ(rs->DescribeCalls, 2);
  EXPECT_EQ(rs->FieldByName("id"), id);
  rs->Unprepare();
  // Unpreparing drops all field descriptors.
  EXPECT_EQ(rs->GetFields().Count(), 0);
}

TEST_F(RecordSetTest, ReopenExecutesAgainIntoTheSameFields) {
  TTable table = MixedTable(30);
  auto rs = Make(table);
  rs->Open();
  EXPECT_EQ(WalkIds(*rs).size(), 30u);
  TFieldDesc *before = rs->FieldByName("id");
  table.Rows.resize(5);
  // Reopen executes a second time into the same descriptor objects and sees the table cut down to
  // 5 rows.
  rs->Reopen();
  EXPECT_EQ(rs->FieldByName("id"), before);
  EXPECT_EQ(rs->Cmd().Executions, 2);
  EXPECT_EQ(WalkIds(*rs).size(), 5u);
}

TEST_F(RecordSetTest, HooksAreCalledAroundExecutionAndFetches) {
  TTable table = MixedTable(30);
  auto rs = Make(table);
  std::vector<std::string> calls;
  rs->AfterExecute = [&](bool ok) { calls.push_back(ok ? "exec ok" : "exec failed"); };
  rs->BeforeFetch = [&](bool &cancel) {
    calls.push_back("before");
    // Cancels on the fourth entry, which is the second before-fetch: size 4 > 3. The first block
    // is fetched, with its after hook, before AfterExecute runs, as the expected order shows.
    cancel = calls.size() > 3;
  };
  rs->AfterFetch = [&] { calls.push_back("after"); };
  rs->Open();
  WalkIds(*rs);
  // The second block fetch is cancelled by the hook: the cursor counts as fetched.
  EXPECT_EQ(calls, (std::vector<std::string>{"before", "after", "exec ok", "before"}));
  EXPECT_EQ(rs->GetRecordCount(), 25);
  EXPECT_TRUE(rs->IsCommandIdle());
}

// --- descriptors, layout, keys, properties -------------------------------------------------------------

TEST_F(RecordSetTest, LayoutAlignsWideStringsAndAddsTheChangedBitmap) {
  TTable table;
  for (int i = 0; i < 8; ++i)
    table.Columns.push_back({"b" + std::to_string(i), dtBoolean, 0, adtBoolean});
  // The string of size 2 takes 5 bytes, ending at offset 7. The wide string after it then starts
  // at the even offset 8, with its data 2 bytes later at 10.
  table.Columns.insert(table.Columns.begin() + 1, {"s", dtString, 2, adtAnsiString}); // 5 bytes: odd
  table.Columns.insert(table.Columns.begin() + 2, {"w", dtWideString, 3, adtString});
  auto rs = Make(table);
  rs->SetProp(propTrackChangedFields, Variant(true));
  rs->Open();
  TFieldDesc *s = rs->FieldByName("s");
  TFieldDesc *w = rs->FieldByName("w");
  EXPECT_EQ(s->Offset + s->Size, 7);
  EXPECT_EQ(w->Offset, 8);
  EXPECT_EQ(w->DataOffset, 10);
  ASSERT_EQ(rs->GetFields().Count(), 10);
  EXPECT_EQ(rs->GetChangedFlagsOffset(), rs->DataSize + rs->GetIndicatorSize());
  // Ten fields need 2 bytes of changed bits. The total is rounded up to an even size: (offset + 2
  // + 1) / 2 * 2.
  EXPECT_EQ(rs->RecordSize, (rs->GetChangedFlagsOffset() + 2 + 1) / 2 * 2);

  void *buf = nullptr;
  rs->AllocRecBuf(buf);
  rs->InitRecord(buf);
  TFieldDesc *ninth = rs->GetFields()[8];
  EXPECT_FALSE(rs->GetChanged(ninth, buf));
  rs->SetChanged(ninth, buf, true);
  // Field index 8 is bit 0 of the bitmap's second byte (8 / 8 = 1, 8 % 8 = 0).
  EXPECT_EQ(static_cast<uint8_t *>(buf)[rs->GetChangedFlagsOffset() + 1], 1);
  EXPECT_TRUE(rs->GetChanged(ninth, buf));
  EXPECT_FALSE(rs->GetChanged(rs->GetFields()[0], buf));
  rs->FreeRecBuf(buf);
}

TEST_F(RecordSetTest, KeyFieldsByNameIdentityOrNone) {
  TTable table = MixedTable(2);
  auto rs = Make(table);
  rs->Open();
  TFieldDescArray keys;
  // The trailing space is trimmed and the empty entry skipped, giving three keys: id, name, price.
  rs->SetProp(propKeyFields, Variant(std::string("id;name ;;price")));
  rs->GetCachedKeyFieldDescs(keys, false);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1]->Name, "name");
  rs->SetProp(propKeyFields, Variant(std::string("id;nope")));
  EXPECT_EQ(MessageOf([&] { rs->GetCachedKeyFieldDescs(keys, false); }), "Field nope not found");

  // Without names: the identity field of the updating table, which the statement did not name, so
  // it is added to the tables information.
  rs->SetProp(propKeyFields, Variant(std::string()));
  rs->SetProp(propUpdatingTable, Variant(std::string("t")));
  EXPECT_EQ(rs->GetTablesInfo()->GetCount(), 1);
  EXPECT_EQ(rs->GetUpdatingTableIndex(), 0);
  ASSERT_NE(rs->GetUpdatingTableInfo(), nullptr);
  auto *id = static_cast<TCRFieldDesc *>(rs->FieldByName("id"));
  // The test links id to the updating table by hand before DetectKeyFields looks for the identity
  // field.
  id->TableInfo = rs->GetUpdatingTableInfo();
  rs->DetectKeyFields();
  EXPECT_EQ(rs->GetIdentityField(), id);
  rs->SetProp(propKeyFields, Variant(std::string()));
  rs->GetCachedKeyFieldDescs(keys, false);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], id);
  // Collected fields leave out the identity field of the updating table unless read-only ones count.
  TFieldDescArray data;
  rs->CollectFieldDescs(data, false, false);
  EXPECT_TRUE(data.empty());
  rs->CollectFieldDescs(data, true, false);
  // Of the five columns, this call yields four: all but id.
  EXPECT_EQ(data.size(), 4u);
  rs->CollectFieldDescs(data, true, true);
  EXPECT_EQ(data.size(), 5u);

  // A table name not in the tables information is refused when set.
  EXPECT_EQ(MessageOf([&] { rs->SetProp(propUpdatingTable, Variant(std::string("zzz"))); }),
            "Wrong UpdatingTable value - table zzz is unknown");
}

TEST_F(RecordSetTest, PropertyIds) {
  TTable table = MixedTable(1);
  auto rs = Make(table);
  Variant v;
  struct Case {
    int32_t Id;
    bool Set, Get;
  } cases[] = {{propUniDirectional, true, false}, {propFetchRows, true, false},
               {propFetchAll, true, true},        {propFieldOrigins, true, true},
               {propKeyFields, true, true},       {propTrackChangedFields, true, true},
               {propId41, true, false},           {propSmartFetchCompact, true, false},
               {propCommandTimeout, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Id);
    const std::string invalidSet =
        "Internal error in TCRRecordSet.SetProp.\r\nInvalid Prop: " + std::to_string(c.Id);
    const std::string invalidGet =
        "Internal error in TCRRecordSet.GetProp.\r\nInvalid Prop: " + std::to_string(c.Id);
    // Key fields take a name; every other property gets the integer 1.
    Variant value = c.Id == propKeyFields ? Variant(std::string("id")) : Variant(int32_t(1));
    EXPECT_EQ(MessageOf([&] { rs->SetProp(c.Id, value); }), c.Set ? "(no exception)" : invalidSet);
    EXPECT_EQ(MessageOf([&] { rs->GetProp(c.Id, v); }), c.Get ? "(no exception)" : invalidGet);
  }
  rs->GetProp(propKeyFields, v);
  EXPECT_EQ(v.AsString(), "id");
  // The integer 1 set in the loop reads back as a fetch size of 1 and as unidirectional true.
  EXPECT_EQ(rs->GetFetchRows(), 1);
  EXPECT_TRUE(rs->GetUniDirectional());
  // Kept while closed; refused when the text is parsed (record_set_filter_test.cpp).
  EXPECT_EQ(MessageOf([&] { rs->SetProp(propIndexFieldNames, Variant(std::string("id"))); }),
            "(no exception)");
}

TEST_F(RecordSetTest, KeyOnlyResultChecksAgainstTheFullFields) {
  TTable full = MixedTable(1);
  auto rs = Make(full);
  rs->Prepare();
  // A key-only result: its descriptors come from a second record set over a narrower table.
  struct Case {
    std::vector<TColumn> Columns;
    std::string Error;
  } cases[] = {
      {{{"id", dtInt32, 0, adtInt32}}, "(no exception)"},
      {{{"missing", dtInt32, 0, adtInt32}}, "Key fields not found"},
      {{{"id", dtInt64, 0, adtInt64}},
       "Fields of received result set do not correspond to fields of source dataset"},
      {{}, "Key fields not found"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Error);
    TTable keys;
    keys.Columns = c.Columns;
    auto received = Make(keys);
    received->Prepare();
    EXPECT_EQ(MessageOf([&] { rs->SmartFetchMapFields(received->GetFields(), rs->GetFields()); }), c.Error);
  }
  auto *id = static_cast<TCRFieldDesc *>(rs->FieldByName("id"));
  auto *name = static_cast<TCRFieldDesc *>(rs->FieldByName("name"));
  EXPECT_FALSE(name->InKeyOnlyResult);
  // After the last case, name is neither in the key-only result nor mapped to a received position
  // (-1).
  EXPECT_EQ(name->ActualFieldNo, -1);
  // The first case matched id: it stays marked until the next check resets every field.
  TTable keys;
  keys.Columns = {{"id", dtInt32, 0, adtInt32}};
  auto received = Make(keys);
  received->Prepare();
  rs->SmartFetchMapFields(received->GetFields(), rs->GetFields());
  EXPECT_TRUE(id->InKeyOnlyResult);
  EXPECT_EQ(id->ActualFieldNo, 0);
  // By position: fewer received fields than data fields of the source do not correspond.
  EXPECT_EQ(MessageOf([&] { rs->SmartFetchMapKeyFields(received->GetFields(), rs->GetFields()); }),
            "Fields of received result set do not correspond to fields of source dataset");
  EXPECT_EQ(MessageOf([&] { rs->SmartFetchMapKeyFields(rs->GetFields(), rs->GetFields()); }),
            "(no exception)");
}

} // namespace
