// The provider record set: preparing and closing around the command, field descriptors from the
// schema table, and the block fetch.
#include "engine/adonet_record_set.h"

#include <cmath>
#include <cstring>

#include "conversion/adonet_type_map.h"
#include "conversion/converter_dictionary.h"
#include "datamodel/blob.h"
#include "datamodel/block_manager.h"
#include "datamodel/data_types.h"
#include "datamodel/sql_timestamp.h"
#include "datamodel/string_heap.h"
#include "engine/adonet_api.h"
#include "engine/adonet_errors.h"
#include "engine/adonet_param_desc.h"
#include "rtl/bcd.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

template <class T> void Store(uint8_t *dest, T value) {
  std::memcpy(dest, &value, sizeof(T));
}

void StorePrefix(uint8_t *lenDest, size_t count) {
  if (lenDest)
    Store<uint16_t>(lenDest, uint16_t(count));
}

// The longest prefix of a UTF-8 text of at most `limit` bytes that ends on a character boundary.
size_t Utf8Cut(const std::string &s, size_t limit) {
  if (s.size() <= limit)
    return s.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
    --n;
  return n;
}

// The longest prefix of a UTF-16 text of at most `limit` units that does not split a surrogate pair.
size_t Utf16Cut(const std::u16string &s, size_t limit) {
  if (s.size() <= limit)
    return s.size();
  size_t n = limit;
  if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF)
    --n;
  return n;
}

// Decimal text of the engine as the run-time library reads it.
std::string EngineDecimalText(IAdoNetDataRecord &record, int32_t position) {
  return ReplaceDecimalSeparator(Utf16ToUtf8(record.GetFieldAsDecimal(position)),
                                 DefaultFormatSettings().DecimalSeparator);
}

const char *const SchemaColumnNames[26] = {
    "BaseServerName",   "BaseCatalogName", "BaseSchemaName", "BaseTableName",
    "BaseColumnName",   "ColumnName",      "ColumnOrdinal",  "ColumnSize",
    "NumericPrecision", "NumericScale",    "DataType",       "DataTypeName",
    "ProviderType",     "NativeType",      "IsLong",         "AllowDBNull",
    "IsAliased",        "IsExpression",    "IsKey",          "IsUnique",
    "IsAutoIncrement",  "IsColumnSet",     "IsHidden",       "IsIdentity",
    "IsReadOnly",       "IsRowVersion"};

bool Present(TAdoNetMetaDataReader &schema, int32_t index) {
  return index >= 0 && !schema.IsNull(index);
}

} // namespace

TAdoNetRecordSet::TAdoNetRecordSet() {
  FetchRows = 25;
}

TAdoNetRecordSet::~TAdoNetRecordSet() {
  try {
    Close();
  } catch (...) {
    // Closing in a destructor: the command releases its handles with it.
  }
}

void TAdoNetRecordSet::CreateCommand() {
  AdoptCommand(std::make_unique<TAdoNetCommand>());
}

void TAdoNetRecordSet::SetCommand(TCRCommand *value) {
  TCRRecordSet::SetCommand(value);
  FCommand = dynamic_cast<TAdoNetCommand *>(value);
}

// --- prepare, close ---------------------------------------------------------------------------------------

void TAdoNetRecordSet::InternalPrepare() {
  const bool wasInactive = FCommand->GetCursorState() == csInactive;
  try {
    TCRRecordSet::InternalPrepare();
    if (FCommand->CommandType == ctCursor)
      FCommand->OpenSchemaReader();
  } catch (...) {
    // A statement that cannot be prepared keeps no engine command.
    if (wasInactive)
      FCommand->Unprepare();
    throw;
  }
}

void TAdoNetRecordSet::InternalUnprepare() {
  FCommand->CloseEngineReader();
  TCRRecordSet::InternalUnprepare();
}

void TAdoNetRecordSet::InternalClose() {
  FCommand->CloseEngineReader();
  if (FCommand->GetCursorState() > csPrepared)
    FCommand->SetCursorState(csPrepared);
  TCRRecordSet::InternalClose();
  if (!Prepared)
    InternalUnprepare();
}

void TAdoNetRecordSet::SetToEnd() {
  FetchToEnd();
  TMemData::SetToEnd();
}

// --- field descriptors ------------------------------------------------------------------------------------

void TAdoNetRecordSet::CreateFieldDescs() {
  const bool unprepareAtEnd = FCommand->GetCursorState() == csInactive;
  struct TUnprepare {
    TAdoNetRecordSet *Self;
    bool Active;
    ~TUnprepare() {
      if (Active) {
        try {
          Self->InternalUnprepare();
        } catch (...) {
          // The failure being raised, if any, is the one to report.
        }
      }
    }
  } unprepare{this, unprepareAtEnd};
  if (unprepareAtEnd && FCommand->CommandType != ctStatement)
    InternalPrepare();
  if (FCommand->CommandType != ctCursor || !FCommand->GetOpenReader())
    throw EAdoNetError(0, "SQL statement doesn't return rows");

  TablesInfo->BeginUpdate();
  try {
    TablesInfo->Clear();
    FCommand->GetSQLInfo()->ParseTablesInfo(FCommand->GetFinalSQL(), *TablesInfo);
  } catch (...) {
    TablesInfo->EndUpdate();
    throw;
  }
  TablesInfo->EndUpdate();

  std::unique_ptr<TAdoNetMetaDataReader> schema = FCommand->GetOpenReader()->GetSchemaTable();
  TSchemaColumnIndexes indexes;
  GetSchemaColumnIndexes(*schema, indexes);
  while (schema->Read()) {
    GetTableInfoFromSchemaRow(*schema, indexes);
    std::unique_ptr<TFieldDesc> owned = CreateFieldDesc();
    auto *field = static_cast<TCRFieldDesc *>(owned.get());
    field->FieldNo = uint16_t(FieldDescs->Count() + 1);
    field->ActualFieldNo = FieldDescs->Count() + 1;
    FillFieldDesc(field, *schema, indexes);
    FieldDescs->Add(std::move(owned));
  }
}

void TAdoNetRecordSet::GetSchemaColumnIndexes(TAdoNetMetaDataReader &schema, TSchemaColumnIndexes &indexes) {
  static_assert(sizeof(TSchemaColumnIndexes) == sizeof(int32_t) * 26);
  auto *slots = reinterpret_cast<int32_t *>(&indexes);
  for (int i = 0; i < 26; ++i)
    slots[i] = schema.IndexOfColumn(SchemaColumnNames[i]);
}

TCRTableInfo *TAdoNetRecordSet::FindTableInfo(const std::string &schema, const std::string &table,
                                              const std::string &alias) {
  if (table.empty())
    return nullptr;
  TSQLInfo *info = FCommand->GetSQLInfo();
  auto find = [&](const std::string &name) -> TCRTableInfo * {
    return alias.empty() ? TablesInfo->FindByName(name) : TablesInfo->FindByNameAndAlias(name, alias, true);
  };
  std::vector<std::string> names;
  if (!schema.empty()) {
    names.push_back(info->Quote(schema) + "." + info->Quote(table));
    names.push_back(schema + "." + info->Quote(table));
    names.push_back(schema + "." + table);
  }
  names.push_back(info->Quote(table));
  names.push_back(table);
  for (const auto &name : names)
    if (TCRTableInfo *found = find(name))
      return found;
  return nullptr;
}

void TAdoNetRecordSet::GetTableInfoFromSchemaRow(TAdoNetMetaDataReader &schema,
                                                 const TSchemaColumnIndexes &indexes) {
  std::string table, owner;
  if (Present(schema, indexes.BaseTableName)) {
    TSQLInfo *info = FCommand->GetSQLInfo();
    table = info->NormalizeName(schema.GetString(indexes.BaseTableName));
    if (Present(schema, indexes.BaseSchemaName)) {
      owner = schema.GetString(indexes.BaseSchemaName);
      if (!owner.empty())
        owner = info->NormalizeName(owner);
    }
  }
  if (FindTableInfo(owner, table, std::string()))
    return;
  TCRTableInfo *added = TablesInfo->Add();
  added->SetTableName(owner.empty() ? table : owner + "." + table);
  added->SetTableAlias(std::string());
}

void TAdoNetRecordSet::FillFieldDesc(TCRFieldDesc *field, TAdoNetMetaDataReader &schema,
                                     const TSchemaColumnIndexes &indexes) {
  if (!Present(schema, indexes.ColumnName))
    throw EAdoNetError(0, "Column name is unknown");
  field->Name = schema.GetString(indexes.ColumnName);
  if (Present(schema, indexes.BaseColumnName))
    field->ActualName = schema.GetString(indexes.BaseColumnName);
  if (Present(schema, indexes.BaseTableName)) {
    TSQLInfo *info = FCommand->GetSQLInfo();
    const std::string table = info->NormalizeName(schema.GetString(indexes.BaseTableName));
    std::string owner;
    if (Present(schema, indexes.BaseSchemaName)) {
      owner = schema.GetString(indexes.BaseSchemaName);
      if (!owner.empty())
        owner = info->NormalizeName(owner);
    }
    field->TableInfo = FindTableInfo(owner, table, std::string());
  }
  if (Present(schema, indexes.IsKey))
    field->IsKey = schema.GetBoolean(indexes.IsKey);
  if (Present(schema, indexes.AllowDBNull))
    field->Required = !schema.GetBoolean(indexes.AllowDBNull);
  if (Present(schema, indexes.IsAutoIncrement))
    field->IsAutoIncrement = schema.GetBoolean(indexes.IsAutoIncrement);
  if (Present(schema, indexes.IsReadOnly))
    field->ReadOnly = schema.GetBoolean(indexes.IsReadOnly);
  if (Present(schema, indexes.IsHidden))
    field->Hidden = schema.GetBoolean(indexes.IsHidden);

  const int32_t providerType =
      Present(schema, indexes.ProviderType) ? schema.GetInt32(indexes.ProviderType) : -1;
  const int32_t nativeType = Present(schema, indexes.NativeType) ? schema.GetInt32(indexes.NativeType) : -1;
  const uint8_t dbType = FCommand->CheckColumnType(providerType);
  const int32_t size = Present(schema, indexes.ColumnSize) ? schema.GetInt32(indexes.ColumnSize) : 0;
  const int16_t precision =
      Present(schema, indexes.NumericPrecision) ? schema.GetInt16(indexes.NumericPrecision) : 0;
  const int16_t scale = Present(schema, indexes.NumericScale) ? schema.GetInt16(indexes.NumericScale) : 0;
  const TAdoNetLengthSource source = AdoNetLengthSourceOf(dbType);
  int32_t length = source == alsSize ? size : source == alsPrecision ? precision : 0;

  field->DBType = FCommand->GetDBTypeId(dbType, length);
  field->DBLength = length;
  field->DBScale = scale;

  uint16_t dataType = 0, subDataType = 0;
  int32_t fieldLength = 0, fieldScale = 0;
  bool fixed = false;
  DetectFieldType(field->Name, field->ActualName, field->DBType, field->DBLength, scale, nativeType, dataType,
                  subDataType, fieldLength, fieldScale, fixed);
  field->SetDataType(dataType);
  field->SetSubDataType(subDataType);
  field->Length = uint16_t(fieldLength);
  field->Scale = uint16_t(fieldScale);
  field->Fixed = fixed;
  field->Size = GetFieldDataSize(dataType, field->Length);
  field->Required = field->Required && !field->IsAutoIncrement;
}

void TAdoNetRecordSet::DetectFieldType(const std::string &name, const std::string &, uint16_t dbType,
                                       int32_t dbLength, int16_t dbScale, int32_t, uint16_t &dataType,
                                       uint16_t &subDataType, int32_t &length, int32_t &scale, bool &fixed) {
  subDataType = FCommand->GetInternalDataType(dbType);
  fixed = subDataType == dtFixedString || subDataType == dtFixedWideString;
  length = 0;
  scale = 0;
  if (TFetchConverter *converter = GetFetchConverter(name, dbType, dbLength, dbScale))
    dataType = converter->DataType;
  else
    FCommand->GetFieldDataType(dbType, dbLength, dbScale, dataType, LongStringFields);
  // Fixed-length text is kept in the variable-length slots; the Fixed flag tells them apart.
  if (dataType == dtFixedString) {
    dataType = dtString;
    fixed = true;
  } else if (dataType == dtFixedWideString) {
    dataType = dtWideString;
    fixed = true;
  }

  if (subDataType == dtGuid) {
    length = 38;
  } else {
    switch (dataType) {
    case dtString:
    case dtHeapString:
    case dtWideString:
    case dtVarBytes:
      length = dbLength >= 0 && dbLength <= 65535 ? dbLength : 0;
      break;
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64:
    case dtSingle:
    case dtDouble:
    case dtCurrency:
      length = dbLength;
      scale = dbScale;
      break;
    case dtBCD:
      scale = std::min<int32_t>(dbScale, 4);
      length = std::min<int32_t>(dbLength - dbScale, 14) + scale;
      break;
    case dtFmtBCD:
      length = dbLength >= 1 && dbLength <= 32 ? dbLength : 32;
      scale = length < int32_t(uint16_t(dbScale)) ? length : dbScale;
      break;
    default:
      break;
    }
  }
  if (!StringsInRecord && dbLength >= 32) {
    if (dataType == dtString)
      dataType = dtHeapString;
    else if (dataType == dtWideString)
      dataType = dtHeapWideString;
    else if (dataType == dtVarBytes)
      dataType = dtHeapVarBytes;
  }
}

void TAdoNetRecordSet::GetKeyFieldDescs(TFieldDescArray &fields, bool alt) {
  TCRTableInfo *table = GetUpdatingTableInfo();
  if (table) {
    fields.clear();
    for (int i = 0; i < FieldDescs->Count(); ++i) {
      auto *field = static_cast<TCRFieldDesc *>((*FieldDescs)[i]);
      if (field->IsKey && field->TableInfo == table)
        fields.push_back(field);
    }
    if (!fields.empty())
      return;
  }
  TCRRecordSet::GetKeyFieldDescs(fields, alt);
}

// --- fetching ---------------------------------------------------------------------------------------------

void TAdoNetRecordSet::FetchBlock(PBlockHeader block, bool, int32_t &rowsFetched) {
  rowsFetched = 0;
  TAdoNetDataReader *reader = FCommand->GetOpenReader();
  if (!reader) {
    FCommand->SetCursorState(csFetched);
    return;
  }
  const uint64_t step = BlockManager->ItemSize();
  auto *item = reinterpret_cast<uint8_t *>(BlockManager->FirstItem(block));
  const int fieldCount = FieldDescs->Count();
  while (reader->Read()) {
    uint8_t *rec = TBlockManager::GetItemData(reinterpret_cast<PItemHeader>(item));
    CreateComplexFields(rec, true);
    IAdoNetDataRecord &record = *reader->GetRecord();
    for (int i = 0; i < fieldCount; ++i) {
      TFieldDesc *field = (*FieldDescs)[i];
      if (field->ActualFieldNo < 0 || field->FieldDescKind != fdkData || field->HasParent)
        continue;
      const int32_t position = field->ActualFieldNo - 1;
      if (record.GetFieldIsDBNull(position)) {
        SetNull(field, rec, true);
        continue;
      }
      SetNull(field, rec, false);
      try {
        ReadFieldValue(record, position, field, rec + field->DataOffset,
                       field->IsLengthPrefixed ? rec + field->Offset : nullptr);
      } catch (...) {
        SetNull(field, rec, true);
        throw;
      }
    }
    ++rowsFetched;
    if (rowsFetched >= block->ItemCount) {
      if (SmartFetchState == sfDataByKey)
        FCommand->SetCursorState(csFetched);
      return;
    }
    item += step;
  }
  FCommand->SetCursorState(csFetched);
}

void TAdoNetRecordSet::ReadBytesField(IAdoNetDataRecord &record, int32_t position, TBlob *blob) {
  blob->SetAsBytes(record.GetFieldAsBytes(position));
}

void TAdoNetRecordSet::ReadFieldValue(IAdoNetDataRecord &record, int32_t position, TFieldDesc *field,
                                      uint8_t *dest, uint8_t *lenDest) {
  const size_t limit = field->Length;
  switch (field->DataType) {
  case dtString:
  case dtHeapString:
  case dtGuid: {
    const std::string s = Utf16ToUtf8(record.GetFieldAsString(position));
    const size_t n = Utf8Cut(s, field->DataType == dtGuid ? 38 : limit);
    if (field->DataType == dtHeapString) {
      Store<char *>(dest, StringHeap->NewStr(s.data(), int32_t(n)));
    } else {
      std::memcpy(dest, s.data(), n);
      dest[n] = 0;
    }
    StorePrefix(lenDest, n);
    break;
  }
  case dtWideString:
  case dtHeapWideString: {
    const std::u16string s = record.GetFieldAsString(position);
    const size_t n = Utf16Cut(s, limit);
    if (field->DataType == dtHeapWideString) {
      Store<char16_t *>(dest, StringHeap->NewWideStr(s.data(), int32_t(n)));
    } else {
      std::memcpy(dest, s.data(), n * 2);
      Store<char16_t>(dest + n * 2, 0);
    }
    StorePrefix(lenDest, n);
    break;
  }
  case dtInt8:
    *dest = uint8_t(record.GetFieldAsInt16(position));
    break;
  case dtInt16:
    Store<int16_t>(dest, record.GetFieldAsInt16(position));
    break;
  case dtInt32:
    Store<int32_t>(dest, record.GetFieldAsInt32(position));
    break;
  case dtInt64:
  case dtUInt64:
    Store<int64_t>(dest, record.GetFieldAsInt64(position));
    break;
  case dtUInt8:
    *dest = record.GetFieldAsByte(position);
    break;
  case dtUInt16:
    Store<uint16_t>(dest, uint16_t(record.GetFieldAsInt32(position)));
    break;
  case dtUInt32:
    Store<uint32_t>(dest, uint32_t(record.GetFieldAsInt64(position)));
    break;
  case dtSingle:
    Store<float>(dest, record.GetFieldAsFloat(position));
    break;
  case dtDouble:
  case dtCurrency:
    Store<double>(dest, record.GetFieldAsDouble(position));
    break;
  case dtBCD: {
    // From the engine's exact decimal text, not a double, so no digit is lost.
    Currency c;
    const std::string text = EngineDecimalText(record, position);
    if (!TryStrToCurr(text, c))
      throw EConvertError("'" + text + "' is not a valid BCD value");
    Store<int64_t>(dest, c.Value);
    break;
  }
  case dtFmtBCD: {
    std::string text = EngineDecimalText(record, position);
    if (text.size() > 255)
      text.resize(255);
    const TBcd bcd = StrToBcd(text);
    std::memcpy(dest, &bcd, sizeof(bcd));
    break;
  }
  case dtDate:
  case dtTime:
  case dtDateTime:
    Store<double>(dest, TicksToDateTime(record.GetFieldAsCharpTicks(position)));
    break;
  case dtSQLTimeStamp:
    Store(dest, DateTimeToSQLTimeStamp(TicksToDateTime(record.GetFieldAsCharpTicks(position))));
    break;
  case dtSQLTimeStampOffset: {
    int32_t offset = 0;
    const int64_t ticks = record.GetFieldAsCharpTicksOffset(position, offset);
    const TSQLTimeStamp ts = DateTimeToSQLTimeStamp(TicksToDateTime(ticks));
    TSQLTimeStampOffset value{ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions, 0, 0};
    // An offset under an hour keeps its sign in the minutes.
    SetSQLTimeStampOffsetMinutes(value, offset);
    Store(dest, value);
    break;
  }
  case dtBoolean:
    Store<uint16_t>(dest, record.GetFieldAsBoolean(position) ? 0xFFFF : 0);
    break;
  case dtBytes:
  case dtVarBytes:
  case dtHeapVarBytes: {
    const TBytes bytes = record.GetFieldAsBytes(position);
    const size_t n = field->DataType == dtHeapVarBytes ? std::min<size_t>(bytes.Length(), 0xFFFF)
                                                       : std::min<size_t>(bytes.Length(), limit);
    if (field->DataType == dtHeapVarBytes) {
      void *copy = StringHeap->AllocStr(int32_t(n));
      if (n)
        std::memcpy(copy, bytes.data(), n);
      Store<void *>(dest, copy);
    } else if (n) {
      std::memcpy(dest, bytes.data(), n);
    }
    StorePrefix(lenDest, n);
    break;
  }
  case dtBlob:
    ReadBytesField(record, position, GetBlob(field, dest - field->DataOffset));
    break;
  case dtMemo:
    GetBlob(field, dest - field->DataOffset)->SetAsAnsiString(Utf16ToUtf8(record.GetFieldAsString(position)));
    break;
  case dtWideMemo:
    GetBlob(field, dest - field->DataOffset)->SetAsWideString(record.GetFieldAsString(position));
    break;
  default:
    throw Exception(SAdoNetUnsupportedDataType);
  }
}

} // namespace bigcommerce
