// Shared objects inside Variants: object references (type word 0x400D) that carry blobs through
// the Variant-based parameter interface, and the holder of a dtVariant field's value.
#pragma once
#include "datamodel/shared_object.h"
#include "rtl/variant.h"

namespace bigcommerce {

// V becomes a by-reference unknown pointing at obj; no reference is added.
void SharedObjectToVariant(TSharedObject *obj, Variant &v);
// The object of such a Variant; nullptr for Empty, Null or a nil pointer. Any other kind of Variant
// is an internal error.
TSharedObject *VariantToSharedObject(const Variant &value);

// Holds the value of a dtVariant field; the record slot refers to it like any shared object.
class TVariantObject : public TSharedObject {
  BC_CLASS(TVariantObject, TSharedObject)

public:
  Variant Value;

protected:
  ~TVariantObject() override = default;
};

} // namespace bigcommerce
