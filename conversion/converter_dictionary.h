// Hash tables of the converter registry: open addressing over a power-of-two array, linear probing
// with wrap-around, a stored 31-bit hash per slot, growth at half full, owning their entries.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "conversion/convert_info.h"

namespace bigcommerce {

// For a database type, a range of lengths and scales and the field type a rule asks for: the type in
// which the fetched column is stored.
class TFetchConverter {
public:
  uint16_t DBType = 0;
  int32_t DBLengthMin = -1, DBLengthMax = -1, DBScaleMin = -1, DBScaleMax = -1;
  uint16_t FieldType = 0;
  uint16_t DataType = 0;
  TConvertProc ConvertProc = nullptr;
  TCalcSizeFunc SizeProc = nullptr;
};

// For a pair of data type codes: the converters both ways and the size functions of the mapped field.
class TOnDemandConverter {
public:
  uint16_t SourceType = 0, DestType = 0;
  TCalcSizeFunc CalcLengthFunc = nullptr;
  TCalcSizeFunc CalcScaleFunc = nullptr;
  TConvertProc GetDataProc = nullptr;
  TConvertProc PutDataProc = nullptr;
  std::unique_ptr<TOnDemandConverter> Clone() const { return std::make_unique<TOnDemandConverter>(*this); }
};

// Stored hash of a key of two 16-bit codes: between 1 and 2^31-1, never 0 (0 marks an empty slot).
int32_t ConverterKeyHash(uint16_t a, uint16_t b);

class TConverterDictionary {
public:
  struct TConverterDictionaryItem {
    int32_t Hash = 0;
    void *Converter = nullptr;
  };

  TConverterDictionary() : TConverterDictionary(0) {}
  explicit TConverterDictionary(int32_t capacity);
  virtual ~TConverterDictionary() = default; // subclasses clear, they know the entry type
  TConverterDictionary(const TConverterDictionary &) = delete;
  TConverterDictionary &operator=(const TConverterDictionary &) = delete;

  int32_t GetCapacity() const { return static_cast<int32_t>(Items.size()); }
  int32_t GetCount() const { return Count; }
  int32_t GetGrowThreshold() const { return GrowThreshold; }
  void SetCapacity(int32_t capacity);
  void Clear();

protected:
  virtual void FreeConverter(void *converter) = 0;
  void Grow();
  virtual void Rehash(int32_t newCapacity);
  int32_t FindFreeSlot(int32_t hash) const;
  // Probes from the key's home slot; `matches` decides on a used slot with the same stored hash.
  template <class Match> int32_t Probe(int32_t hash, Match matches) const {
    if (Items.empty())
      return INT32_MIN;
    int32_t mask = GetCapacity() - 1;
    for (int32_t i = hash & mask;; i = (i + 1) & mask) {
      const TConverterDictionaryItem &item = Items[i];
      if (item.Hash == 0)
        return ~i;
      if (item.Hash == hash && matches(item.Converter))
        return i;
    }
  }
  void StoreAt(int32_t emptySlot, int32_t hash, void *converter);

  std::vector<TConverterDictionaryItem> Items;
  int32_t Count = 0;
  int32_t GrowThreshold = 0;
};

class TFetchConverterDictionary : public TConverterDictionary {
public:
  using TConverterDictionary::TConverterDictionary;
  ~TFetchConverterDictionary() override { Clear(); }
  // Takes ownership; a converter equal in all six key fields to a present one raises.
  void Add(std::unique_ptr<TFetchConverter> converter);
  int32_t IndexOfRule(uint16_t dbType, int32_t dbLengthMin, int32_t dbLengthMax, int32_t dbScaleMin,
                      int32_t dbScaleMax, uint16_t fieldType) const;
  int32_t IndexOf(uint16_t dbType, int32_t dbLength, int32_t dbScale, uint16_t fieldType) const;
  TFetchConverter *Find(uint16_t dbType, int32_t dbLength, int32_t dbScale, uint16_t fieldType) const;

protected:
  void FreeConverter(void *converter) override { delete static_cast<TFetchConverter *>(converter); }
};

class TOnDemandConverterDictionary : public TConverterDictionary {
public:
  using TConverterDictionary::TConverterDictionary;
  ~TOnDemandConverterDictionary() override { Clear(); }
  void Add(std::unique_ptr<TOnDemandConverter> converter);
  int32_t IndexOf(uint16_t sourceType, uint16_t destType) const;
  TOnDemandConverter *Find(uint16_t sourceType, uint16_t destType) const;
  void CloneWithSource(uint16_t sourceType, uint16_t destType, uint16_t newSourceType);
  void CloneWithDest(uint16_t sourceType, uint16_t destType, uint16_t newDestType);
  void CloneType(uint16_t dataType, uint16_t newDataType);

protected:
  void FreeConverter(void *converter) override { delete static_cast<TOnDemandConverter *>(converter); }
};

} // namespace bigcommerce
