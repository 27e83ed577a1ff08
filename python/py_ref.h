// An owned reference to a Python object, released when the holder goes out of scope, so that no
// reference leaks on an early return or a C++ exception.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace bigcommerce {

class PyRef {
public:
  PyRef() = default;
  // Takes over a new reference (null allowed).
  explicit PyRef(PyObject *owned) noexcept : FObject(owned) {}
  // A new reference to a borrowed object.
  static PyRef Borrow(PyObject *borrowed) noexcept {
    Py_XINCREF(borrowed);
    return PyRef(borrowed);
  }
  ~PyRef() { Py_XDECREF(FObject); }
  PyRef(PyRef &&other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
  PyRef &operator=(PyRef &&other) noexcept {
    if (this != &other)
      reset(std::exchange(other.FObject, nullptr));
    return *this;
  }
  PyRef(const PyRef &) = delete;
  PyRef &operator=(const PyRef &) = delete;

  PyObject *get() const noexcept { return FObject; }
  explicit operator bool() const noexcept { return FObject != nullptr; }
  // Gives the reference to the caller.
  PyObject *release() noexcept { return std::exchange(FObject, nullptr); }
  void reset(PyObject *owned = nullptr) noexcept {
    PyObject *old = std::exchange(FObject, owned);
    Py_XDECREF(old);
  }

private:
  PyObject *FObject = nullptr;
};

} // namespace bigcommerce
