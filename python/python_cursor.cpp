// The cursor object: construction on a connection, the state checks every method makes, closing, row
// types, iteration, and the Python type with its methods and attributes.
#include "python/python_cursor.h"

#include <climits>

#include "engine/adonet_record_set.h"
#include "engine/bigcommerce_connection.h"
#include "python/python_connection.h"
#include "python/python_error.h"
#include "python/python_module.h"
#include "python/python_type_map.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Indexed by cursor state, so the order must match the state enum from psNew to psClosed, psClosed
// + 1 entries in all.
const char *const PythonCursorStateNames[psClosed + 1] = {
    "NEW", "PREPARED", "PARAMETERS SET", "EXECUTED", "FETCHING", "FETCHED", "CLOSING", "CLOSED"};

// Reads the native pointer that CreateInstance stored in the Python object. It is null once
// CursorDealloc has detached it.
TPythonCursor *NativeCursor(PyObject *cursor) {
  return static_cast<TPythonCursor *>(reinterpret_cast<TPyCursor *>(cursor)->Native);
}

// ---- native cursor ----

TPythonCursor::~TPythonCursor() {
  // Close may throw; it runs only if the cursor is not already closing or closed.
  if (State < psClosing) {
    try {
      Close();
    } catch (...) {
      // A destructor reports nothing; the record sets are freed below in any case.
    }
  }
  // Runs even when Close was skipped, so the cached name references are always released.
  ClearFieldNames();
}

// Attach creates both record sets from this class, so a subclass changes the engine record set by
// overriding it.
const TClass *TPythonCursor::GetRecordSetClass() const {
  return TCRRecordSet::ClassInfo();
}

const TClass *TPythonBigCommerceCursor::GetRecordSetClass() const {
  return BigCommerceRecordSetClass();
}

void TPythonCursor::ClearFieldNames() {
  // Py_XDECREF tolerates null entries in the cache.
  for (PyObject *name : FFieldNames)
    Py_XDECREF(name);
  FFieldNames.clear();
}

void TPythonCursor::Attach(TPythonConnection *connection, const std::string &name) {
  FName = name;
  FConnection = connection;
  // The cursor shares the connection's call lock, so calls on the cursor and on its connection run
  // one at a time.
  FCallLock = connection->CallLock();
  FRecordSet = TCRRecordSet::CreateFromClass(GetRecordSetClass());
  // Only the provider's record set has these flags; other record sets are left as they are.
  if (auto *provider = dynamic_cast<TAdoNetRecordSet *>(FRecordSet.get())) {
    provider->WholeIntegers = true;
    provider->WholeValues = true;
  }
  FRecordSet->SetConnection(connection->GetConnection());
  FRecordSet->SetTrimFixedChar(true);
  FRecordSet->SetProp(propStringsInRecord, Variant(false));
  FRecordSet->SetProp(propLongStringFields, Variant(true));
  // Rows are read a block at a time as the fetch calls need them (ExecuteStatement, FetchAhead).
  FRecordSet->SetProp(propFetchAll, Variant(false));
  // A second record set on the same connection, kept apart from the result set, with block-wise
  // fetching and ambiguous-origin resolution turned off.
  FCountRecordSet = TCRRecordSet::CreateFromClass(GetRecordSetClass());
  FCountRecordSet->SetConnection(connection->GetConnection());
  FCountRecordSet->SetProp(propFetchAll, Variant(false));
  FCountRecordSet->SetProp(propResolveAmbiguousOrigins, Variant(false));
  // -1 with the known flag false means the row count has not been worked out yet.
  FRowCount = -1;
  FRowCountKnown = false;
  RowNumber = 0;
  // Registering with the connection lets the connection reach its open cursors; Close removes the
  // entry again.
  connection->UpdateCursorList(this, TPythonConnection::clAdd);
  State = psNew;
}

// The checks run in this order and stop at the first failure. Each failure raises a Python error
// and returns false, so callers return null or -1 at once. ccClosed mode stops after the first two
// checks. Example: a cursor named "c1" in psExecuted fails ccExecute, but an unnamed one may run
// again.
bool TPythonCursor::CheckState(TPythonCursorCheck mode) {
  // A cursor made without __init__, or whose __init__ failed, has no record set to work on.
  if (State == psNew && !FRecordSet) {
    ErrorHandler().RaiseError(TDbError::InterfaceError, "the cursor is not initialized");
    return false;
  }
  if (State == psClosed || State == psClosing) {
    ErrorHandler().RaiseError(TDbError::InterfaceError, "the cursor already closed");
    return false;
  }
  if (mode == ccExecute && !FName.empty() && State >= psExecuted) {
    ErrorHandler().RaiseError(TDbError::ProgrammingError, "named cursor can not be executed more than once");
    return false;
  }
  if (mode == ccFetch) {
    if (State < psExecuted) {
      ErrorHandler().RaiseError(TDbError::ProgrammingError,
                                "cannot fetch from a cursor which is not executed yet");
      return false;
    }
    if (!ReturnsRows()) {
      ErrorHandler().RaiseError(TDbError::ProgrammingError, "the cursor does not return rows");
      return false;
    }
  }
  return true;
}

void TPythonCursor::Close() {
  // Closing is idempotent: a second call, or a call while closing, does nothing.
  if (State >= psClosing)
    return;
  State = psClosing;
  // The cursor leaves the connection's list first, so the connection no longer holds it even if
  // closing the record sets fails.
  if (FConnection) {
    TPythonConnection *connection = FConnection;
    FConnection = nullptr;
    connection->UpdateCursorList(this, TPythonConnection::clRemove);
  }
  // Whatever fails while the record sets close, the cursor ends closed and frees them.
  struct TFinish {
    TPythonCursor &C;
    ~TFinish() {
      C.FRecordSet.reset();
      C.FCountRecordSet.reset();
      C.FDescriptions.reset();
      C.FInputSizes.reset();
      C.FVisible.clear();
      C.ClearFieldNames();
      C.State = psClosed;
    }
  } finish{*this};
  if (FRecordSet) {
    TCRRecordSet *recordSet = FRecordSet.get();
    // The record sets close with the GIL released, so the lambda touches only native objects;
    // other Python threads can run meanwhile.
    WithoutGil([&] {
      recordSet->Close();
      recordSet->Unprepare();
    });
  }
}

// Names must already be lower-case. "object" is accepted only when the subclass supports object
// rows; on false RowType is left unchanged.
bool TPythonCursor::RowTypeFromName(const std::string &name) {
  if (name == "tuple")
    RowType = rtTuple;
  else if (name == "list")
    RowType = rtList;
  else if (name == "dict")
    RowType = rtDict;
  else if (name == "object" && SupportsObjectRows())
    RowType = rtObject;
  else
    return false;
  return true;
}

void TPythonCursor::AddTypeCast(uint16_t dbType, uint16_t dataType, int32_t length) {
  // Close resets the record set, so type casts after closing raise InterfaceError.
  if (!FRecordSet)
    throw EDbApiError(TDbError::InterfaceError, "the cursor already closed");
  // This rule has no column name and is keyed on the database type; AddTypeCastEx instead names a
  // column and passes 0 as the type.
  FRecordSet->GetMapRules()->AddRule("", dbType, -1, -1, -1, -1, dataType, length, -1, true, "");
}

void TPythonCursor::AddTypeCastEx(const char *columnName, uint16_t dataType, int32_t length) {
  if (!FRecordSet)
    throw EDbApiError(TDbError::InterfaceError, "the cursor already closed");
  FRecordSet->GetMapRules()->AddRule(columnName, 0, -1, -1, -1, -1, dataType, length, -1, true, "");
}

void TPythonCursor::ClearTypeCast() {
  if (!FRecordSet)
    throw EDbApiError(TDbError::InterfaceError, "the cursor already closed");
  FRecordSet->GetMapRules()->Clear();
}

// The buffer grows to the larger of the request and double its size, and it never shrinks. For
// example, requesting 100 and then 150 bytes gives sizes 100 and then 200. A later growing call
// invalidates earlier pointers.
uint8_t *TPythonCursor::Buffer(size_t size) {
  if (FBuffer.size() < size)
    FBuffer.resize(std::max(size, FBuffer.size() * 2));
  return FBuffer.data();
}

// ---- the Python type ----

namespace {

TPyCursor *AsCursor(PyObject *o) {
  return reinterpret_cast<TPyCursor *>(o);
}

TPythonErrorHandler &ModuleErrors() {
  return PythonModuleSingleton->ErrorHandler();
}

// The passed type is not used. The registry's cursor type makes the native object and links it,
// and a failure becomes OperationalError.
PyObject *CursorNew(PyTypeObject *, PyObject *, PyObject *) {
  return Guarded(ModuleErrors(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 []() { return PythonTypeRegistry->CursorType()->CreateInstance()->PyObj; });
}

int CursorInit(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"conn", "name", nullptr};
  PyObject *conn = nullptr, *name = Py_None;
  // "O!" accepts only instances of the module's connection type; name is optional.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!|O", const_cast<char **>(keywords),
                                   PythonTypeRegistry->ConnectionType()->TypeRecord(), &conn, &name))
    return -1;
  TPythonCursor *native = NativeCursor(self);
  TPythonConnection *connection = NativeConnection(conn);
  // A second __init__, or one on a cursor already attached to a connection, is refused.
  if (!native || native->GetNativeConnection() || native->State != psNew || AsCursor(self)->Connection) {
    ModuleErrors().RaiseError(TDbError::ProgrammingError, "the cursor is already initialized");
    return -1;
  }
  if (!connection || !connection->Connected()) {
    ModuleErrors().RaiseError(TDbError::InterfaceError, "connection is closed");
    return -1;
  }
  return Guarded(connection->ErrorHandler(), TDbError::OperationalError, -1, [&]() {
    // The old description is released only when this scope ends, after the field already holds
    // None.
    PyRef previous(AsCursor(self)->Description);
    AsCursor(self)->Description = PyRef::Borrow(Py_None).release();
    AsCursor(self)->Connection = PyRef::Borrow(conn).release();
    AsCursor(self)->ArraySize = 1;
    std::string text;
    if (name != Py_None && !PyUnicode_Check(name))
      throw EDbApiError(TDbError::ProgrammingError, "invalid cursor name");
    PyObjectToString(text, name);
    native->Attach(connection, text);
    return 0;
  });
}

void CursorDealloc(PyObject *self) {
  // Closing may overwrite a pending Python error, so it is saved here and restored before freeing.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  std::unique_ptr<TPythonCursor> native(NativeCursor(self));
  // The object stops pointing at the native cursor before that cursor is destroyed.
  AsCursor(self)->Native = nullptr;
  if (native && native->State < psClosing) {
    try {
      native->Close();
    } catch (...) {
      // Nothing can be reported from a deallocation.
    }
  }
  native.reset();
  Py_CLEAR(AsCursor(self)->Description);
  Py_CLEAR(AsCursor(self)->Connection);
  PyErr_Restore(type, value, traceback);
  Py_TYPE(self)->tp_free(self);
}

PyObject *CursorRepr(PyObject *self) {
  TPythonCursor *native = NativeCursor(self);
  // A cursor whose native part is gone reports CLOSED.
  return PyUnicode_FromFormat("<cursor object at %p; cursor state: %s>", self,
                              PythonCursorStateNames[native ? native->State : psClosed]);
}

PyObject *CursorClose(PyObject *self, PyObject *) {
  TPythonCursor *native = NativeCursor(self);
  // State is checked before taking the lock, so a closed cursor fails without waiting. It is
  // checked again under the lock, because another thread may have closed it meanwhile.
  if (!native->CheckState(ccClosed))
    return nullptr;
  TCallLockGuard guard(native->CallLock());
  if (!native->CheckState(ccClosed))
    return nullptr;
  return Guarded(native->ErrorHandler(), TDbError::ProgrammingError, static_cast<PyObject *>(nullptr),
                 [&]() -> PyObject * {
                   native->Close();
                   AsCursor(self)->Closed = true;
                   Py_RETURN_NONE;
                 });
}

// Leading and trailing blanks and control characters.
std::string TrimQuery(const std::string &text) {
  // Every byte up to and including the space is trimmed, control characters too: "\n select 1;\t"
  // becomes "select 1;".
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
    --e;
  return text.substr(b, e - b);
}

void ResetDescription(PyObject *self) {
  PyRef previous(AsCursor(self)->Description);
  AsCursor(self)->Description = PyRef::Borrow(Py_None).release();
}

PyObject *CursorExecute(PyObject *self, PyObject *args) {
  TPythonCursor *native = NativeCursor(self);
  if (!native->CheckState(ccExecute))
    return nullptr;
  Py_ssize_t count = PyTuple_GET_SIZE(args);
  // No Python-side state is touched yet when this check fails.
  if (count == 0) {
    native->ErrorHandler().RaiseError(TDbError::ProgrammingError, "no query specified");
    return nullptr;
  }
  PyObject *operation = PyTuple_GET_ITEM(args, 0);
  std::string text;
  // A non-string operation leaves the text empty and ends in "invalid query specified"; only a
  // string clears the description.
  if (PyUnicode_Check(operation)) {
    ResetDescription(self);
    if (!Guarded(native->ErrorHandler(), TDbError::ProgrammingError, false, [&]() {
          PyObjectToString(text, operation);
          return true;
        }))
      return nullptr;
    text = TrimQuery(text);
  }
  if (text.empty()) {
    native->ErrorHandler().RaiseError(TDbError::ProgrammingError, "invalid query specified");
    return nullptr;
  }
  PyRef params;
  // One extra argument is passed as given, whether a sequence or a mapping. Several become a new
  // tuple: execute(q, 1, 2) passes (1, 2). With none, params stays null.
  if (count == 2)
    params = PyRef::Borrow(PyTuple_GET_ITEM(args, 1));
  else if (count > 2 && !(params = PyRef(PyTuple_GetSlice(args, 1, count))))
    return nullptr;
  return native->Execute(text, params.get(), false);
}

PyObject *CursorExecuteMany(PyObject *self, PyObject *args) {
  TPythonCursor *native = NativeCursor(self);
  if (!native->CheckState(ccExecute))
    return nullptr;
  PyObject *operation, *rows;
  if (!PyArg_ParseTuple(args, "OO", &operation, &rows))
    return nullptr;
  ResetDescription(self);
  std::string text;
  if (!Guarded(native->ErrorHandler(), TDbError::ProgrammingError, false, [&]() {
        PyObjectToString(text, operation);
        return true;
      }))
    return nullptr;
  text = TrimQuery(text);
  if (text.empty()) {
    native->ErrorHandler().RaiseError(TDbError::ProgrammingError,
                                      "cannot execute a cursor with an empty query");
    return nullptr;
  }
  // The rows argument goes through as the parameter batch; the true flag marks a batch run.
  return native->Execute(text, rows, true);
}

PyObject *CursorSetInputSizes(PyObject *self, PyObject *args) {
  TPythonCursor *native = NativeCursor(self);
  if (!native->CheckState(ccClosed))
    return nullptr;
  return Guarded(native->ErrorHandler(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 [&]() -> PyObject * {
                   // One sequence of sizes (PEP 249), a list as well as a tuple; several arguments are
                   // the sizes themselves.
                   Py_ssize_t count = PyTuple_GET_SIZE(args);
                   PyObject *first = count > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
                   // setinputsizes([10, 20]) passes the list, setinputsizes(10, 20) passes the
                   // argument tuple, and no arguments passes null.
                   const bool one = count == 1 && (PyTuple_Check(first) || PyList_Check(first));
                   native->SetInputSizes(count == 0 ? nullptr : one ? first : args);
                   Py_RETURN_NONE;
                 });
}

PyObject *CursorSetOutputSize(PyObject *self, PyObject *args) {
  TPythonCursor *native = NativeCursor(self);
  if (!native->CheckState(ccClosed))
    return nullptr;
  // The arguments are parsed, so wrong types still raise, and are then ignored.
  int size, column = 0;
  if (!PyArg_ParseTuple(args, "i|i", &size, &column))
    return nullptr;
  Py_RETURN_NONE;
}

// Public fetch methods check state before calling here, so a cursor in the wrong state fails
// without waiting for the lock.
PyObject *FetchCall(PyObject *self, TPythonCursorFetchMode mode, int32_t count) {
  TPythonCursor *native = NativeCursor(self);
  TCallLockGuard guard(native->CallLock());
  // Another thread may have run or closed the cursor while this one waited.
  if (!native->CheckState(ccFetch))
    return nullptr;
  return Guarded(native->ErrorHandler(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 [&]() { return native->Fetch(mode, count); });
}

PyObject *CursorFetchOne(PyObject *self, PyObject *) {
  if (!NativeCursor(self)->CheckState(ccFetch))
    return nullptr;
  return FetchCall(self, fmOne, 1);
}

PyObject *CursorFetchMany(PyObject *self, PyObject *args) {
  TPythonCursor *native = NativeCursor(self);
  if (!native->CheckState(ccFetch))
    return nullptr;
  int size = 0;
  if (!PyArg_ParseTuple(args, "|i", &size))
    return nullptr;
  // With no size or size 0, arraysize is used, raised to 1 first if lower and stored back. A
  // negative size fetches one row: fetchmany(-5) reads 1 row.
  if (size == 0) {
    if (AsCursor(self)->ArraySize < 1)
      AsCursor(self)->ArraySize = 1;
    size = AsCursor(self)->ArraySize;
  }
  return FetchCall(self, fmMany, size < 1 ? 1 : size);
}

PyObject *CursorFetchAll(PyObject *self, PyObject *) {
  if (!NativeCursor(self)->CheckState(ccFetch))
    return nullptr;
  return FetchCall(self, fmAll, 0);
}

PyObject *CursorIter(PyObject *self) {
  if (!NativeCursor(self)->CheckState(ccFetch))
    return nullptr;
  // Iterating returns the cursor itself as a new reference.
  return PyRef::Borrow(self).release();
}

PyObject *CursorIterNext(PyObject *self) {
  if (!NativeCursor(self)->CheckState(ccFetch))
    return nullptr;
  PyRef row(FetchCall(self, fmOne, 1));
  // A None row means no more rows. Returning null with no error set ends the iteration; a fetch
  // error stays set and propagates.
  if (!row || row.get() == Py_None)
    return nullptr;
  return row.release();
}

PyObject *CursorNext(PyObject *self, PyObject *) {
  PyObject *row = CursorIterNext(self);
  // Any null result, from the end of the rows or from an error, is replaced by StopIteration after
  // the pending error is cleared.
  if (!row) {
    PyErr_Clear();
    NativeCursor(self)->ErrorHandler().RaiseObject(PyExc_StopIteration, self);
  }
  return row;
}

PyObject *CursorScroll(PyObject *self, PyObject *args, PyObject *kwargs) {
  TPythonCursor *native = NativeCursor(self);
  if (!native->CheckState(ccFetch))
    return nullptr;
  static const char *keywords[] = {"value", "mode", nullptr};
  int value;
  const char *modeText = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i|s", const_cast<char **>(keywords), &value, &modeText))
    return nullptr;
  std::string mode = LowerCase(modeText ? modeText : "");
  TPythonCursorScrollMode scrollMode;
  // The mode is case-insensitive, and an omitted or empty mode means relative.
  if (mode.empty() || mode == "relative")
    scrollMode = smRelative;
  else if (mode == "absolute")
    scrollMode = smAbsolute;
  else {
    native->ErrorHandler().RaiseError(TDbError::ProgrammingError, "invalid scroll mode");
    return nullptr;
  }
  TCallLockGuard guard(native->CallLock());
  if (!native->CheckState(ccFetch))
    return nullptr;
  return Guarded(native->ErrorHandler(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 [&]() -> PyObject * {
                   // A position ScrollTo rejects raises IndexError. On success the cursor itself
                   // is returned.
                   if (!native->ScrollTo(value, scrollMode)) {
                     native->ErrorHandler().RaiseWithClass(PyExc_IndexError, "invalid scroll value");
                     return nullptr;
                   }
                   return PyRef::Borrow(self).release();
                 });
}

PyObject *CursorAddTypeCast(PyObject *self, PyObject *args) {
  TPythonCursor *native = NativeCursor(self);
  if (!native->CheckState(ccClosed))
    return nullptr;
  return AddTypeCastFromArgs(native, args);
}

PyObject *CursorClearTypeCast(PyObject *self, PyObject *) {
  TPythonCursor *native = NativeCursor(self);
  if (!native->CheckState(ccClosed))
    return nullptr;
  return Guarded(native->ErrorHandler(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 [&]() -> PyObject * {
                   native->ClearTypeCast();
                   Py_RETURN_NONE;
                 });
}

PyObject *GetConnection(PyObject *self, void *) {
  PyObject *connection = AsCursor(self)->Connection;
  // Before __init__ the cursor has no connection, and the attribute reads None.
  return PyRef::Borrow(connection ? connection : Py_None).release();
}

PyObject *GetRowNumber(PyObject *self, void *) {
  TPythonCursor *native = NativeCursor(self);
  // rownumber is None for a new or closing cursor, and 0 after execute until fetching starts.
  if (native->State >= psClosing || native->State == psNew)
    Py_RETURN_NONE;
  return PyLong_FromLong(native->State >= psFetching ? native->RowNumber : 0);
}

PyObject *GetRowCount(PyObject *self, void *) {
  TPythonCursor *native = NativeCursor(self);
  // A closed cursor reports -1 without taking the lock. The check is repeated under the lock,
  // because another thread may close it meanwhile.
  if (native->State >= psClosing)
    return PyLong_FromLong(-1);
  // The count of a query may read its remaining rows from the engine.
  TCallLockGuard guard(native->CallLock());
  if (native->State >= psClosing)
    return PyLong_FromLong(-1);
  return Guarded(native->ErrorHandler(), TDbError::OperationalError, static_cast<PyObject *>(nullptr),
                 [&]() { return PyLong_FromLong(native->GetRowCount()); });
}

PyObject *GetLastRowId(PyObject *self, void *) {
  TPythonCursor *native = NativeCursor(self);
  // A new cursor has run nothing, so lastrowid is None.
  if (native->State == psNew)
    Py_RETURN_NONE;
  return native->GetLastRowId();
}

PyObject *GetRowType(PyObject *self, void *) {
  // Only the three built-in row types map to a Python type object.
  switch (NativeCursor(self)->RowType) {
  case rtTuple:
    return PyRef::Borrow(reinterpret_cast<PyObject *>(&PyTuple_Type)).release();
  case rtList:
    return PyRef::Borrow(reinterpret_cast<PyObject *>(&PyList_Type)).release();
  case rtDict:
    return PyRef::Borrow(reinterpret_cast<PyObject *>(&PyDict_Type)).release();
  default:
    NativeCursor(self)->ErrorHandler().RaiseError(TDbError::ProgrammingError, "invalid row type");
    return nullptr;
  }
}

int SetRowType(PyObject *self, PyObject *value, void *) {
  TPythonCursor *native = NativeCursor(self);
  if (!native->CheckState(ccClosed))
    return -1;
  std::string name;
  bool named = false;
  // A type object is matched by its lower-cased name: dict gives "dict". A string is trimmed and
  // lower-cased: " List " gives "list". Deleting the attribute passes null and is refused.
  if (value && PyType_Check(value)) {
    name = LowerCase(reinterpret_cast<PyTypeObject *>(value)->tp_name);
    named = true;
  } else if (value && PyUnicode_Check(value)) {
    if (!Guarded(native->ErrorHandler(), TDbError::ProgrammingError, false, [&]() {
          PyObjectToString(name, value);
          return true;
        }))
      return -1;
    name = LowerCase(Trim(name));
    named = true;
  }
  if (!named || !native->RowTypeFromName(name)) {
    native->ErrorHandler().RaiseError(TDbError::ProgrammingError, "invalid row type");
    return -1;
  }
  return 0;
}

PyCFunction AsFunction(PyCFunctionWithKeywords f) {
  // Casting through a plain function pointer avoids a direct cast between incompatible function
  // types; METH_KEYWORDS makes Python pass the keyword dictionary.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

} // namespace

bool TPythonCursorType::Initialize(void *extra) {
  // Methods, members and attributes are registered before FillHeader builds the type record and
  // the slots are set; the base Initialize runs last.
  AddMethod("setinputsizes", CursorSetInputSizes, METH_VARARGS,
            "Predefines the types of parameters for the further call to the `execute*()` method.");
  AddMethod("execute", CursorExecute, METH_VARARGS, "Prepares and executes a database operation.");
  AddMethod("executemany", CursorExecuteMany, METH_VARARGS,
            "Prepares and executes a batch database operation.");
  AddMethod("close", CursorClose, METH_NOARGS, "Closes the cursor.");
  AddMethod("fetchone", CursorFetchOne, METH_NOARGS, "Fetches the next row of a query result set.");
  AddMethod("fetchmany", CursorFetchMany, METH_VARARGS, "Fetches the next set of rows of a query result.");
  AddMethod("fetchall", CursorFetchAll, METH_NOARGS, "Fetches all remaning rows of a query result.");
  AddMethod("next", CursorNext, METH_NOARGS,
            "Returns the next row from the currently executed SQL statement.");
  AddMethod("scroll", AsFunction(CursorScroll), METH_VARARGS | METH_KEYWORDS,
            "Scrolls the cursor in the result set to a new position.");
  AddMethod("setoutputsize", CursorSetOutputSize, METH_VARARGS,
            "This method is provided for compatibility with the DB API 2.0 specification.\r\n"
            "It currently does nothing but is safe to call.");
  AddMethod("addtypecast", CursorAddTypeCast, METH_VARARGS,
            "Defines a data type cast rule to use when fetching data from the cursor.");
  AddMethod("cleartypecast", CursorClearTypeCast, METH_NOARGS,
            "Removes all data type cast rules defined for the cursor.");
  // arraysize is a plain writable int with no range check, which is why fetchmany clamps it.
  AddMember(
      "arraysize", T_INT, offsetof(TPyCursor, ArraySize), 0,
      "A read/write attribute that specifies the number of rows to fetch at a time with `fetchmany()`.");
  AddMember("description", T_OBJECT, offsetof(TPyCursor, Description), READONLY,
            "A read-only attribute that describes the columns in a rowset returned by the cursor.");
  AddGetSet("connection", GetConnection, nullptr,
            "A read-only attribute that specifies the `connection` object to which the cursor belongs.",
            nullptr);
  AddGetSet("rownumber", GetRowNumber, nullptr,
            "A read-only attribute that specifies the current 0-based index of the cursor in the result set.",
            nullptr);
  AddGetSet("rowcount", GetRowCount, nullptr,
            "A read-only attribute that specifies the number of rows that the last `execute()` call produced "
            "or affected.",
            nullptr);
  AddGetSet("lastrowid", GetLastRowId, nullptr,
            "This read-only attribute is provided for compatibility with the DB API 2.0 specification.",
            nullptr);
  AddGetSet("rowtype", GetRowType, SetRowType,
            "A read/write attribute that specifies the type of rows fetched with the `fetch*()` methods.",
            nullptr);
  FillHeader("cursor", sizeof(TPyCursor), GetDocString("cursor"));
  // Creation, init, deallocation and iteration go through the functions above; tp_iternext signals
  // the end by returning null with no error.
  FType->tp_new = CursorNew;
  FType->tp_init = CursorInit;
  FType->tp_dealloc = CursorDealloc;
  FType->tp_repr = CursorRepr;
  FType->tp_iter = CursorIter;
  FType->tp_iternext = CursorIterNext;
  return TPythonObjectType::Initialize(extra);
}

// Each cursor type supplies its own native cursor class through this factory; CreateInstance uses
// it.
TPythonObjectClass TPythonCursorType::GetObjectClass() const {
  return []() -> std::unique_ptr<TPythonObject> { return std::make_unique<TPythonCursor>(); };
}

TPythonObject *TPythonCursorType::CreateInstance() {
  TPythonObject *native = TPythonObjectType::CreateInstance();
  // The link, a None description and arraysize 1 are set before __init__ runs, so repr and
  // deallocation work on a cursor that was never initialized.
  AsCursor(native->PyObj)->Native = native;
  AsCursor(native->PyObj)->Description = PyRef::Borrow(Py_None).release();
  AsCursor(native->PyObj)->ArraySize = 1;
  return native;
}

TPythonObjectClass TPythonAdoNetCursorType::GetObjectClass() const {
  return []() -> std::unique_ptr<TPythonObject> { return std::make_unique<TPythonAdoNetCursor>(); };
}

TPythonObjectClass TPythonBigCommerceCursorType::GetObjectClass() const {
  return []() -> std::unique_ptr<TPythonObject> { return std::make_unique<TPythonBigCommerceCursor>(); };
}

} // namespace bigcommerce
