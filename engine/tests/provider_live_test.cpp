// The provider and service classes against the stand-in engine started in this process: connecting
// with both credential forms, the engine's refusal of wrong credentials, transactions seen from a
// second connection, parameter values of every kind through engine parameters, and the release of
// every engine handle. Each suite works on its own copy of the demo store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "dataaccess/property_ids.h"
#include "datamodel/blob.h"
#include "datamodel/data_types.h"
#include "engine/adonet_errors.h"
#include "engine/adonet_param_desc.h"
#include "engine/adonet_transaction.h"
#include "engine/bigcommerce_connection.h"
#include "engine/tests/provider_fixture.h"
#include "rtl/bcd.h"
#include "rtl/datetime.h"
#include "rtl/format_settings.h"

using namespace bigcommerce;
namespace fs = std::filesystem;

namespace {

// ProviderLive adds nothing to the fixture, so every test below connects to the suite's own store
// copy, and TearDown compares its engine handle count with the count taken in SetUp.
class ProviderLive : public ProviderFixture {};

} // namespace

// Basic names the store as server and logs in with user and authentication token, while OAuth sets
// authentication type, API version 3, store id, client id and access token; each pass runs the
// same connect, reuse, ping and reconnect steps.
TEST_F(ProviderLive, ConnectsWithBothCredentialFormsAndReconnects) {
  for (bool basic : {true, false}) {
    auto c = basic ? Basic() : OAuth();
    c->Connect("");
    ASSERT_TRUE(c->GetConnected());
    IAdoNetConnectionPtr engine = c->GetEngineConnection();
    c->Connect(""); // already connected: nothing is called, the engine connection stays
    EXPECT_EQ(c->GetEngineConnection(), engine);
    c->Ping();
    EXPECT_TRUE(c->CheckIsValid());
    // Two readers opened one after the other on the same engine connection must report the same
    // row count.
    EXPECT_EQ(Count(*c, u"SELECT COUNT(*) FROM brands"), Count(*c, u"SELECT COUNT(*) FROM brands"));
    // The test's own reference to the engine connection is dropped before Disconnect, so the
    // engine handle count at TearDown can match the baseline taken in SetUp.
    engine.reset();
    c->Disconnect();
    EXPECT_FALSE(c->GetConnected());
    EXPECT_FALSE(c->HasEngineConnection());
    c->Connect(""); // a new engine connection over the factory held since the first connect
    EXPECT_TRUE(c->GetConnected());
  }
}

// Each case pairs a connection built with a wrong or empty credential with the full text expected
// from MessageOf, class name first.
TEST_F(ProviderLive, WrongCredentialsRaiseTheEnginesErrorAndLeaveNoEngineConnection) {
  const struct {
    std::unique_ptr<TTestConnection> Connection;
    std::string Message;
  } cases[] = {
      {Basic("not-the-token"), "EAdoNetError: Authentication failed: invalid user or authentication token"},
      {OAuth("not-the-token"), "EAdoNetError: Authentication failed: invalid client id or access token"},
      {Basic(""), "EAdoNetError: Authentication failed: user id and authentication token are required"},
  };
  for (const auto &k : cases) {
    // A refused connect must leave neither the connected flag nor an engine connection behind.
    EXPECT_EQ(MessageOf([&] { k.Connection->Connect(""); }), k.Message);
    EXPECT_FALSE(k.Connection->GetConnected());
    EXPECT_FALSE(k.Connection->HasEngineConnection());
    // A value that tries to add a key reaches the engine as one quoted value and still fails to log in.
    k.Connection->SetProp(propAuthenticationToken, Variant("x;Authentication Token=demo-token"));
    // Both token properties are set on every case, so the Basic connections also carry an access
    // token and the OAuth one an authentication token; only the words "Authentication failed" are
    // required here, not the full text.
    k.Connection->SetProp(propAccessToken, Variant("x;Access Token=demo-access"));
    EXPECT_NE(MessageOf([&] { k.Connection->Connect(""); }).find("Authentication failed"), std::string::npos);
  }
}

TEST_F(ProviderLive, ChangingTheProviderAssemblyDisconnectsAndDropsTheFactory) {
  auto c = Basic();
  c->Connect("");
  c->SetProp(propProviderAssembly, Variant("  ")); // the same (empty) value after trimming
  c->SetProp(propDbConnectionClass, Variant(""));
  EXPECT_TRUE(c->GetConnected());
  EXPECT_NE(c->GetFactory(), nullptr);
  // A value that still differs after trimming disconnects, releases the engine connection and
  // clears the factory, so GetFactory raises until Connect takes the factory from the loader
  // again.
  c->SetProp(propProviderAssembly, Variant(" Other.dll "));
  EXPECT_FALSE(c->GetConnected());
  EXPECT_FALSE(c->HasEngineConnection());
  EXPECT_EQ(MessageOf([&] { c->GetFactory(); }), "Exception: Provider Factory is not initialized");
  c->Connect(""); // the factory is taken again from the loader
  EXPECT_EQ(c->GetFactory(), Loader->GetFactory());
}

TEST_F(ProviderLive, SchemaCollectionsWithAndWithoutRestrictions) {
  auto c = OAuth();
  c->Connect("");
  // rows owns the metadata reader it is given, counts the rows until Read returns false, and frees
  // the reader when it returns.
  auto rows = [](std::unique_ptr<TAdoNetMetaDataReader> m) {
    int n = 0;
    while (m->Read())
      ++n;
    return n;
  };
  // An empty restriction list and the unrestricted GetSchema must agree; the demo store has at
  // least 8 tables.
  const int all = rows(c->GetSchemaRestricted("Tables", {}));
  EXPECT_GE(all, 8);
  EXPECT_EQ(rows(c->GetSchema("Tables")), all);
  // A table-name restriction on Columns gives the 4 columns of brands, and an unknown table name
  // gives zero rows, whereas an unknown collection name raises.
  EXPECT_EQ(rows(c->GetSchemaRestricted("Columns", {"brands"})), 4);
  EXPECT_EQ(rows(c->GetSchemaRestricted("Tables", {"no_such_table"})), 0);
  EXPECT_EQ(MessageOf([&] { c->GetSchema("Nothing"); }),
            "EAdoNetError: The requested collection (Nothing) is not defined.");
}

// AssignConnect makes b reuse a's engine connection instead of opening its own, and copies the
// server name.
TEST_F(ProviderLive, AssignConnectSharesTheEngineConnection) {
  auto a = Basic();
  a->Connect("");
  auto b = TCRConnection::Create<TTestConnection>();
  b->AssignConnect(a.get());
  EXPECT_TRUE(b->GetConnected());
  EXPECT_EQ(b->GetEngineConnection(), a->GetEngineConnection());
  EXPECT_EQ(b->GetServer(), StoreName);
  // Destroying a leaves the shared engine connection usable through b, so Ping still reaches the
  // engine; the fixture's handle check then covers the release when b goes.
  a.reset(); // the engine connection lives on in b
  b->Ping();
}

// writer and reader log in with different credential forms to the same store, so the reader sees
// writer's rows only once they are committed.
TEST_F(ProviderLive, TransactionsCommitAndRollBackAsSeenFromASecondConnection) {
  auto writer = Basic();
  auto reader = OAuth();
  writer->Connect("");
  reader->Connect("");
  // The probe table is created when missing and then emptied, so the counts below start from zero.
  Command(*writer, u"CREATE TABLE IF NOT EXISTS tx_probe (id INT)")->ExecuteCommandNonQuery();
  Command(*writer, u"DELETE FROM tx_probe")->ExecuteCommandNonQuery();
  // The connection's internal transaction is cast to TAdoNetTransaction to reach GetActive and
  // GetEngineTransaction.
  auto *t = static_cast<TAdoNetTransaction *>(writer->GetInternalTransaction());

  t->StartTransaction();
  EXPECT_TRUE(t->GetActive());
  // A second start on an active transaction raises, and the transaction stays active.
  EXPECT_EQ(MessageOf([&] { t->StartTransaction(); }),
            "Exception: Can't perform operation on active transaction");
  Command(*writer, u"INSERT INTO tx_probe VALUES (1)")->ExecuteCommandNonQuery();
  t->Rollback();
  EXPECT_FALSE(t->GetActive());
  // After a rollback the engine transaction is cleared, and the reader still sees zero rows.
  EXPECT_EQ(t->GetEngineTransaction(), nullptr);
  EXPECT_EQ(Count(*reader, u"SELECT COUNT(*) FROM tx_probe"), 0);

  t->StartTransaction();
  Command(*writer, u"INSERT INTO tx_probe VALUES (2)")->ExecuteCommandNonQuery();
  t->Commit();
  // Only the committed row 2 is visible, giving a count of 1.
  EXPECT_EQ(Count(*reader, u"SELECT COUNT(*) FROM tx_probe"), 1);

  // An unsupported level is refused before the engine is asked; the transaction stays inactive.
  t->SetProp(propIsolationLevel, Variant(int32_t(ilIsolated)));
  EXPECT_EQ(MessageOf([&] { t->StartTransaction(); }), "Exception: Unsupported transaction isolation level");
  EXPECT_FALSE(t->GetActive());
  t->SetProp(propIsolationLevel, Variant(int32_t(ilReadCommitted)));

  // Destroying an active transaction sends neither commit nor rollback; its handle is released, and
  // the engine drops the uncommitted row when the connection goes.
  {
    // own is bound to writer and is still active when the block ends.
    TAdoNetTransaction own;
    own.AddConnection(writer.get());
    own.StartTransaction();
    Command(*writer, u"INSERT INTO tx_probe VALUES (3)")->ExecuteCommandNonQuery();
  }
  writer->Disconnect();
  // The count stays 1: row 3 was never committed, so only row 2 remains once writer disconnects.
  EXPECT_EQ(Count(*reader, u"SELECT COUNT(*) FROM tx_probe"), 1);
  // The connection's own transaction now refuses to start because writer is no longer connected.
  EXPECT_EQ(MessageOf([&] { t->StartTransaction(); }),
            "Exception: One of the connections in the transaction is not active");
}

namespace {

// A descriptor of the data type holding value.
std::unique_ptr<TAdoNetParamDesc> Desc(uint16_t dataType, const Variant &value, uint16_t subType = 0) {
  // The sub type defaults to 0; for string types it changes the DB type, for example dtString with
  // sub type dtXML gives dbtXml.
  auto d = std::make_unique<TAdoNetParamDesc>();
  d->SetDataType(dataType);
  d->SetSubDataType(subType);
  d->SetValue(value);
  return d;
}

} // namespace

// Each case writes a value through a descriptor into a named engine parameter, checks the DB type
// the descriptor chose, optionally runs SELECT :p, and reads the parameter back into a fresh
// descriptor of the same data type.
TEST_F(ProviderLive, ParametersOfEveryTypeReachTheEngineAndReadBack) {
  auto c = Basic();
  c->Connect("");
  struct Case {
    uint16_t DataType;
    Variant Value;
    uint8_t DbType;
    std::u16string SqlText; // the value as the engine's SQL sees it, "" to skip that check
    std::string ReadBack;   // VarToStr of the value read back
  } cases[] = {
      {dtString, Variant("it's \"quoted\"; Zoë"), dbtString, u"it's \"quoted\"; Zoë", "it's \"quoted\"; Zoë"},
      {dtWideString, Variant(u"☕ 𝄞"), dbtString, u"☕ 𝄞", "☕ 𝄞"},
      {dtFixedString, Variant("ab"), dbtStringFixedLength, u"ab", "ab"},
      {dtInt8, Variant(int8_t(-5)), dbtInt32, u"-5", "-5"},
      {dtInt16, Variant(int16_t(-30000)), dbtInt32, u"-30000", "-30000"},
      {dtInt32, Variant(int32_t(-7)), dbtInt32, u"-7", "-7"},
      {dtInt64, Variant(int64_t(1) << 40), dbtInt64, u"1099511627776", "1099511627776"},
      {dtUInt8, Variant(uint8_t(250)), dbtInt32, u"250", "250"},
      {dtUInt16, Variant(uint16_t(60000)), dbtInt32, u"60000", "60000"},
      {dtUInt32, Variant(uint32_t(4000000000u)), dbtUInt32, u"4000000000", "4000000000"},
      {dtUInt64, Variant(uint64_t(1) << 40), dbtUInt64, u"", "1099511627776"},
      {dtSingle, Variant(1.5f), dbtDouble, u"1.5", "1.5"},
      {dtDouble, Variant(0.25), dbtDouble, u"0.25", "0.25"},
      {dtCurrency, Variant(StrToCurr("1234.5678")), dbtCurrency, u"", "1234.5678"},
      {dtBCD, Variant(StrToCurr("-2.25")), dbtCurrency, u"", "-2.25"},
      {dtFmtBCD, Variant("12345678901234567890.125"), dbtDouble, u"", "12345678901234567890.125"},
      {dtBoolean, Variant(true), dbtBoolean, u"1", "True"},
      {dtGuid, Variant("0f8fad5b-d9cb-469f-a165-70867728950e"), dbtGuid, u"",
       "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {dtXML, Variant("<a>1</a>"), dbtXml, u"<a>1</a>", "<a>1</a>"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.DataType);
    auto d = Desc(k.DataType, k.Value);
    // The signed types of 8, 16 and 32 bits and the unsigned types of 8 and 16 bits all map to
    // dbtInt32; dtSingle and dtFmtBCD map to dbtDouble; dtBCD maps to dbtCurrency.
    EXPECT_EQ(d->GetDbType(), k.DbType);
    IAdoNetCommandPtr cmd = Command(*c, u"SELECT :p");
    IAdoNetParameterPtr p = cmd->CreateCommandParameter();
    p->SetParameterName(u"p");
    d->WriteValue(p);
    cmd->GetCommandParameters()->AddParameter(p);
    // The unsigned 64-bit, currency, BCD and GUID cases skip the query and check only the round
    // trip through the parameter.
    if (!k.SqlText.empty()) {
      IAdoNetDataReaderPtr r = cmd->ExecuteCommandReader();
      ASSERT_TRUE(r->ReadDataReader());
      EXPECT_EQ(r->GetDataRecord()->GetFieldAsString(0), k.SqlText);
    }
    // back starts with no value, so whatever GetValue returns came from ReadValue; the boolean
    // reads back as "True" although the query sees 1.
    auto back = Desc(k.DataType, Variant());
    back->ReadValue(p);
    Variant v;
    back->GetValue(v);
    EXPECT_EQ(VarToStr(v), k.ReadBack);
  }
}

// p comes from a command that is never executed; it only serves as the target of writes and reads.
TEST_F(ProviderLive, DatesTimestampsOffsetsBytesBlobsAndNulls) {
  auto c = Basic();
  c->Connect("");
  IAdoNetParameterPtr p = Command(*c, u"SELECT 1")->CreateCommandParameter();
  // The same full date and time must round trip exactly through all four types, including dtDate
  // and dtTime.
  const TDateTime when = EncodeDateTime(2024, 2, 29, 13, 45, 30, 250);
  for (uint16_t dt : {dtDate, dtTime, dtDateTime, dtSQLTimeStamp}) {
    Desc(dt, Variant::FromDate(when))->WriteValue(p);
    auto back = Desc(dt, Variant());
    back->ReadValue(p);
    Variant v;
    back->GetValue(v);
    EXPECT_DOUBLE_EQ(v.AsDateTime(), when) << dt;
  }
  Desc(dtSQLTimeStamp, Variant("2024-02-29 13:45:30.250"))->WriteValue(p);
  // The same moment given as text must convert to the same tick count as the encoded value.
  EXPECT_EQ(p->GetParameterAsCharpTicks(), DateTimeToTicks(when));

  // Offsets: the hours carry the sign; below an hour the minutes do.
  const struct {
    const char *Text;
    int32_t Minutes;
  } offsets[] = {{"2024-02-29 13:45:30.250 -03:30", -210},
                 {"2024-02-29 13:45:30.250 +05:30", 330},
                 {"2024-02-29 13:45:30.250 -02:30", -150},
                 {"2024-02-29 13:45:30.250 +00:30", 30},
                 {"2024-02-29 13:45:30.250 -00:30", -30}};
  // The ticks stay the written local time and the offset comes back in minutes, for example
  // "-03:30" gives -(3*60+30) = -210 and "-00:30" gives -30; the text reads back unchanged.
  for (const auto &o : offsets) {
    Desc(dtSQLTimeStampOffset, Variant(o.Text))->WriteValue(p);
    int32_t offset = 0;
    EXPECT_EQ(p->GetParameterAsCharpTicksOffset(offset), DateTimeToTicks(when)) << o.Text;
    EXPECT_EQ(offset, o.Minutes) << o.Text;
    auto back = Desc(dtSQLTimeStampOffset, Variant());
    back->ReadValue(p);
    Variant v;
    back->GetValue(v);
    EXPECT_EQ(VarToStr(v), o.Text);
  }

  // The three bytes include a zero in the middle, and all three must reach the parameter.
  Desc(dtVarBytes, BytesToVariant(reinterpret_cast<const uint8_t *>("\x01\x00\x02"), 3))->WriteValue(p);
  EXPECT_EQ(p->GetParameterAsBytes().ToVector(), (std::vector<uint8_t>{1, 0, 2}));
  // The bytes are read back through a dtBytes descriptor although they were written through
  // dtVarBytes, and must come out the same.
  auto bytes = Desc(dtBytes, Variant());
  bytes->ReadValue(p);
  Variant bv;
  bytes->GetValue(bv);
  EXPECT_EQ(VariantToBytes(bv), (std::vector<uint8_t>{1, 0, 2}));

  // LOB descriptors send their blob's content and read into it.
  for (uint16_t dt : {dtMemo, dtWideMemo, dtBlob}) {
    // CreateObject gives the writing descriptor a blob before SetAsString; back gets no
    // CreateObject, so ReadValue itself must leave a blob in place, which the ASSERT_NE checks.
    auto lob = std::make_unique<TAdoNetParamDesc>();
    lob->SetDataType(dt);
    lob->CreateObject();
    lob->GetBlobValue()->SetAsString("memo ☕");
    lob->WriteValue(p);
    auto back = std::make_unique<TAdoNetParamDesc>();
    back->SetDataType(dt);
    back->ReadValue(p);
    ASSERT_NE(back->GetBlobValue(), nullptr);
    EXPECT_EQ(back->GetBlobValue()->GetAsString(), "memo ☕") << dt;
  }

  // A text that is no number fails in the conversion and leaves the engine's value alone.
  p->SetParameterAsInt32(9);
  // The message only has to differ from "(no exception)"; afterwards the earlier 9 must still be
  // in the parameter.
  EXPECT_NE(MessageOf([&] { Desc(dtInt32, Variant("twelve"))->WriteValue(p); }), "(no exception)");
  EXPECT_EQ(p->GetParameterAsInt32(), 9);

  // A null value clears the engine parameter; a null engine value reads back as Null.
  Desc(dtInt32, Variant::Null())->WriteValue(p);
  EXPECT_TRUE(p->GetParameterIsDBNull());
  // nullBack starts holding 5, so GetNull shows that ReadValue replaced it with null.
  auto nullBack = Desc(dtInt32, Variant(int32_t(5)));
  nullBack->ReadValue(p);
  EXPECT_TRUE(nullBack->GetNull());
}

// Currency text sent to the engine uses the load-time separator, here '.', and the text read back
// still gives 2.25 while the current separator is ','; both settings are restored.
TEST_F(ProviderLive, DecimalTextUsesTheLoadTimeSeparatorOutAndTheCurrentOneIn) {
  auto c = Basic();
  c->Connect("");
  IAdoNetParameterPtr p = Command(*c, u"SELECT 1")->CreateCommandParameter();
  const char saved = AdoNetLoadTimeDecimalSeparator();
  const char savedCurrent = DefaultFormatSettings().DecimalSeparator;
  SetAdoNetLoadTimeDecimalSeparator('.');
  Desc(dtCurrency, Variant(StrToCurr("1.5")))->WriteValue(p);
  EXPECT_EQ(p->GetParameterAsCurrency(), u"1.5");
  p->SetParameterAsCurrency(u"2.25");
  DefaultFormatSettings().DecimalSeparator = ',';
  auto back = Desc(dtCurrency, Variant());
  back->ReadValue(p);
  Variant v;
  back->GetValue(v);
  // The current separator is restored before the expected value is built from the text "2.25".
  DefaultFormatSettings().DecimalSeparator = savedCurrent;
  EXPECT_EQ(v.AsCurrency(), StrToCurr("2.25"));
  SetAdoNetLoadTimeDecimalSeparator(saved);

  // The separator in the text is swapped for the given one, and text without a separator comes
  // back unchanged.
  EXPECT_EQ(ReplaceDecimalSeparator("1.5", ','), "1,5");
  EXPECT_EQ(ReplaceDecimalSeparator("2,25", '.'), "2.25");
  EXPECT_EQ(ReplaceDecimalSeparator("12", ','), "12");
}

// This runs without the fixture, since only descriptors are built; the sub type picks the DB type
// for string types, for example dtWideString with dtFixedString gives dbtStringFixedLength.
TEST(ProviderParams, DbTypesAndRefusals) {
  const struct {
    uint16_t DataType, SubType;
    uint8_t DbType;
  } cases[] = {
      {dtString, dtXML, dbtXml},
      {dtWideString, dtFixedString, dbtStringFixedLength},
      {dtHeapString, 0, dbtString},
      {dtFixedWideString, 0, dbtStringFixedLength},
      {dtFmtBCD, 0, dbtDouble},
      {dtBCD, 0, dbtCurrency},
      {dtDate, 0, dbtDate},
      {dtTime, 0, dbtTime},
      {dtSQLTimeStamp, 0, dbtDateTime},
      {dtSQLTimeStampOffset, 0, dbtDateTimeOffset},
      {dtBlob, 0, dbtBinary},
      {dtWideMemo, 0, dbtString},
  };
  for (const auto &k : cases)
    EXPECT_EQ(Desc(k.DataType, Variant(), k.SubType)->GetDbType(), k.DbType) << k.DataType;
  // Each listed type must raise the same refusal from GetDbType and from WriteValue; the write is
  // given a null parameter and must still report that refusal.
  for (uint16_t dt : {dtUnknown, dtExtended, dtHeapBytes, dtHeapVarBytes, dtVariant, dtObjectTyped35,
                      dtSpecific40, dtVariantVector}) {
    auto d = Desc(dt, Variant(int32_t(1)));
    EXPECT_EQ(MessageOf([&] { d->GetDbType(); }), "Exception: Unsupported data type") << dt;
    EXPECT_EQ(MessageOf([&] { d->WriteValue(nullptr); }), "Exception: Unsupported data type") << dt;
  }
}

// Each refused value lies just outside its target range, for example 300 or -129 for the 8-bit
// signed range of -128 to 127; the message must start with the overflow class and name both the
// target type and the parameter "qty" set through SetName.
TEST_F(ProviderLive, ValuesOutsideTheSettersRangeRaiseWithTheParameterName) {
  auto c = Basic();
  c->Connect("");
  IAdoNetParameterPtr p = Command(*c, u"SELECT 1")->CreateCommandParameter();
  const struct {
    uint16_t DataType;
    Variant Value;
    const char *Into;
  } refused[] = {
      {dtInt8, Variant(int32_t(300)), "ShortInt"},
      {dtInt8, Variant(int32_t(-129)), "ShortInt"},
      {dtInt16, Variant(int32_t(40000)), "Smallint"},
      {dtInt32, Variant(int64_t(5000000000)), "Integer"},
      {dtInt32, Variant(int64_t(-2147483649LL)), "Integer"},
      {dtInt64, Variant(uint64_t(1) << 63), "Int64"},
      {dtUInt8, Variant(int32_t(256)), "Byte"},
      {dtUInt8, Variant(int32_t(-1)), "Byte"},
      {dtUInt16, Variant(int32_t(65536)), "Word"},
      {dtUInt32, Variant(int32_t(-1)), "LongWord"},
      {dtUInt32, Variant(int64_t(1) << 32), "LongWord"},
      {dtUInt64, Variant(int32_t(-1)), "UInt64"},
      {dtSingle, Variant(1e300), "Single"},
      {dtSingle, Variant(-1e300), "Single"},
  };
  for (const auto &k : refused) {
    SCOPED_TRACE(VarToStr(k.Value) + " into " + k.Into);
    auto d = Desc(k.DataType, k.Value);
    d->SetName("qty");
    const std::string message = MessageOf([&] { d->WriteValue(p); });
    EXPECT_EQ(message.rfind("EVariantOverflowError: Arithmetic overflow converting variant of type (", 0), 0u)
        << message;
    EXPECT_NE(message.find(std::string("into type (") + k.Into + ") for parameter \"qty\""),
              std::string::npos)
        << message;
  }
  // The edges of each range still pass unchanged.
  const struct {
    uint16_t DataType;
    Variant Value;
    const char *ReadBack;
  } edges[] = {
      {dtInt8, Variant(int32_t(-128)), "-128"},
      {dtInt16, Variant(int32_t(32767)), "32767"},
      {dtInt32, Variant(int64_t(-2147483648LL)), "-2147483648"},
      {dtUInt8, Variant(int32_t(255)), "255"},
      {dtUInt16, Variant(int32_t(65535)), "65535"},
      {dtUInt32, Variant(int64_t(4294967295LL)), "4294967295"},
      {dtUInt64, Variant(~uint64_t(0)), "18446744073709551615"},
      {dtInt64, Variant(std::string("-9223372036854775808")), "-9223372036854775808"},
  };
  // Values exactly at each range limit must write and read back unchanged; the Int64 minimum is
  // given as text, so it goes through conversion from a string.
  for (const auto &k : edges) {
    SCOPED_TRACE(k.ReadBack);
    Desc(k.DataType, k.Value)->WriteValue(p);
    auto back = Desc(k.DataType, Variant());
    back->ReadValue(p);
    Variant v;
    back->GetValue(v);
    EXPECT_EQ(VarToStr(v), k.ReadBack);
  }
  // Infinity, unlike 1e300, is not refused for dtSingle and reaches the parameter as infinite.
  Desc(dtSingle, Variant(std::numeric_limits<double>::infinity()))->WriteValue(p);
  EXPECT_TRUE(std::isinf(p->GetParameterAsFloat()));
}
