// Nullable wrappers, the serialised list, the date-time text, and the published properties of the
// wrappers.
#include "messaging/json_serializable.h"

#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Setting the same state again does nothing, so Clear is not called twice.
void TNullable::SetIsNull(bool value) {
  if (value == IsNull)
    return;
  IsNull = value;
  if (!IsNull)
    Clear();
}

// The base has no value to reset, so a wrapper made non-null through SetIsNull must override Clear
// or this raises EAbstractError.
void TNullable::Clear() {
  throw EAbstractError("Abstract Error");
}

// For this class GetIsNull reads only the array, so the IsNull field set here does not change what
// GetIsNull answers.
void TIntArrNullable::AssignFrom(const TIntArrNullable *source) {
  if (!source) {
    IsNull = true;
    return;
  }
  IsNull = source->IsNull;
  Value = source->Value;
}

// at() raises std::out_of_range for a bad index before anything is removed; the item leaves the
// list before Notify may free it.
void TSerializedList::Delete(int index) {
  TSerializedObject *item = Items.at(static_cast<size_t>(index));
  Items.erase(Items.begin() + index);
  Notify(item);
}

// Swapping first leaves Items empty while the old items are freed.
void TSerializedList::Clear() {
  std::vector<TSerializedObject *> items;
  items.swap(Items);
  for (TSerializedObject *item : items)
    Notify(item);
}

// The format settings are a copy, so the process-wide settings stay untouched.
std::string DateTimeToJSONText(TDateTime value) {
  // The time separator is fixed to ":" so the text stays ISO 8601 whatever the process settings.
  TFormatSettings fs = DefaultFormatSettings();
  fs.TimeSeparator = ':';
  return FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss\".000\"", value, fs);
}

// Copy positions are 1-based: field(6, 2) takes characters 6 and 7.
TDateTime JSONTextToDateTime(const std::string &text) {
  if (text.empty())
    return 0.0;
  auto field = [&](ptrdiff_t from, ptrdiff_t count) { return StrToInt(Copy(text, from, count)); };
  int year = field(1, 4), month = field(6, 2), day = field(9, 2);
  int hour = field(12, 2), minute = field(15, 2), second = field(18, 2);
  TDateTime date = EncodeDate(year, month, day);
  TDateTime time = EncodeTime(hour, minute, second, 0);
  // TDateTime counts the time fraction away from zero for days before the epoch, so for date -1
  // with time 0.25 the sum must be -1.25, not -0.75.
  return date >= 0 ? date + time : date - time;
}

namespace {

// The property kind is chosen from T at compile time; every T that is neither int64_t, bool nor
// std::string, here double and TDateTime, falls into the float branch. Setters go through
// SetValue, so writing the property makes the wrapper non-null.
template <class W, class T> TPropInfo NullableValue(const char *typeName) {
  TPropInfo p{"Value", tkUnknown, typeName};
  if constexpr (std::is_same_v<T, int64_t>) {
    p.Kind = tkInt64;
    p.GetOrdinal = [](TObject *o) -> int64_t { return static_cast<W *>(o)->Value; };
    p.SetOrdinal = [](TObject *o, int64_t v) { static_cast<W *>(o)->SetValue(v); };
  } else if constexpr (std::is_same_v<T, bool>) {
    p.Kind = tkEnumeration;
    p.EnumNames = {"False", "True"};
    p.GetOrdinal = [](TObject *o) -> int64_t { return static_cast<W *>(o)->Value ? 1 : 0; };
    p.SetOrdinal = [](TObject *o, int64_t v) { static_cast<W *>(o)->SetValue(v != 0); };
  } else if constexpr (std::is_same_v<T, std::string>) {
    p.Kind = tkLString;
    p.GetString = [](TObject *o) { return static_cast<W *>(o)->Value; };
    p.SetString = [](TObject *o, const std::string &v) { static_cast<W *>(o)->SetValue(v); };
  } else {
    p.Kind = tkFloat;
    p.GetFloat = [](TObject *o) { return static_cast<W *>(o)->Value; };
    p.SetFloat = [](TObject *o, double v) { static_cast<W *>(o)->SetValue(v); };
  }
  return p;
}

// IsNull is registered once on TNullable and serves every wrapper; each wrapper class gets only
// its own Value property.
void RegisterNullables() {
  TPropInfo isNull{"IsNull", tkEnumeration, "Boolean"};
  isNull.EnumNames = {"False", "True"};
  isNull.GetOrdinal = [](TObject *o) -> int64_t { return static_cast<TNullable *>(o)->GetIsNull() ? 1 : 0; };
  isNull.SetOrdinal = [](TObject *o, int64_t v) { static_cast<TNullable *>(o)->SetIsNull(v != 0); };
  RegisterPublishedProperties(TNullable::ClassInfo(), {isNull});
  RegisterPublishedProperties(IntegerNullable::ClassInfo(),
                              {NullableValue<IntegerNullable, int64_t>("Int64")});
  RegisterPublishedProperties(DoubleNullable::ClassInfo(), {NullableValue<DoubleNullable, double>("Double")});
  RegisterPublishedProperties(BooleanNullable::ClassInfo(),
                              {NullableValue<BooleanNullable, bool>("Boolean")});
  RegisterPublishedProperties(StringNullable::ClassInfo(),
                              {NullableValue<StringNullable, std::string>("string")});
  RegisterPublishedProperties(DateTimeNullable::ClassInfo(),
                              {NullableValue<DateTimeNullable, TDateTime>("TDateTime")});
  RegisterPublishedProperties(TIntArrNullable::ClassInfo(),
                              {props::DynArrayField<TIntArrNullable, int32_t>(
                                  "Value", &TIntArrNullable::Value, "TIntArr", "Integer")});
}

} // namespace

// The function-local static runs RegisterNullables once even with concurrent callers; if
// registration throws, the next call tries again.
void EnsureSerializableTypes() {
  static const bool registered = (RegisterNullables(), true);
  (void)registered;
}

} // namespace bigcommerce
