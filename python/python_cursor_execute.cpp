// Executing statements: preparing on the record set, the implicit transaction around a statement,
// matching parameter values by position or name, binding them, and the row count.
#include <climits>

#include "dataaccess/param_desc.h"
#include "datamodel/blob.h"
#include "datamodel/data_types.h"
#include "engine/adonet_command.h"
#include "python/python_connection.h"
#include "python/python_cursor.h"
#include "python/python_error.h"
#include "python/python_module.h"
#include "rtl/format.h"

namespace bigcommerce {

namespace {

// Borrowed items of a parameter set: a dictionary gives its values with their keys as names, a
// sequence its items, and a single value counts as a sequence of one.
struct TValueRow {
  std::vector<PyObject *> Values;
  std::vector<std::string> Names; // empty unless the row is a dictionary
  std::vector<PyRef> Keep;
};

[[noreturn]] void RaiseValueCount(int expected, Py_ssize_t given) {
  throw EDbApiError(TDbError::ProgrammingError,
                    Format("incorrect number of parameter values: the statement has %d parameters, %d were given",
                           {expected, int(given)}));
}

void ReadValueRow(PyObject *params, TValueRow &row) {
  TPythonSequence seq(params);
  row.Keep.reserve(row.Keep.size() + size_t(seq.Count()) + 1);
  if (seq.Kind() == ptDict) {
    // Key and value together, in one pass over the dictionary.
    row.Values.reserve(size_t(seq.Count()));
    row.Names.reserve(size_t(seq.Count()));
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(seq.Object(), &pos, &key, &value)) {
      std::string name;
      PyObjectToString(name, key);
      row.Keep.push_back(PyRef::Borrow(value));
      row.Values.push_back(value);
      row.Names.push_back(std::move(name));
    }
  } else {
    row.Values.reserve(size_t(seq.Count()));
    for (Py_ssize_t i = 0; i < seq.Count(); ++i) {
      PyObject *item = seq.GetItem(i);
      row.Keep.push_back(PyRef::Borrow(item));
      row.Values.push_back(item);
    }
  }
  // The sequence may own what it handed out (a list made from an iterator); keep it alive.
  row.Keep.push_back(PyRef::Borrow(seq.Object()));
}

// The values of one parameter row in the form the engine setters take, when every value is of a kind
// that binds the same way whatever the row: an exact int, float or str, or a bool, with no input size
// given. Any other row (None, dates, decimals, bytes, subclasses, texts that need more) answers False
// and binds through the descriptors.
bool ReadDirectRow(const TPythonParamInfoRec &rec, int32_t row,
                   std::vector<TAdoNetCommand::TDirectValue> &values) {
  values.resize(rec.Infos.size());
  const TPythonModule *module = PythonModuleSingleton;
  for (size_t p = 0; p < rec.Infos.size(); ++p) {
    const TPythonParamInfo &info = rec.Infos[p];
    if ((info.Kind != ptUnknown && info.Kind != ptNone) || info.DataType != 0 || info.Size > 0)
      return false;
    PyObject *value = rec.Value(p, row);
    TAdoNetCommand::TDirectValue &out = values[p];
    if (!value)
      return false;
    // A value its column can't hold goes the descriptor way, which refuses it.
    if (info.Target && !ColumnValueProblem(value, GetPythonType(value), *info.Target).empty())
      return false;
    if (PyBool_Check(value)) {
      out.DataType = dtBoolean;
      out.Integer = value == Py_True;
    } else if (PyLong_CheckExact(value)) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
      if (v == -1 && PyErr_Occurred())
        throw EPythonError();
      if (overflow != 0)
        return false; // the descriptor path raises its own error
      out.DataType = dtInt64;
      out.Integer = v;
    } else if (PyFloat_CheckExact(value)) {
      if (module && (value == module->NaN() || value == module->Infinity() || value == module->NegInfinity()))
        return false;
      out.DataType = dtDouble;
      out.Float = PyFloat_AS_DOUBLE(value);
    } else if (PyUnicode_CheckExact(value)) {
      if (PyUnicode_READY(value) < 0)
        throw EPythonError();
      const Py_ssize_t n = PyUnicode_GET_LENGTH(value);
      const int kind = PyUnicode_KIND(value);
      // A text binds as dtString up to 65535 UTF-8 bytes; longer ones (and wider kinds, which may hold
      // characters the descriptor path refuses) go that way.
      if (kind == PyUnicode_4BYTE_KIND || n > 65535 / 3)
        return false;
      out.DataType = dtString;
      if (kind == PyUnicode_1BYTE_KIND) {
        const auto *c = PyUnicode_1BYTE_DATA(value);
        out.Text.assign(c, c + n);
      } else {
        const auto *c = PyUnicode_2BYTE_DATA(value);
        // A lone surrogate cannot be encoded: the descriptor path raises for it.
        for (Py_ssize_t i = 0; i < n; ++i)
          if (c[i] >= 0xD800 && c[i] <= 0xDFFF)
            return false;
        out.Text.assign(c, c + n);
      }
    } else {
      return false;
    }
  }
  return true;
}

} // namespace

PyObject *TPythonCursor::Execute(const std::string &sql, PyObject *params, bool many) {
  // The whole execution holds the connection's call lock, so a connection shared by threads runs one
  // statement at a time; the interpreter lock is released around the engine's work only.
  TCallLockGuard guard(FCallLock);
  TPythonConnection *connection = FConnection;
  if (State >= psClosing || !connection) {
    ErrorHandler().RaiseError(TDbError::InterfaceError, "the cursor already closed");
    return nullptr;
  }
  bool implicit = false, succeeded = false;
  try {
    PrepareStatement(sql, implicit);
  } catch (...) {
    ForgetResult();
    ErrorHandler().HandleCurrent(TDbError::OperationalError);
    return nullptr;
  }
  PyObject *result = nullptr;
  try {
    TPythonParamInfoRec rec;
    ParseParameters(rec, params, many);
    if (rec.Count > 0) {
      ExecuteStatement(rec);
      if (ReturnsRows()) {
        PyObject *&description = Object()->Description;
        PyRef previous(description);
        description = PyRef::Borrow(FDescriptions ? FDescriptions.get() : Py_None).release();
      }
    } else {
      // An empty parameter list runs nothing.
      FRowCount = 0;
      FRowCountKnown = true;
      State = psExecuted;
    }
    result = PyRef::Borrow(PyObj).release();
    succeeded = true;
  } catch (...) {
    ForgetResult();
    ErrorHandler().HandleCurrent(TDbError::OperationalError);
  }
  AfterStatement();
  if (implicit) {
    try {
      WithoutGil([&] { succeeded ? connection->CommitImplicit() : connection->RollbackImplicit(); });
    } catch (...) {
      if (succeeded) {
        Py_CLEAR(result);
        ErrorHandler().HandleCurrent(TDbError::OperationalError);
      }
    }
  }
  return result;
}

void TPythonCursor::ForgetResult() {
  FRowCount = -1;
  FRowCountKnown = false;
  RowNumber = 0;
  if (State > psPrepared)
    State = psPrepared;
  if (FSQL.empty() && State == psPrepared)
    State = psNew;
}

void TPythonCursor::PrepareStatement(const std::string &sql, bool &implicit) {
  implicit = false;
  // The text of the statement before: its markers and parameter descriptors are kept by the command
  // through unpreparing, so the same text is not parsed again.
  const bool sameText = sql == FSQL;
  const bool same = sameText && !ReturnsRows();
  if (!same) {
    // What the previous statement left in Python objects goes first, under the interpreter lock; the
    // text is kept only once the new statement is prepared.
    FDescriptions.reset();
    FVisible.clear();
    ClearFieldNames();
    FSQL.clear();
  }
  TCRRecordSet *recordSet = FRecordSet.get();
  WithoutGil([&] {
    if (!same) {
      recordSet->Close();
      recordSet->Unprepare();
      if (!sameText)
        recordSet->SetSQL(sql);
      recordSet->Prepare();
    } else if (recordSet->GetActive()) {
      recordSet->Close();
    }
  });
  FSQL = sql;
  // Whether the statement gives rows is what the engine answered when it prepared it. Every statement
  // that changes data runs inside the transaction the connection keeps open while auto-commit is off,
  // also when it gives rows (RETURNING) and when the same text runs again.
  if (!ReturnsRows() || WritesData()) {
    TPythonConnection *connection = FConnection;
    implicit = WithoutGil([&] { return connection->BeginImplicitTransaction(); });
  }
  State = psPrepared;
}

bool TPythonCursor::ReturnsRows() {
  if (!FRecordSet || FSQL.empty())
    return false;
  if (FRecordSet->GetIsQuery())
    return true;
  TCRCommand *command = FRecordSet->GetCommand();
  if (!command)
    return false;
  // The provider's command asks the engine what a statement returns when preparing it, so its
  // command type has answered already.
  if (dynamic_cast<TAdoNetCommand *>(command))
    return false;
  TParsedSQLType type = command->GetParsedSQLType();
  return type == qtSelect || type == qtCursor || type == qtSelectProc;
}

bool TPythonCursor::WritesData() {
  TCRCommand *command = FRecordSet ? FRecordSet->GetCommand() : nullptr;
  if (!command)
    return false;
  switch (command->GetParsedSQLType()) {
  case qtInsert:
  case qtUpdate:
  case qtDelete:
  case qtInsertReturning:
  case qtUpdateReturning:
  case qtDeleteReturning:
  case qtInsertOnConflict:
  case qtUpdateOrInsert:
    return true;
  default:
    return false;
  }
}

void TPythonCursor::SetInputSizes(PyObject *sizes) {
  // Checked here, so that sizes the cursor can't use are refused by this call and never kept to break
  // the executions that follow. A list is copied: a later change by the caller does not reach the cursor.
  if (!sizes) {
    FInputSizes = PyRef();
    return;
  }
  PyRef copy(PySequence_Tuple(sizes));
  if (!copy)
    throw EPythonError();
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(copy.get()); ++i) {
    PyObject *entry = PyTuple_GET_ITEM(copy.get(), i);
    const TPythonType kind = GetPythonType(entry);
    if (kind != ptLong && kind != ptType && kind != ptNone && !PyType_Check(entry))
      throw EDbApiError(TDbError::ProgrammingError,
                        Format("invalid inputsize %d, must be an `int`, a Type Object or None", {int(i + 1)}));
  }
  FInputSizes = std::move(copy);
}

void TPythonCursor::ParseParameters(TPythonParamInfoRec &rec, PyObject *params, bool many) {
  TParamDescs &descs = FRecordSet->GetCommand()->GetParams();
  const int count = descs.Count();
  std::vector<TPythonParamInfo> infos(count);
  if (FInputSizes) {
    TPythonSequence sizes(FInputSizes.get());
    if (sizes.Count() != count)
      throw EDbApiError(TDbError::ProgrammingError,
                        Format("incorrect number of inputsizes: %d given, the statement has %d parameters",
                               {int(sizes.Count()), count}));
    for (int i = 0; i < count; ++i) {
      PyObject *entry = sizes.GetItem(i);
      PyRef keep = PyRef::Borrow(entry);
      TPythonType kind = GetPythonType(entry);
      if (kind == ptLong) {
        infos[i].Kind = ptUnicode;
        infos[i].Size = PyLong_AsLongLong(entry);
        if (PyErr_Occurred())
          throw EPythonError();
      } else if (kind == ptType || PyType_Check(entry)) {
        infos[i].Kind = GetPythonTypeOfType(reinterpret_cast<PyTypeObject *>(entry));
        if (infos[i].Kind == ptSpecific) {
          uint16_t sub;
          infos[i].DataType =
              TPythonModule::SpecificTypeToDataType(reinterpret_cast<PyTypeObject *>(entry), sub);
        }
      } else if (kind != ptNone) {
        throw EDbApiError(TDbError::ProgrammingError, "invalid inputsize, must be an `int` or Type Object");
      }
    }
  }
  if (!params) {
    // No values: a statement without parameters runs once; one with parameters needs values.
    if (count > 0)
      throw EDbApiError(TDbError::ProgrammingError,
                        Format("incorrect number of parameter values: the statement has %d parameters, none "
                               "were given", {count}));
    rec.Count = 1;
    rec.Infos = std::move(infos);
    return;
  }
  std::unique_ptr<TPythonSequence> outer;
  Py_ssize_t rowCount = 1;
  if (many) {
    outer = std::make_unique<TPythonSequence>(params);
    if (outer->Kind() != ptTuple && outer->Kind() != ptList && outer->Kind() != ptIterator &&
        outer->Kind() != ptArray)
      throw EDbApiError(TDbError::ProgrammingError,
                        "incorrect number of parameter values: executemany takes a sequence of rows");
    rowCount = outer->Count();
    // The sequence may be a list made from an iterator: it keeps the rows until the execution ends.
    rec.Keep.push_back(PyRef::Borrow(outer->Object()));
  }
  rec.Count = static_cast<int32_t>(rowCount);
  const size_t width = size_t(count);
  rec.Values.assign(size_t(rowCount) * width, nullptr);
  std::vector<bool> given(width);
  TParamNameIndex names(descs);
  TValueRow row;
  for (Py_ssize_t r = 0; r < rowCount; ++r) {
    PyObject *rowObject = many ? outer->GetItem(r) : params;
    PyObject **values = rec.Values.data() + size_t(r) * width;
    if (PyTuple_CheckExact(rowObject) && (many || count != 1 || PyTuple_GET_SIZE(rowObject) == 1)) {
      // A tuple is read in place, item by position: it cannot change while the statement runs.
      if (PyTuple_GET_SIZE(rowObject) != count)
        RaiseValueCount(count, PyTuple_GET_SIZE(rowObject));
      for (int i = 0; i < count; ++i)
        values[i] = PyTuple_GET_ITEM(rowObject, i);
      continue;
    }
    row.Values.clear();
    row.Names.clear();
    ReadValueRow(rowObject, row);
    if (static_cast<int>(row.Values.size()) != count) {
      // A name the statement lacks says more than the count.
      bool named = false;
      std::vector<bool> present(width);
      for (const std::string &name : row.Names) {
        if (name.empty())
          continue;
        named = true;
        const int target = names.Find(name);
        if (target < 0)
          throw EDbApiError(TDbError::ProgrammingError, Format("parameter `%s` not found", {name}));
        present[static_cast<size_t>(target)] = true;
      }
      // ... and so does the name of a parameter without a value.
      if (named)
        for (int p = 0; p < count; ++p)
          if (!present[static_cast<size_t>(p)])
            throw EDbApiError(TDbError::ProgrammingError,
                              Format("parameter `%s` has no value", {descs.GetItem(p)->GetName()}));
      RaiseValueCount(count, Py_ssize_t(row.Values.size()));
    }
    if (row.Names.empty()) {
      for (size_t i = 0; i < row.Values.size(); ++i)
        values[i] = row.Values[i];
      continue;
    }
    given.assign(given.size(), false);
    bool named = false;
    for (size_t i = 0; i < row.Values.size(); ++i) {
      int target = static_cast<int>(i);
      if (!row.Names[i].empty()) {
        named = true;
        target = names.Find(row.Names[i]);
        if (target < 0)
          throw EDbApiError(TDbError::ProgrammingError, Format("parameter `%s` not found", {row.Names[i]}));
        // Names match without regard to case: two keys may name one parameter, which would leave
        // another without a value.
        if (given[static_cast<size_t>(target)])
          throw EDbApiError(TDbError::ProgrammingError,
                            Format("parameter `%s` is given more than once", {descs.GetItem(target)->GetName()}));
      }
      given[static_cast<size_t>(target)] = true;
      values[target] = row.Values[i];
    }
    if (named)
      for (int p = 0; p < count; ++p)
        if (!given[static_cast<size_t>(p)])
          throw EDbApiError(TDbError::ProgrammingError,
                            Format("parameter `%s` has no value", {descs.GetItem(p)->GetName()}));
  }
  // The items of rows read through a sequence are kept with the record.
  if (rec.Keep.empty())
    rec.Keep = std::move(row.Keep);
  else
    for (PyRef &kept : row.Keep)
      rec.Keep.push_back(std::move(kept));
  rec.Infos = std::move(infos);
}

void TPythonCursor::ExecuteStatement(TPythonParamInfoRec &rec) {
  ResolveTargets(rec);
  FRowCount = -1;
  FRowCountKnown = false;
  RowNumber = 0;
  FVisible.clear();
  ClearFieldNames();
  TCRRecordSet *recordSet = FRecordSet.get();
  if (ReturnsRows()) {
    BindParams(rec, 0);
    // The first block of rows comes with the execution, the rest as the fetch calls need them. A
    // statement that changes data (RETURNING) reads every row now: its changes are complete before the
    // implicit transaction ends, and nothing of it is left pending in the engine.
    FBlockRows = FirstBlockRows;
    recordSet->SetProp(propFetchRows, Variant(FirstBlockRows));
    recordSet->SetProp(propFetchAll, Variant(WritesData()));
    WithoutGil([&] { recordSet->Open(); });
    FillDescriptions();
  } else {
    int64_t affected = 0;
    // After the first row has bound the descriptors and the engine parameters, rows of plain values go
    // straight to the engine parameters; the descriptors get the last row's values at the end, as if
    // every row had gone through them.
    auto *command = dynamic_cast<TAdoNetCommand *>(recordSet->GetCommand());
    // Such rows are read a batch at a time and run with one release of the interpreter lock; a batch
    // runs before any other row binds, and before a failure of reading a row is raised, so rows run in
    // their order and a failure is the first one in that order.
    constexpr size_t BatchRows = 256;
    std::vector<std::vector<TAdoNetCommand::TDirectValue>> batch(
        size_t(std::min<int32_t>(rec.Count, int32_t(BatchRows))));
    size_t pending = 0;
    auto flush = [&] {
      if (pending == 0)
        return;
      const size_t n = pending;
      pending = 0;
      WithoutGil([&] {
        for (size_t i = 0; i < n; ++i)
          affected += command->ExecuteDirect(batch[i]);
      });
    };
    bool lastDirect = false;
    for (int32_t row = 0; row < rec.Count; ++row) {
      if (row > 0 && command && command->CanExecuteDirect()) {
        bool read;
        try {
          read = ReadDirectRow(rec, row, batch[pending]);
        } catch (...) {
          flush();
          throw;
        }
        if (read) {
          lastDirect = true;
          if (++pending == batch.size())
            flush();
          continue;
        }
      }
      flush();
      lastDirect = false;
      BindParams(rec, row);
      WithoutGil([&] {
        recordSet->ExecCommand(1, 0);
        Variant rows;
        if (recordSet->GetCommand()->GetProp(propRowsAffected, rows) && !rows.IsNull() && !rows.IsEmpty())
          affected += rows.AsInt64();
      });
    }
    flush();
    if (lastDirect)
      BindParams(rec, rec.Count - 1);
    FRowCount = static_cast<int32_t>(std::min<int64_t>(affected, INT32_MAX));
    FRowCountKnown = true;
  }
  State = psExecuted;
}

void TPythonCursor::BindParams(TPythonParamInfoRec &rec, int32_t row) {
  TParamDescs &descs = FRecordSet->GetCommand()->GetParams();
  for (int p = 0; p < descs.Count() && p < static_cast<int>(rec.Infos.size()); ++p) {
    TPythonParamInfo &info = rec.Infos[p];
    TParamDesc *param = descs.GetItem(p);
    PyObject *value = rec.Value(size_t(p), row);
    if (BindPlainValue(param, info, value))
      continue;
    TPythonType valueKind = value ? GetPythonType(value) : ptNone;
    // A bytearray, memoryview or any other object with a byte buffer binds as its bytes.
    PyRef bytesOf;
    if (value && valueKind == ptUnknown && PyObject_CheckBuffer(value) && !IsDecimalValue(value)) {
      bytesOf = PyRef(PyBytes_FromObject(value));
      if (!bytesOf)
        throw EPythonError();
      value = bytesOf.get();
      valueKind = ptBytes;
    }
    TPythonType kind = info.Kind;
    if (kind == ptUnknown || kind == ptNone)
      kind = valueKind;
    int64_t size = info.Size > 0 ? info.Size : 0;
    if (valueKind == ptUnicode) {
      Py_ssize_t length = 0;
      if (!PyUnicode_AsUTF8AndSize(value, &length))
        throw EPythonError();
      size = std::max<int64_t>(size, length);
    } else if (valueKind == ptBytes) {
      size = std::max<int64_t>(size, PyBytes_GET_SIZE(value));
    }
    uint16_t dataType = info.DataType, sub = 0;
    if (dataType == 0 && kind == ptUnknown && value && IsDecimalValue(value))
      dataType = dtString;
    // An aware date-time binds with its offset, or as its UTC time where its column is known to keep
    // date-times without one.
    if (dataType == 0 && kind == ptDateTime && valueKind == ptDateTime && IsAwareDateTime(value))
      dataType = info.Target && IsPlainDateTimeColumn(*info.Target) ? dtSQLTimeStamp : dtSQLTimeStampOffset;
    if (dataType == 0)
      dataType = TPythonModule::PythonTypeToDataType(kind, size, sub);
    // Bytes longer than a 16-bit length bind whole, as a blob.
    if (dataType == dtBytes && size > 65535)
      dataType = dtBlob;
    param->SetDataType(dataType);
    param->SetSubDataType(sub);
    if (param->GetValuesCount() != 1)
      param->SetValuesCount(1);
    param->SetNull(true);
    param->CreateObject();
    if (value && valueKind != ptNone) {
      try {
        if (info.Target) {
          const std::string problem = ColumnValueProblem(value, valueKind, *info.Target);
          if (!problem.empty())
            throw EDbApiError(TDbError::DataError, problem);
        }
        BindValue(param, value, kind, dataType);
      } catch (const EPythonError &) {
        throw;
      } catch (const std::bad_alloc &) {
        throw;
      } catch (const std::exception &e) {
        RaiseBindError(param, p, e);
      }
    }
  }
}

bool TPythonCursor::BindPlainValue(TParamDesc *param, const TPythonParamInfo &info, PyObject *value) {
  // Nothing said of the parameter and a value of an exact plain kind that its column (if known) holds:
  // the descriptor takes it as the general path below would, without its searches.
  if (!value || (info.Kind != ptUnknown && info.Kind != ptNone) || info.DataType != 0 || info.Size > 0)
    return false;
  uint16_t dataType = 0;
  Variant v;
  if (value == Py_None) {
    // No data type, and null.
  } else if (PyLong_CheckExact(value)) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
    if ((n == -1 && PyErr_Occurred()) || overflow != 0) {
      PyErr_Clear();
      return false; // the general path raises its own error
    }
    dataType = dtInt64;
    v = Variant(static_cast<int64_t>(n));
  } else if (PyFloat_CheckExact(value)) {
    dataType = dtDouble;
    v = Variant(PyFloat_AS_DOUBLE(value));
  } else if (PyBool_Check(value)) {
    dataType = dtBoolean;
    v = Variant(value == Py_True);
  } else if (PyUnicode_CheckExact(value) && PyUnicode_IS_READY(value) && PyUnicode_IS_ASCII(value) &&
             PyUnicode_GET_LENGTH(value) <= 65535) {
    // ASCII: as many UTF-8 bytes as characters, so the size rule of the general path is met.
    dataType = dtString;
    v = PythonToVariant(value, ptUnicode, dtString);
  } else {
    return false;
  }
  // A value its column can't hold is refused by the general path (a null is never checked).
  if (dataType != 0 && info.Target && !ColumnValueProblem(value, GetPythonType(value), *info.Target).empty())
    return false;
  param->SetDataType(dataType);
  param->SetSubDataType(0);
  if (param->GetValuesCount() != 1)
    param->SetValuesCount(1);
  if (dataType == 0)
    param->SetNull(true);
  else
    param->SetItemValue(0, v);
  return true;
}

void TPythonCursor::RaiseBindError(TParamDesc *param, int index, const std::exception &e) {
  // A value of a kind the module can't bind is the caller's mistake; a value of a bindable kind that the
  // parameter can't hold is the data's. Either names the parameter.
  std::string name = param->GetName();
  const std::string which = name.empty() ? Format("parameter %d", {index + 1}) : Format("parameter `%s`", {name});
  TDbError kind = TDbError::DataError;
  if (auto *named = dynamic_cast<const EDbApiError *>(&e))
    kind = named->Kind;
  else if (std::string(e.what()).find("unsupported value type") != std::string::npos)
    kind = TDbError::ProgrammingError;
  throw EDbApiError(kind, which + ": " + e.what());
}

void TPythonCursor::BindValue(TParamDesc *param, PyObject *value, TPythonType kind, uint16_t dataType) {
  if (param->IsObjectDataType()) {
    auto *blob = dynamic_cast<TBlob *>(param->GetItemObject(0));
    if (!blob)
      throw Exception("invalid param type");
    blob->Clear();
    Py_buffer view;
    PyRef bytes;
    const char *data = nullptr;
    Py_ssize_t length = 0;
    switch (GetPythonType(value)) {
    case ptUnicode:
      data = PyUnicode_AsUTF8AndSize(value, &length);
      if (!data)
        throw EPythonError();
      break;
    case ptBytes:
      data = PyBytes_AS_STRING(value);
      length = PyBytes_GET_SIZE(value);
      break;
    default:
      if (PyObject_GetBuffer(value, &view, PyBUF_SIMPLE) < 0)
        throw EPythonError();
      bytes = PyRef(PyBytes_FromStringAndSize(static_cast<const char *>(view.buf), view.len));
      PyBuffer_Release(&view);
      if (!bytes)
        throw EPythonError();
      data = PyBytes_AS_STRING(bytes.get());
      length = PyBytes_GET_SIZE(bytes.get());
    }
    if (length > UINT32_MAX)
      throw Exception("invalid parameter value");
    if (length > 0)
      blob->Write(0, static_cast<uint32_t>(length), data);
    param->SetNull(false);
    return;
  }
  Variant v = PythonToVariant(value, GetPythonType(value), dataType);
  // An input size of n binds a value of another kind as its text, whole: n sizes the parameter, it
  // never cuts a value.
  if (kind == ptUnicode && GetPythonType(value) != ptUnicode)
    v = Variant(v.AsString());
  param->SetItemValue(0, v);
}

int32_t TPythonCursor::GetRowCount() {
  if (ReturnsRows() && !FRowCountKnown && State >= psExecuted && FRecordSet) {
    // The count of a query's rows is the record set's once every row is in it: the rows not read yet
    // are read now (and stay for the fetch calls).
    if (!AllRowsFetched()) {
      TCRRecordSet *recordSet = FRecordSet.get();
      recordSet->SetProp(propFetchRows, Variant(MaxBlockRows));
      FBlockRows = MaxBlockRows;
      WithoutGil([&] { recordSet->FetchToEnd(); });
    }
    FRowCount = FRecordSet->GetRecordCount();
  }
  return FRowCount;
}

} // namespace bigcommerce
