// Description objects: one per visible result column, both an object with seven read-only attributes
// and a sequence of the same seven values.
#include <cstddef>

#include "conversion/converter_dictionary.h"
#include "conversion/db_type_infos.h"
#include "dataaccess/table_info.h"
#include "datamodel/data_types.h"
#include "python/python_connection.h"
#include "python/python_cursor.h"
#include "python/python_error.h"
#include "python/python_module.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Field order matters: the five object fields from DisplaySize to NullOk must stay adjacent and in
// this order, because ObjectFields indexes them as an array (DisplaySize 0, InternalSize 1,
// Precision 2, Scale 3, NullOk 4).
struct TPyDescription {
  PyObject_HEAD char *Name; // owned; null when the column has no name
  int32_t TypeCode;
  PyObject *DisplaySize;
  PyObject *InternalSize;
  PyObject *Precision;
  PyObject *Scale;
  PyObject *NullOk;
};

TPyDescription *AsDescription(PyObject *o) {
  return reinterpret_cast<TPyDescription *>(o);
}

// Returns the address of DisplaySize, so index i reaches the i-th object field; SetField and
// DescriptionItem both rely on this layout.
PyObject **ObjectFields(PyObject *o) {
  return &AsDescription(o)->DisplaySize;
}
constexpr int ObjectFieldCount = 5;

// All five object fields start as None, so attribute access and repr never see null; Name stays
// null and TypeCode zero from the zeroed allocation.
PyObject *DescriptionNew(PyTypeObject *type, PyObject *, PyObject *) {
  PyObject *o = PyType_GenericAlloc(type, 0);
  if (o)
    for (int i = 0; i < ObjectFieldCount; ++i)
      ObjectFields(o)[i] = PyRef::Borrow(Py_None).release();
  return o;
}

// Resets the object to the empty state, so a second init call does not leak the previous name or
// field values.
int DescriptionInit(PyObject *self, PyObject *, PyObject *) {
  std::free(AsDescription(self)->Name);
  AsDescription(self)->Name = nullptr;
  AsDescription(self)->TypeCode = 0;
  for (int i = 0; i < ObjectFieldCount; ++i) {
    // The old value is handed to a PyRef and let go when the loop body ends, after the field
    // already holds None.
    PyRef previous(ObjectFields(self)[i]);
    ObjectFields(self)[i] = PyRef::Borrow(Py_None).release();
  }
  return 0;
}

// Py_CLEAR tolerates null, so an object left half-filled by a failed NewDescription can still be
// freed.
void DescriptionDealloc(PyObject *self) {
  std::free(AsDescription(self)->Name);
  for (int i = 0; i < ObjectFieldCount; ++i)
    Py_CLEAR(ObjectFields(self)[i]);
  Py_TYPE(self)->tp_free(self);
}

// Renders a field for repr: null or None gives "None", an int gives its decimal text (7 gives
// "7"), and any other object gives its truth value.
std::string ObjectText(PyObject *o) {
  if (!o || o == Py_None)
    return "None";
  if (PyLong_Check(o))
    return std::to_string(PyLong_AsLongLong(o));
  return PyObject_IsTrue(o) ? "True" : "False";
}

// A type name is added only when the code fits in 16 bits and the registry knows it, giving text
// such as "type_code=3 (NAME)".
PyObject *DescriptionRepr(PyObject *self) {
  TPyDescription *d = AsDescription(self);
  std::string typeName;
  if (DBTypeInfos && d->TypeCode >= 0 && d->TypeCode <= 0xFFFF)
    if (TDBTypeInfo *info = DBTypeInfos->FindTypeInfo(static_cast<uint16_t>(d->TypeCode)))
      typeName = " (" + UpperCase(info->Name) + ")";
  std::string internal = d->InternalSize && d->InternalSize != Py_None ? ObjectText(d->InternalSize) : "None";
  std::string text = "<description object at %p; name=\"" + std::string(d->Name ? d->Name : "") +
                     "\", type_code=" + std::to_string(d->TypeCode) + typeName +
                     ", display_size=" + ObjectText(d->DisplaySize) + ", internal_size=" + internal +
                     ", precision=" + ObjectText(d->Precision) + ", scale=" + ObjectText(d->Scale) +
                     ", null_ok=" + (d->NullOk && PyObject_IsTrue(d->NullOk) == 1 ? "True" : "False") + ">";
  // Only the address goes through the formatter; the name is inserted as it is.
  std::string::size_type at = text.find("%p");
  PyRef address(PyUnicode_FromFormat("%p", self));
  if (!address)
    return nullptr;
  // The placeholder comes before the column name in the text, so find returns the placeholder even
  // if the name itself contains "%p".
  text.replace(at, 2, PyUnicode_AsUTF8(address.get()));
  // With "replace", invalid UTF-8 in the name becomes a replacement character instead of a
  // failure.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// Seven items: name, type_code, then the five object fields.
Py_ssize_t DescriptionLength(PyObject *) {
  return 7;
}

// Each call returns a new reference. Indexes 2 to 6 map to object fields 0 to 4, so index 4 gives
// Precision. Any other index raises IndexError.
PyObject *DescriptionItem(PyObject *self, Py_ssize_t index) {
  TPyDescription *d = AsDescription(self);
  switch (index) {
  case 0:
    if (!d->Name)
      Py_RETURN_NONE;
    return PyUnicode_DecodeUTF8(d->Name, static_cast<Py_ssize_t>(std::strlen(d->Name)), "replace");
  case 1:
    return PyLong_FromLong(d->TypeCode);
  case 2:
  case 3:
  case 4:
  case 5:
  case 6:
    return PyRef::Borrow(ObjectFields(self)[index - 2]).release();
  default:
    PythonModuleSingleton->ErrorHandler().RaiseWithClass(PyExc_IndexError, "index out of range");
    return nullptr;
  }
}

// Takes over the reference in value, which may be null when PyLong_FromLong failed; NewDescription
// checks for that after every field is set.
void SetField(PyObject *self, int index, PyObject *value) {
  PyRef previous(ObjectFields(self)[index]);
  ObjectFields(self)[index] = value;
}

} // namespace

// Builds the object by calling the type, so tp_new and tp_init run first. A converter's
// destination type wins over the field's own type. String, byte and GUID columns set display_size
// to the length. BCD columns set precision and scale, so length 10 and scale 2 give precision 10,
// scale 2 and display_size None.
PyObject *NewDescription(TCRFieldDesc *field) {
  PyRef o(PyObject_CallNoArgs(PythonTypeRegistry->DescriptionType()->TypeObject()));
  if (!o)
    return nullptr;
  TPyDescription *d = AsDescription(o.get());
  d->Name = StringToCString(field->Name);
  d->TypeCode = field->DBType;
  const uint16_t dataType = field->Converter ? field->Converter->DestType : field->DataType;
  switch (dataType) {
  case dtString:
  case dtHeapString:
  case dtWideString:
  case dtHeapWideString:
  case dtFixedString:
  case dtFixedWideString:
  case dtBytes:
  case dtHeapBytes:
  case dtGuid:
    SetField(o.get(), 0, PyLong_FromLong(field->GetLength()));
    break;
  case dtBCD:
  case dtFmtBCD:
    SetField(o.get(), 2, PyLong_FromLong(field->GetLength()));
    SetField(o.get(), 3, PyLong_FromLong(field->Scale));
    break;
  default:
    break;
  }
  SetField(o.get(), 1, PyLong_FromLong(field->Size));
  // null_ok is the inverse of Required.
  SetField(o.get(), 4, PyRef::Borrow(field->Required ? Py_False : Py_True).release());
  // One null field means a conversion failed; returning null lets o release the object while the
  // error stays pending.
  for (int i = 0; i < ObjectFieldCount; ++i)
    if (!ObjectFields(o.get())[i])
      return nullptr;
  return o.release();
}

bool TPythonDescriptionType::Initialize(void *extra) {
  // READONLY members are read straight from the struct at these offsets; a T_STRING member with a
  // null Name reads as None.
  AddMember("name", T_STRING, offsetof(TPyDescription, Name), READONLY,
            "The name of the column in the rowset.");
  AddMember("type_code", T_INT, offsetof(TPyDescription, TypeCode), READONLY, "The database type code.");
  AddMember("display_size", T_OBJECT, offsetof(TPyDescription, DisplaySize), READONLY,
            "The actual length of the column in characters for a character column,\r\n`None` otherwise.");
  AddMember("internal_size", T_OBJECT, offsetof(TPyDescription, InternalSize), READONLY,
            "The size in bytes used by the connector to store the column data.");
  AddMember("precision", T_OBJECT, offsetof(TPyDescription, Precision), READONLY,
            "The total number of significant digits for a numeric column,\r\n`None` otherwise.");
  AddMember("scale", T_OBJECT, offsetof(TPyDescription, Scale), READONLY,
            "The number of digits in the fractional part for a numeric column,\r\n`None` otherwise.");
  AddMember("null_ok", T_OBJECT, offsetof(TPyDescription, NullOk), READONLY,
            "`Py_True` if the corresponding database column accepts `NULL` values,\r\n`Py_False` otherwise.");
  FillHeader("description", sizeof(TPyDescription), GetDocString("description"));
  FSequence.sq_length = DescriptionLength;
  FSequence.sq_item = DescriptionItem;
  FType->tp_as_sequence = &FSequence;
  FType->tp_new = DescriptionNew;
  FType->tp_init = DescriptionInit;
  FType->tp_dealloc = DescriptionDealloc;
  FType->tp_repr = DescriptionRepr;
  return TPythonObjectType::Initialize(extra);
}

} // namespace bigcommerce
