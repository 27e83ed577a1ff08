// Filter expressions over a small record list, checked against SQLite evaluating the equivalent
// WHERE clause on the same rows; parser errors and the tree shapes the grammar promises.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "datamodel/filter_expression.h"
#include "datamodel/tests/record_list_fixture.h"
#include "rtl/format_settings.h"
#include "testing/oracle.h"

namespace bigcommerce {
namespace {

using testing::Column;
using testing::TTestList;

// Restores the process-wide format settings after a test changed them.
struct SettingsGuard {
  // The member initializer runs before the constructor body, so this copy holds the settings as
  // they were before the body below changes them.
  TFormatSettings saved = DefaultFormatSettings();
  SettingsGuard() {
    // Filter dates in these tests are written as '2024-01-01', the same text the SQLite rows hold;
    // each test runs with this date format.
    DefaultFormatSettings().DateSeparator = '-';
    DefaultFormatSettings().ShortDateFormat = "yyyy-mm-dd";
  }
  // Restoring the whole copy also undoes changes a test makes itself, such as the decimal
  // separator set in InListNumbersIgnoreTheDecimalSeparatorSetting.
  ~SettingsGuard() { DefaultFormatSettings() = saved; }
};

// Row 3 has an empty name and row 4 has nullptr; the oracle cases depend on both being present.
struct Row {
  const char *Name; // nullptr: null
  Variant Amount, Price, Created, Flag;
};

Variant D(int y, int m, int d) {
  return Variant::FromDate(EncodeDate(uint16_t(y), uint16_t(m), uint16_t(d)));
}
Variant N() {
  return Variant::Null();
}

// Built once per process. A row's position becomes its Id (0 to 7), and the Python rows list in
// AgreesWithSqliteWhereClauses repeats these values by Id, so a change here must be made there
// too.
const std::vector<Row> &Rows() {
  static const std::vector<Row> rows = {
      {"John", 5, 1.5, D(2024, 3, 5), true},     {"Joan", 20, 2.25, D(2023, 12, 31), false},
      {"Bob", N(), 10.0, D(2024, 1, 15), true},  {"", 0, 0.0, N(), N()},
      {nullptr, -7, -3.5, D(2022, 6, 1), false}, {"A_1", 12, 4.0, D(2024, 3, 5), true},
      {"Abe", 30, N(), D(2025, 2, 28), false},   {"b'x", 11, 7.75, D(2024, 7, 4), true},
  };
  return rows;
}

class FilterTest : public ::testing::Test {
protected:
  void SetUp() override {
    // "Order Date" and "it's" need brackets in filter text. "Year" is a column name that is also a
    // function word.
    list = std::make_unique<TTestList>(std::vector<Column>{{"Id", dtInt32},
                                                           {"Name", dtString, 20},
                                                           {"Amount", dtInt32},
                                                           {"Price", dtDouble},
                                                           {"Created", dtDateTime},
                                                           {"Flag", dtBoolean},
                                                           {"Order Date", dtDate},
                                                           {"it's", dtInt32},
                                                           {"Year", dtInt32}});
    // A braced list evaluates its elements left to right, so Variant(id++) reads id before the
    // increment and Variant(id) reads it after. Row 0 gets Id 0, it's 1 and Year 2021; row 1 gets
    // Year 2022.
    int id = 0;
    for (const Row &r : Rows())
      list->AppendRow({Variant(id++), r.Name ? Variant(r.Name) : N(), r.Amount, r.Price, r.Created, r.Flag,
                       r.Created, Variant(id), Variant(2020 + id)});
  }

  // The Id column of the rows shown under the filter text, as "0,3,5".
  std::string Shown(const std::string &text) {
    list->SetFilterText(text);
    list->RefreshFilter();
    std::string out;
    for (const std::string &id : list->Column0())
      out += (out.empty() ? "" : ",") + id;
    return out;
  }

  // Parses the text as a filter and checks the error it raises ("" when it parses); a failed parse
  // leaves no tree.
  void ExpectParse(const std::string &text, const std::string &error) {
    // Only the first 40 characters go into the trace, which keeps failures readable for the
    // 20000-character nesting texts.
    SCOPED_TRACE(text.substr(0, 40));
    // The filter is built on its own, so the list's active filter and filter text stay unchanged.
    TFilter filter(list.get(), text);
    std::string got;
    try {
      filter.Parse();
    } catch (const Exception &e) {
      got = e.Message;
    }
    EXPECT_EQ(got, error);
    // After any error, Root must be null, so no partly built tree is left behind.
    if (!got.empty()) {
      EXPECT_EQ(filter.Root, nullptr);
    }
  }

  // Declared before list, so it is destroyed after list, and the settings are restored only once
  // the list is gone.
  SettingsGuard settings;
  std::unique_ptr<TTestList> list;
};

// Each case: our filter text and a WHERE clause that states the same rule for SQLite. String
// equality is a case-sensitive pattern match, and '' counts as null for IS NULL.
struct OracleCase {
  const char *Filter;
  const char *Where;
};

// A row whose value is null or unordered is hidden by SQLite unless the clause says otherwise.
// Where this filter shows such rows, coalesce supplies the outcome: "Amount <> 5" shows row 2,
// whose Amount is null. NOT BETWEEN keeps null rows hidden. A missing comma between IN items is
// accepted. The 4.0 divisor stops SQLite from truncating an integer division.
const OracleCase kOracleCases[] = {
    {"Amount > 10", "Amount > 10"},
    {"Amount >= 11 AND Amount <= 20", "Amount >= 11 AND Amount <= 20"},
    {"NOT (Amount > 10)", "NOT coalesce(Amount > 10, 0)"},
    {"Amount < 0 OR Price > 5", "Amount < 0 OR Price > 5"},
    {"Amount <> 5", "coalesce(Amount <> 5, 1)"},
    {"Name = 'Jo%'", "Name LIKE 'Jo%'"},
    {"Name <> 'Jo%'", "NOT coalesce(Name LIKE 'Jo%', 0)"},
    {"Name LIKE 'a%'", "Name LIKE 'a%'"},
    {"Name LIKE '%e'", "Name LIKE '%e'"},
    {"Name NOT LIKE '_o%'", "NOT coalesce(Name LIKE '_o%', 0)"},
    {"Name = 'A\\_1'", "Name = 'A_1'"},
    {"Name = 'b''x'", "Name = 'b''x'"},
    {"Name IS NULL", "Name IS NULL OR Name = ''"},
    {"Name IS NOT NULL", "Name <> ''"},
    {"Amount IS NULL", "Amount IS NULL"},
    {"Name IN ('A%', 'Bob')", "Name LIKE 'A%' OR Name = 'Bob'"},
    {"Amount IN (5, 12 30)", "Amount IN (5, 12, 30)"},
    {"Amount NOT IN (-7, +20)", "coalesce(Amount NOT IN (-7, 20), 1)"},
    {"Amount BETWEEN 5 AND 12", "Amount BETWEEN 5 AND 12"},
    {"Amount NOT BETWEEN 5 AND 12", "Amount < 5 OR Amount > 12"},
    {"Amount + 1 > 12", "Amount + 1 > 12"},
    {"Amount * 2 - 1 = 9", "Amount * 2 - 1 = 9"},
    {"Price * 2 = 4.5", "Price * 2 = 4.5"},
    {"-Amount > 6", "-Amount > 6"},
    {"Amount / 4 >= 5", "Amount / 4.0 >= 5"},
    {"Amount = 1 OR Amount = 5 AND Price > 1", "Amount = 1 OR (Amount = 5 AND Price > 1)"},
    {"Flag = TRUE", "Flag = 1"},
    {"Flag <> TRUE", "coalesce(Flag <> 1, 1)"},
    {"Created > '2024-01-01'", "Created > '2024-01-01'"},
    {"Created = '2024-03-05'", "Created = '2024-03-05'"},
    {"[Order Date] < '2024-01-01'", "Created < '2024-01-01'"},
    {"YEAR(Created) = 2024", "strftime('%Y', Created) = '2024'"},
    {"MONTH(Created) = 3 AND DAY(Created) = 5", "Created LIKE '____-03-05'"},
    {"UPPER(Name) = 'JO%'", "upper(Name) LIKE 'JO%'"},
    {"LOWER(Name) = 'abe'", "lower(Name) = 'abe'"},
    {"SUBSTRING(Name, 2, 2) = 'oa'", "substr(Name, 2, 2) = 'oa'"},
    {"SUBSTR(Name, 3) = 'b'", "substr(Name, 3) = 'b'"},
    {"Created BETWEEN '2024-01-01' AND '2024-12-31'", "Created BETWEEN '2024-01-01' AND '2024-12-31'"},
};

TEST_F(FilterTest, AgreesWithSqliteWhereClauses) {
  // Case-sensitive LIKE matches the case-sensitive pattern rule. Created is stored as yyyy-mm-dd
  // text, so string order is date order. The trailing '.' means a case with no matching rows still
  // prints a non-empty line.
  std::string script =
      "import sqlite3, sys\n"
      "db = sqlite3.connect(':memory:')\n"
      "db.execute('PRAGMA case_sensitive_like = ON')\n"
      "db.execute('CREATE TABLE t (Id INTEGER, Name TEXT, Amount INTEGER, Price REAL, Created TEXT, Flag "
      "INTEGER)')\n"
      "rows = [(0,'John',5,1.5,'2024-03-05',1),(1,'Joan',20,2.25,'2023-12-31',0),(2,'Bob',None,10.0,"
      "'2024-01-15',1),(3,'',0,0.0,None,None),(4,None,-7,-3.5,'2022-06-01',0),(5,'A_1',12,4.0,'2024-03-05',1)"
      ","
      "(6,'Abe',30,None,'2025-02-28',0),(7,\"b'x\",11,7.75,'2024-07-04',1)]\n"
      "db.executemany('INSERT INTO t VALUES (?,?,?,?,?,?)', rows)\n"
      "for where in sys.stdin.read().split('\\n'):\n"
      "    if where:\n"
      "        ids = [str(r[0]) for r in db.execute('SELECT Id FROM t WHERE ' + where + ' ORDER BY Id')]\n"
      "        print(','.join(ids) + '.')\n";
  std::string wheres;
  // One clause per line. The script skips blank lines, so the final newline adds no case.
  for (const OracleCase &c : kOracleCases)
    wheres += std::string(c.Where) + "\n";
  std::string pyScript = script;
  // The script reads the WHERE clauses from a file argument so RunPython's stdin stays the script.
  pyScript.replace(pyScript.find("sys.stdin.read()"), 16, "open(sys.argv[1]).read()");
  std::string path = std::string(BC_BINARY_DIR) + "/filter_oracle_wheres.txt";
  // cat copies the clauses it reads on its standard input into the file at path.
  testing::RunCommand("cat > '" + path + "'", wheres);
  std::vector<std::string> expected = testing::Lines(testing::RunPython(pyScript, "'" + path + "'"));
  // If the script stops early, it prints fewer lines, and the test stops here instead of pairing
  // outputs with the wrong cases.
  ASSERT_EQ(expected.size(), std::size(kOracleCases));
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Shown(kOracleCases[i].Filter) + ".", expected[i]) << kOracleCases[i].Filter;
}

TEST_F(FilterTest, DivisionByZeroGivesInfinityOrNaN) {
  // 5, 20, 12, 30, 11 are positive: +inf; -7 gives -inf; 0 gives NaN (no order holds); null stays hidden.
  EXPECT_EQ(Shown("Amount / 0 > 1000000"), "0,1,5,6,7");
  EXPECT_EQ(Shown("Amount / 0 < -1000000"), "4");
}

TEST_F(FilterTest, FunctionsOnValues) {
  // The functions applied to constants, so the expected value is plain.
  EXPECT_EQ(Shown("TRIM(' a ') = 'a' AND Id = 0"), "0");
  EXPECT_EQ(Shown("TRIMLEFT(' a ') = 'a ' AND TRIMRIGHT(' a ') = ' a' AND Id = 0"), "0");
  EXPECT_EQ(Shown("SUBSTRING('abcdef', 2, 3) = 'bcd' AND SUBSTRING('abcdef', 5) = 'ef' AND Id = 0"), "0");
  // A start past the end gives null. A start of 0 still yields the first two characters.
  EXPECT_EQ(Shown("SUBSTRING('abcdef', 10, 2) IS NULL AND SUBSTRING('abcdef', 0, 2) = 'ab' AND Id = 0"), "0");
  EXPECT_EQ(Shown("HOUR('13:45:10') = 13 AND MINUTE('13:45:10') = 45 AND SECOND('13:45:10') = 10 AND Id = 1"),
            "1");
  // Only row 1's date, 2023-12-31, falls in 2023.
  EXPECT_EQ(Shown("YEAR(DATE(Created)) = 2023"), "1");
  // A null value is never given to a function: the comparison with it fails.
  EXPECT_EQ(Shown("YEAR(Created) >= 0"), "0,1,2,4,5,6,7");
}

TEST_F(FilterTest, FunctionWordsWithoutParenthesesNameFields) {
  // "Year" is a column here (2021 + row index); "Month" is not, so it stays a function and needs "(".
  EXPECT_EQ(Shown("Year = 2022 OR YEAR(Created) = 2022"), "1,4");
}

TEST_F(FilterTest, CalculatedFieldsMarkTheTree) {
  TFilter f(list.get(), "Amount > 1 AND Price > 1");
  f.Parse();
  EXPECT_FALSE(f.Root->UsesCalcFields);
  // Field 3 is Price. The flag only changes after the second Parse, so UsesCalcFields is fixed
  // when the tree is built.
  list->F(3)->FieldDescKind = fdkCalculated;
  f.Parse();
  EXPECT_TRUE(f.Root->UsesCalcFields);
  list->SetFilterText("Price > 1");
  EXPECT_TRUE(list->FilterNeedsCalcFields());
  list->F(3)->FieldDescKind = fdkData;
}

TEST_F(FilterTest, FilterSetOnClosedListParsesAtOpen) {
  list->Close();
  // With the list closed, the filter text is stored without being parsed and is returned
  // unchanged.
  list->InitFields();
  list->SetFilterText("Amount >");
  EXPECT_EQ(list->GetFilterText(), "Amount >");
  try {
    // Open parses the stored text, raises the parse error and leaves the list inactive.
    list->Open();
    FAIL() << "open with an illegal filter succeeded";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Illegal filter expression");
  }
  EXPECT_FALSE(list->GetActive());
  list->SetFilterText("Amount > 1");
  list->Open();
  ASSERT_NE(list->Filter, nullptr);
  EXPECT_NE(list->Filter->Root, nullptr);
}

TEST_F(FilterTest, BlankFilterShowsEveryRow) {
  // Whitespace-only text builds no tree and hides no row.
  EXPECT_EQ(Shown("   "), "0,1,2,3,4,5,6,7");
  EXPECT_EQ(list->Filter->Root, nullptr);
}

// Parsing only: the error each text raises, or "" when it parses.
TEST_F(FilterTest, ParserErrors) {
  // Some shapes are refused: two minus signs in a row, an IN list holding a field, BETWEEN bounds
  // that are not constants, and comments. A plus followed by a minus parses. "Month" is not a
  // column, so it needs "(". Keywords parse in lower case too.
  const std::pair<const char *, const char *> cases[] = {
      {"Amount = 1 = 2", "Illegal filter expression"},
      {"Amount IS 5", "Illegal filter expression"},
      {"- -Amount > 1", "Illegal filter expression"},
      {"-'a' = 1", "Illegal filter expression"},
      {"+-Amount > 1", ""},
      {"Name IN ()", "Illegal filter expression"},
      {"Name IN ('a' 'b')", ""},
      {"Name IN ('a', Amount)", "Illegal filter expression"},
      {"Amount != 1", "Illegal filter expression"},
      {"YEAR(GETDATE) = 2024", "Illegal filter expression"},
      {"YEAR(Created) = 2024", ""},
      {"SUBSTRING(Name)", "Illegal filter expression"},
      {"SUBSTRING(Name, 1, 2, 3)", "Illegal filter expression"},
      {"SUBSTRING(Name, 2", "Illegal filter expression"},
      {"Amount NOT Amount", "Illegal filter expression"},
      {"Amount NOT BETWEEN Price AND 3", "Illegal filter expression"},
      {"Amount BETWEEN 1 AND Price", "Illegal filter expression"},
      {"Amount > 1 /* note */", "Illegal filter expression"},
      {"Missing = 1", "Field Missing not found"},
      {"[No Such] = 1", "Field No Such not found"},
      {"Year + 1 = 1", ""},
      {"Month = 1", "Illegal filter expression"},
      {"(Amount > 1", "Illegal filter expression"},
      {"Amount = \x01", "Parser: The unknown symbol $01  '\x01'"},
      {"amount > 1 and name like 'J%'", ""},
      {"[it's] > 3 AND [Order Date] > '2024-01-01'", ""},
  };
  for (const auto &[text, error] : cases)
    ExpectParse(text, error);
}

TEST_F(FilterTest, TreeShapes) {
  TFilter f(list.get(), "NOT Amount = 1");
  f.Parse();
  // NOT binds more loosely than =, so it wraps the whole comparison.
  ASSERT_EQ(f.Root->NodeType, ntNot);
  EXPECT_EQ(f.Root->LeftOperand->NodeType, ntEqual);

  f.Text = "Amount BETWEEN 1 AND 5";
  f.Parse();
  ASSERT_EQ(f.Root->NodeType, ntAnd);
  EXPECT_EQ(f.Root->LeftOperand->NodeType, ntMoreEqual);
  EXPECT_EQ(f.Root->RightOperand->NodeType, ntLessEqual);
  // BETWEEN expands to >= AND <=, and both comparisons point to the same Amount node.
  EXPECT_EQ(f.Root->LeftOperand->LeftOperand, f.Root->RightOperand->LeftOperand);

  f.Text = "-Amount";
  f.Parse();
  ASSERT_EQ(f.Root->NodeType, ntMul);
  // Unary minus is built as a multiplication by the constant -1.
  EXPECT_EQ(f.Root->LeftOperand->Value.AsInt64(), -1);

  // x = NULL and x IS NULL build the same comparison.
  for (const char *text : {"Name = NULL", "Name IS NULL"}) {
    f.Text = text;
    f.Parse();
    ASSERT_EQ(f.Root->NodeType, ntEqual) << text;
    EXPECT_TRUE(f.Root->RightOperand->Value.IsNull()) << text;
  }

  f.Text = "UPPER(Name) = 'X'";
  f.Parse();
  ASSERT_EQ(f.Root->LeftOperand->NodeType, ntField);
  // A function applied to a field is held as the child of an ntField node, not as the parent.
  EXPECT_EQ(f.Root->LeftOperand->LeftOperand->NodeType, ntUpper);
}

TEST_F(FilterTest, InListNumbersIgnoreTheDecimalSeparatorSetting) {
  DefaultFormatSettings().DecimalSeparator = ',';
  // Numbers in the IN list are read with '.', while "1,5" after > follows the ',' setting. A sign
  // before a quoted item becomes part of the string, and a doubled quote becomes one quote.
  TFilter f(list.get(), "Price IN (-1, +2.5, 'x''y', -'s') AND Price > 1,5");
  f.Parse();
  // Root is the AND node. Its left operand is the IN node, whose right operand holds the items as
  // a variant array.
  Variant items = f.Root->LeftOperand->RightOperand->Value;
  ASSERT_TRUE(VarIsArray(items));
  EXPECT_EQ(VarArrayGet(items, {0}).AsInt64(), -1);
  EXPECT_EQ(VarArrayGet(items, {1}).AsDouble(), 2.5);
  EXPECT_EQ(VarArrayGet(items, {2}).AsString(), "x'y");
  EXPECT_EQ(VarArrayGet(items, {3}).AsString(), "-s");
  EXPECT_EQ(f.Root->RightOperand->RightOperand->Value.AsDouble(), 1.5);
}

TEST_F(FilterTest, ConstraintsRaiseTheirMessage) {
  TConstraint positive(list.get(), "Amount > 0", "Amount must be positive", true);
  // "Value" stands for the constrained field F(2), which is Amount. Because no other field is
  // named, RefersToOtherFields is false.
  TFieldConstraint own(list.get(), "Value < 25 AND Value > -10", "Amount out of range", list->F(2), true);
  EXPECT_EQ(own.OwnFieldAlias, "Value");
  EXPECT_FALSE(own.RefersToOtherFields);
  TFieldConstraint other(list.get(), "Amount < Price", "m", list->F(2), true);
  EXPECT_TRUE(other.RefersToOtherFields);
  try {
    TConstraint bad(list.get(), "Amount >", "m", true);
    FAIL();
  } catch (const Exception &e) {
    // Constraints report their own message, not the filter's "Illegal filter expression".
    EXPECT_EQ(e.Message, "Illegal constraint expression");
  }

  void *buf = list->NewBuffer();
  // 20 passes both constraints. 30 fails only the range (30 >= 25). -3 fails only "positive",
  // since -3 is inside -10 to 25.
  list->PutFieldAsVariant(list->F(2), buf, Variant(20));
  EXPECT_NO_THROW(list->CheckConstraints(buf, {&positive}));
  EXPECT_NO_THROW(list->CheckFieldConstraint(list->F(2), buf, nullptr, 0, &own));
  list->PutFieldAsVariant(list->F(2), buf, Variant(30));
  try {
    list->CheckFieldConstraint(list->F(2), buf, nullptr, 0, &own);
    ADD_FAILURE();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Amount out of range");
  }
  list->PutFieldAsVariant(list->F(2), buf, Variant(-3));
  try {
    list->CheckConstraints(buf, {&positive});
    ADD_FAILURE();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Amount must be positive");
  }
  list->FreeRecBuf(buf);
}

} // namespace
} // namespace bigcommerce

namespace bigcommerce {
namespace {

// Deep nesting is refused before it can exhaust the stack; ordinary depths parse and evaluate.
TEST_F(FilterTest, NestingPastTheLimitIsRefused) {
  // Builds each nested text by repeating a fragment n times.
  auto repeat = [](const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += s;
    return out;
  };
  const std::string refused = "Expression nested deeper than 1000 levels";
  const std::pair<std::string, std::string> cases[] = {
      {repeat("(", 20000) + "Amount > 1" + repeat(")", 20000), refused},
      {repeat("(", 20000), refused},
      {repeat("NOT ", 20000) + "Flag", refused},
      {repeat("-", 20000) + "Amount > 1", "Illegal filter expression"},
      {repeat("+", 20000) + "Amount > 1", refused},
      {"Amount" + repeat(" + 1", 20000) + " > 0", refused},
      {repeat("Amount = 1 OR ", 20000) + "Amount = 2", refused},
      {repeat("UPPER(", 20000) + "Name" + repeat(")", 20000) + " = 'A'", refused},
      {repeat("(", 300) + "Amount > 10" + repeat(")", 300), ""},
      {repeat("Amount = 1 OR ", 400) + "Amount = 5", ""},
  };
  for (const auto &[text, error] : cases)
    ExpectParse(text, error);
  // The amounts over 10 are 20, 12, 30 and 11, in rows 1, 5, 6 and 7.
  EXPECT_EQ(Shown(repeat("(", 300) + "Amount > 10" + repeat(")", 300)), "1,5,6,7");
  EXPECT_EQ(Shown(repeat("Amount = 1 OR ", 400) + "Amount = 5"), "0");
}

// A pattern with many runs against a long value that almost matches finishes at once, and run
// patterns give the same answers as SQLite's LIKE.
TEST_F(FilterTest, LikeWithManyRunsIsLinear) {
  // The value is a constant, so every row gets the same answer: either all eight Ids or none.
  const std::string value = "'" + std::string(200, 'a') + "'";
  // There is no 'b' in the value, so the match fails, and it must fail without trying every way to
  // split the runs.
  EXPECT_EQ(Shown(value + " LIKE '%a%a%a%a%a%b'"), "");
  EXPECT_EQ(Shown(value + " LIKE '%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b%'"), "");
  EXPECT_EQ(Shown(value + " LIKE '%a%a%a%a%a%'"), "0,1,2,3,4,5,6,7");
  // The 200 a's start with 'a' and end with any character between two a's, so the pattern matches.
  EXPECT_EQ(Shown(value + " LIKE 'a%a_a'"), "0,1,2,3,4,5,6,7");
  // Matching is case-sensitive: "Bob" and "Abe" match through their lower-case b, and "b'x"
  // matches both patterns.
  EXPECT_EQ(Shown("Name LIKE '%b%' OR Name LIKE '%x'"), "2,6,7");
  EXPECT_EQ(Shown("Name LIKE 'J%n'"), "0,1");
  // The escaped underscore matches only a literal underscore, so only "A_1" matches.
  EXPECT_EQ(Shown("Name LIKE '%\\_%'"), "5");
  // No name is exactly one character long.
  EXPECT_EQ(Shown("Name LIKE '_'"), "");
  // Every row matches, including row 3's empty name and row 4's null name.
  EXPECT_EQ(Shown("Name LIKE '%%'"), "0,1,2,3,4,5,6,7");
}

} // namespace
} // namespace bigcommerce
