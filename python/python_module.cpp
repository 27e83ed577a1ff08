// Module-type registry, module object, module functions and the import entry.
#include "python/python_module.h"

#include <cmath>
#include <cstdint>

#include "conversion/converter_manager.h"
#include "dataaccess/connection_string.h"
#include "python/python_connection.h"
#include "python/python_data_type_map.h"
#include "rtl/datetime.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Built once per process by the first CreatePythonModule call and reused by every later import.
// Type objects, the module definition and the module functions all reach the registry through this
// pointer.
TPythonModuleType *PythonTypeRegistry = nullptr;
// Points at the TPythonModule of the latest import. It is set before that module's Create runs, so
// the module functions and the error handler can reach it while the module is being built.
// ReleasePythonModule clears it when its module object is freed.
TPythonModule *PythonModuleSingleton = nullptr;

namespace {

// Dereferences PythonModuleSingleton without a check, so it may only be called while a module is
// set.
TPythonErrorHandler &ModuleErrors() {
  return PythonModuleSingleton->ErrorHandler();
}

// Calls a type object like a Python class, with a positional tuple and no keywords. The result is
// a new reference, or null with the Python error set.
PyObject *CallType(PyTypeObject *type, PyObject *args) {
  return PyObject_Call(reinterpret_cast<PyObject *>(type), args, nullptr);
}

// Whole seconds and microseconds (rounded to nearest, ties to even) of a seconds value.
void SplitSeconds(double second, int &whole, int &micro) {
  // Floor rather than truncation keeps the fraction in [0, 1) for negative values too. For
  // example, 12.5 gives whole 12 and micro 500000, while -0.25 floors to -1 and gives whole -1 and
  // micro 750000.
  double w = std::floor(second);
  whole = static_cast<int>(w);
  micro = static_cast<int32_t>(std::nearbyint((second - w) * 1000000.0));
}

// Forwards positional and keyword arguments unchanged to the connection type object, so
// connect(...) behaves like calling that type. InitMethods registers it with METH_KEYWORDS so that
// kwargs arrive here.
PyObject *ModuleConnect(PyObject *, PyObject *args, PyObject *kwargs) {
  return PyObject_Call(PythonTypeRegistry->ConnectionType()->TypeObject(), args, kwargs);
}

PyObject *ModuleDate(PyObject *, PyObject *args) {
  int year, month, day;
  // "iii" demands exactly three integers; a wrong count or type leaves the parse error set and
  // returns null.
  if (!PyArg_ParseTuple(args, "iii", &year, &month, &day))
    return nullptr;
  PyObject *a = Py_BuildValue("(iii)", year, month, day);
  // The tuple is built apart from the call so it can be released whatever the call's outcome. If
  // building it failed, r stays null with the error from Py_BuildValue set.
  PyObject *r = a ? CallType(PythonModuleSingleton->DateTimeCAPI().DateType, a) : nullptr;
  Py_XDECREF(a);
  return r;
}

PyObject *ModuleTime(PyObject *, PyObject *args) {
  int hour, minute, whole, micro;
  double second;
  PyObject *tz = nullptr;
  // Seconds come in as a float so fractions survive; for example, Time(10, 5, 7.25) becomes
  // time(10, 5, 7, 250000). The tz argument goes into the tuple only when it was given, so the
  // type gets no tzinfo argument otherwise.
  if (!PyArg_ParseTuple(args, "iid|O", &hour, &minute, &second, &tz))
    return nullptr;
  SplitSeconds(second, whole, micro);
  PyObject *a = tz ? Py_BuildValue("(iiiiO)", hour, minute, whole, micro, tz)
                   : Py_BuildValue("(iiii)", hour, minute, whole, micro);
  PyObject *r = a ? CallType(PythonModuleSingleton->DateTimeCAPI().TimeType, a) : nullptr;
  Py_XDECREF(a);
  return r;
}

PyObject *ModuleTimestamp(PyObject *, PyObject *args) {
  // Hour, minute and second default to zero, so Timestamp(y, m, d) gives midnight; the parser
  // leaves the defaults for omitted optional items.
  int year, month, day, hour = 0, minute = 0, whole, micro;
  double second = 0.0;
  PyObject *tz = nullptr;
  if (!PyArg_ParseTuple(args, "iii|iidO", &year, &month, &day, &hour, &minute, &second, &tz))
    return nullptr;
  SplitSeconds(second, whole, micro);
  PyObject *a = tz ? Py_BuildValue("(iiiiiiiO)", year, month, day, hour, minute, whole, micro, tz)
                   : Py_BuildValue("(iiiiiii)", year, month, day, hour, minute, whole, micro);
  PyObject *r = a ? CallType(PythonModuleSingleton->DateTimeCAPI().DateTimeType, a) : nullptr;
  Py_XDECREF(a);
  return r;
}

// Picks which datetime type FromTicks builds from the same decoded fields.
enum class TTicksResult { Date, Time, Timestamp };

// Seconds since the epoch in UTC, shown in the local time of the current moment.
PyObject *FromTicks(PyObject *args, TTicksResult kind) {
  double ticks;
  if (!PyArg_ParseTuple(args, "d", &ticks))
    return nullptr;
  // The body runs under Guarded with the module's error handler, the ProgrammingError kind and
  // null as the fallback result. EConvertError thrown inside it is therefore handed to Guarded.
  return Guarded(ModuleErrors(), TDbError::ProgrammingError, static_cast<PyObject *>(nullptr),
                 [&]() -> PyObject * {
                   double w = std::floor(ticks);
                   // NaN, infinities and floored values outside these fixed bounds are refused
                   // before any conversion.
                   if (!std::isfinite(w) || w < -62135596800.0 || w > 253402300799.0)
                     throw EConvertError("Invalid argument to date encode");
                   int64_t seconds = static_cast<int64_t>(w);
                   TDateTime local = UnixToDateTime(seconds + GetLocalTimeOffsetSeconds());
                   uint16_t year, month, day, hour, minute, second, msec;
                   // The msec field is decoded but not used; the sub-second part is taken from
                   // ticks below instead.
                   DecodeDateTime(local, year, month, day, hour, minute, second, msec);
                   // The microseconds come from the fraction of ticks; for example, 86400.75 gives
                   // w = 86400 and micro = 750000.
                   int micro = static_cast<int32_t>(std::nearbyint((ticks - w) * 1000000.0));
                   const TPythonDateTime_CAPI &dt = PythonModuleSingleton->DateTimeCAPI();
                   PyObject *a = nullptr, *r = nullptr;
                   switch (kind) {
                   case TTicksResult::Date:
                     a = Py_BuildValue("(iii)", year, month, day);
                     r = a ? CallType(dt.DateType, a) : nullptr;
                     break;
                   case TTicksResult::Time:
                     // The uint16_t fields are promoted to int through the varargs call, which
                     // matches the "i" format codes.
                     a = Py_BuildValue("(iiii)", hour, minute, second, micro);
                     r = a ? CallType(dt.TimeType, a) : nullptr;
                     break;
                   case TTicksResult::Timestamp:
                     a = Py_BuildValue("(iiiiiii)", year, month, day, hour, minute, second, micro);
                     r = a ? CallType(dt.DateTimeType, a) : nullptr;
                     break;
                   }
                   // The tuple is released after every branch. r holds the new object, or null
                   // with the Python error set.
                   Py_XDECREF(a);
                   return r;
                 });
}

// These three wrappers differ only in result kind: Date drops the time fields and Time drops the
// date fields.
PyObject *ModuleDateFromTicks(PyObject *, PyObject *args) {
  return FromTicks(args, TTicksResult::Date);
}
PyObject *ModuleTimeFromTicks(PyObject *, PyObject *args) {
  return FromTicks(args, TTicksResult::Time);
}
PyObject *ModuleTimestampFromTicks(PyObject *, PyObject *args) {
  return FromTicks(args, TTicksResult::Timestamp);
}

// Registered with METH_VARARGS only, so Binary accepts positional arguments and hands them to the
// binary type object.
PyObject *ModuleBinary(PyObject *, PyObject *args) {
  return PyObject_Call(PythonTypeRegistry->BinaryType()->TypeObject(), args, nullptr);
}

void ReleasePythonModule(void *module) {
  // Only the module object that the singleton still stands for ends it; a module dropped while it was
  // being built is discarded by its builder.
  if (PythonModuleSingleton && PythonModuleSingleton->PyObj == module) {
    // PyObj is cleared before the delete because the interpreter is already freeing that object.
    PythonModuleSingleton->PyObj = nullptr;
    delete PythonModuleSingleton;
    PythonModuleSingleton = nullptr;
  }
}

} // namespace

// ---- TPythonModuleType ----

TPythonModuleType::TPythonModuleType() = default;

// Releases the module definition and its name and doc strings with std::free, matching the calloc
// in Create. Nothing is freed if Create never allocated the definition.
TPythonModuleType::~TPythonModuleType() {
  if (FModuleDef) {
    std::free(const_cast<char *>(FModuleDef->m_name));
    std::free(const_cast<char *>(FModuleDef->m_doc));
    std::free(FModuleDef);
  }
}

void TPythonModuleType::Create() {
  // Set first so that TPythonModuleInfo::Current returns this registry's info, which CreateModule
  // later reads for the "version" constant.
  TPythonModuleInfo::SetCurrent(&GetModuleInfoClass());
  // calloc zeroes the definition, so every field that InitMethods doesn't set stays null.
  FModuleDef = static_cast<PyModuleDef *>(std::calloc(1, sizeof(PyModuleDef)));
  if (!FModuleDef)
    throw std::bad_alloc();
  // Each factory receives this registry as owner. An override of a Get...Class method changes
  // which concrete type is made here.
  FErrorType = GetErrorTypeClass()(this);
  FConnectionType = GetConnectionTypeClass()(this);
  FCursorType = GetCursorTypeClass()(this);
  FDescriptionType = GetDescriptionTypeClass()(this);
  FBinaryType = GetBinaryTypeClass()(this);
  FDbTypesType = GetDbTypesTypeClass()(this);
  FSpecificType = MakeObjectType<TPythonSpecificType>(this);
  FNaNType = MakeObjectType<TPythonNaNType>(this);
  FInfinityType = MakeObjectType<TPythonInfinityType>(this);
  FNegInfinityType = MakeObjectType<TPythonNegInfinityType>(this);
  FConnectionPoolType = GetConnectionPoolTypeClass()(this);
  FConnectionPoolingType = GetConnectionPoolingTypeClass()(this);
  // Runs last because it fills FModuleDef, which the calloc above must already have allocated.
  InitMethods();
}

void TPythonModuleType::InitMethods() {
  const int va = METH_VARARGS;
  // The cast goes through void(*)() because ModuleConnect's three-parameter signature doesn't
  // match PyCFunction. METH_KEYWORDS makes the interpreter pass the third argument.
  AddMethod("connect", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ModuleConnect)),
            METH_VARARGS | METH_KEYWORDS, GetDocString("connect"));
  AddMethod("Date", ModuleDate, va, GetDocString("Date"));
  AddMethod("Time", ModuleTime, va, GetDocString("Time"));
  AddMethod("Timestamp", ModuleTimestamp, va, GetDocString("Timestamp"));
  AddMethod("DateFromTicks", ModuleDateFromTicks, va, GetDocString("DateFromTicks"));
  AddMethod("TimeFromTicks", ModuleTimeFromTicks, va, GetDocString("TimeFromTicks"));
  AddMethod("TimestampFromTicks", ModuleTimestampFromTicks, va, GetDocString("TimestampFromTicks"));
  AddMethod("Binary", ModuleBinary, va, GetDocString("Binary"));

  const TPythonModuleInfo &info = GetModuleInfoClass();
  std::string name = info.GetModuleName();
  // Both doc texts stay empty until something assigns them (SetServiceDocStrings does), so that
  // has to happen before Create. The message names only the module name check.
  if (name.empty() || ModuleDocText().empty() || ConnectDocString().empty())
    throw Exception("the TPythonModuleInfo.GetModuleName method must be overriden");
  FModuleDef->m_base = PyModuleDef_HEAD_INIT;
  FModuleDef->m_name = StringToCString(name);
  FModuleDef->m_doc = StringToCString(info.GetModuleDoc());
  // A size of -1 declares no per-module state; the module's state lives in the globals of this
  // file.
  FModuleDef->m_size = -1;
  FModuleDef->m_methods = Methods();
  // The interpreter calls this hook when the module object is freed; ReleasePythonModule then ends
  // the matching singleton.
  FModuleDef->m_free = ReleasePythonModule;
}

void TPythonModuleType::InitTypes() {
  // Error is initialized first with no base. The connection type is the only one given ErrorType;
  // every other type gets null.
  if (!ErrorType()->Initialize(nullptr))
    throw Exception("`Error` type object initialization failed");
  if (!FConnectionType->Initialize(ErrorType()))
    throw Exception("`connection` type object initialization failed");
  const std::pair<TPythonObjectType *, const char *> rest[] = {
      {FCursorType.get(), "cursor"},
      {FDescriptionType.get(), "description"},
      {FBinaryType.get(), "binary"},
      {FDbTypesType.get(), "typecast"},
      {FSpecificType.get(), "specific"},
      {FNaNType.get(), "NaN"},
      {FInfinityType.get(), "infinity"},
      {FNegInfinityType.get(), "neginfinity"},
      {FConnectionPoolType.get(), "connection_pool"},
      {FConnectionPoolingType.get(), "connection_pool"},
  };
  // Initializes the remaining types in table order and stops at the first failure, naming that
  // type in the exception.
  for (const auto &[type, name] : rest)
    if (!type->Initialize(nullptr))
      throw Exception(std::string("`") + name + "` type object initialization failed");
}

TPythonModuleClass TPythonModuleType::GetModuleClass() const {
  // The default factory makes a plain TPythonModule; a registry subclass can return one for its
  // own module class.
  return []() { return std::make_unique<TPythonModule>(); };
}

const TPythonModuleInfo &TPythonModuleType::GetModuleInfoClass() const {
  // A function-local static, built once and shared by every call.
  static const TPythonModuleInfo info;
  return info;
}

TPythonObjectTypeClass TPythonModuleType::GetErrorTypeClass() const {
  return MakeObjectType<TPythonErrorType>;
}
TPythonObjectTypeClass TPythonModuleType::GetConnectionTypeClass() const {
  return MakeObjectType<TPythonConnectionType>;
}
TPythonObjectTypeClass TPythonModuleType::GetCursorTypeClass() const {
  return MakeObjectType<TPythonCursorType>;
}
TPythonObjectTypeClass TPythonModuleType::GetDescriptionTypeClass() const {
  return MakeObjectType<TPythonDescriptionType>;
}
TPythonObjectTypeClass TPythonModuleType::GetBinaryTypeClass() const {
  return MakeObjectType<TPythonBinaryType>;
}
TPythonObjectTypeClass TPythonModuleType::GetDbTypesTypeClass() const {
  return MakeObjectType<TPythonDbTypesType>;
}
TPythonObjectTypeClass TPythonModuleType::GetConnectionPoolTypeClass() const {
  return MakeObjectType<TPythonConnectionPoolType>;
}
TPythonObjectTypeClass TPythonModuleType::GetConnectionPoolingTypeClass() const {
  return MakeObjectType<TPythonConnectionPoolingType>;
}

// CreatePythonModule calls this before anything else is built, so a registry that doesn't override
// it fails the import at the first step.
TConverterManager *TPythonModuleType::GetProviderConverterManager() const {
  throw Exception("The GetConverterManager function must be overriden");
}

// ---- TPythonModule ----

TPythonModule::TPythonModule() = default;

TPythonModule::~TPythonModule() {
  // FNegInfinity and FConnectionPool hold references of their own and are released here. FNaN and
  // FInfinity are borrowed from the module dictionary and are left alone.
  Py_CLEAR(FNegInfinity);
  Py_CLEAR(FConnectionPool);
  FDateTime.reset();
  FArray.reset();
}

void TPythonModule::Create() {
  CreateModule();
  // CreateModule leaves PyObj null with a Python error set when the module object couldn't be
  // made. No holders are built then, and the caller checks PyObj.
  if (!PyObj)
    return;
  try {
    FDateTime = std::make_unique<TPythonDateTime_CAPI>();
    FArray = std::make_unique<TPythonArray_CAPI>();
  } catch (...) {
    // A throwing holder constructor drops the half-built module before rethrowing.
    DiscardModule();
    throw;
  }
}

void TPythonModule::DiscardModule() {
  PyObject *module = PyObj;
  // PyObj is cleared before the decref. If that decref frees the module, ReleasePythonModule
  // compares against the singleton's PyObj, now null, and leaves this object to its builder.
  PyObj = nullptr;
  Py_XDECREF(module);
}

void TPythonModule::CreateModule() {
  // Uses the definition filled by InitMethods. On failure the result is null with the Python error
  // set.
  PyObj = PyModule_Create2(PythonTypeRegistry->ModuleDef(), PYTHON_API_VERSION);
  if (!PyObj)
    return;
  try {
    AddExceptions();
    AddDbTypes();
    AddConnectionPool();
    // Runs after exceptions, type objects and pool are in place. Any failing add throws
    // EPythonError with the Python error already set, and the catch below drops the module.
    if (PyModule_AddStringConstant(PyObj, "apilevel", "2.0") < 0 ||
        PyModule_AddIntConstant(PyObj, "threadsafety", 2) < 0 ||
        PyModule_AddStringConstant(PyObj, "paramstyle", PythonParamStyleNames[GetParamStyle()]) < 0 ||
        PyModule_AddStringConstant(PyObj, "version", TPythonModuleInfo::Current().GetVersion().c_str()) < 0)
      throw EPythonError();
  } catch (...) {
    DiscardModule();
    throw;
  }
}

void TPythonModule::AddExceptions() {
  TPythonErrorType *holder = PythonTypeRegistry->ErrorType();
  for (int i = 0; i < holder->GetCount(); ++i) {
    PyObject *cls = holder->GetException(i);
    // AddObjectRef takes its own reference, so the error type holder keeps its reference to each
    // exception class.
    if (PyModule_AddObjectRef(PyObj, holder->GetExceptionName(i).c_str(), cls) < 0)
      throw EPythonError();
  }
}

void TPythonModule::GetDbTypeIds(TPythonDbType, TPythonDbTypeArray &ids) const {
  // The base provides no type ids, so every db type object gets an empty list unless a subclass
  // overrides this.
  ids.clear();
}

void TPythonModule::AddDbTypeObject(const char *name, TPythonDbType group) {
  TPythonDbTypeArray ids;
  GetDbTypeIds(group, ids);
  PyObject *o = CreateDbTypeObject(name, ids);
  // PyModule_AddObject steals o only on success, so the failure path releases it here.
  if (PyModule_AddObject(PyObj, name, o) < 0) {
    Py_DECREF(o);
    throw EPythonError();
  }
}

void TPythonModule::AddDbTypes() {
  AddDbTypeObject("STRING", pdString);
  AddDbTypeObject("BINARY", pdBinary);
  AddDbTypeObject("NUMBER", pdNumber);
  AddDbTypeObject("DATETIME", pdDateTime);
  AddDbTypeObject("ROWID", pdRowId);
  if (PyModule_AddObjectRef(PyObj, "binary", PythonTypeRegistry->BinaryType()->TypeObject()) < 0)
    throw EPythonError();
  // The specific type's name, uppercased, becomes a module attribute next to STRING and the
  // others; the member keeps that text.
  FSpecificName = UpperCase(TPythonCustomSpecificType::GetTypeName());
  AddDbTypeObject(FSpecificName.c_str(), pdSpecific);

  PyObject *nan = PyObject_CallNoArgs(PythonTypeRegistry->NaNType()->TypeObject());
  // On success AddObject steals nan, so FNaN ends as a pointer borrowed from the module
  // dictionary. On failure the reference is still held here and is released.
  if (!nan || PyModule_AddObject(PyObj, "NaN", nan) < 0) {
    Py_XDECREF(nan);
    throw EPythonError();
  }
  FNaN = nan;
  PyObject *inf = PyObject_CallNoArgs(PythonTypeRegistry->InfinityType()->TypeObject());
  if (!inf || PyModule_AddObject(PyObj, "Infinity", inf) < 0) {
    Py_XDECREF(inf);
    throw EPythonError();
  }
  FInfinity = inf;
  // NegInfinity is not put into the module; FNegInfinity holds the only reference taken here,
  // which the destructor releases.
  FNegInfinity = PyObject_CallNoArgs(PythonTypeRegistry->NegInfinityType()->TypeObject());
  if (!FNegInfinity)
    throw EPythonError();
}

void TPythonModule::AddConnectionPool() {
  FConnectionPool = PyObject_CallNoArgs(PythonTypeRegistry->ConnectionPoolingType()->TypeObject());
  // The module gets its own reference through AddObjectRef, while FConnectionPool keeps the one
  // from the call until the destructor.
  if (!FConnectionPool || PyModule_AddObjectRef(PyObj, "connection_pool", FConnectionPool) < 0)
    throw EPythonError();
}

// ---- import ----

PyObject *CreatePythonModule(std::unique_ptr<TPythonModuleType> (*moduleTypeClass)()) {
  TPythonModule *module = nullptr;
  try {
    // The registry is built only on the first import. The converters are registered before Create,
    // and ownership moves into the global before InitTypes runs.
    if (!PythonTypeRegistry) {
      std::unique_ptr<TPythonModuleType> registry = moduleTypeClass();
      TPythonConverterManager::RegisterConverters(registry->GetProviderConverterManager());
      registry->Create();
      PythonTypeRegistry = registry.release();
      PythonTypeRegistry->InitTypes();
    }
    // Each import gets a new TPythonModule and a new module object.
    module = PythonTypeRegistry->GetModuleClass()().release();
    // An earlier singleton whose module object is already gone (PyObj null) is deleted here. One
    // still tied to a live module object is replaced without a delete.
    if (PythonModuleSingleton && !PythonModuleSingleton->PyObj)
      delete PythonModuleSingleton;
    // Set before Create so that code run while the module is being filled can reach it through the
    // global.
    PythonModuleSingleton = module;
    module->Create();
    if (!module->PyObj) {
      PythonModuleSingleton = nullptr;
      delete module;
      return nullptr;
    }
    // The new reference from PyModule_Create2 passes to the interpreter as the import result.
    return module->PyObj;
  } catch (const EPythonError &) {
  } catch (const std::exception &e) {
    // The exception text becomes the ImportError message. An EPythonError above adds nothing,
    // because the Python error it stands for is already set.
    PyErr_SetString(PyExc_ImportError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_ImportError, "unknown failure while the module was imported");
  }
  if (module && PythonModuleSingleton == module) {
    PythonModuleSingleton = nullptr;
    delete module;
  }
  // A fallback for an EPythonError that arrived without a Python error set, so the import never
  // returns null with no error.
  if (!PyErr_Occurred())
    PyErr_SetString(PyExc_ImportError, "the module could not be imported");
  return nullptr;
}

void JoinKeywordArguments(std::string &text, PyObject *kwargs) {
  // The text is cleared first, so a null kwargs yields empty text.
  text.clear();
  if (!kwargs)
    return;
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  // PyDict_Next yields borrowed references in dictionary order, so the parameters appear in the
  // order the keywords were given.
  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    std::string k, v;
    PyObjectToString(k, key);
    // A name is written as it stands, so one holding the grammar's characters could add a key.
    if (k.empty() || k.find_first_of("\";=") != std::string::npos || Trim(k) != k)
      throw EDbApiError(TDbError::ProgrammingError, "invalid connection parameter name: " + k);
    // Each value is turned into text with str(); for example, Port=443 becomes "443". The str
    // result is released once it has been copied.
    PyObject *s = PyObject_Str(value);
    if (!s)
      throw EPythonError();
    PyObjectToString(v, s);
    Py_DECREF(s);
    TConnectionStringBuilder::AppendNameValue(text, k, v);
  }
}

} // namespace bigcommerce
