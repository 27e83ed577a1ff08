// The command base: the parameter scan over the SQL lexer, statement classification, its property
// pair, and batch execution inside the connection's transaction.
#include <gtest/gtest.h>

#include "dataaccess/tests/message_of.h"
#include "testing/oracle.h"

#include <thread>

#include "dataaccess/tests/fake_provider.h"

using namespace bigcommerce;
using bigcommerce::testing::MessageOf;
using namespace bigcommerce::fake;

namespace {

// Collects the parameter objects' names in list order, so tests can compare them with the markers
// in the order the scan found them.
std::vector<std::string> ParamNames(TCRCommand &cmd) {
  std::vector<std::string> names;
  for (int i = 0; i < cmd.GetParams().Count(); ++i)
    names.push_back(cmd.GetParams().GetItem(i)->GetName());
  return names;
}

// A dialect that reports RETURNING support. TReturningCommand builds its SQL info from this class,
// so the same text classifies as qtInsertReturning or qtUpdateReturning instead of qtInsert or
// qtUpdate.
class TReturningSQLInfo : public TSQLInfo {
public:
  using TSQLInfo::TSQLInfo;
  bool ReturningSupported() const override { return true; }
};

class TReturningCommand : public TFakeCommand {
public:
  TSQLInfoClass GetSQLInfoClass() const override {
    return [](TSQLParserClass parser) -> std::unique_ptr<TSQLInfo> {
      return std::make_unique<TReturningSQLInfo>(parser);
    };
  }
};

// A provider command that forgot its parser class.
class TBareCommand : public TFakeCommand {
public:
  // Defers to the base, which throws "must be overriden", so SetSQL, which needs a parser, fails
  // with the same message.
  TSQLParserClass GetParserClass() const override { return TCRCommand::GetParserClass(); }
};

TEST(CommandParse, MarkersBecomeDescriptorsAndPositions) {
  struct Case {
    std::string SQL;
    std::string Final;
    std::vector<std::string> Names;
    TParsedSQLType Type;
  };
  // A named marker keeps its name. A '?' marker becomes "p" plus its zero-based position among all
  // markers, so "a = :a AND b = ?" gives a and p1. Markers inside literals and comments, "::"
  // casts and "?&" are left as they are. A quoted name loses its quotes, a repeated name yields
  // two entries, and CALL is qtUnknown.
  const Case cases[] = {
      {"SELECT * FROM t WHERE a = :a AND b = ?",
       "SELECT * FROM t WHERE a = ? AND b = ?",
       {"a", "p1"},
       qtSelect},
      {"UPDATE t SET a = ? WHERE b = ?", "UPDATE t SET a = ? WHERE b = ?", {"p0", "p1"}, qtUpdate},
      {"insert into t values (:id,:Name)", "insert into t values (?,?)", {"id", "Name"}, qtInsert},
      {"INSERT INTO t VALUES (:1abc, :@x, :2)",
       "INSERT INTO t VALUES (?, ?, ?)",
       {"1abc", "@x", "2"},
       qtInsert},
      {"SELECT x::int FROM t WHERE y = :y", "SELECT x::int FROM t WHERE y = ?", {"y"}, qtSelect},
      {"SELECT :'lit', ':no' FROM t", "SELECT :'lit', ':no' FROM t", {}, qtSelect},
      {"SELECT j FROM t WHERE j ?& k", "SELECT j FROM t WHERE j ?& k", {}, qtSelect},
      {"SELECT * FROM t WHERE \"Order Id\" = :\"Order Id\"",
       "SELECT * FROM t WHERE \"Order Id\" = ?",
       {"Order Id"},
       qtSelect},
      {"DELETE FROM t /* :c */ WHERE a = :a", "DELETE FROM t /* :c */ WHERE a = ?", {"a"}, qtDelete},
      {"WITH q AS (SELECT 1) SELECT * FROM q WHERE a = :a",
       "WITH q AS (SELECT 1) SELECT * FROM q WHERE a = ?",
       {"a"},
       qtSelect},
      {"SELECT :a, :a FROM t", "SELECT ?, ? FROM t", {"a", "a"}, qtSelect},
      {"CALL proc(:x)", "CALL proc(?)", {"x"}, qtUnknown},
  };
  for (const Case &c : cases) {
    TFakeCommand cmd;
    cmd.SetSQL(c.SQL);
    EXPECT_EQ(cmd.GetFinalSQL(), c.Final) << c.SQL;
    EXPECT_EQ(ParamNames(cmd), c.Names) << c.SQL;
    EXPECT_EQ(cmd.GetParsedSQLType(), c.Type) << c.SQL;
    // Descriptors pair with parameters by index. StartPosition is the 1-based index of the '?' in
    // the final text and EndPosition is one past it. In "SELECT * FROM t WHERE a = ? AND b = ?"
    // the first '?' is at zero-based index 26, so Start is 27 and End is 28.
    ASSERT_EQ(cmd.GetParamsInfo().Count(), static_cast<int>(c.Names.size())) << c.SQL;
    for (int i = 0; i < cmd.GetParamsInfo().Count(); ++i) {
      TDAParamInfo *info = cmd.GetParamsInfo().GetItem(i);
      EXPECT_EQ(info->ParamName, c.Names[i]);
      EXPECT_EQ(info->ParamRef, cmd.GetParams().GetItem(i));
      EXPECT_EQ(info->SB, nullptr);
      ASSERT_GE(info->StartPosition, 1);
      EXPECT_EQ(c.Final[info->StartPosition - 1], '?') << c.SQL;
      EXPECT_EQ(info->EndPosition, info->StartPosition + 1);
      EXPECT_EQ(cmd.GetParams().GetItem(i)->GetOwner(), &cmd);
    }
  }
}

// Writes each byte as two lowercase hex digits, high nibble first, so 'A' (0x41) becomes "41".
// Text with quotes, spaces and newlines then reaches the script as one plain argument.
std::string Hex(const std::string &text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char ch : text) {
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  return hex;
}

// SQLite decides on its own which markers of a statement are parameters: the statement run with
// named values must give what the scanned text gives with the values in the scan's marker order.
TEST(CommandParse, AgreesWithSQLiteOnWhatIsAParameter) {
  // Decodes the original text, the final text and the comma-joined names. It runs the original
  // with a name-keyed dict and the final text with a list in scan order. It prints True first only
  // when both queries return the same rows.
  const char *script = R"(
import sqlite3, sys
orig, final, names = [bytes.fromhex(a).decode() for a in sys.argv[1:4]]
names = names.split(',') if names else []
db = sqlite3.connect(':memory:')
named = db.execute(orig, {n: 'v_' + n for n in names}).fetchall()
positional = db.execute(final, ['v_' + n for n in names]).fetchall()
print(named == positional, named, positional)
)";
  const std::string statements[] = {
      "SELECT :a || ':x' || :b /* :c */, :a",
      "SELECT :a -- :b\n , 'it''s :q', :b",
      "SELECT \"a:b\", :a FROM (SELECT 1 AS \"a:b\")",
      "SELECT CAST(:n AS TEXT) || 'x', :m\n\t|| :n",
  };
  for (const std::string &sql : statements) {
    TFakeCommand cmd;
    cmd.SetSQL(sql);
    std::string names;
    for (const std::string &name : ParamNames(cmd))
      names += (names.empty() ? "" : ",") + name;
    // Each value is "v_" plus the marker's name, so a marker bound to the wrong position shows up
    // as a different row.
    const std::string out = bigcommerce::testing::RunPython(
        script, Hex(sql) + " " + Hex(cmd.GetFinalSQL()) + " " + (names.empty() ? "''" : Hex(names)));
    EXPECT_EQ(out.substr(0, 4), "True") << sql << "\n" << cmd.GetFinalSQL() << "\n" << out;
  }
}

TEST(CommandParse, TextWithoutMarkersAndOnDemandClassification) {
  TFakeCommand cmd;
  cmd.SetSQL("SELECT 1");
  EXPECT_EQ(cmd.GetFinalSQL(), "SELECT 1");
  EXPECT_EQ(cmd.GetParams().Count(), 0);
  // SetSQL leaves text without markers unclassified. ParseSQLType classifies it on demand, and a
  // SELECT with no FROM comes out as qtSelectProc.
  EXPECT_EQ(cmd.GetParsedSQLType(), qtUnparsed);
  cmd.ParseSQLType();
  EXPECT_EQ(cmd.GetParsedSQLType(), qtSelectProc);
  // A new text drops the descriptors of the old one.
  cmd.SetSQL("SELECT :a");
  // Parameters and descriptors from ":a" must not survive into the next text.
  cmd.SetSQL("SELECT 2");
  EXPECT_EQ(cmd.GetParams().Count(), 0);
  EXPECT_EQ(cmd.GetParamsInfo().Count(), 0);
}

TEST(CommandParse, ExistingDescriptorsAndNoParamList) {
  TFakeCommand cmd;
  // With the check off, the scan keeps the existing parameter list. Descriptors then bind by
  // index: the first to "first", and the second has no parameter but keeps the scanned name "b".
  cmd.SetProp(propParamCheck, Variant(false));
  cmd.AddParam()->SetName("first");
  cmd.SetSQL("SELECT :a, :b");
  ASSERT_EQ(cmd.GetParams().Count(), 1);
  ASSERT_EQ(cmd.GetParamsInfo().Count(), 2);
  EXPECT_EQ(cmd.GetParamsInfo().GetItem(0)->ParamRef, cmd.GetParams().GetItem(0));
  EXPECT_EQ(cmd.GetParamsInfo().GetItem(1)->ParamRef, nullptr);
  EXPECT_EQ(cmd.GetParamsInfo().GetItem(1)->ParamName, "b");

  // Switching the check back on scans the text again into fresh descriptors.
  cmd.SetProp(propParamCheck, Variant(true));
  EXPECT_EQ(ParamNames(cmd), (std::vector<std::string>{"a", "b"}));

  std::string final;
  // With a prefix, each marker is written as the prefix plus its name instead of '?'. The
  // positional marker takes its generated name p1.
  cmd.ParseSQL(final, "a = :a AND b = ?", nullptr, "@");
  EXPECT_EQ(final, "a = @a AND b = @p1");

  // With propNoParamParse set, the text is kept as written and ":x" is not turned into a marker.
  cmd.SetProp(propNoParamParse, Variant(true));
  cmd.SetSQL("SELECT :x");
  EXPECT_EQ(cmd.GetFinalSQL(), "SELECT :x");
}

TEST(CommandParse, StatementTypes) {
  struct Case {
    std::string SQL;
    TParsedSQLType Base, Returning;
  };
  // SELECT INTO counts whether INTO comes before or after FROM. Leading blanks and comments are
  // skipped before the first keyword. RETURNING changes the type only for the dialect that
  // supports it.
  const Case cases[] = {
      {"SELECT a FROM t", qtSelect, qtSelect},
      {"SELECT a INTO b FROM t", qtSelectInto, qtSelectInto},
      {"SELECT a FROM t INTO x", qtSelectInto, qtSelectInto},
      {"SELECT (SELECT 1 FROM t)", qtSelectProc, qtSelectProc},
      {"  /* c */ DELETE FROM t", qtDelete, qtDelete},
      {"INSERT INTO t VALUES (1) RETURNING id", qtInsert, qtInsertReturning},
      {"UPDATE t SET a = 1 RETURNING a", qtUpdate, qtUpdateReturning},
      {"WITH q AS (SELECT 1) SELECT * FROM q", qtSelect, qtSelect},
      {"CREATE TABLE t (a INT)", qtUnknown, qtUnknown},
  };
  for (const Case &c : cases) {
    TFakeCommand base;
    TReturningCommand returning;
    EXPECT_EQ(base.ParseSQLTypeOf(c.SQL), c.Base) << c.SQL;
    EXPECT_EQ(returning.ParseSQLTypeOf(c.SQL), c.Returning) << c.SQL;
  }
  // The scan classifies too, and knows RETURNING only with a dialect that has it.
  TFakeCommand base;
  TReturningCommand returning;
  base.SetSQL("INSERT INTO t VALUES (:a) RETURNING id");
  returning.SetSQL("INSERT INTO t VALUES (:a) RETURNING id");
  EXPECT_EQ(base.GetParsedSQLType(), qtInsert);
  EXPECT_EQ(returning.GetParsedSQLType(), qtInsertReturning);
}

TEST(CommandProps, RoundTripsConstantsAndRefusals) {
  TFakeCommand cmd;
  Variant v;
  // Only propParamCheck starts true. Each of these flags reads back whatever was last set.
  for (int32_t id : {propParamCheck, propNoParamParse, propQuoteNames, propId31}) {
    bool initial = id == propParamCheck;
    cmd.GetProp(id, v);
    EXPECT_EQ(v.AsBoolean(), initial) << id;
    EXPECT_TRUE(cmd.SetProp(id, Variant(!initial)));
    cmd.GetProp(id, v);
    EXPECT_EQ(v.AsBoolean(), !initial) << id;
  }
  cmd.SetProp(propDecimalAsBCD, Variant(true));
  cmd.SetProp(propBatchIters, Variant(int32_t(4)));
  cmd.SetProp(propBatchOffset, Variant(int32_t(2)));
  EXPECT_TRUE(cmd.GetDecimalAsBCD());
  EXPECT_EQ(cmd.GetBatchItersCount(), 4);
  EXPECT_EQ(cmd.GetBatchRowOffset(), 2);
  // SetProp accepts these ids and returns true, yet GetProp keeps reporting fixed values:
  // propCommandTimeout still reads 0 after being set to 7.
  for (int32_t id : {propId29, propId49, propId91, propCommandTimeout, propId95, propConnectionAutoCommit})
    EXPECT_TRUE(cmd.SetProp(id, Variant(int32_t(7)))) << id;

  const std::pair<int32_t, Variant> constants[] = {
      {propId29, Variant(true)},       {propId32, Variant(false)},
      {propId40, Variant(false)},      {propId95, Variant(false)},
      {propId49, Variant(int32_t(2))}, {propCommandTimeout, Variant(int32_t(0))},
      {propId91, Variant(int32_t(0))},
  };
  for (const auto &[id, expected] : constants) {
    EXPECT_TRUE(cmd.GetProp(id, v));
    EXPECT_TRUE(v == expected) << id;
  }
  // The message carries the numeric id. propConnectionAutoCommit (5) is set without complaint but
  // cannot be read, and propRowsAffected (9) can be read but not set.
  EXPECT_EQ(MessageOf([&] { cmd.GetProp(propConnectionAutoCommit, v); }),
            "Internal error in TCRCommand.GetProp.\r\nInvalid Prop: 5");
  EXPECT_EQ(MessageOf([&] { cmd.SetProp(propRowsAffected, Variant(1)); }),
            "Internal error in TCRCommand.SetProp.\r\nInvalid Prop: 9");
}

TEST(Command, BaseRefusals) {
  TBareCommand bare;
  EXPECT_EQ(MessageOf([&] { bare.GetParserClass(); }),
            "The TCRCommand.GetParserClass function must be overriden");
  EXPECT_EQ(MessageOf([&] { bare.SetSQL("SELECT :a"); }),
            "The TCRCommand.GetParserClass function must be overriden");
  EXPECT_EQ(MessageOf([&] { bare.ExecuteUnsupported(Variant(1)); }),
            "Operation is not supported by the database");
  // Only the two data type codes shown are checked. 33 is a batch type and 34 is not.
  EXPECT_TRUE(bare.IsBatchDataType(33));
  EXPECT_FALSE(bare.IsBatchDataType(34));
}

class CommandBatch : public ::testing::Test {
protected:
  // Each test starts with an empty log and a fresh fake connection. The AfterBatch hook logs
  // success or failure, so expectations capture the order of connection calls and the hook.
  void SetUp() override {
    Log().clear();
    conn = TCRConnection::Create<TFakeConnection>();
    cmd.SetConnection(conn.get());
    cmd.AfterBatch = TAfterBatchProc::Of<&CommandBatch::AfterBatchDone>(this);
  }
  // Gives every parameter the number of rows that ExecuteBatch checks against iterations plus
  // offset.
  void Prepare(const std::string &sql, int rows) {
    cmd.SetSQL(sql);
    for (int i = 0; i < cmd.GetParams().Count(); ++i)
      cmd.GetParams().GetItem(i)->SetValuesCount(rows);
  }
  void AfterBatchDone(bool success) { Log().push_back(success ? "after ok" : "after failed"); }

  std::unique_ptr<TFakeConnection> conn;
  TFakeCommand cmd;
};

TEST_F(CommandBatch, RefusedBeforeAnythingRuns) {
  Prepare("SELECT * FROM t WHERE a = :a", 20);
  // A SELECT is rejected for bulk use. With 5 rows, 10 iterations from offset 0 do not fit, and
  // neither do 4 from offset 2 (needing 6). The empty log shows the refusals happen before any
  // execution or AfterBatch call.
  EXPECT_EQ(MessageOf([&] { cmd.ExecuteBatch(10, 0); }),
            "The SQL statement is not allowable for a bulk operation");
  Prepare("INSERT INTO t VALUES (:a)", 5);
  EXPECT_EQ(MessageOf([&] { cmd.ExecuteBatch(10, 0); }), "Invalid batch parameters count");
  EXPECT_EQ(MessageOf([&] { cmd.ExecuteBatch(4, 2); }), "Invalid batch parameters count");
  EXPECT_TRUE(Log().empty());
}

TEST_F(CommandBatch, RunsThroughTheSubCommand) {
  Prepare("INSERT INTO t VALUES (:a, :b)", 5);
  cmd.TrimFixedChar = true;
  // 3 iterations from offset 2 need exactly the 5 rows there are. Execution goes through a
  // sub-command with the final text, then the hook reports success.
  cmd.ExecuteBatch(3, 2);
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"execute INSERT INTO t VALUES (?, ?) iters=3 offset=2", "after ok"}));
  // The sub-command belongs to cmd, shares its connection and copies TrimFixedChar. It skips
  // parameter parsing and has no parameters of its own.
  TCRCommand *sub = cmd.GetBatchCommand();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetParent(), &cmd);
  EXPECT_EQ(sub->GetConnection(), conn.get());
  EXPECT_TRUE(sub->TrimFixedChar);
  Variant v;
  sub->GetProp(propNoParamParse, v);
  EXPECT_TRUE(v.AsBoolean());
  EXPECT_EQ(sub->GetParams().Count(), 0);

  auto *fakeSub = static_cast<TFakeCommand *>(sub);
  fakeSub->SetCursorState(csPrepared);
  // Unpreparing the parent also takes the sub-command back to inactive.
  cmd.Unprepare();
  EXPECT_EQ(fakeSub->GetCursorState(), csInactive);
}

TEST_F(CommandBatch, TransactionsAroundSplitBatches) {
  struct Case {
    std::string SQL;
    bool Active; // a transaction is open before the batch
    std::vector<std::string> Expected;
  };
  // The savepoint name is "SAVEPOINT_BU_" plus cmd's address as 16 zero-padded uppercase hex
  // digits. Address 0x7ffd1234 gives SAVEPOINT_BU_000000007FFD1234.
  const std::string savepoint = [&] {
    char id[17];
    std::snprintf(id, sizeof id, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&cmd)));
    return std::string("SAVEPOINT_BU_") + id;
  }();
  // With no open transaction, the batch starts its own and commits or rolls it back. With one
  // open, it sets a savepoint and, on failure, rolls back only to that savepoint. In the active
  // cases "start" comes from the test's own StartTransaction, logged after the clear.
  const Case cases[] = {
      {"UPDATE t SET a = :a",
       false,
       {"start", "execute UPDATE t SET a = ? iters=4 offset=0", "commit", "after ok"}},
      {"UPDATE FAIL SET a = :a",
       false,
       {"start", "execute UPDATE FAIL SET a = ? iters=4 offset=0", "rollback", "after failed"}},
      {"UPDATE t SET a = :a",
       true,
       {"start", "savepoint " + savepoint, "execute UPDATE t SET a = ? iters=4 offset=0", "after ok"}},
      {"UPDATE FAIL SET a = :a",
       true,
       {"start", "savepoint " + savepoint, "execute UPDATE FAIL SET a = ? iters=4 offset=0",
        "rollback to " + savepoint, "after failed"}},
  };
  for (const Case &c : cases) {
    Log().clear();
    TCRTransaction *tr = conn->GetInternalTransaction();
    // Rolls back whatever the previous case left open. The second clear hides that rollback from
    // the expected log.
    if (tr->GetActive())
      tr->Rollback();
    Log().clear();
    if (c.Active)
      tr->StartTransaction();
    cmd.SplitBatch = true;
    Prepare(c.SQL, 4);
    // Only text containing FAIL is expected to throw "execution failed".
    const bool fails = c.SQL.find("FAIL") != std::string::npos;
    EXPECT_EQ(MessageOf([&] { cmd.ExecuteBatch(4, 0); }), fails ? "execution failed" : "(no exception)");
    EXPECT_EQ(Log(), c.Expected) << c.SQL << " active=" << c.Active;
    // The transaction is open afterwards only if it was open before the batch.
    EXPECT_EQ(tr->GetActive(), c.Active) << c.SQL;
    // The lock taken for an open transaction is released on every path.
    std::thread other([&] {
      EXPECT_TRUE(tr->GetActive() == c.Active);
      // If the batch left the lock held, this call would block and the join would never return.
      tr->Lock();
      tr->Unlock();
    });
    other.join();
  }
}

} // namespace
