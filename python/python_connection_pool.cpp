// The pooling object, its per-pool views and the settings behind them.
#include "python/python_connection_pool.h"

#include <climits>

#include "python/py_ref.h"
#include "python/python_connection.h"
#include "python/python_error.h"
#include "python/python_module.h"
#include "rtl/format.h"

namespace bigcommerce {

namespace {

// A setting that takes no negative value; an equal value changes nothing.
void SetNonNegative(int32_t &field, int32_t value, const char *message) {
  // Returning early on an equal value comes before the sign check. SetMinSize(-1) throws "Invalid
  // pool size" and leaves the field unchanged.
  if (value == field)
    return;
  if (value < 0)
    throw Exception(message);
  field = value;
}

} // namespace

void TPythonConnectionPool::SetMinSize(int32_t value) {
  SetNonNegative(FMinSize, value, "Invalid pool size");
}

void TPythonConnectionPool::SetMaxSize(int32_t value) {
  SetNonNegative(FMaxSize, value, "Invalid value");
}

void TPythonConnectionPool::SetLifetime(int32_t value) {
  SetNonNegative(FLifetime, value, "Invalid connection lifetime");
}

// Linear search that returns the first pool with this id; AddPool keeps ids unique.
TPythonConnectionPool *TPythonConnectionPools::FindPool(int32_t id) const {
  for (const auto &item : FItems)
    if (item->GetId() == id)
      return item.get();
  return nullptr;
}

// Any id, negatives included, gets a pool on first request, with minimum 0, maximum 100, lifetime
// 0 and validation off.
TPythonConnectionPool *TPythonConnectionPools::GetPool(int32_t id) {
  if (TPythonConnectionPool *pool = FindPool(id))
    return pool;
  return AddPool(id, 0, 100, 0, false);
}

// A duplicate id throws. A negative size or lifetime throws from a setter before the pool is
// added, so the list is left unchanged.
TPythonConnectionPool *TPythonConnectionPools::AddPool(int32_t id, int32_t minSize, int32_t maxSize,
                                                       int32_t lifetime, bool validate) {
  if (FindPool(id))
    throw Exception(Format("A pool with PoolId = %d already exists", {id}));
  auto pool = std::make_unique<TPythonConnectionPool>(id);
  pool->SetMinSize(minSize);
  pool->SetMaxSize(maxSize);
  pool->SetLifetime(lifetime);
  pool->SetValidate(validate);
  FItems.push_back(std::move(pool));
  return FItems.back().get();
}

// Null when the module or its pooling object is missing, in which case SetConnectionString skips
// pooling.
TPythonConnectionPooling *ModuleConnectionPooling() {
  PyObject *o = PythonModuleSingleton ? PythonModuleSingleton->ConnectionPool() : nullptr;
  return o ? reinterpret_cast<TPyConnectionPool *>(o)->Native : nullptr;
}

// A function-local static, built on the first call and shared afterwards.
const TCRConnectionPoolManagerClass &TPythonConnectionPoolManager::Class() {
  static const TCRPoolManagerClassOf<TPythonConnectionPoolManager> cls("TPythonConnectionPoolManager");
  return cls;
}

namespace {

TPythonErrorHandler &ModuleErrors() {
  return PythonModuleSingleton->ErrorHandler();
}

TPyConnectionPool *AsPool(PyObject *o) {
  return reinterpret_cast<TPyConnectionPool *>(o);
}

// The settings the object shows; a view made by calling its type directly shows none.
TPythonConnectionPool *SettingsOf(PyObject *o) {
  TPyConnectionPool *p = AsPool(o);
  if (!p->Native)
    throw EDbApiError(TDbError::InterfaceError, "the connection_pool object is not bound to the module");
  // GetPool creates missing pools, so even reading a view of an unknown id registers that pool
  // with its defaults.
  return p->Native->GetPool(static_cast<int32_t>(p->Id));
}

enum TPoolField { pfMinSize, pfMaxSize, pfLifetime, pfValidate };

PyObject *GetField(PyObject *self, void *closure) {
  return Guarded(ModuleErrors(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 [&]() -> PyObject * {
                   TPythonConnectionPool *pool = SettingsOf(self);
                   // The closure carries the TPoolField value that AddSettings registered as a
                   // pointer-sized integer.
                   switch (static_cast<TPoolField>(reinterpret_cast<intptr_t>(closure))) {
                   case pfMinSize:
                     return PyLong_FromLong(pool->GetMinSize());
                   case pfMaxSize:
                     return PyLong_FromLong(pool->GetMaxSize());
                   case pfLifetime:
                     return PyLong_FromLong(pool->GetLifetime());
                   case pfValidate:
                     return PyBool_FromLong(pool->GetValidate());
                   }
                   return nullptr;
                 });
}

// An `int` that fits a 32-bit setting; anything else is refused rather than cut.
int32_t IntSetting(PyObject *value) {
  // Only int objects pass the type check, and the overflow flag catches values beyond long long.
  // For example, 2**31 fits a long long but exceeds INT32_MAX and raises DataError, while 2**70
  // sets the overflow flag.
  if (GetPythonType(value) != ptLong)
    throw EDbApiError(TDbError::ProgrammingError, "invalid param type");
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
  // −1 is a valid value, so only a pending Python error marks the conversion as failed.
  if (v == -1 && PyErr_Occurred())
    throw EPythonError();
  if (overflow != 0 || v < INT32_MIN || v > INT32_MAX)
    throw EDbApiError(TDbError::DataError, "value out of range");
  return static_cast<int32_t>(v);
}

// Only True and False are accepted; 0, 1 and deletion are refused.
bool BoolSetting(PyObject *value) {
  if (!value || GetPythonType(value) != ptBool)
    throw EDbApiError(TDbError::ProgrammingError, "invalid param type");
  return value == Py_True;
}

int SetField(PyObject *self, PyObject *value, void *closure) {
  return Guarded(ModuleErrors(), TDbError::OperationalError, -1, [&]() {
    // Deleting a pool setting is refused before the view's binding is checked.
    if (!value)
      throw EDbApiError(TDbError::ProgrammingError, "invalid param type");
    TPythonConnectionPool *pool = SettingsOf(self);
    switch (static_cast<TPoolField>(reinterpret_cast<intptr_t>(closure))) {
    case pfMinSize:
      pool->SetMinSize(IntSetting(value));
      break;
    case pfMaxSize:
      pool->SetMaxSize(IntSetting(value));
      break;
    case pfLifetime:
      pool->SetLifetime(IntSetting(value));
      break;
    case pfValidate:
      pool->SetValidate(BoolSetting(value));
      break;
    }
    return 0;
  });
}

PyObject *GetEnabled(PyObject *self, void *) {
  TPythonConnectionPooling *native = AsPool(self)->Native;
  return PyBool_FromLong(native && native->Enabled);
}

int SetEnabled(PyObject *self, PyObject *value, void *) {
  return Guarded(ModuleErrors(), TDbError::OperationalError, -1, [&]() {
    // The type is checked before the binding, so a wrong value on an unbound object reports the
    // type error.
    bool enabled = BoolSetting(value);
    if (!AsPool(self)->Native)
      throw EDbApiError(TDbError::InterfaceError, "the connection_pool object is not bound to the module");
    AsPool(self)->Native->Enabled = enabled;
    return 0;
  });
}

PyObject *ViewRepr(PyObject *self) {
  return Guarded(ModuleErrors(), TDbError::OperationalError, static_cast<PyObject *>(nullptr), [&]() {
    TPythonConnectionPool *pool = SettingsOf(self);
    return PyUnicode_FromFormat(
        "<connection_pool object at %p; size = %d, max_connections = %d, lifetime = %d>", self,
        pool->GetMinSize(), pool->GetMaxSize(), pool->GetLifetime());
  });
}

PyObject *PoolingRepr(PyObject *self) {
  return Guarded(ModuleErrors(), TDbError::OperationalError, static_cast<PyObject *>(nullptr), [&]() {
    // The pooling object's Id is 0, so its own settings are those of pool 0.
    TPythonConnectionPool *pool = SettingsOf(self);
    return PyUnicode_FromFormat(
        "<connection_pool object at %p; enabled=%s, size = %d, max_connections = %d, lifetime = %d, "
        "validate = %s>",
        self, AsPool(self)->Native->Enabled ? "True" : "False", pool->GetMinSize(), pool->GetMaxSize(),
        pool->GetLifetime(), pool->GetValidate() ? "True" : "False");
  });
}

// A view made by calling its type has no Native and no Owner, so every setting access raises
// InterfaceError.
PyObject *ViewNew(PyTypeObject *type, PyObject *, PyObject *) {
  return PyType_GenericAlloc(type, 0);
}

void ViewDealloc(PyObject *o) {
  // Drops the reference to the pooling object. That reference keeps the pooling object's native
  // settings alive for as long as any view exists.
  Py_CLEAR(AsPool(o)->Owner);
  Py_TYPE(o)->tp_free(o);
}

PyObject *PoolingNew(PyTypeObject *, PyObject *, PyObject *) {
  return Guarded(ModuleErrors(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 []() { return PythonTypeRegistry->ConnectionPoolingType()->CreateInstance()->PyObj; });
}

void PoolingDealloc(PyObject *o) {
  // Deletes the pools and their settings; views hold references to this object, so this runs only
  // after all of them are gone.
  std::unique_ptr<TPythonConnectionPooling> native(AsPool(o)->Native);
  AsPool(o)->Native = nullptr;
  native.reset();
  Py_TYPE(o)->tp_free(o);
}

// pooling[n]: a view of pool n bound to this pooling object.
PyObject *PoolingItem(PyObject *self, Py_ssize_t index) {
  return Guarded(ModuleErrors(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 [&]() -> PyObject * {
                   // The index must fit a 32-bit pool id. pooling[5] gives a view with Id 5 whose
                   // pool is created on its first use.
                   if (index < INT32_MIN || index > INT32_MAX)
                     throw EDbApiError(TDbError::DataError, "value out of range");
                   PyRef view(PyType_GenericAlloc(PythonTypeRegistry->ConnectionPoolType()->TypeRecord(), 0));
                   if (!view)
                     throw EPythonError();
                   AsPool(view.get())->Id = index;
                   AsPool(view.get())->Native = AsPool(self)->Native;
                   AsPool(view.get())->Owner = PyRef::Borrow(self).release();
                   return view.release();
                 });
}

void AddSettings(TPythonObjectType &type, void (TPythonObjectType::*add)(const std::string &, getter, setter,
                                                                         const std::string &, void *)) {
  (type.*add)("min_size", GetField, SetField, "The minimum number of connections the pool keeps.",
              reinterpret_cast<void *>(intptr_t(pfMinSize)));
  (type.*add)("max_size", GetField, SetField, "The maximum number of connections the pool keeps.",
              reinterpret_cast<void *>(intptr_t(pfMaxSize)));
  (type.*add)("lifetime", GetField, SetField,
              "The lifetime of a pooled connection in milliseconds (0: no limit).",
              reinterpret_cast<void *>(intptr_t(pfLifetime)));
  (type.*add)("validate", GetField, SetField, "Whether pooled connections are validated.",
              reinterpret_cast<void *>(intptr_t(pfValidate)));
}

} // namespace

// Views get the four settings and their id, but no enabled switch and no indexing.
bool TPythonConnectionPoolType::Initialize(void *extra) {
  AddMember("id", T_INT, offsetof(TPyConnectionPool, Id), READONLY, "The number of the pool.");
  AddSettings(*this, &TPythonObjectType::AddGetSet);
  FillHeader("connection_pool", sizeof(TPyConnectionPool), GetDocString("connection_pool"));
  FType->tp_new = ViewNew;
  FType->tp_dealloc = ViewDealloc;
  FType->tp_repr = ViewRepr;
  return TPythonObjectType::Initialize(extra);
}

// The pooling object adds the enabled switch and indexing, which returns bound views.
bool TPythonConnectionPoolingType::Initialize(void *extra) {
  AddMember("id", T_INT, offsetof(TPyConnectionPool, Id), READONLY, "The number of the pool.");
  AddSettings(*this, &TPythonObjectType::AddGetSet);
  AddGetSet("enabled", GetEnabled, SetEnabled, "Whether connections are taken from pools.", nullptr);
  FillHeader("connection_pool", sizeof(TPyConnectionPool), GetDocString("connection_pool"));
  FSequence.sq_item = PoolingItem;
  FType->tp_as_sequence = &FSequence;
  FType->tp_new = PoolingNew;
  FType->tp_dealloc = PoolingDealloc;
  FType->tp_repr = PoolingRepr;
  return TPythonObjectType::Initialize(extra);
}

TPythonObjectClass TPythonConnectionPoolingType::GetObjectClass() const {
  return []() -> std::unique_ptr<TPythonObject> { return std::make_unique<TPythonConnectionPooling>(); };
}

// The pooling object is bound to itself with Id 0, so its settings are pool 0's.
TPythonObject *TPythonConnectionPoolingType::CreateInstance() {
  TPythonObject *native = TPythonObjectType::CreateInstance();
  AsPool(native->PyObj)->Native = static_cast<TPythonConnectionPooling *>(native);
  AsPool(native->PyObj)->Id = 0;
  return native;
}

} // namespace bigcommerce
