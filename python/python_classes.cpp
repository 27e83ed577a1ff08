// Type-object framework: tables, type records, paired objects and the sequence wrapper.
#include "python/python_classes.h"

#include <cstdlib>
#include <cstring>

#include "python/python_error.h"
#include "rtl/format.h"

namespace bigcommerce {

// Each informative object gets its own error handler, created with a pointer back to the object.
TPythonInformativeObject::TPythonInformativeObject()
    : FErrorHandler(std::make_unique<TPythonErrorHandler>(this)) {}

TPythonInformativeObject::~TPythonInformativeObject() = default;

// The table starts as one all-zero record; AddMethod fills that record and appends a fresh zero
// one, so the last record stays the terminator CPython stops at.
TPythonCustomType::TPythonCustomType() : FMethods(1, PyMethodDef{}) {}

// Names and docs come from StringToCString and are released with free; the terminating record
// holds null pointers, which free ignores.
TPythonCustomType::~TPythonCustomType() {
  for (auto &m : FMethods) {
    std::free(const_cast<char *>(m.ml_name));
    std::free(const_cast<char *>(m.ml_doc));
  }
}

void TPythonCustomType::AddMethod(const std::string &name, PyCFunction function, int flags,
                                  const std::string &doc) {
  PyMethodDef &slot = FMethods.back();
  slot.ml_name = StringToCString(name);
  slot.ml_meth = function;
  slot.ml_flags = flags;
  slot.ml_doc = StringToCString(doc);
  FMethods.push_back(PyMethodDef{});
}

// calloc zeroes the type record, so every slot not set later stays null or zero; the member and
// getset tables each start as one terminator record.
TPythonObjectType::TPythonObjectType(void *owner)
    : FOwner(owner), FType(static_cast<PyTypeObject *>(std::calloc(1, sizeof(PyTypeObject)))),
      FMembers(1, PyMemberDef{}), FGetSets(1, PyGetSetDef{}) {
  if (!FType)
    throw EOutOfMemory("Out of memory");
}

// The record was allocated with calloc, so it is released with free after its texts, not through a
// Python decref.
TPythonObjectType::~TPythonObjectType() {
  std::free(const_cast<char *>(FType->tp_name));
  std::free(const_cast<char *>(FType->tp_doc));
  std::free(FType);
  for (auto &m : FMembers) {
    std::free(const_cast<char *>(m.name));
    std::free(const_cast<char *>(m.doc));
  }
  for (auto &g : FGetSets) {
    std::free(const_cast<char *>(g.name));
    std::free(const_cast<char *>(g.doc));
  }
}

void TPythonObjectType::AddMember(const std::string &name, int typeCode, Py_ssize_t offset, int flags,
                                  const std::string &doc) {
  PyMemberDef &slot = FMembers.back();
  slot.name = StringToCString(name);
  slot.type = typeCode;
  slot.offset = offset;
  slot.flags = flags;
  slot.doc = StringToCString(doc);
  FMembers.push_back(PyMemberDef{});
}

void TPythonObjectType::AddGetSet(const std::string &name, getter get, setter set, const std::string &doc,
                                  void *closure) {
  PyGetSetDef &slot = FGetSets.back();
  slot.name = StringToCString(name);
  slot.get = get;
  slot.set = set;
  slot.doc = StringToCString(doc);
  slot.closure = closure;
  FGetSets.push_back(PyGetSetDef{});
}

// The capture-free lambda converts to the plain function pointer TPythonObjectClass and makes a
// bare TPythonObject.
TPythonObjectClass TPythonObjectType::GetObjectClass() const {
  return []() -> std::unique_ptr<TPythonObject> { return std::make_unique<TPythonObject>(); };
}

bool TPythonObjectType::Initialize(void *) {
  return PyType_Ready(FType) >= 0;
}

void TPythonObjectType::FillHeader(const std::string &name, Py_ssize_t basicSize, const std::string &doc) {
  // A type record that is not heap-allocated by the interpreter must never be released by it, so it
  // starts with one reference of its own.
  Py_SET_REFCNT(reinterpret_cast<PyObject *>(FType), 1);
  // The record's own type is left null for PyType_Ready to fill in when it readies the record.
  Py_SET_TYPE(reinterpret_cast<PyObject *>(FType), nullptr);
  // Both new texts are made before the old ones are freed, so calling FillHeader again on the same
  // record replaces its name and doc.
  char *newName = StringToCString(name);
  char *newDoc = StringToCString(doc);
  std::free(const_cast<char *>(FType->tp_name));
  std::free(const_cast<char *>(FType->tp_doc));
  FType->tp_name = newName;
  FType->tp_basicsize = basicSize;
  FType->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  FType->tp_doc = newDoc;
  // A table holding only its terminator is not installed, so that slot keeps its earlier value,
  // null after calloc.
  if (FMethods.size() > 1)
    FType->tp_methods = FMethods.data();
  if (FMembers.size() > 1)
    FType->tp_members = FMembers.data();
  if (FGetSets.size() > 1)
    FType->tp_getset = FGetSets.data();
}

// The native object is made first, so if the Python allocation fails the unique_ptr deletes it; on
// success the caller owns the native object, which holds the new reference in PyObj.
TPythonObject *TPythonObjectType::CreateInstance() {
  std::unique_ptr<TPythonObject> native = GetObjectClass()();
  PyObject *o = PyType_GenericAlloc(FType, 0);
  if (!o)
    throw EOutOfMemory("cannot create an object of the " + std::string(FType->tp_name) + " type");
  native->PyObj = o;
  return native.release();
}

// Requires PyObj to be set and the type's basic size to cover TPyPairedObject, since the pointer
// is written at the Native field's offset.
void TPythonObjectType::Pair(TPythonObject *native) {
  reinterpret_cast<TPyPairedObject *>(native->PyObj)->Native = native;
}

// ---- TPythonSequence ----

TPythonSequence::TPythonSequence(PyObject *object) : FObject(object) {
  // The wrapper keeps its own reference; a throwing constructor runs no destructor, so the catch
  // drops it before rethrowing.
  Py_XINCREF(FObject);
  try {
    Detect();
  } catch (...) {
    Py_CLEAR(FObject);
    throw;
  }
}

TPythonSequence::~TPythonSequence() {
  Py_XDECREF(FObject);
}

void TPythonSequence::RaiseCannotAdd() const {
  throw Exception(Format("cannot add an item to the %s", {PythonTypeNames[FKind]}));
}

// Arrays and iterators are replaced by a list of their items, so later reads see only tuples,
// lists, dictionaries or single values.
void TPythonSequence::Detect() {
  FKind = GetPythonType(FObject);
  switch (FKind) {
  case ptUnknown:
    FCount = 0;
    break;
  case ptTuple:
  case ptList:
  case ptDict:
    FCount = PyObject_Size(FObject);
    break;
  case ptArray: {
    PyObject *list = PyObject_CallMethod(FObject, "tolist", nullptr);
    Py_CLEAR(FObject);
    if (!list)
      throw EPythonError();
    FObject = list;
    FCount = PyList_GET_SIZE(list);
    break;
  }
  case ptIterator: {
    // FObject's reference to the iterator moves to the local; PyIter_Next returns null both at the
    // end and on error, so PyErr_Occurred afterwards tells them apart.
    PyObject *iterator = FObject;
    FObject = PyList_New(0);
    FCount = 0;
    PyObject *item;
    while (FObject && (item = PyIter_Next(iterator)) != nullptr) {
      int rc = PyList_Append(FObject, item);
      Py_DECREF(item);
      if (rc < 0) {
        Py_DECREF(iterator);
        PyErr_Clear();
        RaiseCannotAdd();
      }
      ++FCount;
    }
    Py_DECREF(iterator);
    if (!FObject || PyErr_Occurred())
      throw EPythonError();
    break;
  }
  default:
    FCount = 1;
  }
}

// Negative widths become 0 and counts below 1 become 1; each tuple or list slot is prefilled with
// None, or a width-long tuple of Nones, e.g. count 2, width 3 gives [(None, None, None), (None,
// None, None)]. A dictionary starts empty with FCount 0.
std::unique_ptr<TPythonSequence> TPythonSequence::CreateNew(TPythonType kind, Py_ssize_t count,
                                                            Py_ssize_t width) {
  std::unique_ptr<TPythonSequence> s(new TPythonSequence());
  if (width < 0)
    width = 0;
  if (count < 1)
    count = 1;
  s->FKind = kind;
  s->FWidth = width;
  switch (kind) {
  case ptTuple:
  case ptList: {
    s->FObject = kind == ptTuple ? PyTuple_New(count) : PyList_New(count);
    if (!s->FObject)
      throw EPythonError();
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject *item = width == 0 ? (Py_INCREF(Py_None), Py_None) : PyTuple_New(width);
      if (!item)
        throw EPythonError();
      if (width != 0)
        for (Py_ssize_t j = 0; j < width; ++j) {
          Py_INCREF(Py_None);
          PyTuple_SET_ITEM(item, j, Py_None);
        }
      if (kind == ptTuple)
        PyTuple_SET_ITEM(s->FObject, i, item);
      else
        PyList_SET_ITEM(s->FObject, i, item);
    }
    s->FCount = count;
    break;
  }
  case ptDict:
    s->FObject = PyDict_New();
    if (!s->FObject)
      throw EPythonError();
    break;
  default:
    throw Exception("unsupported seqence type");
  }
  return s;
}

PyObject *TPythonSequence::GetItem(Py_ssize_t index) {
  std::string name;
  return GetNamedItem(index, name);
}

// For a dictionary the walk restarts at the first entry on every call, so index i costs i steps;
// name receives the key as converted by PyObjectToString.
PyObject *TPythonSequence::GetNamedItem(Py_ssize_t index, std::string &name) {
  name.clear();
  switch (FKind) {
  case ptNone:
    Py_INCREF(Py_None);
    return Py_None;
  case ptTuple:
    return PyTuple_GetItem(FObject, index);
  case ptList:
  case ptArray:
  case ptIterator:
    return PyList_GetItem(FObject, index);
  case ptDict: {
    Py_ssize_t pos = 0, i = 0;
    PyObject *key, *value;
    while (PyDict_Next(FObject, &pos, &key, &value)) {
      if (i++ == index) {
        PyObjectToString(name, key);
        return value;
      }
    }
    PyErr_SetString(PyExc_IndexError, "index out of range");
    return nullptr;
  }
  default:
    return FObject;
  }
}

// PyTuple_SetItem takes over the reference even when it fails, PyList_Append does not, hence the
// decref only for lists; FPosition advances only after a successful store.
void TPythonSequence::Append(PyObject *item) {
  int rc = 0;
  switch (FKind) {
  case ptTuple:
    rc = PyTuple_SetItem(FObject, FPosition, item);
    break;
  case ptList:
  case ptArray:
    rc = PyList_Append(FObject, item);
    Py_DECREF(item);
    break;
  default:
    return;
  }
  if (rc < 0) {
    PyErr_Clear();
    RaiseCannotAdd();
  }
  ++FPosition;
}

// With a non-zero width the row picks an inner tuple from FObject; with width 0 the row is ignored
// and column indexes FObject itself. Both set-item calls take over the reference.
void TPythonSequence::SetItem(Py_ssize_t row, Py_ssize_t column, PyObject *item) {
  if (FKind != ptTuple && FKind != ptList && FKind != ptArray && FKind != ptIterator)
    return;
  PyObject *target = FObject;
  if (FWidth != 0)
    target = PySequence_Fast_GET_ITEM(FObject, row);
  int rc =
      PyTuple_Check(target) ? PyTuple_SetItem(target, column, item) : PyList_SetItem(target, column, item);
  if (rc < 0) {
    PyErr_Clear();
    RaiseCannotAdd();
  }
  ++FPosition;
}

void TPythonSequence::SetNamedItem(const char *name, PyObject *item) {
  if (FKind != ptDict)
    return;
  // PyDict_SetItemString does not take over the reference, so it is released here whatever the
  // result.
  int rc = PyDict_SetItemString(FObject, name, item);
  Py_DECREF(item);
  if (rc < 0)
    throw EPythonError();
}

} // namespace bigcommerce
