// Metadata readers over a provider whose catalogue is fed from sqlite3's own schema (PRAGMA output of
// a store the test makes): tables, columns, indexes and keys come out as sqlite3 says, restrictions
// filter through the internal record set, and the kinds, restrictions and layouts are the fixed ones.
#include <gtest/gtest.h>

#include <map>

#include "conversion/adonet_type_map.h"
#include "dataaccess/metadata.h"
#include "dataaccess/tests/mem_table_provider.h"
#include "dataaccess/tests/message_of.h"
#include "datamodel/data_types.h"
#include "rtl/strings.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::memtable;
using bigcommerce::testing::MessageOf;

namespace {

// The schema, and sqlite3's description of it: one line per table (T), column (C), index (I), index
// column (X) and key (K), fields separated by '|'.
const char *const Schema = R"(
import sqlite3
con = sqlite3.connect(':memory:')
con.executescript('''
CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT DEFAULT 'none');
CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customers(id), total REAL,
                     "placed at" TEXT);
CREATE UNIQUE INDEX customers_email ON customers(email);
CREATE INDEX orders_by_customer ON orders(customer_id, total);
CREATE VIEW big_orders AS SELECT * FROM orders WHERE total > 100;
''')
for name, kind in con.execute("SELECT name, type FROM sqlite_master WHERE type IN ('table','view') ORDER BY name"):
    print('|'.join(['T', name, kind.upper()]))
    for cid, col, typ, notnull, dflt, pk in con.execute('PRAGMA table_info("%s")' % name):
        print('|'.join(['C', name, col, str(cid + 1), typ, str(1 - notnull), dflt or '']))
        if pk:
            print('|'.join(['K', name, 'PK_' + name, 'PRIMARY KEY']))
    for _, idx, unique, origin, partial in con.execute('PRAGMA index_list("%s")' % name):
        print('|'.join(['I', name, idx, str(unique)]))
        for seq, cid, col in con.execute('PRAGMA index_info("%s")' % idx):
            print('|'.join(['X', name, idx, col, str(seq + 1)]))
    for fk in con.execute('PRAGMA foreign_key_list("%s")' % name):
        print('|'.join(['K', name, 'FK_%s_%d' % (name, fk[0]), 'FOREIGN KEY']))
)";

// Splits at every '|' and keeps empty fields, so C|t|a|1|TEXT|1| gives seven fields with the last
// one empty, and an empty line gives one empty field.
std::vector<std::string> Split(const std::string &line) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t bar = line.find('|', from);
    out.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    if (bar == std::string::npos)
      return out;
    from = bar + 1;
  }
}

// Text columns are 100 long and integer columns 0, which is what the layout checks in the tests
// below see for these types.
TColumn Text(const char *name) {
  return {name, dtString, 100, adtAnsiString};
}
TColumn Int(const char *name) {
  return {name, dtInt32, 0, adtInt32};
}

// A provider's metadata over catalogue tables held in memory: each kind runs its catalogue through the
// internal record set with the restrictions as its filter, and copies the rows into the result.
class TCatalogueMetaData : public TCRMetaData {
public:
  // One catalogue table per tag letter of the schema lines.
  std::map<char, TTable> Catalogue;

  // Layouts are set first, so a kind with no lines still has its columns. Each line goes to the
  // table named by its first character, and the remaining fields become values converted by column
  // type: C|orders|total|3|REAL|1| becomes orders, total, 3, REAL, 1 and an empty default.
  void Load(const std::vector<std::string> &lines) {
    Catalogue['T'].Columns = {Text("TABLE_NAME"), Text("TABLE_TYPE")};
    Catalogue['C'].Columns = {Text("TABLE_NAME"), Text("COLUMN_NAME"), Int("POSITION"),
                              Text("DATA_TYPE"),  Int("NULLABLE"),     Text("DEFAULT_VALUE")};
    Catalogue['I'].Columns = {Text("TABLE_NAME"), Text("INDEX_NAME"), Int("UNIQUE")};
    Catalogue['X'].Columns = {Text("TABLE_NAME"), Text("INDEX_NAME"), Text("COLUMN_NAME"),
                              Int("COLUMN_POSITION")};
    Catalogue['K'].Columns = {Text("TABLE_NAME"), Text("CONSTRAINT_NAME"), Text("CONSTRAINT_TYPE")};
    for (const std::string &line : lines) {
      std::vector<std::string> f = Split(line);
      TTable &t = Catalogue[f[0][0]];
      std::vector<Variant> row;
      for (size_t i = 1; i < f.size(); ++i) {
        if (t.Columns[i - 1].DataType == dtInt32)
          row.push_back(Variant(int32_t(std::stoi(f[i]))));
        else
          row.push_back(Variant(f[i]));
      }
      t.Rows.push_back(row);
    }
  }

protected:
  std::unique_ptr<TCRRecordSet> CreateRecordSet() override { return TCRRecordSet::Create<TMemRecordSet>(); }

  // One internal record set serves every kind: it is closed, pointed at the kind's catalogue,
  // given an SQL text the command never runs, and filtered by the restrictions named in filterBy.
  // Each record's catalogue field from[i] is copied into result field to[i].
  TMemData *Rows(char kind, const TStrings &r, std::initializer_list<const char *> filterBy,
                 const std::vector<int> &from, const std::vector<int> &to) {
    auto &rs = static_cast<TMemRecordSet &>(GetRecordSet());
    rs.Close();
    rs.Cmd().Table = &Catalogue[kind];
    rs.SetSQL("catalogue");
    std::string filter;
    // An empty restriction adds nothing to the filter; the others are joined with AND.
    for (const char *name : filterBy)
      MakeRestrictionFilter(filter, name, r.Values(name), false);
    rs.SetFilterText(filter);
    rs.Open();
    BeginRows();
    // The helper buffer is allocated before the first NextRecord.
    RecordSetHelper->AllocBuffer();
    rs.SetToBegin();
    while (RecordSetHelper->NextRecord()) {
      MemDataHelper->InitRecord();
      CopyValues(from, to);
      MemDataHelper->AppendRecord();
    }
    // Closed so the next request can point the record set at another catalogue.
    rs.Close();
    return EndRows();
  }

  TMemData *GetTables(const TStrings &r) override {
    // The result layout is created before its rows are filled; TABLE_NAME and TABLE_TYPE land in
    // result fields 3 and 4.
    CreateTablesFields();
    return Rows('T', r, {"TABLE_NAME", "TABLE_TYPE"}, {1, 2}, {3, 4});
  }
  TMemData *GetColumns(const TStrings &r) override {
    CreateColumnsFields();
    // NULLABLE and DEFAULT_VALUE go to result fields 10 and 11; fields 7 to 9 are not filled from
    // the catalogue.
    return Rows('C', r, {"TABLE_NAME", "COLUMN_NAME"}, {1, 2, 3, 4, 5, 6}, {3, 4, 5, 6, 10, 11});
  }
  TMemData *GetIndexes(const TStrings &r) override {
    CreateIndexesFields();
    return Rows('I', r, {"TABLE_NAME", "INDEX_NAME"}, {1, 2, 3}, {3, 6, 7});
  }
  TMemData *GetIndexColumns(const TStrings &r) override {
    CreateIndexColumnsFields();
    return Rows('X', r, {"TABLE_NAME", "INDEX_NAME"}, {1, 2, 3, 4}, {3, 6, 7, 8});
  }
  TMemData *GetConstraints(const TStrings &r) override {
    CreateConstraintsFields();
    return Rows('K', r, {"TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE"}, {1, 2, 3}, {3, 4, 5});
  }
  // These kinds raise the same text the tests expect for any kind the reader does not serve.
  TMemData *GetProcedures(const TStrings &) override { throw Exception("Unsupported metadata kind"); }
  TMemData *GetProcedureParameters(const TStrings &) override {
    throw Exception("Unsupported metadata kind");
  }
};

class MetaDataTest : public ::testing::Test {
protected:
  // The sqlite3 script runs once for the suite, and its lines are kept in SchemaLines for every
  // test.
  static void SetUpTestSuite() {
    AdoNetDataTypeMapInit();
    SchemaLines = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(Schema));
  }
  void SetUp() override {
    // Each test gets a fresh reader loaded from the same lines.
    md = TCRMetaData::Create<TCatalogueMetaData>();
    md->Load(SchemaLines);
  }

  // Every row of a request, fields joined by '|' (chosen fields, from 1).
  std::vector<std::string> Get(const std::string &kind, const std::string &restrictions,
                               const std::vector<int> &fields) {
    TStringList r;
    // Restrictions arrive as NAME=value lines.
    r.SetText(restrictions);
    TMemData *data = md->GetMetaData(nullptr, nullptr, kind, r);
    std::vector<std::string> rows;
    TDataHelper reader(data);
    reader.AllocBuffer();
    // The numbers in fields count from 1; each value is read back as text and joined by '|'.
    while (reader.NextRecord()) {
      std::string row;
      for (int f : fields) {
        Variant v;
        reader.GetFieldValue(f, v);
        row += (row.empty() ? "" : "|") + VarToStr(v);
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The lines of sqlite3's description of one kind, from the field `first` on.
  static std::vector<std::string> Expected(char kind, const std::string &table = "") {
    std::vector<std::string> out;
    // substr(2) drops the tag letter and its bar, so a T line becomes name|KIND, the same shape
    // Get builds.
    for (const std::string &line : SchemaLines)
      if (line[0] == kind && (table.empty() || Split(line)[1] == table))
        out.push_back(line.substr(2));
    return out;
  }

  static std::vector<std::string> SchemaLines;
  std::unique_ptr<TCatalogueMetaData> md;
};
std::vector<std::string> MetaDataTest::SchemaLines;

TEST_F(MetaDataTest, SchemaAsSqliteSaysIt) {
  // sqlite3 lists two tables and one view; orders has four columns, and its index covers two of
  // them.
  ASSERT_EQ(Expected('T').size(), 3u);
  ASSERT_EQ(Expected('C', "orders").size(), 4u);
  ASSERT_EQ(Expected('X', "orders").size(), 2u);
  EXPECT_EQ(Get("Tables", "", {3, 4}), Expected('T'));
  // Kind names ignore case and surrounding blanks.
  EXPECT_EQ(Get(" tables ", "TABLE_TYPE=VIEW", {3, 4}), (std::vector<std::string>{"big_orders|VIEW"}));
  EXPECT_EQ(Get("COLUMNS", "TABLE_NAME=orders", {3, 4, 5, 6, 10, 11}), Expected('C', "orders"));
  EXPECT_EQ(Get("columns", "TABLE_NAME=customers", {3, 4, 5, 6, 10, 11}), Expected('C', "customers"));
  EXPECT_EQ(Get("Indexes", "", {3, 6, 7}), Expected('I'));
  // Only orders_by_customer is selected, and its columns are the two orders index-column lines.
  EXPECT_EQ(Get("IndexColumns", "INDEX_NAME=orders_by_customer", {3, 6, 7, 8}), Expected('X', "orders"));
  EXPECT_EQ(Get("Constraints", "TABLE_NAME=orders", {3, 4, 5}), Expected('K', "orders"));
  // A value with a quote stays one string literal of the filter.
  EXPECT_EQ(Get("tables", "TABLE_NAME=x' OR 'a'='a", {3}), std::vector<std::string>{});
}

TEST_F(MetaDataTest, KindsRestrictionsAndLayouts) {
  // Every kind the reader knows, in sorted order; an empty kind answers the same list as
  // MetaDataKinds.
  const std::vector<std::string> kinds = {
      "Columns",       "ConstraintColumns",   "Constraints", "IndexColumns", "Indexes",
      "MetaDataKinds", "ProcedureParameters", "Procedures",  "Restrictions", "Tables"};
  EXPECT_EQ(Get("", "", {1}), kinds);
  EXPECT_EQ(Get("MetaDataKinds", "", {1}), kinds);
  // A restricted request shows the kind in lower case, while the unrestricted list keeps Columns
  // as spelt.
  EXPECT_EQ(Get("Restrictions", "METADATA_NAME=Columns", {1, 2}),
            (std::vector<std::string>{"columns|TABLE_CATALOG", "columns|TABLE_SCHEMA", "columns|TABLE_NAME",
                                      "columns|COLUMN_NAME"}));
  EXPECT_EQ(Get("Restrictions", "METAINFO_NAME=restrictions", {1, 2}),
            (std::vector<std::string>{"restrictions|METADATA_NAME"}));
  std::vector<std::string> all = Get("Restrictions", "", {1, 2});
  // There are 35 rows in all, and none of them is for MetaDataKinds.
  EXPECT_EQ(all.size(), 35u);
  EXPECT_EQ(all.front(), "Columns|TABLE_CATALOG");
  EXPECT_EQ(all.back(), "Tables|TABLE_TYPE");
  for (const std::string &row : all)
    EXPECT_NE(row.rfind("MetaDataKinds|", 0), 0u) << row;

  // ConstraintColumns is in the list of kinds yet raises here, like kinds that are not listed at
  // all.
  for (const char *kind : {"constraintcolumns", "databases", "users", "nonsense"})
    EXPECT_EQ(MessageOf([&] { Get(kind, "", {1}); }), "Unsupported metadata kind") << kind;

  Get("columns", "", {1});
  // The layout of the Columns kind: text fields have Size one more than Length, integers Size 4
  // and Length 0, and FieldNo counts from 1, so f[10] is field 11.
  const TFieldDescs &f = md->GetMemData().GetFields();
  ASSERT_EQ(f.Count(), 11);
  EXPECT_EQ(f[0]->Name, "TABLE_CATALOG");
  EXPECT_EQ(f[0]->Size, 101);
  EXPECT_EQ(f[0]->Length, 100);
  EXPECT_EQ(f[4]->Size, 4);
  EXPECT_EQ(f[4]->Length, 0);
  EXPECT_EQ(f[10]->DataType, dtMemo);
  EXPECT_EQ(f[10]->FieldNo, 11);
}

TEST_F(MetaDataTest, ProviderHelpers) {
  std::vector<bool> flags;
  // Names match without case or surrounding blanks, and each flag follows one name of the known
  // list in order.
  TCRMetaData::ParseRequestedNames("primary key , Unique", {"PRIMARY KEY", "UNIQUE", "FOREIGN KEY"}, flags);
  EXPECT_EQ(flags, (std::vector<bool>{true, true, false}));
  // An empty request sets every flag.
  TCRMetaData::ParseRequestedNames("", {"A", "B"}, flags);
  EXPECT_EQ(flags, (std::vector<bool>{true, true}));

  TStringList names;
  // Names are trimmed, upper-cased, sorted and kept once each; the trailing empty name is dropped
  // here, but a list of blanks alone leaves one empty name.
  TCRMetaData::ParseNameList(" b, a ,b,", names);
  EXPECT_EQ(names.ToVector(), (std::vector<std::string>{"A", "B"}));
  TCRMetaData::ParseNameList(" , ", names);
  EXPECT_EQ(names.ToVector(), std::vector<std::string>{""});

  std::string filter;
  // With the last argument false, an empty value adds nothing.
  md->MakeRestrictionFilter(filter, "TABLE_NAME", "", false);
  EXPECT_EQ(filter, "");
  md->MakeRestrictionFilter(filter, "TABLE_NAME", "orders", false);
  // With it true, an empty value becomes IS NULL, joined to the earlier condition by AND.
  md->MakeRestrictionFilter(filter, "COLUMN_NAME", "", true);
  EXPECT_EQ(filter, "TABLE_NAME = 'orders' AND COLUMN_NAME IS NULL");
  filter.clear();
  // The double quotes around the value are removed and its single quote is doubled inside the
  // literal.
  md->MakeRestrictionFilter(filter, "TABLE_NAME", "\"it's\"", false);
  EXPECT_EQ(filter, "TABLE_NAME = 'it''s'");
}

} // namespace
