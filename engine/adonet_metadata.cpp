// Metadata rows from the engine's schema collections.
#include "engine/adonet_metadata.h"

#include <functional>
#include <vector>

#include "engine/adonet_data_reader.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Builds metadata rows from the engine's schema collections. Each Get method trims its restriction
// values out of Name=Value lines. ForEachRow then opens one schema reader per collection and, for
// each row, runs a fill function between BeginRow and EndRow on the writer. TSchemaRow finds
// columns by name and keeps their positions for the life of the reader, so a column the collection
// lacks leaves its field unset instead of failing. Constraint kinds go through ConstraintRows,
// which reads one collection per requested constraint type, in the order primary, unique, foreign.
const char *const SUnsupportedMetaDataKind = "Unsupported metadata kind";

namespace {

// One row of a schema collection, read by column name: a column the collection lacks is never set.
class TSchemaRow {
public:
  explicit TSchemaRow(TAdoNetMetaDataReader &reader) : Reader(reader) {}

  // Looks in the cache first and asks the reader only on a miss, so each name costs one
  // IndexOfColumn per reader. A negative result is cached too, so an absent column is not searched
  // for again on later rows.
  int32_t Index(const std::string &name) {
    for (const auto &[n, i] : Indexes)
      if (n == name)
        return i;
    const int32_t i = Reader.IndexOfColumn(name);
    Indexes.emplace_back(name, i);
    return i;
  }
  bool Has(const std::string &name) { return Index(name) >= 0; }
  // IsNull, Text and Integer pass on whatever Index returns, a negative value included, so callers
  // test Has first, as the Copy methods do.
  bool IsNull(const std::string &name) { return Reader.IsNull(Index(name)); }
  std::string Text(const std::string &name) { return Reader.GetString(Index(name)); }
  int32_t Integer(const std::string &name) { return Reader.GetInt32(Index(name)); }

  // Copies a text column to a field of the same or another name; a null value stays null.
  void CopyText(TMetaDataRowWriter &rows, const std::string &field, const std::string &column) {
    // Has is tested before IsNull so an absent column is never read; a missing or null value
    // leaves the field unset rather than writing an empty one.
    if (Has(column) && !IsNull(column))
      rows.SetField(field, Variant(Text(column)));
  }
  void CopyText(TMetaDataRowWriter &rows, const std::string &name) { CopyText(rows, name, name); }
  void CopyInteger(TMetaDataRowWriter &rows, const std::string &field, const std::string &column) {
    if (Has(column) && !IsNull(column))
      rows.SetField(field, Variant(Integer(column)));
  }

private:
  TAdoNetMetaDataReader &Reader;
  // Pairs of column name and position in the order first asked for, searched linearly; one entry
  // per distinct name.
  std::vector<std::pair<std::string, int32_t>> Indexes;
};

std::string Restriction(const TStrings &restrictions, const std::string &name) {
  return Trim(restrictions.Values(name));
}

// Every row of one collection, each written by fill.
void ForEachRow(TAdoNetConnection &connection, const std::string &collection,
                const std::vector<std::string> &restrictions, TMetaDataRowWriter &rows,
                const std::function<void(TSchemaRow &)> &fill, int *count = nullptr) {
  // The restriction values reach the engine in the order given. The reader is owned here and freed
  // on return, also when fill throws.
  std::unique_ptr<TAdoNetMetaDataReader> reader = connection.GetSchemaRestricted(collection, restrictions);
  // One row object serves every row of the reader, so positions found on the first row are reused
  // for the rest.
  TSchemaRow row(*reader);
  while (reader->Read()) {
    rows.BeginRow();
    fill(row);
    rows.EndRow();
    // Adds to whatever count already holds; GetIndexColumns uses it to decide whether to read a
    // second collection.
    if (count)
      ++*count;
  }
}

// Which of the constraint types a comma-separated list asks for (all three when it is empty).
void RequestedConstraintTypes(const std::string &text, bool asked[3]) {
  // Names match without regard to case and unknown items are ignored. For example, "unique,
  // Foreign Key" gives {false, true, true}. A list of only unknown names leaves all three false,
  // so no collection is read.
  static const char *const names[3] = {"PRIMARY KEY", "UNIQUE", "FOREIGN KEY"};
  const std::string list = Trim(text);
  for (int i = 0; i < 3; ++i)
    asked[i] = list.empty();
  if (list.empty())
    return;
  size_t start = 0;
  // Runs while start is at most the length so the item after the last comma is read. For
  // "UNIQUE,FOREIGN KEY" the first comma is at 6, then none is found (taken as 18), and start 19
  // ends the loop. A trailing comma yields one empty item, which matches nothing.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos)
      comma = list.size();
    const std::string item = Trim(list.substr(start, comma - start));
    for (int i = 0; i < 3; ++i)
      if (SameText(item, names[i]))
        asked[i] = true;
    start = comma + 1;
  }
}

// Shared by every kind except Tables, whose catalog and schema columns have other names.
void TableNames(TSchemaRow &row, TMetaDataRowWriter &rows) {
  row.CopyText(rows, "TABLE_CATALOG");
  row.CopyText(rows, "TABLE_SCHEMA");
  row.CopyText(rows, "TABLE_NAME");
}

// collections must list primary-key, unique and foreign-key collections in that order, matching
// the slots RequestedConstraintTypes fills. Each requested collection gets the same two values:
// table name, then constraint name.
void ConstraintRows(TAdoNetConnection &connection, const TStrings &restrictions, TMetaDataRowWriter &rows,
                    const char *const collections[3], const std::function<void(TSchemaRow &)> &fill) {
  bool asked[3];
  RequestedConstraintTypes(Restriction(restrictions, "CONSTRAINT_TYPE"), asked);
  const std::vector<std::string> values = {Restriction(restrictions, "TABLE_NAME"),
                                           Restriction(restrictions, "CONSTRAINT_NAME")};
  for (int i = 0; i < 3; ++i)
    if (asked[i])
      ForEachRow(connection, collections[i], values, rows, fill);
}

} // namespace

// Sorting is off while adding and turned on only after case-insensitivity is set, so the final
// order comes from one case-insensitive sort.
void TAdoNetMetaDataRows::GetMetaDataKindsList(TStringList &list) {
  list.Clear();
  list.SetSorted(false);
  for (const char *kind :
       {"MetaDataKinds", "Restrictions", "Tables", "Columns", "Constraints", "ConstraintColumns"})
    list.Add(kind);
  list.SetCaseSensitive(false);
  list.SetSorted(true);
}

void TAdoNetMetaDataRows::GetRestrictionsList(TStringList &list, const std::string &kind) {
  list.Clear();
  list.SetSorted(false); // in the order the restriction values are given
  std::vector<const char *> names;
  // The kind is compared case-sensitively against lower-case names; any other kind leaves the list
  // empty.
  if (kind == "restrictions")
    names = {"METADATA_NAME"};
  else if (kind == "tables")
    names = {"TABLE_NAME"};
  else if (kind == "columns")
    names = {"TABLE_NAME", "COLUMN_NAME"};
  else if (kind == "constraints" || kind == "constraintcolumns")
    names = {"TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE"};
  for (const char *name : names)
    list.Add(name);
}

void TAdoNetMetaDataRows::GetTables(TAdoNetConnection &connection, const TStrings &restrictions,
                                    TMetaDataRowWriter &rows) {
  ForEachRow(connection, "Tables", {Restriction(restrictions, "TABLE_NAME")}, rows, [&](TSchemaRow &row) {
    row.CopyText(rows, "TABLE_CATALOG", "CATALOG_NAME");
    row.CopyText(rows, "TABLE_SCHEMA", "SCHEMA_NAME");
    row.CopyText(rows, "TABLE_NAME");
    // TABLE_TYPE is always written. It is 1 for TABLE and 2 for VIEW in any case, so "view"
    // becomes "VIEW" and gives 2. It is 0 for other text or when the column is missing or null.
    int32_t type = 0;
    if (row.Has("TABLE_TYPE") && !row.IsNull("TABLE_TYPE")) {
      const std::string text = UpperCase(row.Text("TABLE_TYPE"));
      type = text == "TABLE" ? 1 : text == "VIEW" ? 2 : 0;
    }
    rows.SetField("TABLE_TYPE", Variant(type));
  });
}

void TAdoNetMetaDataRows::GetColumns(TAdoNetConnection &connection, const TStrings &restrictions,
                                     TMetaDataRowWriter &rows) {
  const std::vector<std::string> values = {Restriction(restrictions, "TABLE_NAME"),
                                           Restriction(restrictions, "COLUMN_NAME")};
  ForEachRow(connection, "Columns", values, rows, [&](TSchemaRow &row) {
    TableNames(row, rows);
    row.CopyText(rows, "COLUMN_NAME");
    row.CopyInteger(rows, "POSITION", "ORDINAL_POSITION");
    row.CopyText(rows, "DATA_TYPE");
    // Written only when the collection has CHARACTER_MAXIMUM_LENGTH. A positive maximum wins, else
    // a positive octet length, else 0; a maximum of -1 with an octet length of 4000 gives 4000.
    if (row.Has("CHARACTER_MAXIMUM_LENGTH")) {
      int32_t length = 0;
      if (!row.IsNull("CHARACTER_MAXIMUM_LENGTH") && row.Integer("CHARACTER_MAXIMUM_LENGTH") > 0)
        length = row.Integer("CHARACTER_MAXIMUM_LENGTH");
      else if (row.Has("CHARACTER_OCTET_LENGTH") && !row.IsNull("CHARACTER_OCTET_LENGTH") &&
               row.Integer("CHARACTER_OCTET_LENGTH") > 0)
        length = row.Integer("CHARACTER_OCTET_LENGTH");
      rows.SetField("DATA_LENGTH", Variant(length));
    }
    row.CopyInteger(rows, "DATA_PRECISION", "NUMERIC_PRECISION");
    row.CopyInteger(rows, "DATA_SCALE", "NUMERIC_SCALE");
    // Set only for YES or NO in any case, as 1 or 0; other text leaves NULLABLE unset.
    if (row.Has("IS_NULLABLE") && !row.IsNull("IS_NULLABLE")) {
      const std::string text = UpperCase(row.Text("IS_NULLABLE"));
      if (text == "YES" || text == "NO")
        rows.SetField("NULLABLE", Variant(int32_t(text == "YES" ? 1 : 0)));
    }
    row.CopyText(rows, "DEFAULT_VALUE", "COLUMN_DEFAULT");
  });
}

void TAdoNetMetaDataRows::GetIndexes(TAdoNetConnection &connection, const TStrings &restrictions,
                                     TMetaDataRowWriter &rows) {
  const std::vector<std::string> values = {Restriction(restrictions, "TABLE_NAME"),
                                           Restriction(restrictions, "INDEX_NAME")};
  // Primary keys first, then unique keys, each restricted by table name and index name.
  for (const char *collection : {"PrimaryKeys", "UniqueKeys"}) {
    ForEachRow(connection, collection, values, rows, [&](TSchemaRow &row) {
      TableNames(row, rows);
      row.CopyText(rows, "INDEX_NAME", "CONSTRAINT_NAME");
      // The comparison is case-sensitive and a null type counts as not unique; without a
      // CONSTRAINT_TYPE column the field stays unset.
      if (row.Has("CONSTRAINT_TYPE")) {
        const std::string type = row.IsNull("CONSTRAINT_TYPE") ? std::string() : row.Text("CONSTRAINT_TYPE");
        rows.SetField("UNIQUE", Variant(int32_t(type == "PRIMARY KEY" || type == "UNIQUE" ? 1 : 0)));
      }
    });
  }
}

void TAdoNetMetaDataRows::GetIndexColumns(TAdoNetConnection &connection, const TStrings &restrictions,
                                          TMetaDataRowWriter &rows) {
  // Only a trimmed UNIQUE restriction of exactly "1" produces rows; any other value returns with
  // none written.
  if (Restriction(restrictions, "UNIQUE") != "1")
    return;
  const std::vector<std::string> values = {Restriction(restrictions, "TABLE_NAME")};
  auto fill = [&](TSchemaRow &row) {
    TableNames(row, rows);
    row.CopyText(rows, "INDEX_CATALOG", "CONSTRAINT_CATALOG");
    row.CopyText(rows, "INDEX_SCHEMA", "CONSTRAINT_SCHEMA");
    row.CopyText(rows, "INDEX_NAME", "CONSTRAINT_NAME");
    row.CopyText(rows, "COLUMN_NAME");
    row.CopyInteger(rows, "COLUMN_POSITION", "ORDINAL_POSITION");
  };
  int count = 0;
  // Unique-key columns are read only when no primary-key column row came back for the table
  // restriction, so the two are never mixed.
  ForEachRow(connection, "PrimaryKeyColumns", values, rows, fill, &count);
  if (count == 0)
    ForEachRow(connection, "UniqueKeyColumns", values, rows, fill);
}

void TAdoNetMetaDataRows::GetConstraints(TAdoNetConnection &connection, const TStrings &restrictions,
                                         TMetaDataRowWriter &rows) {
  static const char *const collections[3] = {"PrimaryKeys", "UniqueKeys", "ForeignKeys"};
  ConstraintRows(connection, restrictions, rows, collections, [&](TSchemaRow &row) {
    TableNames(row, rows);
    row.CopyText(rows, "CONSTRAINT_NAME");
    row.CopyText(rows, "CONSTRAINT_TYPE");
  });
}

void TAdoNetMetaDataRows::GetConstraintColumns(TAdoNetConnection &connection, const TStrings &restrictions,
                                               TMetaDataRowWriter &rows) {
  static const char *const collections[3] = {"PrimaryKeyColumns", "UniqueKeyColumns", "ForeignKeyColumns"};
  ConstraintRows(connection, restrictions, rows, collections, [&](TSchemaRow &row) {
    TableNames(row, rows);
    row.CopyText(rows, "CONSTRAINT_NAME");
    row.CopyText(rows, "COLUMN_NAME");
    row.CopyInteger(rows, "COLUMN_POSITION", "ORDINAL_POSITION");
  });
}

} // namespace bigcommerce
