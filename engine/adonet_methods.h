// The methods of the engine interfaces, one row each, named after the entry point each one calls:
// M0/M1/M2(method, output kind, input kinds...) and MO0/MO1(method, value type, input kinds...) for a
// value returned together with its UTC offset. Interfaces and wrappers are both expanded from here.
#pragma once

// Each table takes the same five macro parameters in the same order, so any table can be expanded
// by one set of definitions; a table uses only those it needs, the factory only M0 and M1. Both
// create rows return OutObj<IAdoNetConnection>, so each call hands back a new wrapper that owns
// the new handle. SetDecimalSeparator takes one UTF-16 code unit, sent to the engine widened with
// zeros to 32 bits.
#define BC_FACTORY_METHODS(M0, M1, M2, MO0, MO1)                                                             \
  M0(CreateConnection, OutObj<IAdoNetConnection>)                                                            \
  M1(CreateConnection2, OutObj<IAdoNetConnection>, In<int32_t>)                                              \
  M1(SetDecimalSeparator, OutNone, InChar)

// Every text input becomes two raw arguments: a pointer into the caller's string, not a copy, and
// its length as a 32-bit count. GetConnectionSchema3 adds InRestrictions, which packs all
// restriction strings into one buffer passed as a single pointer with no count. The handle always
// comes first and the output pointer last. OutNone rows only have their status checked.
// IsSchemaPattern reads a 16-bit value in which any non-zero is true.
#define BC_CONNECTION_METHODS(M0, M1, M2, MO0, MO1)                                                          \
  M0(GetConnectionString, OutText)                                                                           \
  M1(SetConnectionString, OutNone, InText)                                                                   \
  M0(GetConnectionTimeout, Out<int32_t>)                                                                     \
  M0(GetConnectionDatabase, OutText)                                                                         \
  M0(GetConnectionState, Out<int32_t>)                                                                       \
  M0(OpenConnection, OutNone)                                                                                \
  M0(PingConnection, OutNone)                                                                                \
  M0(CloseConnection, OutNone)                                                                               \
  M1(ChangeConnectionDatabase, OutNone, InText)                                                              \
  M0(BeginTransaction, OutObj<IAdoNetTransaction>)                                                           \
  M1(BeginTransaction2, OutObj<IAdoNetTransaction>, In<int32_t>)                                             \
  M0(CreateConnectionCommand, OutObj<IAdoNetCommand>)                                                        \
  M0(GetConnectionSchema, OutObj<IAdoNetDataTable>)                                                          \
  M1(GetConnectionSchema2, OutObj<IAdoNetDataTable>, InText)                                                 \
  M2(GetConnectionSchema3, OutObj<IAdoNetDataTable>, InText, InRestrictions)                                 \
  M1(IsSchemaPattern, OutBool, InText)                                                                       \
  M1(SetLogFileName, OutNone, InText)                                                                        \
  M1(SetMetadataCacheLifeTime, OutNone, In<int32_t>)

// GetTransactionConnection goes through OutObj, which always makes a new wrapper. Its result is
// therefore never the same shared_ptr object as the connection the transaction began on, even when
// both hold the same handle. Commit and rollback return nothing; only their status is checked.
// GetTransactionIsolationLevel reads a plain 32-bit integer with no conversion.
#define BC_TRANSACTION_METHODS(M0, M1, M2, MO0, MO1)                                                         \
  M0(GetTransactionConnection, OutObj<IAdoNetConnection>)                                                    \
  M0(GetTransactionIsolationLevel, Out<int32_t>)                                                             \
  M0(CommitTransaction, OutNone)                                                                             \
  M0(RollbackTransaction, OutNone)

// The two setters taking InObj pass the wrapper's handle, or nil when the shared_ptr is empty.
// Each getter returning OutObj builds a fresh wrapper, so two calls to GetCommandParameters give
// two distinct objects. The int32 inputs pass unchanged, since only inputs narrower than 32 bits
// are widened; ExecuteCommandReader2 differs from ExecuteCommandReader only by one such input.
// ExecuteCommandScalar returns its result as a new value wrapper rather than a plain number.
#define BC_COMMAND_METHODS(M0, M1, M2, MO0, MO1)                                                             \
  M0(GetCommandText, OutText)                                                                                \
  M1(SetCommandText, OutNone, InText)                                                                        \
  M0(GetCommandTimeout, Out<int32_t>)                                                                        \
  M1(SetCommandTimeout, OutNone, In<int32_t>)                                                                \
  M0(GetCommandType, Out<int32_t>)                                                                           \
  M1(SetCommandType, OutNone, In<int32_t>)                                                                   \
  M0(GetCommandConnection, OutObj<IAdoNetConnection>)                                                        \
  M1(SetCommandConnection, OutNone, InObj<IAdoNetConnection>)                                                \
  M0(GetCommandTransaction, OutObj<IAdoNetTransaction>)                                                      \
  M1(SetCommandTransaction, OutNone, InObj<IAdoNetTransaction>)                                              \
  M0(GetCommandParameters, OutObj<IAdoNetParameterCollection>)                                               \
  M0(ExecuteCommandNonQuery, Out<int32_t>)                                                                   \
  M0(ExecuteCommandScalar, OutObj<IAdoNetValue>)                                                             \
  M0(ExecuteCommandReader, OutObj<IAdoNetDataReader>)                                                        \
  M1(ExecuteCommandReader2, OutObj<IAdoNetDataReader>, In<int32_t>)                                          \
  M0(PrepareCommand, OutNone)                                                                                \
  M0(CancelCommand, OutNone)                                                                                 \
  M0(CreateCommandParameter, OutObj<IAdoNetParameter>)

// ApplyDataTableFilter has two text inputs, so after the handle it sends two pointer-and-length
// pairs, four raw arguments in all. CreateDataTableReader and GetDataTableColumns each return a
// new wrapper per call owning the returned handle.
#define BC_DATATABLE_METHODS(M0, M1, M2, MO0, MO1)                                                           \
  M0(CreateDataTableReader, OutObj<IAdoNetDataReader>)                                                       \
  M0(GetDataTableColumns, OutObj<IAdoNetColumnCollection>)                                                   \
  M2(ApplyDataTableFilter, OutNone, InText, InText)

// Every field getter except GetFieldOrdinal takes the field position as an int32; GetFieldOrdinal
// turns a name into that position. Outputs are read at their declared width with no widening, so
// GetFieldAsByte reads a uint8 and GetFieldDBType a uint16, while booleans arrive as 16-bit values
// where non-zero is true. Decimal, Guid and XML come back as text. The two MO1 rows go through
// CallWithOffset: the value and a 32-bit offset in minutes arrive through two outputs, and the
// caller's offset is assigned only after the status check returns.
#define BC_DATARECORD_METHODS(M0, M1, M2, MO0, MO1)                                                          \
  M1(GetFieldName, OutText, In<int32_t>)                                                                     \
  M1(GetFieldOrdinal, Out<int32_t>, InText)                                                                  \
  M1(GetFieldIsDBNull, OutBool, In<int32_t>)                                                                 \
  M1(GetFieldAsBoolean, OutBool, In<int32_t>)                                                                \
  M1(GetFieldAsByte, Out<uint8_t>, In<int32_t>)                                                              \
  M1(GetFieldAsInt16, Out<int16_t>, In<int32_t>)                                                             \
  M1(GetFieldAsInt32, Out<int32_t>, In<int32_t>)                                                             \
  M1(GetFieldAsInt64, Out<int64_t>, In<int32_t>)                                                             \
  M1(GetFieldAsFloat, Out<float>, In<int32_t>)                                                               \
  M1(GetFieldAsDouble, Out<double>, In<int32_t>)                                                             \
  M1(GetFieldAsDecimal, OutText, In<int32_t>)                                                                \
  M1(GetFieldAsDateTime, Out<double>, In<int32_t>)                                                           \
  M1(GetFieldAsCharpTicks, Out<int64_t>, In<int32_t>)                                                        \
  M1(GetFieldAsUtcDateTime, Out<double>, In<int32_t>)                                                        \
  M1(GetFieldAsUtcCharpTicks, Out<int64_t>, In<int32_t>)                                                     \
  MO1(GetFieldAsDateTimeOffset, double, In<int32_t>)                                                         \
  MO1(GetFieldAsCharpTicksOffset, int64_t, In<int32_t>)                                                      \
  M1(GetFieldAsString, OutText, In<int32_t>)                                                                 \
  M1(GetFieldAsGuid, OutText, In<int32_t>)                                                                   \
  M1(GetFieldAsXML, OutText, In<int32_t>)                                                                    \
  M1(GetFieldAsBytes, OutBytes, In<int32_t>)                                                                 \
  M1(GetFieldDBType, Out<uint16_t>, In<int32_t>)

// GetDataRecord makes no call and is written by hand beside these.
#define BC_DATAREADER_METHODS(M0, M1, M2, MO0, MO1)                                                          \
  M0(GetDataReaderDepth, Out<int32_t>)                                                                       \
  M0(GetDataReaderFieldCount, Out<int32_t>)                                                                  \
  M0(GetDataReaderHasRows, OutBool)                                                                          \
  M0(GetDataReaderIsClosed, OutBool)                                                                         \
  M0(GetDataReaderRecordsAffected, Out<int32_t>)                                                             \
  M0(GetDataReaderVisibleFieldCount, Out<int32_t>)                                                           \
  M0(GetDataReaderSchemaTable, OutObj<IAdoNetDataTable>)                                                     \
  M0(NextDataReaderResult, OutBool)                                                                          \
  M0(ReadDataReader, OutBool)                                                                                \
  M0(CloseDataReader, OutNone)

// Lookups by index or by name return a new wrapper on each call. IndexOfColumnName reads a full
// 32-bit position, unlike the parameter collection's 16-bit positions. ContainsColumnName reads a
// 16-bit boolean where any non-zero is true.
#define BC_COLUMNCOLLECTION_METHODS(M0, M1, M2, MO0, MO1)                                                    \
  M0(GetColumnsCount, Out<int32_t>)                                                                          \
  M1(GetColumnByIndex, OutObj<IAdoNetColumn>, In<int32_t>)                                                   \
  M1(GetColumnByName, OutObj<IAdoNetColumn>, InText)                                                         \
  M1(ContainsColumnName, OutBool, InText)                                                                    \
  M1(IndexOfColumnName, Out<int32_t>, InText)

// Every row is a getter with no input, so a column can only be read through this table. Seed and
// step are read as 64-bit integers. The caption, name, default value, expression and prefix come
// back as text, converted from the returned handle by GetString.
#define BC_COLUMN_METHODS(M0, M1, M2, MO0, MO1)                                                              \
  M0(GetColumnAllowDBNull, OutBool)                                                                          \
  M0(GetColumnAutoIncrement, OutBool)                                                                        \
  M0(GetColumnAutoIncrementSeed, Out<int64_t>)                                                               \
  M0(GetColumnAutoIncrementStep, Out<int64_t>)                                                               \
  M0(GetColumnCaption, OutText)                                                                              \
  M0(GetColumnName, OutText)                                                                                 \
  M0(GetColumnDataType, Out<int32_t>)                                                                        \
  M0(GetColumnDateTimeMode, Out<int32_t>)                                                                    \
  M0(GetColumnDefaultValue, OutText)                                                                         \
  M0(GetColumnExpression, OutText)                                                                           \
  M0(GetColumnMaxLength, Out<int32_t>)                                                                       \
  M0(GetColumnOrdinal, Out<int32_t>)                                                                         \
  M0(GetColumnPrefix, OutText)                                                                               \
  M0(GetColumnReadOnly, OutBool)                                                                             \
  M0(GetColumnUnique, OutBool)

// IndexOfParameter and IndexOfParameterName read a signed 16-bit position and widen it by sign: a
// raw 0xFFFF gives -1 and 5 gives 5. AddParameter reads a full 32-bit result. InsertParameter
// declares the int32 index before the parameter. Every InObj input passes nil for an empty
// shared_ptr. RemoveParameterAt and RemoveParameterAtName differ only in taking a position or a
// name.
#define BC_PARAMETERCOLLECTION_METHODS(M0, M1, M2, MO0, MO1)                                                 \
  M0(GetParametersCount, Out<int32_t>)                                                                       \
  M0(GetParameterIsFixedSize, OutBool)                                                                       \
  M0(GetParameterIsReadOnly, OutBool)                                                                        \
  M1(GetParameterByIndex, OutObj<IAdoNetParameter>, In<int32_t>)                                             \
  M1(GetParameterByName, OutObj<IAdoNetParameter>, InText)                                                   \
  M1(ContainsParameter, OutBool, InObj<IAdoNetParameter>)                                                    \
  M1(ContainsParameterName, OutBool, InText)                                                                 \
  M1(IndexOfParameter, OutPos16, InObj<IAdoNetParameter>)                                                    \
  M1(IndexOfParameterName, OutPos16, InText)                                                                 \
  M1(AddParameter, Out<int32_t>, InObj<IAdoNetParameter>)                                                    \
  M2(InsertParameter, OutNone, In<int32_t>, InObj<IAdoNetParameter>)                                         \
  M1(RemoveParameter, OutNone, InObj<IAdoNetParameter>)                                                      \
  M1(RemoveParameterAt, OutNone, In<int32_t>)                                                                \
  M1(RemoveParameterAtName, OutNone, InText)                                                                 \
  M0(ClearParameters, OutNone)

// A Get and a Set method for each value kind a parameter can hold.
#define BC_PARAMETER_VALUE(M0, M1, Kind, OutKind, InKind)                                                    \
  M0(GetParameterAs##Kind, OutKind)                                                                          \
  M1(SetParameterAs##Kind, OutNone, InKind)

// BC_PARAMETER_VALUE makes a Get and Set pair per kind. For Byte the uint8 input travels widened
// with zeros, so 200 passes as 200; SByte and the int16 precision and scale inputs widen by sign,
// -1 staying -1. Booleans go in as 32-bit 0 or 1 but come out as 16-bit values. Decimal and
// Currency travel as text, and an empty byte array still passes a non-nil pointer with a count of
// 0. The offset rows are spelled out because the pair macro takes no MO0; the int32 input comes
// first in SetParameterAsDateTimeOffset but last in SetParameterAsCharpTicksOffset.
#define BC_PARAMETER_METHODS(M0, M1, M2, MO0, MO1)                                                           \
  M0(GetParameterIsNullable, OutBool)                                                                        \
  M0(GetParameterName, OutText)                                                                              \
  M1(SetParameterName, OutNone, InText)                                                                      \
  M0(GetParameterDbType, Out<int32_t>)                                                                       \
  M1(SetParameterDbType, OutNone, In<int32_t>)                                                               \
  M0(GetParameterDirection, Out<int32_t>)                                                                    \
  M1(SetParameterDirection, OutNone, In<int32_t>)                                                            \
  M0(GetParameterPrecision, Out<int16_t>)                                                                    \
  M1(SetParameterPrecision, OutNone, In<int16_t>)                                                            \
  M0(GetParameterScale, Out<int16_t>)                                                                        \
  M1(SetParameterScale, OutNone, In<int16_t>)                                                                \
  M0(GetParameterSize, Out<int32_t>)                                                                         \
  M1(SetParameterSize, OutNone, In<int32_t>)                                                                 \
  M0(ClearParameter, OutNone)                                                                                \
  M0(GetParameterIsDBNull, OutBool)                                                                          \
  BC_PARAMETER_VALUE(M0, M1, Boolean, OutBool, InBool)                                                       \
  BC_PARAMETER_VALUE(M0, M1, Byte, Out<uint8_t>, In<uint8_t>)                                                \
  BC_PARAMETER_VALUE(M0, M1, UInt16, Out<uint16_t>, In<uint16_t>)                                            \
  BC_PARAMETER_VALUE(M0, M1, UInt32, Out<uint32_t>, In<uint32_t>)                                            \
  BC_PARAMETER_VALUE(M0, M1, UInt64, Out<uint64_t>, In<uint64_t>)                                            \
  BC_PARAMETER_VALUE(M0, M1, SByte, Out<int8_t>, In<int8_t>)                                                 \
  BC_PARAMETER_VALUE(M0, M1, Int16, Out<int16_t>, In<int16_t>)                                               \
  BC_PARAMETER_VALUE(M0, M1, Int32, Out<int32_t>, In<int32_t>)                                               \
  BC_PARAMETER_VALUE(M0, M1, Int64, Out<int64_t>, In<int64_t>)                                               \
  BC_PARAMETER_VALUE(M0, M1, Float, Out<float>, In<float>)                                                   \
  BC_PARAMETER_VALUE(M0, M1, Double, Out<double>, In<double>)                                                \
  BC_PARAMETER_VALUE(M0, M1, Decimal, OutText, InText)                                                       \
  BC_PARAMETER_VALUE(M0, M1, Currency, OutText, InText)                                                      \
  BC_PARAMETER_VALUE(M0, M1, DateTime, Out<double>, In<double>)                                              \
  BC_PARAMETER_VALUE(M0, M1, CharpTicks, Out<int64_t>, In<int64_t>)                                          \
  MO0(GetParameterAsDateTimeOffset, double)                                                                  \
  M2(SetParameterAsDateTimeOffset, OutNone, In<int32_t>, In<double>)                                         \
  MO0(GetParameterAsCharpTicksOffset, int64_t)                                                               \
  M2(SetParameterAsCharpTicksOffset, OutNone, In<int64_t>, In<int32_t>)                                      \
  BC_PARAMETER_VALUE(M0, M1, AnsiString, OutText, InText)                                                    \
  BC_PARAMETER_VALUE(M0, M1, String, OutText, InText)                                                        \
  BC_PARAMETER_VALUE(M0, M1, Guid, OutText, InText)                                                          \
  BC_PARAMETER_VALUE(M0, M1, XML, OutText, InText)                                                           \
  BC_PARAMETER_VALUE(M0, M1, Bytes, OutBytes, InBytes)
