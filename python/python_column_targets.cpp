// Parameter targets: markers to columns, the columns' declared types, and values checked against them.
#include "python/python_column_targets.h"

#include <algorithm>
#include <string_view>

#include "conversion/adonet_type_map.h"
#include "dataaccess/command.h"
#include "dataaccess/sql_info.h"
#include "dataaccess/sql_text.h"
#include "datamodel/data_types.h"
#include "engine/adonet_connection.h"
#include "engine/adonet_data_reader.h"
#include "foundation/guid_hex.h"
#include "python/py_ref.h"
#include "python/python_cursor.h"
#include "python/python_error.h"
#include "python/python_gil.h"
#include "rtl/datetime.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// The stored data type of an engine DbType code, 0 for a code without one.
uint16_t DataTypeOfDbType(int32_t providerType) {
  // Only codes that fit in one octet are looked up; a code unknown to AdoNetDBTypeIdOf or rejected
  // by AdoNetInternalDataType also yields 0, which callers treat as no known type.
  if (providerType < 0 || providerType > 255)
    return 0;
  const uint16_t id = AdoNetDBTypeIdOf(uint8_t(providerType));
  if (id == 0)
    return 0;
  try {
    return AdoNetInternalDataType(id);
  } catch (const Exception &) {
    return 0;
  }
}

bool IsDateType(uint16_t t) {
  return t == dtDate || t == dtDateTime || t == dtSQLTimeStamp || t == dtSQLTimeStampOffset;
}

std::string_view Trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A forward-only cursor over the text; Take advances only on a match.
struct TScan {
  std::string_view S;
  size_t I = 0;
  bool End() const { return I >= S.size(); }
  bool Take(char c) {
    if (I < S.size() && S[I] == c) {
      ++I;
      return true;
    }
    return false;
  }
  // min to max digits as a number.
  bool Number(size_t min, size_t max, int &value) {
    // Digits beyond max are left for the next scan, and max is at most 9 here, so value fits in
    // int; e.g. the minutes of 9:5 read one digit and fail.
    size_t n = 0;
    value = 0;
    while (n < max && I < S.size() && IsDigit(S[I])) {
      value = value * 10 + (S[I++] - '0');
      ++n;
    }
    return n >= min;
  }
  void Blanks() {
    while (I < S.size() && S[I] == ' ')
      ++I;
  }
};

bool ScanDate(TScan &s) {
  // The year is exactly four digits and at least 1, month and day one or two digits, and the day
  // may not exceed DaysInAMonth for that year and month.
  int y, m, d;
  if (!s.Number(4, 4, y) || !s.Take('-') || !s.Number(1, 2, m) || !s.Take('-') || !s.Number(1, 2, d))
    return false;
  return y >= 1 && d >= 1 && d <= DaysInAMonth(y, m);
}

// hh:mm[:ss[.fraction]]
bool ScanClock(TScan &s) {
  // Hours take one or two digits up to 23, minutes and seconds exactly two up to 59, a fraction
  // one to nine digits; e.g. 9:05:30.25 passes and 9:5 fails.
  int h, m, sec = 0, f;
  if (!s.Number(1, 2, h) || !s.Take(':') || !s.Number(2, 2, m) || h > 23 || m > 59)
    return false;
  if (s.Take(':') && (!s.Number(2, 2, sec) || sec > 59))
    return false;
  if (s.Take('.') && !s.Number(1, 9, f))
    return false;
  return true;
}

// Z, +hh, +hh:mm or +hhmm (either sign), after optional blanks.
bool ScanOffset(TScan &s) {
  s.Blanks();
  if (s.Take('Z') || s.Take('z'))
    return true;
  if (!s.Take('+') && !s.Take('-'))
    return false;
  // Offset hours are two digits up to 14, the colon is optional, and minutes are read only if text
  // remains, so +0530 and +05:30 both give 5 and 30.
  int h, m = 0;
  if (!s.Number(2, 2, h) || h > 14)
    return false;
  s.Take(':');
  if (!s.End() && !s.Number(2, 2, m))
    return false;
  return m <= 59;
}

// ISO 8601 date, optionally with a time of day (after 'T' or blanks) and an offset.
bool IsDateTimeText(std::string_view text) {
  TScan s{Trimmed(text)};
  if (!ScanDate(s))
    return false;
  // A date alone passes; otherwise 'T' or a space, more spaces and a clock must follow, then the
  // end or an offset that itself ends the text.
  if (s.End())
    return true;
  if (!s.Take('T') && !s.Take(' '))
    return false;
  s.Blanks();
  if (!ScanClock(s))
    return false;
  return s.End() || (ScanOffset(s) && s.End());
}

// A time of day, or a span with days: [-][d.]hh:mm[:ss[.fraction]]
bool IsTimeText(std::string_view text) {
  TScan s{Trimmed(text)};
  s.Take('-');
  const size_t start = s.I;
  int days;
  // Digits then '.' are a day count before the clock; otherwise the scan rewinds to just after the
  // sign, so 1.02:03:04 is one day plus 02:03:04 and 12:30 is read as a plain clock.
  if (s.Number(1, 8, days) && s.Take('.')) {
    if (!ScanClock(s))
      return false;
  } else {
    s.I = start;
    if (!ScanClock(s))
      return false;
  }
  return s.End();
}

// 32 hex digits, or 8-4-4-4-12 of them, optionally in braces or brackets.
bool IsGuidText(std::string_view text) {
  std::string_view s = Trimmed(text);
  if (s.size() >= 2 && ((s.front() == '{' && s.back() == '}') || (s.front() == '(' && s.back() == ')')))
    s = s.substr(1, s.size() - 2);
  // Only a matching pair of braces or parentheses is stripped; 32 characters must all be hex
  // digits, and 36 go to TryStrToGUID with braces added.
  if (s.size() == 32)
    return std::all_of(s.begin(), s.end(), IsHex);
  TGUID guid;
  return s.size() == 36 && TryStrToGUID("{" + std::string(s) + "}", guid);
}

// A failing repr or UTF-8 conversion is cleared and the text falls back, so building a message
// leaves no Python error pending; a repr over 60 bytes keeps 57 and gains '...'.
std::string Shown(PyObject *value) {
  PyRef repr(PyObject_Repr(value));
  if (!repr) {
    PyErr_Clear();
    return "the value";
  }
  Py_ssize_t length = 0;
  const char *text = PyUnicode_AsUTF8AndSize(repr.get(), &length);
  if (!text) {
    PyErr_Clear();
    return "the value";
  }
  std::string out(text, size_t(length));
  if (out.size() > 60)
    out = out.substr(0, 57) + "...";
  return "the value " + out;
}

bool FitsColumn(PyObject *value, TPythonType kind, uint16_t t) {
  // Only GUID, date and time columns are checked; every other column type accepts any value.
  if (t != dtGuid && !IsDateType(t) && t != dtTime)
    return true;
  switch (kind) {
  case ptUnicode: {
    Py_ssize_t length = 0;
    const char *text = PyUnicode_AsUTF8AndSize(value, &length);
    if (!text)
      throw EPythonError();
    const std::string_view view(text, size_t(length));
    // Text is checked by the column's form: GUID text, time text for a time column, date-time text
    // for the four date kinds.
    return t == dtGuid ? IsGuidText(view) : t == dtTime ? IsTimeText(view) : IsDateTimeText(view);
  }
  case ptLong:
  case ptFloat:
  case ptNaN:
  case ptInfinity:
  case ptNegInfinity:
  case ptBool:
  case ptDate:
  case ptTime:
  case ptDateTime:
    // A number or a date is no GUID; date and time columns take numbers (day numbers) as the store does.
    return t != dtGuid;
  default:
    // Any other kind fails only a GUID column, and there only when IsDecimalValue holds.
    return t != dtGuid || !IsDecimalValue(value);
  }
}

} // namespace

// Columns are cached by upper-cased table name; only a non-empty answer is cached, so a table that
// yields nothing gets the shared empty vector and is asked for again next time.
const std::vector<TPythonColumnTypes::TColumn> &TPythonColumnTypes::Columns(TCRConnection *connection,
                                                                          const std::string &table) {
  static const std::vector<TColumn> none;
  const std::string key = UpperCase(table);
  if (auto found = FTables.find(key); found != FTables.end())
    return found->second;
  auto *adonet = dynamic_cast<TAdoNetConnection *>(connection);
  // A name with '%' would be taken as a pattern.
  if (!adonet || !adonet->GetConnected() || table.empty() || table.find('%') != std::string::npos)
    return none;
  std::vector<std::pair<int32_t, TColumn>> read;
  try {
    // Nothing in this block touches a Python object; it only reads the engine's column schema.
    WithoutGil([&] {
      std::unique_ptr<TAdoNetMetaDataReader> reader =
          adonet->GetSchemaRestricted(adonet->GetColumnsCollectionName(), {table});
      const int32_t tableAt = reader->IndexOfColumn("TABLE_NAME"), nameAt = reader->IndexOfColumn("COLUMN_NAME"),
                    positionAt = reader->IndexOfColumn("ORDINAL_POSITION"),
                    typeAt = reader->IndexOfColumn("PROVIDER_TYPE"), declaredAt = reader->IndexOfColumn("DATA_TYPE");
      if (nameAt < 0 || typeAt < 0)
        return;
      while (reader->Read()) {
        // When the schema has a TABLE_NAME column, rows of another table are skipped, comparing
        // case-insensitively.
        if (tableAt >= 0 && (reader->IsNull(tableAt) || !SameText(reader->GetString(tableAt), table)))
          continue;
        TColumn column;
        column.Name = reader->IsNull(nameAt) ? std::string() : reader->GetString(nameAt);
        column.DataType = reader->IsNull(typeAt) ? 0 : DataTypeOfDbType(reader->GetInt32(typeAt));
        if (declaredAt >= 0 && !reader->IsNull(declaredAt))
          column.TypeName = reader->GetString(declaredAt);
        // A missing ordinal falls back to the row's place in read, and the stable sort keeps
        // reader order for equal positions.
        const int32_t position = positionAt >= 0 && !reader->IsNull(positionAt) ? reader->GetInt32(positionAt)
                                                                                : int32_t(read.size());
        read.emplace_back(position, std::move(column));
      }
    });
  } catch (const Exception &) {
    // The engine could not describe the table: its columns stay unknown, and are asked for again.
    return none;
  }
  if (read.empty())
    return none;
  std::stable_sort(read.begin(), read.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<TColumn> &columns = FTables[key];
  for (auto &entry : read)
    columns.push_back(std::move(entry.second));
  return columns;
}

// One target per parameter descriptor; with no descriptors or no TAdoNetConnection all stay
// default. A parameter keeps its target only while every marker bound to it resolves to a column
// of one data type: two uses on INTEGER columns keep the first column's name, a later use with no
// column clears it for good.
std::vector<TColumnTarget> ResolveParamTargets(TCRCommand &command, TCRConnection *connection,
                                               TPythonColumnTypes &types) {
  TParamDescs &descs = command.GetParams();
  std::vector<TColumnTarget> out(size_t(std::max(descs.Count(), 0)));
  auto *adonet = dynamic_cast<TAdoNetConnection *>(connection);
  if (out.empty() || !adonet)
    return out;
  const std::vector<TMarkerTarget> markers =
      FindMarkerTargets(command.GetFinalSQL(), *command.GetSQLInfo(), adonet->GetParamMarkerPrefix());
  // The descriptors by name, so a statement of many markers is matched in time linear in their number.
  TParamNameIndex byName(descs);
  // 0: no marker seen yet, 1: a column, -1: none (or columns of different types)
  std::vector<int> state(out.size());
  for (const TMarkerTarget &marker : markers) {
    const int p = byName.Find(marker.Marker);
    if (p < 0 || state[size_t(p)] < 0)
      continue;
    const TPythonColumnTypes::TColumn *column = nullptr;
    // A marker with no table never resolves; with a table but no column name, Position indexes the
    // column list ordered by position, otherwise the name is matched ignoring case.
    if (!marker.Table.empty()) {
      const std::vector<TPythonColumnTypes::TColumn> &columns = types.Columns(connection, marker.Table);
      if (marker.Column.empty()) {
        if (marker.Position >= 0 && size_t(marker.Position) < columns.size())
          column = &columns[size_t(marker.Position)];
      } else {
        for (const auto &each : columns)
          if (SameText(each.Name, marker.Column)) {
            column = &each;
            break;
          }
      }
    }
    TColumnTarget &target = out[size_t(p)];
    if (!column || column->DataType == 0 || (state[size_t(p)] == 1 && target.DataType != column->DataType)) {
      state[size_t(p)] = -1;
      target = TColumnTarget();
      continue;
    }
    if (state[size_t(p)] == 0)
      target = TColumnTarget{column->DataType, column->Name, column->TypeName};
    // Written holds if any of the parameter's markers writes to its column.
    target.Written = target.Written || marker.Written;
    state[size_t(p)] = 1;
  }
  return out;
}

bool IsPlainDateTimeColumn(const TColumnTarget &target) {
  return target.DataType == dtDate || target.DataType == dtDateTime || target.DataType == dtSQLTimeStamp;
}

// An empty result means no problem, and only written targets are checked; e.g. 'abc' for a written
// GUID column id with no type name gives: column "id" of type ? can't hold the value 'abc'.
std::string ColumnValueProblem(PyObject *value, TPythonType kind, const TColumnTarget &target) {
  if (!target.Written || FitsColumn(value, kind, target.DataType))
    return std::string();
  return Format("column \"%s\" of type %s can't hold %s",
                {target.Column, target.TypeName.empty() ? std::string("?") : target.TypeName, Shown(value)});
}

} // namespace bigcommerce
