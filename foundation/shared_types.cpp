// Text of the shared enumerations.
#include "foundation/shared_types.h"

namespace bigcommerce {

std::string CacheMetadataToStr(TCacheMetadata value) {
  switch (value) {
  case cmHour:
    return "Hour";
  case cmDay:
    return "Day";
  case cmMonth:
    return "Month";
  case cmTrue:
    return "True";
  default:
    return "False";
  }
}

} // namespace bigcommerce
