// Shared objects inside Variants (see variant_object.h).
#include "datamodel/variant_object.h"

#include "datamodel/mem_data_assert.h"

namespace bigcommerce {

namespace {
constexpr TVarType varObjectRef = varByRef | varUnknown; // 0x400D
}

void SharedObjectToVariant(TSharedObject *obj, Variant &v) {
  v.Clear();
  v = Variant::ByRef(varObjectRef, obj);
}

TSharedObject *VariantToSharedObject(const Variant &value) {
  if (value.VType() == varEmpty || value.VType() == varNull)
    return nullptr;
  if (value.VType() != varObjectRef)
    MemDataAssertFailed("VariantToSharedObject failed");
  // Only this unit builds such Variants, from a shared object, so the pointer is one.
  return static_cast<TSharedObject *>(value.VPointer());
}

} // namespace bigcommerce
