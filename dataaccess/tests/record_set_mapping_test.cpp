// Data-type mapping of the record set through the provider's converter registry: which rule applies,
// fetch-time and on-demand conversion, reading and writing mapped values, and the mapping error.
#include <gtest/gtest.h>

#include "conversion/adonet_type_map.h"
#include "conversion/db_type_infos.h"
#include "conversion/map_rules.h"
#include "dataaccess/tests/mem_table_provider.h"
#include "dataaccess/tests/message_of.h"
#include "datamodel/data_types.h"
#include "datamodel/sql_timestamp.h"
#include "rtl/datetime.h"
#include "rtl/format_settings.h"

using namespace bigcommerce;
using namespace bigcommerce::memtable;
using bigcommerce::testing::MessageOf;

namespace {

class RecordSetMapping : public ::testing::Test {
protected:
  static void SetUpTestSuite() { AdoNetDataTypeMapInit(); }

  void SetUp() override {
    table.Columns = {{"code", dtString, 10, adtAnsiString},
                     {"a%d", dtString, 10, adtAnsiString},
                     {"amount", dtDouble, 7, adtDecimal},
                     {"day", dtDate, 0, adtDate}};
    table.Rows = {{Variant("12"), Variant("x"), Variant(41.0), Variant::FromDate(EncodeDate(2024, 3, 5))},
                  {Variant("abc"), Variant("y"), Variant(-3.0), Variant::Null()}};
    rs = TCRRecordSet::Create<TMemRecordSet>();
    rs->Cmd().Table = &table;
    rs->SetSQL("SELECT * FROM t");
    record.assign(1024, 0);
  }

  TCRMapRule *Rule(const std::string &name, uint16_t dbType, uint16_t fieldType, bool ignore = false,
                   int32_t length = -1) {
    return rs->GetMapRules()->AddRule(name, dbType, -1, -1, -1, -1, fieldType, length, -1, ignore, "");
  }

  TCRFieldDesc *Field(const std::string &name) { return static_cast<TCRFieldDesc *>(rs->FieldByName(name)); }

  // Moves to row `no` and reads a field the way the Python layer does: through the mapping.
  Variant ReadMapped(int no, const std::string &name) {
    rs->SetRecordNo(no);
    rs->GetRecord(record.data());
    Variant v;
    rs->GetFieldAsVariantEx(Field(name), record.data(), v);
    return v;
  }

  TTable table;
  std::unique_ptr<TMemRecordSet> rs;
  std::vector<uint8_t> record;
};

TEST_F(RecordSetMapping, StringColumnReadAsIntegerOnDemand) {
  Rule("code", adtAnsiString, dtInt32);
  rs->Open();
  TCRFieldDesc *code = Field("code");
  ASSERT_NE(code->Converter, nullptr);
  EXPECT_EQ(code->DataType, dtString);
  EXPECT_EQ(code->GetDataType(), dtInt32);
  EXPECT_EQ(ReadMapped(1, "code").AsInteger(), 12);

  std::string message = MessageOf([&] { ReadMapped(2, "code"); });
  EXPECT_EQ(message, "Field: code\r\nabc is an invalid integer value");
  try {
    ReadMapped(2, "code");
  } catch (const Exception &e) {
    EXPECT_STREQ(e.ClassName(), "EDataMappingError");
  }
}

TEST_F(RecordSetMapping, IgnoreErrorsReadsWithoutRaising) {
  Rule("code", adtAnsiString, dtInt32, true);
  rs->Open();
  EXPECT_EQ(MessageOf([&] { ReadMapped(2, "code"); }), "(no exception)");
}

TEST_F(RecordSetMapping, PercentInAFieldNameIsText) {
  Rule("a%d", adtAnsiString, dtInt32);
  rs->Open();
  EXPECT_EQ(MessageOf([&] { ReadMapped(1, "a%d"); }), "Field: a%d\r\nx is an invalid integer value");
}

TEST_F(RecordSetMapping, WhichRuleApplies) {
  // A rule that describes the column exactly installs nothing.
  Rule("code", adtAnsiString, dtString, false, 10);
  // A name rule wins over a type rule, and applies to its field only; a rule for a name that matches
  // no column changes nothing.
  Rule("a%d", adtAnsiString, dtInt64);
  Rule("", adtAnsiString, dtInt32);
  Rule("nothing", adtAnsiString, dtDouble);
  rs->Open();
  EXPECT_EQ(Field("code")->Converter, nullptr);
  EXPECT_EQ(Field("code")->MapRule, nullptr);
  EXPECT_EQ(Field("code")->GetDataType(), dtString);
  EXPECT_EQ(Field("a%d")->GetDataType(), dtInt64);
  EXPECT_EQ(Field("day")->Converter, nullptr);
  TCRMapRule *rule = nullptr;
  EXPECT_EQ(rs->FindMapRule("other", dtString, adtAnsiString, 10, 0, rule)->DestType, dtInt32);
  EXPECT_EQ(rule->FieldType, dtInt32);
}

TEST_F(RecordSetMapping, FetchConverterStoresTheMappedType) {
  // A decimal column of precision 7 and scale 0 read as an integer is converted once, when fetched.
  Rule("amount", adtDecimal, dtInt32);
  rs->Open();
  TCRFieldDesc *amount = Field("amount");
  EXPECT_EQ(amount->DataType, dtInt32);
  EXPECT_EQ(amount->Converter, nullptr);
  EXPECT_EQ(ReadMapped(1, "amount").AsInteger(), 41);
  EXPECT_EQ(ReadMapped(2, "amount").AsInteger(), -3);
}

TEST_F(RecordSetMapping, DateColumnReadAsText) {
  TFormatSettings saved = DefaultFormatSettings();
  DefaultFormatSettings().ShortDateFormat = "yyyy-mm-dd";
  DefaultFormatSettings().DateSeparator = '-';
  Rule("day", adtDate, dtString);
  rs->Open();
  Variant v = ReadMapped(1, "day");
  DefaultFormatSettings() = saved;
  EXPECT_EQ(Field("day")->GetDataType(), dtString);
  EXPECT_EQ(VarToStr(v), "2024-03-05");
  EXPECT_TRUE(ReadMapped(2, "day").IsNull());
}

TEST_F(RecordSetMapping, WritingAMappedValueConvertsBack) {
  Rule("code", adtAnsiString, dtInt32);
  rs->Open();
  rs->SetRecordNo(1);
  rs->GetRecord(record.data());
  const int32_t value = 4711;
  rs->PutField(Field("code"), record.data(), &value, 4, true);
  Variant stored;
  rs->GetFieldAsVariant(Field("code"), record.data(), stored); // the stored form, unmapped
  EXPECT_EQ(stored.AsString(), "4711");
  Variant mapped;
  rs->GetFieldAsVariantEx(Field("code"), record.data(), mapped);
  EXPECT_EQ(mapped.AsInteger(), 4711);
}

} // namespace

namespace {

// A timestamp that fails to convert is named in the error by the rule's format.
TEST_F(RecordSetMapping, MappingErrorWritesATimestampByTheRulesFormat) {
  rs->GetMapRules()->AddRule("code", adtAnsiString, -1, -1, -1, -1, dtSQLTimeStamp, -1, -1, false,
                             "yyyy-mm-dd hh:nn:ss");
  rs->Open();
  rs->SetRecordNo(1);
  rs->GetRecord(record.data());
  const TSQLTimeStamp ts{2024, 2, 29, 13, 45, 30, 0};
  const std::string message = MessageOf([&] { rs->PutField(Field("code"), record.data(), &ts, 16, true); });
  EXPECT_EQ(message.rfind("Field: code\r\n", 0), 0u) << message;
  EXPECT_NE(message.find("2024-02-29 13:45:30"), std::string::npos) << message;
}

} // namespace
