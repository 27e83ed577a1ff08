// Reference-counted wrappers that each own one engine handle and implement an engine interface. The
// last reference going releases the handle, exactly once.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/adonet_intf.h"
#include "engine/process_fork.h"

namespace bigcommerce {

class TAdoNetHandleWrapper : public virtual IAdoNetHandleApi,
                             public std::enable_shared_from_this<TAdoNetHandleWrapper> {
public:
  void *GetHandle() const override { return FHandle; }
  TAdoNetApi *Api() const { return FApi; }

protected:
  TAdoNetHandleWrapper(TAdoNetApi *api, void *handle)
      : FApi(api), FHandle(handle), FGeneration(EngineProcessGeneration()) {}
  // Whether the handle is this process's own (not inherited through a fork): only then is it released.
  bool Owned() const noexcept { return FGeneration == EngineProcessGeneration(); }
  // Every call on an object inherited through a fork raises at once.
  void CheckProcess() const {
    if (!Owned())
      RaiseForeignEngineObject();
  }
  TAdoNetApi *FApi; // not owned: the table outlives every wrapper
  void *FHandle;
  uint32_t FGeneration;
};

#define BC_ADONET_TAIL override
#define BC_ADONET_WRAPPER(Cls, Intf, LIST)                                                                   \
  class Cls final : public TAdoNetHandleWrapper, public Intf {                                               \
  public:                                                                                                    \
    Cls(TAdoNetApi *api, void *handle) : TAdoNetHandleWrapper(api, handle) {}                                \
    ~Cls() override;                                                                                         \
    BC_ADONET_DECLARE(LIST)                                                                                  \
  };                                                                                                         \
  template <> struct adonet::WrapperOf<Intf> { using Type = Cls; };

BC_ADONET_WRAPPER(TAdoNetConnectionApi, IAdoNetConnection, BC_CONNECTION_METHODS)
BC_ADONET_WRAPPER(TAdoNetTransactionApi, IAdoNetTransaction, BC_TRANSACTION_METHODS)
BC_ADONET_WRAPPER(TAdoNetDataTableApi, IAdoNetDataTable, BC_DATATABLE_METHODS)
BC_ADONET_WRAPPER(TAdoNetColumnCollectionApi, IAdoNetColumnCollection, BC_COLUMNCOLLECTION_METHODS)
BC_ADONET_WRAPPER(TAdoNetColumnApi, IAdoNetColumn, BC_COLUMN_METHODS)
BC_ADONET_WRAPPER(TAdoNetParameterApi, IAdoNetParameter, BC_PARAMETER_METHODS)
BC_ADONET_WRAPPER(TAdoNetValueApi, IAdoNetValue, BC_NO_METHODS)

// Plain values of many parameters, for one engine call: `Kinds[i]` says what parameter `Handles[i]` takes
// (TKind), from `Integers[i]`, `Doubles[i]` or its text, the texts one after another in `Texts`.
struct TParameterValues {
  enum TKind : int32_t { kNull = 0, kInteger = 1, kDouble = 2, kBoolean = 3, kText = 4 };
  std::vector<void *> Handles;
  std::vector<int32_t> Kinds;
  std::vector<int64_t> Integers;
  std::vector<double> Doubles;
  std::u16string Texts;
  std::vector<int32_t> TextLengths;

  void Clear();
  void Add(void *handle, TKind kind, int64_t integer = 0, double real = 0);
  void AddText(void *handle, const std::u16string &text);
};

class TAdoNetCommandApi final : public TAdoNetHandleWrapper, public IAdoNetCommand {
public:
  TAdoNetCommandApi(TAdoNetApi *api, void *handle) : TAdoNetHandleWrapper(api, handle) {}
  ~TAdoNetCommandApi() override;
  BC_ADONET_DECLARE(BC_COMMAND_METHODS)
  // Sets the values in one engine call (SetParameterValues); False, with nothing done, where the engine
  // lacks that call.
  bool SetParameterValues(const TParameterValues &values);
};
template <> struct adonet::WrapperOf<IAdoNetCommand> { using Type = TAdoNetCommandApi; };

class TAdoNetParameterCollectionApi final : public TAdoNetHandleWrapper, public IAdoNetParameterCollection {
public:
  TAdoNetParameterCollectionApi(TAdoNetApi *api, void *handle) : TAdoNetHandleWrapper(api, handle) {}
  ~TAdoNetParameterCollectionApi() override;
  BC_ADONET_DECLARE(BC_PARAMETERCOLLECTION_METHODS)
  // Adds a parameter per name, with the direction beside it, in one engine call (AddParameters) and
  // answers their wrappers in `params`; False, with nothing done, where the engine lacks that call.
  bool AddParameters(const std::vector<std::u16string> &names, const std::vector<int32_t> &directions,
                     std::vector<IAdoNetParameterPtr> &params);
};
template <> struct adonet::WrapperOf<IAdoNetParameterCollection> { using Type = TAdoNetParameterCollectionApi; };

// A data reader is also its own data record.
class TAdoNetDataReaderApi final : public TAdoNetHandleWrapper,
                                   public IAdoNetDataRecord,
                                   public IAdoNetDataReader {
public:
  TAdoNetDataReaderApi(TAdoNetApi *api, void *handle) : TAdoNetHandleWrapper(api, handle) {}
  ~TAdoNetDataReaderApi() override;
  BC_ADONET_DECLARE(BC_DATARECORD_METHODS)
  BC_ADONET_DECLARE(BC_DATAREADER_METHODS)
  IAdoNetDataRecordPtr GetDataRecord() override;
  bool TryGetFieldAsString(int32_t position, std::u16string &text) override;
  bool TryGetFieldAsDecimal(int32_t position, std::u16string &text) override;
  bool TryGetFieldAsBytes(int32_t position, TBytes &bytes) override;
  int32_t GetFieldUtf8(int32_t position, uint8_t *buffer, int32_t capacity, bool decimal = false) override;
  bool ReadDataReaderRow(TRowRead &read) override;
  bool ReadsRows() const override;

private:
  // The handle a text or buffer getter gives for the field, nil for null.
  template <class Fn> void *FieldHandle(Fn getter, int32_t position);
  bool TryGetText(void *handle, std::u16string &text);
  // Rows read ahead (ReadDataReaderRows) and handed out one by one: the answers of row j at
  // [j * count, (j + 1) * count) of FAheadValues and FAheadLengths, their texts in the caller's buffer.
  std::vector<int64_t> FAheadValues;
  std::vector<int32_t> FAheadLengths;
  int32_t FAheadRows = 0, FAheadNext = 0;
  size_t FAheadTextAt = 0;
  bool FAheadAtEnd = false;
};
template <> struct adonet::WrapperOf<IAdoNetDataReader> { using Type = TAdoNetDataReaderApi; };

// The engine's provider factory, created through the service's factory entry point. Raises
// EInitializationError with the engine's text, or "Initialization error" when it gives none.
class TAdoNetFactoryApi final : public TAdoNetHandleWrapper, public IAdoNetProviderFactory {
public:
  explicit TAdoNetFactoryApi(TAdoNetApi *api);
  ~TAdoNetFactoryApi() override;
  BC_ADONET_DECLARE(BC_FACTORY_METHODS)

private:
  static void *CreateFactory(TAdoNetApi *api);
};

#undef BC_ADONET_TAIL
#undef BC_ADONET_WRAPPER

} // namespace bigcommerce
