// Converters between the Python layer's two time codes and text, and their registration in the
// provider's converter registry.
#pragma once
#include <cstdint>

#include "conversion/convert_info.h"

namespace bigcommerce {

class TConverterManager;

// The layout of a dtPythonTime value (12 bytes, the fraction aligned after two bytes of padding).
struct TPythonTime {
  uint16_t Hour, Minute, Second;
  uint32_t Fraction; // microseconds
};
static_assert(sizeof(TPythonTime) == 12);

// Converters of the two time codes to and from text; they report a status and never raise.
class TPythonDataConverters {
public:
  static TConvertStatus StringToPythonTime(TConvertInfo &info);
  static TConvertStatus PythonTimeToString(TConvertInfo &info);
  static TConvertStatus PythonTimeStampToString(TConvertInfo &info);
  static TConvertStatus StringToPythonTimeStamp(TConvertInfo &info);
  static TConvertStatus PythonTimeStampToWideString(TConvertInfo &info);
  static TConvertStatus WideStringToPythonTimeStamp(TConvertInfo &info);
};

class TPythonConverterManager {
public:
  static void RegisterConverters(TConverterManager *manager);
};

} // namespace bigcommerce
