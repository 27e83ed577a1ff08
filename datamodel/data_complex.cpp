// Values a record keeps outside its slots (heap strings and bytes, blobs, variant holders): their
// creation, counting, deep copies and release per record, and the child fields of object values.
#include <cstring>

#include "datamodel/blob.h"
#include "datamodel/data.h"
#include "datamodel/object_types.h"
#include "datamodel/slot_access.h"
#include "datamodel/string_heap.h"
#include "datamodel/variant_object.h"

namespace bigcommerce {

namespace {

// The three type codes whose slot holds a reference into the string heap rather than a shared
// object; the record-wide loops and the free and copy steps branch on this test.
bool IsHeapCode(uint16_t code) {
  return code == dtHeapString || code == dtHeapWideString || code == dtHeapVarBytes;
}

// Fields the record-wide loops visit.
bool Visited(const TFieldDesc &fd, bool withBlob) {
  // Only top-level, non-calculated fields that hold pointers qualify. Blob fields are skipped
  // unless withBlob is set, so the free and copy passes of posting and cancelling, which pass
  // false, leave blobs to their own Commit and Cancel steps.
  return fd.IsPointer && !fd.HasParent && fd.FieldDescKind != fdkCalculated && (withBlob || !fd.IsBlob);
}

} // namespace

// Puts a fresh value in the field's slot. Heap text and bytes start as a null reference that
// PutFieldData fills later. Blob and memo fields get a cached compressed blob, wide for
// dtWideMemo, handed to SetBlob. A variant field gets a new TVariantObject whose handle the slot
// keeps. Other codes are left untouched.
void TData::CreateComplexField(void *recBuf, TFieldDesc *field) {
  uint8_t *slot = SlotOf(field, recBuf);
  switch (field->DataType) {
  case dtHeapString:
  case dtHeapWideString:
  case dtHeapVarBytes:
    StoreRef(slot, nullptr);
    break;
  case dtBlob:
  case dtMemo:
  case dtWideMemo: {
    TSharedRef<TBlob> blob(new TCompressedBlob(field->DataType == dtWideMemo));
    blob->SetCachedMode();
    StoreRef(slot, nullptr);
    SetBlob(field, recBuf, std::move(blob));
    break;
  }
  case dtVariant:
    // Detach hands the new object's reference to the slot, so the count does not fall when the
    // temporary holder goes away at the end of the statement.
    StoreRef(slot, MakeShared<TVariantObject>().Detach()->GetHandle());
    break;
  default:
    break;
  }
}

// Gives each heap reference and each shared object one more count, so both records can later
// release theirs. An empty non-heap slot is given a new value only when createMissing is set.
// Datas without pointer fields and datas sharing a source's rows skip this.
void TData::AddRefComplexFields(void *recBuf, bool createMissing) {
  if (!HasComplexFields || Source)
    return;
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    TFieldDesc *fd = (*FieldDescs)[i];
    if (!Visited(*fd, true))
      continue;
    void *value = LoadRef(SlotOf(fd, recBuf));
    // Heap values are counted through the string heap whatever their value; only shared objects
    // are checked for null before counting.
    if (IsHeapCode(fd->DataType))
      StringHeap->AddRefStr(value);
    else if (value)
      static_cast<TSharedObject *>(value)->AddRef(); // the copied record's slot holds its own reference
    else if (createMissing)
      CreateComplexField(recBuf, fd);
  }
}

// Drops this record's hold on one field's value. The slot is cleared only when this was the last
// count, so another record that still counts the value keeps a usable pointer until it is freed
// too.
void TData::FreeComplexField(void *recBuf, TFieldDesc *field) {
  uint8_t *slot = SlotOf(field, recBuf);
  void *value = LoadRef(slot);
  const uint16_t code = field->DataType;
  if (IsHeapCode(code)) {
    // After a clear of the heap every reference is stale and nothing is left to release.
    if (StringHeap->IsEmpty() || !value)
      return;
    // The count is read before DisposeBuf, because a last release leaves no buffer to read. A
    // count equal to FirstHolder marks the only holder.
    const bool last = TStringHeap::RefCount(value) == TStringHeap::FirstHolder;
    StringHeap->DisposeBuf(value);
    if (last)
      StoreRef(slot, nullptr);
  } else if (code >= dtBlob && code <= dtVariant) {
    if (!value)
      return;
    // The slot's reference is released; a record copy that still counts keeps the pointer.
    TSharedRef<TSharedObject> held(static_cast<TSharedObject *>(value));
    // A count of 1 before the reset means the slot held the last reference, so the pointer is
    // cleared instead of left dangling.
    const bool last = held->GetRefCount() == 1;
    held.reset();
    if (last)
      StoreRef(slot, nullptr);
  }
}

// Deep copy of one field from source to dest. Heap text and bytes get a fresh heap buffer and the
// length prefix, so the two records never share a buffer. A variant copies its value into the
// object already in dest's slot, so that object must exist first. Blob codes are not copied here.
void TData::CopyComplexField(void *source, void *dest, TFieldDesc *field) {
  const uint16_t code = field->DataType;
  if (IsHeapCode(code)) {
    const void *value = LoadRef(SlotOf(field, source));
    const uint16_t count = GetPrefix(field, source);
    void *copy = nullptr;
    uint16_t destCount = 0;
    if (value) {
      // Buffer size in bytes including the terminator. For a prefix count of 5, a narrow string
      // needs 6, a wide string (5+1)*2 = 12, and var bytes just 5 with no terminator.
      const int32_t bytes = code == dtHeapString       ? count + 1
                            : code == dtHeapWideString ? (int32_t(count) + 1) * 2
                                                       : count;
      copy = StringHeap->AllocStr(bytes);
      if (copy)
        std::memcpy(copy, value, size_t(bytes));
      destCount = count;
    }
    // A null source value leaves dest with a zero prefix and a null reference.
    StoreSlot<uint16_t>(PrefixOf(field, dest), destCount);
    StoreRef(SlotOf(field, dest), copy);
  } else if (code == dtVariant) {
    auto *from = static_cast<TVariantObject *>(LoadRef(SlotOf(field, source)));
    auto *to = static_cast<TVariantObject *>(LoadRef(SlotOf(field, dest)));
    // dest's slot must already hold a variant object; CopyComplexFieldsToRecord creates one with
    // CreateComplexFields before copying.
    to->Value = from->Value;
  }
}

// Fills every visited slot of a record with a fresh value. Datas without pointer fields and datas
// sharing a source's rows skip this.
void TData::CreateComplexFields(void *recBuf, bool withBlob) {
  if (!HasComplexFields || Source)
    return;
  for (int i = 0; i < FieldDescs->Count(); ++i)
    if (Visited(*(*FieldDescs)[i], withBlob))
      CreateComplexField(recBuf, (*FieldDescs)[i]);
}

// Answers the fields the record-wide loops visit, in descriptor order. The list is empty when
// there are no pointer fields or the data shares a source.
std::vector<TFieldDesc *> TData::ComplexFields(bool withBlob) const {
  std::vector<TFieldDesc *> fields;
  if (!HasComplexFields || Source)
    return fields;
  for (int i = 0; i < FieldDescs->Count(); ++i)
    if (Visited(*(*FieldDescs)[i], withBlob))
      fields.push_back((*FieldDescs)[i]);
  return fields;
}

void TData::FreeComplexFields(void *recBuf, bool withBlob) {
  if (!HasComplexFields || Source)
    return;
  for (int i = 0; i < FieldDescs->Count(); ++i)
    if (Visited(*(*FieldDescs)[i], withBlob))
      FreeComplexField(recBuf, (*FieldDescs)[i]);
}

// Unlike the create, free and list loops, this one also runs for a data attached to a source.
void TData::CopyComplexFields(void *source, void *dest, bool withBlob) {
  if (!HasComplexFields)
    return;
  for (int i = 0; i < FieldDescs->Count(); ++i)
    if (Visited(*(*FieldDescs)[i], withBlob))
      CopyComplexField(source, dest, (*FieldDescs)[i]);
}

// --- child fields of object values --------------------------------------------------------------

void TData::GetRootField(TFieldDesc *field, TFieldDesc *&root, std::string &path) {
  // Walks ParentField links up to the top-level field and builds the attribute path below it. The
  // root's own name is left out, and a dtObjectTyped37 parent adds its name with no dot. Example:
  // field C under B under top-level A gives root A and path "B.C".
  root = field;
  path = field->Name;
  while (root->ParentField) {
    TFieldDesc *parent = root->ParentField;
    if (parent->ParentField)
      path = parent->Name + (parent->DataType == dtObjectTyped37 ? "" : ".") + path;
    root = parent;
  }
}

namespace {
// The object value in the slot of the field's top-level parent, and the attribute path below it.
TDBObject *RootObject(TFieldDesc *field, void *recBuf, std::string &path) {
  TFieldDesc *root = nullptr;
  TData::GetRootField(field, root, path);
  // A null object here means the whole parent value is absent.
  return static_cast<TDBObject *>(LoadRef(static_cast<uint8_t *>(recBuf) + root->DataOffset));
}
} // namespace

// The outputs start as blank, empty and native, so a missing parent object reads as a blank value;
// otherwise the object fills them from the path.
void TData::GetChildFieldData(TFieldDesc *field, void *recBuf, void *&data, uint16_t &len, bool &isBlank,
                              bool &nativeBuffer) {
  std::string path;
  TDBObject *obj = RootObject(field, recBuf, path);
  data = nullptr;
  len = 0;
  isBlank = true;
  nativeBuffer = true;
  if (obj)
    obj->GetAttributeValue(path, data, len, isBlank, nativeBuffer);
}

bool TData::GetChildFieldIsNull(TFieldDesc *field, void *recBuf) {
  std::string path;
  TDBObject *obj = RootObject(field, recBuf, path);
  // A missing parent object makes every child field null.
  return obj ? obj->GetAttrIsNull(path) : true;
}

// With no parent object nothing is written.
void TData::PutChildFieldValue(TFieldDesc *field, void *recBuf, const void *data, uint16_t len) {
  std::string path;
  if (TDBObject *obj = RootObject(field, recBuf, path))
    obj->SetAttributeValue(path, data, len);
}

} // namespace bigcommerce
