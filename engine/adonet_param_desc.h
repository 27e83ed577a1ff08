// The provider's parameter descriptor: moves a descriptor's value to an engine parameter and back,
// with the engine's DbType for each data type.
#pragma once
#include <cstdint>
#include <string>

#include "dataaccess/param_desc.h"
#include "engine/adonet_intf.h"

namespace bigcommerce {

class TBlob;
struct TParameterValues;

// ADO.NET DbType codes that the descriptors declare.
enum : uint8_t {
  dbtBinary = 1,
  dbtBoolean = 3,
  dbtCurrency = 4,
  dbtDate = 5,
  dbtDateTime = 6,
  dbtDouble = 8,
  dbtGuid = 9,
  dbtInt32 = 11,
  dbtInt64 = 12,
  dbtString = 16,
  dbtTime = 17,
  dbtUInt32 = 19,
  dbtUInt64 = 20,
  dbtStringFixedLength = 23,
  dbtXml = 25,
  dbtDateTimeOffset = 27,
};

// Decimal text between the run-time library and the engine: the first '.' or ',' becomes separator.
std::string ReplaceDecimalSeparator(std::string text, char separator);

// Text form of an offset timestamp kept in a descriptor: "yyyy-mm-dd hh:nn:ss.zzz +hh:mm".
std::string SQLTimeStampOffsetText(TDateTime value, int offsetMinutes);

class TAdoNetParamDesc : public TParamDesc {
  BC_CLASS(TAdoNetParamDesc, TParamDesc)
public:
  TAdoNetParamDesc() = default;

  virtual uint8_t GetDbType() const;
  // Binds the value (a null value clears the engine parameter).
  virtual void WriteValue(const IAdoNetParameterPtr &param);
  // A value of a plain type (text, 64-bit integer, double, boolean, or null) joins `values` for the
  // engine parameter `handle`, as WriteValue would send it; False for any other.
  bool AddPlainValue(TParameterValues &values, void *handle) const;
  // Takes the engine parameter's value (null when the engine holds none).
  virtual void ReadValue(const IAdoNetParameterPtr &param);

  void WriteDbType(const IAdoNetParameterPtr &param) const;
  void ClearEngineValue(const IAdoNetParameterPtr &param) const { param->ClearParameter(); }
  TBlob *GetBlobValue() const;
  static void WriteBlobValue(const IAdoNetParameterPtr &param, uint16_t dataType, TBlob *blob);
  static void ReadBlobValue(const IAdoNetParameterPtr &param, uint16_t dataType, TBlob *blob);
};

} // namespace bigcommerce
