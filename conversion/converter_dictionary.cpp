// Converter hash tables: hashing, probing, growth and the two kinds of entries.
#include "conversion/converter_dictionary.h"

#include "conversion/db_type_infos.h"

namespace bigcommerce {

namespace {

const char *const SListCapacityError = "List capacity out of bounds";
const char *const SDuplicateError = "List does not allow duplicates";

bool InRange(int32_t value, int32_t min, int32_t max) {
  // A value of -1 always matches. For example, 5000 is in [4001, -1] but not in [0, 4000].
  if (value == -1)
    return true;
  return (min == -1 || min <= value) && (max == -1 || max >= value);
}

} // namespace

int32_t ConverterKeyHash(uint16_t a, uint16_t b) {
  uint32_t A = a, B = b;
  // The pair (0, 0) is given a fixed value instead of the shifted mix.
  uint32_t h = (A == 0 && B == 0) ? 42u : (A ^ B ^ (B << 3) ^ (A << 6) ^ (B << 9) ^ (A << 12));
  // The shifts reach at most bit 28, so h stays below 2^28. Adding 1 therefore gives a result from
  // 1 up to 2^28 and never 0, which is the hash that marks an empty slot. For example, (0, 0)
  // yields 43.
  return static_cast<int32_t>(((h & 0x7FFFFFFFu) + 1u) & 0x7FFFFFFFu);
}

TConverterDictionary::TConverterDictionary(int32_t capacity) {
  if (capacity < 0)
    throw EDataTypeMappingError(SListCapacityError);
  SetCapacity(capacity);
}

void TConverterDictionary::SetCapacity(int32_t capacity) {
  if (capacity == GetCapacity())
    return;
  // Zero empties a filled table; any other request must still hold every entry.
  if (capacity == 0) {
    Clear();
    return;
  }
  if (capacity < Count)
    throw EDataTypeMappingError(SListCapacityError);
  // The size is the smallest power of two that is at least 4 and at least the requested capacity.
  // It is doubled again when the capacity exceeds three quarters of that size: a request for 7
  // gives 8, then 16, while a request for 6 stays at 8.
  int32_t size = 4;
  while (size < capacity)
    size *= 2;
  if (size / 2 + size / 4 < capacity)
    size *= 2;
  Rehash(size);
}

void TConverterDictionary::Clear() {
  // Clear frees the converter of each occupied slot. After the table is emptied, the next Add
  // grows it to 4.
  for (auto &item : Items)
    if (item.Hash != 0)
      FreeConverter(item.Converter);
  Items.clear();
  Count = 0;
  GrowThreshold = 0;
}

void TConverterDictionary::Grow() {
  Rehash(Items.empty() ? 4 : GetCapacity() * 2);
}

void TConverterDictionary::Rehash(int32_t newCapacity) {
  // Only the pointers move: each converter is reinserted by its stored hash, Count is unchanged,
  // and the threshold keeps the table at most half full.
  std::vector<TConverterDictionaryItem> old = std::move(Items);
  Items.assign(newCapacity, TConverterDictionaryItem{});
  GrowThreshold = newCapacity / 2;
  for (const auto &item : old)
    if (item.Hash != 0)
      Items[~FindFreeSlot(item.Hash)] = item;
}

int32_t TConverterDictionary::FindFreeSlot(int32_t hash) const {
  // The matcher never accepts, so Probe returns the complement of the first empty slot, and
  // callers undo it with ~.
  return Probe(hash, [](void *) { return false; });
}

void TConverterDictionary::StoreAt(int32_t emptySlot, int32_t hash, void *converter) {
  Items[~emptySlot] = TConverterDictionaryItem{hash, converter};
  ++Count;
}

void TFetchConverterDictionary::Add(std::unique_ptr<TFetchConverter> c) {
  // The table grows before the lookup because a rehash would invalidate the slot that the lookup
  // returns.
  if (Count >= GrowThreshold)
    Grow();
  int32_t slot =
      IndexOfRule(c->DBType, c->DBLengthMin, c->DBLengthMax, c->DBScaleMin, c->DBScaleMax, c->FieldType);
  // Only a rule with the same pair and identical ranges is a duplicate, so overlapping ranges are
  // allowed. When this raises, the unique_ptr still owns c and frees it.
  if (slot >= 0)
    throw EDataTypeMappingError(SDuplicateError);
  int32_t hash = ConverterKeyHash(c->DBType, c->FieldType);
  StoreAt(slot, hash, c.release());
}

int32_t TFetchConverterDictionary::IndexOfRule(uint16_t dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                                               int32_t dbScaleMin, int32_t dbScaleMax,
                                               uint16_t fieldType) const {
  return Probe(ConverterKeyHash(dbType, fieldType), [&](void *p) {
    auto *c = static_cast<TFetchConverter *>(p);
    // All bounds must be exactly equal, unlike IndexOf, which checks range membership.
    return c->DBType == dbType && c->FieldType == fieldType && c->DBLengthMin == dbLengthMin &&
           c->DBLengthMax == dbLengthMax && c->DBScaleMin == dbScaleMin && c->DBScaleMax == dbScaleMax;
  });
}

int32_t TFetchConverterDictionary::IndexOf(uint16_t dbType, int32_t dbLength, int32_t dbScale,
                                           uint16_t fieldType) const {
  // This returns the first rule on the probe path whose ranges contain both the length and the
  // scale.
  return Probe(ConverterKeyHash(dbType, fieldType), [&](void *p) {
    auto *c = static_cast<TFetchConverter *>(p);
    return c->DBType == dbType && c->FieldType == fieldType &&
           InRange(dbLength, c->DBLengthMin, c->DBLengthMax) &&
           InRange(dbScale, c->DBScaleMin, c->DBScaleMax);
  });
}

TFetchConverter *TFetchConverterDictionary::Find(uint16_t dbType, int32_t dbLength, int32_t dbScale,
                                                 uint16_t fieldType) const {
  int32_t i = IndexOf(dbType, dbLength, dbScale, fieldType);
  return i >= 0 ? static_cast<TFetchConverter *>(Items[i].Converter) : nullptr;
}

void TOnDemandConverterDictionary::Add(std::unique_ptr<TOnDemandConverter> c) {
  if (Count >= GrowThreshold)
    Grow();
  int32_t slot = IndexOf(c->SourceType, c->DestType);
  // For on-demand converters, the type pair alone makes a duplicate.
  if (slot >= 0)
    throw EDataTypeMappingError(SDuplicateError);
  int32_t hash = ConverterKeyHash(c->SourceType, c->DestType);
  StoreAt(slot, hash, c.release());
}

int32_t TOnDemandConverterDictionary::IndexOf(uint16_t sourceType, uint16_t destType) const {
  return Probe(ConverterKeyHash(sourceType, destType), [&](void *p) {
    auto *c = static_cast<TOnDemandConverter *>(p);
    return c->SourceType == sourceType && c->DestType == destType;
  });
}

TOnDemandConverter *TOnDemandConverterDictionary::Find(uint16_t sourceType, uint16_t destType) const {
  int32_t i = IndexOf(sourceType, destType);
  return i >= 0 ? static_cast<TOnDemandConverter *>(Items[i].Converter) : nullptr;
}

void TOnDemandConverterDictionary::CloneWithSource(uint16_t sourceType, uint16_t destType,
                                                   uint16_t newSourceType) {
  // A missing pair makes this a no-op. Add raises if the new pair already exists.
  if (TOnDemandConverter *c = Find(sourceType, destType)) {
    auto copy = c->Clone();
    copy->SourceType = newSourceType;
    Add(std::move(copy));
  }
}

void TOnDemandConverterDictionary::CloneWithDest(uint16_t sourceType, uint16_t destType,
                                                 uint16_t newDestType) {
  if (TOnDemandConverter *c = Find(sourceType, destType)) {
    auto copy = c->Clone();
    copy->DestType = newDestType;
    Add(std::move(copy));
  }
}

void TOnDemandConverterDictionary::CloneType(uint16_t dataType, uint16_t newDataType) {
  // The copies are collected first because Add can grow and rehash Items, which would disturb the
  // loop over them.
  std::vector<std::unique_ptr<TOnDemandConverter>> copies;
  for (const auto &item : Items) {
    if (item.Hash == 0)
      continue;
    auto *c = static_cast<TOnDemandConverter *>(item.Converter);
    if (c->SourceType != dataType && c->DestType != dataType)
      continue;
    auto copy = c->Clone();
    // A converter whose source and destination are both dataType gets only its source replaced.
    // For example, CloneType(A, B) turns A→A into B→A.
    if (copy->SourceType == dataType)
      copy->SourceType = newDataType;
    else
      copy->DestType = newDataType;
    copies.push_back(std::move(copy));
  }
  for (auto &copy : copies)
    Add(std::move(copy));
}

} // namespace bigcommerce
