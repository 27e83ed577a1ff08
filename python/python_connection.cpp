// Connection, cursor, description and pool type objects.
#include "python/python_connection.h"

#include "python/python_error.h"
#include "python/python_module.h"

namespace bigcommerce {

namespace {

PyObject *ConnectionNew(PyTypeObject *, PyObject *, PyObject *) {
  PythonModuleSingleton->ErrorHandler().RaiseError("NotSupportedError", "connection is not available yet");
  return nullptr;
}

PyObject *ExceptionClassGetter(PyObject *, void *closure) {
  auto *cls = static_cast<PyObject *>(closure);
  Py_INCREF(cls);
  return cls;
}

void PairedDealloc(PyObject *o) {
  delete PairedNative(o);
  Py_TYPE(o)->tp_free(o);
}

PyObject *PoolingNew(PyTypeObject *, PyObject *, PyObject *) {
  return Guarded(PythonModuleSingleton->ErrorHandler(), "OperationalError", static_cast<PyObject *>(nullptr),
                 []() { return PythonTypeRegistry->ConnectionPoolingType()->CreateInstance()->PyObj; });
}

} // namespace

bool TPythonConnectionType::Initialize(void *extra) {
  if (auto *holder = static_cast<TPythonErrorType *>(extra))
    for (int i = 0; i < holder->GetCount(); ++i)
      AddGetSet(holder->GetExceptionName(i), ExceptionClassGetter, nullptr,
                GetExceptionDoc(holder->GetExceptionName(i)), holder->GetException(i));
  FillHeader("connection", sizeof(TPyPairedObject), GetDocString("connection"));
  FType->tp_new = ConnectionNew;
  return TPythonObjectType::Initialize(extra);
}

bool TPythonCursorType::Initialize(void *extra) {
  FillHeader("cursor", sizeof(TPyPairedObject), GetDocString("cursor"));
  return TPythonObjectType::Initialize(extra);
}

bool TPythonDescriptionType::Initialize(void *extra) {
  FillHeader("description", sizeof(TPyPairedObject), GetDocString("description"));
  return TPythonObjectType::Initialize(extra);
}

bool TPythonConnectionPoolType::Initialize(void *extra) {
  FillHeader("connection_pool", sizeof(TPyPairedObject), GetDocString("connection_pool"));
  return TPythonObjectType::Initialize(extra);
}

bool TPythonConnectionPoolingType::Initialize(void *extra) {
  FillHeader("connection_pool", sizeof(TPyPairedObject), GetDocString("connection_pool"));
  FType->tp_new = PoolingNew;
  FType->tp_dealloc = PairedDealloc;
  return TPythonObjectType::Initialize(extra);
}

TPythonObjectClass TPythonConnectionPoolingType::GetObjectClass() const {
  return []() -> std::unique_ptr<TPythonObject> { return std::make_unique<TPythonConnectionPooling>(); };
}

TPythonObject *TPythonConnectionPoolingType::CreateInstance() {
  TPythonObject *native = TPythonObjectType::CreateInstance();
  Pair(native);
  return native;
}

} // namespace bigcommerce
