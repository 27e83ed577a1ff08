// The connection object: opening through the connection-string builder and the pools, transactions,
// type-cast rules, closing, and its Python type.
#include "python/python_connection.h"

#include "conversion/adonet_type_map.h"
#include "conversion/map_rules.h"
#include "datamodel/data_types.h"
#include "engine/bigcommerce_connection.h"
#include "python/py_ref.h"
#include "python/python_cursor.h"
#include "python/python_error.h"
#include "python/python_module.h"
#include "python/python_type_map.h"

#include <algorithm>
#include <mutex>

namespace bigcommerce {

// Reads the Native slot of the object's TPyConnection layout and casts it to TPythonConnection.
// This holds only because CreateInstance stores a TPythonConnection there and Close clears the
// slot.
TPythonConnection *NativeConnection(PyObject *connection) {
  return static_cast<TPythonConnection *>(reinterpret_cast<TPyConnection *>(connection)->Native);
}

// ---- native connection ----

TPythonConnection::~TPythonConnection() {
  // Runs Close only while a provider connection is still held; after an explicit close,
  // FConnection is already null and the destructor does nothing more.
  if (FConnection) {
    try {
      Close();
    } catch (...) {
      // A destructor reports nothing; the provider connection is dropped below in any case.
    }
  }
}

// Kept out of the constructor so the virtual GetConnectionClass and CreateConnectionStringBuilder
// resolve to the derived class. The provider connection comes first because the builder's
// callbacks forward unknown property codes to it through GetProp and SetProp.
void TPythonConnection::Create() {
  FConnection = TCRConnection::CreateFromClass(GetConnectionClass());
  FBuilder = CreateConnectionStringBuilder();
}

std::unique_ptr<TPythonConnectionStringBuilder> TPythonConnection::CreateConnectionStringBuilder() {
  // The builder reads and writes properties through this connection, so options in a connection
  // string reach either the three fields kept here or the provider connection.
  return TConnectionStringBuilder::Create<TPythonConnectionStringBuilder>(
      [this](int32_t code, Variant &value) { GetProp(code, value); },
      [this](int32_t code, const Variant &value) { SetProp(code, value); });
}

const TCRConnectionPoolManagerClass &TPythonConnection::GetPoolManagerClass() const {
  return TPythonConnectionPoolManager::Class();
}

// The base class has no default rules; derived classes call this first and then append their own,
// so every chain begins from an empty rule list.
void TPythonConnection::SetDefaultTypeRules() {
  FConnection->GetMapRules()->Clear();
}

// Records how many rules are defaults so that user casts added later can be numbered apart from
// them. The count covers every rule the whole derived chain added.
void TPythonConnection::ApplyDefaultTypeRules() {
  SetDefaultTypeRules();
  FDefaultTypeRulesCount = FConnection->GetMapRules()->Count();
}

// A cast by provider type: the empty column name makes it match any column of dbType.
void TPythonConnection::AddTypeCast(uint16_t dbType, uint16_t dataType, int32_t length) {
  TCRMapRules *rules = FConnection->GetMapRules();
  TCRMapRule *rule = rules->AddRule("", dbType, -1, -1, -1, -1, dataType, length, -1, true, "");
  // Gives the new rule the index Count − defaults − 1. With 4 default rules, the first user cast
  // gets 5−4−1 = 0 and the next gets 6−4−1 = 1, so user casts are numbered 0, 1, … in the order
  // they were added.
  rule->SetIndex(rules->Count() - FDefaultTypeRulesCount - 1);
}

// A cast by column name; dbType 0 here, and the index is derived as in AddTypeCast.
void TPythonConnection::AddTypeCastEx(const char *columnName, uint16_t dataType, int32_t length) {
  TCRMapRules *rules = FConnection->GetMapRules();
  TCRMapRule *rule = rules->AddRule(columnName, 0, -1, -1, -1, -1, dataType, length, -1, true, "");
  rule->SetIndex(rules->Count() - FDefaultTypeRulesCount - 1);
}

// Drops user casts and defaults alike, then rebuilds the defaults and recounts them, so later
// casts are numbered from 0 again.
void TPythonConnection::ClearTypeCast() {
  FConnection->GetMapRules()->Clear();
  ApplyDefaultTypeRules();
}

// Autocommit, DisablePooling and PoolId live on this object, not on the provider connection; every
// other code is answered by the provider connection.
void TPythonConnection::GetProp(int32_t code, Variant &value) {
  switch (code) {
  case propAutocommit:
    value = Variant(Autocommit);
    break;
  case propDisablePooling:
    value = Variant(DisablePooling);
    break;
  case propPoolId:
    value = Variant(PoolId);
    break;
  default:
    FConnection->GetProp(code, value);
  }
}

// Autocommit goes through SetAutocommit, so setting it from a connection string can commit an open
// transaction; other codes are stored on the provider connection.
void TPythonConnection::SetProp(int32_t code, const Variant &value) {
  switch (code) {
  case propAutocommit:
    SetAutocommit(value.AsBoolean());
    break;
  case propDisablePooling:
    DisablePooling = value.AsBoolean();
    break;
  case propPoolId:
    PoolId = value.AsInteger();
    break;
  default:
    FConnection->SetProp(code, value);
  }
}

// The builder applies the text first, so DisablePooling and PoolId given in the same text are
// already set when pooling is decided.
void TPythonConnection::SetConnectionString(const std::string &text) {
  FBuilder->SetConnectionString(text);
  TPythonConnectionPooling *pooling = ModuleConnectionPooling();
  if (pooling && pooling->Enabled && !DisablePooling) {
    FPoolParameters.ConnectionString = GetConnectString();
    // GetPool creates the pool with its default settings when no pool has this id yet.
    TPythonConnectionPool *settings = pooling->GetPool(PoolId);
    FPoolParameters.PoolId = PoolId;
    FPoolParameters.MinPoolSize = settings->GetMinSize();
    FPoolParameters.MaxPoolSize = settings->GetMaxSize();
    FPoolParameters.ConnectionLifeTime = settings->GetLifetime();
    FPoolParameters.Validate = settings->GetValidate();
    std::unique_ptr<TCRConnection> taken =
        TCRConnectionPoolManager::GetConnection(GetPoolManagerClass(), FPoolParameters);
    // A connection taken from the pool replaces the one Create made, which the move assignment
    // destroys. Otherwise the fresh connection is tagged with the parameters' Pool and
    // PoolVersion.
    if (taken) {
      FConnection = std::move(taken);
      Pooled = true;
    } else {
      FConnection->Pool = FPoolParameters.Pool;
      FConnection->PoolVersion = FPoolParameters.PoolVersion;
    }
  }
  AfterOpen();
}

// A connection taken from a pool may already be connected; only a fresh one connects here.
// Reapplying the defaults clears any casts left on a reused provider connection.
void TPythonConnection::AfterConnect() {
  if (!FConnection->GetConnected())
    FConnection->Connect("");
  ApplyDefaultTypeRules();
}

// Clearing the Python object's Native slot first makes every later call through NativeConnection
// see the connection as closed.
void TPythonConnection::Close() {
  if (PyObj && reinterpret_cast<TPyConnection *>(PyObj)->Native == this)
    reinterpret_cast<TPyConnection *>(PyObj)->Native = nullptr;
  {
    std::lock_guard<TCriticalSection> lock(FCursorLock);
    // The front cursor is erased here only if it is still at the front after it closed. The loop
    // therefore ends whether or not the cursor removed itself through UpdateCursorList.
    while (!FCursors.empty()) {
      TPythonCursor *cursor = FCursors.front();
      // The cursor object stays alive while it closes, whatever drops references meanwhile.
      PyRef keep = PyRef::Borrow(cursor->PyObj);
      cursor->Close();
      if (!FCursors.empty() && FCursors.front() == cursor)
        FCursors.erase(FCursors.begin());
    }
  }
  // Reached with no provider connection on a second Close, or after the destructor's path has
  // already run.
  if (!FConnection)
    return;
  // The rollback, the return to the pool and the disconnect run without the interpreter lock. In
  // both branches FConnection is null before the engine call, so Connected() reports false even if
  // that call throws.
  WithoutGil([&] {
    if (FConnection->GetConnected() && GetInTransaction())
      Rollback();
    if (FConnection->HasPool()) {
      FConnection.release()->ReturnToPool();
    } else {
      std::unique_ptr<TCRConnection> connection = std::move(FConnection);
      connection->Disconnect();
    }
  });
}

// When the provider's own autocommit is used, autocommit being off counts as an open transaction;
// otherwise the internal transaction object answers.
bool TPythonConnection::GetInTransaction() {
  if (UsesConnectionAutoCommit() && !FConnection->GetAutoCommit())
    return true;
  return FConnection->GetInternalTransaction()->GetInTransaction();
}

void TPythonConnection::StartTransaction() {
  FConnection->GetInternalTransaction()->StartTransaction();
}

void TPythonConnection::Commit() {
  FConnection->GetInternalTransaction()->Commit();
}

void TPythonConnection::CommitAfterExecute() {
  FConnection->GetInternalTransaction()->CommitEx();
}

void TPythonConnection::Rollback() {
  // A rollback may take back a change of the schema.
  FColumnTypes.Forget();
  FConnection->GetInternalTransaction()->Rollback();
}

// Turning autocommit on commits an open transaction first. Turning it off only records the flag,
// and BeginImplicitTransaction opens the transaction at the next statement. While disconnected,
// only the flag changes.
void TPythonConnection::SetAutocommit(bool value) {
  if (value == Autocommit)
    return;
  if (value && FConnection && FConnection->GetConnected() && GetInTransaction()) {
    Commit();
    if (UsesConnectionAutoCommit())
      FConnection->SetAutoCommit(true);
  }
  Autocommit = value;
}

// Returns true only when this call opened a transaction. It returns false when autocommit is on or
// a transaction is already open.
bool TPythonConnection::BeginImplicitTransaction() {
  if (Autocommit || GetInTransaction())
    return false;
  if (UsesConnectionAutoCommit())
    FConnection->SetAutoCommit(false);
  else
    StartTransaction();
  return true;
}

// Only for connections that do not use the provider's autocommit, and only when autocommit is on
// and a transaction is open; the commit goes through CommitEx.
void TPythonConnection::CommitImplicit() {
  if (Autocommit && GetInTransaction() && !UsesConnectionAutoCommit())
    CommitAfterExecute();
}

// With the provider's autocommit, switching it back on ends the transaction state that
// GetInTransaction reports. Otherwise an open transaction is rolled back, which also forgets the
// column types.
void TPythonConnection::RollbackImplicit() {
  if (UsesConnectionAutoCommit())
    FConnection->SetAutoCommit(true);
  else if (GetInTransaction())
    Rollback();
}

// Shares FCursorLock with Close. Adding a cursor already listed, or removing one not listed, does
// nothing, so the list holds no duplicates.
void TPythonConnection::UpdateCursorList(TPythonCursor *cursor, int mode) {
  std::lock_guard<TCriticalSection> lock(FCursorLock);
  auto it = std::find(FCursors.begin(), FCursors.end(), cursor);
  if (mode == clAdd && it == FCursors.end())
    FCursors.push_back(cursor);
  else if (mode == clRemove && it != FCursors.end())
    FCursors.erase(it);
}

// A null text is masked as an empty string.
std::string TPythonConnection::MaskedConnectString(const char *text) const {
  return MaskConnectionStringSecrets(*FBuilder, text ? text : "");
}

// ---- the provider and service layers ----

const TClass *TPythonAdoNetConnection::GetConnectionClass() const {
  return TAdoNetConnection::ClassInfo();
}

std::unique_ptr<TPythonConnectionStringBuilder> TPythonAdoNetConnection::CreateConnectionStringBuilder() {
  return TConnectionStringBuilder::Create<TPythonAdoNetConnectionStringBuilder>(
      [this](int32_t code, Variant &value) { GetProp(code, value); },
      [this](int32_t code, const Variant &value) { SetProp(code, value); });
}

// Text columns up to 4000 long map to dtString and longer ones to dtMemo; fixed-length text maps
// likewise to dtFixedString or dtMemo. These rules follow the base class's clear.
void TPythonAdoNetConnection::SetDefaultTypeRules() {
  TPythonConnection::SetDefaultTypeRules();
  TCRMapRules *rules = GetConnection()->GetMapRules();
  rules->AddRule("", adtString, 0, 4000, -1, -1, dtString, -1, -1, false, "");
  rules->AddRule("", adtString, 4001, -1, -1, -1, dtMemo, -1, -1, false, "");
  rules->AddRule("", adtStringFixedLength, 0, 4000, -1, -1, dtFixedString, -1, -1, false, "");
  rules->AddRule("", adtStringFixedLength, 4001, -1, -1, -1, dtMemo, -1, -1, false, "");
}

const TClass *TPythonBigCommerceConnection::GetConnectionClass() const {
  return TBigCommerceConnection::ClassInfo();
}

std::unique_ptr<TPythonConnectionStringBuilder>
TPythonBigCommerceConnection::CreateConnectionStringBuilder() {
  return TConnectionStringBuilder::Create<TPythonBigCommerceConnectionStringBuilder>(
      [this](int32_t code, Variant &value) { GetProp(code, value); },
      [this](int32_t code, const Variant &value) { SetProp(code, value); });
}

// Appends its decimal rules after the ADO.NET text rules, so the default count covers both sets.
void TPythonBigCommerceConnection::SetDefaultTypeRules() {
  TPythonAdoNetConnection::SetDefaultTypeRules();
  TCRMapRules *rules = GetConnection()->GetMapRules();
  // Whole decimals of up to 18 digits come as integers. A double column keeps its type whatever
  // precision the engine reports: as an integer it would lose its fraction.
  rules->AddRule("", adtDecimal, 1, 4, 0, 0, dtInt16, -1, -1, false, "");
  rules->AddRule("", adtDecimal, 5, 9, 0, 0, dtInt32, -1, -1, false, "");
  rules->AddRule("", adtDecimal, 9, 18, 0, 0, dtInt64, -1, -1, false, "");
}

// ---- the Python type ----

namespace {

TPyConnection *AsConnection(PyObject *o) {
  return reinterpret_cast<TPyConnection *>(o);
}

TPythonErrorHandler &ModuleErrors() {
  return PythonModuleSingleton->ErrorHandler();
}

// Falls back to the module's error handler once the connection is closed.
TPythonErrorHandler &ErrorsOf(PyObject *self) {
  TPythonConnection *native = NativeConnection(self);
  return native ? native->ErrorHandler() : ModuleErrors();
}

// The open native connection, or null with InterfaceError set.
TPythonConnection *OpenConnection(PyObject *self) {
  TPythonConnection *native = NativeConnection(self);
  if (native && native->Connected())
    return native;
  ErrorsOf(self).RaiseError(TDbError::InterfaceError, "connection is closed");
  return nullptr;
}

// The arguments are ignored here and read by ConnectionInit. The object comes from the registered
// connection type, whose CreateInstance pairs a native connection with a new Python object.
PyObject *ConnectionNew(PyTypeObject *, PyObject *, PyObject *) {
  return Guarded(ModuleErrors(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 []() { return PythonTypeRegistry->ConnectionType()->CreateInstance()->PyObj; });
}

int ConnectionInit(PyObject *self, PyObject *args, PyObject *kwargs) {
  // A missing or None argument tuple or keyword dict counts as empty.
  Py_ssize_t positional = args && args != Py_None ? PyTuple_Size(args) : 0;
  Py_ssize_t keywords = kwargs && kwargs != Py_None ? PyDict_Size(kwargs) : 0;
  TPythonConnection *native = NativeConnection(self);
  if (!native) {
    ModuleErrors().RaiseError(TDbError::InterfaceError, "connection is closed");
    return -1;
  }
  // Opening again would free the provider connection under the cursors that work on it.
  if (native->Connected()) {
    native->ErrorHandler().RaiseError(TDbError::InterfaceError, "the connection is already open");
    return -1;
  }
  if (positional == 0 && keywords == 0) {
    native->ErrorHandler().RaiseError(TDbError::ProgrammingError, "no arguments specified");
    return -1;
  }
  if (positional >= 2) {
    native->ErrorHandler().RaiseError(TDbError::ProgrammingError, "incorrect number of arguments");
    return -1;
  }
  // Only one positional string is taken; keyword arguments are joined and appended after a ";".
  // For example, a positional "A=1" plus keywords gives "A=1;" followed by the joined keywords.
  const char *first = "";
  if (positional == 1 && !PyArg_ParseTuple(args, "s", &first))
    return -1;
  return Guarded(native->ErrorHandler(), TDbError::OperationalError, -1, [&]() {
    std::string text = first;
    if (keywords > 0) {
      std::string joined;
      JoinKeywordArguments(joined, kwargs);
      if (!text.empty())
        text += ";";
      text += joined;
    }
    // The previous text is freed and the new one stored before connecting, so repr and
    // connectstring show the text even when the connect fails.
    std::free(AsConnection(self)->ConnectString);
    AsConnection(self)->ConnectString = StringToCString(text);
    // The call lock covers the pool lookup and connect. AfterConnect runs without the interpreter
    // lock, so other Python threads keep running meanwhile.
    TCallLockGuard guard(native->CallLock());
    native->SetConnectionString(text);
    WithoutGil([&] { native->AfterConnect(); });
    return 0;
  });
}

// Saves any pending Python error and restores it after closing, so work done during Close cannot
// replace the error in flight.
void ConnectionDealloc(PyObject *self) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // The unique_ptr owns and deletes the native connection once Close has closed its cursors. Close
  // also clears the Native slot.
  std::unique_ptr<TPythonConnection> native(NativeConnection(self));
  if (native) {
    try {
      native->Close();
    } catch (...) {
      // Nothing can be reported from a deallocation; the provider connection is dropped either way.
    }
  }
  native.reset();
  std::free(AsConnection(self)->ConnectString);
  AsConnection(self)->ConnectString = nullptr;
  PyErr_Restore(type, value, traceback);
  Py_TYPE(self)->tp_free(self);
}

// Shows the placeholder when no text was stored; otherwise the text is masked with the native
// connection's builder. After close it is masked with a throwaway builder whose callbacks do
// nothing.
PyObject *ConnectionRepr(PyObject *self) {
  return Guarded(ModuleErrors(), TDbError::OperationalError, static_cast<PyObject *>(nullptr), [&]() {
    TPythonConnection *native = NativeConnection(self);
    const char *text = AsConnection(self)->ConnectString;
    std::string shown =
        !text || !*text ? std::string("<unintialized>")
        : native        ? native->MaskedConnectString(text)
                        : MaskConnectionStringSecrets(
                              *TConnectionStringBuilder::Create<TPythonBigCommerceConnectionStringBuilder>(
                           [](int32_t, Variant &) {}, [](int32_t, const Variant &) {}),
                              text);
    return PyUnicode_FromFormat("<connection object at %p; connectstring=\"%s\", connected=%s>", self,
                                shown.c_str(), native && native->Connected() ? "True" : "False");
  });
}

PyObject *ConnectionClose(PyObject *self, PyObject *) {
  TPythonConnection *native = NativeConnection(self);
  if (!native) {
    ModuleErrors().RaiseError(TDbError::InterfaceError, "connection is closed");
    return nullptr;
  }
  // The lock is the connection's, shared with its cursors: it outlives the native connection, which
  // a thread that waited for it finds gone.
  TCallLock lock = native->CallLock();
  TCallLockGuard guard(lock);
  // Looks up the native connection again under the lock, because another thread may have closed
  // and deleted it while this one waited.
  native = NativeConnection(self);
  if (!native) {
    ModuleErrors().RaiseError(TDbError::InterfaceError, "connection is closed");
    return nullptr;
  }
  return Guarded(native->ErrorHandler(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 [&]() -> PyObject * {
                   // The native connection is deleted when this scope ends, even if Close throws.
                   // The Native slot was already cleared by Close.
                   std::unique_ptr<TPythonConnection> owned(native);
                   owned->Close();
                   Py_RETURN_NONE;
                 });
}

// Takes only an optional name, default None, and creates the cursor by calling the cursor type
// with the connection and that name.
PyObject *ConnectionCursor(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"name", nullptr};
  PyObject *name = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O", const_cast<char **>(keywords), &name))
    return nullptr;
  if (!OpenConnection(self))
    return nullptr;
  return PyObject_CallFunctionObjArgs(PythonTypeRegistry->CursorType()->TypeObject(), self, name, nullptr);
}

// Uses the same check, lock and check-again pattern as ConnectionClose. With no open transaction,
// commit and rollback do nothing and return None.
PyObject *ConnectionEndTransaction(PyObject *self, bool commit) {
  TPythonConnection *native = OpenConnection(self);
  if (!native)
    return nullptr;
  TCallLock lock = native->CallLock();
  TCallLockGuard guard(lock);
  if (!(native = OpenConnection(self)))
    return nullptr;
  return Guarded(native->ErrorHandler(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 [&]() -> PyObject * {
                   // The engine call runs without the interpreter lock; a rollback also forgets
                   // the cached column types.
                   WithoutGil([&] {
                     if (native->GetInTransaction())
                       commit ? native->Commit() : native->Rollback();
                   });
                   Py_RETURN_NONE;
                 });
}

PyObject *ConnectionCommit(PyObject *self, PyObject *) {
  return ConnectionEndTransaction(self, true);
}

PyObject *ConnectionRollback(PyObject *self, PyObject *) {
  return ConnectionEndTransaction(self, false);
}

// AddTypeCastFromArgs parses the arguments and adds the rule.
PyObject *ConnectionAddTypeCast(PyObject *self, PyObject *args) {
  TPythonConnection *native = OpenConnection(self);
  return native ? AddTypeCastFromArgs(native, args) : nullptr;
}

PyObject *ConnectionClearTypeCast(PyObject *self, PyObject *) {
  TPythonConnection *native = OpenConnection(self);
  if (!native)
    return nullptr;
  return Guarded(native->ErrorHandler(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 [&]() -> PyObject * {
                   native->ClearTypeCast();
                   Py_RETURN_NONE;
                 });
}

PyObject *GetConnectString(PyObject *self, void *) {
  return Guarded(ModuleErrors(), TDbError::OperationalError, static_cast<PyObject *>(nullptr), [&]() {
    const char *text = AsConnection(self)->ConnectString;
    TPythonConnection *native = NativeConnection(self);
    // A closed connection masks with a throwaway builder, as repr does; with no stored text the
    // result is an empty string.
    std::string shown = native ? native->MaskedConnectString(text) : std::string(text ? text : "");
    if (!native && text)
      shown = MaskConnectionStringSecrets(
          *TConnectionStringBuilder::Create<TPythonBigCommerceConnectionStringBuilder>(
              [](int32_t, Variant &) {}, [](int32_t, const Variant &) {}),
          text);
    return PyUnicode_FromStringAndSize(shown.data(), static_cast<Py_ssize_t>(shown.size()));
  });
}

// Reading an attribute of a closed connection gives None rather than raising.
PyObject *GetAutocommit(PyObject *self, void *) {
  TPythonConnection *native = NativeConnection(self);
  if (!native)
    Py_RETURN_NONE;
  return PyBool_FromLong(native->Autocommit);
}

int SetAutocommitAttr(PyObject *self, PyObject *value, void *) {
  TPythonConnection *native = OpenConnection(self);
  if (!native)
    return -1;
  // Deletion (a null value) and non-bool values such as 1 are refused; only True and False are
  // accepted.
  if (!value || !PyBool_Check(value)) {
    native->ErrorHandler().RaiseError(TDbError::ProgrammingError, "invalid param type");
    return -1;
  }
  if (!native->Builder().SupportsAutocommit()) {
    native->ErrorHandler().RaiseError(TDbError::NotSupportedError, "autocommit is not supported");
    return -1;
  }
  return Guarded(native->ErrorHandler(), TDbError::OperationalError, -1, [&]() {
    native->SetAutocommit(value == Py_True);
    return 0;
  });
}

// The provider connection's address as an integer, which tells which provider connection, pooled
// or not, is in use.
PyObject *GetId(PyObject *self, void *) {
  TPythonConnection *native = NativeConnection(self);
  if (!native || !native->GetConnection())
    Py_RETURN_NONE;
  return PyLong_FromVoidPtr(native->GetConnection());
}

PyObject *GetPooled(PyObject *self, void *) {
  TPythonConnection *native = NativeConnection(self);
  if (!native)
    Py_RETURN_NONE;
  return PyBool_FromLong(native->Pooled);
}

PyObject *GetPoolId(PyObject *self, void *) {
  TPythonConnection *native = NativeConnection(self);
  if (!native)
    Py_RETURN_NONE;
  return PyLong_FromLong(native->PoolId);
}

// The closure is the exception class the getter was registered with; a new reference to it is
// returned.
PyObject *ExceptionClassGetter(PyObject *, void *closure) {
  return PyRef::Borrow(static_cast<PyObject *>(closure)).release();
}

} // namespace

bool TPythonConnectionType::Initialize(void *extra) {
  AddMethod("close", ConnectionClose, METH_NOARGS, "Closes the connection.");
  // ConnectionCursor takes keywords, so it is cast through a plain function pointer to PyCFunction
  // to match METH_KEYWORDS.
  AddMethod("cursor", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ConnectionCursor)),
            METH_VARARGS | METH_KEYWORDS, "Creates a new cursor of the connection.");
  AddMethod("commit", ConnectionCommit, METH_NOARGS, "Commits the current transaction.");
  AddMethod("rollback", ConnectionRollback, METH_NOARGS, "Rolls back the current transaction.");
  AddMethod("addtypecast", ConnectionAddTypeCast, METH_VARARGS,
            "Defines a data type cast rule to use when fetching data from the connection's cursors.");
  AddMethod("cleartypecast", ConnectionClearTypeCast, METH_NOARGS,
            "Removes all data type cast rules defined for the connection.");
  AddGetSet("connectstring", GetConnectString, nullptr,
            "The connection string the connection was made with (secret values masked).", nullptr);
  AddGetSet("autocommit", GetAutocommit, SetAutocommitAttr, "Whether each statement commits on its own.",
            nullptr);
  AddGetSet("id", GetId, nullptr, "The identifier of the provider connection.", nullptr);
  AddGetSet("pooled", GetPooled, nullptr, "Whether the connection was taken from a pool.", nullptr);
  AddGetSet("pool_id", GetPoolId, nullptr, "The number of the connection's pool.", nullptr);
  // Each exception class of the holder becomes a read-only attribute of every connection, with the
  // class passed as the getter's closure.
  if (auto *holder = static_cast<TPythonErrorType *>(extra))
    for (int i = 0; i < holder->GetCount(); ++i)
      AddGetSet(holder->GetExceptionName(i), ExceptionClassGetter, nullptr,
                GetExceptionDoc(holder->GetExceptionName(i)), holder->GetException(i));
  FillHeader("connection", sizeof(TPyConnection), GetDocString("connection"));
  FType->tp_new = ConnectionNew;
  FType->tp_init = ConnectionInit;
  FType->tp_dealloc = ConnectionDealloc;
  FType->tp_repr = ConnectionRepr;
  return TPythonObjectType::Initialize(extra);
}

TPythonObjectClass TPythonConnectionType::GetObjectClass() const {
  return []() -> std::unique_ptr<TPythonObject> { return std::make_unique<TPythonConnection>(); };
}

// The native object is built and given its provider connection before the Python object exists; if
// allocation fails, the unique_ptr deletes it.
TPythonObject *TPythonConnectionType::CreateInstance() {
  std::unique_ptr<TPythonObject> native = GetObjectClass()();
  static_cast<TPythonConnection *>(native.get())->Create();
  PyObject *o = PyType_GenericAlloc(FType, 0);
  if (!o)
    throw EPythonError();
  native->PyObj = o;
  // From here the Python object's Native slot owns the native connection, which Close or
  // deallocation deletes.
  AsConnection(o)->Native = native.get();
  return native.release();
}

TPythonObjectClass TPythonAdoNetConnectionType::GetObjectClass() const {
  return []() -> std::unique_ptr<TPythonObject> { return std::make_unique<TPythonAdoNetConnection>(); };
}

TPythonObjectClass TPythonBigCommerceConnectionType::GetObjectClass() const {
  return []() -> std::unique_ptr<TPythonObject> { return std::make_unique<TPythonBigCommerceConnection>(); };
}

} // namespace bigcommerce
