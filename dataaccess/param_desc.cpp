// Value storage of parameter descriptors: single values, per-row value arrays, blob objects and
// value encryption.
#include "dataaccess/param_desc.h"

#include <memory>

#include "dataaccess/connection.h"
#include "datamodel/blob.h"
#include "datamodel/data_types.h"
#include "datamodel/variant_object.h"
#include "rtl/format.h"
#include "rtl/strings.h"
#include "rtl/system.h"

namespace bigcommerce {

namespace {
// The message carries the numeric data type code.
[[noreturn]] void RaiseCannotEncrypt(uint16_t dataType) {
  throw Exception(Format("Data type can't be encrypted: %s", {std::to_string(dataType)}));
}

} // namespace

TParamDesc::~TParamDesc() {
  // Object values are released first, while the array they may live in still exists; the array
  // cell goes last.
  ClearValue();
  EncryptedBlob.reset();
  FreeValueArray();
}

void TParamDesc::CheckIndex(int index) const {
  // Index 0 always passes, even when ValuesCount is 0 or 1, because a single value lives in Value.
  // Any other index must be below ValuesCount; for example, with 3 values, indexes 0-2 pass and 3
  // throws.
  if (index < 0 || (index > 0 && index >= ValuesCount))
    throw ERangeError("Array index out of range");
}

void TParamDesc::ReleaseValueArray() {
  // The array is held only as a varParamArrayRef to a heap Variant cell; the unique_ptr deletes
  // the cell, and Clear drops the reference to it.
  if (!HasValueArray())
    return;
  std::unique_ptr<Variant> cell(static_cast<Variant *>(Value.VPointer()));
  Value.Clear();
}

void TParamDesc::AllocValueArray() {
  // A count of 0 or 1 keeps a single value in Value. A count of 4 creates a variant array indexed
  // 0..3.
  if (ValuesCount <= 1)
    return;
  auto cell = std::make_unique<Variant>(VarArrayCreate({0, ValuesCount - 1}, varVariant));
  Value = Variant::ByRef(varParamArrayRef, cell.release());
}

void TParamDesc::FreeValueArray() {
  ClearValue();
  ReleaseValueArray();
}

void TParamDesc::SetValuesCount(int32_t value) {
  if (value == ValuesCount)
    return;
  // The old items are released while ValuesCount still describes them, because ClearValue walks
  // that many items.
  FreeValueArray();
  ValuesCount = value;
  AllocValueArray();
}

void TParamDesc::SetSize(int32_t value) {
  if (value == Size)
    return;
  // A size change rebuilds the array, so the values of its items are dropped.
  if (ValuesCount > 1)
    FreeValueArray();
  Size = value;
  if (ValuesCount > 1)
    AllocValueArray();
}

void TParamDesc::SetDataType(uint16_t value) {
  if (value == DataType)
    return;
  // ClearValue runs while the old DataType is still set, so the objects of an object type are
  // released before the type changes.
  ClearValue();
  if (ValuesCount > 1) {
    FreeValueArray();
    AllocValueArray();
  }
  DataType = value;
}

bool TParamDesc::IsObjectDataType() const {
  return DataType == dtBlob || DataType == dtMemo || DataType == dtWideMemo || DataType == dtObjectTyped35;
}

Variant *TParamDesc::GetItemPtr(int index) {
  CheckIndex(index);
  // For a single value, every index that CheckIndex accepts maps to Value.
  if (ValuesCount <= 1)
    return &Value;
  auto *items = static_cast<Variant *>(Value.VArray()->Data());
  return &items[index];
}

void TParamDesc::SetValue(const Variant &value) {
  // An array reference is taken over as the new array rather than stored as a plain value.
  if (value.VType() == varParamArrayRef) {
    SetValueArr(static_cast<Variant *>(value.VPointer()));
    return;
  }
  // When the hook is set, the encrypted form is stored in place of the value.
  Variant stored = EncryptHook ? EncryptValue(value) : value;
  // A one-row array taken over earlier is the value itself; replacing it must not leak the array.
  ReleaseValueArray();
  Value = std::move(stored);
  IsNull = VarIsEmptyOrNull(Value);
}

void TParamDesc::SetValueArr(Variant *cell) {
  // The cell may be the one this descriptor holds already; it must not be freed then.
  if (!(HasValueArray() && Value.VPointer() == cell)) {
    std::unique_ptr<Variant> owned(cell);
    FreeValueArray();
    Value = Variant::ByRef(varParamArrayRef, owned.release());
  }
  TVarArray *array = cell ? cell->VArray() : nullptr;
  // ValuesCount follows the array's element count, or becomes 0 for a null cell or a cell that is
  // not an array.
  ValuesCount = array ? static_cast<int32_t>(array->ElementCount()) : 0;
  IsNull = false;
}

void TParamDesc::SetItemValue(int index, const Variant &value) {
  Variant *item = GetItemPtr(index);
  Variant stored = EncryptHook ? EncryptValue(value) : value;
  // An item that is Value itself may still hold an array reference, which is released first.
  if (item == &Value)
    ReleaseValueArray();
  item->Clear();
  *item = std::move(stored);
  // Only single values update IsNull, and they take it from the unencrypted input; array items
  // answer through GetItemNull.
  if (ValuesCount <= 1)
    IsNull = VarIsEmptyOrNull(value);
}

void TParamDesc::GetItemValue(int index, Variant &value) {
  value = *GetItemPtr(index);
}

bool TParamDesc::GetItemNull(int index) {
  // With fewer than two values, the flag alone answers.
  if (ValuesCount < 2)
    return IsNull;
  const Variant &item = *GetItemPtr(index);
  // An object item is null when its pointer is null. A blob answers with its own IsNull, and any
  // other object counts as not null.
  if (IsObjectDataType() && item.VType() == varObjectRef) {
    auto *obj = static_cast<TSharedObject *>(item.VPointer());
    if (!obj)
      return true;
    auto *blob = dynamic_cast<TBlob *>(obj);
    return blob ? blob->IsNull() : false;
  }
  return VarIsEmptyOrNull(item);
}

void TParamDesc::SetItemNull(int index, bool value) {
  // Passing false does nothing; items regain values through SetItemValue or SetItemObject.
  if (!value)
    return;
  if (ValuesCount < 2) {
    SetNull(true);
    return;
  }
  Variant *item = GetItemPtr(index);
  // Object types keep the blob and empty its content; other types clear the variant.
  if (IsObjectDataType()) {
    if (auto *blob = dynamic_cast<TBlob *>(VariantToSharedObject(*item)))
      blob->Clear();
  } else {
    item->Clear();
  }
}

TSharedObject *TParamDesc::GetItemObject(int index) {
  return VariantToSharedObject(*GetItemPtr(index));
}

void TParamDesc::SetItemObject(int index, TSharedObject *obj) {
  Variant *item = GetItemPtr(index);
  TSharedObject *old = VariantToSharedObject(*item);
  // Returning for the same object avoids freeing a reference and then adding one to an object that
  // may already be gone.
  if (obj == old)
    return;
  // The old reference is released before the new one is stored; a null object stores a Null
  // variant.
  TSharedObject::Free(old);
  if (!obj) {
    *item = Variant::Null();
    return;
  }
  SharedObjectToVariant(obj, *item);
  // The item takes its own reference, which the Free in ClearValue or in a later SetItemObject
  // balances.
  obj->AddRef();
}

void TParamDesc::CreateObject() {
  if (!IsObjectDataType())
    return;
  // Blobs are created as unicode only for dtWideMemo.
  const bool unicode = DataType == dtWideMemo;
  if (ValuesCount >= 2) {
    // Only empty items get a new blob. The local TSharedRef drops its reference at the end of the
    // scope, and the item keeps the one added by SetItemObject.
    for (int i = 0; i < ValuesCount; ++i)
      if (!GetItemObject(i)) {
        TSharedRef<TBlob> blob(new TBlob(unicode));
        SetItemObject(i, blob.get());
      }
  } else if (!ValueObject) {
    ValueObject = MakeShared<TBlob>(unicode);
    SetObject(ValueObject.get());
  }
}

void TParamDesc::ClearValue() {
  // Non-object types hold no objects to release.
  if (!IsObjectDataType())
    return;
  if (ValuesCount >= 2 && HasValueArray()) {
    for (int i = 0; i < ValuesCount; ++i) {
      Variant *item = GetItemPtr(i);
      TSharedObject::Free(VariantToSharedObject(*item));
      *item = Variant::Null();
    }
  } else if (ValueObject) {
    // Value may refer to the object being released; it must not keep a dangling reference.
    if (Value.VType() == varObjectRef && Value.VPointer() == ValueObject.get())
      Value.Clear();
    ValueObject.reset();
  }
}

void TParamDesc::Clear() {
  // The descriptor shrinks back to one value, and the blob keeps existing with its content
  // emptied.
  if (ValuesCount > 1)
    SetValuesCount(1);
  if (auto *blob = dynamic_cast<TBlob *>(ValueObject.get()))
    blob->Clear();
}

TSharedObject *TParamDesc::GetObject() const {
  return Value.VType() == varObjectRef ? static_cast<TSharedObject *>(Value.VPointer()) : nullptr;
}

void TParamDesc::SetObject(TSharedObject *obj) {
  TSharedObject *stored = EncryptHook ? EncryptObject(obj) : obj;
  ReleaseValueArray();
  Value.Clear();
  SharedObjectToVariant(stored, Value);
}

void TParamDesc::SetNull(bool value) {
  IsNull = value;
  // Object values and arrays keep their content; only a single plain value is replaced by Null
  // (true) or Empty (false).
  if (Value.VType() != varObjectRef && ValuesCount == 1) {
    ReleaseValueArray();
    Value = value ? Variant::Null() : Variant();
  }
}

void TParamDesc::Assign(const TParamDesc &source) {
  // Only the description is copied; the values, ValuesCount and objects are left as they were.
  Name = source.Name;
  DataType = source.DataType;
  SubDataType = source.SubDataType;
  ParamType = source.ParamType;
  Size = source.Size;
  IsNull = source.IsNull;
  Attribute1 = source.Attribute1;
  ConvertEOL = source.ConvertEOL;
  Attribute2 = source.Attribute2;
}

int32_t TParamDesc::GetSizeLimit(TCRConnection *connection) {
  Variant v;
  // The limit is read as an integer from the connection's property.
  connection->GetProp(propParamSizeLimit, v);
  return v.AsInteger();
}

Variant TParamDesc::EncryptValue(const Variant &value) const {
  // Empty and null values are returned as they are and never reach the hook.
  if (VarIsEmptyOrNull(value))
    return value;
  TBytes bytes;
  std::u16string wide;
  const void *data = nullptr;
  int32_t len = 0;
  uint16_t kind = 0;
  // Each group of data types chooses the kind code passed to the hook; any other type throws.
  switch (DataType) {
  case dtString:
  case dtHeapString:
    kind = 1;
    bytes = BytesOf(value.AsString());
    break;
  case dtWideString:
  case dtHeapWideString:
    kind = 3;
    // Wide strings go to the hook as UTF-16 units with a length in bytes; for example, "abc" gives
    // 6.
    wide = value.AsUString();
    data = wide.data();
    len = static_cast<int32_t>(wide.size() * 2);
    break;
  case dtBytes:
  case dtVarBytes:
  case dtHeapVarBytes:
    kind = 27;
    // Byte arrays are passed raw; any other value is passed in its string form.
    if (value.VType() == (varArray | varByte)) {
      std::vector<uint8_t> raw = VariantToBytes(value);
      bytes = TBytes(raw.data(), raw.size());
    } else {
      bytes = BytesOf(value.AsString());
    }
    break;
  case dtBlob:
  case dtMemo:
  case dtWideMemo:
    kind = 27;
    bytes = BytesOf(value.AsString());
    break;
  default:
    RaiseCannotEncrypt(DataType);
  }
  // For the byte kinds, an empty buffer gives null data and a length of 0.
  if (kind != 3) {
    data = bytes.Length() ? bytes.data() : nullptr;
    len = static_cast<int32_t>(bytes.Length());
  }
  Variant dest;
  EncryptHook(dest, data, kind, len);
  // When len is 0 after the hook call, the original value is returned instead of dest.
  return len == 0 ? value : dest;
}

TSharedObject *TParamDesc::EncryptObject(TSharedObject *obj) {
  if (!obj)
    return nullptr;
  auto *blob = ObjectAs<TBlob>(obj);
  // EncryptedBlob holds the copy that gets the encrypted content, so the caller's blob itself is
  // not written to.
  EncryptedBlob = TSharedRef<TBlob>(blob->Clone(false, false));
  if (DataType < dtBlob || DataType > dtWideMemo)
    RaiseCannotEncrypt(DataType);
  TBytes content = blob->GetAsBytes();
  // The kind depends on whether the type is dtBlob and, for memo types, on the blob's unicode
  // flag.
  const uint16_t kind = DataType == dtBlob ? 27 : (blob->GetIsUnicode() ? 33 : 32);
  int32_t len = static_cast<int32_t>(content.Length());
  Variant dest;
  EncryptHook(dest, content.Length() ? content.data() : nullptr, kind, len);
  if (len != 0) {
    // The hook's result may be a byte array or a string; both are stored as bytes.
    if (dest.IsArray()) {
      std::vector<uint8_t> raw = VariantToBytes(dest);
      EncryptedBlob->SetAsBytes(TBytes(raw.data(), raw.size()));
    } else {
      EncryptedBlob->SetAsBytes(BytesOf(dest.AsString()));
    }
  }
  return EncryptedBlob.get();
}

int TParamDescs::IndexOfName(const std::string &name) const {
  for (int i = 0; i < Count(); ++i) {
    TParamDesc *p = GetItem(i);
    // The search is linear and case-insensitive, skips null entries and returns the first match.
    if (p && SameText(p->GetName(), name))
      return i;
  }
  return -1;
}

int TParamNameIndex::Find(const std::string &name) {
  // The map is built on the first Find from the descriptors present at that time. emplace keeps
  // the first index for names that differ only in case, as IndexOfName does.
  if (!FBuilt) {
    FBuilt = true;
    FIndex.reserve(size_t(FDescs.Count()));
    for (int i = 0; i < FDescs.Count(); ++i)
      if (TParamDesc *p = FDescs.GetItem(i))
        FIndex.emplace(UpperCase(p->GetName()), i);
  }
  // Names are looked up in upper case; -1 means not found.
  const auto found = FIndex.find(UpperCase(name));
  return found == FIndex.end() ? -1 : found->second;
}

TParamDesc *TParamDescs::FindParam(const std::string &name) const {
  int i = IndexOfName(name);
  return i >= 0 ? GetItem(i) : nullptr;
}

TParamDesc *TParamDescs::ParamByName(const std::string &name) const {
  TParamDesc *p = FindParam(name);
  // A missing name is reported through Assert, with the name in the message.
  Assert(p != nullptr, "ParamByName: " + name, __FILE__, __LINE__);
  return p;
}

void TDAParamInfo::AssignTo(TPersistent *dest) const {
  auto *d = dynamic_cast<TDAParamInfo *>(dest);
  // A destination of another type is handed to the base class's AssignTo.
  if (!d) {
    TCollectionItem::AssignTo(dest);
    return;
  }
  d->FieldDesc = FieldDesc;
  d->Old = Old;
  d->ParamName = ParamName;
  d->ParamType = ParamType;
  d->ParamRef = ParamRef;
  d->SB = SB;
  d->StartPosition = StartPosition;
  d->EndPosition = EndPosition;
}

} // namespace bigcommerce
