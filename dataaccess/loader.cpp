// Loaders: the column list, discovery from the table, the row bookkeeping and the simple loader's
// INSERT statement (see loader.h).
#include "dataaccess/loader.h"

#include "dataaccess/connection.h"
#include "dataaccess/record_set.h"
#include "datamodel/data_types.h"
#include "datamodel/shared_object.h"
#include "foundation/string_builder.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

// --- columns ----------------------------------------------------------------------------------------------

int TCRLoaderColumns::IndexOfName(const std::string &name) const {
  // Compares with AnsiUpperCase on both sides. The first of several equal names wins, and the
  // result is -1 when none matches.
  const std::string upper = AnsiUpperCase(name);
  for (int i = 0; i < Count(); ++i)
    if (AnsiUpperCase(GetItem(i)->Name) == upper)
      return i;
  return -1;
}

TCRLoaderColumn *TCRLoaderColumns::FindColumn(const std::string &name) const {
  const int i = IndexOfName(name);
  return i >= 0 ? GetItem(i) : nullptr;
}

// Unlike FindColumn, which answers null, this throws for an unknown name.
TCRLoaderColumn *TCRLoaderColumns::ColumnByName(const std::string &name) const {
  TCRLoaderColumn *column = FindColumn(name);
  if (!column)
    throw Exception("Invalid column name");
  return column;
}

// --- the loader -------------------------------------------------------------------------------------------

TCRLoader::TCRLoader() = default;
TCRLoader::~TCRLoader() = default;

// For data type codes 7–16 and 18–20, the field length goes to Precision together with Scale.
// Every other type gets it as Size together with the field's Size as DataSize.
void TCRLoader::FillColumn(TCRLoaderColumn &column, const TFieldDesc &field) {
  column.ActualFieldNo = field.ActualFieldNo;
  column.Name = field.Name;
  column.SetDataType(field.GetDataType());
  column.SubDataType = field.SubDataType;
  const uint16_t type = field.GetDataType();
  if ((type >= 7 && type <= 16) || (type >= 18 && type <= 20)) {
    column.Precision = field.GetLength();
    column.Scale = field.Scale;
  } else {
    column.Size = field.GetLength();
    column.DataSize = field.Size;
  }
}

// Only the two listed props are accepted and any other throws, so this never answers false.
bool TCRLoader::SetProp(int32_t prop, const Variant &value) {
  switch (prop) {
  case propQuoteNames:
    QuoteNames = value.AsBoolean();
    return true;
  case propClearParamsAfterRow:
    ClearParamsAfterRow = value.AsBoolean();
    return true;
  default:
    throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s",
                           {"TCRLoader.SetProp", "Prop", std::to_string(prop)}));
  }
}

// Mirrors SetProp: any prop other than the two listed throws.
bool TCRLoader::GetProp(int32_t prop, Variant &value) {
  switch (prop) {
  case propQuoteNames:
    value = Variant(QuoteNames);
    return true;
  case propClearParamsAfterRow:
    value = Variant(ClearParamsAfterRow);
    return true;
  default:
    throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s",
                           {"TCRLoader.GetProp", "Prop", std::to_string(prop)}));
  }
}

// A name made only of blanks is rejected too.
void TCRLoader::CheckTableName() const {
  if (Trim(TableName).empty())
    throw Exception("TableName must be defined");
}

// Without a connection, names are written by DefaultSQLInfo.
TSQLInfo &TCRLoader::GetSQLInfo() const {
  return Connection ? *Connection->GetSQLInfo() : DefaultSQLInfo();
}

// The WHERE 1=0 query yields the table's field descriptions without any rows. The closer is
// declared after rs, so it runs first and closes the set before rs is freed, even when Open or
// visit throws. Errors from Close are swallowed so the first exception goes on.
void TCRLoader::ReadTableFields(const std::function<void(TCRRecordSet &)> &visit) {
  CheckTableName();
  if (!Connection)
    throw Exception("Connection is not defined");
  std::unique_ptr<TCRRecordSet> rs = TCRRecordSet::CreateFromClass(Connection->GetRecordSetClass());
  rs->SetConnection(Connection);
  rs->SetTransaction(Transaction);
  rs->SetProp(propFetchAll, Variant(true));
  // The table name is written by the dialect's rule, so it stays one name in the statement.
  rs->SetSQL("SELECT * FROM " + GetSQLInfo().NormalizeName(TableName) + " WHERE 1=0");
  struct TCloser {
    TCRRecordSet &Rs;
    ~TCloser() {
      try {
        Rs.Close();
      } catch (...) {
      }
    }
  } closer{*rs};
  rs->Open();
  visit(*rs);
}

// Columns are cleared before reading, so a failed read leaves the list empty. Read-only fields are
// skipped only when SkipReadOnly is set.
void TCRLoader::CreateColumnsFromTable() {
  CheckTableName();
  Columns.Clear();
  ReadTableFields([this](TCRRecordSet &rs) {
    const TFieldDescs &fields = rs.GetFields();
    for (int i = 0; i < fields.Count(); ++i) {
      TFieldDesc *f = fields[i];
      if (f->ReadOnly && SkipReadOnly)
        continue;
      auto *column = ObjectAs<TCRLoaderColumn>(GetColumnClass()->Create());
      Columns.Add(column);
      FillColumn(*column, *f);
    }
  });
}

// Only columns whose ActualFieldNo is below 0 are looked up, and a name with no matching field
// stays unresolved.
void TCRLoader::ResolveColumnFieldNos() {
  ReadTableFields([this](TCRRecordSet &rs) {
    for (int i = 0; i < Columns.Count(); ++i) {
      TCRLoaderColumn *column = Columns.GetItem(i);
      if (column->ActualFieldNo >= 0)
        continue;
      if (TFieldDesc *f = rs.FindField(column->Name))
        column->ActualFieldNo = f->ActualFieldNo;
    }
  });
}

// The counters are reset before InternalPrepare builds the statement.
void TCRLoader::Prepare() {
  ObjectsHeld = false;
  CheckTableName();
  Reset();
  InternalPrepare();
}

// LastRow -1 means no row has been started, and LoadedRows counts the rows already written.
void TCRLoader::Reset() {
  LastRow = -1;
  LoadedRows = 0;
}

// Rows are 1-based, and the row must be either the current one (LastRow+1) or the next
// (LastRow+2). With LastRow -1 only row 1 passes, and after it rows 1 or 2.
void TCRLoader::PutColumnData(int col, int row, const Variant &value) {
  if (col < 0 || col >= Columns.Count())
    throw Exception("Invalid column number");
  if (row < 1 || row < LastRow + 1 || row > LastRow + 2)
    throw Exception("Invalid row number");
  if (!IsPrepared())
    throw Exception("The PutColumnData method must be called from the OnPutData event only");
  LastRow = row - 1;
  PutColumnValue(col, row, value);
}

// Only a pending row, one not yet written, is stepped back.
void TCRLoader::CancelRow() {
  if (LastRow >= LoadedRows)
    --LastRow;
}

// --- the simple loader ------------------------------------------------------------------------------------

TCRSimpleLoader::~TCRSimpleLoader() {
  ReleaseHeldObjects();
}

// Parameter parsing is turned off because InternalPrepare writes plain ? markers.
void TCRSimpleLoader::AfterConstruction() {
  CreateCommand();
  Command->SetProp(propNoParamParse, Variant(true));
}

// Clearing the params makes InternalPrepare add them again, with the current column types.
void TCRSimpleLoader::Reset() {
  TCRLoader::Reset();
  Command->ClearParams();
}

// Three columns A, B, C on table T give "INSERT INTO T(A,B,C) VALUES (?,?,?)". Column names are
// quoted by QuoteNames, while the table name is normalized without quoting. Params are added only
// where fewer exist than columns.
void TCRSimpleLoader::InternalPrepare() {
  Command->Unprepare();
  Command->SetConnection(Connection);
  TSQLInfo &info = GetSQLInfo();
  AnsiStringBuilder sb(1024);
  sb.Append("INSERT INTO ");
  sb.Append(info.NormalizeName(TableName, false));
  sb.Append("(");
  for (int i = 0; i < Columns.Count(); ++i) {
    if (i > 0)
      sb.Append(",");
    sb.Append(info.NormalizeName(Columns.GetItem(i)->Name, QuoteNames));
  }
  sb.Append(") VALUES (");
  TParamDescs &params = Command->GetParams();
  for (int i = 0; i < Columns.Count(); ++i) {
    if (params.Count() < i + 1) {
      TParamDesc *param = Command->AddParam();
      param->SetDataType(Columns.GetItem(i)->DataType);
      param->SetSize(Columns.GetItem(i)->Size);
      param->SetParamType(pdInput);
    }
    sb.Append(i == 0 ? "?" : ",?");
  }
  sb.Append(")");
  Command->SetSQL(sb.GetString());
  Command->Prepare();
}

// The command counts as prepared once it holds final SQL.
bool TCRSimpleLoader::IsPrepared() {
  return !Command->GetFinalSQL().empty();
}

void TCRSimpleLoader::PutColumnData(int col, int row, const Variant &value) {
  // Moving past a pending row writes it; a row that Flush has written already is not written again.
  if (LastRow != -1 && row > LastRow + 1 && LastRow >= LoadedRows)
    ExecuteRow();
  // With LastRow 0, LoadedRows 0 and row 2, row 1 is executed first (LoadedRows becomes 1), and
  // the base check then moves LastRow to 1.
  TCRLoader::PutColumnData(col, row, value);
}

// The param is picked by column index. Shared objects passed by reference are retained until the
// row is executed.
void TCRSimpleLoader::PutColumnValue(int col, int, const Variant &value) {
  Command->GetParams().GetItem(col)->SetValue(value);
  if (value.VType() == varObjectRef) {
    if (auto *obj = static_cast<TSharedObject *>(value.VPointer())) {
      HeldObjects.push_back(TSharedRef<TSharedObject>::Retain(obj));
      ObjectsHeld = true;
    }
  }
}

void TCRSimpleLoader::ReleaseHeldObjects() {
  HeldObjects.clear();
  ObjectsHeld = false;
}

// After the execute, LoadedRows covers every row up to LastRow, held objects are released, and
// with ClearParamsAfterRow every param is set to null.
void TCRSimpleLoader::ExecuteRow() {
  Command->Execute();
  LoadedRows = LastRow + 1;
  if (ObjectsHeld)
    ReleaseHeldObjects();
  if (ClearParamsAfterRow) {
    TParamDescs &params = Command->GetParams();
    for (int i = 0; i < params.Count(); ++i)
      params.GetItem(i)->SetNull(true);
  }
}

// Writes the pending row, if there is one.
void TCRSimpleLoader::Flush() {
  if (LastRow >= LoadedRows)
    ExecuteRow();
}

// Unprepares the command before resetting the counters and params and handing over to the base
// Finish.
void TCRSimpleLoader::Finish() {
  Command->Unprepare();
  Reset();
  TCRLoader::Finish();
}

} // namespace bigcommerce
