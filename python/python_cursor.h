// The native cursor: the record set that prepares, executes and holds the rows of a statement, a second
// record set that counts rows, the state machine, parameter binding, fetching and value conversion.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/record_set.h"
#include "python/py_ref.h"
#include "python/python_column_targets.h"
#include "python/python_classes.h"
#include "python/python_gil.h"

namespace bigcommerce {

class TPythonConnection;
class TParamDesc;
class TCRFieldDesc;

enum TPythonCursorState : uint8_t {
  psNew,
  psPrepared,
  psParamsSet,
  psExecuted,
  psFetching,
  psFetched,
  psClosing,
  psClosed
};
enum TPythonCursorRowType : uint8_t { rtTuple, rtList, rtDict, rtObject };
enum TPythonCursorFetchMode : uint8_t { fmOne, fmMany, fmAll };
enum TPythonCursorScrollMode : uint8_t { smRelative, smAbsolute };
enum TPythonCursorCheck : uint8_t { ccClosed, ccExecute, ccFetch };

extern const char *const PythonCursorStateNames[psClosed + 1];

// The Python cursor object.
struct TPyCursor {
  PyObject_HEAD PyObject *Description;
  TPythonObject *Native;
  PyObject *Connection; // a counted reference, held until the cursor object is freed
  int32_t ArraySize;
  bool Closed;
};

// One parameter of one execution: the kind and size from setinputsizes, and one value per row
// (borrowed from the caller's arguments, which outlive the call; null: no value in that row).
struct TPythonParamInfo {
  TPythonType Kind = ptUnknown;
  uint16_t DataType = 0;
  int64_t Size = 0;
  const TColumnTarget *Target = nullptr; // the column the parameter goes to, where the statement says
};
struct TPythonParamInfoRec {
  int32_t Count = 0; // rows of values
  std::vector<TPythonParamInfo> Infos;
  // Borrowed values, row after row, a parameter's value at [row * Infos.size() + parameter]; nil where
  // a row gives none.
  std::vector<PyObject *> Values;
  std::vector<PyRef> Keep; // what the values are borrowed from, where the caller's arguments do not keep it

  PyObject *Value(size_t parameter, int32_t row) const {
    const size_t at = size_t(row) * Infos.size() + parameter;
    return row >= 0 && at < Values.size() ? Values[at] : nullptr;
  }
};

class TPythonCursor : public TPythonDbObject {
public:
  TPythonCursor() = default;
  ~TPythonCursor() override;

  // Class operations.
  virtual const TClass *GetRecordSetClass() const;
  virtual bool SupportsObjectRows() const { return false; }
  virtual PyObject *GetLastRowId() const { Py_RETURN_NONE; }

  void AddTypeCast(uint16_t dbType, uint16_t dataType, int32_t length) override;
  void AddTypeCastEx(const char *columnName, uint16_t dataType, int32_t length) override;
  void ClearTypeCast() override;

  void Attach(TPythonConnection *connection, const std::string &name);
  // Raises through the cursor's error handler and answers False when the check fails.
  bool CheckState(TPythonCursorCheck mode);
  void Close();
  bool RowTypeFromName(const std::string &name);

  // Execution.
  PyObject *Execute(const std::string &sql, PyObject *params, bool many);
  void SetInputSizes(PyObject *sizes);
  bool ReturnsRows();
  int32_t GetRowCount();

  // Fetching; Fetch answers the row, the list of rows, or None (new references).
  PyObject *Fetch(TPythonCursorFetchMode mode, int32_t count);
  bool ScrollTo(int32_t value, TPythonCursorScrollMode mode);

  TPyCursor *Object() const { return reinterpret_cast<TPyCursor *>(PyObj); }
  TPythonCursorState State = psNew;
  TPythonCursorRowType RowType = rtTuple;
  int32_t RowNumber = 0;
  TPythonConnection *GetNativeConnection() const { return FConnection; }
  const TCallLock &CallLock() const { return FCallLock; }

private:
  void PrepareStatement(const std::string &sql, bool &implicit);
  // Whether the prepared statement changes data (a DML statement, also with RETURNING or WITH).
  bool WritesData();
  // After a failed execution: no result, no row count.
  void ForgetResult();
  void ParseParameters(TPythonParamInfoRec &rec, PyObject *params, bool many);
  void FillRow(TPythonParamInfoRec &rec, int32_t row, PyObject *values);
  void ExecuteStatement(TPythonParamInfoRec &rec);
  // Points each parameter at the column it goes to (python_cursor_targets.cpp).
  void ResolveTargets(TPythonParamInfoRec &rec);
  // After a statement that may have changed the schema, the connection reads column types again.
  void AfterStatement();
  void BindParams(TPythonParamInfoRec &rec, int32_t row);
  // Binds a value of a plain kind the quick way; false leaves it to the general path.
  static bool BindPlainValue(TParamDesc *param, const TPythonParamInfo &info, PyObject *value);
  void BindValue(TParamDesc *param, PyObject *value, TPythonType kind, uint16_t dataType);
  [[noreturn]] static void RaiseBindError(TParamDesc *param, int index, const std::exception &e);
  void FillDescriptions();
  // Reads the next block of rows from the engine, with the interpreter lock released, when the record
  // set holds no row after the current one and the statement has more. `wanted` is the number of rows
  // the caller still asks for (0: all of them); blocks grow from one to the next.
  void FetchAhead(int32_t wanted);
  // Whether every row of the open result is in the record set.
  bool AllRowsFetched();
  PyObject *ReadRow(void *record);
  // How one visible field is read, settled once per result.
  struct TFieldRead {
    TCRFieldDesc *Field;
    uint16_t DataType; // the mapped type when a cast rule applies
    TPythonType Kind;
    size_t Need;   // buffer bytes that hold the field's whole value
    bool Object;   // a blob or memo read as its object
    bool Text;     // 8-bit or UTF-16 text whose length may have to be measured
    bool Stored;   // a date or date-time read from its record slot
    bool Slot;     // a number or boolean whose record slot holds its exchange form as it stands
    bool SlotText; // length-prefixed text that can be converted from its record slot
    bool PlainText; // SlotText the record set hands out unchanged (set for each fetch call)
    int32_t NullAt; // the record's null indicator that alone answers GetNull, or -1
  };
  PyObject *ReadValue(const TFieldRead &read, void *record);
  bool IsNull(const TFieldRead &read, void *record);
  uint8_t *Buffer(size_t size);

  TPythonConnection *FConnection = nullptr;
  TCallLock FCallLock; // the connection's, kept while the cursor lives
  std::string FName;
  std::string FSQL;
  std::unique_ptr<TCRRecordSet> FRecordSet;
  std::unique_ptr<TCRRecordSet> FCountRecordSet;
  PyRef FDescriptions;
  PyRef FInputSizes;
  std::vector<TFieldRead> FVisible;
  std::vector<PyObject *> FFieldNames; // owned, the names of FVisible for dictionary rows
  std::vector<uint8_t> FBuffer;
  int32_t FRowCount = -1;
  bool FRowCountKnown = false;
  int32_t FBlockRows = 0; // rows of the block fetched last
  // The first block of a result comes with its execution; later ones double up to the largest.
  static constexpr int32_t FirstBlockRows = 25;
  static constexpr int32_t MaxBlockRows = 4096;
  // The columns of FSQL's parameters, and the generation of the connection's column types they are of.
  std::vector<TColumnTarget> FTargets;
  std::string FTargetsSQL;
  bool FTargetsRead = false;
  uint64_t FTargetsGeneration = 0;

  void ClearFieldNames();
};

class TPythonAdoNetCursor : public TPythonCursor {
public:
  PyObject *GetLastRowId() const override { return PyLong_FromLong(-1); }
};

class TPythonBigCommerceCursor : public TPythonAdoNetCursor {
public:
  const TClass *GetRecordSetClass() const override;
};

TPythonCursor *NativeCursor(PyObject *cursor);

// Value conversion between Python objects and field data (python_cursor_values.cpp).
// A new reference, or null with a Python exception pending; raises for values it cannot convert.
PyObject *DbValueToPython(const void *data, TPythonType kind, uint16_t dataType, uint16_t length);
// A dtDate or dtDateTime value as the record store keeps it (a TDateTime), or null when the value
// needs the general path (before 1899-12-30 or after 9999).
PyObject *StoredDateTimeToPython(double value, uint16_t dataType);
// Whether the value is a decimal.Decimal.
bool IsDecimalValue(PyObject *value);
// Whether the value is a datetime.datetime with a UTC offset.
bool IsAwareDateTime(PyObject *value);
// The variant a parameter of dataType gets from a Python value; raises what cannot be converted.
Variant PythonToVariant(PyObject *value, TPythonType kind, uint16_t dataType);

// Makes description objects (python_description.cpp).
PyObject *NewDescription(TCRFieldDesc *field);

} // namespace bigcommerce
