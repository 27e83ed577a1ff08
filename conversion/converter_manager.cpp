// Converter registry: the adders of both kinds of entries.
#include "conversion/converter_manager.h"

namespace bigcommerce {

// Both dictionaries are created here, so every Find, Add, Clone and Clear on this manager reaches
// a live dictionary; 256 and 1024 are their starting capacities, and each dictionary owns and
// frees the entries added to it.
TConverterManager::TConverterManager()
    : FetchConverters(std::make_unique<TFetchConverterDictionary>(256)),
      OnDemandConverters(std::make_unique<TOnDemandConverterDictionary>(1024)) {}

// Destroying the unique_ptr members runs each dictionary's destructor, which clears it and deletes
// its entries.
TConverterManager::~TConverterManager() = default;

// A rule for every length and scale: all four bounds are -1, the field type is the stored type
// itself, and there is no convert or size procedure.
void TConverterManager::AddFetchConverter(uint16_t dbType, uint16_t dataType) {
  AddFetchConverterForRangeVia(dbType, -1, -1, -1, -1, dataType, dataType, nullptr, nullptr);
}

// Same unbounded rule, but the stored field type may differ from the requested type, bridged by
// convertProc and sized by sizeProc.
void TConverterManager::AddFetchConverterVia(uint16_t dbType, uint16_t fieldType, uint16_t dataType,
                                             TConvertProc convertProc, TCalcSizeFunc sizeProc) {
  AddFetchConverterForRangeVia(dbType, -1, -1, -1, -1, fieldType, dataType, convertProc, sizeProc);
}

void TConverterManager::AddFetchConverterForRange(uint16_t dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                                                  int32_t dbScaleMin, int32_t dbScaleMax, uint16_t dataType) {
  AddFetchConverterForRangeVia(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, dataType, dataType,
                               nullptr, nullptr);
}

// Every fetch adder ends here; the dictionary raises when all six key fields match an entry
// already present.
void TConverterManager::AddFetchConverterForRangeVia(uint16_t dbType, int32_t dbLengthMin,
                                                     int32_t dbLengthMax, int32_t dbScaleMin,
                                                     int32_t dbScaleMax, uint16_t fieldType,
                                                     uint16_t dataType, TConvertProc convertProc,
                                                     TCalcSizeFunc sizeProc) {
  auto c = std::make_unique<TFetchConverter>();
  c->DBType = dbType;
  c->DBLengthMin = dbLengthMin;
  c->DBLengthMax = dbLengthMax;
  c->DBScaleMin = dbScaleMin;
  c->DBScaleMax = dbScaleMax;
  c->FieldType = fieldType;
  c->DataType = dataType;
  c->ConvertProc = convertProc;
  c->SizeProc = sizeProc;
  AddFetchConverterObj(std::move(c));
}

// Ownership passes to the dictionary, which deletes the entry on Clear or destruction.
void TConverterManager::AddFetchConverterObj(std::unique_ptr<TFetchConverter> converter) {
  FetchConverters->Add(std::move(converter));
}

// Calling this again for a pair already registered goes straight to the dictionary's Add, with no
// check here first.
void TConverterManager::AddOnDemandConverter(uint16_t sourceType, uint16_t destType, TConvertProc getDataProc,
                                             TConvertProc putDataProc, TCalcSizeFunc calcLengthFunc,
                                             TCalcSizeFunc calcScaleFunc) {
  auto c = std::make_unique<TOnDemandConverter>();
  c->SourceType = sourceType;
  c->DestType = destType;
  c->GetDataProc = getDataProc;
  c->PutDataProc = putDataProc;
  c->CalcLengthFunc = calcLengthFunc;
  c->CalcScaleFunc = calcScaleFunc;
  AddOnDemandConverterObj(std::move(c));
}

void TConverterManager::AddOnDemandConverterObj(std::unique_ptr<TOnDemandConverter> converter) {
  OnDemandConverters->Add(std::move(converter));
}

} // namespace bigcommerce
