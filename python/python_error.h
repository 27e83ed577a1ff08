// The DB API exception classes and the error handler that turns a native failure into the Python
// exception of the right class.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "python/python_classes.h"
#include "rtl/exceptions.h"

namespace bigcommerce {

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
  PyObject *GetException(int index) const;
  std::string GetExceptionName(int index) const;
  int GetCount() const { return static_cast<int>(FClasses.size()); }
  void ClearExceptions();

private:
  std::vector<std::pair<std::string, PyObject *>> FClasses; // sorted by upper-cased name
};

class TPythonInformativeObject;

class TPythonErrorHandler {
public:
  explicit TPythonErrorHandler(TPythonInformativeObject *owner) : FOwner(owner) {}
  TPythonInformativeObject *Owner() const { return FOwner; }

  void RaiseMessage(PyObject *cls, const std::string &message);
  void RaiseObject(PyObject *cls, PyObject *value);
  void RaiseWithClass(PyObject *cls, const std::string &message) { RaiseMessage(cls, message); }
  // Raises the DB API class of that name (or ImportError) with a text.
  void RaiseError(const std::string &className, const std::string &message);
  // Raises the DB API class of that name for a native failure.
  void RaiseFromException(const std::string &className, const std::exception &e);
  // What every slot does with a caught failure: a pending Python error stays, memory failures become
  // MemoryError, anything else is raised as `className`.
  void HandleCurrent(const std::string &className);

private:
  PyObject *LookupClass(const std::string &className, std::string &substitute) const;
  TPythonInformativeObject *FOwner;
};

// Runs `body` and turns any C++ exception into a pending Python exception of `className`, returning
// `failure` in that case; no exception leaves a slot function.
template <class Result, class Body>
Result Guarded(TPythonErrorHandler &handler, const char *className, Result failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    handler.HandleCurrent(className);
    return failure;
  }
}

} // namespace bigcommerce
