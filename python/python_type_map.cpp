// Mapping between Python value kinds and data type codes, and type-cast arguments.
#include "python/python_type_map.h"

#include "conversion/db_type_infos.h"
#include "datamodel/data_types.h"
#include "python/python_dbtypes.h"
#include "python/python_error.h"
#include "python/python_module.h"

namespace bigcommerce {

// Hook that PythonTypeToDataType uses for ptTime, so a module can choose a different time code.
uint16_t TPythonModule::GetTimeDataType() {
  return dtTime;
}

// `subType` is always reset to 0. Kinds with no column type (None, tuple, dict, ...) give 0, which
// callers treat as no mapping. For text, a length of 65535 gives dtString and 65536 gives dtMemo.
uint16_t TPythonModule::PythonTypeToDataType(TPythonType kind, int64_t length, uint16_t &subType) {
  subType = 0;
  switch (kind) {
  case ptLong:
    return dtInt64;
  case ptFloat:
    return dtDouble;
  case ptUnicode:
    return length <= 65535 ? dtString : dtMemo;
  case ptBytes:
    return dtBytes;
  case ptBinary:
    return dtBlob;
  case ptDate:
    return dtDate;
  case ptTime:
    return GetTimeDataType();
  case ptDateTime:
    return dtSQLTimeStamp;
  case ptBool:
    return dtBoolean;
  default:
    return 0;
  }
}

// Has no specific types: the result and `subType` are always 0.
uint16_t TPythonModule::SpecificTypeToDataType(PyTypeObject *, uint16_t &subType) {
  subType = 0;
  return 0;
}

// The range tests depend on the numeric order of the dt codes and run before the switch. The
// second argument is ignored.
TPythonType TPythonModule::DataTypeToPythonType(uint16_t dataType, uint16_t) {
  if (dataType >= dtString && dataType <= dtFixedWideString)
    return ptUnicode;
  if (dataType >= dtInt8 && dataType <= dtUInt64)
    return ptLong;
  if (dataType >= dtSingle && dataType <= dtFmtBCD)
    return ptFloat;
  switch (dataType) {
  case dtDate:
    return ptDate;
  case dtTime:
  case dtPythonTime:
  case dtPythonTimeStamp:
    return ptTime;
  case dtDateTime:
  case dtSQLTimeStamp:
  case dtSQLTimeStampOffset:
    return ptDateTime;
  case dtBoolean:
    return ptBool;
  case dtBytes:
  case dtVarBytes:
  case dtHeapBytes:
  case dtHeapVarBytes:
    return ptBytes;
  case dtBlob:
    return ptBinary;
  case dtMemo:
  case dtWideMemo:
  case dtGuid:
    return ptUnicode;
  case dtObjectTyped35:
  case dtObjectTyped36:
  case dtObjectTyped37:
  case dtObjectTyped38:
  case dtSpecific40:
  case dtXML:
    return ptSpecific;
  default:
    return ptUnknown;
  }
}

namespace {

struct TCastTarget {
  // 0 means no type was resolved.
  uint16_t DataType = 0;
  // -1 means no length was given; only the int form sets a length.
  int32_t Length = -1;
};

// An int is a text length; a type object maps through its value kind. False when it names no type.
bool ResolveCastType(PyObject *typeArg, TCastTarget &target) {
  uint16_t subType;
  // An int argument such as 100 gives a dtString cast with length 100. A value too large for a
  // long sets a Python error, which is cleared, and the call reports failure.
  if (typeArg && PyLong_Check(typeArg)) {
    target.DataType = dtString;
    target.Length = static_cast<int32_t>(PyLong_AsLong(typeArg));
    if (PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    return true;
  }
  if (typeArg && PyType_Check(typeArg)) {
    // A type object maps through its value kind with length 0, so `float` gives dtDouble and `str`
    // gives dtString. A type with no mapping, such as `tuple`, gives 0 and fails.
    target.DataType = TPythonModule::PythonTypeToDataType(
        GetPythonTypeOfType(reinterpret_cast<PyTypeObject *>(typeArg)), 0, subType);
    target.Length = -1;
    return target.DataType != 0;
  }
  // None, which stands in for a missing second argument, resolves to nothing.
  return false;
}

bool KnownDbType(long id) {
  // The id must fit in 16 bits and be a type the type registry knows; with no registry loaded
  // every id is rejected.
  return DBTypeInfos && id >= 0 && id <= 0xFFFF && DBTypeInfos->FindTypeInfo(uint16_t(id));
}

// Stores one rule; false with the exception set.
bool CastById(TPythonDbObject *self, long id, const TCastTarget &t) {
  TPythonErrorHandler &errors = self->ErrorHandler();
  if (!KnownDbType(id)) {
    errors.RaiseError(TDbError::ProgrammingError, "invalid database type");
    return false;
  }
  // The rule is stored by type id; an exception from AddTypeCast is reported as an
  // OperationalError and the result is false.
  return Guarded(errors, TDbError::OperationalError, false, [&]() {
    self->AddTypeCast(static_cast<uint16_t>(id), t.DataType, t.Length);
    return true;
  });
}

bool CastItem(TPythonDbObject *self, PyObject *item, const TCastTarget &t) {
  TPythonErrorHandler &errors = self->ErrorHandler();
  // An item names its target in one of three ways: an int is a database type id, a str is a column
  // name, and a description entry supplies its `type_code`.
  switch (GetPythonType(item)) {
  case ptLong: {
    long id = PyLong_AsLong(item);
    if (PyErr_Occurred())
      PyErr_Clear(), id = -1;
    return CastById(self, id, t);
  }
  case ptUnicode: {
    return Guarded(errors, TDbError::OperationalError, false, [&]() {
      std::string name;
      PyObjectToString(name, item);
      self->AddTypeCastEx(name.c_str(), t.DataType, t.Length);
      return true;
    });
  }
  case ptDescription: {
    PyObject *code = PyObject_GetAttrString(item, "type_code");
    // A missing `type_code` attribute or a non-int code ends as -1, the pending error is cleared,
    // and CastById rejects the id.
    long id = code ? PyLong_AsLong(code) : -1;
    Py_XDECREF(code);
    if (PyErr_Occurred())
      PyErr_Clear(), id = -1;
    return CastById(self, id, t);
  }
  default:
    errors.RaiseError(TDbError::ProgrammingError, "incorrect argument type");
    return false;
  }
}

} // namespace

PyObject *AddTypeCastFromArgs(TPythonDbObject *self, PyObject *args) {
  TPythonErrorHandler &errors = self->ErrorHandler();
  Py_ssize_t n = PyTuple_Size(args);
  // Accepts `(target)` or `(target, type)`, where the type is a Python type or an int length.
  if (n != 1 && n != 2) {
    errors.RaiseError(TDbError::ProgrammingError, "incorrect number of arguments");
    return nullptr;
  }
  PyObject *target = PyTuple_GET_ITEM(args, 0);
  PyObject *typeArg = n == 2 ? PyTuple_GET_ITEM(args, 1) : Py_None;
  TCastTarget cast;
  bool resolved = ResolveCastType(typeArg, cast);
  TPythonType kind = GetPythonType(target);
  // Only a dict may come without a usable type, because each of its values carries its own type;
  // with one argument any other target fails here.
  if (!resolved && kind != ptDict) {
    errors.RaiseError(TDbError::ProgrammingError, "invalid python type");
    return nullptr;
  }
  switch (kind) {
  case ptLong:
  case ptUnicode:
  case ptDescription:
    if (!CastItem(self, target, cast))
      return nullptr;
    break;
  case ptTuple:
  case ptList: {
    Py_ssize_t count = PySequence_Size(target);
    // Items are applied in order and the loop stops at the first failure; rules stored for earlier
    // items stay in place.
    for (Py_ssize_t i = 0; i < count; ++i)
      if (!CastItem(self, PySequence_Fast_GET_ITEM(target, i), cast))
        return nullptr;
    break;
  }
  case ptDict: {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(target, &pos, &key, &value)) {
      TCastTarget each;
      // Each value is resolved separately, so `{'price': float, 'name': 50}` adds a double cast
      // and a length-50 text cast.
      if (!ResolveCastType(value, each)) {
        errors.RaiseError(TDbError::ProgrammingError, "invalid python type");
        return nullptr;
      }
      if (!CastItem(self, key, each))
        return nullptr;
    }
    break;
  }
  case ptDbType: {
    // A dbtype object keeps its type ids as the keys of `Values`; every id in the group gets the
    // same cast, and a null `Values` adds nothing.
    PyObject *values = reinterpret_cast<TPyDbTypes *>(target)->Values;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (values && PyDict_Next(values, &pos, &key, &value))
      if (!CastById(self, PyLong_AsLong(key), cast))
        return nullptr;
    break;
  }
  default:
    errors.RaiseError(TDbError::ProgrammingError, "incorrect argument type");
    return nullptr;
  }
  Py_RETURN_NONE;
}

} // namespace bigcommerce
