// The SQL statement generator: statement texts, parameter names and positions, quoting of names from
// outside, and the statements run by Python's sqlite3 on a small store the test makes, with the rows
// the store then holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "conversion/adonet_type_map.h"
#include "dataaccess/sql_generator.h"
#include "dataaccess/tests/mem_table_provider.h"
#include "dataaccess/tests/message_of.h"
#include "datamodel/data_types.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::memtable;
using bigcommerce::testing::MessageOf;

namespace {

const char *const Table = "order items";

TTable Items() {
  TTable t;
  t.Columns = {{"id", dtInt32, 0, adtInt32, true},
               {"name", dtString, 20, adtAnsiString},
               {"unit price", dtDouble, 0, adtDouble},
               {"note", dtString, 20, adtAnsiString}};
  t.Rows = {{Variant(int32_t(1)), Variant("a"), Variant(1.5), Variant("x")},
            {Variant(int32_t(2)), Variant("b"), Variant(2.5), Variant::Null()},
            {Variant(int32_t(3)), Variant("c"), Variant(3.5), Variant("z")}};
  return t;
}

// A JSON string literal of text.
std::string Json(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}

std::string Json(const Variant &v) {
  if (v.IsNull())
    return "null";
  switch (v.VType()) {
  case varString:
  case varUString:
  case varOleStr:
    return Json(v.AsString());
  default:
    return VarToStr(v);
  }
}

// Makes the store, runs each statement with its parameters and prints what a row-returning statement
// gave, then every row of the table.
const char *const RunStatements = R"(
import json, sqlite3, sys
con = sqlite3.connect(':memory:')
con.execute('CREATE TABLE "order items" (id INTEGER PRIMARY KEY, name TEXT, "unit price" REAL, note TEXT)')
con.executemany('INSERT INTO "order items" VALUES (?,?,?,?)', [(1,'a',1.5,'x'), (2,'b',2.5,None), (3,'c',3.5,'z')])
for sql, params in json.load(open(sys.argv[1])):
    cur = con.execute(sql, params)
    if cur.description:
        print('>', json.dumps(cur.fetchall()))
for row in con.execute('SELECT * FROM "order items" ORDER BY id'):
    print(json.dumps(list(row)))
)";

class SQLGeneratorTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { AdoNetDataTypeMapInit(); }

  void SetUp() override {
    table = Items();
    rs = TCRRecordSet::Create<TMemRecordSet>();
    rs->Cmd().Table = &table;
    rs->SetSQL("SELECT * FROM \"order items\"");
    rs->Open();
    gen = std::make_unique<TDASQLGenerator>(&TRecordSetSQLGeneratorService::Create);
    gen->SetRecordSet(rs.get());
    tableInfo = tables.Add();
    tableInfo->SetTableName(Table);
    rs->AllocRecBuf(oldBuf);
    rs->AllocRecBuf(newBuf);
    service().OldRecBuf = oldBuf;
    service().NewRecBuf = newBuf;
  }

  void TearDown() override {
    rs->FreeRecBuf(oldBuf);
    rs->FreeRecBuf(newBuf);
  }

  TRecordSetSQLGeneratorService &service() {
    return static_cast<TRecordSetSQLGeneratorService &>(gen->GetService());
  }
  TFieldDesc *F(const char *name) { return rs->FieldByName(name); }
  TFieldDescArray All() { return {F("id"), F("name"), F("unit price"), F("note")}; }

  // Loads row n (from 1) into both buffers, as a record being edited.
  void Edit(int n) {
    rs->SetToBegin();
    for (int i = 0; i < n; ++i)
      rs->GetNextRecord(oldBuf);
    std::memcpy(newBuf, oldBuf, size_t(rs->RecordSize));
  }

  // The values of a statement's parameters, from the old or the new buffer as each record says.
  std::string Params(const TDAParamsInfo &info) {
    std::string out = "[";
    for (int i = 0; i < info.Count(); ++i) {
      const TDAParamInfo *p = info.GetItem(i);
      Variant v;
      if (p->ParamRef)
        p->ParamRef->GetValue(v);
      else
        rs->GetFieldAsVariant(p->FieldDesc, p->Old ? oldBuf : newBuf, v);
      out += (i ? ", " : "") + Json(v);
    }
    return out + "]";
  }

  void Add(const std::string &sql, const std::string &params) {
    statements += (statements.empty() ? "" : ", ") + ("[" + Json(sql) + ", " + params + "]");
  }

  // Runs the statements added so far; answers what sqlite3 printed.
  std::vector<std::string> Run() {
    char path[] = "/tmp/sqlgen_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::string text = "[" + statements + "]";
    EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    std::vector<std::string> lines =
        bigcommerce::testing::Lines(bigcommerce::testing::RunPython(RunStatements, path));
    std::remove(path);
    return lines;
  }

  TTable table;
  std::unique_ptr<TMemRecordSet> rs;
  std::unique_ptr<TDASQLGenerator> gen;
  TCRTablesInfo tables;
  TCRTableInfo *tableInfo = nullptr;
  void *oldBuf = nullptr;
  void *newBuf = nullptr;
  std::string statements;
};

TEST_F(SQLGeneratorTest, DmlStatementsRunInSqlite) {
  TDAParamsInfo info;
  std::string sql;

  // UPDATE of the modified fields only, keyed by the old id.
  Edit(2);
  rs->PutFieldAsVariant(F("name"), newBuf, Variant("b2"));
  rs->PutFieldAsVariant(F("unit price"), newBuf, Variant(20.25));
  gen->GenerateSQL(sql, info, tableInfo, {F("id")}, All(), _stUpdate, true);
  EXPECT_EQ(sql, "UPDATE \"order items\"\nSET\n  name = ?, \"unit price\" = ?\nWHERE\n  id = ?");
  ASSERT_EQ(info.Count(), 3);
  EXPECT_EQ(info.GetItem(1)->ParamName, "\"unit price\"");
  EXPECT_EQ(info.GetItem(2)->ParamName, "Old_id");
  EXPECT_TRUE(info.GetItem(2)->Old);
  // Positions count in the builder the marker went to; the offset makes them positions in the text.
  for (int i = 0; i < info.Count(); ++i) {
    const TDAParamInfo *p = info.GetItem(i);
    EXPECT_EQ(sql.substr(size_t(p->StartPosition + gen->GetParamOffset(*p) - 1), 1), "?");
  }
  Add(sql, Params(info));

  // INSERT of a whole new record, a null value included.
  rs->InitRecord(newBuf);
  rs->PutFieldAsVariant(F("id"), newBuf, Variant(int32_t(4)));
  rs->PutFieldAsVariant(F("name"), newBuf, Variant("it's"));
  rs->PutFieldAsVariant(F("unit price"), newBuf, Variant(4.5));
  gen->GenerateSQL(sql, info, tableInfo, {F("id")}, All(), _stInsert, false);
  EXPECT_EQ(sql, "INSERT INTO \"order items\"\n  (id, name, \"unit price\", note)\nVALUES\n  (?, ?, ?, ?)");
  Add(sql, Params(info));

  // DELETE of row 1.
  Edit(1);
  gen->GenerateSQL(sql, info, tableInfo, {F("id")}, All(), _stDelete, false);
  EXPECT_EQ(sql, "DELETE FROM \"order items\"\nWHERE\n  id = ?");
  Add(sql, Params(info));

  // Refresh of row 3 by its key, each column under its position as alias.
  Edit(3);
  gen->GenerateSQL(sql, info, tableInfo, {F("id")}, All(), _stRefresh, false);
  EXPECT_EQ(
      sql,
      "SELECT id AS _0, name AS _1, \"unit price\" AS _2, note AS _3 FROM \"order items\"\nWHERE\n  id = ?");
  EXPECT_FALSE(info.GetItem(0)->Old);
  Add(sql, Params(info));

  // The record count over the record set's statement.
  rs->SetSQL("SELECT * FROM \"order items\" WHERE \"unit price\" > 2");
  gen->GenerateRecCountSQL(sql, true);
  EXPECT_EQ(sql, "SELECT COUNT(*) FROM (SELECT * FROM \"order items\" WHERE \"unit price\" > 2)");
  Add(sql, "[]");

  std::vector<std::string> expected = {"> [[3, \"c\", 3.5, \"z\"]]", "> [[3]]", "[2, \"b2\", 20.25, null]",
                                       "[3, \"c\", 3.5, \"z\"]", "[4, \"it's\", 4.5, null]"};
  EXPECT_EQ(Run(), expected);
}

TEST_F(SQLGeneratorTest, RefreshInsideTheRecordSetsStatement) {
  TDAParamsInfo info;
  std::string sql;
  rs->SetSQL("SELECT * FROM \"order items\" WHERE \"unit price\" > 2 ORDER BY id");
  Edit(3);
  // The quick refresh adds the key condition (old values) to the statement's own WHERE clause.
  gen->GenerateSQL(sql, info, tableInfo, {F("id")}, All(), _stRefreshQuick, false);
  EXPECT_EQ(sql, "SELECT * FROM \"order items\" WHERE (\"unit price\" > 2) AND id = ?  ORDER BY id");
  ASSERT_EQ(info.Count(), 1);
  EXPECT_TRUE(info.GetItem(0)->Old);
  Add(sql, Params(info));
  // The check for deleted rows lists the keys of the statement's rows in key order.
  gen->GenerateSQL(sql, info, tableInfo, {F("id")}, All(), _stRefreshCheckDeleted, false);
  EXPECT_EQ(sql, "SELECT id FROM \"order items\" WHERE \"unit price\" > 2 ORDER BY id");
  Add(sql, "[]");
  // With property 30 the refresh is built from the record set's statement too.
  rs->SetProp(propQualifyKeyFields, Variant(true));
  gen->GenerateSQL(sql, info, tableInfo, {F("id")}, All(), _stRefresh, false);
  EXPECT_EQ(sql, "SELECT * FROM \"order items\" WHERE (\"unit price\" > 2) AND \n  id = ?  ORDER BY id");
  std::vector<std::string> lines = Run();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "> [[3, \"c\", 3.5, \"z\"]]");
  EXPECT_EQ(lines[1], "> [[2], [3]]");
}

TEST_F(SQLGeneratorTest, KeyConditionsAndErrors) {
  TDAParamsInfo info;
  std::string sql;
  Edit(2);
  // A key that is null in the old record is tested with IS NULL and takes no parameter.
  gen->GenerateSQL(sql, info, tableInfo, {F("note")}, All(), _stDelete, false);
  EXPECT_EQ(sql, "DELETE FROM \"order items\"\nWHERE\n  note IS NULL");
  EXPECT_EQ(info.Count(), 0);
  // Without key fields every data field that is not a blob is a condition.
  gen->GenerateSQL(sql, info, tableInfo, {}, {F("id"), F("name")}, _stDelete, false);
  EXPECT_EQ(sql, "DELETE FROM \"order items\"\nWHERE\n  id = ? AND name = ?");
  // An UPDATE with nothing modified is empty.
  gen->GenerateSQL(sql, info, tableInfo, {F("id")}, All(), _stUpdate, true);
  EXPECT_EQ(sql, "");

  struct Case {
    std::function<void()> Call;
    const char *Message;
  } cases[] = {
      {[&] { gen->GenerateSQL(sql, info, tableInfo, {}, {}, _stDelete, false); }, "Key fields not found"},
      {[&] { gen->GenerateSQL(sql, info, tableInfo, {}, All(), _stQuery, false); }, "Bad statement type"},
      {[&] { gen->GenerateSQL(sql, info, tableInfo, {}, All(), _stCustom, false); }, "Bad statement type"},
      {[&] { gen->GenerateSQL(sql, info, tableInfo, {}, All(), _stBatchUpdate, false); },
       "Bad statement type"},
      {[&] {
         TCRTableInfo *unnamed = tables.Add();
         gen->GenerateSQL(sql, info, unnamed, {}, All(), _stDelete, false);
       },
       "TableInfo name must be provided"},
      {[&] {
         rs->SetSQL("");
         gen->GenerateRecCountSQL(sql, true);
       },
       "No SQL statement provided"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MessageOf(c.Call), c.Message);
}

TEST_F(SQLGeneratorTest, NamesFromOutsideAreQuoted) {
  // A table or column name that would end the identifier is quoted with its quote doubled, so it
  // stays one name in sqlite3 too.
  TDAParamsInfo info;
  std::string sql;
  gen->GenerateTableSQL(sql, "t\"; DROP TABLE x; --", "  ");
  EXPECT_EQ(sql, "SELECT * FROM \"t\"\"; DROP TABLE x; --\"\n");
  gen->GenerateTableSQL(sql, Table, " id DESC ");
  EXPECT_EQ(sql, "SELECT * FROM \"order items\"\nORDER BY id DESC\n");
  gen->GenerateEmptyTableSQL(sql, "odd\"name");
  EXPECT_EQ(sql, "DELETE FROM \"odd\"\"name\"");

  // With property 21 every name is quoted; the provider's generator writes named parameters.
  rs->GetCommand()->SetProp(propQuoteNames, Variant(true));
  TAdoNetSQLGenerator named(&TRecordSetSQLGeneratorService::Create);
  named.SetRecordSet(rs.get());
  auto &svc = static_cast<TRecordSetSQLGeneratorService &>(named.GetService());
  Edit(1);
  svc.OldRecBuf = oldBuf;
  svc.NewRecBuf = newBuf;
  named.GenerateSQL(sql, info, tableInfo, {F("id")}, {F("name"), F("unit price")}, _stUpdate, false);
  EXPECT_EQ(sql,
            "UPDATE \"order items\"\nSET\n  \"name\" = :\"name\", \"unit price\" = :\"unit price\"\nWHERE\n"
            "  \"id\" = :\"Old_id\"");
}

TEST_F(SQLGeneratorTest, FieldAliasAndParamOffset) {
  struct Case {
    const char *Alias;
    int Expected;
  } cases[] = {{"_0", 0}, {"_17", 17}, {"_", -1}, {"_x", -1}, {"17", -1}, {"", -1}, {"_99999999999", -1}};
  for (const Case &c : cases)
    EXPECT_EQ(TDASQLGenerator::DecodeFieldAlias(c.Alias), c.Expected) << c.Alias;
  TDAParamInfo stray;
  EXPECT_EQ(MessageOf([&] { gen->GetParamOffset(stray); }),
            "Internal error in TDASQLGenerator.GetParamOffset.\r\nInvalid ParamInfo.SB: Unknown");
}

TEST_F(SQLGeneratorTest, SmartFetchStatementsRunInSqlite) {
  std::string sql;
  // The no-rows statement keeps the layout and returns nothing.
  gen->GenerateNoRowsSQL(sql);
  EXPECT_EQ(sql, "SELECT * FROM \"order items\"\nWHERE 1=0 ");
  Add(sql, "[]");

  // The key-only statement replaces the select list by the key list, keeping WITH and the rest.
  rs->SetProp(propKeyFields, Variant("id"));
  rs->SetSQL("WITH x AS (SELECT 1) SELECT name, \"unit price\" FROM \"order items\" WHERE id > 1");
  gen->GenerateSmartFetchKeyOnlySQL(sql, {F("name")});
  EXPECT_EQ(sql, "WITH x AS (SELECT 1) SELECT id, name FROM \"order items\" WHERE id > 1");
  Add(sql, "[]");

  // Data by key for rows 1 and 3 over a statement with a parameter before and one after the place of
  // the key condition: the tail's parameter ends up behind the key parameters.
  const std::string source = "SELECT * FROM \"order items\" WHERE \"unit price\" > ? ORDER BY id LIMIT ?";
  TSmartFetchInfo smart(gen.get());
  auto &clone = static_cast<TDASQLGenerator &>(*smart.SQLGenerator);
  smart.KeyFieldDescs = {F("id")};
  TCRCommand &cmd = *rs->GetCommand();
  cmd.ClearParams();
  for (size_t pos = source.find('?'), n = 0; pos != std::string::npos; pos = source.find('?', pos + 1), ++n) {
    TDAParamInfo *p = smart.ParamsInfo.AddItem();
    p->ParamName = "p" + std::to_string(n);
    p->StartPosition = int32_t(pos + 1);
    p->EndPosition = int32_t(pos + 2);
    TParamDesc *d = cmd.AddParam();
    d->SetName(p->ParamName);
    d->SetValue(n == 0 ? Variant(1.0) : Variant(int32_t(10)));
  }
  clone.PrepareSmartFetchDataByKeySQL(source, smart);
  rs->SetToBegin();
  rs->GetNextRecord(oldBuf);
  PItemHeader first = rs->GetCurrentItem();
  TDAParamsInfo info;
  // Two items from row 2: rows 2 and 3; row 2 is out of the price range only in the store below.
  clone.GenerateSmartFetchDataByKeySQL(sql, smart, info, first->Next, 2);
  EXPECT_EQ(sql,
            "SELECT * FROM \"order items\" WHERE (\"unit price\" > ?) AND  ((id=?) OR (id=?))  ORDER BY id "
            "LIMIT ?");
  ASSERT_EQ(info.Count(), 4);
  std::vector<std::string> names;
  std::string values = "[";
  for (int i = 0; i < info.Count(); ++i) {
    const TDAParamInfo *p = info.GetItem(i);
    names.push_back(p->ParamName);
    EXPECT_EQ(sql.substr(size_t(p->StartPosition - 1), 1), "?") << p->ParamName;
    Variant v;
    cmd.GetParams().GetItem(i)->GetValue(v);
    EXPECT_EQ(cmd.GetParams().GetItem(i)->GetName(), p->ParamName);
    values += (i ? ", " : "") + Json(v);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"p0", "P_0_id", "P_1_id", "p1"}));
  Add(sql, values + "]");
  std::vector<std::string> lines = Run();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "> []");
  EXPECT_EQ(lines[1], "> [[2, \"b\"], [3, \"c\"]]");
  EXPECT_EQ(lines[2], "> [[2, \"b\", 2.5, null], [3, \"c\", 3.5, \"z\"]]");
}

TEST_F(SQLGeneratorTest, DataByKeyWithCompositeAndNullKeys) {
  std::string sql;
  rs->SetSQL("SELECT * FROM \"order items\"");
  TSmartFetchInfo smart(gen.get());
  auto &clone = static_cast<TDASQLGenerator &>(*smart.SQLGenerator);
  smart.KeyFieldDescs = {F("id"), F("note")};
  rs->GetCommand()->ClearParams();
  clone.PrepareSmartFetchDataByKeySQL("SELECT * FROM \"order items\"", smart);
  rs->SetToBegin();
  rs->GetNextRecord(oldBuf);
  TDAParamsInfo info;
  clone.GenerateSmartFetchDataByKeySQL(sql, smart, info, rs->GetCurrentItem(), 5);
  // Three rows only: the walk stops at the last item; row 2's note is null.
  EXPECT_EQ(sql,
            "SELECT * FROM \"order items\"\nWHERE  (((id=?) AND (note=?)) OR ((id=?) AND (note IS NULL)) OR "
            "((id=?) AND (note=?))) ");
  EXPECT_EQ(info.Count(), 5);
  EXPECT_EQ(MessageOf([&] { clone.PrepareSmartFetchDataByKeySQL("UPDATE t SET a = 1", smart); }),
            "Only SELECT statement is allowed");
}

} // namespace
