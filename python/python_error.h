// The DB API exception classes and the error handler that turns a native failure into the Python
// exception of the right class.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "python/python_classes.h"
#include "rtl/exceptions.h"

namespace bigcommerce {

// The DB API exception classes, and ImportError for failures while the module loads.
enum class TDbError : uint8_t {
  Warning,
  Error,
  InterfaceError,
  DatabaseError,
  DataError,
  OperationalError,
  IntegrityError,
  InternalError,
  ProgrammingError,
  NotSupportedError,
  ImportError
};

// The module's exception classes, one field each (borrowed from the error type, which owns them).
struct TDbExceptionClasses {
  PyObject *Warning = nullptr;
  PyObject *Error = nullptr;
  PyObject *InterfaceError = nullptr;
  PyObject *DatabaseError = nullptr;
  PyObject *DataError = nullptr;
  PyObject *OperationalError = nullptr;
  PyObject *IntegrityError = nullptr;
  PyObject *InternalError = nullptr;
  PyObject *ProgrammingError = nullptr;
  PyObject *NotSupportedError = nullptr;
  // The class of a kind; ImportError for that kind and while the classes are not made yet.
  PyObject *Get(TDbError kind) const;
};

// A native failure that already names the DB API class it must reach Python as.
class EDbApiError : public Exception {
public:
  EDbApiError(TDbError kind, std::string msg) : Exception(std::move(msg)), Kind(kind) {}
  const char *ClassName() const noexcept override { return "EDbApiError"; }
  TDbError Kind;
};

// Thrown by native code when the interpreter already holds the pending exception.
class EPythonError : public Exception {
public:
  EPythonError() : Exception("Python error") {}
  const char *ClassName() const noexcept override { return "EPythonError"; }
};

// Keeps the module's exception classes by short name (no regard to case, sorted); it makes no type of
// its own.
class TPythonErrorType : public TPythonObjectType {
public:
  explicit TPythonErrorType(void *owner) : TPythonObjectType(owner) {}
  ~TPythonErrorType() override { ClearExceptions(); }

  bool Initialize(void *extra) override;
  virtual std::string GetNamePrefix() const { return ""; }
  // The exception value for a native failure: the class called with its text, plus `error_code` for
  // data-layer errors. A new reference, or null when the call failed.
  virtual PyObject *CreateExceptionValue(PyObject *cls, const std::exception &e);

  PyObject *CreateException(const std::string &name, PyObject *base, const std::string &doc);
  PyObject *CreateExceptionByBaseName(const std::string &name, const std::string &baseName,
                                      const std::string &doc);
  PyObject *FindException(const std::string &name) const;
  const TDbExceptionClasses &Classes() const { return FTyped; }
  PyObject *GetException(int index) const;
  std::string GetExceptionName(int index) const;
  int GetCount() const { return static_cast<int>(FClasses.size()); }
  void ClearExceptions();

private:
  std::vector<std::pair<std::string, PyObject *>> FClasses; // sorted by upper-cased name
  TDbExceptionClasses FTyped;
};

class TPythonInformativeObject;

class TPythonErrorHandler {
public:
  explicit TPythonErrorHandler(TPythonInformativeObject *owner) : FOwner(owner) {}
  TPythonInformativeObject *Owner() const { return FOwner; }

  void RaiseMessage(PyObject *cls, const std::string &message);
  void RaiseObject(PyObject *cls, PyObject *value);
  void RaiseWithClass(PyObject *cls, const std::string &message) { RaiseMessage(cls, message); }
  // Raises the DB API class of that kind with a text.
  void RaiseError(TDbError kind, const std::string &message);
  // Raises the DB API class of that kind for a native failure; a failure that names its own class
  // (EDbApiError) keeps it.
  void RaiseFromException(TDbError kind, const std::exception &e);
  // What every slot does with a caught failure: a pending Python error stays, memory failures become
  // MemoryError, anything else is raised as `kind`.
  void HandleCurrent(TDbError kind);

private:
  TPythonInformativeObject *FOwner;
};

// Runs `body` and turns any C++ exception into a pending Python exception of `className`, returning
// `failure` in that case; no exception leaves a slot function.
template <class Result, class Body>
Result Guarded(TPythonErrorHandler &handler, TDbError kind, Result failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    handler.HandleCurrent(kind);
    return failure;
  }
}

} // namespace bigcommerce
