// The SQL statement generator: names, parameters, the DML statements and the simple statements.
// The refresh and smart-fetch statements are in sql_generator_refresh.cpp.
#include "dataaccess/sql_generator.h"

#include "dataaccess/connection.h"
#include "dataaccess/sql_text.h"
#include "datamodel/blob.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// Turns a record set's metadata and current record into SQL text, together with parameter records.
// A TDASQLGenerator writes each statement into six builders, and GetSQLText joins them in index
// order, so a method may fill them in any order. Each parameter record stores its builder and a
// 1-based span within it, and GetParamOffset turns that span into a position in the whole
// statement. Record buffers and errors come from the owned service, which holds a back pointer to
// the generator. Buffers are asked for lazily and cached until Clear, which GenerateSQL runs
// before dispatching. The macro marker below is handed to the clause helpers.
const char *const SMacroText = "&";
} // namespace

// The base raise throws Exception with the message, and callers put no code after it because they
// expect it not to return.
void TSQLGeneratorService::RaiseError(const std::string &msg) {
  throw Exception(msg);
}

// Yields an empty string when there is no generator, record set or command, so GenerateRecCountSQL
// reports a missing statement instead of reading through a null pointer.
void TRecordSetSQLGeneratorService::GetOldSQL(std::string &sql) {
  TCRRecordSet *rs = Generator ? Generator->GetRecordSet() : nullptr;
  sql = rs && rs->GetCommand() ? rs->GetCommand()->GetSQL() : std::string();
}

void TRecordSetSQLGeneratorService::GetFinalSQL(std::string &sql) {
  TCRRecordSet *rs = Generator ? Generator->GetRecordSet() : nullptr;
  sql = rs && rs->GetCommand() ? rs->GetCommand()->GetFinalSQL() : std::string();
}

// The generator must be non-null. The info keeps a clone with its own builders, so smart fetch can
// rebuild statements without emptying the builders of the record set's generator.
TSmartFetchInfo::TSmartFetchInfo(TSQLGenerator *generator) : SQLGenerator(generator->Clone()) {}
TSmartFetchInfo::~TSmartFetchInfo() = default;

// --- state ---------------------------------------------------------------------------------------------

TDASQLGenerator::TDASQLGenerator(TSQLGeneratorServiceClass serviceClass)
    : Service(serviceClass()), ServiceClass(serviceClass) {
  Service->Generator = this;
  for (auto &b : B)
    b = std::make_unique<AnsiStringBuilder>(100);
}

TDASQLGenerator::~TDASQLGenerator() = default;

// NewInstance is virtual, so a subclass clone keeps its class. The clone gets a fresh service and
// empty builders and shares only the record set and its command, so record buffers set on this
// generator's service are not carried over.
std::unique_ptr<TSQLGenerator> TDASQLGenerator::Clone() const {
  std::unique_ptr<TDASQLGenerator> clone = NewInstance(ServiceClass);
  clone->SetRecordSet(RecordSet);
  return clone;
}

// The command is cached here, so GetConnection, GetSQLInfo and QuoteNames read the command the
// record set had at the time of this call.
void TDASQLGenerator::SetRecordSet(TCRRecordSet *value) {
  RecordSet = value;
  Command = value ? value->GetCommand() : nullptr;
}

TCRConnection *TDASQLGenerator::GetConnection() const {
  return Command ? Command->GetConnection() : nullptr;
}

// Without a command, dialect rules come from DefaultSQLInfo, so names can still be normalized and
// quoted.
TSQLInfo &TDASQLGenerator::GetSQLInfo() const {
  return Command ? *Command->GetSQLInfo() : DefaultSQLInfo();
}

TSQLParserClass TDASQLGenerator::GetParserClass() const {
  return Command ? Command->GetParserClass() : &TSQLParser::Create;
}

// Empties the builders but keeps the builder objects, whose addresses parameter records hold in
// SB. PositionalMarkers and TableInfo are left as they were set.
void TDASQLGenerator::Clear() {
  for (auto &b : B)
    b->SetLength(0);
  // Forgetting the cached buffers makes the next OldRecBuf or NewRecBuf call ask the service
  // again.
  OldBuf = NewBuf = nullptr;
  OldBufAsked = NewBufAsked = false;
  QualifyRefreshKeys = false;
}

void *TDASQLGenerator::OldRecBuf() {
  // The flag, not the pointer, records that the service was asked. A nullptr answer is therefore
  // cached too, and the service is asked at most once between Clear calls.
  if (!OldBufAsked) {
    OldBuf = Service->GetOldRecBuf();
    OldBufAsked = true;
  }
  return OldBuf;
}

void *TDASQLGenerator::NewRecBuf() {
  if (!NewBufAsked) {
    NewBuf = Service->GetNewRecBuf();
    NewBufAsked = true;
  }
  return NewBuf;
}

// Joins the builders in index order whatever order they were filled in. For example, an UPDATE
// whose B4 is written last still reads head, SET list, WHERE, conditions.
std::string TDASQLGenerator::GetSQLText() const {
  std::string sql;
  for (const auto &b : B)
    sql += b->GetString();
  return sql;
}

// Sums the lengths of the builders before the parameter's own builder. Example: with B0 to B3 of
// lengths 20, 15, 0 and 0, a parameter in B4 at StartPosition 3 gets offset 35 and so starts at 38
// in the statement. A parameter whose SB is B0, B2 or a builder of another generator matches no
// case and raises the internal error.
int32_t TDASQLGenerator::GetParamOffset(const TDAParamInfo &paramInfo) const {
  int32_t offset = 0;
  for (size_t i = 1; i < B.size(); ++i) {
    offset += B[i - 1]->GetLength();
    if (paramInfo.SB == B[i].get() && i != 2)
      return offset;
  }
  throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s",
                         {"TDASQLGenerator.GetParamOffset", "ParamInfo.SB", "Unknown"}));
}

// Reverses the "_<n>" aliases that refresh statements write. "_12" gives 12 and "_007" gives 7.
// "_", "_1a" and "_-1" give -1; "_-1" is the alias written for a field not found in the record
// set.
int32_t TDASQLGenerator::DecodeFieldAlias(const std::string &alias) {
  if (alias.size() <= 1 || alias[0] != '_')
    return -1;
  int32_t n = 0;
  for (size_t i = 1; i < alias.size(); ++i) {
    // The check runs before each digit and keeps n*10+9 inside int32_t, since 214748363 grows to
    // at most 2147483639. So "_2147483639" decodes, and any larger number gives -1.
    if (alias[i] < '0' || alias[i] > '9' || n > 214748363)
      return -1;
    n = n * 10 + (alias[i] - '0');
  }
  return n;
}

// --- clause helpers ------------------------------------------------------------------------------------

std::string TDASQLGenerator::GetFromClause(const std::string &sql) const {
  // Each helper passes this generator's parser class (the command's, when there is one) and the
  // "&" macro marker, so clauses are located by that parser.
  return bigcommerce::GetFromClause(sql, GetParserClass(), false, SMacroText);
}
std::string TDASQLGenerator::GetWhereClause(const std::string &sql) const {
  return bigcommerce::GetWhereClause(sql, GetParserClass(), false, SMacroText);
}
std::string TDASQLGenerator::AddWhere(const std::string &sql, const std::string &condition) const {
  return bigcommerce::AddWhere(sql, condition, GetParserClass(), false, SMacroText);
}
std::string TDASQLGenerator::ReplaceWhere(const std::string &sql, const std::string &condition) const {
  return bigcommerce::ReplaceWhere(sql, condition, GetParserClass(), false, SMacroText);
}
std::string TDASQLGenerator::SetOrderBy(const std::string &sql, const std::string &fields) const {
  return bigcommerce::SetOrderBy(sql, fields, GetParserClass());
}

// --- names ---------------------------------------------------------------------------------------------

bool TDASQLGenerator::QuoteNames() const {
  // True only when a command exists, it answers propQuoteNames and the value is true. Otherwise a
  // name is quoted only where the dialect requires it.
  Variant v;
  return Command && Command->GetProp(propQuoteNames, v) && v.AsBoolean();
}

std::string TDASQLGenerator::QuoteName(const std::string &name) const {
  TSQLInfo &info = GetSQLInfo();
  return QuoteNames() || info.QuotesNeeded(name) ? info.Quote(name) : name;
}

std::string TDASQLGenerator::TableName(const std::string &name) const {
  return GetSQLInfo().NormalizeName(name, QuoteNames());
}

std::string TDASQLGenerator::ColumnName(TFieldDesc *field) const {
  if (auto *fd = dynamic_cast<TCRFieldDesc *>(field))
    return fd->GetQuotedActualName(GetSQLInfo(), QuoteNames() ? 1 : 0);
  // A plain descriptor has no name cache; it is quoted by the same rule.
  return QuoteName(field->ActualName.empty() ? field->Name : field->ActualName);
}

std::string TDASQLGenerator::QualifiedColumnName(TFieldDesc *field) const {
  std::string column = ColumnName(field);
  auto *fd = dynamic_cast<TCRFieldDesc *>(field);
  TCRTablesInfo *tables = RecordSet ? RecordSet->GetTablesInfo() : nullptr;
  // Qualifying matters only when the record set has more than one table. A single table, a plain
  // descriptor or a field without table info gives the bare column. Example: with tables aliased o
  // and c, a field of o gives TableName("o") + "." + column. A table without an alias uses its
  // name instead.
  if (!fd || !fd->TableInfo || !tables || tables->GetCount() <= 1)
    return column;
  const std::string &alias = fd->TableInfo->GetTableAlias();
  return TableName(alias.empty() ? fd->TableInfo->GetTableName() : alias) + "." + column;
}

// Either record-set property turns this on. GenerateRefreshSQL then builds on the record set's own
// statement, and GenerateSQLforUpdate asks for the alternative field set when several tables are
// joined.
bool TDASQLGenerator::UseOriginalSQLForRefresh() const {
  if (!RecordSet)
    return false;
  Variant a, b;
  return (RecordSet->GetProp(propQualifyKeyFieldsAlt, a) && a.AsBoolean()) ||
         (RecordSet->GetProp(propQualifyKeyFields, b) && b.AsBoolean());
}

// --- parameters ----------------------------------------------------------------------------------------

TDAParamInfo *TDASQLGenerator::AddParam(TDAParamsInfo &paramsInfo, AnsiStringBuilder &sb, TFieldDesc *field,
                                        TStatementType statementType, TParamDirection direction,
                                        int32_t index, bool isOld, bool allowDuplicate) {
  // Writes one parameter marker into sb and records its field, name, direction and 1-based span
  // within sb. Example with named markers, no spaces allowed, index 2 and isOld: field "Order Id"
  // becomes "Order_Id", the prefix is "P_2_Old_", and the parameter is "P_2_Old_Order_Id" when the
  // dialect needs no quotes for it.
  TSQLInfo &info = GetSQLInfo();
  const bool quotedAllowed = info.ParamNamesMayHaveSpaces();
  std::string name = field->Name;
  // Spaces are replaced only when the dialect forbids them and named markers are written.
  // Positional markers never put the name into the text.
  if (!quotedAllowed && !UsePositionalMarkers())
    for (char &c : name)
      if (c == ' ')
        c = '_';
  std::string prefix = isOld ? "Old_" : "";
  // A refresh parameter whose name the service reports as reserved is forced to index 1, so its
  // name carries a "P_1_" prefix.
  if (statementType == _stRefresh && Service->IsReservedParamName(name))
    index = 1;
  if (index >= 0)
    prefix = "P_" + std::to_string(index) + "_" + prefix;
  std::string paramName;
  bool fromName = false;
  // The field number replaces the name when prefix plus name exceeds MaxParamNameLength, or when
  // the name needs quotes the dialect can't put on parameter names. For example, "P_2_Old_" with
  // FieldNo 5 gives "P_2_Old_5".
  if (int64_t(prefix.size() + name.size()) > MaxParamNameLength() ||
      (!quotedAllowed && info.QuotesNeeded(name))) {
    paramName = prefix + std::to_string(field->FieldNo);
  } else {
    paramName = prefix + name;
    fromName = true;
  }
  // Quoting tests the field's original name, not the underscored one. A number-based name is
  // quoted only when QuoteNames forces it.
  if (quotedAllowed && (QuoteNames() || (fromName && info.QuotesNeeded(field->Name))))
    paramName = info.Quote(paramName);

  // Spans are 1-based in sb, with EndPosition one past the marker. In a builder holding "ID = " (5
  // characters), a "?" spans 6 to 7.
  const int32_t start = sb.GetLength() + 1;
  if (UsePositionalMarkers()) {
    sb.Append(ParamMarker());
  } else {
    sb.AppendChar(ParamPrefixChar());
    sb.Append(paramName);
  }
  // A duplicate reuses the earlier record and upgrades it to in/out if asked. The marker written
  // above still stays in the text, and no span is recorded for it.
  if (!allowDuplicate) {
    for (int i = 0; i < paramsInfo.Count(); ++i) {
      TDAParamInfo *p = paramsInfo.GetItem(i);
      if (p->FieldDesc == field && p->ParamName == paramName) {
        if (direction == pdInputOutput)
          p->ParamType = pdInputOutput;
        return p;
      }
    }
  }
  TDAParamInfo *p = paramsInfo.AddItem();
  p->FieldDesc = field;
  p->Old = isOld;
  p->ParamName = paramName;
  p->ParamType = direction;
  p->SB = &sb;
  p->StartPosition = start;
  p->EndPosition = sb.GetLength() + 1;
  return p;
}

// --- record values -------------------------------------------------------------------------------------

bool TDASQLGenerator::IsFieldNull(TFieldDesc *field, bool useOld) {
  // useOld selects the old-values buffer. Without that buffer or a record set, the service raises
  // the error instead of reading.
  void *buf = useOld ? OldRecBuf() : NewRecBuf();
  if (!buf || !RecordSet)
    Service->RaiseError("No record buffer provided");
  return RecordSet->GetNull(field, buf);
}

bool TDASQLGenerator::IsFieldModified(TFieldDesc *field) {
  void *oldBuf = OldRecBuf(), *newBuf = NewRecBuf();
  if (!oldBuf || !newBuf || !RecordSet)
    Service->RaiseError("No record buffer provided");
  if (field->IsBlob) {
    TBlob *newBlob = RecordSet->GetBlob(field, newBuf);
    // Outside ApplyUpdates, a blob counts as modified when it holds rollback data or when the
    // service reports it as modified.
    if (!RecordSet->InApplyUpdates)
      return (newBlob && newBlob->HasRollback()) || Service->IsBlobFieldModified(field);
    // During ApplyUpdates, the old and new buffers are compared by blob pointer, so any replaced
    // blob object counts as modified.
    return newBlob != RecordSet->GetBlob(field, oldBuf);
  }
  const bool oldNull = RecordSet->GetNull(field, oldBuf), newNull = RecordSet->GetNull(field, newBuf);
  // A change between null and non-null counts as a modification. Two nulls count as equal without
  // comparing data. Only two non-null values reach the ordinal comparison.
  if (oldNull != newNull)
    return true;
  if (oldNull)
    return false;
  return RecordSet->CompareFieldsEx(oldBuf, newBuf, field, coOrdinalCompare) != 0;
}

// --- DML -----------------------------------------------------------------------------------------------

void TDASQLGenerator::AddFieldToInsertSQL(TDAParamsInfo &paramsInfo, TFieldDesc *field, int32_t index) {
  // B1 (columns) and B3 (markers) get their separators together, so the nth column always lines up
  // with the nth marker.
  if (B1().GetLength() > 0) {
    B1().Append(", ");
    B3().Append(", ");
  }
  B1().Append(ColumnName(field));
  AddParam(paramsInfo, B3(), field, _stInsert, pdInput, index, false, true);
}

void TDASQLGenerator::AddFieldToUpdateSQL(TDAParamsInfo &paramsInfo, TFieldDesc *field, bool, int32_t index) {
  if (B1().GetLength() > 0)
    B1().Append(", ");
  B1().Append(ColumnName(field));
  B1().Append(" = ");
  AddParam(paramsInfo, B1(), field, _stUpdate, pdInput, index, false, true);
}

void TDASQLGenerator::AddKeyCondition(TDAParamsInfo &paramsInfo, AnsiStringBuilder &sb, TFieldDesc *field,
                                      TStatementType statementType, int32_t index) {
  if (sb.GetLength() > 0)
    sb.Append(" AND ");
  // Refresh keys are qualified only while GenerateRefreshSQL works on the record set's own
  // statement, where several joined tables may share a column name.
  sb.Append(QualifyRefreshKeys && statementType == _stRefresh ? QualifiedColumnName(field)
                                                              : ColumnName(field));
  // Refresh tests nullness in the new values and every other statement tests it in the old values.
  // A null key writes "IS NULL" and no parameter, because in SQL a comparison with NULL is never
  // true.
  const bool useOld = statementType != _stRefresh;
  if (IsFieldNull(field, useOld)) {
    sb.Append(" IS NULL");
    return;
  }
  sb.Append(" = ");
  // Refresh binds old values only while cached updates are pending outside ApplyUpdates. Every
  // other key condition binds old values. Example with named markers, prefix ':' and index -1:
  // UPDATE key ID gives "ID = :Old_ID".
  const bool isOld =
      statementType != _stRefresh || (RecordSet && RecordSet->CachedUpdates && !RecordSet->InApplyUpdates);
  AddParam(paramsInfo, sb, field, statementType, pdInput, index, isOld, true);
}

void TDASQLGenerator::AddKeyConditions(TDAParamsInfo &paramsInfo, AnsiStringBuilder &sb,
                                       TStatementType statementType, const TFieldDescArray &keyFields,
                                       const TFieldDescArray &dataFields, int32_t index) {
  // Keys are chosen in this order: the given key fields, then the record set's identity field,
  // then every non-blob data field. So a table without a key is matched on all its comparable
  // values.
  if (!keyFields.empty()) {
    for (TFieldDesc *f : keyFields)
      AddKeyCondition(paramsInfo, sb, f, statementType, index);
    return;
  }
  if (RecordSet && RecordSet->GetIdentityField()) {
    AddKeyCondition(paramsInfo, sb, RecordSet->GetIdentityField(), statementType, index);
    return;
  }
  // Raises when there are no data fields. It raises again below when every data field was a blob
  // and nothing was written.
  if (dataFields.empty())
    Service->RaiseError("Key fields not found");
  for (TFieldDesc *f : dataFields)
    if (!f->IsBlob)
      AddKeyCondition(paramsInfo, sb, f, statementType, index);
  if (sb.GetLength() == 0)
    Service->RaiseError("Key fields not found");
}

void TDASQLGenerator::GenerateInsertSQL(TDAParamsInfo &paramsInfo, const TFieldDescArray &,
                                        const TFieldDescArray &dataFields, bool modifiedOnly, int32_t index) {
  for (TFieldDesc *f : dataFields) {
    // With modifiedOnly set, a field that is null and was never changed is left out, so the
    // column's database default applies.
    if (modifiedOnly && IsFieldNull(f, false) && !RecordSet->GetChanged(f, NewRecBuf()))
      continue;
    AddFieldToInsertSQL(paramsInfo, f, index);
  }
  // The fixed text is appended after the loop but comes first because builders are joined by
  // index. With positional markers this gives "INSERT INTO T\n  (A, B)\nVALUES\n  (?, ?)".
  B0().Append("INSERT INTO " + TableName(TableInfo->GetTableName()) + "\n  (");
  B2().Append(")\nVALUES\n  (");
  B5().Append(")");
}

void TDASQLGenerator::GenerateUpdateSQL(TDAParamsInfo &paramsInfo, const TFieldDescArray &keyFields,
                                        const TFieldDescArray &dataFields, bool modifiedOnly, int32_t index) {
  for (TFieldDesc *f : dataFields)
    if (!modifiedOnly || IsFieldModified(f))
      AddFieldToUpdateSQL(paramsInfo, f, modifiedOnly, index);
  // When no column is to be set, nothing is written. GenerateSQL then returns an empty statement,
  // and no key conditions are added.
  if (B1().GetLength() == 0)
    return;
  B0().Append("UPDATE " + TableName(TableInfo->GetTableName()) + "\nSET\n  ");
  B2().Append("\nWHERE\n  ");
  AddKeyConditions(paramsInfo, B4(), _stUpdate, keyFields, dataFields, index);
}

void TDASQLGenerator::GenerateDeleteSQL(TDAParamsInfo &paramsInfo, const TFieldDescArray &keyFields,
                                        const TFieldDescArray &dataFields, int32_t index) {
  B0().Append("DELETE FROM " + TableName(TableInfo->GetTableName()) + "\nWHERE\n  ");
  AddKeyConditions(paramsInfo, B4(), _stDelete, keyFields, dataFields, index);
}

void TDASQLGenerator::GenerateSQL(std::string &sql, TDAParamsInfo &paramsInfo, TCRTableInfo *tableInfo,
                                  const TFieldDescArray &keyFields, const TFieldDescArray &dataFields,
                                  TStatementType statementType, bool modifiedOnly, int32_t index) {
  // Checked before Clear, so a bad call leaves the builders of the previous statement as they
  // were.
  if (!tableInfo || tableInfo->GetTableName().empty())
    Service->RaiseError("TableInfo name must be provided");
  // Builders and parameter records both restart here, so every span recorded below refers only to
  // this statement.
  Clear();
  paramsInfo.Clear();
  TableInfo = tableInfo;
  switch (statementType) {
  case _stInsert:
    GenerateInsertSQL(paramsInfo, keyFields, dataFields, modifiedOnly, index);
    break;
  case _stUpdate:
    GenerateUpdateSQL(paramsInfo, keyFields, dataFields, modifiedOnly, index);
    break;
  case _stDelete:
    GenerateDeleteSQL(paramsInfo, keyFields, dataFields, index);
    break;
  case _stLock:
    // The base lock writes nothing, so a lock statement is empty unless a subclass overrides
    // GenerateLockSQL.
    GenerateLockSQL();
    break;
  case _stRefresh:
    GenerateRefreshSQL(paramsInfo, keyFields, dataFields);
    break;
  case _stRefreshQuick:
    GenerateRefreshQuickSQL(paramsInfo, keyFields, dataFields);
    break;
  case _stRefreshCheckDeleted:
    GenerateRefreshCheckDeletedSQL(keyFields);
    break;
  case _stRecCount:
    // GenerateRecCountSQL fills the builders and sql itself; the assignment after the switch reads
    // the same text again.
    GenerateRecCountSQL(sql, true);
    break;
  // _stQuery, _stCustom and _stBatchUpdate end here.
  default:
    Service->RaiseError("Bad statement type");
  }
  sql = GetSQLText();
}

void TDASQLGenerator::GenerateSQLforUpdate(std::string &sql, TDAParamsInfo &paramsInfo,
                                           TStatementType statementType, bool modifiedOnly, int32_t index) {
  // Without an updating table the result is an empty statement, and paramsInfo is left untouched.
  TCRTableInfo *table = RecordSet ? RecordSet->GetUpdatingTableInfo() : nullptr;
  if (!table) {
    sql.clear();
    return;
  }
  // The alternative key and data field set is requested only for a refresh that works on the
  // record set's own statement across several tables, where the keys get qualified.
  const bool alt =
      statementType == _stRefresh && UseOriginalSQLForRefresh() && RecordSet->GetTablesInfo()->GetCount() > 1;
  TKeyAndDataFields pair;
  RecordSet->GetKeyAndDataFields(pair, alt, false);
  GenerateSQL(sql, paramsInfo, table, pair.KeyFieldDescs, pair.DataFieldDescs, statementType, modifiedOnly,
              index);
}

// --- simple statements ---------------------------------------------------------------------------------

void TDASQLGenerator::GenerateTableSQL(std::string &sql, const std::string &tableName,
                                       const std::string &orderFields) {
  sql = "SELECT * FROM " + TableName(tableName) + "\n";
  // Order fields are trimmed but otherwise written as given. Input that is empty or only
  // whitespace gives no ORDER BY.
  std::string order = Trim(orderFields);
  if (!order.empty())
    sql += "ORDER BY " + order + "\n";
}

void TDASQLGenerator::GenerateRecCountSQL(std::string &sql, bool useOldSQL) {
  std::string source;
  if (useOldSQL)
    Service->GetOldSQL(source);
  else
    Service->GetFinalSQL(source);
  // Raised before Clear, so no builder is emptied when there is nothing to count.
  if (source.empty())
    Service->RaiseError("No SQL statement provided");
  Clear();
  // Example: the source "SELECT * FROM T" gives "SELECT COUNT(*) FROM (SELECT * FROM T)".
  B0().Append("SELECT COUNT(*) FROM (");
  B2().Append(source);
  B5().Append(")");
  sql = GetSQLText();
}

void TDASQLGenerator::GenerateSelectValues(std::string &sql, const std::string &values) {
  sql = "SELECT " + values;
}

void TDASQLGenerator::GenerateEmptyTableSQL(std::string &sql, const std::string &tableName) {
  // There is no WHERE clause, so every row of the table is deleted.
  sql = "DELETE FROM " + TableName(tableName);
}

// --- the provider's generator --------------------------------------------------------------------------

char TAdoNetSQLGenerator::ParamPrefixChar() const {
  // Named markers use the dialect's prefix character instead of the base class's ':'.
  return GetSQLInfo().ParamPrefix();
}

} // namespace bigcommerce
