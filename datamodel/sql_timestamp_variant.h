// Variant kinds that carry SQL timestamps and offset timestamps without loss, and the conversions
// between such variants (or dates, nulls and offset text) and the timestamp records.
#pragma once
#include <memory>
#include <string>

#include "datamodel/sql_timestamp.h"
#include "rtl/variant.h"

namespace bigcommerce {

// The boxed value of a timestamp variant; construction validates it.
class TSQLTimeStampData : public TCustomVariantData {
public:
  explicit TSQLTimeStampData(const TSQLTimeStamp &value);
  TSQLTimeStampData(const TSQLTimeStampData &source) : TSQLTimeStampData(source.Value) {}
  std::unique_ptr<TCustomVariantData> Clone() const override;
  TSQLTimeStamp Value;
};

class TSQLTimeStampOffsetData : public TCustomVariantData {
public:
  explicit TSQLTimeStampOffsetData(const TSQLTimeStampOffset &value);
  TSQLTimeStampOffsetData(const TSQLTimeStampOffsetData &source) : TSQLTimeStampOffsetData(source.Value) {}
  // Offset timestamp text with up to 3 fraction digits.
  explicit TSQLTimeStampOffsetData(const std::string &text);
  std::unique_ptr<TCustomVariantData> Clone() const override;
  TSQLTimeStampOffset Value;
};

// The two kinds order their values by the timestamp comparisons (offset values as UTC instants);
// arithmetic and casts to other kinds stay unsupported.
class TSQLTimeStampVariantType : public TCustomVariantType {
public:
  TSQLTimeStampVariantType() : TCustomVariantType("SQLTimeStamp") {}
  TVariantRelationship Compare(const Variant &left, const Variant &right) const override;
  // The variant's data object; nullptr when the variant is not of this kind.
  const TSQLTimeStampData *GetInstance(const Variant &v) const;
};

class TSQLTimeStampOffsetVariantType : public TCustomVariantType {
public:
  TSQLTimeStampOffsetVariantType() : TCustomVariantType("SQLTimeStampOffset") {}
  TVariantRelationship Compare(const Variant &left, const Variant &right) const override;
  const TSQLTimeStampOffsetData *GetInstance(const Variant &v) const;
};

// The process's instances, registered by the data model's start-up step (or at first use).
TSQLTimeStampVariantType &SQLTimeStampVariantType();
TSQLTimeStampOffsetVariantType &SQLTimeStampOffsetVariantType();
// Creates and registers both kinds (timestamp first); FreeSQLTimeStampVariantTypes unregisters them.
void InitSQLTimeStampVariantTypes();
void FreeSQLTimeStampVariantTypes();

// A variant of the kind holding the value; an invalid value raises and leaves `dest` empty.
void VarSQLTimeStampCreate(Variant &dest, const TSQLTimeStamp &value);
void VarSQLTimeStampOffsetCreate(Variant &dest, const TSQLTimeStampOffset &value);
Variant VarSQLTimeStampCreate(const TSQLTimeStamp &value);
Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset &value);

// Empty or null: the null value; double or date: the date-time's timestamp; the kind: its value.
TSQLTimeStamp VarToSQLTimeStamp(const Variant &v);
// As above, and a byte or OLE string is read as offset timestamp text; a date takes the local offset.
TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant &v);

} // namespace bigcommerce
