// The provider record set's data-type mapping: finding the rule of a field, installing on-demand
// converters on the descriptors, converting values on read and write through the converter registry,
// and the mapping error that names the field (see record_set.h).
#include <algorithm>
#include <cstring>

#include "conversion/converter_manager.h"
#include "conversion/db_type_infos.h"
#include "conversion/map_rules.h"
#include "dataaccess/connection.h"
#include "dataaccess/record_set.h"
#include "datamodel/sql_timestamp.h"
#include "foundation/byte_conversion.h"
#include "rtl/format.h"
#include "rtl/format_settings.h"
#include "rtl/scope_guard.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// Applies map rules to record-set fields. FindRule looks for a rule by field name in the record
// set's own rules and then the connection's, and only then by database type alone in the same
// order. FindMapRule drops a rule the field already satisfies; otherwise it asks the converter
// manager for an on-demand converter. InitFieldMapping stores the rule, converter, mapped length
// and scale on each descriptor, and GetFieldData, PutFieldData and GetMappedFieldBuf run that
// converter through the shared ConvertInfo, moving date and time values through a separate buffer.
// The smart-fetch checks compare received descriptors with the source ones and copy column numbers
// across.
bool IsDateTimeType(uint16_t dataType) {
  return dataType == dtDate || dataType == dtTime || dataType == dtDateTime;
}

// Callers reach this only after IsDateTimeType, so dfMSecs stands for dtDateTime.
TDateFormat DateFormatOf(uint16_t dataType) {
  return dataType == dtDate ? dfDate : dataType == dtTime ? dfTime : dfMSecs;
}

// Frees a separate date/time value on every path.
struct TSeparateValue {
  void *Value = nullptr;
  void *Slot = nullptr;
  // Value is freed only when it differs from Slot. AllocDateTimeBuffer returns the caller's own
  // pointer for non-date types, and that pointer must not be freed.
  ~TSeparateValue() {
    if (Value != Slot)
      Marshal::FreeMemory(Value);
  }
};

// The first rule for the database type alone: a rule that names a field applies to that field only.
TCRMapRule *FindTypeRule(const TCRMapRules *rules, uint16_t dbType, int32_t dbLength, int32_t dbScale) {
  // A missing rule list yields no rule.
  if (!rules)
    return nullptr;
  for (int i = 0; i < rules->Count(); ++i) {
    TCRMapRule *rule = rules->GetItem(i);
    // Rules with DBType 0 are skipped as well as field-named ones.
    if (rule->FieldName.empty() && rule->DBType != 0 &&
        TCRMapRules::RuleMatches(*rule, dbType, dbLength, dbScale))
      return rule;
  }
  return nullptr;
}

TCRMapRules *ConnectionRules(TCRCommand *command) {
  // Yields null when there is no command or it has no connection.
  TCRConnection *connection = command ? command->GetConnection() : nullptr;
  return connection ? connection->GetMapRules() : nullptr;
}
} // namespace

// --- rule search ---------------------------------------------------------------------------------------

TCRMapRule *TCRRecordSet::FindRule(const std::string &name, uint16_t dbType, int32_t dbLength,
                                   int32_t dbScale) {
  TCRMapRules *own = MapRules.get();
  TCRMapRules *shared = ConnectionRules(Command);
  TCRMapRule *rule = nullptr;
  // All field-name lookups run before any type lookup. So a field rule in the connection's list
  // beats a type rule in the record set's own list, and an unnamed field is matched by type only.
  if (!name.empty()) {
    if (own)
      rule = own->FindFieldRule(name, dbType, dbLength, dbScale);
    if (!rule && shared)
      rule = shared->FindFieldRule(name, dbType, dbLength, dbScale);
  }
  if (!rule)
    rule = FindTypeRule(own, dbType, dbLength, dbScale);
  if (!rule)
    rule = FindTypeRule(shared, dbType, dbLength, dbScale);
  return rule;
}

TCRMapRule *TCRRecordSet::FindRuleForField(TCRFieldDesc *field) {
  return FindRule(field->Name, field->DBType, field->DBLength, field->DBScale);
}

bool TCRRecordSet::IsCompatibleFieldType(uint16_t sourceType, uint16_t destType) {
  if (destType == dtString)
    return sourceType == dtString || sourceType == dtHeapString;
  if (destType == dtWideString)
    return sourceType == dtWideString || sourceType == dtHeapWideString;
  return sourceType == destType;
}

TOnDemandConverter *TCRRecordSet::FindMapRule(const std::string &name, uint16_t dataType, uint16_t dbType,
                                              int32_t dbLength, int32_t dbScale, TCRMapRule *&rule) {
  rule = FindRule(name, dbType, dbLength, dbScale);
  if (!rule)
    return nullptr;
  // The rule asks for nothing the column lacks: a compatible type, with a length and scale of -1
  // or equal to the database ones. The rule is then cleared, so callers see no rule and no
  // converter.
  if (IsCompatibleFieldType(dataType, rule->FieldType) &&
      (rule->FieldLength == -1 || rule->FieldLength == dbLength) &&
      (rule->FieldScale == -1 || rule->FieldScale == dbScale)) {
    rule = nullptr;
    return nullptr;
  }
  // Variable-length byte types are looked up as their fixed counterparts.
  const uint16_t source = dataType == dtVarBytes       ? dtBytes
                          : dataType == dtHeapVarBytes ? dtHeapBytes
                                                       : dataType;
  // The converter comes from the record set's own list even when the rule came from the
  // connection's.
  return MapRules->GetConverterManager()->FindOnDemandConverter(source, rule->FieldType);
}

TOnDemandConverter *TCRRecordSet::GetFieldMapRule(TCRFieldDesc *field, TCRMapRule *&rule) {
  return FindMapRule(field->Name, field->DataType, field->DBType, field->DBLength, field->DBScale, rule);
}

TFetchConverter *TCRRecordSet::GetFetchConverter(const std::string &name, uint16_t dbType, int32_t dbLength,
                                                 int32_t dbScale) {
  // Encrypted fields never get a fetch converter.
  if (IsEncryptedField(name))
    return nullptr;
  TCRMapRule *rule = FindRule(name, dbType, dbLength, dbScale);
  if (!rule)
    return nullptr;
  // The lookup is keyed by the database type, length and scale, not by the field's data type.
  return MapRules->GetConverterManager()->FindFetchConverter(dbType, dbLength, dbScale, rule->FieldType);
}

// --- installing converters -------------------------------------------------------------------------------

namespace {

bool IsTextDataType(uint16_t dataType) {
  switch (dataType) {
  case dtString:
  case dtFixedString:
  case dtHeapString:
  case dtWideString:
  case dtFixedWideString:
  case dtHeapWideString:
  case dtMemo:
  case dtWideMemo:
    return true;
  default:
    return false;
  }
}

} // namespace

void TCRRecordSet::InitFieldMapping() {
  // The base descriptors are built first. When the early return below is taken, the descriptors
  // are left without any mapping reset.
  TMemData::InternalInitFieldDescs();
  TCRMapRules *shared = ConnectionRules(Command);
  if (!MapRules || !MapRules->Enabled || (MapRules->Count() == 0 && (!shared || shared->Count() == 0)))
    return;
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    auto *fd = dynamic_cast<TCRFieldDesc *>((*FieldDescs)[i]);
    if (!fd)
      continue;
    // Cleared for each field, so a field that no longer matches a rule keeps no stale converter.
    fd->MapRule = nullptr;
    fd->Converter = nullptr;
    TCRMapRule *rule = nullptr;
    TOnDemandConverter *converter = GetFieldMapRule(fd, rule);
    // No rule, or a rule the column already satisfies: the field stays unmapped.
    if (!rule)
      continue;
    // An equal type is enough for most types. Sized types also need the rule length to be -1 or
    // equal to the field's length, and BCD types need the scale to match as well.
    bool exact = fd->DataType == rule->FieldType;
    switch (fd->DataType) {
    case dtString:
    case dtHeapString:
    case dtWideString:
    case dtHeapWideString:
    case dtBytes:
    case dtVarBytes:
    case dtHeapVarBytes:
      exact = exact && (rule->FieldLength == -1 || rule->FieldLength == fd->Length);
      break;
    case dtBCD:
    case dtFmtBCD:
      exact = exact && (rule->FieldLength == -1 || rule->FieldLength == fd->Length) &&
              (rule->FieldScale == -1 || rule->FieldScale == fd->Scale);
      break;
    default:
      break;
    }
    // A cast of text to text without a length keeps the column as it is, so no value is cut to the
    // converter's default length.
    if (rule->FieldLength == -1 && IsTextDataType(fd->DataType) && IsTextDataType(rule->FieldType))
      exact = true;
    // An exact rule needs no conversion.
    if (exact)
      continue;
    // The rule is kept even without a converter, but GetFieldData and PutFieldData then take the
    // plain path, since Converter stays null.
    fd->MapRule = rule;
    if (!converter)
      continue;
    fd->Converter = converter;
    fd->MapIsLengthPrefixed = IsLengthPrefixedDataType(converter->DestType);
    // An explicit rule length wins, then the converter's length function. Without either, a
    // length-prefixed destination gets 32, whatever the field's length, and any other gets the
    // field's length. For example, a rule length of 50 gives 50, while -1 with no function and a
    // prefixed destination gives 32.
    if (rule->FieldLength >= 0)
      fd->MapLength = rule->FieldLength;
    else if (converter->CalcLengthFunc)
      fd->MapLength = converter->CalcLengthFunc(fd->Length);
    else
      fd->MapLength = fd->MapIsLengthPrefixed ? 32 : fd->Length;
    // The scale is chosen in the same order: the rule, then the converter's function, then the
    // field's own scale.
    if (rule->FieldScale >= 0)
      fd->MapScale = rule->FieldScale;
    else if (converter->CalcScaleFunc)
      fd->MapScale = converter->CalcScaleFunc(fd->Scale);
    else
      fd->MapScale = fd->Scale;
  }
}

// --- date and time slots
// ------------------------------------------------------------------------------------

void *TCRRecordSet::AllocDateTimeBuffer(void *buf, uint16_t dataType, bool hasParent, bool fill) {
  if (!IsDateTimeType(dataType))
    return buf;
  // Eight bytes for a date-time value, four for a date or a time, zeroed. Only the reading
  // direction fills it from the record; the writing direction fills it in the conversion and
  // copies it back with ReadDateTimeBuffer.
  void *value = Marshal::AllocMemory(dataType == dtDateTime ? 8 : 4);
  std::memset(value, 0, dataType == dtDateTime ? 8 : 4);
  if (fill)
    GetDateFromBuf(buf, value, hasParent, DateFormatOf(dataType));
  return value;
}

void TCRRecordSet::ReadDateTimeBuffer(void *value, void *buf, uint16_t dataType, bool hasParent) {
  // Writes the separate value back into the record buffer in the type's date format.
  if (IsDateTimeType(dataType))
    PutDateToBuf(buf, value, hasParent, DateFormatOf(dataType));
}

// --- converting values
// ---------------------------------------------------------------------------------------

void TCRRecordSet::RaiseMappingError(TCRFieldDesc *field, TConvertStatus status, const void *value,
                                     uint16_t len, uint16_t dataType) {
  std::string text;
  // The timestamp is copied out of the value's bytes, so value must hold at least
  // sizeof(TSQLTimeStamp) bytes.
  if (dataType == dtSQLTimeStamp || dataType == dtSQLTimeStampOffset) {
    // A timestamp is written by the rule's format (an offset timestamp by its local fields).
    TSQLTimeStamp ts;
    std::memcpy(&ts, value, sizeof ts);
    // A field without a rule formats with an empty format.
    text = SQLTimeStampToStr(field->MapRule ? field->MapRule->Format : std::string(), ts);
  } else {
    Variant v;
    // Other types are turned into text through a Variant, using the field's sub-type and layout
    // flags.
    GetDataAsVariant(value, len, dataType, field->SubDataType, field->HasParent, field->Fixed, v, false);
    text = VarToStr(v);
  }
  // The value goes in as an argument, so a '%' in the field name or the value cannot act as a format
  // directive.
  const std::string message = Format(ConvertStatusMessages[status], {text});
  // The exception message is "Field: ", the field name, a CRLF and the status message.
  throw EDataMappingError("Field: " + field->Name + "\r\n" + message);
}

void TCRRecordSet::GetFieldData(TFieldDesc *field, void *src, uint16_t &dataLen, void *dest,
                                bool needConvert) {
  auto *fd = dynamic_cast<TCRFieldDesc *>(field);
  // Falls back to the base read when no conversion is asked for, when the descriptor is not a
  // TCRFieldDesc, or when it has no converter.
  if (!needConvert || !fd || !fd->Converter) {
    TMemData::GetFieldData(field, src, dataLen, dest, needConvert);
    return;
  }
  // Date and time values are read out of the record into a separate buffer first. The guard frees
  // that buffer on return or throw.
  TSeparateValue source{AllocDateTimeBuffer(src, fd->DataType, fd->HasParent, true), src};
  // Every call overwrites the record set's single ConvertInfo member.
  TConvertInfo &info = ConvertInfo;
  info.StringHeap = StringHeap;
  info.Source = source.Value;
  info.SourceOffset = 0;
  // A length-prefixed field converts the length actually stored; others convert their full
  // declared length.
  info.SourceLength = fd->IsLengthPrefixed ? dataLen : fd->Length;
  info.SourceScale = fd->Scale;
  info.Dest = dest;
  info.DestOffset = 0;
  info.DestLength = fd->GetLength();
  info.DestScale = fd->MapScale;
  info.IgnoreConvertErrors = fd->MapRule && fd->MapRule->IgnoreErrors;
  info.Format = fd->MapRule ? fd->MapRule->Format : std::string();
  info.FormatSettings = &DefaultFormatSettings();
  const TConvertStatus status = fd->Converter->GetDataProc(info);
  // With IgnoreErrors set, a failed conversion returns as if it succeeded. The reported length is
  // the converter's output length for a length-prefixed mapped type, and 0 otherwise.
  if (status == csSuccess || info.IgnoreConvertErrors) {
    dataLen = fd->MapIsLengthPrefixed ? uint16_t(info.DestLength) : 0;
    return;
  }
  // dataLen is zeroed before the throw. The error text is built from the raw source in the field's
  // own type, using the length that was stored.
  const uint16_t storedLen = dataLen;
  dataLen = 0;
  RaiseMappingError(fd, status, src, storedLen, fd->DataType);
}

void TCRRecordSet::PutFieldData(TFieldDesc *field, uint8_t *dest, void *destLen, const void *src,
                                uint16_t len, bool needConvert, bool keepPrecision) {
  auto *fd = dynamic_cast<TCRFieldDesc *>(field);
  // Same fallback as GetFieldData.
  if (!needConvert || !fd || !fd->Converter) {
    TMemData::PutFieldData(field, dest, destLen, src, len, needConvert, keepPrecision);
    return;
  }
  // Writing runs the other way: the source is in the mapped form and the destination is the
  // field's native form. A date destination is allocated zeroed and is not filled from the record.
  TSeparateValue target{AllocDateTimeBuffer(dest, fd->DataType, fd->HasParent, false), dest};
  TConvertInfo &info = ConvertInfo;
  info.StringHeap = StringHeap;
  info.Source = const_cast<void *>(src);
  info.SourceOffset = 0;
  info.SourceLength = fd->MapIsLengthPrefixed ? len : fd->GetLength();
  info.SourceScale = fd->MapScale;
  info.Dest = target.Value;
  info.DestOffset = 0;
  info.DestLength = fd->Length;
  info.DestScale = fd->Scale;
  info.IgnoreConvertErrors = fd->MapRule && fd->MapRule->IgnoreErrors;
  info.Format = fd->MapRule ? fd->MapRule->Format : std::string();
  info.FormatSettings = &DefaultFormatSettings();
  const TConvertStatus status = fd->Converter->PutDataProc(info);
  // Whether the stored length is written depends on the field's own type, not the mapped one.
  const bool prefixed = IsLengthPrefixedDataType(fd->DataType);
  if (status != csSuccess && !info.IgnoreConvertErrors) {
    // On failure the two-byte length is zeroed. The error uses the converter's destination type
    // because src holds the mapped value.
    if (prefixed && destLen)
      std::memset(destLen, 0, 2);
    RaiseMappingError(fd, status, src, len, fd->Converter->DestType);
  }
  // On success the converter's output length is stored as 16 bits.
  if (prefixed && destLen) {
    const uint16_t n = uint16_t(info.DestLength);
    std::memcpy(destLen, &n, 2);
  }
  // On a throw this copy is skipped and the guard frees the separate date value.
  ReadDateTimeBuffer(target.Value, dest, fd->DataType, fd->HasParent);
}

void TCRRecordSet::GetMappedFieldBuf(TFieldDesc *field, void *&buf, uint16_t &len, uint16_t &dataType,
                                     bool &hasParent, bool &fixed, bool &nativeBuffer) {
  auto *fd = dynamic_cast<TCRFieldDesc *>(field);
  // Without a converter, all the outputs are left unchanged.
  if (!fd || !fd->Converter)
    return;
  const uint16_t mapped = fd->Converter->DestType;
  dataType = mapped;
  const int32_t size = GetFieldDataSize(mapped, uint16_t(fd->GetLength()));
  // At least eight bytes, zeroed, so a small mapped size still has room for a date-time value.
  void *result = Marshal::AllocMemory(size_t(std::max(size, 8)));
  std::memset(result, 0, size_t(std::max(size, 8)));
  // Frees the buffer if the conversion throws.
  auto discard = Finally([&] { Marshal::FreeMemory(result); });
  // A date-type mapped value is converted into a separate date buffer and then written into result
  // without a parent.
  if (IsDateTimeType(mapped)) {
    TSeparateValue value{AllocDateTimeBuffer(result, mapped, false, false), result};
    // needConvert is true, so GetFieldData runs the field's converter, and len receives the
    // converted length.
    GetFieldData(fd, buf, len, value.Value, true);
    ReadDateTimeBuffer(value.Value, result, mapped, false);
  } else {
    GetFieldData(fd, buf, len, result, true);
  }
  discard.Dismiss(); // the caller owns the buffer from here
  buf = result;
  // The outputs now describe a plain, unparented buffer in the mapped type.
  nativeBuffer = false;
  hasParent = false;
  fixed = false;
}

// --- smart-fetch descriptor checks
// ----------------------------------------------------------------------------

namespace {
constexpr const char *SFieldsDoNotCorrespond =
    "Fields of received result set do not correspond to fields of source dataset";

bool SameName(const std::string &a, const std::string &b, bool caseSensitive) {
  // Case-insensitive comparison upper-cases both names with AnsiUpperCase.
  return caseSensitive ? a == b : AnsiUpperCase(a) == AnsiUpperCase(b);
}

// A received column describes a source field when the database type, length, scale, data type and
// actual name agree; its column number then becomes the source field's.
void MatchReceivedField(const TCRFieldDesc &received, TCRFieldDesc &source, bool caseSensitive) {
  if (received.DBType != source.DBType || received.DBLength != source.DBLength ||
      received.DBScale != source.DBScale || received.DataType != source.DataType ||
      !SameName(received.ActualName, source.ActualName, caseSensitive))
    throw ESmartFetchError(SFieldsDoNotCorrespond);
  // The column number is copied only after all five checks pass; a mismatch throws before the
  // source descriptor changes.
  source.ActualFieldNo = received.ActualFieldNo;
}
} // namespace

void TCRRecordSet::SmartFetchMapFields(TFieldDescs &received, TFieldDescs &source) {
  // An empty result has no key columns at all.
  if (received.Count() == 0)
    throw ESmartFetchError("Key fields not found");
  for (int j = 0; j < source.Count(); ++j) {
    auto *s = dynamic_cast<TCRFieldDesc *>(source[j]);
    if (!s)
      continue;
    // Every source field loses its key flags. Calculated fields keep their column number, and all
    // others lose it until a received column claims them.
    s->InKeyOnlyResult = false;
    s->IsSmartKey = false;
    if (s->FieldDescKind != fdkCalculated)
      s->ActualFieldNo = -1;
  }
  for (int i = 0; i < received.Count(); ++i) {
    auto *r = dynamic_cast<TCRFieldDesc *>(received[i]);
    auto *s = dynamic_cast<TCRFieldDesc *>(source.FindField(received[i]->Name));
    // A hidden received column with table information is skipped unless the source field of that
    // name belongs to the same table, by a case-insensitive table name.
    if (r && r->Hidden && r->TableInfo &&
        !(s && s->TableInfo && SameName(s->TableInfo->GetTableName(), r->TableInfo->GetTableName(), false)))
      continue;
    // Any other received column must be a TCRFieldDesc with a source field of the same name.
    if (!r || !s)
      throw ESmartFetchError("Key fields not found");
    MatchReceivedField(*r, *s, FieldNamesCaseSensitive());
    s->InKeyOnlyResult = true;
    // A field is a smart key only when key fields were named explicitly.
    s->IsSmartKey = !SmartFetchKeyFields.empty();
  }
}

void TCRRecordSet::SmartFetchMapKeyFields(TFieldDescs &received, TFieldDescs &source) {
  // The match is by position, so more received columns than source fields cannot correspond.
  if (received.Count() > source.Count())
    throw ESmartFetchError(SFieldsDoNotCorrespond);
  for (int i = 0; i < source.Count(); ++i) {
    auto *s = dynamic_cast<TCRFieldDesc *>(source[i]);
    if (i >= received.Count()) {
      // Source fields past the end of the result may only be non-data kinds.
      if (source[i]->FieldDescKind == fdkData)
        throw ESmartFetchError(SFieldsDoNotCorrespond);
      continue;
    }
    auto *r = dynamic_cast<TCRFieldDesc *>(received[i]);
    // Descriptors that are not TCRFieldDesc cannot be compared.
    if (!s || !r)
      throw ESmartFetchError(SFieldsDoNotCorrespond);
    MatchReceivedField(*r, *s, FieldNamesCaseSensitive());
  }
}

} // namespace bigcommerce
