// Provider type registration and the provider's fetch rules.
#include "conversion/adonet_type_map.h"

#include "conversion/converter_registration.h"
#include "conversion/db_type_infos.h"
#include "datamodel/data_types.h"
#include "rtl/exceptions.h"
#include "rtl/startup.h"

namespace bigcommerce {

// The process-wide registry of the provider. It is null until AdoNetDataTypeMapInit creates it and
// null again after AdoNetDataTypeMapFinal, and TAdoNetMapRules::ConverterManager raises while it
// is null.
TAdoNetConverterManager *AdoNetConverterManager = nullptr;

namespace {

// One entry of the database type table: the provider id, the name that mapping rules use for it,
// and whether rules for that type may carry a length range and a scale range.
struct TAdoNetTypeName {
  uint16_t Id;
  const char *Name;
  bool LengthAllowed, ScaleAllowed;
};

// Single (3016) has no name: no mapping rule can name it.
const TAdoNetTypeName AdoNetTypeNames[] = {
    {adtAnsiString, "AnsiString", true, false},
    {adtBinary, "Binary", true, false},
    {adtByte, "Byte", false, false},
    {adtBoolean, "Boolean", false, false},
    {adtCurrency, "Currency", false, false},
    {adtDate, "Date", false, false},
    {adtDateTime, "DateTime", false, false},
    {adtDecimal, "Decimal", true, true},
    {adtDouble, "Double", true, true},
    {adtGuid, "Guid", false, false},
    {adtInt16, "Int16", false, false},
    {adtInt32, "Int32", false, false},
    {adtInt64, "Int64", false, false},
    {adtObject, "Object", false, false},
    {adtSByte, "SByte", false, false},
    {adtString, "String", true, false},
    {adtTime, "Time", false, false},
    {adtUInt16, "UInt16", false, false},
    {adtUInt32, "UInt32", false, false},
    {adtUInt64, "UInt64", false, false},
    {adtVarNumeric, "VarNumeric", true, true},
    {adtAnsiStringFixedLength, "AnsiStringFixedLength", true, false},
    {adtStringFixedLength, "StringFixedLength", true, false},
    {adtXml, "Xml", false, false},
    {adtDateTime2, "DateTime2", false, false},
    {adtDateTimeOffset, "DateTimeOffset", false, false},
};

} // namespace

void RegisterAdoNetDBTypes() {
  DBTypeInfosInit();
  // All 26 named entries are added in table order. adtSingle has no entry here, although
  // AdoNetTypeRows gives it a stored type.
  for (const auto &t : AdoNetTypeNames)
    DBTypeInfos->Add(t.Id, t.Name, t.LengthAllowed, t.ScaleAllowed);
}

void AdoNetDataTypeMapInit() {
  // The types are registered on every call, but the registry is created only when it is absent, so
  // a repeated init keeps the existing registry and its rules.
  RegisterAdoNetDBTypes();
  if (!AdoNetConverterManager)
    AdoNetConverterManager = new TAdoNetConverterManager();
}

void AdoNetDataTypeMapFinal() {
  // The pointer is nulled after the delete so that a later init builds a fresh registry, and so
  // that ConverterManager raises rather than returning a freed object.
  delete AdoNetConverterManager;
  AdoNetConverterManager = nullptr;
}

// After the database type table: the provider's types go into it.
BC_STARTUP(AdoNetDataTypeMap, sbConversion + 20, AdoNetDataTypeMapInit, AdoNetDataTypeMapFinal);

TAdoNetConverterManager::TAdoNetConverterManager() {
  // The default on-demand converters are registered before any fetch rule is added.
  RegisterDefaultOnDemandConverters(*this);
  auto add = [this](uint16_t dbType, int32_t lenMin, int32_t lenMax, int32_t scaleMin, int32_t scaleMax,
                    uint16_t fieldType, uint16_t dataType) {
    // Each rule passes nullptr for both trailing arguments. A bound of -1 leaves that side open,
    // and a column length or scale of -1 matches any range. For example, (adtString, 0, 4000)
    // covers lengths 0 to 4000, and (4001, -1) covers 4001 and up.
    AddFetchConverterForRangeVia(dbType, lenMin, lenMax, scaleMin, scaleMax, fieldType, dataType, nullptr,
                                 nullptr);
  };
  // Variable-length text: short columns keep their text type (a fixed-length request is served by the
  // variable form), long ones become memos.
  for (uint16_t t : {adtAnsiString, adtAnsiStringFixedLength, adtString, adtStringFixedLength}) {
    // For the fixed kinds, a request for a variable text type is stored in the fixed form. For
    // example, an adtStringFixedLength column of length 50 requested as dtWideString is stored as
    // dtFixedWideString.
    bool fixed = t == adtAnsiStringFixedLength || t == adtStringFixedLength;
    if (fixed) {
      add(t, 0, 4000, -1, -1, dtFixedString, dtFixedString);
      add(t, 0, 4000, -1, -1, dtFixedWideString, dtFixedWideString);
      add(t, 0, 4000, -1, -1, dtString, dtFixedString);
      add(t, 0, 4000, -1, -1, dtWideString, dtFixedWideString);
    } else {
      add(t, 0, 4000, -1, -1, dtString, dtString);
      add(t, 0, 4000, -1, -1, dtWideString, dtWideString);
      add(t, 0, 4000, -1, -1, dtFixedString, dtString);
      add(t, 0, 4000, -1, -1, dtFixedWideString, dtWideString);
    }
    // Above 4000 characters, only memo requests have a rule. A length-5000 adtString requested as
    // dtWideString therefore finds no rule here.
    add(t, 4001, -1, -1, -1, dtMemo, dtMemo);
    add(t, 4001, -1, -1, -1, dtWideMemo, dtWideMemo);
  }
  // Guid columns may be fetched as either string kind at any length and scale.
  add(adtGuid, -1, -1, -1, -1, dtString, dtString);
  add(adtGuid, -1, -1, -1, -1, dtWideString, dtWideString);
  // Whole numbers held in decimal or double columns: the stored integer width follows the precision.
  const uint16_t integral[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64};
  // The requested integral type does not decide the stored type; the precision does. Precision 1
  // to 4 is stored as dtInt16, 5 to 9 as dtInt32, and 10 and up as dtInt64. The scale must be
  // exactly 0, so Decimal(7,0) requested as dtBoolean is stored as dtInt32, while Decimal(7,2)
  // matches none of these rules.
  for (uint16_t t : {adtDecimal, adtDouble}) {
    for (uint16_t f : integral)
      add(t, 1, 4, 0, 0, f, dtInt16);
    for (uint16_t f : integral)
      add(t, 5, 9, 0, 0, f, dtInt32);
    for (uint16_t f : integral)
      add(t, 10, -1, 0, 0, f, dtInt64);
  }
  // Double, Currency and Single requests on a decimal column are all stored as dtDouble.
  add(adtDecimal, -1, -1, -1, -1, dtDouble, dtDouble);
  add(adtDecimal, -1, -1, -1, -1, dtCurrency, dtDouble);
  add(adtDecimal, -1, -1, -1, -1, dtSingle, dtDouble);
  // A BCD request is stored as dtBCD within precision 14 and scale 4, and the unbounded rule that
  // follows stores it as dtFmtBCD.
  add(adtDecimal, -1, 14, -1, 4, dtBCD, dtBCD);
  add(adtDecimal, -1, -1, -1, -1, dtBCD, dtFmtBCD);
  add(adtDecimal, -1, -1, -1, -1, dtFmtBCD, dtFmtBCD);
  add(adtDateTimeOffset, -1, -1, -1, -1, dtSQLTimeStamp, dtSQLTimeStamp);
}

const char *const SAdoNetUnsupportedDataType = "Unsupported data type";

namespace {

struct TAdoNetTypeRow {
  uint16_t Id;
  // DataType 0 marks a kind that has no stored type, and AdoNetInternalDataType raises for it.
  uint16_t DataType; // 0: none
  TAdoNetLengthSource Length;
  bool Unbounded;
};

// One row per DbType code 0..27.
const TAdoNetTypeRow AdoNetTypeRows[28] = {
    {adtAnsiString, dtString, alsSize, true},
    {adtBinary, dtVarBytes, alsSize, true},
    {adtByte, dtUInt8, alsPrecision, false},
    {adtBoolean, dtBoolean, alsNone, false},
    {adtCurrency, dtCurrency, alsPrecision, false},
    {adtDate, dtDate, alsNone, false},
    {adtDateTime, dtDateTime, alsNone, false},
    {adtDecimal, dtFmtBCD, alsPrecision, false},
    {adtDouble, dtDouble, alsPrecision, false},
    {adtGuid, dtGuid, alsNone, false},
    {adtInt16, dtInt16, alsPrecision, false},
    {adtInt32, dtInt32, alsPrecision, false},
    {adtInt64, dtInt64, alsPrecision, false},
    {adtObject, 0, alsNone, false},
    {adtSByte, dtInt8, alsPrecision, false},
    {adtSingle, dtSingle, alsPrecision, false},
    {adtString, dtWideString, alsSize, true},
    {adtTime, dtTime, alsNone, false},
    {adtUInt16, dtUInt16, alsPrecision, false},
    {adtUInt32, dtUInt32, alsPrecision, false},
    {adtUInt64, dtUInt64, alsPrecision, false},
    {adtVarNumeric, 0, alsPrecision, false},
    {adtAnsiStringFixedLength, dtFixedString, alsSize, true},
    {adtStringFixedLength, dtFixedWideString, alsSize, true},
    {0, 0, alsNone, false},
    {adtXml, dtXML, alsNone, false},
    {adtDateTime2, dtSQLTimeStamp, alsNone, false},
    {adtDateTimeOffset, dtSQLTimeStampOffset, alsNone, false},
};

} // namespace

uint16_t AdoNetDBTypeIdOf(uint8_t dbType) {
  // The bound check keeps codes past the 28 rows from indexing outside the table.
  return dbType < 28 ? AdoNetTypeRows[dbType].Id : 0;
}

TAdoNetLengthSource AdoNetLengthSourceOf(uint8_t dbType) {
  // Codes past the 28 rows have no length source.
  return dbType < 28 ? AdoNetTypeRows[dbType].Length : alsNone;
}

bool AdoNetIsUnboundedBySize(uint8_t dbType) {
  // Codes past the 28 rows are never treated as unbounded.
  return dbType < 28 && AdoNetTypeRows[dbType].Unbounded;
}

uint16_t AdoNetInternalDataType(uint16_t dbTypeId) {
  // Linear search over the rows. Object and VarNumeric have ids but DataType 0, so they raise, as
  // does id 0, which the first test rejects even though row 24 holds it.
  for (const auto &row : AdoNetTypeRows)
    if (row.Id != 0 && row.Id == dbTypeId && row.DataType != 0)
      return row.DataType;
  throw Exception(SAdoNetUnsupportedDataType);
}

uint16_t AdoNetFieldDataType(uint16_t dbTypeId, int32_t dbLength, bool longStrings, bool enableFmtBCD,
                             bool enableBCD) {
  uint16_t dataType = AdoNetInternalDataType(dbTypeId);
  // Text counts as long when its length is negative, when it is over 4000, or when it is over 255
  // and longStrings is off. For example, a String column of length 300 becomes dtWideMemo with
  // longStrings off and stays dtWideString with it on.
  const bool isLong = dbLength < 0 || (!longStrings && dbLength > 255) || dbLength > 4000;
  switch (dataType) {
  case dtXML:
    // XML columns report no size; a text slot of length 0 would keep nothing of the value.
    return dtMemo;
  case dtString:
  case dtFixedString:
    return isLong ? dtMemo : dataType;
  case dtWideString:
  case dtFixedWideString:
    return isLong ? dtWideMemo : dataType;
  case dtFmtBCD:
    // dtFmtBCD wins when both flags are set. With neither flag set, the column falls back to
    // dtDouble.
    return enableFmtBCD ? dtFmtBCD : enableBCD ? dtBCD : dtDouble;
  case dtVarBytes:
    // The 255 limit and longStrings do not apply to binary columns. Only a negative length or a
    // length over 4000 makes a blob.
    return dbLength < 0 || dbLength > 4000 ? dtBlob : dtVarBytes;
  default:
    // Every other type passes through unchanged, for example Guid as dtGuid.
    return dataType;
  }
}

std::unique_ptr<TCRMapRules> NewAdoNetMapRules() {
  return std::make_unique<TAdoNetMapRules>();
}

TConverterManager *TAdoNetMapRules::ConverterManager() {
  if (!AdoNetConverterManager)
    throw Exception("The provider's converter registry is not created");
  return AdoNetConverterManager;
}

TConverterManager *TAdoNetMapRules::GetConverterManager() const {
  // The rule list's own state plays no part: every instance returns the same process registry.
  return ConverterManager();
}

} // namespace bigcommerce
