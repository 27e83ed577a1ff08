// The converter registry: fetch converters (which stored type a rule's field type needs for a database
// type and size range) and on-demand converters (how a value of one data type becomes another).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "conversion/converter_dictionary.h"

namespace bigcommerce {

class TConverterManager {
public:
  TConverterManager();
  virtual ~TConverterManager();
  TConverterManager(const TConverterManager &) = delete;
  TConverterManager &operator=(const TConverterManager &) = delete;

  // Default formats a mapping rule to a date, time or date-time type takes when it names none.
  virtual std::string GetDateFormat() const { return ""; }
  virtual std::string GetTimeFormat() const { return ""; }
  virtual std::string GetDateTimeFormat() const { return ""; }
  // The provider family of the manager's database types (0 for the generic registry).
  virtual uint16_t GetDBProviderId() const { return 0; }

  void AddFetchConverter(uint16_t dbType, uint16_t dataType);
  void AddFetchConverterVia(uint16_t dbType, uint16_t fieldType, uint16_t dataType, TConvertProc convertProc,
                            TCalcSizeFunc sizeProc);
  void AddFetchConverterForRange(uint16_t dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                                 int32_t dbScaleMin, int32_t dbScaleMax, uint16_t dataType);
  void AddFetchConverterForRangeVia(uint16_t dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                                    int32_t dbScaleMin, int32_t dbScaleMax, uint16_t fieldType,
                                    uint16_t dataType, TConvertProc convertProc, TCalcSizeFunc sizeProc);
  void AddFetchConverterObj(std::unique_ptr<TFetchConverter> converter);
  void AddOnDemandConverter(uint16_t sourceType, uint16_t destType, TConvertProc getDataProc,
                            TConvertProc putDataProc, TCalcSizeFunc calcLengthFunc = nullptr,
                            TCalcSizeFunc calcScaleFunc = nullptr);
  void AddOnDemandConverterObj(std::unique_ptr<TOnDemandConverter> converter);

  TFetchConverter *FindFetchConverter(uint16_t dbType, int32_t dbLength, int32_t dbScale,
                                      uint16_t fieldType) const {
    return FetchConverters->Find(dbType, dbLength, dbScale, fieldType);
  }
  TOnDemandConverter *FindOnDemandConverter(uint16_t sourceType, uint16_t destType) const {
    return OnDemandConverters->Find(sourceType, destType);
  }

  void CloneSourceConverter(uint16_t sourceType, uint16_t destType, uint16_t newSourceType) {
    OnDemandConverters->CloneWithSource(sourceType, destType, newSourceType);
  }
  void CloneDestConverter(uint16_t sourceType, uint16_t destType, uint16_t newDestType) {
    OnDemandConverters->CloneWithDest(sourceType, destType, newDestType);
  }
  void CloneTypeConverters(uint16_t dataType, uint16_t newDataType) {
    OnDemandConverters->CloneType(dataType, newDataType);
  }

  void ClearFetchConverters() { FetchConverters->Clear(); }
  void ClearOnDemandConverters() { OnDemandConverters->Clear(); }

  const TFetchConverterDictionary &GetFetchConverters() const { return *FetchConverters; }
  const TOnDemandConverterDictionary &GetOnDemandConverters() const { return *OnDemandConverters; }

private:
  std::unique_ptr<TFetchConverterDictionary> FetchConverters;
  std::unique_ptr<TOnDemandConverterDictionary> OnDemandConverters;
};

} // namespace bigcommerce
