// The provider command and record set without an engine: parameter markers and statement kinds, the
// type-mapping operations that turn a column's schema description into a stored data type, and the
// command's properties and refusals.
#include <gtest/gtest.h>

#include <vector>

#include "conversion/adonet_type_map.h"
#include "dataaccess/property_ids.h"
#include "datamodel/data_types.h"
#include "engine/adonet_errors.h"
#include "engine/bigcommerce_connection.h"
#include "engine/bigcommerce_record_set.h"
#include "engine/tests/class_message_of.h"

using namespace bigcommerce;

namespace {

using bigcommerce::testing::MessageOf;

// Collects parameter names in the order the command holds them.
std::vector<std::string> ParamNames(TAdoNetCommand &cmd) {
  std::vector<std::string> names;
  for (int i = 0; i < cmd.GetParams().Count(); ++i)
    names.push_back(cmd.GetParams().GetItem(i)->GetName());
  return names;
}

} // namespace

TEST(ProviderCommand, MarkersBecomeNamedEngineParameters) {
  const struct {
    const char *Sql;
    bool ParamCheck;
    const char *Final;
    std::vector<std::string> Names;
    TParsedSQLType Type;
    TCommandType CommandType;
  } cases[] = {
      {"  SELECT * FROM t  ", true, "  SELECT * FROM t  ", {}, qtSelect, ctCursor},
      {"INSERT INTO t VALUES (?, ?)",
       true,
       "INSERT INTO t VALUES (:p1, :p2)",
       {"p1", "p2"},
       qtInsert,
       ctStatement},
      {"INSERT INTO t VALUES (?, ?)", false, "INSERT INTO t VALUES (:p1, :p2)", {}, qtInsert, ctStatement},
      {"UPDATE t SET a = 1 RETURNING a",
       true,
       "UPDATE t SET a = 1 RETURNING a",
       {},
       qtUpdateReturning,
       ctStatement},
      {"INSERT INTO t VALUES (?) RETURNING id",
       true,
       "INSERT INTO t VALUES (:p1) RETURNING id",
       {"p1"},
       qtInsertReturning,
       ctStatement},
      {"WITH x AS (SELECT 1) SELECT * FROM x",
       true,
       "WITH x AS (SELECT 1) SELECT * FROM x",
       {},
       qtSelect,
       ctCursor},
      {"DELETE FROM t WHERE a = :Name OR b = :NAME",
       true,
       "DELETE FROM t WHERE a = :Name OR b = :NAME",
       {"Name"},
       qtDelete,
       ctStatement},
      {"SELECT : x, :select, :\"my name\" FROM t",
       true,
       "SELECT : x, :select, :\"my name\" FROM t",
       {"select", "my name"},
       qtSelect,
       ctCursor},
      // Mixed: each '?' takes the name of its own descriptor.
      {"SELECT * FROM t WHERE a = :x AND b = ?",
       true,
       "SELECT * FROM t WHERE a = :x AND b = :p2",
       {"x", "p2"},
       qtSelect,
       ctCursor},
      {"SELECT * FROM t WHERE a = :p2 AND b = ?",
       true,
       "SELECT * FROM t WHERE a = :p2 AND b = :p3",
       {"p2", "p3"},
       qtSelect,
       ctCursor},
      {"SELECT '?', \"?\" /* ? */ FROM t WHERE a = ? -- ?\n",
       true,
       "SELECT '?', \"?\" /* ? */ FROM t WHERE a = :p1 -- ?\n",
       {"p1"},
       qtSelect,
       ctCursor},
      {"PRAGMA x", true, "PRAGMA x", {}, qtUnknown, ctUnknown},
      {"   ", true, "", {}, qtUnparsed, ctUnknown},
  };
  // Each case uses a fresh command, with ParamCheck set before SetSQL. With ParamCheck off, the
  // '?' markers are still rewritten, but no parameters are created. A '?' is named after its own
  // position among all markers, so ":x AND ?" gives p2 and ":p2 AND ?" gives p3 without a clash.
  for (const auto &k : cases) {
    SCOPED_TRACE(k.Sql);
    TAdoNetCommand cmd;
    cmd.SetProp(propParamCheck, Variant(k.ParamCheck));
    cmd.SetSQL(k.Sql);
    // Leading and trailing spaces are kept, but SQL made only of whitespace ends up empty. A '?'
    // inside quotes or comments is left alone.
    EXPECT_EQ(cmd.GetFinalSQL(), k.Final);
    // Names that differ only in case make one parameter that keeps the first spelling. ": x", with
    // a space, is not a marker, while a keyword or a quoted name after ':' is one.
    EXPECT_EQ(ParamNames(cmd), k.Names);
    EXPECT_EQ(cmd.GetParsedSQLType(), k.Type);
    // SELECT and WITH queries become cursors, other recognised statements become plain statements,
    // and unrecognised or unparsed SQL stays unknown.
    EXPECT_EQ(cmd.CommandType, k.CommandType);
  }
}

TEST(ProviderCommand, PropertiesAndRefusals) {
  TAdoNetCommand cmd;
  Variant v;
  // The timeout starts at 60 before any SetProp call.
  ASSERT_TRUE(cmd.GetProp(propCommandTimeout, v));
  EXPECT_EQ(v.AsInteger(), 60);
  cmd.SetProp(propCommandTimeout, Variant(int32_t(5)));
  cmd.GetProp(propCommandTimeout, v);
  EXPECT_EQ(v.AsInteger(), 5);
  // No rows are counted before anything runs.
  cmd.GetProp(propRowsAffected, v);
  EXPECT_EQ(v.AsInteger(), 0);
  EXPECT_EQ(MessageOf([&] { cmd.ExecuteBatch(1, 0); }), "Exception: Execute Batch is not supported");
  // Direction 9 is outside the enum, and the conversion throws for it.
  EXPECT_EQ(MessageOf([&] { TAdoNetCommand::ParamDirectionToEngineDirection(TParamDirection(9)); }),
            "Exception: Internal error: invalid parameter direction");
  // The loop indexes the table by the enum value itself, which assumes pdUnknown is 0 and that
  // there are five directions. pdUnknown and the next direction both map to 1.
  const int32_t directions[] = {1, 1, 2, 3, 6};
  for (int d = pdUnknown; d <= pdResult; ++d)
    EXPECT_EQ(TAdoNetCommand::ParamDirectionToEngineDirection(TParamDirection(d)), directions[d]);
  EXPECT_FALSE(cmd.IsBatchSQL());
  EXPECT_EQ(BigCommerceCommandClass()->ClassName(), std::string("TBigCommerceCommand"));
  std::unique_ptr<TCRRecordSet> rs = TCRRecordSet::CreateFromClass(BigCommerceRecordSetClass());
  // A record set created from the class receives a command of the matching class.
  EXPECT_EQ(std::string(rs->GetCommand()->ClassName()), "TBigCommerceCommand");
}

TEST(ProviderTypeMapping, DbTypesIdsAndStoredTypes) {
  TAdoNetCommand cmd;
  // CheckColumnType and GetDBTypeId.
  EXPECT_EQ(MessageOf([&] { cmd.CheckColumnType(-1); }), "EAdoNetError: Column type is unknown");
  // A code of 272 comes back as 16, so the value above 256 is not kept.
  EXPECT_EQ(cmd.CheckColumnType(256 + 16), 16);
  // These codes have no mapping and throw whatever size is passed.
  for (int dbType : {24, 28, 200}) {
    int32_t size = 10;
    EXPECT_EQ(MessageOf([&] { cmd.GetDBTypeId(uint8_t(dbType), size); }),
              "EAdoNetError: Column type is unknown");
  }
  const struct {
    uint8_t DbType;
    int32_t Size;
    uint16_t Id;
    int32_t SizeAfter;
  } ids[] = {{0, 0, adtAnsiString, 2147483647},
             {1, -1, adtBinary, 2147483647},
             {16, 40, adtString, 40},
             {23, 0, adtStringFixedLength, 2147483647},
             {12, 0, adtInt64, 0},
             {25, 0, adtXml, 0},
             {27, 0, adtDateTimeOffset, 0},
             {15, 7, adtSingle, 7}};
  // GetDBTypeId may rewrite size in place. Codes 0, 1 and 23 come back with 2147483647 whatever
  // size went in. Code 16 keeps 40, code 15 keeps 7, and codes 12, 25 and 27 give 0.
  for (const auto &k : ids) {
    int32_t size = k.Size;
    EXPECT_EQ(cmd.GetDBTypeId(k.DbType, size), k.Id) << int(k.DbType);
    EXPECT_EQ(size, k.SizeAfter) << int(k.DbType);
  }
  EXPECT_EQ(MessageOf([&] { cmd.GetInternalDataType(adtObject); }), "Exception: Unsupported data type");
  EXPECT_EQ(MessageOf([&] { cmd.GetInternalDataType(adtVarNumeric); }), "Exception: Unsupported data type");
  // A value far outside the known ids throws the same message as ids known to be unsupported.
  EXPECT_EQ(MessageOf([&] { cmd.GetInternalDataType(2999); }), "Exception: Unsupported data type");

  // DetectFieldType through the record set, with its long-string, inline-string and BCD settings.
  auto connection = TCRConnection::Create<TBigCommerceConnection>();
  // For adtString, 4000 is the largest length kept as dtWideString; 4001 and 2147483647 become
  // dtWideMemo with length 0. For adtDecimal, no BCD gives dtDouble keeping 12,2. BCD clips 20,6
  // to 18,4, and FmtBCD turns 40,35 into 32,32. With Inline off, binary 20 stays inline, while
  // binary 100 and ansi 40 move to heap types.
  const struct {
    uint16_t DBType;
    int32_t DBLength;
    int16_t DBScale;
    bool LongStrings, Inline, BCD, FmtBCD;
    uint16_t DataType;
    int32_t Length, Scale;
    bool Fixed;
  } cases[] = {
      {adtString, 2147483647, 0, true, true, false, false, dtWideMemo, 0, 0, false},
      {adtString, 4000, 0, true, true, false, false, dtWideString, 4000, 0, false},
      {adtString, 4001, 0, true, true, false, false, dtWideMemo, 0, 0, false},
      {adtAnsiString, 300, 0, false, true, false, false, dtMemo, 0, 0, false},
      {adtAnsiString, 300, 0, true, true, false, false, dtString, 300, 0, false},
      {adtDecimal, 12, 2, true, true, false, false, dtDouble, 12, 2, false},
      {adtDecimal, 20, 6, true, true, true, false, dtBCD, 18, 4, false},
      {adtDecimal, 40, 35, true, true, false, true, dtFmtBCD, 32, 32, false},
      {adtGuid, 0, 0, true, true, false, false, dtGuid, 38, 0, false},
      {adtBinary, 5000, 0, true, true, false, false, dtBlob, 0, 0, false},
      {adtBinary, 100, 0, true, false, false, false, dtHeapVarBytes, 100, 0, false},
      {adtBinary, 20, 0, true, false, false, false, dtVarBytes, 20, 0, false},
      {adtAnsiString, 40, 0, true, false, false, false, dtHeapString, 40, 0, false},
      {adtStringFixedLength, 10, 0, true, true, false, false, dtWideString, 10, 0, true},
      {adtAnsiStringFixedLength, 10, 0, true, true, false, false, dtString, 10, 0, true},
      {adtXml, 0, 0, true, true, false, false, dtMemo, 0, 0, false},
      {adtDateTime2, 0, 0, true, true, false, false, dtSQLTimeStamp, 0, 0, false},
      {adtInt32, 10, 0, true, true, false, false, dtInt32, 10, 0, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::to_string(k.DBType) + " " + std::to_string(k.DBLength));
    // The record set is fresh each time, but the connection is shared. Every case therefore sets
    // both decimal properties before SetConnection, so no setting leaks from one case into the
    // next.
    auto rs = TCRRecordSet::Create<TBigCommerceRecordSet>();
    connection->SetProp(propDecimalAsBCD, Variant(k.BCD));
    connection->SetProp(propDecimalAsFmtBCD, Variant(k.FmtBCD));
    rs->SetConnection(connection.get());
    rs->SetProp(propLongStringFields, Variant(k.LongStrings));
    rs->SetProp(propStringsInRecord, Variant(k.Inline));
    uint16_t dataType = 0, subDataType = 0;
    // The outputs start at -1, so an expected 0 proves that DetectFieldType wrote the value.
    int32_t length = -1, scale = -1;
    bool fixed = false;
    rs->DetectFieldType("c", "c", k.DBType, k.DBLength, k.DBScale, -1, dataType, subDataType, length, scale,
                        fixed);
    EXPECT_EQ(dataType, k.DataType);
    EXPECT_EQ(length, k.Length);
    EXPECT_EQ(scale, k.Scale);
    EXPECT_EQ(fixed, k.Fixed);
  }
  // Even a record set with no connection refuses adtObject. The outputs are left unset because
  // only the thrown message is checked.
  auto rs = TCRRecordSet::Create<TBigCommerceRecordSet>();
  uint16_t dataType, subDataType;
  int32_t length, scale;
  bool fixed;
  EXPECT_EQ(MessageOf([&] {
              rs->DetectFieldType("c", "c", adtObject, 0, 0, -1, dataType, subDataType, length, scale, fixed);
            }),
            "Exception: Unsupported data type");
}
