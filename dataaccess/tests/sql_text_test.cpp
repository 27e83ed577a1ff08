// Editing WHERE and ORDER BY as text: the edited statements are run by Python's sqlite3 against a
// small table, so a wrongly placed condition or bracket shows as a syntax error or wrong rows.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "dataaccess/sql_info.h"
#include "dataaccess/sql_text.h"
#include "testing/oracle.h"

using namespace bigcommerce;

namespace {

// Runs `sql` against items(id, name, qty, price) and answers the ids of the rows, or the error.
std::string RunSqlite(const std::string &sql) {
  // The same file path is rewritten on every call.
  std::string path = std::string(BC_BINARY_DIR) + "/dataaccess_sql_text_case.sql";
  // The temporary stream is closed at the end of this statement, before Python reads the file.
  std::ofstream(path, std::ios::binary) << sql;
  // The table holds ids 1 to 4 with qty 5, 0, 12 and 7. Ids are printed comma-joined in result
  // order. Any sqlite error is printed as "error: ..." rather than raised, so a malformed edit
  // fails the comparison with its message.
  std::string out =
      bigcommerce::testing::RunPython("import sqlite3,sys\n"
                          "c=sqlite3.connect(':memory:')\n"
                          "c.execute('create table items(id integer, name text, qty integer, price real)')\n"
                          "c.executemany('insert into items values(?,?,?,?)',"
                          "[(1,'apple',5,1.5),(2,'pear',0,2.0),(3,'plum',12,0.5),(4,'fig',7,3.0)])\n"
                          "try:\n"
                          "  print(','.join(str(r[0]) for r in c.execute(open(sys.argv[1]).read())))\n"
                          "except Exception as e:\n"
                          "  print('error:', e)\n",
                          path);
  // Strips the trailing newline, including a '\r' if one is printed.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

using Edit = std::function<std::string(const std::string &sql, const std::string &arg)>;

// These adapters bind the parser factory, the false flag and the macro character '&', so that
// every edit fits the Edit signature.
const Edit kAddWhere = [](const std::string &s, const std::string &a) {
  return AddWhere(s, a, TSQLParser::Create, false, "&");
};
const Edit kReplaceWhere = [](const std::string &s, const std::string &a) {
  return ReplaceWhere(s, a, TSQLParser::Create, false, "&");
};
const Edit kSetWhere = [](const std::string &s, const std::string &a) {
  return SetWhere(s, a, TSQLParser::Create, false);
};
const Edit kSetOrderBy = [](const std::string &s, const std::string &a) {
  return SetOrderBy(s, a, TSQLParser::Create);
};

struct EditCase {
  const char *name;
  Edit edit;
  std::string sql, arg;
  // Also used when a case's exact text is not fixed, as with edits after a line comment, where the
  // row check alone decides.
  std::string expectedSql; // empty: only the rows are checked
  std::string expectedRows;
};

class SqlEdit : public ::testing::TestWithParam<EditCase> {};

// The edited text is compared first when one is expected, then run. The SQL is streamed so a
// failing run shows it.
TEST_P(SqlEdit, RunsWithExpectedRows) {
  const EditCase &c = GetParam();
  std::string sql = c.edit(c.sql, c.arg);
  if (!c.expectedSql.empty()) {
    EXPECT_EQ(sql, c.expectedSql);
  }
  EXPECT_EQ(RunSqlite(sql), c.expectedRows) << sql;
}

// In add_brackets_old_condition the old condition is bracketed before AND, so only ids 1 (price
// 1.5) and 3 (price 0.5) remain. A new WHERE goes on its own line with a trailing space, and
// conditions and ORDER BY are placed before LIMIT. The ';' in "price;id" becomes ','. An empty
// argument removes the clause, and clauses inside subqueries or a WITH part stay untouched. The
// name generator uses each case's name, so names must be unique and contain only letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    SqlText, SqlEdit,
    ::testing::Values(
        EditCase{"add_new_where", kAddWhere, "SELECT id FROM items", "qty > 4",
                 "SELECT id FROM items\nWHERE qty > 4 ", "1,3,4"},
        // Without the brackets the OR of the old condition would escape the new one.
        EditCase{"add_brackets_old_condition", kAddWhere,
                 "SELECT id FROM items WHERE qty > 4 OR id = 2 ORDER BY id", "price < 2",
                 "SELECT id FROM items WHERE (qty > 4 OR id = 2) AND price < 2  ORDER BY id", "1,3"},
        EditCase{"add_after_line_comment", kAddWhere,
                 "SELECT id FROM items WHERE qty > 4 OR id = 2 -- big\nORDER BY id", "id < 4", "", "1,2,3"},
        EditCase{"add_to_empty_where", kAddWhere, "SELECT id FROM items WHERE", "id = 3",
                 "SELECT id FROM items WHERE id = 3", "3"},
        EditCase{"add_outside_subquery", kAddWhere,
                 "SELECT id FROM (SELECT * FROM items WHERE qty > 0) s ORDER BY id", "price >= 2", "", "4"},
        EditCase{"add_before_semicolon", kAddWhere, "SELECT id FROM items ;", "id = 2", "", "2"},
        EditCase{"add_blank_condition", kAddWhere, "SELECT id FROM items", "  ", "SELECT id FROM items",
                 "1,2,3,4"},
        EditCase{"add_with_cte", kAddWhere,
                 "WITH c AS (SELECT * FROM items WHERE id > 1) SELECT id FROM c WHERE qty > 4", "price > 1",
                 "", "4"},
        // Row limits close the statement: the condition goes before them.
        EditCase{"add_before_limit", kAddWhere, "SELECT id FROM items WHERE qty > 0 LIMIT 2", "id > 1",
                 "SELECT id FROM items WHERE (qty > 0) AND id > 1  LIMIT 2", "3,4"},
        EditCase{"add_new_where_before_limit", kAddWhere, "SELECT id FROM items LIMIT 1 OFFSET 1", "qty > 4",
                 "", "3"},
        EditCase{"set_where_keeps_limit", kSetWhere, "SELECT id FROM items WHERE qty > 4 LIMIT 2", "",
                 "SELECT id FROM items LIMIT 2", "1,2"},
        EditCase{"order_added_before_limit", kSetOrderBy, "SELECT id FROM items LIMIT 2", "price",
                 "SELECT id FROM items ORDER BY price LIMIT 2", "3,1"},
        EditCase{"replace_where", kReplaceWhere, "SELECT id FROM items WHERE qty > 4 ORDER BY id DESC",
                 "qty = 0", "SELECT id FROM items WHERE  qty = 0 ORDER BY id DESC", "2"},
        EditCase{"replace_adds_where", kReplaceWhere, "SELECT id FROM items GROUP BY id HAVING id > 1",
                 "qty > 4", "", "3,4"},
        EditCase{"set_where_removes", kSetWhere, "SELECT id FROM items WHERE qty > 4 ORDER BY id", "",
                 "SELECT id FROM items ORDER BY id", "1,2,3,4"},
        EditCase{"set_where_replaces", kSetWhere, "SELECT id FROM items WHERE qty > 4 ORDER BY id", "id > 2",
                 "SELECT id FROM items WHERE id > 2 ORDER BY id", "3,4"},
        EditCase{"set_where_adds", kSetWhere, "SELECT id FROM items ORDER BY id DESC", "qty < 6",
                 "SELECT id FROM items WHERE qty < 6 ORDER BY id DESC", "2,1"},
        EditCase{"set_where_on_new_line", kSetWhere, "SELECT id\r\nFROM items", "qty > 4",
                 "SELECT id\r\nFROM items\n  WHERE qty > 4", "1,3,4"},
        EditCase{"order_replaced_before_limit", kSetOrderBy, "SELECT id FROM items ORDER BY id LIMIT 2",
                 "price;id", "SELECT id FROM items ORDER BY price,id LIMIT 2", "3,1"},
        EditCase{"order_with_case_replaced", kSetOrderBy,
                 "SELECT id FROM items ORDER BY CASE WHEN qty > 4 THEN 0 ELSE 1 END, id LIMIT 3", "id DESC",
                 "SELECT id FROM items ORDER BY id DESC LIMIT 3", "4,3,2"},
        EditCase{"order_removed", kSetOrderBy, "SELECT id FROM items ORDER BY price DESC LIMIT 3", "",
                 "SELECT id FROM items LIMIT 3", "1,2,3"},
        EditCase{"order_added", kSetOrderBy, "SELECT id FROM items WHERE qty > 0", "qty",
                 "SELECT id FROM items WHERE qty > 0 ORDER BY qty", "1,4,3"},
        EditCase{"order_kept_subquery", kSetOrderBy,
                 "SELECT id FROM (SELECT * FROM items ORDER BY qty LIMIT 3) s ORDER BY id;", "price DESC",
                 "SELECT id FROM (SELECT * FROM items ORDER BY qty LIMIT 3) s ORDER BY price DESC;",
                 "4,2,1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SqlText, ReadsClauses) {
  const std::string join = "SELECT a FROM t1 JOIN t2 ON t1.k = t2.k WHERE z ORDER BY a";
  // GetFromClause answers the text between FROM and WHERE, and GetOrderByText stops before OFFSET.
  EXPECT_EQ(GetFromClause(join, TSQLParser::Create, false, "&"), "t1 JOIN t2 ON t1.k = t2.k");
  EXPECT_EQ(GetWhereClause(join, TSQLParser::Create, false, "&"), "z");
  EXPECT_EQ(GetOrderByText(join + " OFFSET 3", TSQLParser::Create), "a");
  // A WHERE inside a subquery or an UPDATE is not reported as the statement's WHERE.
  EXPECT_EQ(GetWhereClause("SELECT a FROM (SELECT b FROM u WHERE y) s", TSQLParser::Create, false, "&"), "");
  EXPECT_EQ(GetWhereClause("UPDATE t SET a = 1 WHERE b = 2", TSQLParser::Create, false, "&"), "");
  // A keyword after the macro character is a macro name.
  EXPECT_EQ(GetWhereClause("SELECT a FROM t &WHERE", TSQLParser::Create, false, "&"), "");
  // Since "&WHERE" is a macro, AddWhere appends a real WHERE after it, while a DELETE is returned
  // unchanged.
  EXPECT_EQ(AddWhere("SELECT a FROM t &WHERE", "x", TSQLParser::Create, false, "&"),
            "SELECT a FROM t &WHERE\nWHERE x ");
  EXPECT_EQ(AddWhere("DELETE FROM t", "x", TSQLParser::Create, false, "&"), "DELETE FROM t");
}

} // namespace

// ---- marker targets ----

namespace {

// Each marker of the text as "name>table.column", "name>table#place" or "name>?" (not known).
std::string TargetsOf(const std::string &sql) {
  // Each call builds its own dialect and looks for ':' markers.
  TSQLInfo info(TSQLParser::Create);
  std::string out;
  for (const TMarkerTarget &t : FindMarkerTargets(sql, info, ':')) {
    if (!out.empty())
      out += ' ';
    out += t.Marker + ">";
    // An unknown target prints '?'. A target known only by position prints "table#place", and one
    // with a column prints "table.column".
    if (t.Table.empty())
      out += "?";
    else if (t.Column.empty())
      out += t.Table + "#" + std::to_string(t.Position);
    else
      out += t.Table + "." + t.Column;
    // A trailing '?' on a known target means the marker is compared with the column rather than
    // written to it.
    if (!t.Table.empty() && !t.Written)
      out += "?"; // compared with, not written
  }
  return out;
}

struct TTargetCase {
  const char *Sql;
  const char *Expected;
};

// Only a bare marker that is assigned, inserted or compared directly gets a column. Any expression
// around it, INSERT with SELECT, a WITH prefix or a subquery gives '?'. Aliases and schema
// prefixes resolve to the table name, and the quotes of "b c" are removed. An unqualified column
// is unknown once a second table is in scope. BETWEEN and IN lists give each marker the same
// column. Markers in strings and comments, and a lone ':', yield nothing.
const TTargetCase kTargetCases[] = {
    // INSERT: by the column list, by place without one, every row of a multi-row VALUES
    {"INSERT INTO t (a, \"b c\", d) VALUES (:p1, :p2, 5)", "p1>t.a p2>t.b c"},
    {"insert into main.t values (:p1, :x)", "p1>t#0 x>t#1"},
    {"INSERT OR REPLACE INTO t (a, b) VALUES (:p1, :p2), (:p3, lower(:p4))", "p1>t.a p2>t.b p3>t.a p4>?"},
    {"INSERT INTO t (a) VALUES (:p1 + 1)", "p1>?"},
    {"INSERT INTO t (a, b) SELECT :p1, b FROM u WHERE c = :p2", "p1>? p2>?"},
    {"WITH x AS (SELECT 1) INSERT INTO t (a) VALUES (:p1)", "p1>?"},
    // UPDATE: assignments and the WHERE clause
    {"UPDATE t SET a = :p1, b = :p2 || 'x', c = 3 WHERE id = :p3", "p1>t.a p2>? p3>t.id?"},
    {"UPDATE t AS z SET a = (SELECT max(v) FROM u WHERE w = :p1) WHERE z.id = :p2", "p1>? p2>t.id?"},
    {"UPDATE t SET a = :p1 FROM u WHERE u.k = t.k AND b = :p2 AND t.c = :p3", "p1>t.a p2>? p3>t.c?"},
    // DELETE and SELECT comparisons, both sides, every operator
    {"DELETE FROM t WHERE ts < :a OR :b >= ts OR ts <> :c OR ts != :d OR ts == :e", "a>t.ts? b>t.ts? c>t.ts? d>t.ts? e>t.ts?"},
    {"SELECT * FROM t WHERE (a = :p1 AND (b > :p2)) ORDER BY a LIMIT :p3", "p1>t.a? p2>t.b? p3>?"},
    {"SELECT * FROM t x WHERE x.a BETWEEN :lo AND :hi AND b NOT IN (:p1, :p2, 7)", "lo>t.a? hi>t.a? p1>t.b? p2>t.b?"},
    {"SELECT * FROM t WHERE a = :p1 + 1 OR b + 1 = :p2 OR -c = :p3 OR d = lower(:p4)", "p1>? p2>? p3>? p4>?"},
    {"SELECT * FROM t WHERE a IN (SELECT b FROM u WHERE c = :p1) AND d = :p2", "p1>? p2>t.d?"},
    // joins: qualified columns by their table or alias, unqualified ones are not known
    {"SELECT * FROM t a JOIN u ON u.k = a.k LEFT OUTER JOIN v AS w ON w.k = a.k "
     "WHERE a.x = :p1 AND u.y = :p2 AND w.z = :p3 AND q = :p4",
     "p1>t.x? p2>u.y? p3>v.z? p4>?"},
    {"SELECT * FROM t, u WHERE t.a = :p1 AND b = :p2", "p1>t.a? p2>?"},
    {"SELECT * FROM (SELECT a FROM t) WHERE a = :p1", "p1>?"},
    {"SELECT :p1, a FROM t WHERE CASE WHEN a = :p2 THEN 1 END = 1", "p1>? p2>t.a?"},
    // strings and comments are no markers
    {"SELECT ':x' FROM t /* :y */ WHERE a = :z", "z>t.a?"},
    {"", ""},
    {"SELECT * FROM t WHERE a = :", ""},
};

} // namespace

TEST(MarkerTargets, SimpleFormsGiveTheirColumns) {
  for (const TTargetCase &c : kTargetCases)
    EXPECT_EQ(TargetsOf(c.Sql), c.Expected) << c.Sql;
}

TEST(MarkerTargets, OtherPrefixes) {
  TSQLInfo info(TSQLParser::Create);
  // With '@' as the prefix only @p1 is found, and ":p2" is ignored. Marker holds the name without
  // its prefix.
  const std::vector<TMarkerTarget> targets = FindMarkerTargets("UPDATE t SET a = @p1 WHERE b = :p2", info, '@');
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].Marker, "p1");
  EXPECT_EQ(targets[0].Column, "a");
}
