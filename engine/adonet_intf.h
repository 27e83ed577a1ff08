// The engine interfaces through which the provider classes drive the engine's objects. Each method is
// one entry-point call; the objects behind them are the reference-counted handle wrappers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/adonet_marshal.h"
#include "engine/adonet_methods.h"

namespace bigcommerce {

// Hands out the engine handle of a wrapper, to pass it to an entry point of another object.
class IAdoNetHandleApi {
public:
  static constexpr const char *IID = "{89ED1DCC-20C0-407D-B9AF-958216911460}";
  virtual ~IAdoNetHandleApi() = default;
  virtual void *GetHandle() const = 0;
};

class IAdoNetProviderFactory;
class IAdoNetConnection;
class IAdoNetTransaction;
class IAdoNetCommand;
class IAdoNetDataTable;
class IAdoNetDataRecord;
class IAdoNetDataReader;
class IAdoNetColumnCollection;
class IAdoNetColumn;
class IAdoNetParameterCollection;
class IAdoNetParameter;
class IAdoNetValue;

using IAdoNetProviderFactoryPtr = std::shared_ptr<IAdoNetProviderFactory>;
using IAdoNetConnectionPtr = std::shared_ptr<IAdoNetConnection>;
using IAdoNetTransactionPtr = std::shared_ptr<IAdoNetTransaction>;
using IAdoNetCommandPtr = std::shared_ptr<IAdoNetCommand>;
using IAdoNetDataTablePtr = std::shared_ptr<IAdoNetDataTable>;
using IAdoNetDataRecordPtr = std::shared_ptr<IAdoNetDataRecord>;
using IAdoNetDataReaderPtr = std::shared_ptr<IAdoNetDataReader>;
using IAdoNetColumnCollectionPtr = std::shared_ptr<IAdoNetColumnCollection>;
using IAdoNetColumnPtr = std::shared_ptr<IAdoNetColumn>;
using IAdoNetParameterCollectionPtr = std::shared_ptr<IAdoNetParameterCollection>;
using IAdoNetParameterPtr = std::shared_ptr<IAdoNetParameter>;
using IAdoNetValuePtr = std::shared_ptr<IAdoNetValue>;

// Method declarations expanded from the method rows; BC_ADONET_TAIL is "= 0" here and "override" in
// the wrappers.
#define BC_ADONET_DECL_M0(N, O) virtual adonet::O::Type N() BC_ADONET_TAIL;
#define BC_ADONET_DECL_M1(N, O, A) virtual adonet::O::Type N(adonet::A::Type a1) BC_ADONET_TAIL;
#define BC_ADONET_DECL_M2(N, O, A, B)                                                                        \
  virtual adonet::O::Type N(adonet::A::Type a1, adonet::B::Type a2) BC_ADONET_TAIL;
#define BC_ADONET_DECL_MO0(N, T) virtual T N(int32_t &Offset) BC_ADONET_TAIL;
#define BC_ADONET_DECL_MO1(N, T, A) virtual T N(adonet::A::Type a1, int32_t &Offset) BC_ADONET_TAIL;
#define BC_ADONET_DECLARE(LIST)                                                                              \
  LIST(BC_ADONET_DECL_M0, BC_ADONET_DECL_M1, BC_ADONET_DECL_M2, BC_ADONET_DECL_MO0, BC_ADONET_DECL_MO1)

#define BC_ADONET_TAIL = 0

#define BC_ADONET_INTERFACE(Name, Guid, LIST)                                                                \
  class Name : public virtual IAdoNetHandleApi {                                                             \
  public:                                                                                                    \
    static constexpr const char *IID = Guid;                                                                 \
    BC_ADONET_DECLARE(LIST)                                                                                  \
  };

#define BC_NO_METHODS(M0, M1, M2, MO0, MO1)

BC_ADONET_INTERFACE(IAdoNetProviderFactory, "{B1C9AD33-392A-4E44-817D-CDC72392C3C2}", BC_FACTORY_METHODS)
BC_ADONET_INTERFACE(IAdoNetConnection, "{58332AFC-B4D9-48F1-AC1F-75A61827443E}", BC_CONNECTION_METHODS)
BC_ADONET_INTERFACE(IAdoNetTransaction, "{0092DF9D-D0BA-46B6-8912-8F115F45FF7E}", BC_TRANSACTION_METHODS)
BC_ADONET_INTERFACE(IAdoNetCommand, "{5BCD9908-B9FD-40C3-B538-111E8BB73EE3}", BC_COMMAND_METHODS)
BC_ADONET_INTERFACE(IAdoNetDataTable, "{948EB6D0-3BC7-4628-A16F-0DACCD954897}", BC_DATATABLE_METHODS)
BC_ADONET_INTERFACE(IAdoNetDataRecord, "{225B057A-E326-4161-B483-22BDA459FA5C}", BC_DATARECORD_METHODS)
BC_ADONET_INTERFACE(IAdoNetColumnCollection, "{9AB4A53F-BDC2-43AC-99BB-60F3B55C6C58}",
                    BC_COLUMNCOLLECTION_METHODS)
BC_ADONET_INTERFACE(IAdoNetColumn, "{BA599353-4838-4372-9333-7EB37819AC0B}", BC_COLUMN_METHODS)
BC_ADONET_INTERFACE(IAdoNetParameterCollection, "{AAF750FD-0B4A-4C46-B5A0-6449B7F6F1A7}",
                    BC_PARAMETERCOLLECTION_METHODS)
BC_ADONET_INTERFACE(IAdoNetParameter, "{3756FE2A-A5D8-472A-BACB-8FB034DB5945}", BC_PARAMETER_METHODS)
// A value object returned by a scalar execution; the engine offers no calls on it.
BC_ADONET_INTERFACE(IAdoNetValue, "{38A7E336-3C9A-4907-8EF8-CBFBAB5C1FAD}", BC_NO_METHODS)

// The fields a row read answers: per field its position and kind (1 Int32, 2 Int64, 3 Double bits,
// 4 .NET ticks, 5 text as UTF-8, 6 decimal text as UTF-8), and after the read per field its number in
// Values, its length (0 a number, the byte count of a text placed in Text after the texts before it, -1
// null, -2 not answered: ask the field's own getter).
struct TRowRead {
  std::vector<int32_t> Positions, Kinds, Lengths;
  std::vector<int64_t> Values;
  std::vector<uint8_t> Text;
  // Set by the caller: how many rows the engine may read ahead (1: none). Only a caller that reads
  // every field through the row read (never by a getter, except where a length is -2) may allow more.
  int32_t MaxRows = 1;
  // Set by the reader: where in Text the current row's texts begin.
  size_t TextStart = 0;
};

class IAdoNetDataReader : public virtual IAdoNetHandleApi {
public:
  static constexpr const char *IID = "{093D606A-8AAA-4C1C-B508-68CD18B7B60D}";
  BC_ADONET_DECLARE(BC_DATAREADER_METHODS)
  // The same object seen as a record: values of the current row.
  virtual IAdoNetDataRecordPtr GetDataRecord() = 0;
  // The field's text (GetFieldAsString), decimal text (GetFieldAsDecimal) or bytes (GetFieldAsBytes)
  // into a buffer the caller keeps; False, with the buffer untouched, for a null value (the getter's
  // nil handle), so these fields need no separate null query.
  virtual bool TryGetFieldAsString(int32_t position, std::u16string &text) = 0;
  virtual bool TryGetFieldAsDecimal(int32_t position, std::u16string &text) = 0;
  virtual bool TryGetFieldAsBytes(int32_t position, TBytes &bytes) = 0;
  // The field's text as UTF-8 when the engine gives it so (GetFieldAsUtf8): its byte count, copied into
  // buffer only when it is at most capacity; -1 for a null value; -2 where TryGetFieldAsString must
  // answer (an engine without the entry point, or a value the engine does not keep as UTF-8 text).
  // ReadDataReader and, on the new row, the fields of `read` in one engine call (ReadDataReaderRow);
  // an engine without it answers with ReadDataReader alone and every length -2.
  virtual bool ReadDataReaderRow(TRowRead &read) {
    read.Lengths.assign(read.Kinds.size(), -2);
    return ReadDataReader();
  }
  // Whether ReadDataReaderRow reads fields (else it is ReadDataReader).
  virtual bool ReadsRows() const { return false; }
  // With `decimal`, the text TryGetFieldAsDecimal would give (GetFieldAsDecimalUtf8).
  virtual int32_t GetFieldUtf8(int32_t position, uint8_t *buffer, int32_t capacity, bool decimal = false) {
    (void)position, (void)buffer, (void)capacity, (void)decimal;
    return -2;
  }
};

#undef BC_ADONET_TAIL

} // namespace bigcommerce
