// Data readers over engine readers and engine data tables.
#include "engine/adonet_data_reader.h"

#include "rtl/strings.h"

namespace bigcommerce {

// Closing is tried first with its errors swallowed, and the record is released before the reader
// it came from.
TAdoNetDataReader::~TAdoNetDataReader() {
  try {
    CloseReader();
  } catch (...) {
    // A reader that cannot be closed is released with its handle all the same.
  }
  FRecord.reset();
  FReader.reset();
}

void TAdoNetDataReader::GetReader(IAdoNetDataReaderPtr &reader) {
  reader = FReader;
}

// Fetched from the engine on the first call after each Read and cached until the next Read.
const IAdoNetDataRecordPtr &TAdoNetDataReader::GetRecord() {
  if (!FRecord)
    FRecord = Reader()->GetDataRecord();
  return FRecord;
}

// The cached record is cleared before the move so that GetRecord fetches the new row.
bool TAdoNetDataReader::Read() {
  FRecord.reset();
  return Reader()->ReadDataReader();
}

std::string TAdoNetDataReader::GetString(int32_t position) {
  return Utf16ToUtf8(GetRecord()->GetFieldAsString(position));
}

std::unique_ptr<TAdoNetMetaDataReader> TAdoNetDataReader::GetSchemaTable() {
  return std::make_unique<TAdoNetMetaDataReader>(Reader()->GetDataReaderSchemaTable());
}

void TAdoNetDataReader::CloseReader() {
  if (FReader)
    FReader->CloseDataReader();
}

// The base destructor runs after this one and closes the reader made from the table.
TAdoNetMetaDataReader::~TAdoNetMetaDataReader() {
  FColumns.reset();
  FTable.reset();
}

// Creates the table's reader on first use, so the inherited Read and getters walk the table's
// rows.
void TAdoNetMetaDataReader::GetReader(IAdoNetDataReaderPtr &reader) {
  if (!FReader)
    FReader = FTable->CreateDataTableReader();
  reader = FReader;
}

const IAdoNetColumnCollectionPtr &TAdoNetMetaDataReader::GetColumns() {
  if (!FColumns)
    FColumns = FTable->GetDataTableColumns();
  return FColumns;
}

int32_t TAdoNetMetaDataReader::IndexOfColumn(const std::string &name) {
  return GetColumns()->IndexOfColumnName(Utf8ToUtf16(name));
}

} // namespace bigcommerce
