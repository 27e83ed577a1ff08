// Classification of Python values and the interpreter helpers.
#include "python/python_types.h"

#include "python/python_error.h"

#include <cstdlib>
#include <cstring>

#include "python/python_module.h"

namespace bigcommerce {

// Indexed by TPythonType, so the order must follow the enum exactly: 25 names for ptUnknown
// through ptObject.
const char *const PythonTypeNames[ptObject + 1] = {
    "Unknown",           "None",   "type",        "int",           "float",
    "Unicode",           "bytes",  "binary",      "datetime.date", "datetime.time",
    "datetime.datetime", "bool",   "tuple",       "list",          "dict",
    "array.array",       "dbtype", "description", "callable",      "iterator",
    "specific",          "NaN",    "Infinity",    "-Infinity",     "Object"};

void MakeDbTypeArray(TPythonDbTypeArray &ids, std::initializer_list<int32_t> values) {
  // Replaces whatever `ids` held with the listed values.
  ids.assign(values);
}

namespace {

bool SubtypeOf(PyTypeObject *t, PyTypeObject *base) {
  // A null base never matches, which covers types that are not yet registered or loaded.
  return base && PyType_IsSubtype(t, base);
}

} // namespace

TPythonType GetPythonTypeOfType(PyTypeObject *t) {
  if (!t)
    return ptUnknown;
  // Order matters: metatypes are tested first, and bool comes before int because bool is a
  // subclass of int.
  if (SubtypeOf(t, &PyType_Type))
    return ptType;
  if (SubtypeOf(t, &PyBool_Type))
    return ptBool;
  if (SubtypeOf(t, &PyLong_Type))
    return ptLong;
  if (SubtypeOf(t, &PyUnicode_Type))
    return ptUnicode;
  if (SubtypeOf(t, &PyFloat_Type))
    return ptFloat;
  if (SubtypeOf(t, &PyTuple_Type))
    return ptTuple;
  if (SubtypeOf(t, &PyList_Type))
    return ptList;
  if (SubtypeOf(t, &PyDict_Type))
    return ptDict;
  if (SubtypeOf(t, &PyBytes_Type))
    return ptBytes;
  TPythonModuleType *registry = PythonTypeRegistry;
  TPythonModule *module = PythonModuleSingleton;
  if (registry && SubtypeOf(t, registry->BinaryType()->TypeRecord()))
    return ptBinary;
  // The array and datetime types come from C APIs held by the module, and they are only consulted
  // once it has them.
  if (module && module->HasHolders()) {
    if (SubtypeOf(t, module->ArrayCAPI().ArrayType))
      return ptArray;
    const TPythonDateTime_CAPI &dt = module->DateTimeCAPI();
    if (SubtypeOf(t, dt.DateTimeType))
      return ptDateTime;
    if (SubtypeOf(t, dt.DateType))
      return ptDate;
    if (SubtypeOf(t, dt.TimeType))
      return ptTime;
  }
  if (registry) {
    if (SubtypeOf(t, registry->DbTypesType()->TypeRecord()))
      return ptDbType;
    if (SubtypeOf(t, registry->DescriptionType()->TypeRecord()))
      return ptDescription;
    if (SubtypeOf(t, registry->SpecificType()->TypeRecord()))
      return ptSpecific;
    // NaN and the infinities match on exact type only, not on subclasses.
    if (t == registry->NaNType()->TypeRecord())
      return ptNaN;
    if (t == registry->InfinityType()->TypeRecord())
      return ptInfinity;
    if (t == registry->NegInfinityType()->TypeRecord())
      return ptNegInfinity;
  }
  // A type not recognized above counts as an iterator only if it has a real `tp_iternext`.
  if (t->tp_iternext && t->tp_iternext != &_PyObject_NextNotImplemented)
    return ptIterator;
  return ptUnknown;
}

TPythonType GetPythonType(PyObject *o) {
  if (!o)
    return ptUnknown;
  if (o == Py_None)
    return ptNone;
  if (TPythonModule *module = PythonModuleSingleton) {
    // Identity checks against the module's NaN and infinity singletons come before classification
    // by type.
    if (o == module->NaN())
      return ptNaN;
    if (o == module->Infinity())
      return ptInfinity;
    if (o == module->NegInfinity())
      return ptNegInfinity;
  }
  TPythonType kind = GetPythonTypeOfType(Py_TYPE(o));
  // Callable is the last resort, so an object of any recognized kind keeps that kind even if it
  // has `__call__`.
  if (kind == ptUnknown && PyObject_HasAttrString(o, "__call__"))
    return ptCallable;
  return kind;
}

PyObject *ToUtf8Bytes(PyObject *o) {
  if (!o)
    return nullptr;
  if (PyUnicode_Check(o))
    return PyUnicode_AsUTF8String(o);
  if (PyBytes_Check(o)) {
    // The added reference matches the new reference returned for str, so the caller always
    // releases the result.
    Py_INCREF(o);
    return o;
  }
  return nullptr;
}

void PyObjectToString(std::string &text, PyObject *o) {
  text.clear();
  if (!o || o == Py_None)
    return;
  PyObject *bytes = ToUtf8Bytes(o);
  if (!bytes) {
    // A text that cannot be encoded (a lone surrogate) is an error, never an empty text.
    if (PyUnicode_Check(o))
      throw EPythonError();
    // Any other kind leaves no Python error from ToUtf8Bytes; clearing makes sure none stays
    // pending.
    PyErr_Clear();
    return;
  }
  // The whole value: a text with a zero character in it keeps what follows the zero.
  text.assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
}

char *StringToCString(const std::string &text) {
  if (text.empty())
    return nullptr;
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (!copy)
    throw std::bad_alloc();
  // Copies the terminating zero as well, which is why size + 1 bytes are allocated.
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Returns 0 on success and -1 with a Python error set, following PyObject_SetAttrString.
int SetStrAttribute(PyObject *object, const char *name, const std::string &text) {
  PyObject *value = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (!value)
    return -1;
  int rc = PyObject_SetAttrString(object, name, value);
  Py_DECREF(value);
  return rc;
}

// Positional and keyword arguments are counted together, and null or None counts as none: `(1, 2)`
// with `{'a': 3}` gives 3.
Py_ssize_t CountArguments(PyObject *args, PyObject *kwargs) {
  Py_ssize_t n = 0;
  if (args && args != Py_None)
    n += PyTuple_Size(args);
  if (kwargs && kwargs != Py_None)
    n += PyDict_Size(kwargs);
  return n;
}

} // namespace bigcommerce
