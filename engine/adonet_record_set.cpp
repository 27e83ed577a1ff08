// The provider record set: preparing and closing around the command, field descriptors from the
// schema table, and the block fetch.
#include "engine/adonet_record_set.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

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

[[noreturn]] void RaiseUnreadable(const TFieldDesc *field, const std::string &reason) {
  throw EAdoNetDataError("The value of column \"" + field->Name + "\" can't be read: " + reason);
}

[[noreturn]] void RaiseTooLong(const TFieldDesc *field) {
  throw EAdoNetDataError("The value of column \"" + field->Name + "\" is longer than a value read can hold (65535 bytes)");
}

template <class T> void Store(uint8_t *dest, T value) {
  std::memcpy(dest, &value, sizeof(T));
}

void StorePrefix(uint8_t *lenDest, size_t count) {
  if (lenDest)
    Store<uint16_t>(lenDest, uint16_t(count));
}

// The longest prefix of a UTF-8 text of at most `limit` bytes that ends on a character boundary.
size_t Utf8Cut(std::string_view s, size_t limit) {
  if (s.size() <= limit)
    return s.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
    --n;
  return n;
}

// The byte count of the longest prefix of a well-formed UTF-8 text whose UTF-16 form has at most
// `limit` units, without splitting a character (what Utf16Cut keeps of the same text).
size_t Utf8CutUnits(std::string_view s, size_t limit) {
  // Every UTF-16 unit takes at least one byte, so text of at most `limit` bytes is kept whole.
  if (s.size() <= limit)
    return s.size();
  size_t units = 0, i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const size_t need = bytes == 4 ? 2 : 1;
    if (units + need > limit || i + bytes > s.size())
      break;
    units += need;
    i += bytes;
  }
  return i;
}

// A UTF-8 text as UTF-16 in out; a malformed sequence gives U+FFFD per byte (the engine hands only
// well-formed text here, so this is only a guard against reading past the end).
void Utf8ToUtf16Into(std::string_view in, std::u16string &out) {
  const auto *p = reinterpret_cast<const unsigned char *>(in.data());
  const size_t n = in.size();
  // The ASCII head of the text (often all of it) is widened byte by byte; the rest is decoded.
  size_t ascii = 0;
  while (ascii < n && p[ascii] < 0x80)
    ++ascii;
  out.resize(ascii);
  char16_t *o = out.data();
  for (size_t i = 0; i < ascii; ++i)
    o[i] = char16_t(p[i]);
  if (ascii == n)
    return;
  out.reserve(n);
  for (size_t i = ascii; i < n;) {
    const uint32_t c = p[i];
    uint32_t cp = 0xFFFD;
    size_t bytes = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c < 0xE0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      cp = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
      bytes = 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
      cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      bytes = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD, bytes = 1;
    } else if (c >= 0xF0 && c < 0xF5 && i + 3 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80 &&
               (p[i + 3] & 0xC0) == 0x80) {
      cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
      bytes = 4;
      if (cp < 0x10000 || cp > 0x10FFFF)
        cp = 0xFFFD, bytes = 1;
    }
    if (cp >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += bytes;
  }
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
    // The engine describes every statement: whether it gives rows is its answer, not the first
    // keyword's (WITH ... DELETE gives none, INSERT ... RETURNING gives rows).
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
  FNullSeen.clear();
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
  FTypedByValues = false;
  while (schema->Read()) {
    if (Present(*schema, indexes.IsExpression) && schema->GetBoolean(indexes.IsExpression))
      FTypedByValues = true;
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
  // A record slot of UTF-8 text holds its declared number of characters at three bytes each (four for
  // a surrogate pair, which counts as two).
  field->Size = GetFieldDataSize(
      dataType,
      dataType == dtString ? uint16_t(std::min<int32_t>(int32_t(field->Length) * 3, 65532)) : field->Length);
  field->Required = field->Required && !field->IsAutoIncrement;
}

void TAdoNetRecordSet::DetectFieldType(const std::string &name, const std::string &, uint16_t dbType,
                                       int32_t dbLength, int16_t dbScale, int32_t, uint16_t &dataType,
                                       uint16_t &subDataType, int32_t &length, int32_t &scale, bool &fixed) {
  subDataType = FCommand->GetInternalDataType(dbType);
  fixed = subDataType == dtFixedString || subDataType == dtFixedWideString;
  length = 0;
  scale = 0;
  bool mapped = false;
  if (TFetchConverter *converter = GetFetchConverter(name, dbType, dbLength, dbScale)) {
    dataType = converter->DataType;
    mapped = true;
  } else {
    FCommand->GetFieldDataType(dbType, dbLength, dbScale, dataType, LongStringFields);
  }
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
  if (WholeIntegers && !mapped) {
    switch (dataType) {
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
      dataType = dtInt64;
      break;
    default:
      break;
    }
  }
  if (!StringsInRecord && (dbLength >= 32 || WholeValues)) {
    if (dataType == dtString)
      dataType = dtHeapString;
    else if (dataType == dtWideString)
      dataType = dtHeapWideString;
    else if (dataType == dtVarBytes)
      dataType = dtHeapVarBytes;
  }
}

size_t TAdoNetRecordSet::ReadLimit(const TFieldDesc *field) const {
  const uint16_t type = field->DataType;
  if (type == dtHeapWideString && WholeValues)
    return 65535; // what a heap slot's length prefix counts
  if (WholeValues && (type == dtHeapString || type == dtHeapVarBytes))
    return SIZE_MAX;
  return field->Length > 0 ? size_t(field->Length) : SIZE_MAX;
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

namespace {

// How a field's value is read: the text, decimal and byte getters answer null by a nil handle, so
// those fields need no separate null query.
// Other fields of columns declared not null are read without a null query too: their getter fails on
// a null value, and only then is the null query asked.
enum TReadKind : uint8_t { rkSkip, rkText, rkDecimal, rkBytes, rkOther, rkOtherNotNull };

// The getter family of a stored data type.
TReadKind ValueKindOf(uint16_t dataType) {
  switch (dataType) {
  case dtString:
  case dtHeapString:
  case dtGuid:
  case dtWideString:
  case dtHeapWideString:
  case dtMemo:
  case dtWideMemo:
    return rkText;
  case dtBCD:
  case dtFmtBCD:
    return rkDecimal;
  case dtBytes:
  case dtVarBytes:
  case dtHeapVarBytes:
  case dtBlob:
    return rkBytes;
  default:
    return rkOther;
  }
}

TReadKind ReadKindOf(const TFieldDesc *field) {
  if (field->ActualFieldNo < 1 || field->FieldDescKind != fdkData || field->HasParent)
    return rkSkip;
  const TReadKind kind = ValueKindOf(field->DataType);
  return kind == rkOther && field->Required ? rkOtherNotNull : kind;
}

// The first n units of a UTF-16 text as UTF-8 in buffer, which only ever grows (so no call clears it
// first); the view is the text. Unpaired surrogates are dropped, as the run-time library's conversion
// does.
std::string_view Utf16ToUtf8Into(const std::u16string &in, std::string &buffer, size_t n) {
  n = std::min(n, in.size());
  // The ASCII head of the text (often all of it) is narrowed unit by unit; the rest is encoded.
  size_t ascii = 0;
  while (ascii < n && in[ascii] < 0x80)
    ++ascii;
  const size_t most = ascii == n ? n : ascii + (n - ascii) * 3;
  if (buffer.size() < most)
    buffer.resize(most);
  char *const begin = buffer.data();
  char *o = begin;
  for (size_t i = 0; i < ascii; ++i)
    *o++ = char(in[i]);
  if (ascii == n)
    return std::string_view(begin, n);
  for (size_t i = ascii; i < n; ++i) {
    const uint32_t c = in[i];
    if (c < 0x80) {
      *o++ = char(c);
    } else if (c < 0x800) {
      *o++ = char(0xC0 | (c >> 6));
      *o++ = char(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
        const uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
        ++i;
        *o++ = char(0xF0 | (cp >> 18));
        *o++ = char(0x80 | ((cp >> 12) & 0x3F));
        *o++ = char(0x80 | ((cp >> 6) & 0x3F));
        *o++ = char(0x80 | (cp & 0x3F));
      }
    } else {
      *o++ = char(0xE0 | (c >> 12));
      *o++ = char(0x80 | ((c >> 6) & 0x3F));
      *o++ = char(0x80 | (c & 0x3F));
    }
  }
  return std::string_view(begin, size_t(o - begin));
}

} // namespace

void TAdoNetRecordSet::FetchBlock(PBlockHeader block, bool, int32_t &rowsFetched) {
  rowsFetched = 0;
  TAdoNetDataReader *reader = FCommand->GetOpenReader();
  if (!reader) {
    FCommand->SetCursorState(csFetched);
    return;
  }
  const IAdoNetDataReaderPtr engineReader = reader->Reader();
  const int fieldCount = FieldDescs->Count();
  const uint64_t step = BlockManager->ItemSize();
  auto *item = reinterpret_cast<uint8_t *>(BlockManager->FirstItem(block));
  // Each field's read, worked out once per block: its kind, where its slot, length prefix and null
  // indicator sit in a record, and whether that indicator is all its null flag (no encryption flag
  // beside it, no blob to clear), which is then written in place without the record set's calls.
  struct TFieldRead {
    TFieldDesc *Field;
    int Index;          // in the field list
    TReadKind Kind;
    bool PlainNull;     // the null flag is the indicator alone, set through TData::SetNull
    bool Utf8;          // text read as UTF-8 first
    int32_t Position;   // in the engine's row
    int32_t Slot;       // in the engine's row read, or -1
    int32_t RowKind;    // the row read's kind of the field
    int32_t DataAt;     // offset of the slot
    int32_t PrefixAt;   // offset of the length prefix, or -1
    int32_t NullAt;     // offset of the indicator written in place, or -1
  };
  std::vector<TFieldRead> reads;
  reads.reserve(static_cast<size_t>(fieldCount));
  uint8_t *const firstRec = TBlockManager::GetItemData(reinterpret_cast<PItemHeader>(item));
  for (int i = 0; i < fieldCount; ++i) {
    TFieldDesc *field = (*FieldDescs)[i];
    const TReadKind kind = ReadKindOf(field);
    if (kind == rkSkip)
      continue;
    const auto *provider = dynamic_cast<const TCRFieldDesc *>(field);
    const bool utf8 = kind == rkDecimal ||
                      (kind == rkText && (field->DataType == dtString || field->DataType == dtHeapString ||
                                          field->DataType == dtWideString || field->DataType == dtHeapWideString));
    const bool plainNull = !provider || provider->EncryptionBit < 0;
    const int32_t nullAt =
        plainNull && !field->IsBlob ? int32_t(IndicatorOf(field, firstRec) - firstRec) : -1;
    reads.push_back({field, i, kind, plainNull, utf8, field->ActualFieldNo - 1, -1, 0, field->DataOffset,
                     field->IsLengthPrefixed ? int32_t(field->Offset) : -1, nullAt});
  }
  if (FNullSeen.size() != size_t(fieldCount))
    FNullSeen.assign(size_t(fieldCount), false);
  // Fields the engine reads with the row itself where it can (one call per row instead of one per
  // field); a field it does not answer is read by its own getter below.
  FRowRead.Positions.clear();
  FRowRead.Kinds.clear();
  if (engineReader->ReadsRows()) {
    for (TFieldRead &read : reads) {
      const int32_t kind = RowKindOf(read.Field, read.Kind, read.Utf8);
      if (!kind)
        continue;
      read.Slot = int32_t(FRowRead.Kinds.size());
      read.RowKind = kind;
      FRowRead.Positions.push_back(read.Position);
      FRowRead.Kinds.push_back(kind);
    }
    if (FRowRead.Text.size() < 65536)
      FRowRead.Text.resize(65536);
  }
  const bool byRow = !FRowRead.Kinds.empty();
  // Where every field comes with the row read, the engine may read the rest of the block ahead.
  const bool ahead = byRow && SmartFetchState == sfNone &&
                     std::all_of(reads.begin(), reads.end(), [](const TFieldRead &r) { return r.Slot >= 0; });
  const auto rowsAllowed = [&] { return ahead ? std::max(int32_t(block->ItemCount) - rowsFetched, 1) : 1; };
  FRowRead.MaxRows = rowsAllowed();
  // What CreateComplexFields sets up in each record, listed once.
  const std::vector<TFieldDesc *> complexFields = ComplexFields(true);
  // The engine's record is the reader itself: one interface serves every row of the block.
  const IAdoNetDataRecordPtr recordPtr = engineReader->GetDataRecord();
  IAdoNetDataRecord &record = *recordPtr;
  while (byRow ? engineReader->ReadDataReaderRow(FRowRead) : engineReader->ReadDataReader()) {
    uint8_t *rec = TBlockManager::GetItemData(reinterpret_cast<PItemHeader>(item));
    for (TFieldDesc *field : complexFields)
      CreateComplexField(rec, field);
    size_t textAt = byRow ? FRowRead.TextStart : 0;
    for (const TFieldRead &read : reads) {
      const TReadKind kind = read.Kind;
      TFieldDesc *field = read.Field;
      const int32_t position = read.Position;
      uint8_t *dest = rec + read.DataAt;
      uint8_t *lenDest = read.PrefixAt >= 0 ? rec + read.PrefixAt : nullptr;
      try {
        bool present;
        const int32_t rowLength = read.Slot >= 0 ? FRowRead.Lengths[size_t(read.Slot)] : -2;
        if (rowLength != -2) {
          present = rowLength != -1;
          const int32_t rowKind = read.RowKind;
          if (rowKind >= 5) {
            const size_t n = present ? size_t(rowLength) : 0;
            if (textAt + n > FRowRead.Text.size())
              throw Exception("The engine's row text is longer than its buffer");
            const std::string_view text(reinterpret_cast<const char *>(FRowRead.Text.data()) + textAt, n);
            textAt += n;
            if (present && rowKind == 5)
              PutUtf8Text(field, rec, dest, lenDest, text);
            else if (present)
              PutDecimalValue(field, dest, text);
          } else if (present) {
            PutRowNumber(field, dest, rowKind, FRowRead.Values[size_t(read.Slot)]);
          }
        } else
        switch (kind) {
        case rkText:
          if (read.Utf8) {
            const int stored = PutUtf8TextValue(*engineReader, position, field, rec, dest, lenDest);
            if (stored >= 0) {
              present = stored == 1;
              break;
            }
          }
          present = engineReader->TryGetFieldAsString(position, FText16);
          if (present)
            PutTextValue(field, rec, dest, lenDest, FText16);
          break;
        case rkDecimal:
          if (read.Utf8) {
            const int32_t n = ReadUtf8(*engineReader, position, true);
            if (n >= -1) {
              present = n >= 0;
              if (present)
                PutDecimalValue(field, dest, std::string_view(FText8.data(), size_t(n)));
              break;
            }
          }
          present = engineReader->TryGetFieldAsDecimal(position, FText16);
          if (present)
            PutDecimalValue(field, dest, FText16);
          break;
        case rkBytes:
          present = engineReader->TryGetFieldAsBytes(position, FBytes);
          if (present)
            PutBytesValue(field, rec, dest, lenDest, FBytes);
          break;
        case rkOther:
          // A number getter fails on null: until a column has given a null, its getter is called
          // first and the null query only follows a failure; from then on the query comes first.
          if (FNullSeen[size_t(read.Index)]) {
            present = !record.GetFieldIsDBNull(position);
            if (present)
              ReadFieldValue(record, position, field, dest, lenDest);
            break;
          }
          [[fallthrough]];
        default:
          present = true;
          try {
            ReadFieldValue(record, position, field, dest, lenDest);
          } catch (const EAdoNetError &) {
            if (!record.GetFieldIsDBNull(position))
              throw;
            present = false;
            FNullSeen[size_t(read.Index)] = kind == rkOther;
          }
          break;
        }
        if (read.NullAt >= 0)
          rec[read.NullAt] = present ? 0 : 1;
        else if (read.PlainNull)
          TData::SetNull(field, rec, !present);
        else
          SetNull(field, rec, !present);
      } catch (const EAdoNetDataError &) {
        SetNull(field, rec, true);
        throw;
      } catch (const EAdoNetError &e) {
        SetNull(field, rec, true);
        // The engine failing to give a stored value in the column's type (not a failure of the store,
        // which carries the store's code) is the data's fault: named by its column.
        if (e.ErrorCode != 0)
          throw;
        RaiseUnreadable(field, e.what());
      } catch (const EConvertError &e) {
        SetNull(field, rec, true);
        RaiseUnreadable(field, e.what());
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
    FRowRead.MaxRows = rowsAllowed();
  }
  // The last row is read: the reader goes at once, so the statement holds no lock of the store and
  // leaves nothing pending for a commit.
  FCommand->SetCursorState(csFetched);
  FCommand->CloseEngineReader();
}

void TAdoNetRecordSet::ReadBytesField(IAdoNetDataRecord &record, int32_t position, TBlob *blob) {
  blob->SetAsBytes(record.GetFieldAsBytes(position));
}

void TAdoNetRecordSet::PutTextValue(TFieldDesc *field, uint8_t *rec, uint8_t *dest, uint8_t *lenDest,
                                    const std::u16string &text) {
  switch (field->DataType) {
  case dtString:
  case dtHeapString:
  case dtGuid: {
    // A declared length counts characters: the text is cut by characters, then to what its slot or
    // length prefix holds in UTF-8.
    const size_t units = field->DataType == dtGuid ? 38 : Utf16Cut(text, ReadLimit(field));
    StoreUtf8(field, dest, lenDest, Utf16ToUtf8Into(text, FText8, units));
    break;
  }
  case dtWideString:
  case dtHeapWideString: {
    if (WholeValues && field->DataType == dtHeapWideString && text.size() > 65535)
      RaiseTooLong(field);
    const size_t n = Utf16Cut(text, ReadLimit(field));
    if (field->DataType == dtHeapWideString) {
      Store<char16_t *>(dest, StringHeap->NewWideStr(text.data(), int32_t(n)));
    } else {
      std::memcpy(dest, text.data(), n * 2);
      Store<char16_t>(dest + n * 2, 0);
    }
    StorePrefix(lenDest, n);
    break;
  }
  case dtMemo:
    GetBlob(field, rec)->SetAsAnsiString(std::string(Utf16ToUtf8Into(text, FText8, text.size())));
    break;
  case dtWideMemo:
    GetBlob(field, rec)->SetAsWideString(text);
    break;
  default:
    throw Exception(SAdoNetUnsupportedDataType);
  }
}

int32_t TAdoNetRecordSet::RowKindOf(const TFieldDesc *field, int kind, bool utf8) {
  switch (TReadKind(kind)) {
  case rkText:
    return utf8 ? 5 : 0;
  case rkDecimal:
    return 6;
  case rkOther:
  case rkOtherNotNull:
    switch (field->DataType) {
    case dtInt32:
      return 1;
    case dtInt64:
    case dtUInt64:
      return 2;
    case dtDouble:
    case dtCurrency:
      return 3;
    case dtDate:
    case dtTime:
    case dtDateTime:
      return 4;
    default:
      return 0;
    }
  default:
    return 0;
  }
}

void TAdoNetRecordSet::PutRowNumber(TFieldDesc *field, uint8_t *dest, int32_t kind, int64_t value) {
  switch (kind) {
  case 1:
    Store<int32_t>(dest, int32_t(value));
    break;
  case 2:
    Store<int64_t>(dest, value);
    break;
  case 3: {
    double d;
    std::memcpy(&d, &value, sizeof d);
    Store<double>(dest, d);
    break;
  }
  default:
    Store<double>(dest, TicksToDateTime(value));
    break;
  }
  (void)field;
}

int32_t TAdoNetRecordSet::ReadUtf8(IAdoNetDataReader &reader, int32_t position, bool decimal) {
  if (FText8.size() < 256)
    FText8.resize(256);
  int32_t n = reader.GetFieldUtf8(position, reinterpret_cast<uint8_t *>(FText8.data()), int32_t(FText8.size()),
                                  decimal);
  if (n >= 0 && size_t(n) > FText8.size()) {
    FText8.resize(size_t(n));
    n = reader.GetFieldUtf8(position, reinterpret_cast<uint8_t *>(FText8.data()), n, decimal);
    if (n >= 0 && size_t(n) > FText8.size())
      return -2; // the value changed between the two calls; the other getters answer
  }
  return n;
}

int TAdoNetRecordSet::PutUtf8TextValue(IAdoNetDataReader &reader, int32_t position, TFieldDesc *field,
                                       uint8_t *rec, uint8_t *dest, uint8_t *lenDest) {
  const size_t limit = field->Length > 0 ? size_t(field->Length) : SIZE_MAX;
  if (field->DataType == dtString) {
    // Text of at most `limit` bytes has at most `limit` characters, so text that fits the slot that
    // way goes straight into it, uncut.
    const size_t room = size_t(std::max(field->Size - 3, 0));
    const int32_t direct = int32_t(std::min({room, limit, size_t(INT32_MAX)}));
    const int32_t n = reader.GetFieldUtf8(position, dest, direct);
    if (n < 0)
      return n == -1 ? 0 : -1;
    if (n <= direct) {
      dest[n] = 0;
      StorePrefix(lenDest, size_t(n));
      return 1;
    }
  }
  const int32_t n = ReadUtf8(reader, position);
  if (n < 0)
    return n == -1 ? 0 : -1;
  PutUtf8Text(field, rec, dest, lenDest, std::string_view(FText8.data(), size_t(n)));
  return 1;
}

void TAdoNetRecordSet::PutUtf8Text(TFieldDesc *field, uint8_t *rec, uint8_t *dest, uint8_t *lenDest,
                                   std::string_view text) {
  const size_t limit = ReadLimit(field);
  switch (field->DataType) {
  case dtString:
  case dtHeapString: {
    // Cut by characters to the declared length, then to what the slot or length prefix holds.
    StoreUtf8(field, dest, lenDest,
              text.substr(0, limit == SIZE_MAX ? text.size() : Utf8CutUnits(text, limit)));
    return;
  }
  default:
    Utf8ToUtf16Into(text, FText16);
    PutTextValue(field, rec, dest, lenDest, FText16);
    return;
  }
}

void TAdoNetRecordSet::StoreUtf8(TFieldDesc *field, uint8_t *dest, uint8_t *lenDest, std::string_view utf8) {
  const size_t room = field->DataType == dtHeapString ? 65535 : size_t(std::max(field->Size - 3, 0));
  if (WholeValues && field->DataType == dtHeapString && utf8.size() > room)
    RaiseTooLong(field);
  const size_t n = Utf8Cut(utf8, room);
  if (field->DataType == dtHeapString) {
    Store<char *>(dest, StringHeap->NewStr(utf8.data(), int32_t(n)));
  } else {
    std::memcpy(dest, utf8.data(), n);
    dest[n] = 0;
  }
  StorePrefix(lenDest, n);
}

void TAdoNetRecordSet::PutDecimalValue(TFieldDesc *field, uint8_t *dest, const std::u16string &text) {
  PutDecimalValue(field, dest, Utf16ToUtf8Into(text, FText8, text.size()));
}

void TAdoNetRecordSet::PutDecimalValue(TFieldDesc *field, uint8_t *dest, std::string_view text) {
  std::string value = ReplaceDecimalSeparator(std::string(text), DefaultFormatSettings().DecimalSeparator);
  if (field->DataType == dtBCD) {
    // From the engine's exact decimal text, not a double, so no digit is lost.
    Currency c;
    if (!TryStrToCurr(value, c))
      throw EConvertError("'" + value + "' is not a valid BCD value");
    Store<int64_t>(dest, c.Value);
    return;
  }
  if (value.size() > 255)
    value.resize(255);
  const TBcd bcd = StrToBcd(value);
  std::memcpy(dest, &bcd, sizeof(bcd));
}

void TAdoNetRecordSet::PutBytesValue(TFieldDesc *field, uint8_t *rec, uint8_t *dest, uint8_t *lenDest,
                                     const TBytes &bytes) {
  if (field->DataType == dtBlob) {
    GetBlob(field, rec)->SetAsBytes(bytes);
    return;
  }
  const bool heap = field->DataType == dtHeapVarBytes;
  if (heap && WholeValues && bytes.Length() > 0xFFFF)
    RaiseTooLong(field);
  const size_t n = std::min<size_t>(bytes.Length(), heap ? 0xFFFF : field->Length);
  if (heap) {
    void *copy = StringHeap->AllocStr(int32_t(n));
    if (n)
      std::memcpy(copy, bytes.data(), n);
    Store<void *>(dest, copy);
  } else if (n) {
    std::memcpy(dest, bytes.data(), n);
  }
  StorePrefix(lenDest, n);
}

void TAdoNetRecordSet::ReadFieldValue(IAdoNetDataRecord &record, int32_t position, TFieldDesc *field,
                                      uint8_t *dest, uint8_t *lenDest) {
  uint8_t *rec = dest - field->DataOffset;
  switch (ValueKindOf(field->DataType)) {
  case rkText:
    PutTextValue(field, rec, dest, lenDest, record.GetFieldAsString(position));
    return;
  case rkDecimal:
    PutDecimalValue(field, dest, record.GetFieldAsDecimal(position));
    return;
  case rkBytes:
    if (field->DataType == dtBlob)
      ReadBytesField(record, position, GetBlob(field, rec));
    else
      PutBytesValue(field, rec, dest, lenDest, record.GetFieldAsBytes(position));
    return;
  default:
    break;
  }
  switch (field->DataType) {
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
  default:
    throw Exception(SAdoNetUnsupportedDataType);
  }
}

} // namespace bigcommerce
