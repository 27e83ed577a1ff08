// The provider record set over the engine: owns its command, describes the result's columns from the
// data reader's schema table (names, base tables, key and null flags, types mapped to stored data
// types) and fetches rows in blocks straight into the record store, reading each value with the
// engine getter that suits its stored type.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dataaccess/record_set.h"
#include "engine/adonet_command.h"

namespace bigcommerce {

class TAdoNetMetaDataReader;

// Positions of the schema table's columns (-1 where the table has none), in this order.
struct TSchemaColumnIndexes {
  int32_t BaseServerName = -1, BaseCatalogName = -1, BaseSchemaName = -1, BaseTableName = -1,
          BaseColumnName = -1, ColumnName = -1, ColumnOrdinal = -1, ColumnSize = -1, NumericPrecision = -1,
          NumericScale = -1, DataType = -1, DataTypeName = -1, ProviderType = -1, NativeType = -1,
          IsLong = -1, AllowDBNull = -1, IsAliased = -1, IsExpression = -1, IsKey = -1, IsUnique = -1,
          IsAutoIncrement = -1, IsColumnSet = -1, IsHidden = -1, IsIdentity = -1, IsReadOnly = -1,
          IsRowVersion = -1;
};

class TAdoNetFieldDesc : public TCRFieldDesc {
public:
  using TCRFieldDesc::TCRFieldDesc;
};

class TAdoNetRecordSet : public TCRRecordSet {
  BC_CLASS(TAdoNetRecordSet, TCRRecordSet)
public:
  TAdoNetRecordSet();
  ~TAdoNetRecordSet() override;

  void CreateCommand() override;
  void SetCommand(TCRCommand *value) override;
  void GetKeyFieldDescs(TFieldDescArray &fields, bool alt) override;
  void FetchBlock(PBlockHeader block, bool fetchBack, int32_t &rowsFetched) override;
  bool NeedUnprepareAfterFetch() override { return !Prepared; }
  void DetectKeyFields() override {}
  void SetToEnd() override;

  // Reads one non-null value of the current row into the field's slot (dest) and, for a
  // length-prefixed field, its prefix (lenDest). The block fetch reads text, decimal and binary
  // fields itself, since their getters answer null without a separate query.
  virtual void ReadFieldValue(IAdoNetDataRecord &record, int32_t position, TFieldDesc *field, uint8_t *dest,
                              uint8_t *lenDest);
  virtual bool IsKeyColumnName(const std::string &) { return false; }
  virtual bool GetSchemaSupportsKeys() { return true; }
  virtual void DetectFieldType(const std::string &name, const std::string &actualName, uint16_t dbType,
                               int32_t dbLength, int16_t dbScale, int32_t nativeType, uint16_t &dataType,
                               uint16_t &subDataType, int32_t &length, int32_t &scale, bool &fixed);

  void ReadBytesField(IAdoNetDataRecord &record, int32_t position, TBlob *blob);

  // Integer columns narrower than 64 bits are kept in 64-bit slots: the store's integer columns hold
  // 64 bits whatever their declared width, and a value written beyond it must read back whole.
  bool WholeIntegers = false;
  // Text and binary columns of a declared size are kept whole in string-heap slots: the store does not
  // hold a column to its declared size, and a value longer than it must read back as it was written.
  bool WholeValues = false;
  TCRTableInfo *FindTableInfo(const std::string &schema, const std::string &table, const std::string &alias);
  TAdoNetCommand *GetAdoNetCommand() const { return FCommand; }
  // The number of characters (UTF-16 units, bytes for binary) a field's value is cut to on reading.
  size_t ReadLimit(const TFieldDesc *field) const;

protected:
  void InternalPrepare() override;
  void InternalUnprepare() override;
  void InternalClose() override;
  void CreateFieldDescs() override;
  // A result with expression columns is described again by the run itself: their types come from the
  // values, which only a run with the parameters bound gives.
  bool NeedCreateFieldDescs() override { return FTypedByValues || TCRRecordSet::NeedCreateFieldDescs(); }

  // Store a value that was read into the field's slot (and prefix, blob or heap block).
  void PutTextValue(TFieldDesc *field, uint8_t *rec, uint8_t *dest, uint8_t *lenDest,
                    const std::u16string &text);
  // The same for a text field read as UTF-8 (the engine's GetFieldAsUtf8): 1 stored, 0 null, -1 when
  // the engine cannot give the value so and TryGetFieldAsString must read it.
  int PutUtf8TextValue(IAdoNetDataReader &reader, int32_t position, TFieldDesc *field, uint8_t *rec,
                       uint8_t *dest, uint8_t *lenDest);
  void PutUtf8Text(TFieldDesc *field, uint8_t *rec, uint8_t *dest, uint8_t *lenDest, std::string_view text);
  // UTF-8 text already cut to its declared length into an 8-bit slot or the string heap, cut to the room.
  void StoreUtf8(TFieldDesc *field, uint8_t *dest, uint8_t *lenDest, std::string_view utf8);
  void PutDecimalValue(TFieldDesc *field, uint8_t *dest, const std::u16string &text);
  void PutDecimalValue(TFieldDesc *field, uint8_t *dest, std::string_view text);
  // The row read's kind for a field (TRowRead), 0 for a field read by its own getter; and the store of
  // a number it answered, as ReadFieldValue stores the getter's answer.
  static int32_t RowKindOf(const TFieldDesc *field, int kind, bool utf8);
  static void PutRowNumber(TFieldDesc *field, uint8_t *dest, int32_t kind, int64_t value);
  // The field's whole text (with `decimal`, its decimal text) as UTF-8 into FText8: its byte count, -1
  // for null, -2 when the engine cannot give it so.
  int32_t ReadUtf8(IAdoNetDataReader &reader, int32_t position, bool decimal = false);
  void PutBytesValue(TFieldDesc *field, uint8_t *rec, uint8_t *dest, uint8_t *lenDest, const TBytes &bytes);
  void GetSchemaColumnIndexes(TAdoNetMetaDataReader &schema, TSchemaColumnIndexes &indexes);
  void FillFieldDesc(TCRFieldDesc *field, TAdoNetMetaDataReader &schema, const TSchemaColumnIndexes &indexes);
  void GetTableInfoFromSchemaRow(TAdoNetMetaDataReader &schema, const TSchemaColumnIndexes &indexes);

  TAdoNetCommand *FCommand = nullptr;
  // Buffers reused from value to value while fetching.
  std::u16string FText16;
  std::string FText8; // grows only: its size is no text length
  TBytes FBytes;
  TRowRead FRowRead;
  // Per field of the open result: whether it has given a null (then its null query comes first).
  std::vector<bool> FNullSeen;
  // The fields described last include expression columns.
  bool FTypedByValues = false;
};

} // namespace bigcommerce
