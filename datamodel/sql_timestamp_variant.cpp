// Timestamp variant kinds: boxed values, their ordering and the conversions to and from variants.
#include "datamodel/sql_timestamp_variant.h"

#include <mutex>

#include "rtl/startup.h"

namespace bigcommerce {

namespace {

std::mutex TypesLock;
std::unique_ptr<TSQLTimeStampVariantType> TimeStampType;
std::unique_ptr<TSQLTimeStampOffsetVariantType> TimeStampOffsetType;

TVariantRelationship Relationship(int c) {
  return c < 0 ? vrLessThan : c > 0 ? vrGreaterThan : vrEqual;
}

BC_STARTUP(datamodel_sql_timestamp_variants, sbDataModel + 10, InitSQLTimeStampVariantTypes,
           FreeSQLTimeStampVariantTypes);

} // namespace

TSQLTimeStampData::TSQLTimeStampData(const TSQLTimeStamp &value) : Value(value) {
  CheckSQLTimeStamp(value);
}

std::unique_ptr<TCustomVariantData> TSQLTimeStampData::Clone() const {
  return std::make_unique<TSQLTimeStampData>(*this);
}

TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(const TSQLTimeStampOffset &value) : Value(value) {
  CheckSQLTimeStampOffset(value);
}

TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(const std::string &text)
    : Value(StrToSQLTimeStampOffset(text, 3)) {}

std::unique_ptr<TCustomVariantData> TSQLTimeStampOffsetData::Clone() const {
  return std::make_unique<TSQLTimeStampOffsetData>(*this);
}

const TSQLTimeStampData *TSQLTimeStampVariantType::GetInstance(const Variant &v) const {
  return v.VType() == VarType() ? static_cast<const TSQLTimeStampData *>(v.VCustom()) : nullptr;
}

TVariantRelationship TSQLTimeStampVariantType::Compare(const Variant &left, const Variant &right) const {
  const TSQLTimeStampData *a = GetInstance(left), *b = GetInstance(right);
  if (!a || !b)
    VarInvalidCast();
  return Relationship(CompareSQLTimeStamps(a->Value, b->Value));
}

const TSQLTimeStampOffsetData *TSQLTimeStampOffsetVariantType::GetInstance(const Variant &v) const {
  return v.VType() == VarType() ? static_cast<const TSQLTimeStampOffsetData *>(v.VCustom()) : nullptr;
}

TVariantRelationship TSQLTimeStampOffsetVariantType::Compare(const Variant &left,
                                                             const Variant &right) const {
  const TSQLTimeStampOffsetData *a = GetInstance(left), *b = GetInstance(right);
  if (!a || !b)
    VarInvalidCast();
  return Relationship(CompareSQLTimeStampOffsets(a->Value, b->Value));
}

void InitSQLTimeStampVariantTypes() {
  std::lock_guard<std::mutex> guard(TypesLock);
  if (!TimeStampType)
    TimeStampType = std::make_unique<TSQLTimeStampVariantType>();
  if (!TimeStampOffsetType)
    TimeStampOffsetType = std::make_unique<TSQLTimeStampOffsetVariantType>();
}

void FreeSQLTimeStampVariantTypes() {
  std::lock_guard<std::mutex> guard(TypesLock);
  TimeStampOffsetType.reset();
  TimeStampType.reset();
}

TSQLTimeStampVariantType &SQLTimeStampVariantType() {
  InitSQLTimeStampVariantTypes();
  return *TimeStampType;
}

TSQLTimeStampOffsetVariantType &SQLTimeStampOffsetVariantType() {
  InitSQLTimeStampVariantTypes();
  return *TimeStampOffsetType;
}

void VarSQLTimeStampCreate(Variant &dest, const TSQLTimeStamp &value) {
  dest.Clear();
  dest = Variant::Custom(SQLTimeStampVariantType(), std::make_unique<TSQLTimeStampData>(value));
}

void VarSQLTimeStampOffsetCreate(Variant &dest, const TSQLTimeStampOffset &value) {
  dest.Clear();
  dest = Variant::Custom(SQLTimeStampOffsetVariantType(), std::make_unique<TSQLTimeStampOffsetData>(value));
}

Variant VarSQLTimeStampCreate(const TSQLTimeStamp &value) {
  Variant v;
  VarSQLTimeStampCreate(v, value);
  return v;
}

Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset &value) {
  Variant v;
  VarSQLTimeStampOffsetCreate(v, value);
  return v;
}

TSQLTimeStamp VarToSQLTimeStamp(const Variant &value) {
  Variant v = value.Deref();
  switch (v.VType()) {
  case varEmpty:
  case varNull:
    return NullSQLTimeStamp;
  case varDouble:
  case varDate:
    return DateTimeToSQLTimeStamp(v.AsDouble());
  default:
    if (const TSQLTimeStampData *data = SQLTimeStampVariantType().GetInstance(v))
      return data->Value;
    VarInvalidCast();
  }
}

TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant &value) {
  Variant v = value.Deref();
  switch (v.VType()) {
  case varEmpty:
  case varNull:
    return NullSQLTimeStampOffset;
  case varString:
  case varOleStr:
    return TSQLTimeStampOffsetData(v.AsString()).Value;
  case varDouble:
  case varDate:
    return DateTimeToSQLTimeStampOffset(v.AsDouble());
  default:
    if (const TSQLTimeStampOffsetData *data = SQLTimeStampOffsetVariantType().GetInstance(v))
      return data->Value;
    VarInvalidCast();
  }
}

} // namespace bigcommerce
