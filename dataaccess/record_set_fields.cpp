// The provider record set's field descriptors: building them after an execution, the record layout
// with its extra areas, changed bits, the updating table, key and collected fields, the origins of
// fields in the statement's tables, and the property ids (see record_set.h).
#include <cstring>
#include <string>

#include "dataaccess/connection.h"
#include "dataaccess/record_set.h"
#include "foundation/string_helpers.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// Builds the provider record set's field descriptors according to the smart-fetch state, and lays
// each record out as the store's data and indicators followed by changed-field bits, encryption
// bits and smart-fetch slots. It also finds which statement table each field comes from.
// RequestFieldsInfo resolves the updating table, derives field origins and then finds the identity
// field, which feeds the key and data field lists. Those lists are kept in two cache slots each.
// Property access tries a table of member-bound rows first, then a switch for properties with side
// effects.
[[noreturn]] void RaiseInternalError(const char *operation, const char *item, int value) {
  throw Exception(
      Format("Internal error in %s.\r\nInvalid %s: %s", {operation, item, std::to_string(value)}));
}

// One bit per item, rounded up: 9 bits take 2 bytes, and zero or fewer take none.
int32_t BitmapBytes(int32_t bits) {
  return bits > 0 ? (bits - 1) / 8 + 1 : 0;
}
} // namespace

// --- descriptors and layout ------------------------------------------------------------------------------

void TCRRecordSet::CheckFieldDescs() {
  // Meta-info fetches also fill field origins, through the hook with empty object and column lists
  // when one is set, else by parsing the statement without a callback; key-only and data-by-key
  // fetches take the smart path, and any other state is an internal error.
  switch (SmartFetchState) {
  case sfNone:
    InitFields();
    break;
  case sfMetaInfo:
    KeyOnlyMapped = false;
    InitFields();
    if (FillFieldOriginsHook) {
      TSQLObjectsInfo objects;
      TCRColumnsInfo columns;
      FillFieldOriginsHook(objects, columns);
    } else {
      DeriveFieldOrigins(nullptr);
    }
    break;
  case sfKeyOnly:
  case sfDataByKey:
    CheckSmartFieldDescs();
    break;
  default:
    RaiseInternalError("TCRRecordSet.CheckFieldDescs", "FSmartFetchState", SmartFetchState);
  }
}

void TCRRecordSet::ClearFields() {
  // The identity and first-key pointers and both caches are dropped before the base class clears
  // the descriptors they point into.
  IdentityField = nullptr;
  FirstKeyField = nullptr;
  InvalidateKeyCaches();
  TMemData::ClearFields();
  FieldDescsInvalid = false;
}

// Example: 20 bytes of data and indicators, 10 tracked fields and 3 encrypted fields put changed
// bits at 20 (2 bytes) and encryption bits at 22 (1 byte); with smart fetch the status byte lands
// at 23, the ref index at 24 and the item at 28, ending at 36, while without it 23 is rounded up
// to an even 24.
void TCRRecordSet::InitRecordSize() {
  // The data slots and null indicators are the record store's layout; the extra areas follow them.
  TMemData::InitRecordSize();
  int32_t pos = DataSize + GetIndicatorSize();
  ChangedFlagsOffset = pos;
  if (TrackChangedFields)
    pos += BitmapBytes(FieldDescs->Count());
  int32_t encrypted = 0;
  for (int i = 0; i < FieldDescs->Count(); ++i)
    if (auto *fd = dynamic_cast<TCRFieldDesc *>((*FieldDescs)[i]); fd && fd->DecryptValue)
      ++encrypted;
  // Counted by DecryptValue, so this matches the bit numbering from InitEncryptedFields and takes
  // no bytes when nothing is encrypted.
  EncryptionFlagsOffset = pos;
  pos += BitmapBytes(encrypted);
  const bool smart = SmartFetchState != sfNone;
  SmartStatusOffset = pos;
  pos += smart ? 1 : 0;
  SmartRefIndexOffset = pos;
  pos += smart ? 4 : 0;
  SmartItemOffset = pos;
  pos += smart ? 8 : 0;
  RecordSize = pos + (pos & 1);
}

// Field number n owns bit n - 1, so field 11 reads bit 2 of the second byte; a field numbered 0
// never reports a change.
bool TCRRecordSet::GetChanged(TFieldDesc *field, void *recBuf) {
  if (!TrackChangedFields || field->FieldNo == 0)
    return false;
  const int bit = field->FieldNo - 1;
  return (static_cast<uint8_t *>(recBuf)[ChangedFlagsOffset + bit / 8] >> (bit % 8)) & 1;
}

void TCRRecordSet::SetChanged(TFieldDesc *field, void *recBuf, bool value) {
  if (!TrackChangedFields || field->FieldNo == 0)
    return;
  const int bit = field->FieldNo - 1;
  uint8_t &byte = static_cast<uint8_t *>(recBuf)[ChangedFlagsOffset + bit / 8];
  byte = value ? uint8_t(byte | (1u << (bit % 8))) : uint8_t(byte & ~(1u << (bit % 8)));
}

// A new record starts with no changed bits and, under smart fetch, status fsFetched and a ref
// index of -1; the item slot is not set here.
void TCRRecordSet::InitRecord(void *recBuf) {
  TMemData::InitRecord(recBuf);
  auto *rec = static_cast<uint8_t *>(recBuf);
  if (TrackChangedFields)
    std::memset(rec + ChangedFlagsOffset, 0, size_t(BitmapBytes(FieldDescs->Count())));
  if (SmartFetchState != sfNone) {
    rec[SmartStatusOffset] = fsFetched;
    const int32_t none = -1;
    std::memcpy(rec + SmartRefIndexOffset, &none, sizeof none);
  }
}

// --- updating table and key fields ------------------------------------------------------------------------

void TCRRecordSet::InvalidateKeyCaches() {
  for (int i = 0; i < 2; ++i) {
    KeyFieldDescsCacheValid[i] = false;
    CollectedFieldsCacheValid[i] = false;
    KeyFieldDescsCache[i].clear();
    CollectedFieldsCache[i].clear();
  }
}

TCRTableInfo *TCRRecordSet::GetUpdatingTableInfo() const {
  if (!TablesInfo || TablesInfo->GetCount() == 0 || UpdatingTableIndex < 0)
    return nullptr;
  return TablesInfo->GetItem(UpdatingTableIndex);
}

// With no parsed tables, a named table is added as entry 0 and flagged as added. With tables, an
// empty name means the first one, and a name is tried by table name, then alias, then
// FindTableIndex, raising an error if all fail.
void TCRRecordSet::ResolveUpdatingTable() {
  const std::string name =
      UpdatingTable.empty() ? std::string() : Command->GetSQLInfo()->NormalizeName(UpdatingTable);
  UpdatingTableAdded = false;
  if (TablesInfo->GetCount() == 0) {
    if (name.empty()) {
      UpdatingTableIndex = -1;
    } else {
      TablesInfo->Add()->SetTableName(name);
      UpdatingTableIndex = 0;
      UpdatingTableAdded = true;
    }
    return;
  }
  if (name.empty()) {
    UpdatingTableIndex = 0;
    return;
  }
  int index = TablesInfo->IndexByName(name);
  if (index < 0)
    index = TablesInfo->IndexByAlias(name);
  if (index < 0)
    index = FindTableIndex(name);
  if (index < 0)
    throw Exception(Format("Wrong UpdatingTable value - table %s is unknown", {name}));
  UpdatingTableIndex = index;
}

// Runs once until UpdatingTable changes. The table is resolved first because origin derivation
// reads UpdatingTableAdded, and origins come before key detection because DetectKeyFields compares
// each field's TableInfo, which FillFieldOrigins sets.
void TCRRecordSet::RequestFieldsInfo() {
  if (UpdatingTableResolved)
    return;
  ResolveUpdatingTable();
  // The callback fills only the object list, leaving the columns as parsed.
  DeriveFieldOrigins([this](TSQLObjectsInfo &objects, TCRColumnsInfo &) { GetSQLObjectsInfo(objects); });
  DetectKeyFields();
  UpdatingTableResolved = true;
}

void TCRRecordSet::DetectKeyFields() {
  IdentityField = nullptr;
  TCRTableInfo *table = GetUpdatingTableInfo();
  if (!table)
    return;
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    auto *fd = dynamic_cast<TCRFieldDesc *>((*FieldDescs)[i]);
    // The first auto-increment data field of the updating table becomes the identity field; with
    // none, IdentityField stays null.
    if (fd && fd->FieldDescKind == fdkData && fd->IsAutoIncrement && fd->TableInfo == table) {
      IdentityField = fd;
      return;
    }
  }
}

// Splits on semicolons, trims, skips empty parts and looks each name up normalised; an unknown
// name raises only when raiseMissing is set. Results are appended without clearing fields.
void TCRRecordSet::ResolveFieldNames(const std::string &names, TFieldDescArray &fields, bool raiseMissing) {
  TSQLInfo *sqlInfo = Command->GetSQLInfo();
  for (const std::string &part : SplitString(names, ";")) {
    const std::string name = Trim(part);
    if (name.empty())
      continue;
    TFieldDesc *fd = FindField(sqlInfo->NormalizeName(name));
    if (!fd) {
      if (raiseMissing)
        throw Exception(Format("Field %s not found", {name}));
      continue;
    }
    fields.push_back(fd);
  }
}

void TCRRecordSet::FindFirstKeyField() {
  FirstKeyField = nullptr;
  if (KeyFields.empty())
    return;
  TFieldDescArray fields;
  ResolveFieldNames(KeyFields, fields, false);
  if (!fields.empty())
    FirstKeyField = dynamic_cast<TCRFieldDesc *>(fields.front());
}

void TCRRecordSet::GetKeyFieldDescs(TFieldDescArray &fields, bool) {
  fields.clear();
  TCRTableInfo *table = GetUpdatingTableInfo();
  if (!table)
    return;
  // Only an owner knows the key columns of a table; without its hook the table has none.
  if (!GetKeyFieldNames)
    return;
  std::vector<std::string> names;
  GetKeyFieldNames(names, table->GetTableName());
  std::string joined;
  for (const std::string &n : names)
    joined += n + ";";
  ResolveFieldNames(joined, fields, false);
}

void TCRRecordSet::GetCachedKeyFieldDescs(TFieldDescArray &fields, bool alt) {
  // The alternate slot is used only when it is requested and UseAltKeyFieldCache agrees.
  const int slot = alt && UseAltKeyFieldCache() ? 1 : 0;
  if (!KeyFieldDescsCacheValid[slot]) {
    TFieldDescArray found;
    // Explicit KeyFields win and must all exist; otherwise the identity field alone; otherwise the
    // owner's key columns of the updating table, with unknown names dropped.
    if (!KeyFields.empty())
      ResolveFieldNames(KeyFields, found, true);
    else if (IdentityField)
      found.push_back(IdentityField);
    else
      GetKeyFieldDescs(found, slot == 1);
    KeyFieldDescsCache[slot] = std::move(found);
    KeyFieldDescsCacheValid[slot] = true;
  }
  fields = KeyFieldDescsCache[slot];
}

void TCRRecordSet::CollectFieldDescs(TFieldDescArray &fields, bool allTables, bool includeReadOnly) {
  fields.clear();
  TCRTableInfo *table = GetUpdatingTableInfo();
  // Admits top-level data fields, from the updating table unless allTables is set, and, unless
  // includeReadOnly is set, only writable ones, with the identity field allowed only when
  // CanWriteIdentityField.
  auto passes = [&](TFieldDesc *f) {
    auto *fd = dynamic_cast<TCRFieldDesc *>(f);
    if (!fd || fd->FieldDescKind != fdkData || fd->HasParent)
      return false;
    if (!allTables && fd->TableInfo != table)
      return false;
    return includeReadOnly || (!fd->ReadOnly && (fd != IdentityField || CanWriteIdentityField()));
  };
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    TFieldDesc *fd = (*FieldDescs)[i];
    if (!fd->ParentField) {
      if (passes(fd))
        fields.push_back(fd);
      continue;
    }
    // A child field stands for its topmost parent, which is added once for each run of consecutive
    // entries that lead to it.
    TFieldDesc *root = fd;
    while (root->ParentField)
      root = root->ParentField;
    if ((fields.empty() || fields.back() != root) && passes(root))
      fields.push_back(root);
  }
}

void TCRRecordSet::GetCachedFieldDescs(TFieldDescArray &fields, bool allTables, bool includeReadOnly) {
  const int slot = allTables ? 1 : 0;
  if (!CollectedFieldsCacheValid[slot]) {
    CollectFieldDescs(CollectedFieldsCache[slot], allTables, includeReadOnly);
    CollectedFieldsCacheValid[slot] = true;
  }
  fields = CollectedFieldsCache[slot];
}

void TCRRecordSet::GetKeyAndDataFields(TKeyAndDataFields &pair, bool alt, bool includeReadOnly) {
  GetCachedKeyFieldDescs(pair.KeyFieldDescs, alt);
  // Data fields here are always limited to the updating table.
  GetCachedFieldDescs(pair.DataFieldDescs, false, includeReadOnly);
}

void TCRRecordSet::SetFieldsUpdatable() {
  TCRTableInfo *table = Source ? nullptr : GetUpdatingTableInfo();
  for (int i = 0; i < FieldDescs->Count(); ++i)
    if (auto *fd = dynamic_cast<TCRFieldDesc *>((*FieldDescs)[i]))
      fd->SetUpdatable(RestrictToUpdatingTable, table);
}

// --- field origins
// ------------------------------------------------------------------------------------------

void TCRRecordSet::DeriveFieldOrigins(const TFillFieldOriginsProc &callback) {
  // Nothing is derived when SQL origins are skipped or the statement has no parsed tables.
  if (SkipSQLFieldOrigins() || !TablesInfo || TablesInfo->GetCount() == 0)
    return;
  TSQLInfo *sqlInfo = Command->GetSQLInfo();
  TSQLObjectsInfo objects(size_t(TablesInfo->GetCount()));
  for (int i = 0; i < TablesInfo->GetCount(); ++i) {
    sqlInfo->ParseTableName(TablesInfo->GetItem(i)->GetTableName(), objects[size_t(i)]);
    TSQLObjectInfo &o = objects[size_t(i)];
    o.Name = sqlInfo->NormalizeName(o.Name);
    o.Schema = sqlInfo->NormalizeName(o.Schema);
    o.Catalog = sqlInfo->NormalizeName(o.Catalog);
  }
  TCRColumnsInfo columns;
  sqlInfo->ParseColumnsInfo(Command->GetFinalSQL(), columns);
  bool ambiguous = false;
  int defaultTable = -1, starCount = 0, firstStarTable = -1;
  for (int c = 0; c < columns.Count(); ++c) {
    TCRColumnInfo &col = *columns[c];
    // A qualified column is tied to the table whose alias, or whose name when it has no alias,
    // equals the qualifier; no match is tried when the updating table was added from the property.
    if (!col.Table.empty() && !UpdatingTableAdded) {
      for (int t = 0; t < TablesInfo->GetCount() && col.TableIndex < 0; ++t) {
        TCRTableInfo *ti = TablesInfo->GetItem(t);
        const std::string &alias = ti->GetTableAlias();
        const std::string key = sqlInfo->NormalizeName(alias.empty() ? ti->GetTableName() : alias);
        if (key == col.Table || (alias.empty() && objects[size_t(t)].Name == col.Table))
          col.TableIndex = t;
      }
    }
    col.Expr = UpperCase(col.Expr);
    // Every non-star column ends up with an alias: its name, or else its expression.
    if (col.Alias.empty() && col.Name != "*")
      col.Alias = col.Name.empty() ? col.Expr : col.Name;
    // An unqualified star, or stars from different tables, make origins ambiguous; for SELECT a.*,
    // b.* FROM a, b the second star differs from the first, and defaultTable becomes a's index.
    if (col.Name == "*") {
      ++starCount;
      if (col.Table.empty() || (starCount > 1 && col.TableIndex != firstStarTable))
        ambiguous = true;
      if (starCount == 1) {
        firstStarTable = col.TableIndex;
        defaultTable = (col.Table.empty() || UpdatingTableAdded) ? 0 : col.TableIndex;
      }
    } else if (!col.Name.empty() && col.Table.empty()) {
      if (sqlInfo->QuotesNeeded(col.Name) == false || sqlInfo->IsQuoted(col.Name))
        col.TableIndex = 0;
      else
        ambiguous = true;
    }
  }
  // Ambiguity counts only when ResolveAmbiguousOrigins is set or FieldOrigins is not foNone.
  ambiguous = ambiguous && (ResolveAmbiguousOrigins || FieldOrigins != foNone);
  if ((ambiguous || AlwaysRequestOrigins) && callback)
    callback(objects, columns);
  FillFieldOrigins(columns, ambiguous, defaultTable, starCount);
}

void TCRRecordSet::FillFieldOrigins(TCRColumnsInfo &columns, bool ambiguous, int defaultTable, int) {
  const bool mixed = Command->GetSQLInfo()->IdentCase() == icMixed;
  // Names compare case-insensitively only when IdentCase reports icMixed.
  auto same = [mixed](const std::string &a, const std::string &b) {
    return mixed ? AnsiUpperCase(a) == AnsiUpperCase(b) : a == b;
  };
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    auto *fd = dynamic_cast<TCRFieldDesc *>((*FieldDescs)[i]);
    if (!fd || fd->FieldDescKind != fdkData)
      continue;
    TCRColumnInfo *found = nullptr;
    for (int c = 0; c < columns.Count() && !found; ++c) {
      TCRColumnInfo *col = columns[c];
      // Each field takes the first unused column whose alias equals its actual name; when
      // ambiguous, only columns with a known table qualify.
      if (!col->Used && same(col->Alias, fd->ActualName) && (!ambiguous || col->TableIndex >= 0))
        found = col;
    }
    if (found) {
      // Only named columns are marked used, so repeated names go to successive columns, while an
      // expression column can match several fields.
      if (!found->Name.empty()) {
        found->Used = true;
        if (found->TableIndex >= 0)
          fd->TableInfo = TablesInfo->GetItem(found->TableIndex);
        else if (!ambiguous && found->Table.empty() && !fd->TableInfo)
          fd->TableInfo = TablesInfo->GetItem(0);
        // An aliased column maps the field back to the underlying column name.
        if (!found->Alias.empty())
          fd->ActualName = found->Name;
      }
      fd->Expression = found->Expr;
    } else if (!ambiguous && defaultTable >= 0 && !fd->TableInfo) {
      fd->TableInfo = TablesInfo->GetItem(defaultTable);
    }
  }
}

// --- properties
// ---------------------------------------------------------------------------------------------

bool TCRRecordSet::IsEncryptableDataType(uint16_t dataType) {
  // Character, wide, variable-byte, blob and memo types, inline or on the heap, are accepted;
  // InitEncryptedFields raises for any other type.
  switch (dataType) {
  case dtString:
  case dtHeapString:
  case dtWideString:
  case dtHeapWideString:
  case dtVarBytes:
  case dtHeapVarBytes:
  case dtBlob:
  case dtMemo:
  case dtWideMemo:
    return true;
  default:
    return false;
  }
}

// Each row binds a property id to an access direction and a member; SetProp and GetProp try these
// rows before their own switches.
std::span<const TPropRow<TCRRecordSet>> TCRRecordSet::PropTable() {
  using C = TCRRecordSet;
  static const TPropRow<C> rows[] = {
      {propLongStringFields, paSet, &C::LongStringFields},
      {propStringsInRecord, paSet, &C::StringsInRecord},
      {propQualifyKeyFields, paBoth, &C::QualifyKeyFields},
      {propFixFetchAll, paSet, &C::FixFetchAll},
      {propResolveAmbiguousOrigins, paBoth, &C::ResolveAmbiguousOrigins},
      {propAlwaysRequestOrigins, paBoth, &C::AlwaysRequestOrigins},
      {propId41, paSet},
      {propEncryptedFields, paSet, nullptr, nullptr, Variant(), &C::EncryptedFields},
      {propQualifyKeyFieldsAlt, paBoth, &C::QualifyKeyFieldsAlt},
      {propRestrictToUpdatingTable, paBoth, &C::RestrictToUpdatingTable},
      {propKeyFields, paGet, nullptr, nullptr, Variant(), &C::KeyFields},
      {propSmartFetchKeyFields, paSet, nullptr, nullptr, Variant(), &C::SmartFetchKeyFields},
      {propSmartFetchCompact, paSet, &C::SmartFetchCompact},
      {propTrackChangedFields, paBoth, &C::TrackChangedFields},
  };
  return rows;
}

bool TCRRecordSet::SetProp(int32_t prop, const Variant &value) {
  if (SetTableProp(PropTable(), *this, prop, value))
    return true;
  switch (prop) {
  case propUniDirectional:
    // Unidirectional access turns FetchAll off, and FetchAll cannot be switched on while it lasts.
    UniDirectional = value.AsBoolean();
    if (UniDirectional)
      FetchAll = false;
    break;
  case propFetchRows:
    // The fetch buffer is freed only when the row count changes, so setting 100 twice frees it
    // once.
    if (value.AsInteger() != FetchRows) {
      FreeFetchBuffer();
      FetchRows = value.AsInteger();
    }
    break;
  case propFetchAll:
    // With FixFetchAll set, the request is ignored.
    if (!FixFetchAll)
      FetchAll = value.AsBoolean() && !UniDirectional;
    break;
  case propIndexFieldNames:
    // The text is kept; a unidirectional set refuses it when it is parsed (now when open, else at open).
    SetIndexFieldNames(VarToStr(value));
    break;
  case propFieldOrigins:
    FieldOrigins = TFieldOrigins(value.AsInteger());
    break;
  case propKeyFields:
    // Only the key caches are dropped; the collected field caches stay.
    KeyFields = VarToStr(value);
    for (int i = 0; i < 2; ++i) {
      KeyFieldDescsCacheValid[i] = false;
      KeyFieldDescsCache[i].clear();
    }
    break;
  case propUpdatingTable:
    // A new updating table drops all cached key data and makes RequestFieldsInfo run again; an
    // open set re-resolves the table and identity field at once, without re-deriving origins.
    UpdatingTable = VarToStr(value);
    InvalidateKeyCaches();
    UpdatingTableIndex = -1;
    IdentityField = nullptr;
    UpdatingTableResolved = false;
    if (Active) {
      ResolveUpdatingTable();
      DetectKeyFields();
    }
    break;
  default:
    RaiseInvalidProp("TCRRecordSet.SetProp", prop);
  }
  return true;
}

bool TCRRecordSet::GetProp(int32_t prop, Variant &value) {
  if (GetTableProp(PropTable(), *this, prop, value))
    return true;
  switch (prop) {
  case propFetchAll:
    value = Variant(FetchAll);
    break;
  case propFieldOrigins:
    value = Variant(int32_t(FieldOrigins));
    break;
  default:
    RaiseInvalidProp("TCRRecordSet.GetProp", prop);
  }
  return true;
}

} // namespace bigcommerce
