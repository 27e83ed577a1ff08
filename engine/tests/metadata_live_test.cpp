// The provider's metadata rows against the stand-in engine's schema collections, checked against
// Python's sqlite3 reading the same store where it can say the same.
#include "engine/tests/provider_fixture.h"

#include <algorithm>
#include <map>

#include "engine/adonet_metadata.h"
#include "testing/oracle.h"

namespace {

using TRow = std::map<std::string, std::string>;

// Collects rows as name -> text ("NULL" never appears: a field not set is absent).
class TCollect : public TMetaDataRowWriter {
public:
  // BeginRow empties Current so that a field set in an earlier row never carries into the next
  // one. A field the writer does not set stays absent from the map, and the DEFAULT_VALUE and
  // INDEX_SCHEMA checks below rely on that.
  void BeginRow() override { Current.clear(); }
  void SetField(const std::string &name, const Variant &value) override {
    // A null value is stored as "<null>" rather than dropped, so a field set to null can be told
    // apart from a field that was never set.
    Current[name] = value.IsNull() ? "<null>" : VarToStr(value);
  }
  // The row is pushed by value, so the clear in the next BeginRow leaves rows already collected
  // untouched.
  void EndRow() override { Rows.push_back(Current); }
  std::vector<TRow> Rows;
  TRow Current;
};

// Each argument becomes one "NAME=value" line of the restriction list. An empty initializer list
// gives no restrictions, so the call returns every row of its kind. The list is owned by the
// returned pointer, and the tests dereference it as a temporary that lives for one call.
std::unique_ptr<TStringList> Restrictions(std::initializer_list<const char *> lines) {
  auto list = std::make_unique<TStringList>();
  for (const char *l : lines)
    list->Add(l);
  return list;
}

class MetaDataLive : public ProviderFixture {
protected:
  // Builds the path of the store file the engine reads, so that Python's sqlite3 opens the same
  // file. Nothing is inserted before "stores/", so RuntimeFolder must already end with a
  // separator.
  std::string StorePath() const { return Loader->RuntimeFolder() + "stores/" + StoreName + ".db"; }
};

} // namespace

TEST_F(MetaDataLive, KindsAndRestrictionNames) {
  TStringList list;
  TAdoNetMetaDataRows::GetMetaDataKindsList(list);
  // Text() ends every line with a newline, kinds included, and the kinds come back in alphabetical
  // order.
  EXPECT_EQ(list.Text(), "Columns\nConstraintColumns\nConstraints\nMetaDataKinds\nRestrictions\nTables\n");
  const struct {
    const char *Kind, *Names;
  } cases[] = {{"restrictions", "METADATA_NAME\n"},
               {"tables", "TABLE_NAME\n"},
               {"columns", "TABLE_NAME\nCOLUMN_NAME\n"},
               {"constraints", "TABLE_NAME\nCONSTRAINT_NAME\nCONSTRAINT_TYPE\n"},
               {"constraintcolumns", "TABLE_NAME\nCONSTRAINT_NAME\nCONSTRAINT_TYPE\n"},
               {"indexes", ""},
               {"procedures", ""}};
  // The kinds are passed in lower case, yet they match the capitalised names in the kinds list.
  // The same list is reused on every pass, so each call must replace its contents. "indexes" and
  // "procedures" are not in the kinds list, and they yield an empty text.
  for (const auto &k : cases) {
    TAdoNetMetaDataRows::GetRestrictionsList(list, k.Kind);
    EXPECT_EQ(list.Text(), k.Names) << k.Kind;
  }
}

TEST_F(MetaDataLive, TablesAndColumnsMatchTheStore) {
  auto c = Basic();
  c->Connect("");
  TCollect tables;
  TAdoNetMetaDataRows::GetTables(*c, *Restrictions({}), tables);
  // The reference list leaves out sqlite's internal tables and is ordered by name, giving the base
  // tables a plain sqlite3 reader sees.
  const auto pythonTables = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(
      "import sqlite3,sys\nfor (n,) in sqlite3.connect(sys.argv[1]).execute(\"SELECT name FROM sqlite_master "
      "WHERE type='table' AND name NOT LIKE 'sqlite%' ORDER BY name\"): print(n)",
      "'" + StorePath() + "'"));
  std::vector<std::string> names;
  for (auto &row : tables.Rows) {
    // Only rows whose TABLE_TYPE is "1" are compared, because the Python query lists only entries
    // of type 'table'.
    if (row["TABLE_TYPE"] == "1")
      names.push_back(row["TABLE_NAME"]);
  }
  // Sorting removes any dependence on the order in which GetTables emits its rows.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, pythonTables);

  TCollect one;
  // The value " brands " has spaces around it and still matches exactly one table, so the
  // restriction value is trimmed before it is compared.
  TAdoNetMetaDataRows::GetTables(*c, *Restrictions({"TABLE_NAME= brands "}), one);
  ASSERT_EQ(one.Rows.size(), 1u);
  EXPECT_EQ(one.Rows[0]["TABLE_NAME"], "brands");
  EXPECT_EQ(one.Rows[0]["TABLE_TYPE"], "1");

  // Columns against PRAGMA table_info: position, name, declared type, nullability, default.
  TCollect columns;
  TAdoNetMetaDataRows::GetColumns(*c, *Restrictions({"TABLE_NAME=products"}), columns);
  // Each printed line holds four things: the position (cid + 1, so the first column is 1), the
  // name, "NO" or "YES" from the notnull flag, and whether dflt_value is None.
  const auto pythonColumns = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(
      "import sqlite3,sys\nfor r in sqlite3.connect(sys.argv[1]).execute('PRAGMA table_info(products)'): "
      "print(r[0] + 1, r[1], 'NO' if r[3] else 'YES', r[4] is None)",
      "'" + StorePath() + "'"));
  // Row counts must agree before the loop indexes both lists together; ASSERT stops the test
  // instead of reading past the end.
  ASSERT_EQ(columns.Rows.size(), pythonColumns.size());
  for (size_t i = 0; i < columns.Rows.size(); ++i) {
    TRow &row = columns.Rows[i];
    const auto f = bigcommerce::testing::SplitFields(pythonColumns[i]);
    EXPECT_EQ(row["POSITION"], f[0]);
    EXPECT_EQ(row["COLUMN_NAME"], f[1]);
    // The provider reports nullability as "1" or "0": a column sqlite reports as nullable ("YES")
    // must come back as "1".
    EXPECT_EQ(row["NULLABLE"], f[2] == "YES" ? "1" : "0");
    EXPECT_EQ(row["TABLE_NAME"], "products");
    // A column without a default has no DEFAULT_VALUE at all, not the text of a null.
    EXPECT_EQ(row.count("DEFAULT_VALUE") == 0, f[3] == "True") << row["COLUMN_NAME"];
  }
  EXPECT_EQ(columns.Rows[1]["COLUMN_NAME"], "sku");
  EXPECT_EQ(columns.Rows[1]["DATA_LENGTH"], "64");
  EXPECT_EQ(columns.Rows[0]["DATA_LENGTH"], "0");
}

TEST_F(MetaDataLive, IndexesConstraintsAndTheirColumns) {
  auto c = Basic();
  c->Connect("");
  TCollect indexes;
  // Both indexes of products are unique, and the primary key index comes first. INDEX_SCHEMA is
  // never set, so it is absent from the map rather than "<null>".
  TAdoNetMetaDataRows::GetIndexes(*c, *Restrictions({"TABLE_NAME=products"}), indexes);
  ASSERT_EQ(indexes.Rows.size(), 2u);
  EXPECT_EQ(indexes.Rows[0]["INDEX_NAME"], "PK_products");
  EXPECT_EQ(indexes.Rows[0]["UNIQUE"], "1");
  EXPECT_EQ(indexes.Rows[1]["UNIQUE"], "1");
  EXPECT_EQ(indexes.Rows[0].count("INDEX_SCHEMA"), 0u);

  TCollect none;
  // With only a table restriction, GetIndexColumns yields no rows; adding UNIQUE=1 below is what
  // brings back the key column.
  TAdoNetMetaDataRows::GetIndexColumns(*c, *Restrictions({"TABLE_NAME=products"}), none);
  EXPECT_TRUE(none.Rows.empty());
  TCollect keyColumns;
  TAdoNetMetaDataRows::GetIndexColumns(*c, *Restrictions({"TABLE_NAME=products", "UNIQUE=1"}), keyColumns);
  ASSERT_EQ(keyColumns.Rows.size(), 1u);
  EXPECT_EQ(keyColumns.Rows[0]["COLUMN_NAME"], "id");
  EXPECT_EQ(keyColumns.Rows[0]["INDEX_NAME"], "PK_products");
  // Column positions count from 1.
  EXPECT_EQ(keyColumns.Rows[0]["COLUMN_POSITION"], "1");

  const struct {
    const char *Types;
    std::vector<std::string> Expected;
  } cases[] = {
      {"",
       {"PK_order_products PRIMARY KEY", "FK_order_products_orders FOREIGN KEY",
        "FK_order_products_products FOREIGN KEY"}},
      {"unique, foreign key",
       {"FK_order_products_orders FOREIGN KEY", "FK_order_products_products FOREIGN KEY"}},
      {"primary key", {"PK_order_products PRIMARY KEY"}},
  };
  // CONSTRAINT_TYPE takes a comma-separated list, and an empty value means all types. "unique,
  // foreign key" shows two things: the space after the comma is tolerated, and a listed type with
  // no constraints adds nothing.
  for (const auto &k : cases) {
    SCOPED_TRACE(k.Types);
    TCollect constraints;
    // The temporary std::string lasts until the end of the full expression, which covers the
    // Restrictions call that reads its c_str.
    TAdoNetMetaDataRows::GetConstraints(
        *c, *Restrictions({"TABLE_NAME=order_products", (std::string("CONSTRAINT_TYPE=") + k.Types).c_str()}),
        constraints);
    std::vector<std::string> got;
    for (auto &row : constraints.Rows)
      got.push_back(row["CONSTRAINT_NAME"] + " " + row["CONSTRAINT_TYPE"]);
    // Entries containing "PRIMARY" sort first and the rest sort alphabetically. For example,
    // "PK_order_products PRIMARY KEY" against "FK_order_products_orders FOREIGN KEY" compares true
    // > false, so the primary key leads.
    std::sort(got.begin(), got.end(), [](const std::string &a, const std::string &b) {
      return (a.find("PRIMARY") != std::string::npos) > (b.find("PRIMARY") != std::string::npos) ||
             ((a.find("PRIMARY") != std::string::npos) == (b.find("PRIMARY") != std::string::npos) && a < b);
    });
    EXPECT_EQ(got, k.Expected);
  }
  TCollect constraintColumns;
  // The value "FOREIGN KEY" contains a space and is taken whole.
  TAdoNetMetaDataRows::GetConstraintColumns(
      *c, *Restrictions({"TABLE_NAME=orders", "CONSTRAINT_TYPE=FOREIGN KEY"}), constraintColumns);
  ASSERT_EQ(constraintColumns.Rows.size(), 1u);
  EXPECT_EQ(constraintColumns.Rows[0]["COLUMN_NAME"], "customer_id");
  EXPECT_EQ(constraintColumns.Rows[0]["CONSTRAINT_NAME"], "FK_orders_customers");
  EXPECT_EQ(constraintColumns.Rows[0]["COLUMN_POSITION"], "1");
}

#ifdef BC_HAS_CORE_METADATA
TEST_F(MetaDataLive, TheProvidersMetaDataClassAnswersThroughTheCore) {
  auto c = Basic();
  c->Connect("");
  // Goes through the core's metadata class rather than TAdoNetMetaDataRows, so the rows arrive as
  // an in-memory data set.
  auto md = TCRMetaData::Create<TAdoNetMetaData>();
  // Every field of every row of a result, "<null>" for null.
  auto rows = [](TMemData *data) {
    std::vector<std::string> out;
    // AllocBuffer must come before NextRecord. Field numbers are 1-based, which is why the loop
    // runs from 1 to Count.
    TDataHelper helper(data);
    helper.AllocBuffer();
    while (helper.NextRecord()) {
      std::string line;
      for (int i = 1; i <= data->GetFields().Count(); ++i) {
        Variant v;
        helper.GetFieldValue(i, v);
        // Fields are joined with "|", with no separator before the first field. Unlike TCollect,
        // the data set has every column, so unset fields appear as "<null>".
        line += (i > 1 ? "|" : "") + (v.IsNull() ? std::string("<null>") : VarToStr(v));
      }
      out.push_back(line);
    }
    return out;
  };
  auto tables = Restrictions({"TABLE_NAME=brands"});
  EXPECT_EQ(rows(md->GetMetaData(c.get(), nullptr, "Tables", *tables)),
            (std::vector<std::string>{"main|main|brands|1"}));
  auto columns = Restrictions({"TABLE_NAME=brands", "COLUMN_NAME=page_title"});
  // The lower-case kind "columns" is accepted here too. The null fields show which columns the
  // data set holds with no value for page_title.
  EXPECT_EQ(rows(md->GetMetaData(c.get(), nullptr, "columns", *columns)),
            (std::vector<std::string>{"main|main|brands|page_title|3|NVARCHAR|255|<null>|<null>|1|<null>"}));
  // Restriction names exist for "procedures", yet asking the metadata class for that kind throws.
  EXPECT_EQ(MessageOf([&] { md->GetMetaData(c.get(), nullptr, "procedures", *tables); }),
            "Exception: Unsupported metadata kind");
  TStringList kinds;
  md->GetKindsList(kinds);
  // Six kinds, the same count as the kinds list checked in the first test.
  EXPECT_EQ(kinds.Count(), 6);
}
#endif
