// The engine's entry points, one row each in binding order: class, method, result, raw C arguments.
// Everything that knows the entry points (the table's fields, their binding, the handle wrappers)
// expands this list, so adding or reordering a row is the only edit needed when the engine changes.
#pragma once
#include <cstdint>

namespace bigcommerce::adonet {

using H = void *;             // an engine handle: object, string or buffer
using Txt = const char16_t *; // UTF-16 input, always followed by its length in code units
using Buf = const uint8_t *;  // byte input, followed by its length; or a packed restriction buffer
using St = int32_t;           // status: negative values are failures

} // namespace bigcommerce::adonet

// X(class, method, result, (arguments)); the class ServiceApi stands for the service's own class.
#define BC_ADONET_ENTRY_POINTS(X)                                                                            \
  X(BaseApi, GetStringPtr, const char16_t *, (H, int32_t *))                                                 \
  X(BaseApi, ReleaseString, void, (H))                                                                       \
  X(BaseApi, GetBufferPtr, const uint8_t *, (H, int32_t *))                                                  \
  X(BaseApi, ReleaseBuffer, void, (H))                                                                       \
  X(LastErrorApi, GetLastError, H, (H))                                                                      \
  X(ServiceApi, CreateFactory, H, (H *))                                                                     \
  X(ProviderFactoryApi, ReleaseFactory, void, (H))                                                           \
  X(ProviderFactoryApi, CreateConnection, St, (H, H *))                                                      \
  X(ProviderFactoryApi, CreateConnection2, St, (H, int32_t, H *))                                            \
  X(ProviderFactoryApi, SetDecimalSeparator, St, (H, uint32_t))                                              \
  X(ConnectionApi, ReleaseConnection, void, (H))                                                             \
  X(ConnectionApi, GetConnectionString, St, (H, H *))                                                        \
  X(ConnectionApi, SetConnectionString, St, (H, Txt, int32_t))                                               \
  X(ConnectionApi, GetConnectionTimeout, St, (H, int32_t *))                                                 \
  X(ConnectionApi, GetConnectionDatabase, St, (H, H *))                                                      \
  X(ConnectionApi, GetConnectionState, St, (H, int32_t *))                                                   \
  X(ConnectionApi, OpenConnection, St, (H))                                                                  \
  X(ConnectionApi, PingConnection, St, (H))                                                                  \
  X(ConnectionApi, CloseConnection, St, (H))                                                                 \
  X(ConnectionApi, ChangeConnectionDatabase, St, (H, Txt, int32_t))                                          \
  X(ConnectionApi, BeginTransaction, St, (H, H *))                                                           \
  X(ConnectionApi, BeginTransaction2, St, (H, int32_t, H *))                                                 \
  X(ConnectionApi, CreateConnectionCommand, St, (H, H *))                                                    \
  X(ConnectionApi, GetConnectionSchema, St, (H, H *))                                                        \
  X(ConnectionApi, GetConnectionSchema2, St, (H, Txt, int32_t, H *))                                         \
  X(ConnectionApi, GetConnectionSchema3, St, (H, Txt, int32_t, Buf, H *))                                    \
  X(ConnectionApi, IsSchemaPattern, St, (H, Txt, int32_t, int16_t *))                                        \
  X(ConnectionApi, SetLogFileName, St, (H, Txt, int32_t))                                                    \
  X(ConnectionApi, SetMetadataCacheLifeTime, St, (H, int32_t))                                               \
  X(TransactionApi, ReleaseTransaction, void, (H))                                                           \
  X(TransactionApi, GetTransactionConnection, St, (H, H *))                                                  \
  X(TransactionApi, GetTransactionIsolationLevel, St, (H, int32_t *))                                        \
  X(TransactionApi, CommitTransaction, St, (H))                                                              \
  X(TransactionApi, RollbackTransaction, St, (H))                                                            \
  X(CommandApi, ReleaseCommand, void, (H))                                                                   \
  X(CommandApi, GetCommandText, St, (H, H *))                                                                \
  X(CommandApi, SetCommandText, St, (H, Txt, int32_t))                                                       \
  X(CommandApi, GetCommandTimeout, St, (H, int32_t *))                                                       \
  X(CommandApi, SetCommandTimeout, St, (H, int32_t))                                                         \
  X(CommandApi, GetCommandType, St, (H, int32_t *))                                                          \
  X(CommandApi, SetCommandType, St, (H, int32_t))                                                            \
  X(CommandApi, GetCommandConnection, St, (H, H *))                                                          \
  X(CommandApi, SetCommandConnection, St, (H, H))                                                            \
  X(CommandApi, GetCommandTransaction, St, (H, H *))                                                         \
  X(CommandApi, SetCommandTransaction, St, (H, H))                                                           \
  X(CommandApi, GetCommandParameters, St, (H, H *))                                                          \
  X(CommandApi, ExecuteCommandNonQuery, St, (H, int32_t *))                                                  \
  X(CommandApi, ExecuteCommandScalar, St, (H, H *))                                                          \
  X(CommandApi, ExecuteCommandReader, St, (H, H *))                                                          \
  X(CommandApi, ExecuteCommandReader2, St, (H, int32_t, H *))                                                \
  X(CommandApi, PrepareCommand, St, (H))                                                                     \
  X(CommandApi, CancelCommand, St, (H))                                                                      \
  X(CommandApi, CreateCommandParameter, St, (H, H *))                                                        \
  X(DataTableApi, ReleaseDataTable, void, (H))                                                               \
  X(DataTableApi, CreateDataTableReader, St, (H, H *))                                                       \
  X(DataTableApi, GetDataTableColumns, St, (H, H *))                                                         \
  X(DataTableApi, ApplyDataTableFilter, St, (H, Txt, int32_t, Txt, int32_t))                                 \
  X(DataReaderApi, GetFieldName, St, (H, int32_t, H *))                                                      \
  X(DataReaderApi, GetFieldOrdinal, St, (H, Txt, int32_t, int32_t *))                                        \
  X(DataReaderApi, GetFieldIsDBNull, St, (H, int32_t, int16_t *))                                            \
  X(DataReaderApi, GetFieldAsBoolean, St, (H, int32_t, int16_t *))                                           \
  X(DataReaderApi, GetFieldAsByte, St, (H, int32_t, uint8_t *))                                              \
  X(DataReaderApi, GetFieldAsInt16, St, (H, int32_t, int16_t *))                                             \
  X(DataReaderApi, GetFieldAsInt32, St, (H, int32_t, int32_t *))                                             \
  X(DataReaderApi, GetFieldAsInt64, St, (H, int32_t, int64_t *))                                             \
  X(DataReaderApi, GetFieldAsFloat, St, (H, int32_t, float *))                                               \
  X(DataReaderApi, GetFieldAsDouble, St, (H, int32_t, double *))                                             \
  X(DataReaderApi, GetFieldAsDecimal, St, (H, int32_t, H *))                                                 \
  X(DataReaderApi, GetFieldAsDateTime, St, (H, int32_t, double *))                                           \
  X(DataReaderApi, GetFieldAsCharpTicks, St, (H, int32_t, int64_t *))                                        \
  X(DataReaderApi, GetFieldAsUtcDateTime, St, (H, int32_t, double *))                                        \
  X(DataReaderApi, GetFieldAsUtcCharpTicks, St, (H, int32_t, int64_t *))                                     \
  X(DataReaderApi, GetFieldAsDateTimeOffset, St, (H, int32_t, double *, int32_t *))                          \
  X(DataReaderApi, GetFieldAsCharpTicksOffset, St, (H, int32_t, int64_t *, int32_t *))                       \
  X(DataReaderApi, GetFieldAsChar, St, (H, int32_t, uint16_t *))                                             \
  X(DataReaderApi, GetFieldAsString, St, (H, int32_t, H *))                                                  \
  X(DataReaderApi, GetFieldAsGuid, St, (H, int32_t, H *))                                                    \
  X(DataReaderApi, GetFieldAsXML, St, (H, int32_t, H *))                                                     \
  X(DataReaderApi, GetFieldAsBytes, St, (H, int32_t, H *))                                                   \
  X(DataReaderApi, GetFieldDBType, St, (H, int32_t, uint16_t *))                                             \
  X(DataReaderApi, ReleaseDataReader, void, (H))                                                             \
  X(DataReaderApi, GetDataReaderDepth, St, (H, int32_t *))                                                   \
  X(DataReaderApi, GetDataReaderFieldCount, St, (H, int32_t *))                                              \
  X(DataReaderApi, GetDataReaderHasRows, St, (H, int16_t *))                                                 \
  X(DataReaderApi, GetDataReaderIsClosed, St, (H, int16_t *))                                                \
  X(DataReaderApi, GetDataReaderRecordsAffected, St, (H, int32_t *))                                         \
  X(DataReaderApi, GetDataReaderVisibleFieldCount, St, (H, int32_t *))                                       \
  X(DataReaderApi, GetDataReaderSchemaTable, St, (H, H *))                                                   \
  X(DataReaderApi, NextDataReaderResult, St, (H, int16_t *))                                                 \
  X(DataReaderApi, ReadDataReader, St, (H, int16_t *))                                                       \
  X(DataReaderApi, CloseDataReader, St, (H))                                                                 \
  X(ColumnCollectionApi, ReleaseColumnCollection, void, (H))                                                 \
  X(ColumnCollectionApi, GetColumnsCount, St, (H, int32_t *))                                                \
  X(ColumnCollectionApi, GetColumnByIndex, St, (H, int32_t, H *))                                            \
  X(ColumnCollectionApi, GetColumnByName, St, (H, Txt, int32_t, H *))                                        \
  X(ColumnCollectionApi, ContainsColumnName, St, (H, Txt, int32_t, int16_t *))                               \
  X(ColumnCollectionApi, IndexOfColumnName, St, (H, Txt, int32_t, int32_t *))                                \
  X(ColumnApi, ReleaseColumn, void, (H))                                                                     \
  X(ColumnApi, GetColumnAllowDBNull, St, (H, int16_t *))                                                     \
  X(ColumnApi, GetColumnAutoIncrement, St, (H, int16_t *))                                                   \
  X(ColumnApi, GetColumnAutoIncrementSeed, St, (H, int64_t *))                                               \
  X(ColumnApi, GetColumnAutoIncrementStep, St, (H, int64_t *))                                               \
  X(ColumnApi, GetColumnCaption, St, (H, H *))                                                               \
  X(ColumnApi, GetColumnName, St, (H, H *))                                                                  \
  X(ColumnApi, GetColumnDataType, St, (H, int32_t *))                                                        \
  X(ColumnApi, GetColumnDateTimeMode, St, (H, int32_t *))                                                    \
  X(ColumnApi, GetColumnDefaultValue, St, (H, H *))                                                          \
  X(ColumnApi, GetColumnExpression, St, (H, H *))                                                            \
  X(ColumnApi, GetColumnMaxLength, St, (H, int32_t *))                                                       \
  X(ColumnApi, GetColumnOrdinal, St, (H, int32_t *))                                                         \
  X(ColumnApi, GetColumnPrefix, St, (H, H *))                                                                \
  X(ColumnApi, GetColumnReadOnly, St, (H, int16_t *))                                                        \
  X(ColumnApi, GetColumnUnique, St, (H, int16_t *))                                                          \
  X(ParameterCollectionApi, ReleaseParameterCollection, void, (H))                                           \
  X(ParameterCollectionApi, GetParametersCount, St, (H, int32_t *))                                          \
  X(ParameterCollectionApi, GetParameterIsFixedSize, St, (H, int16_t *))                                     \
  X(ParameterCollectionApi, GetParameterIsReadOnly, St, (H, int16_t *))                                      \
  X(ParameterCollectionApi, GetParameterByIndex, St, (H, int32_t, H *))                                      \
  X(ParameterCollectionApi, GetParameterByName, St, (H, Txt, int32_t, H *))                                  \
  X(ParameterCollectionApi, ContainsParameter, St, (H, H, int16_t *))                                        \
  X(ParameterCollectionApi, ContainsParameterName, St, (H, Txt, int32_t, int16_t *))                         \
  X(ParameterCollectionApi, IndexOfParameter, St, (H, H, int16_t *))                                         \
  X(ParameterCollectionApi, IndexOfParameterName, St, (H, Txt, int32_t, int16_t *))                          \
  X(ParameterCollectionApi, AddParameter, St, (H, H, int32_t *))                                             \
  X(ParameterCollectionApi, InsertParameter, St, (H, int32_t, H))                                            \
  X(ParameterCollectionApi, RemoveParameter, St, (H, H))                                                     \
  X(ParameterCollectionApi, RemoveParameterAt, St, (H, int32_t))                                             \
  X(ParameterCollectionApi, RemoveParameterAtName, St, (H, Txt, int32_t))                                    \
  X(ParameterCollectionApi, ClearParameters, St, (H))                                                        \
  X(ParameterApi, ReleaseParameter, void, (H))                                                               \
  X(ParameterApi, GetParameterIsNullable, St, (H, int16_t *))                                                \
  X(ParameterApi, GetParameterName, St, (H, H *))                                                            \
  X(ParameterApi, SetParameterName, St, (H, Txt, int32_t))                                                   \
  X(ParameterApi, GetParameterDbType, St, (H, int32_t *))                                                    \
  X(ParameterApi, SetParameterDbType, St, (H, int32_t))                                                      \
  X(ParameterApi, GetParameterDirection, St, (H, int32_t *))                                                 \
  X(ParameterApi, SetParameterDirection, St, (H, int32_t))                                                   \
  X(ParameterApi, GetParameterPrecision, St, (H, int16_t *))                                                 \
  X(ParameterApi, SetParameterPrecision, St, (H, int32_t))                                                   \
  X(ParameterApi, GetParameterScale, St, (H, int16_t *))                                                     \
  X(ParameterApi, SetParameterScale, St, (H, int32_t))                                                       \
  X(ParameterApi, GetParameterSize, St, (H, int32_t *))                                                      \
  X(ParameterApi, SetParameterSize, St, (H, int32_t))                                                        \
  X(ParameterApi, ClearParameter, St, (H))                                                                   \
  X(ParameterApi, GetParameterIsDBNull, St, (H, int16_t *))                                                  \
  X(ParameterApi, GetParameterAsBoolean, St, (H, int16_t *))                                                 \
  X(ParameterApi, SetParameterAsBoolean, St, (H, int32_t))                                                   \
  X(ParameterApi, GetParameterAsByte, St, (H, uint8_t *))                                                    \
  X(ParameterApi, SetParameterAsByte, St, (H, uint32_t))                                                     \
  X(ParameterApi, GetParameterAsUInt16, St, (H, uint16_t *))                                                 \
  X(ParameterApi, SetParameterAsUInt16, St, (H, uint32_t))                                                   \
  X(ParameterApi, GetParameterAsUInt32, St, (H, uint32_t *))                                                 \
  X(ParameterApi, SetParameterAsUInt32, St, (H, uint32_t))                                                   \
  X(ParameterApi, GetParameterAsUInt64, St, (H, uint64_t *))                                                 \
  X(ParameterApi, SetParameterAsUInt64, St, (H, uint64_t))                                                   \
  X(ParameterApi, GetParameterAsSByte, St, (H, int8_t *))                                                    \
  X(ParameterApi, SetParameterAsSByte, St, (H, int32_t))                                                     \
  X(ParameterApi, GetParameterAsInt16, St, (H, int16_t *))                                                   \
  X(ParameterApi, SetParameterAsInt16, St, (H, int32_t))                                                     \
  X(ParameterApi, GetParameterAsInt32, St, (H, int32_t *))                                                   \
  X(ParameterApi, SetParameterAsInt32, St, (H, int32_t))                                                     \
  X(ParameterApi, GetParameterAsInt64, St, (H, int64_t *))                                                   \
  X(ParameterApi, SetParameterAsInt64, St, (H, int64_t))                                                     \
  X(ParameterApi, GetParameterAsFloat, St, (H, float *))                                                     \
  X(ParameterApi, SetParameterAsFloat, St, (H, float))                                                       \
  X(ParameterApi, GetParameterAsDouble, St, (H, double *))                                                   \
  X(ParameterApi, SetParameterAsDouble, St, (H, double))                                                     \
  X(ParameterApi, GetParameterAsDecimal, St, (H, H *))                                                       \
  X(ParameterApi, SetParameterAsDecimal, St, (H, Txt, int32_t))                                              \
  X(ParameterApi, GetParameterAsCurrency, St, (H, H *))                                                      \
  X(ParameterApi, SetParameterAsCurrency, St, (H, Txt, int32_t))                                             \
  X(ParameterApi, GetParameterAsDateTime, St, (H, double *))                                                 \
  X(ParameterApi, SetParameterAsDateTime, St, (H, double))                                                   \
  X(ParameterApi, GetParameterAsCharpTicks, St, (H, int64_t *))                                              \
  X(ParameterApi, SetParameterAsCharpTicks, St, (H, int64_t))                                                \
  X(ParameterApi, GetParameterAsDateTimeOffset, St, (H, double *, int32_t *))                                \
  X(ParameterApi, SetParameterAsDateTimeOffset, St, (H, int32_t, double))                                    \
  X(ParameterApi, GetParameterAsCharpTicksOffset, St, (H, int64_t *, int32_t *))                             \
  X(ParameterApi, SetParameterAsCharpTicksOffset, St, (H, int64_t, int32_t))                                 \
  X(ParameterApi, GetParameterAsAnsiString, St, (H, H *))                                                    \
  X(ParameterApi, SetParameterAsAnsiString, St, (H, Txt, int32_t))                                           \
  X(ParameterApi, GetParameterAsString, St, (H, H *))                                                        \
  X(ParameterApi, SetParameterAsString, St, (H, Txt, int32_t))                                               \
  X(ParameterApi, GetParameterAsGuid, St, (H, H *))                                                          \
  X(ParameterApi, SetParameterAsGuid, St, (H, Txt, int32_t))                                                 \
  X(ParameterApi, GetParameterAsXML, St, (H, H *))                                                           \
  X(ParameterApi, SetParameterAsXML, St, (H, Txt, int32_t))                                                  \
  X(ParameterApi, GetParameterAsBytes, St, (H, H *))                                                         \
  X(ParameterApi, SetParameterAsBytes, St, (H, Buf, int32_t))
