// The ADO.NET provider's database type ids (family 3000), their registration in the database type
// table, the provider's converter registry with its fetch rules, and its mapping-rule class.
#pragma once
#include <cstdint>
#include <memory>

#include "conversion/converter_manager.h"
#include "conversion/map_rules.h"

namespace bigcommerce {

constexpr uint16_t AdoNetDBTypeBase = 3000;

constexpr uint16_t adtAnsiString = 3001;
constexpr uint16_t adtBinary = 3002;
constexpr uint16_t adtByte = 3003;
constexpr uint16_t adtBoolean = 3004;
constexpr uint16_t adtCurrency = 3005;
constexpr uint16_t adtDate = 3006;
constexpr uint16_t adtDateTime = 3007;
constexpr uint16_t adtDecimal = 3008;
constexpr uint16_t adtDouble = 3009;
constexpr uint16_t adtGuid = 3010;
constexpr uint16_t adtInt16 = 3011;
constexpr uint16_t adtInt32 = 3012;
constexpr uint16_t adtInt64 = 3013;
constexpr uint16_t adtObject = 3014;
constexpr uint16_t adtSByte = 3015;
constexpr uint16_t adtSingle = 3016;
constexpr uint16_t adtString = 3017;
constexpr uint16_t adtTime = 3018;
constexpr uint16_t adtUInt16 = 3019;
constexpr uint16_t adtUInt32 = 3020;
constexpr uint16_t adtUInt64 = 3021;
constexpr uint16_t adtVarNumeric = 3022;
constexpr uint16_t adtAnsiStringFixedLength = 3023;
constexpr uint16_t adtStringFixedLength = 3024;
constexpr uint16_t adtXml = 3025;
constexpr uint16_t adtDateTime2 = 3026;
constexpr uint16_t adtDateTimeOffset = 3027;

class TAdoNetConverterManager : public TConverterManager {
public:
  TAdoNetConverterManager();
  uint16_t GetDBProviderId() const override { return AdoNetDBTypeBase; }
};

class TAdoNetMapRules : public TCRMapRules {
public:
  TConverterManager *GetConverterManager() const override;
  // The process's registry, without a rule list at hand.
  static TConverterManager *ConverterManager();
};

extern TAdoNetConverterManager *AdoNetConverterManager;

// The class reference of the provider's rule lists: a new empty TAdoNetMapRules.
std::unique_ptr<TCRMapRules> NewAdoNetMapRules();

// Where a column's database length comes from: its schema size, its numeric precision, or nowhere.
enum TAdoNetLengthSource : uint8_t { alsNone, alsSize, alsPrecision };

// The provider's id of an engine DbType code (0 to 27); 0 for a code without one (24, above 27).
uint16_t AdoNetDBTypeIdOf(uint8_t dbType);
TAdoNetLengthSource AdoNetLengthSourceOf(uint8_t dbType);
// Text and binary kinds whose size of 0 or less stands for an unlimited column.
bool AdoNetIsUnboundedBySize(uint8_t dbType);
// The stored data type of an id before any mapping; raises "Unsupported data type" for an id
// without one.
uint16_t AdoNetInternalDataType(uint16_t dbTypeId);
// The stored data type of a column without a mapping rule: long text becomes a memo, long binary a
// blob, decimals follow the BCD flags.
uint16_t AdoNetFieldDataType(uint16_t dbTypeId, int32_t dbLength, bool longStrings, bool enableFmtBCD,
                             bool enableBCD);

// "Unsupported data type".
extern const char *const SAdoNetUnsupportedDataType;

// Adds the provider's 26 named types to the database type table (known ids are kept).
void RegisterAdoNetDBTypes();
// Load-time step after the database type table exists: registers the types, creates the registry.
void AdoNetDataTypeMapInit();
void AdoNetDataTypeMapFinal();

} // namespace bigcommerce
