// Smart fetch over an in-memory table whose command answers the statements it is given: the keys of
// every row come first, the other values by key in windows of FetchRows rows when a record is read,
// with the holder counts, the release of the previous window, rows gone from the server and the
// errors of a key-only result that does not fit.
#include <gtest/gtest.h>

#include <set>

#include "conversion/adonet_type_map.h"
#include "dataaccess/sql_generator.h"
#include "dataaccess/tests/mem_table_provider.h"
#include "dataaccess/tests/message_of.h"
#include "datamodel/data_types.h"
#include "foundation/string_helpers.h"
#include "rtl/strings.h"

using namespace bigcommerce;
using namespace bigcommerce::memtable;
using bigcommerce::testing::MessageOf;

namespace {

// Runs "SELECT <columns> FROM items [WHERE ...]" over Store: the columns are projected, "1=0" gives
// no rows, and a statement with key parameters keeps the rows whose id is among their values.
class TStoreCommand : public TMemCommand {
  BC_CLASS(TStoreCommand, TMemCommand)
public:
  void Execute() override {
    Log.push_back(FinalSQL);
    Result = TTable();
    const size_t from = FinalSQL.find(" FROM ");
    std::vector<int> columns;
    for (const std::string &part : SplitString(FinalSQL.substr(7, from - 7), ",")) {
      const std::string name = Trim(part);
      int found = -1;
      for (size_t c = 0; c < Store->Columns.size(); ++c)
        if (Store->Columns[c].Name == name || name == "*")
          found = int(c);
      if (found < 0) {
        Result.Columns.push_back({name, dtInt32, 0, adtInt32});
      } else {
        Result.Columns.push_back(Store->Columns[size_t(found)]);
      }
      columns.push_back(found);
    }
    std::set<int> keys;
    double threshold = -1;
    for (int i = 0; i < Params.Count(); ++i) {
      Variant v;
      Params.GetItem(i)->GetValue(v);
      if (Params.GetItem(i)->GetName().rfind("P_", 0) == 0)
        keys.insert(v.AsInteger());
      else if (threshold < 0)
        threshold = v.AsDouble();
    }
    const bool byPrice = FinalSQL.find("price > ?") != std::string::npos;
    if (FinalSQL.find("1=0") == std::string::npos)
      for (const auto &row : Store->Rows) {
        if (FinalSQL.find("(id=") != std::string::npos && !keys.count(row[0].AsInteger()))
          continue;
        if (byPrice && !(row[2].AsDouble() > threshold))
          continue;
        std::vector<Variant> out;
        for (int c : columns)
          out.push_back(c >= 0 ? row[size_t(c)] : Variant(int32_t(0)));
        Result.Rows.push_back(out);
      }
    Table = &Result;
    TMemCommand::Execute();
  }
  int ByKeyStatements() const {
    int n = 0;
    for (const std::string &sql : Log)
      n += sql.find("(id=") != std::string::npos;
    return n;
  }

  TTable *Store = nullptr;
  TTable Result;
  std::vector<std::string> Log;
};

class TStoreRecordSet : public TMemRecordSet {
  BC_CLASS(TStoreRecordSet, TMemRecordSet)
public:
  void CreateCommand() override { AdoptCommand(std::make_unique<TStoreCommand>()); }
  TStoreCommand &Store() { return static_cast<TStoreCommand &>(*Command); }
};

class SmartFetchTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { AdoNetDataTypeMapInit(); }

  void SetUp() override {
    store.Columns = {{"id", dtInt32, 0, adtInt32, true},
                     {"name", dtString, 20, adtAnsiString},
                     {"price", dtDouble, 0, adtDouble}};
    for (int i = 1; i <= 60; ++i)
      store.Rows.push_back({Variant(int32_t(i)), Variant("row " + std::to_string(i)), Variant(i * 1.5)});
    rs = TCRRecordSet::Create<TStoreRecordSet>();
    rs->Store().Store = &store;
    rs->Cmd().Table = &store;
    rs->SetProp(propKeyFields, Variant("id"));
    rs->SetSQL("SELECT id, name, price FROM items");
    gen = std::make_unique<TDASQLGenerator>(&TRecordSetSQLGeneratorService::Create);
    gen->SetRecordSet(rs.get());
    rs->SQLGenerator = gen.get();
    rs->SetSmartFetchState(sfMetaInfo);
  }
  void TearDown() override {
    if (buf)
      rs->FreeRecBuf(buf);
  }

  // Copies row n (from 1) into the buffer, as navigation does.
  void GoTo(int n) {
    if (!buf)
      rs->AllocRecBuf(buf);
    rs->SetToBegin();
    for (int i = 0; i < n; ++i)
      rs->GetNextRecord(buf);
  }
  std::string Name() {
    Variant v;
    rs->GetFieldAsVariant(rs->FieldByName("name"), buf, v);
    return v.IsNull() ? "null" : v.AsString();
  }
  // The status of every item, one character each: n not fetched, f fetched, r free.
  std::string Statuses() {
    std::string s;
    for (PItemHeader it = rs->GetFirstItem(); it; it = it->Next)
      s += "nfr"[rs->GetSmartStatus(TBlockManager::GetItemData(it))];
    return s;
  }
  PItemHeader Item(int n) {
    PItemHeader it = rs->GetFirstItem();
    while (--n > 0)
      it = it->Next;
    return it;
  }

  TTable store;
  std::unique_ptr<TStoreRecordSet> rs;
  std::unique_ptr<TDASQLGenerator> gen;
  void *buf = nullptr;
};

TEST_F(SmartFetchTest, KeysFirstThenRowsByKeyInWindows) {
  rs->Open();
  EXPECT_EQ(rs->GetSmartFetchState(), sfDataByKey);
  EXPECT_EQ(rs->GetRecordCount(), 60);
  ASSERT_EQ(rs->Store().Log.size(), 1u);
  EXPECT_EQ(rs->Store().Log[0], "SELECT id FROM items");
  EXPECT_EQ(Statuses(), std::string(60, 'n'));

  // Reading the 30th row loads rows 30 to 54 with one statement.
  GoTo(30);
  EXPECT_EQ(Name(), "row 30");
  EXPECT_EQ(rs->Store().ByKeyStatements(), 1);
  EXPECT_EQ(Statuses(), std::string(29, 'n') + std::string(25, 'f') + std::string(6, 'n'));
  std::string sql = rs->Store().Log.back();
  EXPECT_EQ(sql.rfind("SELECT id, name, price FROM items\nWHERE  ((id=?) OR (id=?)", 0), 0u) << sql;
  // The window and the reader's buffer hold row 30; the window alone holds row 31.
  EXPECT_EQ(rs->GetHolderCount(TBlockManager::GetItemData(Item(30))), 2);
  EXPECT_EQ(rs->GetHolderCount(TBlockManager::GetItemData(Item(31))), 1);
  GoTo(31);
  EXPECT_EQ(Name(), "row 31");
  EXPECT_EQ(rs->Store().ByKeyStatements(), 1);

  // The next window releases the previous one, except the rows a buffer still holds.
  GoTo(56);
  EXPECT_EQ(Name(), "row 56");
  EXPECT_EQ(rs->Store().ByKeyStatements(), 2);
  // Row 30 is still held by the buffer that read it first; row 31 was read from the window's copy.
  EXPECT_EQ(Statuses(), std::string(29, 'n') + "r" + std::string(5, 'n') + std::string(25, 'f'));
  // The key parameters of the previous statement are gone; only this window's are there.
  EXPECT_EQ(rs->GetCommand()->GetParams().Count(), 25);

  // Closing gives the command its statement back; opening again runs the keys again.
  rs->Close();
  EXPECT_EQ(rs->GetCommand()->GetSQL(), "SELECT id, name, price FROM items");
  EXPECT_EQ(rs->GetCommand()->GetParams().Count(), 0);
  rs->Open();
  EXPECT_EQ(rs->GetRecordCount(), 60);
  GoTo(1);
  EXPECT_EQ(Name(), "row 1");
}

TEST_F(SmartFetchTest, TheStatementsOwnParametersStay) {
  rs->SetSQL("SELECT id, name, price FROM items WHERE price > ?");
  ASSERT_EQ(rs->GetCommand()->GetParams().Count(), 1);
  rs->GetCommand()->GetParams().GetItem(0)->SetValue(Variant(30.0));
  rs->Open();
  EXPECT_EQ(rs->Store().Log.back(), "SELECT id FROM items WHERE price > ?");
  EXPECT_EQ(rs->GetRecordCount(), 40);
  GoTo(1);
  EXPECT_EQ(Name(), "row 21");
  GoTo(30);
  EXPECT_EQ(Name(), "row 50");
  EXPECT_EQ(rs->Store().ByKeyStatements(), 2);
  // The statement's parameter comes first, then this window's keys (rows 30 to 40, then 11 to 29).
  TParamDescs &params = rs->GetCommand()->GetParams();
  ASSERT_EQ(params.Count(), 26);
  Variant v;
  params.GetItem(0)->GetValue(v);
  EXPECT_EQ(v.AsDouble(), 30.0);
  EXPECT_EQ(params.GetItem(1)->GetName(), "P_0_id");
  EXPECT_EQ(
      rs->Store().Log.back().rfind("SELECT id, name, price FROM items WHERE (price > ?) AND  ((id=?)", 0), 0u)
      << rs->Store().Log.back();
}

TEST_F(SmartFetchTest, RowGoneFromTheServerLeavesTheList) {
  int changes = 0;
  rs->SourceChanged = [&] { ++changes; };
  rs->Open();
  store.Rows.erase(store.Rows.begin() + 2); // id 3
  GoTo(2);
  EXPECT_EQ(Name(), "row 2");
  EXPECT_EQ(rs->GetRecordCount(), 59);
  EXPECT_EQ(changes, 1);
  GoTo(3);
  EXPECT_EQ(Name(), "row 4");
  EXPECT_EQ(Item(3)->Order, 3);
}

TEST_F(SmartFetchTest, KeyOnlyResultsThatDoNotFit) {
  struct Case {
    const char *KeySQL;
    const char *Message;
  } cases[] = {
      {"SELECT nosuch FROM items", "Key fields not found"},
      {"SELECT price FROM items", "(no exception)"},
  };
  for (const Case &c : cases) {
    rs->GetSmartFetchKeySQL = [&](std::string &sql) { sql = c.KeySQL; };
    // The fixture describes the statement from the table its command last ran.
    rs->Cmd().Table = &store;
    EXPECT_EQ(MessageOf([&] { rs->Open(); }), c.Message) << c.KeySQL;
    rs->Close();
    EXPECT_EQ(rs->GetCommand()->GetSQL(), "SELECT id, name, price FROM items");
  }
  // A key column whose type differs between the two results.
  rs->GetSmartFetchKeySQL = nullptr;
  store.Columns[0].DataType = dtInt64;
  store.Columns[0].DBType = adtInt64;
  rs->Cmd().Table = &store;
  EXPECT_EQ(MessageOf([&] {
              rs->Open();
              rs->Store().Store->Columns[0].DataType = dtInt32;
              rs->Store().Store->Columns[0].DBType = adtInt32;
              GoTo(1);
              Name();
            }),
            "Fields of received result set do not correspond to fields of source dataset");
}

TEST_F(SmartFetchTest, NeedsKeysAndAGenerator) {
  rs->SetProp(propKeyFields, Variant(""));
  EXPECT_EQ(MessageOf([&] { rs->Open(); }), "Key fields not found");
  EXPECT_EQ(rs->GetCommand()->GetSQL(), "SELECT id, name, price FROM items");
  rs->SQLGenerator = nullptr;
  EXPECT_EQ(MessageOf([&] { rs->Open(); }), "Smart fetch needs a statement generator");
}

} // namespace
