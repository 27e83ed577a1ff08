// Metadata readers: dispatch by kind, kinds and restrictions lists, result layouts and the row helpers
// (see metadata.h).
#include "dataaccess/metadata.h"

#include "conversion/map_rules.h"
#include "dataaccess/connection.h"
#include "datamodel/data_types.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// Thrown for any kind that GetMetaDataByKind does not recognise, and by each base-class producer
// that a provider leaves as it is.
const char *const SUnsupportedMetaDataKind = "Unsupported metadata kind";

// Characters up to 32 off both ends, ASCII letters in lower case.
std::string KindKey(const std::string &kind) {
  // Bytes up to 32 (space and control characters) are trimmed, and only A-Z are lowered; other
  // bytes pass through. For example, " Tables\t" becomes "tables", the form that GetMetaDataByKind
  // and GetRestrictionsList compare against.
  size_t b = 0, e = kind.size();
  while (b < e && uint8_t(kind[b]) <= 32)
    ++b;
  while (e > b && uint8_t(kind[e - 1]) <= 32)
    --e;
  std::string key = kind.substr(b, e - b);
  for (char &c : key)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return key;
}

// The width of the catalog, schema and name columns; AddField gives a dtString column of this
// length a Size of 101.
constexpr int Text100 = 100;

// The column triples that name a table, an index and a procedure.
#define BC_META_TRIPLE(Kind)                                                                                 \
  {#Kind "_CATALOG", dtString, Text100}, {#Kind "_SCHEMA", dtString, Text100}, {                             \
#Kind "_NAME", dtString, Text100                                                                         \
  }
} // namespace

// --- the row helper ---------------------------------------------------------------------------------------

void TDataHelper::AllocBuffer() {
  // Freeing first lets BeginRows call this on every request without keeping the previous request's
  // buffer.
  FreeBuffer();
  Data->AllocRecBuf(RecBuf);
}

void TDataHelper::FreeBuffer() {
  // The null check lets FreeBuffer run more than once, and the destructor runs it again.
  if (RecBuf) {
    Data->FreeRecBuf(RecBuf);
    RecBuf = nullptr;
  }
}

void TDataHelper::InitRecord() {
  // Complex field objects are created only when the data set has such fields.
  Data->InitRecord(RecBuf);
  if (Data->HasComplexFields)
    Data->CreateComplexFields(RecBuf, true);
}

// Rows are built as InitRecord, then SetFieldValue for each column, then AppendRecord, all in the
// same RecBuf.
void TDataHelper::AppendRecord() {
  Data->AppendRecord(RecBuf);
}

bool TDataHelper::NextRecord() {
  // The record is read into RecBuf first, so the result is false once the data set reports EOF
  // after that read.
  Data->GetNextRecord(RecBuf);
  return !Data->IsEOF();
}

// fieldNo counts from 1, so field 1 is GetFields()[0]; the value is reset before the read.
void TDataHelper::GetFieldValue(int fieldNo, Variant &value) {
  value = Variant();
  Data->GetFieldAsVariant(Data->GetFields()[fieldNo - 1], RecBuf, value);
}

// The same 1-based mapping applies; the value goes into RecBuf and becomes a row only at
// AppendRecord.
void TDataHelper::SetFieldValue(int fieldNo, const Variant &value) {
  Data->PutFieldAsVariant(Data->GetFields()[fieldNo - 1], RecBuf, value);
}

// --- construction -----------------------------------------------------------------------------------------

TCRMetaData::TCRMetaData() : MemData(std::make_unique<TMemData>()) {
  // The layout a request builds outlives Close.
  MemData->AutoInitFields = false;
}

// The helpers go first because each one frees its buffer through its Data pointer, which must
// still be alive.
TCRMetaData::~TCRMetaData() {
  MemDataHelper.reset();
  RecordSetHelper.reset();
  RecordSet.reset();
  MemData.reset();
}

void TCRMetaData::AfterConstruction() {
  // CreateRecordSet is pure virtual, so it runs here and not in the constructor; Create<T> calls
  // AfterConstruction right after construction.
  RecordSet = CreateRecordSet();
  if (TCRMapRules *rules = RecordSet->GetMapRules())
    rules->Enabled = false;
  // These record set properties are fixed once here and kept for every request.
  RecordSet->SetProp(propFetchAll, Variant(true));
  RecordSet->SetProp(propStringsInRecord, Variant(false));
  // The helpers are built only after both data sets exist, each bound to its own data set.
  MemDataHelper = std::make_unique<TDataHelper>(MemData.get());
  RecordSetHelper = std::make_unique<TDataHelper>(RecordSet.get());
}

// --- requests ---------------------------------------------------------------------------------------------

TMemData *TCRMetaData::GetMetaData(TCRConnection *connection, TCRTransaction *transaction,
                                   const std::string &kind, const TStrings &restrictions) {
  // Every request returns the same MemData object, so closing it here ends the result handed out
  // by the previous request.
  MemData->Close();
  RecordSet->Close();
  // The connection and transaction are bound again on each request, so one metadata object can
  // serve several connections.
  RecordSet->SetConnection(connection);
  RecordSet->SetTransaction(transaction);
  // The kind is normalised before dispatch, so "Tables" and " TABLES " both reach GetTables.
  return GetMetaDataByKind(KindKey(kind), restrictions);
}

TMemData *TCRMetaData::GetMetaDataByKind(const std::string &kind, const TStrings &r) {
  // An empty kind also answers the list of kinds.
  if (kind.empty() || kind == "metadatakinds")
    return GetMetaDataKinds();
  if (kind == "restrictions")
    return GetRestrictions(r);
  if (kind == "tables")
    return GetTables(r);
  if (kind == "columns")
    return GetColumns(r);
  if (kind == "procedures")
    return GetProcedures(r);
  if (kind == "procedureparameters")
    return GetProcedureParameters(r);
  if (kind == "indexes")
    return GetIndexes(r);
  if (kind == "indexcolumns")
    return GetIndexColumns(r);
  if (kind == "constraints")
    return GetConstraints(r);
  if (kind == "constraintcolumns")
    return GetConstraintColumns(r);
  if (kind == "databases")
    return GetDatabases(r);
  if (kind == "datatypes")
    return GetDataTypes(r);
  if (kind == "users")
    return GetUsers(r);
  if (kind == "roles")
    return GetRoles(r);
  if (kind == "userdefinedtypes")
    return GetUserDefinedTypes(r);
  if (kind == "packages")
    return GetPackages(r);
  // Matching is exact on the normalised key; for example, "table" throws.
  throw Exception(SUnsupportedMetaDataKind);
}

// Each optional kind throws the same message as an unknown kind unless a provider overrides its
// producer.
TMemData *TCRMetaData::GetConstraintColumns(const TStrings &) {
  throw Exception(SUnsupportedMetaDataKind);
}
TMemData *TCRMetaData::GetDatabases(const TStrings &) {
  throw Exception(SUnsupportedMetaDataKind);
}
TMemData *TCRMetaData::GetDataTypes(const TStrings &) {
  throw Exception(SUnsupportedMetaDataKind);
}
TMemData *TCRMetaData::GetUsers(const TStrings &) {
  throw Exception(SUnsupportedMetaDataKind);
}
TMemData *TCRMetaData::GetRoles(const TStrings &) {
  throw Exception(SUnsupportedMetaDataKind);
}
TMemData *TCRMetaData::GetUserDefinedTypes(const TStrings &) {
  throw Exception(SUnsupportedMetaDataKind);
}
TMemData *TCRMetaData::GetPackages(const TStrings &) {
  throw Exception(SUnsupportedMetaDataKind);
}

// --- layouts ----------------------------------------------------------------------------------------------

void TCRMetaData::AddField(const std::string &name, uint16_t dataType, int length) {
  // The descriptor comes from MemData's factory and is owned here until it is moved into the field
  // list.
  std::unique_ptr<TFieldDesc> fd = MemData->CreateFieldDesc();
  fd->Name = fd->ActualName = name;
  fd->SetDataType(dataType);
  // Size is the byte width of the field's slot. A string of length 50 gets 51, and a wide string
  // of length 50 gets 102. The other listed type codes get 1, 2 or 4, and every remaining type
  // gets 8.
  switch (dataType) {
  case dtString:
    fd->Size = length + 1;
    break;
  case dtWideString:
    fd->Size = (length + 1) * 2;
    break;
  case 7:
  case 11:
  case 26:
    fd->Size = 1;
    break;
  case 8:
  case 12:
    fd->Size = 2;
    break;
  case 9:
    fd->Size = 4;
    break;
  default:
    fd->Size = 8;
  }
  // A length of -1 (the default) leaves Length as the descriptor has it; integer and memo columns
  // pass -1.
  if (length > 0)
    fd->Length = uint16_t(length);
  TFieldDescs &fields = MemData->GetFields();
  // FieldNo follows the order of addition and counts from 1, which matches the fieldNo-1 indexing
  // of TDataHelper. For example, the third column gets FieldNo 3.
  fd->FieldNo = uint16_t(fields.Count() + 1);
  fields.Add(std::move(fd));
}

void TCRMetaData::SetLayout(std::initializer_list<TColumnSpec> columns) {
  // Clearing first makes each layout independent of the previous request's columns.
  MemData->ClearFields();
  for (const TColumnSpec &c : columns)
    AddField(c.Name, c.DataType, c.Length);
  // InitFields runs once, after all the columns are in place.
  MemData->InitFields();
}

void TCRMetaData::CreateMetaDataKindsFields() {
  SetLayout({{"METADATA_NAME", dtString, 50}});
}

void TCRMetaData::CreateRestrictionsFields() {
  SetLayout({{"METADATA_NAME", dtString, 50}, {"RESTRICTION_NAME", dtString, 50}});
}

void TCRMetaData::CreateTablesFields() {
  // The triple expands to TABLE_CATALOG, TABLE_SCHEMA and TABLE_NAME, each a string of 100, so
  // this layout has four columns.
  SetLayout({BC_META_TRIPLE(TABLE), {"TABLE_TYPE", dtString, 50}});
}

void TCRMetaData::CreateColumnsFields() {
  // Providers write by field number, so this order fixes COLUMN_NAME as field 4 and DEFAULT_VALUE
  // as field 11.
  SetLayout({BC_META_TRIPLE(TABLE),
             {"COLUMN_NAME", dtString, Text100},
             {"POSITION", dtInt32, -1},
             {"DATA_TYPE", dtString, 50},
             {"DATA_LENGTH", dtInt32, -1},
             {"DATA_PRECISION", dtInt32, -1},
             {"DATA_SCALE", dtInt32, -1},
             {"NULLABLE", dtInt32, -1},
             {"DEFAULT_VALUE", dtMemo, -1}});
}

void TCRMetaData::CreateProceduresFields() {
  SetLayout({BC_META_TRIPLE(PROCEDURE), {"PROCEDURE_TYPE", dtString, 50}});
}

void TCRMetaData::CreateProcedureParametersFields() {
  SetLayout({BC_META_TRIPLE(PROCEDURE),
             {"PARAMETER_NAME", dtString, Text100},
             {"POSITION", dtInt32, -1},
             {"DIRECTION", dtString, 10},
             {"DATA_TYPE", dtString, 50},
             {"DATA_LENGTH", dtInt32, -1},
             {"DATA_PRECISION", dtInt32, -1},
             {"DATA_SCALE", dtInt32, -1}});
}

void TCRMetaData::CreateIndexesFields() {
  // This layout has seven columns: fields 1-3 name the table, fields 4-6 name the index and field
  // 7 is UNIQUE.
  SetLayout({BC_META_TRIPLE(TABLE), BC_META_TRIPLE(INDEX), {"UNIQUE", dtInt32, -1}});
}

void TCRMetaData::CreateIndexColumnsFields() {
  SetLayout({BC_META_TRIPLE(TABLE),
             BC_META_TRIPLE(INDEX),
             {"COLUMN_NAME", dtString, Text100},
             {"COLUMN_POSITION", dtInt32, -1},
             {"SORT_ORDER", dtString, 4}});
}

void TCRMetaData::CreateConstraintsFields() {
  // The index triple comes after the constraint columns, so INDEX_NAME is field 8 here but field 6
  // in the indexes layout.
  SetLayout({BC_META_TRIPLE(TABLE),
             {"CONSTRAINT_NAME", dtString, Text100},
             {"CONSTRAINT_TYPE", dtString, Text100},
             BC_META_TRIPLE(INDEX)});
}

void TCRMetaData::CreateConstraintColumnsFields() {
  SetLayout({BC_META_TRIPLE(TABLE),
             {"CONSTRAINT_NAME", dtString, Text100},
             {"COLUMN_NAME", dtString, Text100},
             {"COLUMN_POSITION", dtInt32, -1}});
}

void TCRMetaData::CreateDatabasesFields() {
  SetLayout({{"DATABASE_NAME", dtString, Text100}});
}

void TCRMetaData::BeginRows() {
  // The buffer is allocated after SetLayout, so each request gets a buffer for its own layout;
  // AllocBuffer drops the earlier one.
  MemData->Open();
  MemDataHelper->AllocBuffer();
}

TMemData *TCRMetaData::EndRows() {
  // The pointer returned is always MemData, so it holds this result only until the next
  // GetMetaData.
  MemData->SetToBegin();
  return MemData.get();
}

// --- kinds and restrictions -------------------------------------------------------------------------------

void TCRMetaData::GetMetaDataKindsList(TStringList &list) {
  // Sorted is switched on only after the ten names are added. The list names ten of the sixteen
  // kinds that GetMetaDataByKind dispatches; "databases" and the other optional kinds are not
  // listed unless a provider overrides this method.
  list.Clear();
  list.SetSorted(false);
  for (const char *kind :
       {"MetaDataKinds", "Restrictions", "Tables", "Columns", "Procedures", "ProcedureParameters", "Indexes",
        "IndexColumns", "Constraints", "ConstraintColumns"})
    list.Add(kind);
  list.SetSorted(true);
}

void TCRMetaData::GetKindsList(TStrings &list) {
  // The list goes through the virtual GetMetaDataKindsList, so a provider's own list is the one
  // answered.
  TStringList kinds;
  GetMetaDataKindsList(kinds);
  list.Assign(&kinds);
}

// The kind must already be normalised. An unknown kind, or "metadatakinds", leaves the list empty.
void TCRMetaData::GetRestrictionsList(TStringList &list, const std::string &kind) {
  list.Clear();
  static const char *const tables[] = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME"};
  auto add = [&](std::initializer_list<const char *> names) {
    for (const char *n : names)
      list.Add(n);
  };
  auto addTable = [&] {
    for (const char *n : tables)
      list.Add(n);
  };
  if (kind == "restrictions") {
    add({"METADATA_NAME"});
  } else if (kind == "tables") {
    addTable();
    add({"TABLE_TYPE"});
  } else if (kind == "columns") {
    addTable();
    add({"COLUMN_NAME"});
  } else if (kind == "procedures") {
    add({"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PROCEDURE_TYPE"});
  } else if (kind == "procedureparameters") {
    add({"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME"});
  } else if (kind == "indexes" || kind == "indexcolumns") {
    addTable();
    add({"INDEX_NAME"});
  } else if (kind == "constraints") {
    addTable();
    add({"CONSTRAINT_NAME", "CONSTRAINT_TYPE"});
  } else if (kind == "constraintcolumns") {
    addTable();
    add({"CONSTRAINT_NAME", "COLUMN_NAME"});
  }
}

void TCRMetaData::GetRestrictionNames(TStrings &list, const std::string &kind) {
  TStringList names;
  // The kind is normalised here, so the mixed-case names from GetKindsList, such as
  // "ProcedureParameters", find their restrictions.
  GetRestrictionsList(names, KindKey(kind));
  list.Assign(&names);
}

TMemData *TCRMetaData::GetMetaDataKinds() {
  // The order matters: the layout first, then BeginRows, then the rows, then EndRows.
  CreateMetaDataKindsFields();
  BeginRows();
  TStringList kinds;
  GetKindsList(kinds);
  for (int i = 0; i < kinds.Count(); ++i) {
    // Each row is initialised again in the same buffer before its value is set.
    MemDataHelper->InitRecord();
    MemDataHelper->SetFieldValue(1, Variant(kinds[i]));
    MemDataHelper->AppendRecord();
  }
  return EndRows();
}

TMemData *TCRMetaData::GetRestrictions(const TStrings &restrictions) {
  // The kind is named by METADATA_NAME, the name of the column it is listed under; the older spelling
  // METAINFO_NAME is still read when METADATA_NAME is absent.
  std::string name = restrictions.IndexOfName("METADATA_NAME") >= 0 ? restrictions.Values("METADATA_NAME")
                                                                    : restrictions.Values("METAINFO_NAME");
  // Normalising lets "Tables" match "tables"; an absent restriction leaves an empty name.
  name = KindKey(name);
  CreateRestrictionsFields();
  BeginRows();
  auto addRows = [this](const std::string &kind, const std::string &key) {
    TStringList names;
    // GetRestrictionNames normalises the key again, so a listed spelling such as "IndexColumns"
    // works as the key.
    GetRestrictionNames(names, key);
    for (int i = 0; i < names.Count(); ++i) {
      MemDataHelper->InitRecord();
      MemDataHelper->SetFieldValue(1, Variant(kind));
      MemDataHelper->SetFieldValue(2, Variant(names[i]));
      MemDataHelper->AppendRecord();
    }
  };
  // Without a name, rows are added for each listed kind. Kinds without restrictions, such as
  // MetaDataKinds, add no rows, while Tables adds four.
  if (name.empty()) {
    TStringList kinds;
    GetKindsList(kinds);
    for (int i = 0; i < kinds.Count(); ++i)
      addRows(kinds[i], kinds[i]);
  } else {
    // Here METADATA_NAME holds the normalised key, such as "tables", whereas the branch above
    // writes the listed spelling "Tables".
    addRows(name, name);
  }
  return EndRows();
}

// --- helpers for providers --------------------------------------------------------------------------------

void TCRMetaData::ParseRequestedNames(const std::string &text, const std::vector<std::string> &names,
                                      std::vector<bool> &flags) {
  // The flags start all true for an empty text and all false otherwise. For example, the text
  // "name, Type" with the names {NAME, SIZE, TYPE} gives {true, false, true}.
  flags.assign(names.size(), text.empty());
  if (text.empty())
    return;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    const std::string piece =
        AnsiUpperCase(Trim(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    // Only the first name that equals the piece is flagged; a piece that matches no name is
    // ignored.
    for (size_t i = 0; i < names.size(); ++i)
      if (AnsiUpperCase(names[i]) == piece) {
        flags[i] = true;
        break;
      }
    if (comma == std::string::npos)
      break;
    from = comma + 1;
  }
}

// The list is sorted and ignores duplicates, so "b, A, b" gives {A, B}.
void TCRMetaData::ParseNameList(const std::string &text, TStringList &list) {
  list.Clear();
  list.Duplicates = dupIgnore;
  list.SetSorted(true);
  size_t from = 0;
  bool added = false;
  for (;;) {
    const size_t comma = text.find(',', from);
    const std::string piece =
        Trim(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    // Empty pieces, as in "a,,b" or a trailing comma, are skipped.
    if (!piece.empty()) {
      list.Add(AnsiUpperCase(piece));
      added = true;
    }
    if (comma == std::string::npos)
      break;
    from = comma + 1;
  }
  // A text with no non-empty piece, such as "" or " , ", leaves one empty string instead of an
  // empty list.
  if (!added)
    list.Add(std::string());
}

void TCRMetaData::MakeRestrictionFilter(std::string &filter, const std::string &name,
                                        const std::string &value, bool addAlways) {
  // Without addAlways, an empty value adds no condition.
  if (!addAlways && value.empty())
    return;
  // The record set command's dialect is used when there is a command; otherwise the default
  // dialect is used.
  TSQLInfo *info = RecordSet->GetCommand() ? RecordSet->GetCommand()->GetSQLInfo() : &DefaultSQLInfo();
  const std::string normalized = info->NormalizeName(value, false, true);
  // A value that normalises to empty is skipped as well, unless addAlways is set.
  if (!addAlways && normalized.empty())
    return;
  if (!filter.empty())
    filter += " AND ";
  // Only an empty raw value (possible only with addAlways) gives "NAME IS NULL". Otherwise, for
  // example, TABLE_NAME with FilterOperator "=" gives "TABLE_NAME = " followed by the normalised
  // value passed through QuoteDoubling. Conditions are joined by " AND ".
  if (value.empty())
    filter += name + " IS NULL";
  else
    filter += name + " " + FilterOperator + " " + TSQLInfo::QuoteDoubling(normalized);
}

void TCRMetaData::CopyValues(const std::vector<int> &sourceFieldNos, const std::vector<int> &destFieldNos) {
  // The field numbers are paired by position and the copy stops at the shorter vector. Values go
  // from the record set's current buffer into the result's row buffer.
  for (size_t i = 0; i < sourceFieldNos.size() && i < destFieldNos.size(); ++i) {
    Variant v;
    RecordSetHelper->GetFieldValue(sourceFieldNos[i], v);
    MemDataHelper->SetFieldValue(destFieldNos[i], v);
  }
}

} // namespace bigcommerce
