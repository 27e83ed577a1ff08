// The record store's data: owner of the field descriptors, of the record layout (data area,
// null indicators, calculated area) and of the string heap that keeps out-of-record values.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "datamodel/data_types.h"
#include "datamodel/field_desc.h"

namespace bigcommerce {

class TStringHeap;
class TObjectType;

class TData {
public:
  TData();
  virtual ~TData();
  TData(const TData &) = delete;
  TData &operator=(const TData &) = delete;

  // Slot bytes of a value of the given code and length.
  virtual int32_t GetFieldDataSize(uint16_t dataType, uint16_t length) const;

  // Type groups; the shared-object and pointer answers are built on the others, so a descendant
  // that widens the complex group widens both with it.
  virtual bool IsBlobDataType(uint16_t dataType) const;
  virtual bool IsComplexDataType(uint16_t dataType) const;
  virtual bool IsSharedObjectDataType(uint16_t dataType) const;
  virtual bool IsPointerDataType(uint16_t dataType) const;
  virtual bool IsLengthPrefixedDataType(uint16_t dataType) const;

  // Lays out the data area and the indicators: DataSize and RecordSize.
  virtual void InitRecordSize();
  // Lays out the calculated fields behind RecordSize: CalcDataSize and CalcRecordSize.
  void InitCalcFieldsLayout();
  virtual int32_t GetIndicatorItemSize() const { return 1; }
  int32_t GetIndicatorSize() const { return FieldDescs.Count() * GetIndicatorItemSize(); }

  void AllocRecBuf(void *&recBuf) const;
  void FreeRecBuf(void *recBuf) const;

  // A new descriptor of the data's descriptor class.
  virtual std::unique_ptr<TFieldDesc> CreateFieldDesc();
  // Child descriptors for the attributes of an object type (for descendants that have object types).
  void CreateObjectFields(TObjectType *objectType, TFieldDesc *parent);
  virtual std::string GetArrayItemName(int index) const { return "[" + std::to_string(index) + "]"; }
  // Gives every top-level descriptor a unique name: equal names become name_1, name_2, ...
  void MakeUniqueFieldNames();

  TFieldDesc *FindField(const std::string &name) const { return FieldDescs.FindField(name); }
  TFieldDescs &GetFields() { return FieldDescs; }
  const TFieldDescs &GetFields() const { return FieldDescs; }
  TStringHeap &GetStringHeap() { return *StringHeap; }

  int32_t DataSize = 0;
  int32_t RecordSize = 0;
  int32_t CalcDataSize = 0;
  int32_t CalcRecordSize = 0;
  bool SingleArrayItem = false;

  // Items per array attribute when children are made for an array type.
  static constexpr int MaxArrayItem = 100;

protected:
  TFieldDescs FieldDescs;
  std::unique_ptr<TStringHeap> StringHeap;
};

} // namespace bigcommerce
