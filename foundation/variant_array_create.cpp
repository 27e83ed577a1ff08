// Variant arrays for array-valued fields and parameters.
#include "foundation/variant_array.h"

namespace bigcommerce {

Variant CreateVariantArray(std::initializer_list<int32_t> bounds, TVarType varType) {
  return VarArrayCreate(bounds, varType);
}

} // namespace bigcommerce
