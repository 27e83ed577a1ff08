// Parameter descriptors of a command: name, type codes, direction, size and the value, either one
// value or one item per row of an array execution, with large objects held as shared blobs and an
// optional encryption hook; beside them, the positions of the parameter markers in a statement.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "datamodel/blob.h"
#include "foundation/method_ref.h"
#include "foundation/object_list.h"
#include "foundation/string_builder.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TCRCommand;
class TCRConnection;
class TFieldDesc;
class TSharedObject;
class TBlob;

enum TParamDirection : uint8_t { pdUnknown, pdInput, pdOutput, pdInputOutput, pdResult };

// Encrypts `len` bytes at data of the given kind into dest and sets len to the result's length
// (0: keep the plain value).
using TEncryptValueHook = TMethodRef<Variant &, const void *, uint16_t, int32_t &>;

// The variant type word of a descriptor's array reference: a by-reference array of variants.
constexpr TVarType varParamArrayRef = varArray | varByRef | varVariant;
// The variant type word of an object reference.
constexpr TVarType varObjectRef = varByRef | varUnknown;

class TParamDesc : public TObject {
  BC_CLASS(TParamDesc, TObject)
public:
  TParamDesc() = default;
  ~TParamDesc() override;
  TParamDesc(const TParamDesc &) = delete;
  TParamDesc &operator=(const TParamDesc &) = delete;

  virtual void AllocValueArray();
  virtual void FreeValueArray();
  virtual bool GetItemNull(int index);
  virtual void SetItemNull(int index, bool value);
  virtual TSharedObject *GetItemObject(int index);
  virtual void SetItemObject(int index, TSharedObject *obj);
  virtual void GetItemValue(int index, Variant &value);
  virtual void SetItemValue(int index, const Variant &value);
  // Copies the name, type codes, direction, size and flags; not the value, precision, scale,
  // value count, objects or hook.
  virtual void Assign(const TParamDesc &source);
  virtual void Clear();
  virtual void *GetNativeValue() { return nullptr; }
  // The size bound the connection asks for (its property propParamSizeLimit).
  virtual int32_t GetSizeLimit(TCRConnection *connection);
  virtual void SetDataType(uint16_t value);
  virtual void SetSubDataType(uint16_t value) { SubDataType = value; }
  virtual void SetParamType(TParamDirection value) { ParamType = value; }
  virtual void SetValuesCount(int32_t value);
  virtual void SetSize(int32_t value);
  virtual void GetValue(Variant &value) const { value = Value; }
  virtual void SetValue(const Variant &value);
  // Takes over cell, a Variant holding an array of variants (allocated with new): one item per row.
  virtual void SetValueArr(Variant *cell);
  virtual void SetValueArrEx(Variant *cell) { SetValueArr(cell); }
  // The value of item index (the descriptor's own value while it holds at most one); raises
  // ERangeError "Array index out of range" for a bad index.
  virtual Variant *GetItemPtr(int index);
  virtual void CreateObject();
  virtual void ClearValue();
  virtual bool IsObjectDataType() const;
  virtual TSharedObject *GetObject() const;
  virtual void SetObject(TSharedObject *obj);
  virtual bool GetNull() const { return IsNull; }
  virtual void SetNull(bool value);
  virtual void SetAttribute1(bool value) { Attribute1 = value; }
  virtual bool GetAttribute2() const { return Attribute2; }
  virtual void SetAttribute2(bool value) { Attribute2 = value; }
  virtual bool Query1() const { return false; }
  virtual bool Query2() const { return false; }

  const std::string &GetName() const { return Name; }
  void SetName(const std::string &value) { Name = value; }
  uint16_t GetDataType() const { return DataType; }
  uint16_t GetSubDataType() const { return SubDataType; }
  TParamDirection GetParamType() const { return ParamType; }
  int32_t GetSize() const { return Size; }
  int32_t GetValuesCount() const { return ValuesCount; }
  int32_t GetPrecision() const { return Precision; }
  void SetPrecision(int32_t value) { Precision = value; }
  int32_t GetScale() const { return Scale; }
  void SetScale(int32_t value) { Scale = value; }
  bool GetAttribute1() const { return Attribute1; }
  bool GetConvertEOL() const { return ConvertEOL; }
  void SetConvertEOL(bool value) { ConvertEOL = value; }
  void SetEncryptHook(const TEncryptValueHook &hook) { EncryptHook = hook; }
  TCRCommand *GetOwner() const { return Owner; }
  void SetOwner(TCRCommand *value) { Owner = value; }

protected:
  bool HasValueArray() const { return Value.VType() == varParamArrayRef; }
  // Frees the array behind an array reference and empties Value.
  void ReleaseValueArray();
  void CheckIndex(int index) const;
  Variant EncryptValue(const Variant &value) const;
  TSharedObject *EncryptObject(TSharedObject *obj);

  TCRCommand *Owner = nullptr;
  std::string Name;
  uint16_t DataType = 0;
  uint16_t SubDataType = 0;
  TParamDirection ParamType = pdUnknown;
  int32_t Size = 0;
  int32_t Precision = 0;
  int32_t Scale = 0;
  Variant Value;
  bool IsNull = true;
  bool Attribute1 = true;
  bool ConvertEOL = false;
  bool Attribute2 = false;
  TSharedRef<TSharedObject> ValueObject;
  int32_t ValuesCount = 1;
  TEncryptValueHook EncryptHook;
  TSharedRef<TBlob> EncryptedBlob;
};

// The command's descriptors; deleting an item or clearing the list frees the descriptors.
class TParamDescs : public TCRObjectList {
  BC_CLASS(TParamDescs, TCRObjectList)
public:
  TParamDesc *GetItem(int index) const { return static_cast<TParamDesc *>(Items(index)); }
  // First descriptor whose name equals `name` with ASCII letters folded; -1 when none.
  int IndexOfName(const std::string &name) const;
  TParamDesc *FindParam(const std::string &name) const;
  // As FindParam; a missing name is an internal error.
  TParamDesc *ParamByName(const std::string &name) const;
};

// The descriptors of a list by name, matched as IndexOfName matches them (the first of equal names), for
// many lookups in time linear in their number: built on the first lookup, from the list as it then is.
class TParamNameIndex {
public:
  explicit TParamNameIndex(const TParamDescs &descs) : FDescs(descs) {}
  int Find(const std::string &name);

private:
  const TParamDescs &FDescs;
  bool FBuilt = false;
  std::unordered_map<std::string, int> FIndex;
};

// Where one parameter marker stands in a statement's text; positions count from 1 and the marker
// spans StartPosition to EndPosition - 1.
class TDAParamInfo : public TCollectionItem {
  BC_CLASS(TDAParamInfo, TCollectionItem)
public:
  TDAParamInfo() = default;

  TFieldDesc *FieldDesc = nullptr;
  bool Old = false;
  std::string ParamName;
  TParamDirection ParamType = pdUnknown;
  TParamDesc *ParamRef = nullptr;
  AnsiStringBuilder *SB = nullptr;
  int32_t StartPosition = 0;
  int32_t EndPosition = 0;

protected:
  void AssignTo(TPersistent *dest) const override;
};

class TDAParamsInfo : public TCollection {
  BC_CLASS(TDAParamsInfo, TCollection)
public:
  TDAParamsInfo() : TCollection(TDAParamInfo::ClassInfo()) {}
  TDAParamInfo *GetItem(int index) const { return static_cast<TDAParamInfo *>(Items(index)); }
  void SetItem(int index, const TDAParamInfo *item) { GetItem(index)->Assign(item); }
  TDAParamInfo *AddItem() { return static_cast<TDAParamInfo *>(Add()); }
};

} // namespace bigcommerce
