// Object deserializers: property setters, the JSON text form and the value-tree form.
#include "messaging/object_deserializer.h"

#include "foundation/framework_exceptions.h"
#include "rtl/format.h"
#include "rtl/lists.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Only descendants of these four classes can be built. CreateInstance rejects any other class with
// JSONException, and CreateObjectProperty rejects it through InternalError.
bool Creatable(const TClass *cls) {
  return cls->InheritsFrom(TComponent::ClassInfo()) || cls->InheritsFrom(TCollectionItem::ClassInfo()) ||
         cls->InheritsFrom(TSerializedObject::ClassInfo()) || cls->InheritsFrom(TNullable::ClassInfo());
}

// Reached when a property class is not creatable, when a list property is neither a collection nor
// a serialized list, or when a tag or value has no handling.
[[noreturn]] void InternalError() {
  throw JSONException("JSON deserializer internal error");
}

// The text of a string value (numbers and decimals are string values holding their text).
std::string TextOf(const TCRJSONString *s) {
  // This calls the TCRJSONString version directly rather than the virtual one, so a descendant's
  // GetAsString override does not change the text returned.
  return s->TCRJSONString::GetAsString();
}

} // namespace

TCustomObjectDeserializer::TCustomObjectDeserializer() : FormatSettings(DefaultFormatSettings()) {
  // With '.' as the separator, StrToFloat and TryStrToFloat read JSON's "1.5" whatever the default
  // settings hold.
  FormatSettings.DecimalSeparator = '.';
  EnsureSerializableTypes();
}

void TCustomObjectDeserializer::Mismatch(TObject *obj, const std::string &name) const {
  // The message names the class and property, for example "Data mismatch for property
  // TOrder.Total".
  throw JSONException(Format("Data mismatch for property %s.%s", {obj->ClassName(), name}));
}

std::unique_ptr<TObject> TCustomObjectDeserializer::CreateInstance(const TClass *cls) {
  // A null class is an argument error, while a known but uncreatable class is a JSON error. The
  // caller owns the returned object.
  if (!cls)
    throw ArgumentException(Format("Can not deserialize the %s class", {"nil"}));
  if (!Creatable(cls))
    throw JSONException(Format("Can not deserialize the %s class", {cls->ClassName()}));
  return std::unique_ptr<TObject>(cls->Create());
}

template <class W> W *TCustomObjectDeserializer::Wrapper(TObject *obj, const TPropInfo &prop) {
  // An existing wrapper is kept and reused. An empty property gets a new W. The object is read
  // back through GetObject because the unique_ptr has moved into the property.
  TObject *held = prop.GetObject(obj);
  if (!held) {
    prop.SetObject(obj, std::make_unique<W>());
    held = prop.GetObject(obj);
  }
  return ObjectAs<W>(held);
}

TObject *TCustomObjectDeserializer::CreateObjectProperty(TObject *obj, const std::string &name) {
  // A null object or an unknown name gives null, and ReadValue and SetValue then read the member's
  // contents into nothing. A known property that is not a class is a mismatch.
  const TPropInfo *prop = obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
  if (!prop)
    return nullptr;
  if (prop->Kind != tkClass)
    Mismatch(obj, name);
  if (!Creatable(prop->ClassType))
    InternalError();
  // The property takes the new object; an object it held before is freed with the replacement.
  prop->SetObject(obj, std::unique_ptr<TObject>(prop->ClassType->Create()));
  return prop->GetObject(obj);
}

TObject *TCustomObjectDeserializer::AddListItem(TObject *obj, const std::string &name) {
  // Unlike nullable wrappers, collections and lists are never created here. A property holding
  // none is an error.
  const TPropInfo *prop = obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
  if (!prop)
    return nullptr;
  if (prop->Kind != tkClass)
    Mismatch(obj, name);
  auto notInitialized = [&] {
    throw JSONException(Format("Property %s.%s is not initialized", {obj->ClassName(), name}));
  };
  if (prop->ClassType->InheritsFrom(TCollection::ClassInfo())) {
    auto *collection = static_cast<TCollection *>(prop->GetObject(obj));
    if (!collection)
      notInitialized();
    return collection->Add();
  }
  if (prop->ClassType->InheritsFrom(TSerializedList::ClassInfo())) {
    auto *list = static_cast<TSerializedList *>(prop->GetObject(obj));
    if (!list)
      notInitialized();
    std::unique_ptr<TObject> item(list->ItemClass->Create());
    // The cast happens while item still owns the object, so the object is freed if the cast
    // throws. Only then is ownership released to the list.
    auto *serialized = ObjectAs<TSerializedObject>(item.get());
    item.release();
    list->Add(std::unique_ptr<TSerializedObject>(serialized));
    return serialized;
  }
  // Any other class type cannot take list items.
  InternalError();
}

// The array grows to index+1 when shorter and never shrinks: index 3 on length 1 makes length 4. A
// TIntArrNullable property is handled through its wrapper's "Value" array. An unknown property
// gives an empty element with a null Address.
TCustomObjectDeserializer::TElement
TCustomObjectDeserializer::GetArrayElement(TObject *obj, const std::string &name, int index) {
  const TPropInfo *prop = obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
  if (!prop)
    return {};
  TObject *holder = obj;
  if (prop->Kind == tkClass && prop->TypeName == "TIntArrNullable") {
    holder = Wrapper<TIntArrNullable>(obj, *prop);
    prop = GetPropInfo(holder->ClassType(), "Value");
  } else if (prop->Kind != tkDynArray) {
    Mismatch(obj, name);
  }
  const TDynArrayInfo &a = prop->Array;
  if (a.Length(holder) < static_cast<size_t>(index) + 1)
    a.SetLength(holder, static_cast<size_t>(index) + 1);
  return {a.Element(holder, static_cast<size_t>(index)), a.ElementKind, a.ElementTypeName};
}

void TCustomObjectDeserializer::SetStringProperty(TObject *obj, const std::string &name,
                                                  const std::string &text) {
  const TPropInfo *prop = obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
  if (!prop)
    return;
  if (prop->Kind == tkClass) {
    // A nullable string or date wrapper is created on demand and set.
    if (prop->TypeName == "StringNullable")
      Wrapper<StringNullable>(obj, *prop)->SetValue(text);
    else if (prop->TypeName == "DateTimeNullable")
      Wrapper<DateTimeNullable>(obj, *prop)->SetValue(JSONTextToDateTime(text));
    else
      Mismatch(obj, name);
    return;
  }
  // TDateTime is a float property, so its text is parsed with JSONTextToDateTime rather than
  // assigned as a string.
  if (prop->Kind == tkString || prop->Kind == tkLString)
    prop->SetString(obj, text);
  else if (prop->Kind == tkWString)
    prop->SetWideString(obj, Utf8ToUtf16(text));
  else if (prop->Kind == tkFloat && prop->TypeName == "TDateTime")
    prop->SetFloat(obj, JSONTextToDateTime(text));
  else
    Mismatch(obj, name);
}

void TCustomObjectDeserializer::SetStringElement(TObject *obj, const std::string &name, int index,
                                                 const std::string &text) {
  const TPropInfo *prop = obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
  if (!prop)
    return;
  // A TStrings property ignores index and appends each element in order, creating a TStringList
  // when it holds none.
  if (prop->Kind == tkClass && prop->ClassType->InheritsFrom(TStrings::ClassInfo())) {
    if (!prop->GetObject(obj))
      prop->SetObject(obj, std::make_unique<TStringList>());
    static_cast<TStrings *>(prop->GetObject(obj))->Add(text);
    return;
  }
  // The property is known here, so the element has an address. Only TDateTime elements accept
  // string values.
  TElement e = GetArrayElement(obj, name, index);
  if (e.Kind != tkFloat || e.TypeName != "TDateTime")
    Mismatch(obj, name);
  *static_cast<double *>(e.Address) = JSONTextToDateTime(text);
}

void TCustomObjectDeserializer::SetNumberProperty(TObject *obj, const std::string &name,
                                                  const std::string &text) {
  const TPropInfo *prop = obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
  if (!prop)
    return;
  // Integer and enumeration properties go through the 32-bit StrToInt, and tkInt64 through
  // StrToInt64. Floats use the '.' FormatSettings. Integer and double nullables are created on
  // demand.
  switch (prop->Kind) {
  case tkClass:
    if (prop->TypeName == "IntegerNullable")
      Wrapper<IntegerNullable>(obj, *prop)->SetValue(StrToInt64(text));
    else if (prop->TypeName == "DoubleNullable")
      Wrapper<DoubleNullable>(obj, *prop)->SetValue(static_cast<double>(StrToFloat(text, FormatSettings)));
    else
      Mismatch(obj, name);
    return;
  case tkInteger:
  case tkEnumeration:
    return prop->SetOrdinal(obj, StrToInt(text));
  case tkInt64:
    return prop->SetOrdinal(obj, StrToInt64(text));
  case tkFloat:
    return prop->SetFloat(obj, static_cast<double>(StrToFloat(text, FormatSettings)));
  default:
    Mismatch(obj, name);
  }
}

void TCustomObjectDeserializer::SetNumberElement(TObject *obj, const std::string &name, int index,
                                                 const std::string &text) {
  TElement e = GetArrayElement(obj, name, index);
  // A null Address means an unknown property, and the value is dropped.
  if (!e.Address)
    return;
  // Each kind writes through a pointer of its own width: int32_t, double or int64_t.
  switch (e.Kind) {
  case tkInteger:
    *static_cast<int32_t *>(e.Address) = StrToInt(text);
    return;
  case tkFloat:
    *static_cast<double *>(e.Address) = static_cast<double>(StrToFloat(text, FormatSettings));
    return;
  case tkInt64:
    *static_cast<int64_t *>(e.Address) = StrToInt64(text);
    return;
  default:
    Mismatch(obj, name);
  }
}

void TCustomObjectDeserializer::SetBooleanProperty(TObject *obj, const std::string &name, bool value) {
  const TPropInfo *prop = obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
  if (!prop)
    return;
  // A nullable boolean is created on demand and set.
  if (prop->Kind == tkClass && prop->TypeName == "BooleanNullable")
    return Wrapper<BooleanNullable>(obj, *prop)->SetValue(value);
  // Only an enumeration with members named "True" and "False" takes a boolean. Any other kind
  // leaves ordinal at -1 and ends in a mismatch.
  int ordinal = prop->Kind == tkEnumeration ? prop->EnumValue(value ? "True" : "False") : -1;
  if (ordinal < 0)
    Mismatch(obj, name);
  prop->SetOrdinal(obj, ordinal);
}

void TCustomObjectDeserializer::SetBooleanElement(TObject *obj, const std::string &name, int index,
                                                  bool value) {
  TElement e = GetArrayElement(obj, name, index);
  if (!e.Address)
    return;
  // Any enumeration element kind is accepted and written as a bool.
  if (e.Kind != tkEnumeration)
    Mismatch(obj, name);
  *static_cast<bool *>(e.Address) = value;
}

void TCustomObjectDeserializer::SetNullProperty(TObject *obj, const std::string &name) {
  const TPropInfo *prop = obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
  if (!prop)
    return;
  // A nullable is kept, or created when absent, and marked null. Another class property is set to
  // nullptr, and a dynamic array is cut to length 0.
  if (prop->Kind == tkClass && prop->ClassType->InheritsFrom(TNullable::ClassInfo())) {
    if (!prop->GetObject(obj))
      prop->SetObject(obj, std::unique_ptr<TObject>(prop->ClassType->Create()));
    static_cast<TNullable *>(prop->GetObject(obj))->SetIsNull(true);
  } else if (prop->Kind == tkClass) {
    prop->SetObject(obj, nullptr);
  } else if (prop->Kind == tkDynArray) {
    prop->Array.SetLength(obj, 0);
  } else {
    Mismatch(obj, name);
  }
}

void TCustomObjectDeserializer::SetNullElement(TObject *obj, const std::string &name, int) {
  // With any non-null object this throws without looking up the property. With a null object the
  // element is ignored.
  if (obj)
    Mismatch(obj, name);
}

// ---- JSON text ----

std::unique_ptr<TObject> TTextToObjectDeserializer::ToObject(const std::string &text, const TClass *cls) {
  // Each call builds its own reader and resets Depth, so one deserializer can be used for several
  // texts in turn.
  Reader = std::make_unique<TJSONTextReader>();
  Reader->SetText(text);
  TJSONReadScope scope(Reader.get());
  Depth = 0;
  if (Reader->ReadTag() != jtObject)
    throw JSONException("JSON is not an object declaration");
  // The instance is created only after the first tag proved to be an object, so text that is not
  // an object throws before anything is built.
  std::unique_ptr<TObject> obj = CreateInstance(cls);
  ReadMembers(obj.get());
  return obj;
}

std::unique_ptr<TSerializedList> TTextToObjectDeserializer::ToList(const std::string &text,
                                                                   const TClass *itemClass) {
  Reader = std::make_unique<TJSONTextReader>();
  Reader->SetText(text);
  TJSONReadScope scope(Reader.get());
  Depth = 0;
  auto list = std::make_unique<TSerializedList>(itemClass);
  if (Reader->ReadTag() != jtArray)
    throw JSONException("JSON is not an object array declaration");
  for (;;) {
    TCRJSONTag tag = Reader->ReadTag();
    if (tag == jtArrayEnd)
      return list;
    // Commas between items are skipped. Any other tag, including jtNone at the end of the text,
    // fails the declaration.
    if (tag == jtComma)
      continue;
    if (tag != jtObject)
      throw JSONException("JSON is not an object array declaration");
    std::unique_ptr<TObject> item = CreateInstance(itemClass);
    ReadMembers(item.get());
    auto *serialized = ObjectAs<TSerializedObject>(item.get());
    item.release();
    list->Add(std::unique_ptr<TSerializedObject>(serialized));
  }
}

void TTextToObjectDeserializer::ReadMembers(TObject *target) {
  // The guard counts this nesting level in Depth for as long as these members are being read.
  TJSONNestingGuard depth(Depth);
  for (;;) {
    // After each member, any tag but jtObjectEnd, such as a comma, leads to the next member.
    if (!ReadMember(target))
      return;
    if (Reader->ReadTag() == jtObjectEnd)
      return;
  }
}

bool TTextToObjectDeserializer::ReadMember(TObject *target) {
  std::string name;
  Reader->ReadString(name);
  // A member named "" is read (and matches no property); only a missing name ends the members.
  if ((name.empty() && !Reader->LastNameFound()) || !Reader->ReadColon())
    return false;
  TCRJSONTag tag = Reader->ReadTag();
  // jtNone after the colon means the text ended.
  if (tag == jtNone)
    return false;
  ReadValue(target, tag, name, -1);
  return true;
}

void TTextToObjectDeserializer::ReadValue(TObject *target, TCRJSONTag tag, const std::string &name,
                                          int index) {
  // index < 0 means a member value; index >= 0 means the element's position in an array.
  switch (tag) {
  case jtObject: {
    TObject *child = nullptr;
    // With no target, child stays null and ReadMembers still reads the members. Each setter
    // returns on a null object, so their values are dropped.
    if (target)
      child = index < 0 ? CreateObjectProperty(target, name) : AddListItem(target, name);
    ReadMembers(child);
    return;
  }
  case jtArray: {
    TJSONNestingGuard depth(Depth);
    // n counts values only, skipping commas. A nested array restarts its positions at 0 on the
    // same property, so [[1,2]] sets elements 0 and 1.
    int n = 0;
    for (;;) {
      TCRJSONTag t = Reader->ReadTag();
      if (t == jtNone || t == jtArrayEnd)
        return;
      if (t != jtComma)
        ReadValue(target, t, name, n++);
    }
  }
  case jtString: {
    std::string s;
    int32_t size;
    // The size output is not used.
    Reader->ReadString(s, false, true, size);
    return index < 0 ? SetStringProperty(target, name, s) : SetStringElement(target, name, index, s);
  }
  case jtNumber: {
    std::string text;
    TCRJSONTag kind;
    // The kind output is not used.
    Reader->ReadNumber(text, kind);
    return index < 0 ? SetNumberProperty(target, name, text) : SetNumberElement(target, name, index, text);
  }
  case jtBoolean: {
    bool b = Reader->ReadBoolean();
    return index < 0 ? SetBooleanProperty(target, name, b) : SetBooleanElement(target, name, index, b);
  }
  case jtNull:
    return index < 0 ? SetNullProperty(target, name) : SetNullElement(target, name, index);
  // Tags with no case, such as the extended kinds, end in InternalError.
  default:
    InternalError();
  }
}

// ---- value tree ----

std::unique_ptr<TObject> TJSONToObjectDeserializer::ToObject(const TCRJSONValue *value, const TClass *cls) {
  // A root that is not an object is an ArgumentException here, where the text form throws
  // JSONException.
  auto *object = dynamic_cast<const TCRJSONObject *>(value);
  if (!object)
    throw ArgumentException("JSON is not an object declaration");
  std::unique_ptr<TObject> obj = CreateInstance(cls);
  FillObject(obj.get(), object);
  return obj;
}

void TJSONToObjectDeserializer::FillObject(TObject *obj, const TCRJSONObject *value) {
  TJSONNestingGuard depth(Depth);
  // Pairs are applied in order and pairs without a value are skipped. A repeated name applies
  // again, so its last value wins.
  for (const auto &pair : value->Pairs)
    if (pair->Value)
      SetValue(obj, pair->NameText(), pair->Value.get(), -1);
}

void TJSONToObjectDeserializer::SetValue(TObject *obj, const std::string &name, const TCRJSONValue *value,
                                         int index) {
  if (auto *o = dynamic_cast<const TCRJSONObject *>(value)) {
    TObject *target = nullptr;
    // Inside an array (index >= 0) an object becomes a new list item; otherwise it replaces the
    // object property.
    if (obj)
      target = index < 0 ? CreateObjectProperty(obj, name) : AddListItem(obj, name);
    return FillObject(target, o);
  }
  if (auto *a = dynamic_cast<const TCRJSONArray *>(value)) {
    TJSONNestingGuard depth(Depth);
    // Element j goes in as index j, so a nested array restarts its positions at 0, as in the text
    // form.
    for (int j = 0; j < a->Count(); ++j)
      SetValue(obj, name, a->GetElement(j), j);
    return;
  }
  // Scalars with no object to set are dropped.
  if (!obj)
    return;
  if (auto *n = dynamic_cast<const TCRJSONNumber *>(value))
    return index < 0 ? SetNumberProperty(obj, name, n->Value) : SetNumberElement(obj, name, index, n->Value);
  if (auto *s = dynamic_cast<const TCRJSONString *>(value))
    return index < 0 ? SetStringProperty(obj, name, TextOf(s))
                     : SetStringElement(obj, name, index, TextOf(s));
  if (auto *b = dynamic_cast<const TCRJSONBoolean *>(value))
    return index < 0 ? SetBooleanProperty(obj, name, b->Value)
                     : SetBooleanElement(obj, name, index, b->Value);
  if (dynamic_cast<const TCRJSONNull *>(value))
    return index < 0 ? SetNullProperty(obj, name) : SetNullElement(obj, name, index);
  // Values of any other kind are set through their text, as string values.
  std::string text = value->GetAsString();
  return index < 0 ? SetStringProperty(obj, name, text) : SetStringElement(obj, name, index, text);
}

Variant TJSONToObjectDeserializer::JSONToVariant(const TCRJSONValue *value, TVarType varType,
                                                 const TClass *objClass, std::unique_ptr<TObject> &created) {
  // A JSON null gives a Null variant whatever varType asks for.
  if (dynamic_cast<const TCRJSONNull *>(value))
    return Variant::Null();
  // The message names the value's class and the class the case expected.
  auto mismatch = [&](const char *expected) -> Variant {
    throw InvalidDataException(
        Format("Unexpected JSON token type '%s'. Expected a %s type", {value->ClassName(), expected}));
  };
  auto *str = dynamic_cast<const TCRJSONString *>(value);
  // Numbers and decimals kept as text: converted, and a text that does not convert is a mismatch.
  bool numeric = value->Tag == jtNumber || value->Tag == jtDecimal128;
  switch (varType) {
  case varNull:
    return mismatch("TCRJSONNull");
  case 2:
  case 3:
  case 16:
  case 17:
  case 18:
  case 19: {
    if (auto *i = dynamic_cast<const TCRJSONInt32 *>(value))
      return Variant(i->Value);
    int32_t v;
    if (numeric && TryStrToInt(TextOf(str), v))
      return Variant(v);
    return mismatch("TCRJSONInt32");
  }
  case 20:
  case 21: {
    // These cases take a TCRJSONInt32 or TCRJSONInt64 object first, then number text that
    // TryStrToInt64 accepts.
    if (auto *i = dynamic_cast<const TCRJSONInt32 *>(value))
      return Variant(i->Value);
    if (auto *i = dynamic_cast<const TCRJSONInt64 *>(value))
      return Variant(i->Value);
    int64_t v;
    if (numeric && TryStrToInt64(TextOf(str), v))
      return Variant(v);
    return mismatch("TCRJSONInt64");
  }
  case 4:
  case 5:
  case 6: {
    // A TCRJSONDouble is taken as is. Number text is parsed with the '.' FormatSettings.
    if (auto *d = dynamic_cast<const TCRJSONDouble *>(value))
      return Variant(d->Value);
    double v;
    if (numeric && TryStrToFloat(TextOf(str), v, FormatSettings))
      return Variant(v);
    return mismatch("TCRJSONDouble");
  }
  case 7: {
    // A string is first tried with JSONTextToDateTime. Its Exception is swallowed, and
    // TryStrToDateTime with the default settings gets a second try before the mismatch.
    if (auto *d = dynamic_cast<const TCRJSONDateTime *>(value))
      return Variant::FromDate(d->Value);
    if (str) {
      std::string text = TextOf(str);
      try {
        return Variant::FromDate(JSONTextToDateTime(text));
      } catch (const Exception &) {
      }
      TDateTime dt;
      if (TryStrToDateTime(text, dt, DefaultFormatSettings()))
        return Variant::FromDate(dt);
    }
    return mismatch("TCRJSONDateTime");
  }
  case 11:
    // Only a TCRJSONBoolean is accepted; a string "true" is a mismatch.
    if (auto *b = dynamic_cast<const TCRJSONBoolean *>(value))
      return Variant(b->Value);
    return mismatch("TCRJSONBoolean");
  case varString:
    // Any non-null value converts: string values give their raw text, and others give GetAsString.
    return Variant(str ? TextOf(str) : value->GetAsString());
  case varByRef:
    // The built object goes into created, which owns it. The variant holds only its pointer, so
    // created must outlive the variant.
    if (dynamic_cast<const TCRJSONObject *>(value)) {
      created = ToObject(value, objClass);
      return Variant::ByRef(varByRef, created.get());
    }
    return mismatch("TCRJSONObject");
  default:
    // Any other varType accepts only string values, as their text.
    if (str)
      return Variant(TextOf(str));
    return mismatch("TCRJSONString");
  }
}

} // namespace bigcommerce
