// Value kinds of Python objects as the module classifies them, the groups behind the dbtype objects,
// and the small helpers through which the module touches the interpreter.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace bigcommerce {

enum TPythonType : uint8_t {
  ptUnknown,
  ptNone,
  ptType,
  ptLong,
  ptFloat,
  ptUnicode,
  ptBytes,
  ptBinary,
  ptDate,
  ptTime,
  ptDateTime,
  ptBool,
  ptTuple,
  ptList,
  ptDict,
  ptArray,
  ptDbType,
  ptDescription,
  ptCallable,
  ptIterator,
  ptSpecific,
  ptNaN,
  ptInfinity,
  ptNegInfinity,
  ptObject
};
// Display names used by messages, indexed by kind.
extern const char *const PythonTypeNames[ptObject + 1];

enum TPythonDbType : uint8_t { pdString, pdBinary, pdNumber, pdDateTime, pdRowId, pdSpecific };
using TPythonDbTypeArray = std::vector<int32_t>;
void MakeDbTypeArray(TPythonDbTypeArray &ids, std::initializer_list<int32_t> values);

TPythonType GetPythonTypeOfType(PyTypeObject *type);
TPythonType GetPythonType(PyObject *object);

inline PyObject *GetPyNone() {
  return Py_None;
}
inline bool IsTuple(PyObject *o) {
  return PyTuple_Check(o);
}
inline void ClearRef(PyObject *&o) {
  Py_CLEAR(o);
}
// str: a new bytes object with its UTF-8 text; bytes: the same object; anything else: null.
PyObject *ToUtf8Bytes(PyObject *object);
// The text of a str or bytes value (every byte kept); empty for None and other values. A str that
// cannot be encoded as UTF-8 raises EPythonError with the interpreter's error pending.
void PyObjectToString(std::string &text, PyObject *object);
// A malloc'ed copy of the text that the caller frees; null for an empty text.
char *StringToCString(const std::string &text);
int SetStrAttribute(PyObject *object, const char *name, const std::string &text);
Py_ssize_t CountArguments(PyObject *args, PyObject *kwargs);

} // namespace bigcommerce
