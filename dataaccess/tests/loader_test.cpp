// Loaders: column discovery from a table, the INSERT statement and the row bookkeeping of the simple
// loader, with the statements it ran replayed by Python's sqlite3 and the rows the table then holds.
#include <gtest/gtest.h>

#include "conversion/adonet_type_map.h"
#include "dataaccess/loader.h"
#include "dataaccess/tests/fake_provider.h"
#include "dataaccess/tests/mem_table_provider.h"
#include "dataaccess/tests/message_of.h"
#include "datamodel/data_types.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using bigcommerce::testing::MessageOf;

namespace {

// One table built on first use and shared by every TOrdersRecordSet through CreateCommand; id is
// its key and its auto-increment column.
memtable::TTable &Orders() {
  static memtable::TTable t = [] {
    memtable::TTable table;
    table.Columns = {{"id", dtInt32, 0, adtInt32, true, true},
                     {"name", dtString, 20, adtAnsiString},
                     {"total", dtDouble, 0, adtDouble}};
    return table;
  }();
  return t;
}

// Holds the last SQL any TOrdersRecordSet was given; it is static, so it keeps its value between
// tests.
std::string &LastSQL() {
  static std::string sql;
  return sql;
}

// The record set of discovery: the orders table; the auto-increment id is read-only.
class TOrdersRecordSet : public memtable::TMemRecordSet {
  BC_CLASS(TOrdersRecordSet, memtable::TMemRecordSet)
public:
  void CreateCommand() override {
    memtable::TMemRecordSet::CreateCommand();
    // Set after the base has created the command, which is the object Cmd() returns.
    Cmd().Table = &Orders();
  }
  void SetSQL(const std::string &value) override {
    LastSQL() = value;
    memtable::TMemRecordSet::SetSQL(value);
  }

protected:
  void CreateFieldDescs() override {
    memtable::TMemRecordSet::CreateFieldDescs();
    // Marks id, the first described field, read-only after the base has built the descriptions;
    // discovery then leaves it out.
    GetFields()[0]->ReadOnly = true;
  }
};

class TOrdersConnection : public fake::TFakeConnection {
  BC_CLASS(TOrdersConnection, fake::TFakeConnection)
public:
  // Makes the loader's discovery query open a TOrdersRecordSet over the Orders table.
  const TClass *GetRecordSetClass() override { return TOrdersRecordSet::ClassInfo(); }
};

// Executing records the statement with its parameter values as a JSON row.
class TRecordingCommand : public fake::TFakeCommand {
  BC_CLASS(TRecordingCommand, fake::TFakeCommand)
public:
  void Execute() override {
    // FailNext raises once: it is cleared before the throw, so the following Execute records
    // normally.
    if (FailNext) {
      FailNext = false;
      throw Exception("insert failed");
    }
    // Builds a JSON array from the parameters in order, with strings quoted, null and empty values
    // as null and other values as VarToStr prints them; the row a, 1.5 becomes ["a", 1.5].
    std::string row = "[";
    for (int i = 0; i < Params.Count(); ++i) {
      Variant v;
      Params.GetItem(i)->GetValue(v);
      const bool text = v.VType() == varString || v.VType() == varUString;
      row += (i ? ", " : "") + (v.IsNull() || v.IsEmpty() ? "null"
                                : text                    ? "\"" + VarToStr(v) + "\""
                                                          : VarToStr(v));
    }
    Rows.push_back(row + "]");
  }
  std::vector<std::string> Rows;
  bool FailNext = false;
};

class TTestLoader : public TCRSimpleLoader {
  BC_CLASS(TTestLoader, TCRSimpleLoader)
public:
  // The cast holds because CreateCommand always installs a TRecordingCommand.
  TRecordingCommand &Cmd() { return static_cast<TRecordingCommand &>(*Command); }

protected:
  void CreateCommand() override { Command = std::make_unique<TRecordingCommand>(); }
};

class LoaderTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { AdoNetDataTypeMapInit(); }
  void SetUp() override {
    // AfterConstruction runs before the connection and table name are set, as the loader's own
    // construction would run it.
    loader.AfterConstruction();
    loader.SetConnection(&connection);
    loader.TableName = "order lines";
  }
  TOrdersConnection connection;
  TTestLoader loader;
};

TEST_F(LoaderTest, DiscoversColumnsAndLoadsRowsIntoSqlite) {
  loader.CreateColumnsFromTable();
  // WHERE 1=0 returns the layout without rows, and the table name comes out quoted.
  EXPECT_EQ(LastSQL(), "SELECT * FROM \"order lines\" WHERE 1=0");
  // The read-only id is left out.
  ASSERT_EQ(loader.GetColumns().Count(), 2);
  EXPECT_EQ(loader.GetColumns().GetItem(0)->Name, "name");
  EXPECT_EQ(loader.GetColumns().GetItem(0)->Size, 20);
  EXPECT_EQ(loader.GetColumns().GetItem(1)->DataType, dtDouble);
  EXPECT_EQ(loader.GetColumns().ColumnByName("TOTAL"), loader.GetColumns().GetItem(1));
  EXPECT_EQ(MessageOf([&] { loader.GetColumns().ColumnByName("x"); }), "Invalid column name");

  // Prepare builds the INSERT over the two discovered columns, with one ? per column in column
  // order.
  loader.Prepare();
  const std::string insert = loader.GetCommand()->GetFinalSQL();
  EXPECT_EQ(insert, "INSERT INTO \"order lines\"(name,total) VALUES (?,?)");
  // Arguments are column, row counted from 1, and value; moving on to row 2 writes the pending row
  // 1, so one row is loaded.
  loader.PutColumnData(0, 1, Variant("a"));
  loader.PutColumnData(1, 1, Variant(1.5));
  loader.PutColumnData(1, 2, Variant(2.5)); // writes row 1; row 2's name stays null
  EXPECT_EQ(loader.GetLoadedRows(), 1);
  // The first Flush writes row 2; the second finds nothing pending and records nothing, which the
  // count of three rows below shows.
  loader.Flush();
  loader.Flush();
  loader.PutColumnData(0, 3, Variant("c"));
  loader.Flush();
  loader.Finish();
  ASSERT_EQ(loader.Cmd().Rows.size(), 3u);

  // Replays each recorded INSERT with its JSON parameters in sqlite3; id is the INTEGER PRIMARY
  // KEY, so sqlite3 numbers the rows 1 to 3 and columns never set stay null.
  std::string script =
      "import sqlite3, json\ncon = sqlite3.connect(':memory:')\n"
      "con.execute('CREATE TABLE \"order lines\" (id INTEGER PRIMARY KEY, name TEXT, total REAL)')\n";
  for (const std::string &row : loader.Cmd().Rows)
    script += "con.execute(" + std::string("'''") + insert + "''', json.loads('" + row + "'))\n";
  script += "for r in con.execute('SELECT * FROM \"order lines\" ORDER BY id'): print(json.dumps(list(r)))\n";
  EXPECT_EQ(bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script)),
            (std::vector<std::string>{"[1, \"a\", 1.5]", "[2, null, 2.5]", "[3, \"c\", null]"}));
}

TEST_F(LoaderTest, RowAndColumnChecks) {
  loader.CreateColumnsFromTable();
  loader.Prepare();
  // The first row written must be row 1.
  EXPECT_EQ(MessageOf([&] { loader.PutColumnData(0, 2, Variant("x")); }), "Invalid row number");
  loader.PutColumnData(0, 1, Variant("x"));
  // Writing the same cell twice keeps the last value, y.
  loader.PutColumnData(0, 1, Variant("y"));
  for (int col : {-1, 2})
    EXPECT_EQ(MessageOf([&] { loader.PutColumnData(col, 1, Variant("x")); }), "Invalid column number");
  // A row two ahead writes the pending row first, then refuses.
  EXPECT_EQ(MessageOf([&] { loader.PutColumnData(0, 3, Variant("z")); }), "Invalid row number");
  EXPECT_EQ(loader.GetLoadedRows(), 1);
  EXPECT_EQ(loader.Cmd().Rows, (std::vector<std::string>{"[\"y\", null]"}));

  // A failed INSERT keeps the row and its values for the next Flush.
  loader.PutColumnData(0, 2, Variant("w"));
  // Row 2, which follows the loaded row 1, is pending when the next Execute is set to fail.
  loader.Cmd().FailNext = true;
  EXPECT_EQ(MessageOf([&] { loader.Flush(); }), "insert failed");
  EXPECT_EQ(loader.GetLoadedRows(), 1);
  // The retry writes the same row, still holding w.
  loader.Flush();
  EXPECT_EQ(loader.Cmd().Rows.back(), "[\"w\", null]");

  EXPECT_EQ(MessageOf([&] { loader.SetProp(22, Variant(true)); }),
            "Internal error in TCRLoader.SetProp.\r\nInvalid Prop: 22");
  // A name of blanks counts as no name for both Prepare and discovery.
  loader.TableName = "   ";
  EXPECT_EQ(MessageOf([&] { loader.Prepare(); }), "TableName must be defined");
  EXPECT_EQ(MessageOf([&] { loader.CreateColumnsFromTable(); }), "TableName must be defined");
}

TEST_F(LoaderTest, QuotedColumnNamesAndFieldNumbers) {
  // A column added by hand with only its name; ResolveColumnFieldNos finds total at place 2 of the
  // table's fields, counted from 0.
  auto *column = new TCRLoaderColumn;
  column->Name = "total";
  loader.GetColumns().Add(column);
  loader.ResolveColumnFieldNos();
  EXPECT_EQ(column->ActualFieldNo, 2);
  // propQuoteNames quotes the column names as well, so total appears as "total" in the INSERT.
  loader.SetProp(propQuoteNames, Variant(true));
  loader.Prepare();
  EXPECT_EQ(loader.GetCommand()->GetFinalSQL(), "INSERT INTO \"order lines\"(\"total\") VALUES (?)");
}

} // namespace
