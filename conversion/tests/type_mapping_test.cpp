// Database type table, mapping rules, size functions and the provider's registrations.
#include <gtest/gtest.h>

#include "conversion/adonet_type_map.h"
#include "conversion/db_type_infos.h"
#include "conversion/size_converters.h"
#include "datamodel/data_types.h"

using namespace bigcommerce;

namespace {

// Fixture whose suite setup fills the provider's map once, before any test in the suite runs, so
// the type table and fetch converters exist for each TEST_F below.
class ProviderTypes : public ::testing::Test {
protected:
  // Runs once per suite, not once per test; the counts asserted below expect the registration to
  // have already happened.
  static void SetUpTestSuite() { AdoNetDataTypeMapInit(); }
};

// Turns CheckDBType's result into text so table rows can compare strings: a null result, meaning
// the arguments were accepted, becomes "", otherwise the error's Message is returned. In the rows,
// -1 as a length or scale bound means the bound is not given.
std::string CheckText(uint16_t id, int32_t lmin, int32_t lmax, int32_t smin, int32_t smax, bool require) {
  auto e = DBTypeInfos->CheckDBType(id, lmin, lmax, smin, smax, require);
  return e ? e->Message : "";
}

} // namespace

// RegistrationAndLookup: suite setup leaves 26 entries, and calling RegisterAdoNetDBTypes again
// keeps the count at 26, so registering twice adds no duplicates. Add for an id that is already
// present keeps the first entry, so the name stays "String" and not "Other".
TEST_F(ProviderTypes, RegistrationAndLookup) {
  EXPECT_EQ(DBTypeInfos->GetCount(), 26);
  RegisterAdoNetDBTypes();
  EXPECT_EQ(DBTypeInfos->GetCount(), 26);
  EXPECT_EQ(DBTypeInfos->FindTypeInfo(adtSingle), nullptr);
  EXPECT_EQ(DBTypeInfos->FindTypeInfo(adtDateTimeOffset)->Name, "DateTimeOffset");
  DBTypeInfos->Add(adtString, "Other", false, false);
  EXPECT_EQ(DBTypeInfos->FindTypeInfo(adtString)->Name, "String");

  // Name lookup trims spaces and tabs and ignores case. The provider must match the entry's
  // provider, here 3000, unless it is 0, which matches any provider; so "string" with 2000 finds
  // nothing.
  TDBTypeInfo *s = DBTypeInfos->FindTypeInfoByName(" \tstring ", 3000);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Id, adtString);
  EXPECT_EQ(DBTypeInfos->FindTypeInfoByName("string", 2000), nullptr);
  EXPECT_EQ(DBTypeInfos->FindTypeInfoByName("STRING", 0), s);
  // A registered id reports provider 3000, while a standalone info built with id 99 reports 0.
  EXPECT_EQ(DBTypeInfos->FindTypeInfo(3027)->GetProvider(), 3000);
  EXPECT_EQ(TDBTypeInfo(99, "x", false, false).GetProvider(), 0);
}

// Each row gives id, length bounds, scale bounds, whether a type is required, and the expected
// text, where "" means accepted. Id 0 passes when require is false and fails when it is true;
// String takes a length but no scale, Int32 takes neither, and Decimal takes both.
TEST_F(ProviderTypes, CheckDBType) {
  struct Case {
    uint16_t id;
    int32_t lmin, lmax, smin, smax;
    bool require;
    const char *text;
  } cases[] = {
      {3016, -1, -1, -1, -1, false, "Unsupported database type: 3016"},
      {adtString, -1, -1, 0, 2, false, "Scale can't be specified for the \"String\" database type"},
      {adtString, 1, 10, -1, -1, false, ""},
      {adtInt32, 1, 10, 0, 2, false, "Length can't be specified for the \"Int32\" database type"},
      {adtDecimal, 1, 10, 0, 2, false, ""},
      {0, -1, -1, -1, -1, false, ""},
      {0, -1, -1, -1, -1, true, "Database type is not defined"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CheckText(c.id, c.lmin, c.lmax, c.smin, c.smax, c.require), c.text) << c.id;
}

// Named rules are matched by field name, ignoring case, through FindFieldRule. Type rules with an
// empty name are tried in insertion order, and a length fits when lmin <= len <= lmax. Length 9
// fits both 5..9 and 9..18, so band, added first, wins; 19 fits neither.
TEST_F(ProviderTypes, RuleLookupOrder) {
  TAdoNetMapRules rules;
  TCRMapRule *price = rules.AddRule("PRICE", 0, -1, -1, -1, -1, dtString, -1, -1, false, "");
  TCRMapRule *band = rules.AddRule("", adtDecimal, 5, 9, -1, -1, dtInt32, -1, -1, false, "");
  TCRMapRule *wider = rules.AddRule("", adtDecimal, 9, 18, -1, -1, dtInt64, -1, -1, false, "");
  EXPECT_EQ(rules.FindFieldRule("price", adtDecimal, 7, 0), price);
  EXPECT_EQ(rules.FindFieldRule("QTY", adtDecimal, 7, 0), nullptr);
  EXPECT_EQ(rules.FindDBTypeRule(adtDecimal, 7, 0), band);
  EXPECT_EQ(rules.FindDBTypeRule(adtDecimal, 9, 0), band); // earlier rule wins on overlap
  EXPECT_EQ(rules.FindDBTypeRule(adtDecimal, 12, 0), wider);
  EXPECT_EQ(rules.FindDBTypeRule(adtDecimal, 19, 0), nullptr);
  // With length and scale unknown (-1), the bounds are not checked, so the first Decimal rule
  // matches.
  EXPECT_EQ(rules.FindDBTypeRule(adtDecimal, -1, -1), band);

  // A named rule whose database part does not fit is passed over, yet serves as a type rule.
  TAdoNetMapRules narrow;
  TCRMapRule *r = narrow.AddRule("PRICE", adtDecimal, 1, 4, -1, -1, dtInt16, -1, -1, false, "");
  // Length 7 lies outside this rule's 1..4 band, while 3 at the next line fits it.
  EXPECT_EQ(narrow.FindFieldRule("PRICE", adtDecimal, 7, 0), nullptr);
  EXPECT_EQ(narrow.FindDBTypeRule(adtDecimal, 3, 0), r);

  // Moving a rule changes which one wins.
  wider->SetIndex(0);
  // After SetIndex(0) moves wider ahead of band, length 9 now meets wider first.
  EXPECT_EQ(rules.FindDBTypeRule(adtDecimal, 9, 0), wider);
}

// Each invalid AddRule throws EInvalidDBTypeMapping carrying CheckDBType's text and adds no rule,
// so the count stays 0. A named rule with id 0 is accepted and then matches its field for any
// database type, length and scale, such as Guid with length 38.
TEST_F(ProviderTypes, AddRuleFailuresLeaveRulesUnchanged) {
  TAdoNetMapRules rules;
  struct Case {
    const char *field;
    uint16_t id;
    int32_t lmin, smin;
    const char *text;
  } cases[] = {
      {"", 0, -1, -1, "Database type is not defined"},
      {"", 4999, -1, -1, "Unsupported database type: 4999"},
      {"X", adtInt32, 1, -1, "Length can't be specified for the \"Int32\" database type"},
  };
  for (const auto &c : cases) {
    try {
      rules.AddRule(c.field, c.id, c.lmin, -1, c.smin, -1, dtString, -1, -1, false, "");
      ADD_FAILURE() << c.text;
    } catch (const EInvalidDBTypeMapping &e) {
      EXPECT_EQ(e.Message, c.text);
    }
  }
  EXPECT_EQ(rules.Count(), 0);
  TCRMapRule *x = rules.AddRule("X", 0, -1, -1, -1, -1, dtDate, -1, -1, true, "");
  EXPECT_EQ(rules.FindFieldRule("x", adtGuid, 38, 0), x);
  EXPECT_EQ(x->Format, "");

  // On the base TCRMapRules, AddRule throws a plain Exception naming GetConverterManager;
  // TAdoNetMapRules provides that manager, as FetchRules calls it.
  TCRMapRules generic;
  try {
    generic.AddRule("X", 0, -1, -1, -1, -1, dtDate, -1, -1, false, "");
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "The TCRMapRules.GetConverterManager function must be overriden");
  }
}

// Assign into a plain TMapRule carries the field name, database bounds, format and ignore flag.
// Only a TCRMapRule target also receives the field type and field scale.
TEST_F(ProviderTypes, AssignCopiesFieldTypeOnlyBetweenProviderRules) {
  TAdoNetMapRules rules;
  TCRMapRule *src = rules.AddRule("A", adtDecimal, 1, 2, 3, 4, dtInt32, 5, 6, true, "fmt");
  TMapRule plain;
  plain.Assign(*src);
  EXPECT_EQ(plain.FieldName, "A");
  EXPECT_EQ(plain.DBScaleMax, 4);
  EXPECT_EQ(plain.Format, "fmt");
  EXPECT_TRUE(plain.IgnoreErrors);
  TCRMapRule copy;
  copy.Assign(*src);
  EXPECT_EQ(copy.FieldType, dtInt32);
  EXPECT_EQ(copy.FieldScale, 6);
}

TEST_F(ProviderTypes, FetchRules) {
  // A default TAdoNetMapRules yields the provider's manager, with 81 fetch converters and provider
  // id 3000.
  TConverterManager *m = TAdoNetMapRules().GetConverterManager();
  EXPECT_EQ(m->GetFetchConverters().GetCount(), 81);
  EXPECT_EQ(m->GetDBProviderId(), 3000);
  struct Case {
    uint16_t db;
    int32_t len, scale;
    uint16_t field;
    uint16_t stored; // 0: no rule
  } cases[] = {
      {adtDecimal, 3, 0, dtInt32, dtInt16},
      {adtDecimal, 3, 2, dtInt32, 0},
      {adtDouble, 7, 0, dtBoolean, dtInt32},
      {adtDecimal, 12, 0, dtInt64, dtInt64},
      {adtDecimal, 10, 2, dtBCD, dtBCD},
      {adtDecimal, 20, 6, dtBCD, dtFmtBCD},
      {adtString, 4000, -1, dtFixedWideString, dtWideString},
      {adtStringFixedLength, 10, -1, dtWideString, dtFixedWideString},
      {adtAnsiString, 4001, -1, dtString, 0},
      {adtAnsiString, 5000, -1, dtMemo, dtMemo},
      {adtGuid, 38, -1, dtWideString, dtWideString},
      {adtDateTimeOffset, -1, -1, dtSQLTimeStamp, dtSQLTimeStamp},
  };
  // Each row asks for a converter from database type, length and scale to a requested field type;
  // stored is the DataType it records. Decimal 3,0 asked as Int32 stores Int16, but scale 2 finds
  // none; AnsiString 4001 finds none as String, while 5000 stores Memo.
  for (const auto &c : cases) {
    TFetchConverter *f = m->FindFetchConverter(c.db, c.len, c.scale, c.field);
    EXPECT_EQ(f ? f->DataType : 0, c.stored) << c.db << " " << c.len << " " << c.field;
  }
}

// HalfSize halves rounding down (7 gives 3) and reads its argument as unsigned, so -2 becomes
// 0xFFFFFFFE, whose half is 0x7FFFFFFF. GuidTextSize always gives 38 and ZeroSize 0, whatever the
// input.
TEST(SizeConverters, Results) {
  EXPECT_EQ(TSizeConverters::HalfSize(7), 3);
  EXPECT_EQ(TSizeConverters::HalfSize(0), 0);
  EXPECT_EQ(TSizeConverters::HalfSize(-2), 0x7FFFFFFF); // taken as unsigned
  EXPECT_EQ(TSizeConverters::DoubleSize(4000), 8000);
  EXPECT_EQ(TSizeConverters::SameSize(-5), -5);
  for (int32_t n : {-7, 0, 1000}) {
    EXPECT_EQ(TSizeConverters::GuidTextSize(n), 38);
    EXPECT_EQ(TSizeConverters::ZeroSize(n), 0);
  }
}
