// Published properties: the least run-time type information the object serializers need. A class
// registers its properties (name, kind, type name, accessors) once; a lookup by class walks the class
// and its ancestors, ancestors' properties first.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/classes.h"
#include "rtl/datetime.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

enum TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
  tkUString
};

// Element access of a dynamic-array property (the array lives in a field of the object).
struct TDynArrayInfo {
  TTypeKind ElementKind = tkUnknown;
  std::string ElementTypeName;
  std::function<size_t(TObject *)> Length;
  std::function<void(TObject *, size_t)> SetLength;
  std::function<void *(TObject *, size_t)> Element;
};

struct TPropInfo {
  TPropInfo() = default;
  TPropInfo(std::string name, TTypeKind kind, std::string typeName)
      : Name(std::move(name)), Kind(kind), TypeName(std::move(typeName)) {}

  std::string Name;
  TTypeKind Kind = tkUnknown;
  std::string TypeName;
  const TClass *ClassType = nullptr;            // class properties: the declared class
  std::vector<std::string> EnumNames;           // enumerations: value names by ordinal
  std::function<int64_t(TObject *)> GetOrdinal; // integer, enumeration, boolean, char, int64
  std::function<void(TObject *, int64_t)> SetOrdinal;
  std::function<double(TObject *)> GetFloat;
  std::function<void(TObject *, double)> SetFloat;
  std::function<std::string(TObject *)> GetString; // 8-bit strings
  std::function<void(TObject *, const std::string &)> SetString;
  std::function<std::u16string(TObject *)> GetWideString;
  std::function<void(TObject *, const std::u16string &)> SetWideString;
  std::function<TObject *(TObject *)> GetObject; // class properties; the object keeps ownership
  std::function<void(TObject *, std::unique_ptr<TObject>)> SetObject; // frees what it held before
  TDynArrayInfo Array;

  // Enumeration value by name (ignoring case); -1 when none.
  int EnumValue(const std::string &name) const;
  std::string EnumName(int64_t value) const;
};

// Registers the published properties a class declares itself (not its ancestors').
void RegisterPublishedProperties(const TClass *cls, std::vector<TPropInfo> props);
// All published properties of a class, its ancestors' first.
std::vector<const TPropInfo *> GetPropList(const TClass *cls);
// The published property `name` (ignoring case) of a class or its ancestors; nullptr when none.
const TPropInfo *GetPropInfo(const TClass *cls, const std::string &name);

// Builders for the common property shapes over fields of C.
namespace props {

template <class C> C *Self(TObject *o) {
  return static_cast<C *>(o);
}

template <class C> TPropInfo Integer(const char *name, int32_t C::*field) {
  TPropInfo p{name, tkInteger, "Integer"};
  p.GetOrdinal = [field](TObject *o) -> int64_t { return Self<C>(o)->*field; };
  p.SetOrdinal = [field](TObject *o, int64_t v) { Self<C>(o)->*field = static_cast<int32_t>(v); };
  return p;
}

template <class C> TPropInfo Int64(const char *name, int64_t C::*field) {
  TPropInfo p{name, tkInt64, "Int64"};
  p.GetOrdinal = [field](TObject *o) -> int64_t { return Self<C>(o)->*field; };
  p.SetOrdinal = [field](TObject *o, int64_t v) { Self<C>(o)->*field = v; };
  return p;
}

template <class C> TPropInfo Boolean(const char *name, bool C::*field) {
  TPropInfo p{name, tkEnumeration, "Boolean"};
  p.EnumNames = {"False", "True"};
  p.GetOrdinal = [field](TObject *o) -> int64_t { return Self<C>(o)->*field ? 1 : 0; };
  p.SetOrdinal = [field](TObject *o, int64_t v) { Self<C>(o)->*field = v != 0; };
  return p;
}

// An enumeration held as an int field with its value names.
template <class C, class E>
TPropInfo Enumeration(const char *name, E C::*field, const char *typeName, std::vector<std::string> names) {
  TPropInfo p{name, tkEnumeration, typeName};
  p.EnumNames = std::move(names);
  p.GetOrdinal = [field](TObject *o) -> int64_t { return static_cast<int64_t>(Self<C>(o)->*field); };
  p.SetOrdinal = [field](TObject *o, int64_t v) { Self<C>(o)->*field = static_cast<E>(v); };
  return p;
}

template <class C> TPropInfo Float(const char *name, double C::*field, const char *typeName = "Double") {
  TPropInfo p{name, tkFloat, typeName};
  p.GetFloat = [field](TObject *o) { return Self<C>(o)->*field; };
  p.SetFloat = [field](TObject *o, double v) { Self<C>(o)->*field = v; };
  return p;
}

template <class C> TPropInfo DateTime(const char *name, TDateTime C::*field) {
  return Float<C>(name, field, "TDateTime");
}

template <class C> TPropInfo String(const char *name, std::string C::*field) {
  TPropInfo p{name, tkLString, "AnsiString"};
  p.GetString = [field](TObject *o) { return Self<C>(o)->*field; };
  p.SetString = [field](TObject *o, const std::string &v) { Self<C>(o)->*field = v; };
  return p;
}

template <class C> TPropInfo WideString(const char *name, std::u16string C::*field) {
  TPropInfo p{name, tkWString, "WideString"};
  p.GetWideString = [field](TObject *o) { return Self<C>(o)->*field; };
  p.SetWideString = [field](TObject *o, const std::u16string &v) { Self<C>(o)->*field = v; };
  return p;
}

// A property holding an object of class T (or a descendant), owned by the field.
template <class C, class T> TPropInfo Object(const char *name, std::unique_ptr<T> C::*field) {
  TPropInfo p{name, tkClass, T::ClassInfo()->ClassName()};
  p.ClassType = T::ClassInfo();
  p.GetObject = [field](TObject *o) -> TObject * { return (Self<C>(o)->*field).get(); };
  p.SetObject = [field](TObject *o, std::unique_ptr<TObject> v) {
    T *t = v ? ObjectAs<T>(v.get()) : nullptr;
    v.release();
    (Self<C>(o)->*field).reset(t);
  };
  return p;
}

template <class E> constexpr TTypeKind ElementKindOf() {
  if constexpr (std::is_same_v<E, bool>)
    return tkEnumeration;
  else if constexpr (std::is_same_v<E, int64_t>)
    return tkInt64;
  else if constexpr (std::is_floating_point_v<E>)
    return tkFloat;
  else
    return tkInteger;
}

// A dynamic array of E held in a field; elementTypeName names E ("TDateTime" for dates).
template <class C, class E>
TPropInfo DynArrayField(const char *name, DynArray<E> C::*field, const char *typeName,
                        const char *elementTypeName) {
  TPropInfo p{name, tkDynArray, typeName};
  p.Array.ElementKind = ElementKindOf<E>();
  p.Array.ElementTypeName = elementTypeName;
  p.Array.Length = [field](TObject *o) { return (Self<C>(o)->*field).Length(); };
  p.Array.SetLength = [field](TObject *o, size_t n) { (Self<C>(o)->*field).SetLength(n); };
  p.Array.Element = [field](TObject *o, size_t i) -> void * { return &(Self<C>(o)->*field)[i]; };
  return p;
}

} // namespace props

} // namespace bigcommerce
