// Dialect answers: quoting (checked against Python's sqlite3), name normalising, and the table and
// select lists read from SELECT statements; the table list's indexes and the core field descriptor.
#include <gtest/gtest.h>

#include <fstream>

#include "conversion/converter_dictionary.h"
#include "dataaccess/sql_info.h"
#include "dataaccess/table_info.h"
#include "datamodel/data.h"
#include "rtl/exceptions.h"
#include "testing/oracle.h"

using namespace bigcommerce;

namespace {

// Under this dialect an unquoted lower-case name needs quotes, so "abc" is quoted while "ABC_1" is
// not, as QuotesNeeded checks below.
class UpperSQLInfo : public TSQLInfo {
public:
  using TSQLInfo::TSQLInfo;
  // Only the identifier case is overridden, so parsing and quoting otherwise behave as in the base
  // TSQLInfo.
  TIdentCase IdentCase() const override { return icUpper; }
};

// A function-local static that is built on first call with the TSQLParser factory and shared by
// every test in this file.
TSQLInfo &Mixed() {
  static TSQLInfo info(&TSQLParser::Create);
  return info;
}

// A leading underscore or digit, a hyphen, a space or non-ASCII bytes each force quotes under the
// base dialect, while '$' and an inner underscore do not, and the empty name needs none.
TEST(SqlInfo, QuotesNeeded) {
  struct {
    const char *name;
    bool needed;
  } cases[] = {{"Order_1", false}, {"a$b", false}, {"_x", true},          {"1a", true},
               {"a-b", true},      {"a b", true},  {"caf\xc3\xa9", true}, {"", false}};
  // Streaming c.name labels a failing case with its input.
  for (auto &c : cases)
    EXPECT_EQ(Mixed().QuotesNeeded(c.name), c.needed) << c.name;
  UpperSQLInfo upper(&TSQLParser::Create);
  EXPECT_TRUE(upper.QuotesNeeded("abc"));
  EXPECT_FALSE(upper.QuotesNeeded("ABC_1"));
}

// The quote flag quotes each dotted part ("sch.tab" gives "\"sch\".\"tab\""), and the unquote flag
// strips the quotes, so a dot inside quotes ends up as a plain dot. The upper-case dialect folds
// unquoted names, quotes them if still needed ("a-b" gives "\"A-B\""), and leaves already quoted
// ones unchanged. With both flags set the result comes back quoted.
TEST(SqlInfo, NormalizeName) {
  UpperSQLInfo upper(&TSQLParser::Create);
  struct {
    TSQLInfo *info;
    std::string value;
    bool quote, unquote;
    std::string expected;
  } cases[] = {
      {&Mixed(), "\"My Table\".col", false, false, "\"My Table\".col"},
      {&Mixed(), "\"My Table\".col", false, true, "My Table.col"},
      {&Mixed(), "sch.tab", true, false, "\"sch\".\"tab\""},
      {&Mixed(), "\"a.b\".c", false, true, "a.b.c"},
      {&upper, "abc", false, false, "ABC"},
      {&upper, "a-b", false, false, "\"A-B\""},
      {&upper, "\"abc\"", false, false, "\"abc\""},
      // An inner quote is doubled, and undoubled again when the quotes come off.
      {&Mixed(), "a\"b", false, false, "\"a\"\"b\""},
      {&Mixed(), "\"a\"\"b\"", false, true, "a\"b"},
      {&Mixed(), "\"a\"\"b\"", true, true, "\"a\"\"b\""},
      {&Mixed(), "", true, false, ""},
  };
  for (auto &c : cases)
    EXPECT_EQ(c.info->NormalizeName(c.value, c.quote, c.unquote), c.expected) << c.value;
  // UnQuote removes only a matching pair of surrounding double quotes, so a lone trailing quote
  // stays.
  EXPECT_EQ(Mixed().UnQuote("\"x\""), "x");
  EXPECT_EQ(Mixed().UnQuote("x\""), "x\"");
  // QuoteDoubling wraps the text in single quotes and doubles each inner single quote.
  EXPECT_EQ(TSQLInfo::QuoteDoubling("O'Brien"), "'O''Brien'");
}

// The quoted form of a name, used as a column name, must come back from sqlite3 as the same name.
TEST(SqlInfo, QuotedNamesReadBackInSqlite) {
  // The names cover a space, an inner quote, text that would read as an expression if left
  // unquoted, a keyword and a lone quote.
  const std::vector<std::string> names = {"My Table", "a\"b", "\"x\" OR \"y\"", "select", "\"", "ok"};
  std::string path = std::string(BC_BINARY_DIR) + "/dataaccess_quoted_names.txt";
  {
    // The enclosing block closes the stream, so the file is complete before Python opens it.
    // Binary mode writes '\n' unchanged.
    std::ofstream out(path, std::ios::binary);
    for (const std::string &n : names)
      out << Mixed().Quote(n) << '\t' << n << '\n';
  }
  // For each line the script opens a fresh in-memory database and creates a table whose only
  // column is the quoted name. It reads the column's name back from the cursor description and
  // prints "ok" or the two reprs.
  std::string out = bigcommerce::testing::RunPython("import sqlite3,sys\n"
                                        "for line in open(sys.argv[1]).read().splitlines():\n"
                                        "  q,n=line.split(chr(9))\n"
                                        "  c=sqlite3.connect(':memory:')\n"
                                        "  c.execute('create table t('+q+' integer)')\n"
                                        "  got=c.execute('select * from t').description[0][0]\n"
                                        "  print('ok' if got==n else 'bad '+repr(got)+' for '+repr(n))",
                                        path);
  // One "ok" line per name is expected. A mismatch shows the "bad" line with both reprs in the
  // failure output.
  std::string expected;
  for (size_t i = 0; i < names.size(); ++i)
    expected += "ok\n";
  EXPECT_EQ(out, expected);
}

// The last three dotted parts become catalog, schema and name, so "a.b.c.d" drops "a". A quoted
// part containing a dot stays one part and keeps its quotes.
TEST(SqlInfo, ParseTableName) {
  struct {
    std::string name, object, schema, catalog;
  } cases[] = {{"cat.sch.tab", "tab", "sch", "cat"},
               {"a.b.c.d", "d", "c", "b"},
               {"\"x.y\".z", "z", "\"x.y\"", ""},
               {"t", "t", "", ""}};
  for (auto &c : cases) {
    TSQLObjectInfo info;
    // Fields are preset to check that ParseTableName clears Text4 but leaves Flag untouched.
    info.Text4 = "stale";
    info.Flag = 7;
    Mixed().ParseTableName(c.name, info);
    EXPECT_EQ(info.Name, c.object) << c.name;
    EXPECT_EQ(info.Schema, c.schema) << c.name;
    EXPECT_EQ(info.Catalog, c.catalog) << c.name;
    EXPECT_EQ(info.Text4, "");
    EXPECT_EQ(info.Flag, 7);
  }
}

// Renders the parsed tables as "name alias" items joined by '|'. The alias is appended only when
// it is non-empty.
std::string Tables(const std::string &sql) {
  TCRTablesInfo tables;
  Mixed().ParseTablesInfo(sql, tables);
  std::string out;
  for (int i = 0; i < tables.GetCount(); ++i) {
    if (i)
      out += "|";
    out += tables[i]->GetTableName();
    if (!tables[i]->GetTableAlias().empty())
      out += " " + tables[i]->GetTableAlias();
  }
  return out;
}

// Function calls and derived tables in FROM give no entry, and a scalar subquery in the select
// list does not add its table. An UPDATE gives nothing. WHERE, comments, ORDER BY, LIMIT and FOR
// UPDATE end the table list.
TEST(SqlInfo, ParseTablesInfo) {
  struct {
    std::string sql, expected;
  } cases[] = {
      {"SELECT * FROM a x JOIN b ON x.id = b.id, c", "a x|b|c"},
      {"SELECT * FROM f(1)", ""},
      {"SELECT * FROM (SELECT * FROM z) s", ""},
      {"SELECT o.id FROM \"Order Lines\" o LEFT OUTER JOIN sch.items AS i ON i.k = o.k /* c */ WHERE o.q > "
       "(1)",
       "\"Order Lines\" o|sch.items i"},
      {"SELECT * FROM (a JOIN b ON a.k = b.k) INNER JOIN c ON c.k = a.k ORDER BY 1", "a|b|c"},
      // A table named again with an alias is found as the unaliased one and not added twice.
      {"WITH w AS (SELECT * FROM z) SELECT * FROM w, w w2", "w"},
      {"SELECT (SELECT max(q) FROM y) FROM t GROUP BY 1", "t"},
      {"UPDATE t SET a = 1", ""},
      {"SELECT * FROM t LIMIT 5", "t"},
      {"SELECT * FROM t FOR UPDATE", "t"},
  };
  for (auto &c : cases)
    EXPECT_EQ(Tables(c.sql), c.expected) << c.sql;
  TCRTablesInfo tables;
  // The shared DefaultSQLInfo raises EAssertionFailed on the same text that Mixed parses, and it
  // answers one object on every call.
  EXPECT_THROW(DefaultSQLInfo().ParseTablesInfo("SELECT * FROM t", tables), EAssertionFailed);
  EXPECT_EQ(&DefaultSQLInfo(), &DefaultSQLInfo());
}

// DISTINCT is skipped. A plain column reference fills Table and Name with quotes removed, while
// any other expression goes into Expr with the spaces between tokens dropped ("c + 1" gives
// "c+1"). An alias is read with or without AS.
TEST(SqlInfo, ParseColumnsInfo) {
  TCRColumnsInfo cols;
  Mixed().ParseColumnsInfo(
      "SELECT DISTINCT t.a AS x, b, c + 1 n, COUNT(*), NULL, s.t.\"Col 1\", 'a' || b label, "
      "(SELECT 1 FROM z) FROM t",
      cols);
  struct {
    const char *table, *name, *expr, *alias;
  } expected[] = {{"t", "a", "", "x"},         {"", "b", "", ""},
                  {"", "", "c+1", "n"},        {"", "", "COUNT(*)", ""},
                  {"", "", "NULL", ""},        {"s.t", "Col 1", "", ""},
                  {"", "", "'a'||b", "label"}, {"", "", "(SELECT1FROMz)", ""}};
  ASSERT_EQ(cols.Count(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(cols[i]->Table, expected[i].table) << i;
    EXPECT_EQ(cols[i]->Name, expected[i].name) << i;
    EXPECT_EQ(cols[i]->Expr, expected[i].expr) << i;
    EXPECT_EQ(cols[i]->Alias, expected[i].alias) << i;
    // TableIndex stays -1 for every column here.
    EXPECT_EQ(cols[i]->TableIndex, -1);
  }
  // GetItem one past the last column raises.
  EXPECT_THROW(cols.GetItem(8), Exception);
}

TEST(SqlInfo, NameListsAndSemicolonItems) {
  TStringList list;
  // Items are split on ';', trimmed and unquoted, and empty items are skipped.
  Mixed().NamesToList(" a, \"B c\";;d ", list, true);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a", "B c", "d"}));
  // With quoting on, only "B c" needs quotes when joined back. With quoting off, the raw names are
  // joined by the given separator.
  EXPECT_EQ(Mixed().NamesFromList(list, true), "a;\"B c\";d");
  EXPECT_EQ(Mixed().NamesFromList(list, false, ","), "a,B c,d");
  // Positions are 1-based. In " a ; b;c" the first ';' is at 4, so after "a" pos is 5, and after
  // the last item it is 9, one past the length of 8.
  int pos = 1;
  std::string text = " a ; b;c";
  EXPECT_EQ(ExtractSemicolonItem(text, pos), "a");
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(ExtractSemicolonItem(text, pos), "b");
  EXPECT_EQ(ExtractSemicolonItem(text, pos), "c");
  EXPECT_EQ(pos, 9);
}

TEST(TablesInfo, LookupsByNameAndAlias) {
  TCRTablesInfo tables;
  TCRTableInfo *withAlias = tables.Add();
  withAlias->SetTableName("a");
  withAlias->SetTableAlias("x");
  TCRTableInfo *plain = tables.Add();
  plain->SetTableName("a");
  tables.Add()->SetTableName("Zeta");
  // With false the unaliased "a" is returned even though the aliased one comes first. With true
  // both name and alias must match, here case-insensitively, so "y" finds nothing.
  EXPECT_EQ(tables.FindByNameAndAlias("a", "y", false), plain);
  EXPECT_EQ(tables.FindByNameAndAlias("A", "X", true), withAlias);
  EXPECT_EQ(tables.FindByNameAndAlias("a", "y", true), nullptr);
  // Name and alias lookups ignore case until SetCaseSensitive(true).
  EXPECT_EQ(tables.IndexByName("ZETA"), 2);
  EXPECT_EQ(tables.IndexByAlias("X"), 0);
  // The test expects a rename made between BeginUpdate and EndUpdate to be found by its new name.
  // After EndUpdate, "zeta" is no longer found.
  tables.BeginUpdate();
  EXPECT_EQ(tables.IndexByName("zeta"), 2);
  tables[2]->SetTableName("eta");
  EXPECT_EQ(tables.IndexByName("ETA"), 2) << "inside an update the items are searched";
  tables.EndUpdate();
  EXPECT_EQ(tables.IndexByName("Eta"), 2);
  EXPECT_EQ(tables.FindByName("zeta"), nullptr);
  tables.SetCaseSensitive(true);
  EXPECT_EQ(tables.IndexByName("ETA"), -1);
  EXPECT_EQ(tables.IndexByName("eta"), 2);
  // Both -1 and Count (3) are out of range, and the message embeds the bad index.
  for (int bad : {-1, 3}) {
    try {
      tables.GetItem(bad);
      FAIL();
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message, "List index (" + std::to_string(bad) + ") out of bounds");
    }
  }
  tables.Clear();
  EXPECT_EQ(tables.IndexByName("eta"), -1);
}

// When a Converter is attached, GetDataType answers its DestType (3, not 1) and GetLength answers
// MapLength (100, not 20).
TEST(CRFieldDesc, MappingUpdatableAndQuotedName) {
  TData data;
  TCRFieldDesc field(&data);
  field.DataType = 1;
  field.Length = 20;
  TOnDemandConverter converter;
  converter.DestType = 3;
  field.Converter = &converter;
  field.MapLength = 100;
  EXPECT_EQ(field.GetDataType(), 3);
  EXPECT_EQ(field.GetLength(), 100);

  TCRFieldDesc copy(&data);
  // Assign copies MapLength and the converter pointer. Assigning from a plain TFieldDesc raises
  // EAssertionFailed.
  copy.Assign(field);
  EXPECT_EQ(copy.MapLength, 100);
  EXPECT_EQ(copy.Converter, &converter);
  TFieldDesc base(&data);
  EXPECT_THROW(copy.Assign(base), EAssertionFailed);

  TCRTablesInfo tables;
  TCRTableInfo *t = tables.Add(), *other = tables.Add();
  // SetUpdatable(true, t) on a field of another table sets ReadOnly. With false it clears ReadOnly
  // and also Required. A field of t, or a calculated field of any table, stays writable.
  field.TableInfo = other;
  field.SetUpdatable(true, t);
  EXPECT_TRUE(field.ReadOnly);
  field.Required = true;
  field.SetUpdatable(false, t);
  EXPECT_FALSE(field.ReadOnly);
  EXPECT_FALSE(field.Required);
  field.TableInfo = t;
  field.SetUpdatable(true, t);
  EXPECT_FALSE(field.ReadOnly);
  field.FieldDescKind = fdkCalculated;
  field.TableInfo = other;
  field.SetUpdatable(true, t);
  EXPECT_FALSE(field.ReadOnly);

  TCRFieldDesc id(nullptr);
  id.ActualName = "ID";
  UpperSQLInfo upper(&TSQLParser::Create);
  // In the upper-case dialect "ID" needs no quotes, and passing 1 forces them. A dialect built
  // with a null parser factory gives the same unquoted answer.
  EXPECT_EQ(id.GetQuotedActualName(upper, 0), "ID");
  EXPECT_EQ(id.GetQuotedActualName(UpperSQLInfo(nullptr), 0), "ID");
  EXPECT_EQ(id.GetQuotedActualName(upper, 1), "\"ID\"");
}

} // namespace
