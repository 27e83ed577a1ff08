// The owner of an engine data reader that the command, the record set and the metadata readers share:
// reads rows, caches the current row's record, answers the getters the provider reads schema rows
// with, and closes the engine reader when it goes. The metadata reader walks a data table instead.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/adonet_intf.h"
#include "rtl/classes.h"

namespace bigcommerce {

class TAdoNetMetaDataReader;

class TAdoNetDataReader : public TObject {
  BC_CLASS(TAdoNetDataReader, TObject)
public:
  explicit TAdoNetDataReader(IAdoNetDataReaderPtr reader = nullptr) : FReader(std::move(reader)) {}
  ~TAdoNetDataReader() override;
  TAdoNetDataReader(const TAdoNetDataReader &) = delete;
  TAdoNetDataReader &operator=(const TAdoNetDataReader &) = delete;

  virtual void GetReader(IAdoNetDataReaderPtr &reader);
  IAdoNetDataReaderPtr Reader() {
    IAdoNetDataReaderPtr r;
    GetReader(r);
    return r;
  }
  // The current row's values; valid until the next Read.
  const IAdoNetDataRecordPtr &GetRecord();
  bool Read();
  bool IsNull(int32_t position) { return GetRecord()->GetFieldIsDBNull(position); }
  bool GetBoolean(int32_t position) { return GetRecord()->GetFieldAsBoolean(position); }
  int16_t GetInt16(int32_t position) { return GetRecord()->GetFieldAsInt16(position); }
  int32_t GetInt32(int32_t position) { return GetRecord()->GetFieldAsInt32(position); }
  std::string GetString(int32_t position);
  // The reader's schema table, which the caller owns.
  std::unique_ptr<TAdoNetMetaDataReader> GetSchemaTable();
  void CloseReader();
  int32_t GetFieldCount() { return Reader()->GetDataReaderFieldCount(); }
  int32_t GetRecordsAffected() { return Reader()->GetDataReaderRecordsAffected(); }

protected:
  IAdoNetDataReaderPtr FReader;
  IAdoNetDataRecordPtr FRecord;
};

// The rows of an engine data table (a schema table or a schema collection) read as a data reader.
class TAdoNetMetaDataReader : public TAdoNetDataReader {
  BC_CLASS(TAdoNetMetaDataReader, TAdoNetDataReader)
public:
  explicit TAdoNetMetaDataReader(IAdoNetDataTablePtr table = nullptr) : FTable(std::move(table)) {}
  ~TAdoNetMetaDataReader() override;

  void GetReader(IAdoNetDataReaderPtr &reader) override;
  const IAdoNetColumnCollectionPtr &GetColumns();
  // The column's position in the table, -1 when it has none of that name.
  int32_t IndexOfColumn(const std::string &name);
  const IAdoNetDataTablePtr &GetTable() const { return FTable; }

private:
  IAdoNetDataTablePtr FTable;
  IAdoNetColumnCollectionPtr FColumns;
};

} // namespace bigcommerce
