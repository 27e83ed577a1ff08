// Exception classes of the module and the error handler.
#include "python/python_error.h"

#include <algorithm>

#include "foundation/cr_error.h"
#include "python/python_module.h"
#include "python/python_module_info.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

struct TExceptionSpec {
  const char *Name;
  const char *Base; // null: the interpreter's Exception
};

// Order matters: every base must appear before the classes derived from it, because
// CreateExceptionByBaseName looks the base up by name. For example, DataError needs DatabaseError,
// which needs Error.
const TExceptionSpec ExceptionSpecs[] = {
    {"Warning", nullptr},
    {"Error", nullptr},
    {"InterfaceError", "Error"},
    {"DatabaseError", "Error"},
    {"DataError", "DatabaseError"},
    {"OperationalError", "DatabaseError"},
    {"IntegrityError", "DatabaseError"},
    {"InternalError", "DatabaseError"},
    {"ProgrammingError", "DatabaseError"},
    {"NotSupportedError", "DatabaseError"},
};

} // namespace

// CreateException throws on duplicate names or API failure, so the null check covers only a null
// result.
bool TPythonErrorType::Initialize(void *) {
  for (const auto &spec : ExceptionSpecs) {
    std::string doc = GetExceptionDoc(spec.Name);
    PyObject *cls = spec.Base ? CreateExceptionByBaseName(spec.Name, spec.Base, doc)
                              : CreateException(spec.Name, PyExc_Exception, doc);
    if (!cls)
      return false;
  }
  // The typed fields are filled only once every class exists; each lookup ignores case.
  FTyped.Warning = FindException("Warning");
  FTyped.Error = FindException("Error");
  FTyped.InterfaceError = FindException("InterfaceError");
  FTyped.DatabaseError = FindException("DatabaseError");
  FTyped.DataError = FindException("DataError");
  FTyped.OperationalError = FindException("OperationalError");
  FTyped.IntegrityError = FindException("IntegrityError");
  FTyped.InternalError = FindException("InternalError");
  FTyped.ProgrammingError = FindException("ProgrammingError");
  FTyped.NotSupportedError = FindException("NotSupportedError");
  return true;
}

// The binary search on the upper-cased name keeps FClasses sorted, and inserting at that position
// preserves the order. A name that differs only in case throws EListError. The class is named with
// the module prefix ("<module>.DataError"), and an empty doc passes null. FClasses keeps the new
// reference until ClearExceptions.
PyObject *TPythonErrorType::CreateException(const std::string &name, PyObject *base, const std::string &doc) {
  std::string key = UpperCase(name);
  auto it =
      std::lower_bound(FClasses.begin(), FClasses.end(), key,
                       [](const auto &entry, const std::string &k) { return UpperCase(entry.first) < k; });
  if (it != FClasses.end() && UpperCase(it->first) == key)
    throw EListError("String list does not allow duplicates");
  std::string fullName = std::string(TPythonModuleInfo::Current().GetModuleName()) + "." + name;
  PyObject *cls =
      PyErr_NewExceptionWithDoc(fullName.c_str(), doc.empty() ? nullptr : doc.c_str(), base, nullptr);
  if (!cls)
    throw EPythonError();
  FClasses.insert(it, {name, cls});
  return cls;
}

PyObject *TPythonErrorType::CreateExceptionByBaseName(const std::string &name, const std::string &baseName,
                                                      const std::string &doc) {
  return CreateException(name, FindException(baseName), doc);
}

// A linear, case-insensitive search that returns a borrowed class, or null when the name is
// unknown.
PyObject *TPythonErrorType::FindException(const std::string &name) const {
  std::string key = UpperCase(name);
  for (const auto &entry : FClasses)
    if (UpperCase(entry.first) == key)
      return entry.second;
  return nullptr;
}

// Indexes follow the sorted order, not the order of ExceptionSpecs.
PyObject *TPythonErrorType::GetException(int index) const {
  return index >= 0 && index < GetCount() ? FClasses[index].second : nullptr;
}

std::string TPythonErrorType::GetExceptionName(int index) const {
  return index >= 0 && index < GetCount() ? FClasses[index].first : std::string();
}

// Resetting FTyped makes Get fall back to ImportError once the classes are gone.
void TPythonErrorType::ClearExceptions() {
  for (auto &entry : FClasses)
    Py_XDECREF(entry.second);
  FClasses.clear();
  FTyped = TDbExceptionClasses{};
}

// The value is cls(e.what()). For an ECRError, error_code is added as a string; a failure to set
// it is cleared so the value is still returned.
PyObject *TPythonErrorType::CreateExceptionValue(PyObject *cls, const std::exception &e) {
  PyObject *value = PyObject_CallFunction(cls, "s", e.what());
  if (!value)
    return nullptr;
  if (auto *crError = dynamic_cast<const ECRError *>(&e)) {
    if (SetStrAttribute(value, "error_code", std::to_string(crError->ErrorCode)) < 0)
      PyErr_Clear();
  }
  return value;
}

void TPythonErrorHandler::RaiseMessage(PyObject *cls, const std::string &message) {
  PyObject *text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  // A failed decode leaves the decoding error pending instead of cls.
  if (!text)
    return;
  PyErr_SetObject(cls, text);
  Py_DECREF(text);
}

void TPythonErrorHandler::RaiseObject(PyObject *cls, PyObject *value) {
  PyErr_SetObject(cls, value);
}

PyObject *TDbExceptionClasses::Get(TDbError kind) const {
  PyObject *cls = nullptr;
  switch (kind) {
  case TDbError::Warning:
    cls = Warning;
    break;
  case TDbError::Error:
    cls = Error;
    break;
  case TDbError::InterfaceError:
    cls = InterfaceError;
    break;
  case TDbError::DatabaseError:
    cls = DatabaseError;
    break;
  case TDbError::DataError:
    cls = DataError;
    break;
  case TDbError::OperationalError:
    cls = OperationalError;
    break;
  case TDbError::IntegrityError:
    cls = IntegrityError;
    break;
  case TDbError::InternalError:
    cls = InternalError;
    break;
  case TDbError::ProgrammingError:
    cls = ProgrammingError;
    break;
  case TDbError::NotSupportedError:
    cls = NotSupportedError;
    break;
  case TDbError::ImportError:
    break;
  }
  // An unset class, or the ImportError kind, yields the interpreter's ImportError.
  return cls ? cls : PyExc_ImportError;
}

namespace {

PyObject *ClassOf(TDbError kind) {
  TPythonErrorType *holder = PythonTypeRegistry ? PythonTypeRegistry->ErrorType() : nullptr;
  // Before the registry or its error type exists, every kind maps to ImportError.
  return holder ? holder->Classes().Get(kind) : PyExc_ImportError;
}

} // namespace

void TPythonErrorHandler::RaiseError(TDbError kind, const std::string &message) {
  RaiseMessage(ClassOf(kind), message);
}

void TPythonErrorHandler::RaiseFromException(TDbError kind, const std::exception &e) {
  // A kind named by the failure itself overrides the caller's kind, and data-layer errors
  // inheriting EAdoNetDataError become DataError.
  if (auto *named = dynamic_cast<const EDbApiError *>(&e))
    kind = named->Kind;
  else if (auto *data = dynamic_cast<const Exception *>(&e); data && data->InheritsFrom("EAdoNetDataError"))
    kind = TDbError::DataError;
  PyObject *cls = ClassOf(kind);
  // ImportError gets only the message, with no error_code value.
  if (cls == PyExc_ImportError) {
    RaiseMessage(cls, e.what());
    return;
  }
  PyObject *value = PythonTypeRegistry->ErrorType()->CreateExceptionValue(cls, e);
  if (value) {
    RaiseObject(cls, value);
    Py_DECREF(value);
  } else {
    // If building the value failed, its error is dropped and the plain message is raised instead.
    PyErr_Clear();
    RaiseMessage(cls, e.what());
  }
}

// Must be called from inside a catch handler, since it rethrows the current exception.
// EPythonError is caught first, so the pending Python error is kept rather than replaced.
// bad_alloc is caught before std::exception, which it derives from.
void TPythonErrorHandler::HandleCurrent(TDbError kind) {
  try {
    throw;
  } catch (const EPythonError &) {
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_SystemError, "error return without exception set");
  } catch (const std::bad_alloc &) {
    PyErr_NoMemory();
  } catch (const std::exception &e) {
    RaiseFromException(kind, e);
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "unknown native failure");
  }
}

} // namespace bigcommerce
