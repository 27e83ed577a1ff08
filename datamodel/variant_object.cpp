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
  void *p = value.VPointer();
  if (!p)
    return nullptr;
  if (!TSharedObject::IsLiveObject(p))
    throw Exception(SInvalidSharedObject);
  return static_cast<TSharedObject *>(p);
}

} // namespace bigcommerce
