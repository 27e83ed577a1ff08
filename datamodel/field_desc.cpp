// Field descriptors and their list (see field_desc.h).
#include "datamodel/field_desc.h"

#include "datamodel/data.h"
#include "datamodel/object_types.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

TFieldDesc::TFieldDesc(TData *owner) : Owner(owner) {}

// Releases the shared object type through the setter, so its reference is given back.
TFieldDesc::~TFieldDesc() {
  SetObjectType(nullptr);
}

// The five flags come from the owner, so the same code may group differently under another TData;
// the owner must be set before a type is.
void TFieldDesc::SetDataType(uint16_t value) {
  DataType = value;
  IsBlob = Owner->IsBlobDataType(value);
  IsComplex = Owner->IsComplexDataType(value);
  IsSharedObject = Owner->IsSharedObjectDataType(value);
  IsPointer = Owner->IsPointerDataType(value);
  IsLengthPrefixed = Owner->IsLengthPrefixedDataType(value);
}

// Only the class is reproduced; the settings are filled in later through Assign.
std::unique_ptr<TFieldDesc> TFieldDesc::Create(TData *owner) const {
  return std::make_unique<TFieldDesc>(owner);
}

// ReadOnly, Hidden, IsKey, ActualFieldNo, the parent link and the object type are not copied and
// keep their current values.
void TFieldDesc::Assign(const TFieldDesc &source) {
  Name = source.Name;
  ActualName = source.ActualName;
  // Through the setters, so the group flags follow this descriptor's owner.
  SetDataType(source.DataType);
  SetSubDataType(source.SubDataType);
  Length = source.Length;
  Scale = source.Scale;
  Size = source.Size;
  Offset = source.Offset;
  DataOffset = source.DataOffset;
  Required = source.Required;
  FieldNo = source.FieldNo;
}

void TFieldDesc::SetObjectType(TObjectType *value) {
  // A reference is retained only on a change, so setting the same type twice keeps one reference.
  if (ObjectType.get() != value)
    ObjectType = TSharedRef<TObjectType>::Retain(value);
}

int TFieldDescs::Add(std::unique_ptr<TFieldDesc> item) {
  Items.push_back(std::move(item));
  // Returns the new item's index, which is the old count.
  return int(Items.size()) - 1;
}

int TFieldDescs::IndexOf(const TFieldDesc *item) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i].get() == item)
      return int(i);
  return -1;
}

TFieldDesc *TFieldDescs::FindField(const std::string &name) const {
  // The first pass lets a top-level name win over a child or column name with the same text.
  for (auto &fd : Items)
    if (!fd->HasParent && AnsiCompareText(fd->Name, name) == 0)
      return fd.get();
  for (auto &fd : Items)
    if ((fd->HasParent && AnsiCompareText(fd->Name, name) == 0) || AnsiCompareText(fd->ActualName, name) == 0)
      return fd.get();
  return nullptr;
}

TFieldDesc *TFieldDescs::FieldByName(const std::string &name) const {
  TFieldDesc *fd = FindField(name);
  if (!fd)
    throw Exception(Format("Field %s not found", {name}));
  return fd;
}

TFieldDesc *TFieldDescs::FindFieldByActualNo(int32_t no) const {
  // -1 is the unset number, so searching for -1 finds the first descriptor that has none.
  for (auto &fd : Items)
    if (fd->ActualFieldNo == no)
      return fd.get();
  return nullptr;
}

int CompareFieldDescsByName(TFieldDesc *a, TFieldDesc *b) {
  if (a == b)
    return 0;
  const int result = AnsiCompareText(a->Name, b->Name);
  if (result != 0)
    return result;
  // Both descriptors are marked, and FieldNo keeps the order stable: fields 3 and 7 both named ID
  // compare as -4.
  a->DuplicateName = b->DuplicateName = true;
  return int(a->FieldNo) - int(b->FieldNo);
}

} // namespace bigcommerce
