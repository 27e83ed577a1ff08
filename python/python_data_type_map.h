// Converters between the Python layer's two time codes and text, and their registration in the
// provider's converter registry.
#pragma once
#include <cstdint>

#include "conversion/convert_info.h"

namespace bigcommerce {

class TConverterManager;

// The layout of a dtPythonTime value.
#pragma pack(push, 1)
struct TPythonTime {
  uint16_t Hour, Minute, Second;
  uint32_t Fraction; // microseconds
};
#pragma pack(pop)
static_assert(sizeof(TPythonTime) == 10);

class TPythonConverterManager {
public:
  static void RegisterConverters(TConverterManager *manager);
};

} // namespace bigcommerce
