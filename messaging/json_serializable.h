// The types plain objects are mapped to JSON with: nullable wrappers (a typed value that may be
// absent or null), the base of serialisable objects, the owning list of one item class, and the
// date-time text both object mappers share.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "messaging/published_properties.h"

namespace bigcommerce {

class TNullable : public TObject {
  BC_CLASS(TNullable, TObject)
public:
  TNullable() = default;
  virtual bool GetIsNull() const { return IsNull; }
  // Making a null wrapper non-null clears its value first; making it null keeps the value.
  void SetIsNull(bool value);
  // Resets the value to its empty state.
  virtual void Clear();

  bool IsNull = true;
};

// The wrappers with a scalar Value: SetValue makes a null wrapper hold the value.
template <class T> class TValueNullable : public TNullable {
public:
  void SetValue(const T &v) {
    if (GetIsNull() || Value != v) {
      SetIsNull(false);
      Value = v;
    }
  }
  void Clear() override { Value = T(); }
  // From nullptr: null with the value kept; otherwise the source's state and value.
  void AssignFrom(const TValueNullable *source) {
    if (!source) {
      IsNull = true;
      return;
    }
    IsNull = source->IsNull;
    Value = source->Value;
  }
  T Value{};
};

#define BC_NULLABLE(Name, T)                                                                                 \
  class Name : public TValueNullable<T> {                                                                    \
    BC_CLASS(Name, TNullable)                                                                                \
  };
BC_NULLABLE(IntegerNullable, int64_t)
BC_NULLABLE(DoubleNullable, double)
BC_NULLABLE(BooleanNullable, bool)
BC_NULLABLE(StringNullable, std::string)
BC_NULLABLE(DateTimeNullable, TDateTime)
#undef BC_NULLABLE

using TIntArr = DynArray<int32_t>;

// Null exactly when its array is empty.
class TIntArrNullable : public TNullable {
  BC_CLASS(TIntArrNullable, TNullable)
public:
  bool GetIsNull() const override { return Value.empty(); }
  void Clear() override { Value = TIntArr(); }
  void AssignFrom(const TIntArrNullable *source);
  TIntArr Value;
};

class TSerializedObject : public TObject {
  BC_CLASS(TSerializedObject, TObject)
public:
  TSerializedObject() = default;
};

// A list of serialised objects of one item class; an owning list frees the items it loses.
class TSerializedList : public TObject {
  BC_CLASS(TSerializedList, TObject)
public:
  TSerializedList() = default;
  explicit TSerializedList(const TClass *itemClass) : ItemClass(itemClass) {}
  ~TSerializedList() override { Clear(); }
  TSerializedList(const TSerializedList &) = delete;
  TSerializedList &operator=(const TSerializedList &) = delete;

  int Count() const { return static_cast<int>(Items.size()); }
  TSerializedObject *Get(int index) const { return Items.at(static_cast<size_t>(index)); }
  void Add(std::unique_ptr<TSerializedObject> item) { Items.push_back(item.release()); }
  void Delete(int index);
  void Clear();

  bool OwnsObjects = true;
  const TClass *ItemClass = TSerializedObject::ClassInfo();

private:
  void Notify(TSerializedObject *item) {
    if (OwnsObjects)
      std::unique_ptr<TSerializedObject> drop(item);
  }
  std::vector<TSerializedObject *> Items;
};

// Registers the published properties of the wrappers (once; the object mappers call it).
void EnsureSerializableTypes();

// 'yyyy-mm-dd"T"hh:nn:ss.000': the milliseconds are not written.
std::string DateTimeToJSONText(TDateTime value);
// Fields at fixed places (year 1-4, month 6-7, day 9-10, hour 12-13, minute 15-16, second 18-19);
// the rest (fractions, zones) is ignored. Raises EConvertError for a field that is not a number or
// out of range; an empty text is 0.
TDateTime JSONTextToDateTime(const std::string &text);

} // namespace bigcommerce
