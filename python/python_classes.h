// The framework on which every Python type of the module is assembled at run time: function, member
// and getset tables, type records owned by native type objects, the native objects paired with Python
// objects, and a wrapper that reads or builds tuples, lists and dictionaries.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "python/python_types.h"

namespace bigcommerce {

class TPythonErrorHandler;

// A native object paired with one Python object (borrowed: the Python object owns the native one).
class TPythonObject {
public:
  TPythonObject() = default;
  virtual ~TPythonObject() = default;
  TPythonObject(const TPythonObject &) = delete;
  TPythonObject &operator=(const TPythonObject &) = delete;

  PyObject *PyObj = nullptr;
};
using TPythonObjectClass = std::unique_ptr<TPythonObject> (*)();

// Python objects whose fourth machine word points at their native object.
struct TPyPairedObject {
  PyObject_HEAD void *TypeWord;
  TPythonObject *Native;
};
inline TPythonObject *PairedNative(PyObject *o) {
  return reinterpret_cast<TPyPairedObject *>(o)->Native;
}

// A native object that reports its failures to Python through an error handler of its own.
class TPythonInformativeObject : public TPythonObject {
public:
  TPythonInformativeObject();
  ~TPythonInformativeObject() override;
  TPythonErrorHandler &ErrorHandler() const { return *FErrorHandler; }

private:
  std::unique_ptr<TPythonErrorHandler> FErrorHandler;
};

// Base of connections and cursors: the type-cast rules they keep.
class TPythonDbObject : public TPythonInformativeObject {
public:
  virtual void AddTypeCast(uint16_t dbType, uint16_t dataType, int32_t length) = 0;
  virtual void AddTypeCastEx(const char *columnName, uint16_t dataType, int32_t length) = 0;
  virtual void ClearTypeCast() = 0;
};

// A function table that always ends in an all-zero record, so CPython can take it at any time.
class TPythonCustomType {
public:
  TPythonCustomType();
  virtual ~TPythonCustomType();
  TPythonCustomType(const TPythonCustomType &) = delete;
  TPythonCustomType &operator=(const TPythonCustomType &) = delete;

  void AddMethod(const std::string &name, PyCFunction function, int flags, const std::string &doc);
  PyMethodDef *Methods() { return FMethods.data(); }
  size_t MethodCount() const { return FMethods.size() - 1; }

protected:
  std::vector<PyMethodDef> FMethods;
};

// Owns one CPython type record and the tables and texts it points at.
class TPythonObjectType : public TPythonCustomType {
public:
  explicit TPythonObjectType(void *owner);
  ~TPythonObjectType() override;

  void AddMember(const std::string &name, int typeCode, Py_ssize_t offset, int flags, const std::string &doc);
  void AddGetSet(const std::string &name, getter get, setter set, const std::string &doc, void *closure);

  virtual TPythonObjectClass GetObjectClass() const;
  // Fills the type record and readies it; the base only readies it.
  virtual bool Initialize(void *extra);
  // A new native object with its Python object of this type.
  virtual TPythonObject *CreateInstance();

  PyTypeObject *TypeRecord() const { return FType; }
  PyObject *TypeObject() const { return reinterpret_cast<PyObject *>(FType); }
  void *Owner() const { return FOwner; }

protected:
  // Header, name, size, flags and doc of the record; the tables are pointed at as they stand.
  void FillHeader(const std::string &name, Py_ssize_t basicSize, const std::string &doc);
  // Stores the native object in the Python object's fourth word.
  static void Pair(TPythonObject *native);

  void *FOwner;
  PyTypeObject *FType;
  std::vector<PyMemberDef> FMembers;
  std::vector<PyGetSetDef> FGetSets;
};

class TPythonSequenceType : public TPythonObjectType {
public:
  using TPythonObjectType::TPythonObjectType;

protected:
  PySequenceMethods FSequence{};
};

class TPythonMappingType : public TPythonSequenceType {
public:
  using TPythonSequenceType::TPythonSequenceType;

protected:
  PyMappingMethods FMapping{};
};

// Reads a tuple, list, dictionary, array, iterator or single value item by item, or builds a tuple,
// list or dictionary.
class TPythonSequence {
public:
  explicit TPythonSequence(PyObject *object);
  static std::unique_ptr<TPythonSequence> CreateNew(TPythonType kind, Py_ssize_t count, Py_ssize_t width);
  ~TPythonSequence();
  TPythonSequence(const TPythonSequence &) = delete;
  TPythonSequence &operator=(const TPythonSequence &) = delete;

  TPythonType Kind() const { return FKind; }
  PyObject *Object() const { return FObject; }
  Py_ssize_t Count() const { return FCount; }
  // Borrowed references (a new one for None).
  PyObject *GetItem(Py_ssize_t index);
  PyObject *GetNamedItem(Py_ssize_t index, std::string &name);
  // The following take over the caller's reference to `item`.
  void Append(PyObject *item);
  void SetItem(Py_ssize_t row, Py_ssize_t column, PyObject *item);
  void SetNamedItem(const char *name, PyObject *item);

private:
  TPythonSequence() = default;
  void Detect();
  [[noreturn]] void RaiseCannotAdd() const;

  TPythonType FKind = ptUnknown;
  PyObject *FObject = nullptr;
  Py_ssize_t FCount = 0;
  Py_ssize_t FWidth = 0;
  Py_ssize_t FPosition = 0;
};

} // namespace bigcommerce
