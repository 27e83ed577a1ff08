// Timestamp variant kinds: boxed values, their ordering and the conversions to and from variants.
#include "datamodel/sql_timestamp_variant.h"

#include <mutex>

#include "rtl/startup.h"

namespace bigcommerce {

namespace {

// Holds the process's two kind instances, which are created and destroyed under Lock.
struct TTypes {
  std::mutex Lock;
  std::unique_ptr<TSQLTimeStampVariantType> TimeStamp;
  std::unique_ptr<TSQLTimeStampOffsetVariantType> TimeStampOffset;
};

// The instances outlive nothing they register with: the variant registry is touched first, so at
// exit (without a shut-down run) it is destroyed after them.
TTypes &Types() {
  // A function-local static reference set once by the lambda, so every caller shares one TTypes.
  static TTypes &types = []() -> TTypes & {
    FindCustomVariantType(varFirstCustom);
    static TTypes t;
    return t;
  }();
  return types;
}

// Maps a comparison result of any magnitude to a relationship; only its sign counts.
TVariantRelationship Relationship(int c) {
  return c < 0 ? vrLessThan : c > 0 ? vrGreaterThan : vrEqual;
}

// Names the init and free functions for the data model's start-up sequence. The accessors below
// also create the kinds on first use.
BC_STARTUP(datamodel_sql_timestamp_variants, sbDataModel + 10, InitSQLTimeStampVariantTypes,
           FreeSQLTimeStampVariantTypes);

} // namespace

TSQLTimeStampData::TSQLTimeStampData(const TSQLTimeStamp &value) : Value(value) {
  // Raises for a value that is neither null nor valid. The copy constructor delegates here, so
  // Clone checks again.
  CheckSQLTimeStamp(value);
}

std::unique_ptr<TCustomVariantData> TSQLTimeStampData::Clone() const {
  return std::make_unique<TSQLTimeStampData>(*this);
}

TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(const TSQLTimeStampOffset &value) : Value(value) {
  CheckSQLTimeStampOffset(value);
}

// Text that does not parse or validate raises. The parsed value is not passed through
// CheckSQLTimeStampOffset.
TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(const std::string &text)
    : Value(StrToSQLTimeStampOffset(text, 3)) {}

std::unique_ptr<TCustomVariantData> TSQLTimeStampOffsetData::Clone() const {
  return std::make_unique<TSQLTimeStampOffsetData>(*this);
}

const TSQLTimeStampData *TSQLTimeStampVariantType::GetInstance(const Variant &v) const {
  // Compares the variant's type code with this kind's own code before casting its custom data.
  return v.VType() == VarType() ? static_cast<const TSQLTimeStampData *>(v.VCustom()) : nullptr;
}

TVariantRelationship TSQLTimeStampVariantType::Compare(const Variant &left, const Variant &right) const {
  const TSQLTimeStampData *a = GetInstance(left), *b = GetInstance(right);
  // Both sides must be of this kind; otherwise VarInvalidCast is called.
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
  TTypes &types = Types();
  // Under the lock an existing instance is kept, so start-up and first-use calls never create a
  // second one.
  std::lock_guard<std::mutex> guard(types.Lock);
  if (!types.TimeStamp)
    types.TimeStamp = std::make_unique<TSQLTimeStampVariantType>();
  if (!types.TimeStampOffset)
    types.TimeStampOffset = std::make_unique<TSQLTimeStampOffsetVariantType>();
}

void FreeSQLTimeStampVariantTypes() {
  TTypes &types = Types();
  std::lock_guard<std::mutex> guard(types.Lock);
  // Destroyed in reverse order of creation; a later accessor call creates fresh instances.
  types.TimeStampOffset.reset();
  types.TimeStamp.reset();
}

TSQLTimeStampVariantType &SQLTimeStampVariantType() {
  // Calling Init on every access makes the kind exist even before start-up or after Free, at the
  // cost of taking the lock each time.
  InitSQLTimeStampVariantTypes();
  return *Types().TimeStamp;
}

TSQLTimeStampOffsetVariantType &SQLTimeStampOffsetVariantType() {
  InitSQLTimeStampVariantTypes();
  return *Types().TimeStampOffset;
}

void VarSQLTimeStampCreate(Variant &dest, const TSQLTimeStamp &value) {
  // Cleared first, so if the data constructor raises, `dest` is left empty.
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
    // Double and date both go through date-time decoding, so fractions come out as milliseconds.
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
    // Parsed as offset timestamp text with 3 fraction digits; bad text raises EConvertError.
    return TSQLTimeStampOffsetData(v.AsString()).Value;
  case varDouble:
  case varDate:
    // A date-time carries no offset, so the local offset is applied.
    return DateTimeToSQLTimeStampOffset(v.AsDouble());
  default:
    if (const TSQLTimeStampOffsetData *data = SQLTimeStampOffsetVariantType().GetInstance(v))
      return data->Value;
    VarInvalidCast();
  }
}

} // namespace bigcommerce
