// The columns parameter values go to: a statement's markers mapped to the columns they are written to
// or compared with (FindMarkerTargets), the declared types of those columns as the engine describes
// them (read once per table and connection), and the check of a value against its column's type.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "python/python_types.h"

namespace bigcommerce {

class TCRCommand;
class TCRConnection;

// The column a parameter goes to; DataType 0 where the statement or the engine does not say.
struct TColumnTarget {
  uint16_t DataType = 0; // the column's stored data type before any cast rule (dtGuid, dtDate, ...)
  std::string Column;
  std::string TypeName; // the declared type's name, for messages
  bool Written = false; // the statement stores the value in the column (else it only compares with it)
};

// Declared column types by table, read from the engine's Columns collection on first need; forgotten
// when a statement may have changed the schema.
class TPythonColumnTypes {
public:
  struct TColumn {
    std::string Name;
    uint16_t DataType = 0;
    std::string TypeName;
  };
  // The columns of the table in their order; empty when the engine describes no such table. The
  // interpreter lock is released while the engine answers.
  const std::vector<TColumn> &Columns(TCRConnection *connection, const std::string &table);
  void Forget() {
    FTables.clear();
    ++FGeneration;
  }
  // Counts the times the types were forgotten, so a user of earlier answers knows to ask again.
  uint64_t Generation() const { return FGeneration; }

private:
  std::map<std::string, std::vector<TColumn>> FTables; // by the table's name in upper case
  uint64_t FGeneration = 0;
};

// The column of each parameter of the command's prepared statement, by descriptor. A parameter whose
// markers go to different kinds of column, or any of them to something other than a column, has none.
std::vector<TColumnTarget> ResolveParamTargets(TCRCommand &command, TCRConnection *connection,
                                               TPythonColumnTypes &types);

// Whether the column keeps date-times without an offset (UTC), so an aware value binds as its UTC time.
bool IsPlainDateTimeColumn(const TColumnTarget &target);

// Why a column of the target's type can't hold a value the statement writes to it, '' when it can (or
// the statement only compares with the column): a text that is no GUID for a GUID column, no ISO 8601
// date (with an optional time of day and offset) for a date or date-time column, no time of day for a
// time column; a number, boolean, date or time for a GUID column. Columns of other types take any value,
// as the store does.
std::string ColumnValueProblem(PyObject *value, TPythonType kind, const TColumnTarget &target);

} // namespace bigcommerce
