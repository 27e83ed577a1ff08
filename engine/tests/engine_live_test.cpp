// The bridge against the stand-in engine started in this process: start-up and binding, connections
// with the demo store's credentials, every column type through the reader, parameters, schema tables,
// and the release of every engine handle.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/adonet_loader.h"
#include "engine/adonet_wrappers.h"
#include "engine/tests/standin_runtime.h"

using namespace bigcommerce;
namespace fs = std::filesystem;

namespace {

const std::u16string BasicLogin = u"Server=demo;User Id=demo;Authentication Token=demo-token";
const std::u16string OAuthLogin =
    u"AuthenticationType=OAuth;Store Id=demo;Client Id=demo-client;Access Token=demo-access";
// The state value the engine reports for an open connection, compared against GetConnectionState.
enum { StateOpen = 1 };

bool RuntimeExpected() {
  return bigcommerce::testing::StandInExpected();
}

class LiveEngine : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!RuntimeExpected())
      return;
    bigcommerce::testing::StartStandIn(Loader, LiveHandles, StartError);
  }
  // The loader gives up its use before it is deleted. Loader is set back to null because it is a
  // static that outlives the suite.
  static void TearDownTestSuite() {
    if (Loader)
      Loader->Unload();
    delete Loader;
    Loader = nullptr;
  }
  void SetUp() override {
    if (!RuntimeExpected()) {
      GTEST_SKIP() << "no stand-in engine in this tree";
    }
    // A failed start leaves Loader null, and StartError then carries the reason.
    ASSERT_NE(Loader, nullptr) << StartError;
    Factory = Loader->GetFactory();
    // The baseline is taken after the factory is fetched, so the factory's own handle is part of
    // it.
    Baseline = LiveHandles();
  }
  void TearDown() override {
    // Every wrapper a test made is gone by now: the engine must hold no handle beyond the factory's.
    if (LiveHandles && !IsSkipped()) {
      EXPECT_EQ(LiveHandles(), Baseline) << "engine handles leaked or released twice";
    }
  }

  // Opens a fresh connection from the shared factory; the default login is the basic one.
  IAdoNetConnectionPtr Open(const std::u16string &login = BasicLogin) {
    IAdoNetConnectionPtr c = Factory->CreateConnection();
    c->SetConnectionString(login);
    c->OpenConnection();
    return c;
  }
  // Query and Exec each make one command per statement and drop it when they return. Only the
  // reader from Query outlives the call.
  static IAdoNetDataReaderPtr Query(const IAdoNetConnectionPtr &c, const std::u16string &sql) {
    IAdoNetCommandPtr cmd = c->CreateConnectionCommand();
    cmd->SetCommandText(sql);
    return cmd->ExecuteCommandReader();
  }
  static void Exec(const IAdoNetConnectionPtr &c, const std::u16string &sql) {
    IAdoNetCommandPtr cmd = c->CreateConnectionCommand();
    cmd->SetCommandText(sql);
    cmd->ExecuteCommandNonQuery();
  }

  static inline TAdoNetFactoryLoader *Loader = nullptr;
  static inline std::string StartError;
  static inline int32_t (*LiveHandles)() = nullptr;
  IAdoNetProviderFactoryPtr Factory;
  int32_t Baseline = 0;
};

TEST_F(LiveEngine, StartsOnceBindsEveryEntryPointAndCountsUses) {
  TAdoNetApi *api = Loader->Api();
  ASSERT_NE(api, nullptr);
  int bound = 0;
// BC_ADONET_ENTRY_POINTS expands this macro once per entry point. Each expansion adds one for a
// function pointer that is bound in the loader's table.
#define BC_COUNT_BOUND(Cls, Method, Result, Args) bound += api->Method != nullptr;
  BC_ADONET_ENTRY_POINTS(BC_COUNT_BOUND)
#undef BC_COUNT_BOUND
  EXPECT_EQ(bound, AdoNetEntryPointCount);

  Loader->Load();
  // One use was already held when this Load ran, so the count becomes two.
  EXPECT_EQ(Loader->UseCount(), 2);
  EXPECT_EQ(Loader->Api(), api) << "a second Load starts nothing";
  Loader->Unload();
  // Unloading from two uses to one keeps the very same factory object.
  EXPECT_EQ(Loader->GetFactory(), Factory) << "the factory stays while the loader is in use";

  // At zero uses the loader lets its factory go; the next request makes a new one over the same table.
  Loader->Unload();
  EXPECT_EQ(Loader->UseCount(), 0);
  void *oldHandle = Factory->GetHandle();
  Factory.reset();
  // With the loader at zero uses, dropping the test's last factory reference releases its handle.
  // The engine then holds one handle fewer than at SetUp.
  EXPECT_EQ(LiveHandles(), Baseline - 1) << "the factory's handle is released with its last reference";
  // GetFactory at zero uses makes a new factory over the same bound table, as the unchanged Api
  // pointer shows.
  Factory = Loader->GetFactory();
  EXPECT_NE(Factory->GetHandle(), nullptr);
  (void)oldHandle;
  EXPECT_EQ(Loader->Api(), api);
  // Load restores the one use the suite holds. Baseline is read again because the new factory's
  // handle replaced the old one in TearDown's count.
  Loader->Load();
  Baseline = LiveHandles();
}

TEST_F(LiveEngine, ConnectsWithTheDemoCredentialsOnly) {
  // Both authentication styles must open, answer a ping and leave the open state once closed.
  for (const auto &login : {BasicLogin, OAuthLogin}) {
    IAdoNetConnectionPtr c = Open(login);
    EXPECT_EQ(c->GetConnectionState(), StateOpen);
    c->PingConnection();
    c->CloseConnection();
    EXPECT_NE(c->GetConnectionState(), StateOpen);
  }
  const struct {
    std::u16string Login;
    std::string Message;
  } wrong[] = {
      {u"Server=demo;User Id=demo;Authentication Token=not-the-token",
       "Authentication failed: invalid user or authentication token"},
      {u"AuthenticationType=OAuth;Store Id=demo;Client Id=demo-client;Access Token=not-the-token",
       "Authentication failed: invalid client id or access token"},
      {u"Server=demo;User Id=someone-else;Authentication Token=demo-token",
       "Authentication failed: invalid user or authentication token"},
  };
  // A wrong basic token, a wrong OAuth access token and a wrong user each fail in OpenConnection.
  // Each reports the engine's message with error code 0.
  for (const auto &w : wrong) {
    IAdoNetConnectionPtr c = Factory->CreateConnection();
    c->SetConnectionString(w.Login);
    try {
      c->OpenConnection();
      ADD_FAILURE() << "opened with wrong credentials: " << w.Message;
    } catch (const EAdoNetError &e) {
      EXPECT_EQ(e.ErrorCode, 0);
      EXPECT_EQ(e.Message, w.Message);
    }
  }
}

TEST_F(LiveEngine, InvalidHandleIsReportedWithoutAskingForAnError) {
  // A wrapper over a nil handle fails with a plain Exception, not an EAdoNetError.
  TAdoNetCommandApi none(Loader->Api(), nullptr);
  try {
    none.GetCommandText();
    FAIL();
  } catch (const EAdoNetError &) {
    FAIL() << "an invalid handle is not an engine error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Invlid handle");
  }
}

// One column per type the engine reports; the fixture row holds the literal, the next row nulls.
struct ColumnCase {
  // Declared is the column type used in CREATE TABLE and Literal the value inserted for it. DbType
  // is the code GetFieldDBType must report, and Check reads the value back with the fitting
  // getter.
  const char16_t *Declared;
  const char16_t *Literal;
  uint16_t DbType;
  std::function<void(IAdoNetDataRecord &, int)> Check;
};

TEST_F(LiveEngine, EveryColumnTypeReadsBackItsValueAndNull) {
  // Each case becomes one column named c followed by a letter counted from a, so the first column
  // is ca.
  const ColumnCase cases[] = {
      {u"TINYINT", u"200", 2, [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsByte(i), 200); }},
      {u"SBYTE", u"-100", 14, [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsInt16(i), -100); }},
      {u"SMALLINT", u"-32000", 10, [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsInt16(i), -32000); }},
      {u"INT", u"2000000000", 11, [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsInt32(i), 2000000000); }},
      {u"BIGINT", u"-9000000000000000000", 12,
       [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsInt64(i), -9000000000000000000LL); }},
      {u"UINT16", u"65000", 18, [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsInt32(i), 65000); }},
      {u"UINT32", u"4000000000", 19, [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsInt64(i), 4000000000LL); }},
      {u"UINT64", u"9000000000000000001", 20,
       [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsInt64(i), 9000000000000000001LL); }},
      {u"REAL", u"1.5", 15, [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsFloat(i), 1.5f); }},
      {u"DOUBLE", u"-1234.5625", 8, [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsDouble(i), -1234.5625); }},
      {u"DECIMAL(12,4)", u"'1234.5678'", 7,
       [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsDecimal(i), u"1234.5678"); }},
      {u"MONEY", u"'-42.5'", 4,
       [](auto &r, int i) {
         // The MONEY value is read both as a double and as decimal text. Only the first five
         // characters of the text are compared, so trailing zeros from the engine still pass.
         EXPECT_EQ(r.GetFieldAsDouble(i), -42.5);
         EXPECT_EQ(r.GetFieldAsDecimal(i).substr(0, 5), u"-42.5");
       }},
      {u"BOOLEAN", u"1", 3, [](auto &r, int i) { EXPECT_TRUE(r.GetFieldAsBoolean(i)); }},
      {u"GUID", u"'6f9619ff-8b86-d011-b42d-00c04fc964ff'", 9,
       [](auto &r, int i) {
         // The GUID text is lowered and searched as a substring. This way the engine's letter case
         // and any surrounding characters do not matter.
         std::u16string g = r.GetFieldAsString(i);
         for (auto &c : g)
           c = static_cast<char16_t>(std::tolower(c));
         EXPECT_NE(g.find(u"6f9619ff-8b86-d011-b42d-00c04fc964ff"), std::u16string::npos);
       }},
      {u"DATE", u"'2024-02-29'", 5,
       [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsCharpTicks(i), 638447616000000000LL); }},
      {u"DATETIME", u"'2024-02-29 13:45:30.123'", 6,
       [](auto &r, int i) {
         // 123 milliseconds are the trailing 1230000 ticks of this value. As a day count the
         // fraction 0.5732653125 is 49530.123 seconds, which is 13:45:30.123.
         EXPECT_EQ(r.GetFieldAsCharpTicks(i), 638448111301230000LL);
         EXPECT_NEAR(r.GetFieldAsDateTime(i), 45351.5732653125, 1e-9);
       }},
      {u"DATETIMEOFFSET", u"'2024-02-29 13:45:30+02:30'", 27,
       [](auto &r, int i) {
         int32_t offset = 0;
         // The ticks are the local clock time, the DATETIME value above minus its 1230000
         // millisecond ticks. The offset is in minutes: +02:30 gives 2 × 60 + 30 = 150.
         EXPECT_EQ(r.GetFieldAsCharpTicksOffset(i, offset), 638448111300000000LL);
         EXPECT_EQ(offset, 150);
       }},
      {u"NVARCHAR(40)", u"'Zoë – ☕ 𝄞'", 16,
       [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsString(i), u"Zoë – ☕ 𝄞"); }},
      {u"VARCHAR(10)", u"'plain'", 0, [](auto &r, int i) { EXPECT_EQ(r.GetFieldAsString(i), u"plain"); }},
      {u"BLOB", u"x'00ff7f80'", 1,
       [](auto &r, int i) {
         EXPECT_EQ(r.GetFieldAsBytes(i).ToVector(), (std::vector<uint8_t>{0x00, 0xFF, 0x7F, 0x80}));
       }},
  };
  IAdoNetConnectionPtr c = Open();
  std::u16string create = u"CREATE TEMP TABLE all_types (", values = u"(", nulls = u"(";
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::u16string sep = i ? u", " : u"";
    // Column i is named c plus the letter at a + i, matching the names checked after reading.
    create += sep + u"c" + std::u16string(1, char16_t(u'a' + i)) + u" " + cases[i].Declared;
    values += sep + cases[i].Literal;
    nulls += sep + u"NULL";
  }
  Exec(c, create + u")");
  // The single INSERT writes both rows in one statement.
  Exec(c, u"INSERT INTO all_types VALUES " + values + u"), " + nulls + u")");

  // ca IS NULL sorts false before true, so the literal row is read first and the null row second.
  IAdoNetDataReaderPtr reader = Query(c, u"SELECT * FROM all_types ORDER BY ca IS NULL");
  ASSERT_EQ(reader->GetDataReaderFieldCount(), static_cast<int32_t>(std::size(cases)));
  // The record is fetched once, before reading. The second loop relies on it showing whichever row
  // the reader is currently on.
  IAdoNetDataRecordPtr record = reader->GetDataRecord();
  ASSERT_TRUE(reader->ReadDataReader());
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(std::string(cases[i].Declared,
                             cases[i].Declared + std::char_traits<char16_t>::length(cases[i].Declared))
                     .c_str());
    EXPECT_EQ(record->GetFieldDBType(i), cases[i].DbType);
    EXPECT_FALSE(record->GetFieldIsDBNull(i));
    EXPECT_EQ(record->GetFieldName(i), u"c" + std::u16string(1, char16_t(u'a' + i)));
    cases[i].Check(*record, i);
  }
  ASSERT_TRUE(reader->ReadDataReader());
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    EXPECT_TRUE(record->GetFieldIsDBNull(i)) << i;
  // A third read returns false, so the table holds exactly two rows.
  EXPECT_FALSE(reader->ReadDataReader());
  reader->CloseDataReader();
  EXPECT_TRUE(reader->GetDataReaderIsClosed());
}

TEST_F(LiveEngine, ParametersCarryEachKindOfValueToTheEngine) {
  struct Case {
    const char *Name;
    std::function<void(IAdoNetParameter &)> Set;
    std::function<void(IAdoNetDataRecord &)> Check;
  } cases[] = {
      {"Int32", [](auto &p) { p.SetParameterAsInt32(-7); },
       [](auto &r) { EXPECT_EQ(r.GetFieldAsInt64(0), -7); }},
      {"Int64", [](auto &p) { p.SetParameterAsInt64(1LL << 40); },
       [](auto &r) { EXPECT_EQ(r.GetFieldAsInt64(0), 1LL << 40); }},
      {"Byte", [](auto &p) { p.SetParameterAsByte(250); },
       [](auto &r) { EXPECT_EQ(r.GetFieldAsInt64(0), 250); }},
      {"SByte", [](auto &p) { p.SetParameterAsSByte(-5); },
       [](auto &r) { EXPECT_EQ(r.GetFieldAsInt64(0), -5); }},
      {"UInt16", [](auto &p) { p.SetParameterAsUInt16(60000); },
       [](auto &r) { EXPECT_EQ(r.GetFieldAsInt64(0), 60000); }},
      {"Double", [](auto &p) { p.SetParameterAsDouble(0.1); },
       [](auto &r) { EXPECT_EQ(r.GetFieldAsDouble(0), 0.1); }},
      {"Boolean", [](auto &p) { p.SetParameterAsBoolean(true); },
       [](auto &r) { EXPECT_EQ(r.GetFieldAsInt64(0), 1); }},
      {"String", [](auto &p) { p.SetParameterAsString(u"it's \"quoted\"; DROP"); },
       [](auto &r) { EXPECT_EQ(r.GetFieldAsString(0), u"it's \"quoted\"; DROP"); }},
      {"Bytes",
       [](auto &p) {
         // The zero byte in the middle must survive the trip to the engine and back.
         p.SetParameterAsBytes(TBytes{1, 0, 2});
       },
       [](auto &r) {
         EXPECT_EQ(r.GetFieldAsBytes(0).ToVector(), (std::vector<uint8_t>{1, 0, 2}));
       }},
      {"EmptyBytes", [](auto &p) { p.SetParameterAsBytes(TBytes()); },
       [](auto &r) { EXPECT_TRUE(r.GetFieldAsBytes(0).empty()); }},
      {"Decimal", [](auto &p) { p.SetParameterAsDecimal(u"123.45"); },
       [](auto &r) { EXPECT_EQ(r.GetFieldAsString(0).substr(0, 6), u"123.45"); }},
  };
  IAdoNetConnectionPtr c = Open();
  for (const auto &k : cases) {
    SCOPED_TRACE(k.Name);
    IAdoNetCommandPtr cmd = c->CreateConnectionCommand();
    // The statement only selects the parameter back, so each Check sees exactly what the engine
    // received. The string with quotes and a semicolon therefore must return unchanged as a value,
    // not be read as SQL text.
    cmd->SetCommandText(u"SELECT :p");
    IAdoNetParameterPtr p = cmd->CreateCommandParameter();
    p->SetParameterName(u"p");
    // Set picks the typed setter. The integer kinds, and Boolean read back as 1, are checked
    // through GetFieldAsInt64.
    k.Set(*p);
    IAdoNetParameterCollectionPtr params = cmd->GetCommandParameters();
    // The first parameter added sits at index 0, and an unknown name reports -1.
    EXPECT_EQ(params->AddParameter(p), 0);
    EXPECT_TRUE(params->ContainsParameter(p));
    EXPECT_EQ(params->IndexOfParameterName(u"missing"), -1);
    IAdoNetDataReaderPtr reader = cmd->ExecuteCommandReader();
    ASSERT_TRUE(reader->ReadDataReader());
    k.Check(*reader->GetDataRecord());
  }
  // Values read back from a parameter object keep their offset.
  IAdoNetParameterPtr p = c->CreateConnectionCommand()->CreateCommandParameter();
  // A ticks and offset pair set on a parameter object reads back with both parts intact. Here -330
  // minutes is minus 5 × 60 + 30.
  p->SetParameterAsCharpTicksOffset(638448111300000000LL, -330);
  int32_t offset = 0;
  EXPECT_EQ(p->GetParameterAsCharpTicksOffset(offset), 638448111300000000LL);
  EXPECT_EQ(offset, -330);
}

TEST_F(LiveEngine, ParameterCollectionTakesWrappersByTheirHandles) {
  IAdoNetCommandPtr cmd = Open()->CreateConnectionCommand();
  IAdoNetParameterCollectionPtr params = cmd->GetCommandParameters();
  IAdoNetParameterPtr a = cmd->CreateCommandParameter(), b = cmd->CreateCommandParameter();
  a->SetParameterName(u"a");
  b->SetParameterName(u"b");
  EXPECT_EQ(params->AddParameter(a), 0);
  // Inserting b at position 0 moves a to index 1.
  params->InsertParameter(0, b);
  EXPECT_EQ(params->GetParametersCount(), 2);
  EXPECT_EQ(params->IndexOfParameter(a), 1);
  EXPECT_EQ(params->IndexOfParameterName(u"b"), 0);
  EXPECT_EQ(params->GetParameterByIndex(1)->GetParameterName(), u"a");
  // After RemoveParameter, b is neither contained nor found. ClearParameters then empties the
  // rest.
  params->RemoveParameter(b);
  EXPECT_FALSE(params->ContainsParameter(b));
  EXPECT_EQ(params->IndexOfParameter(b), -1);
  params->ClearParameters();
  EXPECT_EQ(params->GetParametersCount(), 0);
}

TEST_F(LiveEngine, DecimalsCrossWithTheFactorysSeparator) {
  // The separator lives on the factory the loader hands to every test, so it is put back to '.'
  // before the check, whatever the result.
  Factory->SetDecimalSeparator(u',');
  IAdoNetConnectionPtr c = Open();
  IAdoNetDataReaderPtr r = Query(c, u"SELECT CAST('2.5' AS DECIMAL(4,2))");
  ASSERT_TRUE(r->ReadDataReader());
  std::u16string text = r->GetDataRecord()->GetFieldAsDecimal(0);
  Factory->SetDecimalSeparator(u'.');
  EXPECT_EQ(text, u"2,5");
}

TEST_F(LiveEngine, TransactionsCommitAndRollBackThroughTheirWrappers) {
  IAdoNetConnectionPtr c = Open();
  Exec(c, u"CREATE TEMP TABLE tx (v INT)");
  auto count = [&] {
    IAdoNetDataReaderPtr r = Query(c, u"SELECT COUNT(*) FROM tx");
    r->ReadDataReader();
    return r->GetDataRecord()->GetFieldAsInt64(0);
  };
  const struct {
    bool Commit;
    int64_t Rows;
  } steps[] = {{false, 0}, {true, 1}};
  for (const auto &step : steps) {
    // The first step begins a plain transaction and rolls back, leaving 0 rows. The second begins
    // one with an isolation level and commits, giving 1. count re-reads the table after each step.
    IAdoNetTransactionPtr t =
        step.Commit ? c->BeginTransaction2(0x1000 /* read committed */) : c->BeginTransaction();
    IAdoNetCommandPtr cmd = c->CreateConnectionCommand();
    cmd->SetCommandTransaction(t);
    cmd->SetCommandText(u"INSERT INTO tx VALUES (1)");
    EXPECT_EQ(cmd->ExecuteCommandNonQuery(), 1);
    // Two requests for one engine object give two wrappers, each releasing its own handle.
    IAdoNetConnectionPtr a = t->GetTransactionConnection(), b = cmd->GetCommandConnection();
    EXPECT_NE(a->GetHandle(), b->GetHandle());
    EXPECT_EQ(a->GetConnectionState(), StateOpen);
    if (step.Commit)
      t->CommitTransaction();
    else
      t->RollbackTransaction();
    EXPECT_EQ(count(), step.Rows);
  }
}

TEST_F(LiveEngine, SchemaTablesDescribeTheStore) {
  IAdoNetConnectionPtr c = Open();
  // An empty restriction list asks for every table.
  IAdoNetDataTablePtr tables = c->GetConnectionSchema3(u"Tables", {});
  IAdoNetColumnCollectionPtr columns = tables->GetDataTableColumns();
  ASSERT_GT(columns->GetColumnsCount(), 0);
  IAdoNetDataReaderPtr rows = tables->CreateDataTableReader();
  int n = 0;
  while (rows->ReadDataReader())
    ++n;
  EXPECT_GE(n, 7) << "products, categories, brands, customers, orders, order lines, coupons";

  IAdoNetDataReaderPtr reader = Query(c, u"SELECT 1 AS one");
  // The reader's schema table has a ColumnName column. An absent column name reports -1 rather
  // than throwing.
  IAdoNetDataTablePtr schema = reader->GetDataReaderSchemaTable();
  IAdoNetColumnCollectionPtr cols = schema->GetDataTableColumns();
  EXPECT_TRUE(cols->ContainsColumnName(u"ColumnName"));
  EXPECT_GE(cols->IndexOfColumnName(u"ColumnName"), 0);
  EXPECT_EQ(cols->IndexOfColumnName(u"NoSuchColumn"), -1);
  IAdoNetColumnPtr name = cols->GetColumnByName(u"ColumnName");
  EXPECT_EQ(name->GetColumnName(), u"ColumnName");
}

// Runs after the suite above has destroyed its loader: the runtime stays in the process, and a new
// loader binds against it again.
TEST(LiveEngineAgain, ANewLoaderRebindsToTheRunningRuntime) {
  if (!RuntimeExpected()) {
    GTEST_SKIP() << "no stand-in engine in this tree";
  }
  TAdoNetFactoryLoader loader(bigcommerce::testing::StandInEngine, "", BC_BINARY_DIR);
  loader.Load();
  IAdoNetConnectionPtr c = loader.GetFactory()->CreateConnection();
  c->SetConnectionString(BasicLogin);
  c->OpenConnection();
  IAdoNetCommandPtr cmd = c->CreateConnectionCommand();
  cmd->SetCommandText(u"SELECT 41 + 1");
  IAdoNetDataReaderPtr r = cmd->ExecuteCommandReader();
  ASSERT_TRUE(r->ReadDataReader());
  EXPECT_EQ(r->GetDataRecord()->GetFieldAsInt64(0), 42);
  // Reader, command and connection are dropped in that order before Unload. That way no wrapper
  // still holds an engine handle when the loader gives up its use.
  r.reset();
  cmd.reset();
  c.reset();
  loader.Unload();
}

} // namespace
