// Field descriptors: everything the record store knows about one field of a result (names, data
// type code, slot, flags, place in an object value's attribute tree), and the owning list of them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/shared_object.h"
#include "rtl/classes.h"

namespace bigcommerce {

class TData;
class TObjectType;

enum TFieldDescKind { fdkData, fdkCached, fdkCalculated, fdkInternalCalc };

class TFieldDesc : public TObject {
  BC_CLASS(TFieldDesc, TObject)

public:
  explicit TFieldDesc(TData *owner);
  virtual ~TFieldDesc();
  TFieldDesc(const TFieldDesc &) = delete;
  TFieldDesc &operator=(const TFieldDesc &) = delete;

  virtual uint16_t GetLength() const { return Length; }
  virtual uint16_t GetDataType() const { return DataType; }
  // Stores the code and caches the owner's five type-group answers for it.
  virtual void SetDataType(uint16_t value);
  virtual void SetSubDataType(uint16_t value) { SubDataType = value; }
  // A new descriptor of the same class for another owner.
  virtual std::unique_ptr<TFieldDesc> Create(TData *owner) const;
  virtual void Assign(const TFieldDesc &source);

  void SetObjectType(TObjectType *value);
  TObjectType *GetObjectType() const { return ObjectType.get(); }
  void SetParentField(TFieldDesc *value) {
    ParentField = value;
    HasParent = value != nullptr;
  }
  TData *GetOwner() const { return Owner; }

  uint16_t DataType = 0;
  uint16_t SubDataType = 0;
  TFieldDesc *ParentField = nullptr;
  void *Constraint = nullptr; // value constraint, not owned; unset in this system
  std::string Name;
  std::string ActualName;
  uint16_t Length = 0;
  uint16_t Scale = 0;
  uint16_t FieldNo = 0;
  int32_t ActualFieldNo = -1;
  int32_t Size = 0;
  int32_t Offset = 0;
  int32_t DataOffset = 0;
  bool Required = false;
  bool ReadOnly = false;
  bool IsKey = false;
  bool Fixed = false;
  bool Hidden = false;
  bool DuplicateName = false;
  TFieldDescKind FieldDescKind = fdkData;
  bool IsAutoIncrement = false;
  bool IsBlob = false;
  bool IsComplex = false;
  bool IsSharedObject = false;
  bool IsPointer = false;
  bool IsLengthPrefixed = false;
  bool HasParent = false;

private:
  TData *Owner;
  TSharedRef<TObjectType> ObjectType;
};

// The owning list of a data's descriptors, in the order of the result's columns.
class TFieldDescs {
public:
  int Count() const { return int(Items.size()); }
  TFieldDesc *GetItem(int index) const { return Items.at(size_t(index)).get(); }
  TFieldDesc *operator[](int index) const { return GetItem(index); }
  int Add(std::unique_ptr<TFieldDesc> item);
  int IndexOf(const TFieldDesc *item) const;
  void Delete(int index) { Items.erase(Items.begin() + index); }
  void Clear() { Items.clear(); }
  // Top-level names first, then child names and column names; without regard to case.
  TFieldDesc *FindField(const std::string &name) const;
  TFieldDesc *FieldByName(const std::string &name) const;
  TFieldDesc *FindFieldByActualNo(int32_t no) const;

private:
  std::vector<std::unique_ptr<TFieldDesc>> Items;
};

// Sort order of the unique-name pass: by name without regard to case, equal names by FieldNo; both
// descriptors of an equal pair are marked as DuplicateName.
int CompareFieldDescsByName(TFieldDesc *a, TFieldDesc *b);

} // namespace bigcommerce
