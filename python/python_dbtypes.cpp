// dbtype, binary, specific and special-number types; datetime and array holders.
#include "python/python_dbtypes.h"

#include <cstddef>

#include "conversion/db_type_infos.h"
#include "python/py_ref.h"
#include "python/python_error.h"
#include "python/python_module.h"
#include "python/python_module_info.h"
#include "rtl/scope_guard.h"

namespace bigcommerce {

namespace {

// Builds the module name, a dot, then the short type name.
std::string QualifiedName(const std::string &shortName) {
  return TPythonModuleInfo::Current().GetModuleName() + "." + shortName;
}

// Uses the module's error handler while the module singleton exists, else a function-local handler
// built with no module, so errors can be raised at any stage.
TPythonErrorHandler &ModuleErrors() {
  static TPythonErrorHandler standalone(nullptr);
  return PythonModuleSingleton ? PythonModuleSingleton->ErrorHandler() : standalone;
}

// ---- dbtype ----

PyObject *DbTypesNew(PyTypeObject *type, PyObject *, PyObject *) {
  // The new object starts with no name and no dictionary; the dictionary is made on first use or
  // by CreateDbTypeObject.
  PyObject *o = type->tp_alloc(type, 0);
  if (o) {
    auto *d = reinterpret_cast<TPyDbTypes *>(o);
    d->Name = nullptr;
    d->Values = nullptr;
  }
  return o;
}

void DbTypesDealloc(PyObject *o) {
  Py_CLEAR(reinterpret_cast<TPyDbTypes *>(o)->Values);
  Py_TYPE(o)->tp_free(o);
}

// Creates the dictionary on first use and keeps it in the object. The reference returned is the
// object's own, and callers must not release it. It is null, with a Python error set, only when
// the dictionary could not be made.
PyObject *DbTypesValues(PyObject *o) {
  auto *d = reinterpret_cast<TPyDbTypes *>(o);
  if (!d->Values)
    d->Values = PyDict_New();
  return d->Values;
}

PyObject *DbTypesStr(PyObject *o) {
  PyObject *values = DbTypesValues(o);
  return values ? PyObject_Str(values) : nullptr;
}

Py_ssize_t DbTypesLength(PyObject *o) {
  PyObject *values = DbTypesValues(o);
  return values ? PyDict_Size(values) : -1;
}

PyObject *DbTypesItem(PyObject *o, Py_ssize_t i) {
  PyObject *values = DbTypesValues(o);
  if (!values)
    return nullptr;
  Py_ssize_t pos = 0, n = 0;
  PyObject *key, *value;
  // Walks the dictionary in iteration order to the i-th entry and returns it as a (key, value)
  // tuple. A negative index, or an index equal to or past the size (3 with three entries), falls
  // through to IndexError.
  if (i >= 0)
    while (PyDict_Next(values, &pos, &key, &value))
      if (n++ == i)
        return PyTuple_Pack(2, key, value);
  ModuleErrors().RaiseWithClass(PyExc_IndexError, "index out of range");
  return nullptr;
}

int DbTypesContains(PyObject *o, PyObject *x) {
  PyObject *values = DbTypesValues(o);
  if (!values)
    return -1;
  TPythonType kind = GetPythonType(x);
  // An int is looked up among the keys (type codes). A str is compared with each value (type
  // name), and the first nonzero comparison result is returned, so a comparison error (-1) is
  // passed on.
  if (kind == ptLong)
    return PyDict_Contains(values, x);
  if (kind == ptUnicode) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(values, &pos, &key, &value)) {
      int eq = PyObject_RichCompareBool(value, x, Py_EQ);
      if (eq != 0)
        return eq;
    }
    return 0;
  }
  ModuleErrors().RaiseError(TDbError::NotSupportedError, "incorrect argument type");
  return -1;
}

// A type code (or type name) equals the dbtype object whose group holds it, as the DB API asks of
// its type objects; other values are left to their own comparison.
PyObject *DbTypesRichCompare(PyObject *self, PyObject *other, int op) {
  TPythonType kind = GetPythonType(other);
  // Ordering comparisons and other operand types return NotImplemented, so Python falls back to
  // the other operand or to identity. For a dbtype holding code 12, "obj == 12" is True and "obj
  // != 12" is False.
  if ((op != Py_EQ && op != Py_NE) || (kind != ptLong && kind != ptUnicode))
    Py_RETURN_NOTIMPLEMENTED;
  int found = DbTypesContains(self, other);
  if (found < 0)
    return nullptr;
  return PyBool_FromLong((found == 1) == (op == Py_EQ));
}

// ---- binary ----

TPyBinary *AsBinary(PyObject *o) {
  return reinterpret_cast<TPyBinary *>(o);
}

void ReleaseBinaryValue(TPyBinary *b) {
  // A null Buffer marks a binary with no value. Releasing drops the reference to the held bytes
  // and frees the view record.
  if (!b->Buffer)
    return;
  Py_XDECREF(b->Buffer->obj);
  PyMem_Free(b->Buffer);
  b->Buffer = nullptr;
}

// Holds `bytes` (a new reference taken over) as the object's value.
void HoldBytes(TPyBinary *b, PyObject *bytes) {
  // The calloc'd view leaves shape, strides and format null. On allocation failure the bytes
  // reference is dropped before throwing, so it is not left owned by nobody.
  auto *view = static_cast<Py_buffer *>(PyMem_Calloc(1, sizeof(Py_buffer)));
  if (!view) {
    Py_DECREF(bytes);
    throw std::bad_alloc();
  }
  view->obj = bytes;
  // The view points into the bytes object's own storage, which stays valid while view->obj holds
  // the reference.
  view->buf = PyBytes_AS_STRING(bytes);
  view->len = PyBytes_GET_SIZE(bytes);
  view->itemsize = 1;
  view->readonly = 1;
  view->ndim = 1;
  b->Buffer = view;
}

// Sets the value from a str (its whole UTF-8 text) or any object with the buffer protocol; returns
// false with the Python error pending.
bool SetBinaryValue(PyObject *self, PyObject *value) {
  TPyBinary *b = AsBinary(self);
  // The old value is let go before conversion, so a failed assignment leaves the object with no
  // value rather than the old one.
  ReleaseBinaryValue(b);
  return Guarded(ModuleErrors(), TDbError::ProgrammingError, false, [&]() {
    PyObject *bytes = nullptr;
    if (PyUnicode_Check(value)) {
      bytes = PyUnicode_AsUTF8String(value);
    } else if (PyObject_CheckBuffer(value)) {
      Py_buffer view;
      // PyBUF_ND asks for a contiguous buffer. Its bytes are copied and the source buffer is
      // released at once, so the binary keeps no hold on the source object.
      if (PyObject_GetBuffer(value, &view, PyBUF_ND) < 0)
        return false;
      bytes = PyBytes_FromStringAndSize(static_cast<const char *>(view.buf), view.len);
      PyBuffer_Release(&view);
    } else {
      ModuleErrors().RaiseWithClass(PyExc_BufferError, "incorrect argument type");
      return false;
    }
    if (!bytes)
      return false;
    HoldBytes(b, bytes);
    return true;
  });
}

PyObject *BinaryNew(PyTypeObject *, PyObject *, PyObject *) {
  // The given type and arguments are ignored. The instance is made through the registry's binary
  // type so that its native object is paired, and its value stays empty until tp_init runs.
  return Guarded(ModuleErrors(), TDbError::ProgrammingError, static_cast<PyObject *>(nullptr),
                 []() { return PythonTypeRegistry->BinaryType()->CreateInstance()->PyObj; });
}

int BinaryInit(PyObject *self, PyObject *args, PyObject *kwargs) {
  // Exactly one argument is accepted, either positional or as the keyword "value".
  if (CountArguments(args, kwargs) != 1) {
    ModuleErrors().RaiseError(TDbError::ProgrammingError, "incorrect number of arguments");
    return -1;
  }
  static const char *kwlist[] = {"value", nullptr};
  PyObject *value = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O", const_cast<char **>(kwlist), &value))
    return -1;
  return SetBinaryValue(self, value) ? 0 : -1;
}

void BinaryDealloc(PyObject *self) {
  TPyBinary *b = AsBinary(self);
  // The native companion is deleted before the value and the object memory are freed.
  delete b->Native;
  b->Native = nullptr;
  ReleaseBinaryValue(b);
  Py_TYPE(self)->tp_free(self);
}

PyObject *BinaryGetValue(PyObject *self, void *) {
  TPyBinary *b = AsBinary(self);
  // Returns a new reference: the held bytes, or None when there is no value.
  PyObject *r = b->Buffer ? b->Buffer->obj : Py_None;
  Py_INCREF(r);
  return r;
}

int BinarySetValue(PyObject *self, PyObject *value, void *) {
  // A null value means the attribute is being deleted, which is refused.
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "cannot delete the value attribute");
    return -1;
  }
  return SetBinaryValue(self, value) ? 0 : -1;
}

PyObject *BinaryStr(PyObject *self) {
  TPyBinary *b = AsBinary(self);
  return b->Buffer ? PyObject_Str(b->Buffer->obj) : PyUnicode_FromString("b''");
}

PyObject *BinaryRepr(PyObject *self) {
  TPyBinary *b = AsBinary(self);
  if (!b->Buffer)
    return PyUnicode_FromFormat("<%s object at %p; value=b''>", Py_TYPE(self)->tp_name, self);
  return PyUnicode_FromFormat("<%s object at %p; value=%S>", Py_TYPE(self)->tp_name, self, b->Buffer->obj);
}

// Compares only for == and != against a str (by its UTF-8 bytes), bytes, or another binary. An
// object with no value equals only another binary with no value.
PyObject *BinaryRichCompare(PyObject *self, PyObject *other, int op) {
  if (op != Py_EQ && op != Py_NE)
    Py_RETURN_NOTIMPLEMENTED;
  PyObject *otherBytes = nullptr;
  if (PyUnicode_Check(other)) {
    otherBytes = PyUnicode_AsUTF8String(other); // the whole text, zero characters included
    if (!otherBytes)
      return nullptr;
  } else if (PyBytes_Check(other)) {
    // The comma expression takes a reference, so every branch owns otherBytes, and the one
    // Py_XDECREF below releases it.
    otherBytes = (Py_INCREF(other), other);
  } else if (PythonTypeRegistry &&
             PyObject_TypeCheck(other, PythonTypeRegistry->BinaryType()->TypeRecord())) {
    TPyBinary *o = AsBinary(other);
    otherBytes = o->Buffer ? o->Buffer->obj : nullptr;
    Py_XINCREF(otherBytes);
  } else {
    Py_RETURN_NOTIMPLEMENTED;
  }
  TPyBinary *b = AsBinary(self);
  bool equal;
  if (!b->Buffer || !otherBytes) {
    equal = !b->Buffer && !otherBytes; // two empty binary objects are equal
  } else {
    Py_ssize_t n = PyBytes_GET_SIZE(otherBytes);
    // The lengths are compared before the memcmp, so b"ab" and b"abc" differ without reading past
    // either buffer.
    equal = n == b->Buffer->len && memcmp(PyBytes_AS_STRING(otherBytes), b->Buffer->buf, n) == 0;
  }
  Py_XDECREF(otherBytes);
  return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

int BinaryGetBuffer(PyObject *self, Py_buffer *view, int flags) {
  TPyBinary *b = AsBinary(self);
  // No value, or no view to fill, raises BufferError with the object itself.
  if (!view || !b->Buffer) {
    ModuleErrors().RaiseObject(PyExc_BufferError, self);
    return -1;
  }
  // The buffer is exported over a fresh read-only copy. PyBuffer_FillInfo takes its own reference
  // to the copy, so the Py_DECREF below leaves it alive until the consumer releases the view.
  PyObject *copy = PyBytes_FromStringAndSize(static_cast<const char *>(b->Buffer->buf), b->Buffer->len);
  if (!copy)
    return -1;
  int rc = PyBuffer_FillInfo(view, copy, PyBytes_AS_STRING(copy), PyBytes_GET_SIZE(copy), 1, flags);
  Py_DECREF(copy);
  return rc;
}

// ---- special numbers ----

PyObject *SpecialNew(PyTypeObject *type, PyObject *, PyObject *) {
  return type->tp_alloc(type, 0);
}

void SpecialDealloc(PyObject *o) {
  Py_TYPE(o)->tp_free(o);
}

PyObject *NaNRichCompare(PyObject *, PyObject *other, int op) {
  // A NaN object equals any object the type check reports as NaN. Every ordering comparison is
  // False.
  bool isNaN = GetPythonType(other) == ptNaN;
  if (op == Py_EQ)
    return PyBool_FromLong(isNaN);
  if (op == Py_NE)
    return PyBool_FromLong(!isNaN);
  Py_RETURN_FALSE;
}

PyObject *InfinityNegative(PyObject *) {
  // Unary minus returns the module's negative infinity object with a new reference, or a TypeError
  // when the module has none.
  PyObject *neg = PythonModuleSingleton ? PythonModuleSingleton->NegInfinity() : nullptr;
  if (!neg) {
    PyErr_SetString(PyExc_TypeError, "negative infinity is not available");
    return nullptr;
  }
  Py_INCREF(neg);
  return neg;
}

PyTypeObject *ImportType(PyObject *module, const char *name) {
  PyObject *t = PyObject_GetAttrString(module, name);
  // An attribute that is not a type is released and treated as missing, which throws. On success
  // the caller owns the returned reference.
  if (t && !PyType_Check(t))
    Py_CLEAR(t);
  if (!t)
    throw Exception(std::string("cannot read the type ") + name);
  return reinterpret_cast<PyTypeObject *>(t);
}

PyObject *ImportModule(const char *name) {
  PyObject *m = PyImport_ImportModule(name);
  if (!m) {
    // The pending Python error is cleared before it is turned into a C++ exception.
    PyErr_Clear();
    throw Exception(std::string("cannot import the ") + name + " module");
  }
  return m;
}

} // namespace

bool TPythonDbTypesType::Initialize(void *extra) {
  AddMember("name", T_STRING, offsetof(TPyDbTypes, Name), READONLY, "");
  AddMember("values", T_OBJECT, offsetof(TPyDbTypes, Values), READONLY, "");
  FillHeader(QualifiedName("dbtype"), sizeof(TPyDbTypes), GetDocString("dbtype"));
  FType->tp_new = DbTypesNew;
  FType->tp_dealloc = DbTypesDealloc;
  FType->tp_str = DbTypesStr;
  FSequence.sq_length = DbTypesLength;
  FSequence.sq_item = DbTypesItem;
  FSequence.sq_contains = DbTypesContains;
  FType->tp_richcompare = DbTypesRichCompare;
  // A type that sets tp_richcompare without tp_hash inherits no hash and would be unhashable; the
  // base object's identity hash is used instead.
  FType->tp_hash = PyBaseObject_Type.tp_hash; // still usable as a dictionary key
  FType->tp_as_sequence = &FSequence;
  // The base initialization runs last, after the sequence table and slots above are filled in.
  return TPythonSequenceType::Initialize(extra);
}

PyObject *CreateDbTypeObject(const char *name, const std::vector<int32_t> &ids) {
  // Calling the type with no arguments goes through DbTypesNew. The PyRef owns the object, so any
  // throw below releases the partly built one.
  PyRef o(PyObject_CallNoArgs(PythonTypeRegistry->DbTypesType()->TypeObject()));
  if (!o)
    throw EPythonError();
  auto *d = reinterpret_cast<TPyDbTypes *>(o.get());
  d->Values = PyDict_New();
  if (!d->Values)
    throw EPythonError();
  for (int32_t id : ids) {
    // Each code must be known to the type-info table or creation fails. The code is looked up as
    // uint16_t but stored as an int key, mapped to the type's name.
    TDBTypeInfo *info = DBTypeInfos ? DBTypeInfos->FindTypeInfo(static_cast<uint16_t>(id)) : nullptr;
    if (!info)
      throw Exception("cannot find type info for " + std::to_string(id));
    const PyRef key(PyLong_FromLong(id));
    const PyRef value(
        PyUnicode_FromStringAndSize(info->Name.data(), static_cast<Py_ssize_t>(info->Name.size())));
    if (!key || !value || PyDict_SetItem(d->Values, key.get(), value.get()) < 0)
      throw EPythonError();
  }
  // Name is set only after every entry was added; release() then hands the new reference to the
  // caller.
  d->Name = name;
  return o.release();
}

bool TPythonBinaryType::Initialize(void *extra) {
  AddGetSet("value", BinaryGetValue, BinarySetValue, GetDocString("binary.value"), nullptr);
  FillHeader(QualifiedName("binary"), sizeof(TPyBinary), GetDocString("binary"));
  FType->tp_new = BinaryNew;
  FType->tp_init = BinaryInit;
  FType->tp_dealloc = BinaryDealloc;
  FType->tp_repr = BinaryRepr;
  FType->tp_str = BinaryStr;
  FType->tp_richcompare = BinaryRichCompare;
  FBufferProcs.bf_getbuffer = BinaryGetBuffer;
  FType->tp_as_buffer = &FBufferProcs;
  return TPythonObjectType::Initialize(extra);
}

// Natives made for this type are TPythonBinary objects.
TPythonObjectClass TPythonBinaryType::GetObjectClass() const {
  return []() -> std::unique_ptr<TPythonObject> { return std::make_unique<TPythonBinary>(); };
}

TPythonObject *TPythonBinaryType::CreateInstance() {
  TPythonObject *native = TPythonObjectType::CreateInstance();
  // A new instance starts with no value before it is paired with its native object.
  AsBinary(native->PyObj)->Buffer = nullptr;
  Pair(native);
  return native;
}

bool TPythonCustomSpecificType::Initialize(void *extra) {
  FillType();
  return TPythonObjectType::Initialize(extra);
}

void TPythonCustomSpecificType::FillType() {
  FillHeader(QualifiedName(GetTypeName()), GetBasicSize(), "");
}

void TPythonSpecificType::FillType() {
  TPythonCustomSpecificType::FillType();
  // The header is filled a second time with the same name and size, this time with the "specific"
  // doc string.
  FillHeader(QualifiedName(GetTypeName()), GetBasicSize(), GetDocString("specific"));
}

bool TPythonSpecialNumberType::Initialize(void *extra) {
  FillType();
  return TPythonObjectType::Initialize(extra);
}

void TPythonSpecialNumberType::FillType() {
  // A special number object has no fields beyond PyObject. Its name comes from PythonTypeNames
  // indexed by the kind.
  FillHeader(QualifiedName(PythonTypeNames[GetKind()]), sizeof(PyObject), "");
  FType->tp_new = SpecialNew;
  FType->tp_dealloc = SpecialDealloc;
}

void TPythonNaNType::FillType() {
  TPythonSpecialNumberType::FillType();
  // Reuses the tp_name already set by the base FillType and adds the NaN doc string and
  // comparison.
  FillHeader(FType->tp_name, sizeof(PyObject), GetDocString("NaN"));
  FType->tp_richcompare = NaNRichCompare;
}

void TPythonInfinityType::FillType() {
  TPythonSpecialNumberType::FillType();
  FillHeader(FType->tp_name, sizeof(PyObject), GetDocString("Infinity"));
  // Only the positive infinity type gets a number table, used for unary minus.
  FNumber.nb_negative = InfinityNegative;
  FType->tp_as_number = &FNumber;
}

void TPythonNegInfinityType::FillType() {
  TPythonSpecialNumberType::FillType();
  FillHeader(FType->tp_name, sizeof(PyObject), GetDocString("NegInfinity"));
}

TPythonDateTime_CAPI::TPythonDateTime_CAPI() {
  // The module reference is dropped when the constructor ends. Each imported type keeps its own
  // reference until Release.
  const PyRef m(ImportModule("datetime"));
  // A constructor that fails runs no destructor: the types taken so far are let go here.
  auto undo = Finally([&] { Release(); });
  DateType = ImportType(m.get(), "date");
  DateTimeType = ImportType(m.get(), "datetime");
  TimeType = ImportType(m.get(), "time");
  DeltaType = ImportType(m.get(), "timedelta");
  TZInfoType = ImportType(m.get(), "tzinfo");
  TimeZoneType = ImportType(m.get(), "timezone");
  undo.Dismiss();
}

TPythonDateTime_CAPI::~TPythonDateTime_CAPI() {
  Release();
}

void TPythonDateTime_CAPI::Release() {
  // Py_XDECREF skips null entries, so Release works on a partly filled set. Setting each entry to
  // null keeps a later Release or the destructor from dropping a reference twice.
  for (PyTypeObject **t : {&DateType, &DateTimeType, &TimeType, &DeltaType, &TZInfoType, &TimeZoneType}) {
    Py_XDECREF(reinterpret_cast<PyObject *>(*t));
    *t = nullptr;
  }
}

TPythonArray_CAPI::TPythonArray_CAPI() {
  const PyRef m(ImportModule("array"));
  // There is a single import, so a failure leaves nothing to undo.
  ArrayType = ImportType(m.get(), "array");
}

TPythonArray_CAPI::~TPythonArray_CAPI() {
  Py_XDECREF(reinterpret_cast<PyObject *>(ArrayType));
}

} // namespace bigcommerce
