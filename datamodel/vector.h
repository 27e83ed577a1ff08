// Vector values: a fixed-dimension sequence of numbers of one element type, dense or sparse, kept in
// an element store of equal-sized little-endian elements (16-, 32- and 64-bit floats, signed and
// unsigned bytes, packed bits), with its bracketed text form, typed access by index, whole-array and
// sparse access, copying and comparison. Half floats are IEEE 754 binary16 patterns.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/shared_object.h"
#include "rtl/format_settings.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TCRVector;

uint16_t SingleToHalf(float value);
float HalfToSingle(uint16_t pattern);
// a > b for two half patterns; NaNs are never greater and the two zeros are equal.
bool HalfGreater(uint16_t a, uint16_t b);

using THalfVectorArray = std::vector<uint16_t>;
using TSingleVectorArray = std::vector<float>;
using TDoubleVectorArray = std::vector<double>;
using TShortIntVectorArray = std::vector<int8_t>;
using TByteVectorArray = std::vector<uint8_t>;
using TCRVectorIndexArray = std::vector<int32_t>;

struct TSparseItem {
  int32_t Index = 0;
  Variant Value;
};
using TSparseVectorArray = std::vector<TSparseItem>;

// The element store: Count elements of ElementSize bytes back to back.
class TCRVectorValue {
public:
  explicit TCRVectorValue(int32_t elementSize = 1) : ElementSize(elementSize) {}
  virtual ~TCRVectorValue() = default;
  TCRVectorValue(const TCRVectorValue &) = delete;
  TCRVectorValue &operator=(const TCRVectorValue &) = delete;

  // Resizes to count elements; new ones are zero, existing ones kept.
  virtual void SetCount(int32_t count);
  int32_t GetCount() const { return Count; }
  int32_t GetElementSize() const { return ElementSize; }
  // The address of element index; an index past the end first grows the store to index + 1.
  virtual uint8_t *GetItemPtr(int32_t index);
  int32_t EnsureCount(int32_t index);
  // The store's bytes; size must be a multiple of the element size ("Invalid bytes number").
  virtual void SetData(const void *buffer, int32_t size);
  // The number of bytes the elements take.
  virtual int32_t DataSize() const { return Count * ElementSize; }
  void CopyTo(TCRVectorValue &dest);
  // More elements is greater; then the first differing element decides.
  static int Compare(TCRVectorValue &a, TCRVectorValue &b);

  virtual std::string GetItemAsString(int32_t) { return std::string(); }
  virtual void SetItemAsString(int32_t, const std::string &) {}
  virtual Variant GetItemAsVariant(int32_t) { return Variant::Null(); }
  virtual void SetItemAsVariant(int32_t, const Variant &) {}
  virtual void Swap(int32_t i, int32_t j) = 0;
  virtual int CompareItem(TCRVectorValue &other, int32_t index) = 0;

  TCRVector *Owner = nullptr;

protected:
  std::vector<uint8_t> Data;
  int32_t Count = 0;
  int32_t ElementSize;
};

// A store of elements of type T with typed access.
template <class T> class TCRTypedVectorValue : public TCRVectorValue {
public:
  TCRTypedVectorValue() : TCRVectorValue(int32_t(sizeof(T))) {}
  T GetItem(int32_t index) {
    T v;
    std::memcpy(&v, GetItemPtr(index), sizeof v);
    return v;
  }
  void SetItem(int32_t index, T value) { std::memcpy(GetItemPtr(index), &value, sizeof value); }
  void GetAsArray(std::vector<T> &arr) {
    arr.resize(size_t(Count));
    if (Count > 0)
      std::memcpy(arr.data(), Data.data(), size_t(Count) * sizeof(T));
  }
  void SetAsArray(const std::vector<T> &arr) {
    SetCount(int32_t(arr.size()));
    if (!arr.empty())
      std::memcpy(Data.data(), arr.data(), arr.size() * sizeof(T));
  }
  void Swap(int32_t i, int32_t j) override {
    T a = GetItem(i), b = GetItem(j);
    SetItem(i, b);
    SetItem(j, a);
  }
};

class TCRHalfVectorValue : public TCRTypedVectorValue<uint16_t> {
public:
  float GetItemAsSingle(int32_t index) { return HalfToSingle(GetItem(index)); }
  void SetItemAsSingle(int32_t index, float value) { SetItem(index, SingleToHalf(value)); }
  std::string GetItemAsString(int32_t index) override;
  void SetItemAsString(int32_t index, const std::string &text) override;
  Variant GetItemAsVariant(int32_t index) override { return Variant(GetItem(index)); }
  void SetItemAsVariant(int32_t index, const Variant &value) override;
  int CompareItem(TCRVectorValue &other, int32_t index) override;
};

class TCRSingleVectorValue : public TCRTypedVectorValue<float> {
public:
  std::string GetItemAsString(int32_t index) override;
  void SetItemAsString(int32_t index, const std::string &text) override;
  Variant GetItemAsVariant(int32_t index) override { return Variant(GetItem(index)); }
  void SetItemAsVariant(int32_t index, const Variant &value) override {
    SetItem(index, float(value.AsDouble()));
  }
  int CompareItem(TCRVectorValue &other, int32_t index) override;
};

class TCRDoubleVectorValue : public TCRTypedVectorValue<double> {
public:
  std::string GetItemAsString(int32_t index) override;
  void SetItemAsString(int32_t index, const std::string &text) override;
  Variant GetItemAsVariant(int32_t index) override { return Variant(GetItem(index)); }
  void SetItemAsVariant(int32_t index, const Variant &value) override { SetItem(index, value.AsDouble()); }
  int CompareItem(TCRVectorValue &other, int32_t index) override;
};

class TCRShortIntVectorValue : public TCRTypedVectorValue<int8_t> {
public:
  std::string GetItemAsString(int32_t index) override { return std::to_string(GetItem(index)); }
  void SetItemAsString(int32_t index, const std::string &text) override;
  Variant GetItemAsVariant(int32_t index) override { return Variant(GetItem(index)); }
  void SetItemAsVariant(int32_t index, const Variant &value) override {
    SetItem(index, int8_t(value.AsInt64() & 0xFF));
  }
  int CompareItem(TCRVectorValue &other, int32_t index) override;
};

class TCRByteVectorValue : public TCRTypedVectorValue<uint8_t> {
public:
  std::string GetItemAsString(int32_t index) override { return std::to_string(GetItem(index)); }
  void SetItemAsString(int32_t index, const std::string &text) override;
  Variant GetItemAsVariant(int32_t index) override { return Variant(GetItem(index)); }
  void SetItemAsVariant(int32_t index, const Variant &value) override {
    SetItem(index, uint8_t(value.AsInt64() & 0xFF));
  }
  int CompareItem(TCRVectorValue &other, int32_t index) override;
};

// Bits packed eight to a byte, bit 0 the least significant; the count is a multiple of 8.
class TCRBitVectorValue : public TCRVectorValue {
public:
  TCRBitVectorValue() : TCRVectorValue(1) {}
  void SetCount(int32_t count) override;
  uint8_t *GetItemPtr(int32_t index) override;
  void SetData(const void *buffer, int32_t size) override;
  int32_t DataSize() const override { return ByteCount; }
  bool GetItem(int32_t index);
  void SetItem(int32_t index, bool value);
  void GetAsArray(TByteVectorArray &arr);
  void SetAsArray(const TByteVectorArray &arr);
  std::string GetItemAsString(int32_t index) override { return GetItem(index) ? "1" : "0"; }
  void SetItemAsString(int32_t index, const std::string &text) override;
  Variant GetItemAsVariant(int32_t index) override { return Variant(uint8_t(GetItem(index) ? 1 : 0)); }
  void SetItemAsVariant(int32_t index, const Variant &value) override {
    SetItem(index, (value.AsInt64() & 0xFF) == 1);
  }
  void Swap(int32_t i, int32_t j) override;
  int CompareItem(TCRVectorValue &other, int32_t index) override;
  int32_t GetByteCount() const { return ByteCount; }

private:
  int32_t ByteCount = 0;
};

class TCRVector : public TSharedObject {
  BC_CLASS(TCRVector, TSharedObject)
public:
  TCRVector(uint16_t dataType, int32_t dimension);

  static bool IsSparseDataType(uint16_t dataType) { return dataType >= 49 && dataType <= 54; }
  static std::string GetElementTypeName(uint16_t dataType);
  static int32_t GetMaxDimension() { return 65535; }

  uint16_t GetDataType() const { return DataType; }
  bool GetIsSparse() const { return IsSparse; }
  int32_t GetDimension() const { return Dimension; }
  void SetDimension(int32_t value);
  int32_t GetCount() const { return Values->GetCount(); }
  void Clear();
  virtual bool GetIsNull() const { return Values->GetCount() == 0; }
  virtual void SetIsNull(bool) { Clear(); }
  void BeginUpdate() { Updating = true; }
  void EndUpdate();

  uint16_t GetItemAsHalf(int32_t index);
  void SetItemAsHalf(int32_t index, uint16_t value);
  float GetItemAsSingle(int32_t index);
  void SetItemAsSingle(int32_t index, float value);
  double GetItemAsDouble(int32_t index);
  void SetItemAsDouble(int32_t index, double value);
  int8_t GetItemAsShortInt(int32_t index);
  void SetItemAsShortInt(int32_t index, int8_t value);
  uint8_t GetItemAsByte(int32_t index);
  void SetItemAsByte(int32_t index, uint8_t value);
  bool GetItemAsBit(int32_t index);
  void SetItemAsBit(int32_t index, bool value);
  Variant GetItemAsVariant(int32_t index);
  void SetItemAsVariant(int32_t index, const Variant &value);

  THalfVectorArray GetAsHalfArray();
  TSingleVectorArray GetAsSingleArray();
  TDoubleVectorArray GetAsDoubleArray();
  TShortIntVectorArray GetAsShortIntArray();
  TByteVectorArray GetAsByteArray();
  TByteVectorArray GetAsBitArray();
  void SetAsHalfArray(const THalfVectorArray &arr);
  void SetAsSingleArray(const TSingleVectorArray &arr);
  void SetAsDoubleArray(const TDoubleVectorArray &arr);
  void SetAsShortIntArray(const TShortIntVectorArray &arr);
  void SetAsByteArray(const TByteVectorArray &arr);
  void SetAsBitArray(const TByteVectorArray &arr);
  TSparseVectorArray GetAsSparseArray();
  void SetAsSparseArray(const TSparseVectorArray &arr);
  const TCRVectorIndexArray &GetSparseIndexes() const { return SparseIndexes; }

  virtual std::string GetAsString();
  virtual void SetAsString(const std::string &text);
  // Finds the item list of a text form; positions count from 1 (0: not found).
  void CountTextItems(const std::string &text, int32_t &start, int32_t &stop, int32_t &count,
                      int32_t &items) const;
  virtual void SetItemAsString(int32_t position, const std::string &text);
  virtual void Assign(TCRVector &source);
  virtual int Compare(TCRVector &other);
  void SetData(const void *buffer, int32_t size);
  void GetData(const void *&buffer, int32_t &size);

  TCRVectorValue &GetValues() const { return *Values; }
  const TFormatSettings &GetFormatSettings() const { return FormatSettings; }
  int32_t Precision = 0;
  int32_t LowIndex = 1;
  char OpenChar = '[';
  char CloseChar = ']';
  char SeparatorChar = ',';

protected:
  ~TCRVector() override;

private:
  void CheckType(std::initializer_list<uint16_t> allowed) const;
  void CheckIndex(int32_t index) const;
  void CheckDense() const;
  // The storage position of an index: dense directly, sparse by binary search (-1 when absent).
  int32_t ReadPosition(int32_t index) const;
  // The storage position to write an index to; a new sparse element is appended.
  int32_t WritePosition(int32_t index, bool &appended);
  void AfterWrite(bool appended);
  // Typed access: the type and index checks, then read(position) or write(position).
  template <class F> auto ReadAt(std::initializer_list<uint16_t> allowed, int32_t index, F read);
  template <class F> void WriteAt(std::initializer_list<uint16_t> allowed, int32_t index, F write);
  bool IsHalf() const;
  // Position of the index among the sorted sparse indexes, or -(insertion position + 1).
  int32_t FindSparse(int32_t index) const;
  void SortSparse(int32_t lo, int32_t hi);
  template <class Store> Store &As() const { return static_cast<Store &>(*Values); }

  uint16_t DataType;
  bool IsSparse;
  int32_t Dimension = 0;
  bool Updating = false;
  TFormatSettings FormatSettings;
  std::unique_ptr<TCRVectorValue> Values;
  TCRVectorIndexArray SparseIndexes;
};

// The class the record store uses for vector values.
class TInternalVector : public TCRVector {
  BC_CLASS(TInternalVector, TCRVector)
public:
  using TCRVector::TCRVector;

protected:
  ~TInternalVector() override = default;
};

} // namespace bigcommerce
