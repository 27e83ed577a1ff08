// The object serializer over published properties.
#include "messaging/object_serializer.h"

#include "foundation/framework_exceptions.h"
#include "rtl/format.h"
#include "rtl/lists.h"
#include "rtl/strings.h"

namespace bigcommerce {

TObjectSerializer::TObjectSerializer() {
  EnsureSerializableTypes();
}

// Reuses the owned text writer, reset so each call starts from empty text, and makes it the
// current target. A new one is created only when none is owned, for example after UseWriter
// switched to a caller's writer and freed it.
TJSONTextWriter *TObjectSerializer::OwnTextWriter() {
  if (!OwnWriter)
    OwnWriter = std::make_unique<TJSONTextWriter>();
  else
    OwnWriter->Reset();
  Writer = OwnWriter.get();
  return OwnWriter.get();
}

// Handing over a different writer frees the owned one. The caller keeps ownership of its writer
// and must keep it alive while this serializer writes into it.
void TObjectSerializer::UseWriter(TCustomJSONWriter *writer) {
  if (writer != OwnWriter.get())
    OwnWriter.reset();
  Writer = writer;
}

void TObjectSerializer::CannotSerialize(TObject *obj, const std::string &name) const {
  throw JSONException(Format("Can not serialize %s.%s", {obj->ClassName(), name}));
}

// A null object still yields "{}", because WriteObject writes the braces before checking for null.
std::string TObjectSerializer::ObjectToText(TObject *obj) {
  TJSONTextWriter *w = OwnTextWriter();
  WriteObject(obj);
  return w->GetText();
}

// A null or empty list gives "[]". Commas go only between items, so three items give item, comma,
// item, comma, item.
std::string TObjectSerializer::ListToText(const TSerializedList *list) {
  TJSONTextWriter *w = OwnTextWriter();
  w->WriteArrayBegin(0);
  for (int i = 0; list && i < list->Count(); ++i) {
    if (i > 0)
      w->WriteComma();
    WriteObject(list->Get(i));
  }
  w->WriteArrayEnd();
  return w->GetText();
}

void TObjectSerializer::SerializeObject(TCustomJSONWriter *writer, TObject *obj) {
  UseWriter(writer);
  WriteObject(obj);
}

void TObjectSerializer::SerializeVariant(TCustomJSONWriter *writer, const Variant &v) {
  UseWriter(writer);
  WriteVariant(v);
}

// Properties come ancestors' first from GetPropList. The first flag puts a comma before every
// member but the first, so properties A and B give A's member, a comma, then B's member.
void TObjectSerializer::WriteObject(TObject *obj) {
  Writer->WriteObjectBegin(0);
  if (obj) {
    bool first = true;
    for (const TPropInfo *p : GetPropList(obj->ClassType())) {
      if (!first)
        Writer->WriteComma();
      first = false;
      WriteProperty(obj, *p);
    }
  }
  Writer->WriteObjectEnd();
}

// The name and colon go out first, then a value chosen by kind. Class properties leave the switch
// and are handled below it, and any kind not listed throws after the name and colon are written.
void TObjectSerializer::WriteProperty(TObject *obj, const TPropInfo &prop) {
  Writer->WriteString(prop.Name, false, false);
  Writer->WriteColon();
  switch (prop.Kind) {
  case tkInteger:
    Writer->WriteInt32(static_cast<int32_t>(prop.GetOrdinal(obj)));
    return;
  case tkEnumeration:
    // Boolean is recognised by its type name, with case and surrounding spaces ignored. For a
    // property built by props::Boolean, ordinal 1 maps through EnumName to "True" and then to a
    // JSON boolean. Other enumerations are written as their ordinal.
    if (LowerCase(Trim(prop.TypeName)) == "boolean")
      Writer->WriteBoolean(StrToBool(prop.EnumName(prop.GetOrdinal(obj))));
    else
      Writer->WriteInt32(static_cast<int32_t>(prop.GetOrdinal(obj)));
    return;
  case tkFloat:
    // A TDateTime is a float by kind, but it is written as date text rather than as a number.
    if (prop.TypeName == "TDateTime")
      Writer->WriteString(DateTimeToJSONText(prop.GetFloat(obj)), false, false);
    else
      Writer->WriteDouble(prop.GetFloat(obj));
    return;
  case tkString:
  case tkLString:
    Writer->WriteString(prop.GetString(obj), false, true);
    return;
  case tkWString:
    Writer->WriteWideString(prop.GetWideString(obj), false, true);
    return;
  case tkInt64:
    Writer->WriteInt64(prop.GetOrdinal(obj), false);
    return;
  case tkDynArray:
    WriteArrayProperty(obj, prop);
    return;
  case tkClass:
    break;
  default:
    CannotSerialize(obj, prop.Name);
  }
  // String lists and serialised lists are tested by declared class before the value is fetched. So
  // even a null list goes to WriteArrayProperty, which writes an empty array for it.
  if (prop.ClassType->InheritsFrom(TStrings::ClassInfo()) ||
      prop.ClassType->InheritsFrom(TSerializedList::ClassInfo()))
    return WriteArrayProperty(obj, prop);
  TObject *value = prop.GetObject(obj);
  if (!value)
    return Writer->WriteNull();
  // A serialised object nests as a JSON object, and a nullable wrapper marked null writes null.
  // Any other wrapper is picked by the property's declared type name and written from its Value
  // field.
  if (value->InheritsFrom(TSerializedObject::ClassInfo()))
    return WriteObject(value);
  auto *nullable = dynamic_cast<TNullable *>(value);
  if (nullable && nullable->GetIsNull())
    return Writer->WriteNull();
  if (prop.TypeName == "IntegerNullable")
    Writer->WriteInt64(static_cast<IntegerNullable *>(value)->Value, false);
  else if (prop.TypeName == "DoubleNullable")
    Writer->WriteDouble(static_cast<DoubleNullable *>(value)->Value);
  else if (prop.TypeName == "StringNullable")
    Writer->WriteString(static_cast<StringNullable *>(value)->Value, false, true);
  else if (prop.TypeName == "DateTimeNullable")
    Writer->WriteString(DateTimeToJSONText(static_cast<DateTimeNullable *>(value)->Value), false, false);
  else if (prop.TypeName == "BooleanNullable")
    Writer->WriteBoolean(static_cast<BooleanNullable *>(value)->Value);
  else if (prop.TypeName == "TIntArrNullable")
    WriteArrayProperty(value, *GetPropInfo(value->ClassType(), "Value"));
  else
    CannotSerialize(obj, prop.Name);
}

// Dynamic arrays are read element by element through the property's array accessors, each element
// cast by its element kind. String lists write their strings, and serialised lists nest each item
// as an object. A null list writes "[]".
void TObjectSerializer::WriteArrayProperty(TObject *obj, const TPropInfo &prop) {
  Writer->WriteArrayBegin(0);
  if (prop.Kind == tkDynArray) {
    const TDynArrayInfo &a = prop.Array;
    size_t n = a.Length(obj);
    for (size_t i = 0; i < n; ++i) {
      if (i > 0)
        Writer->WriteComma();
      void *e = a.Element(obj, i);
      switch (a.ElementKind) {
      case tkInteger:
        Writer->WriteInt32(*static_cast<int32_t *>(e));
        break;
      // Dynamic-array elements of enumeration kind come only from bool (see ElementKindOf), so
      // they are read as bool.
      case tkEnumeration:
        Writer->WriteBoolean(*static_cast<bool *>(e));
        break;
      case tkFloat:
        if (a.ElementTypeName == "TDateTime")
          CannotSerialize(obj, prop.TypeName);
        Writer->WriteDouble(*static_cast<double *>(e));
        break;
      case tkInt64:
        Writer->WriteInt64(*static_cast<int64_t *>(e), false);
        break;
      default:
        CannotSerialize(obj, prop.TypeName);
      }
    }
  } else if (prop.ClassType->InheritsFrom(TStrings::ClassInfo())) {
    if (auto *list = static_cast<TStrings *>(prop.GetObject(obj)))
      for (int i = 0; i < list->Count(); ++i) {
        if (i > 0)
          Writer->WriteComma();
        Writer->WriteString(list->Get(i), false, true);
      }
  } else if (auto *list = static_cast<TSerializedList *>(prop.GetObject(obj))) {
    for (int i = 0; i < list->Count(); ++i) {
      if (i > 0)
        Writer->WriteComma();
      WriteObject(list->Get(i));
    }
  }
  Writer->WriteArrayEnd();
}

// Empty and null give null. The numbered type codes are grouped by the accessor used: AsInteger as
// a 32-bit integer, AsDouble, AsDateTime as date text, AsBoolean, or AsInt64. A by-reference
// variant is taken as an object pointer and nested. Any other type falls back to its string form.
void TObjectSerializer::WriteVariant(const Variant &v) {
  switch (v.VType()) {
  case varEmpty:
  case varNull:
    return Writer->WriteNull();
  case 2:
  case 3:
  case 16:
  case 17:
  case 18:
  case 19:
    return Writer->WriteInt32(v.AsInteger());
  case 4:
  case 5:
  case 6:
    return Writer->WriteDouble(v.AsDouble());
  case 7:
    return Writer->WriteString(DateTimeToJSONText(v.AsDateTime()), false, false);
  case 11:
    return Writer->WriteBoolean(v.AsBoolean());
  case 20:
  case 21:
    return Writer->WriteInt64(v.AsInt64(), true);
  case varByRef:
    return WriteObject(static_cast<TObject *>(v.VPointer()));
  default:
    return Writer->WriteString(v.AsString(), false, true);
  }
}

} // namespace bigcommerce
