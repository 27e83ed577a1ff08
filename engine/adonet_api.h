// The table of the engine's entry points, bound once by name, and the rules by which values cross
// the boundary: status checks, engine strings and buffers, packed restriction lists and .NET ticks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/adonet_entries.h"
#include "engine/adonet_errors.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

// The runtime's load-assembly-and-get-function-pointer function: assembly path, type name, method
// name, delegate type name, reserved (nil), out function pointer; negative on failure.
using TLoadAssemblyAndGetFunctionPointer = int32_t (*)(const char *assemblyPath, const char *typeName,
                                                       const char *methodName, const char *delegateTypeName,
                                                       void *reserved, void **function);

namespace adonet {
#define BC_ADONET_FN_TYPE(Cls, Method, Result, Args) using Method##Fn = Result(*) Args;
BC_ADONET_ENTRY_POINTS(BC_ADONET_FN_TYPE)
#undef BC_ADONET_FN_TYPE
} // namespace adonet

// Number of entry points the engine must export.
constexpr int AdoNetEntryPointCount = 189;

// Resolves one static method of the engine through its nested "<method>Delegate" type; raises
// EInitializationError "\"<engine file>\" can't be loaded" when the runtime cannot find it.
void *GetManagedFunction(TLoadAssemblyAndGetFunctionPointer loadFunction, const std::string &runtimeFolder,
                         const std::string &engineFile, const std::string &nameSpace,
                         const std::string &className, const std::string &methodName);

// The service's class name derived from its engine file: "Velmar.Python.BigCommerceEngine.dll" gives
// "BigCommerceApi"; the namespace is the file name without its extension.
std::string GetServiceClassName(const std::string &engineFile);
// The engine file without its extension: the assembly name.
std::string GetEngineAssemblyName(const std::string &engineFile);
// The runtime sub-folder an engine file implies: "Velmar.Python.BigCommerceEngine.dll" gives "BigCommerce".
std::string GetEngineSubFolder(const std::string &engineFile);

class TAdoNetApi {
public:
  // Binds every entry point through `loadFunction`; `runtimeFolder` is where the engine file lies.
  TAdoNetApi(TLoadAssemblyAndGetFunctionPointer loadFunction, std::string engineFile,
             std::string runtimeFolder);
  // A table whose entry points are set by the caller (a test double of the engine).
  TAdoNetApi(std::string engineFile, std::string runtimeFolder);
  TAdoNetApi(const TAdoNetApi &) = delete;
  TAdoNetApi &operator=(const TAdoNetApi &) = delete;

  void LoadFunctions();
  void *GetWrapperFunction(const std::string &className, const std::string &methodName) const;
  void *GetFactoryFunction() const;

  // Turns a failed status into an exception: -100 is "Invlid handle"; other negative values carry
  // the engine's last error for `handle`.
  void CheckStatus(int32_t status, void *handle) const {
    if (status < 0)
      RaiseStatus(status, handle);
  }
  [[noreturn]] void RaiseStatus(int32_t status, void *handle) const;

  // Copy an engine string or buffer and release its handle (exactly once, also on failure); a nil
  // handle is an empty result and nothing is called.
  std::u16string GetString(void *stringHandle) const;
  std::string GetAnsiString(void *stringHandle) const;
  TBytes GetBytes(void *bufferHandle) const;

  const std::string &EngineFile() const { return FEngineFile; }
  const std::string &RuntimeFolder() const { return FRuntimeFolder; }
  TLoadAssemblyAndGetFunctionPointer LoadFunction() const { return FLoadFunction; }

  // One field per entry point, named after it, in binding order.
#define BC_ADONET_FN_FIELD(Cls, Method, Result, Args) adonet::Method##Fn Method = nullptr;
  BC_ADONET_ENTRY_POINTS(BC_ADONET_FN_FIELD)
#undef BC_ADONET_FN_FIELD

  // Entry points an engine may add beyond the table; nil when it has none, and callers then use the
  // table's own entry points for the same answer.
  // DataReaderApi.GetFieldAsUtf8(reader, position, buffer, capacity, &length): the field's text as
  // UTF-8, copied when length <= capacity; length -1 for null, -2 where GetFieldAsString must answer.
  // DataReaderApi.GetFieldAsDecimalUtf8: the same for the text GetFieldAsDecimal gives.
  using GetFieldAsUtf8Fn = int32_t (*)(void *, int32_t, uint8_t *, int32_t, int32_t *);
  GetFieldAsUtf8Fn GetFieldAsUtf8 = nullptr;
  GetFieldAsUtf8Fn GetFieldAsDecimalUtf8 = nullptr;
  // DataReaderApi.ReadDataReaderRow(reader, &hasRow, count, positions, kinds, values, lengths, text,
  // capacity): ReadDataReader and the listed fields of the new row in one call (see TRowRead).
  using ReadDataReaderRowFn = int32_t (*)(void *, int16_t *, int32_t, const int32_t *, const int32_t *, int64_t *,
                                          int32_t *, uint8_t *, int32_t);
  ReadDataReaderRowFn ReadDataReaderRow = nullptr;
  // DataReaderApi.ReadDataReaderRows(reader, maxRows, &rowsRead, &atEnd, count, positions, kinds, values,
  // lengths, text, capacity): up to maxRows rows read as ReadDataReaderRow reads one, row after row in
  // values, lengths and text (see TRowRead).
  using ReadDataReaderRowsFn = int32_t (*)(void *, int32_t, int32_t *, int16_t *, int32_t, const int32_t *,
                                           const int32_t *, int64_t *, int32_t *, uint8_t *, int32_t);
  ReadDataReaderRowsFn ReadDataReaderRows = nullptr;
  // ParameterCollectionApi.AddParameters(collection, count, names, nameLengths, directions, handles):
  // `count` new parameters (names one after another in UTF-16, each direction as SetParameterDirection
  // takes it) added in one call, their handles written to `handles`.
  using AddParametersFn = int32_t (*)(void *, int32_t, const char16_t *, const int32_t *, const int32_t *, void **);
  AddParametersFn AddParameters = nullptr;
  // CommandApi.SetParameterValues(command, count, parameters, kinds, integers, doubles, texts, textLengths):
  // the values of `count` parameters in one call (see TParameterValues).
  using SetParameterValuesFn = int32_t (*)(void *, int32_t, void *const *, const int32_t *, const int64_t *,
                                           const double *, const char16_t *, const int32_t *);
  SetParameterValuesFn SetParameterValues = nullptr;

private:
  TLoadAssemblyAndGetFunctionPointer FLoadFunction = nullptr;
  std::string FEngineFile;
  std::string FRuntimeFolder;
};

// Restriction strings packed for a schema request: a 32-bit count, then per string a 32-bit length in
// UTF-16 code units and the code units, little-endian, without padding or terminators.
TBytes PackSchemaRestrictions(const std::vector<std::u16string> &restrictions);

// .NET ticks (100 ns since 0001-01-01) to and from the date-time double (days since 1899-12-30;
// before that day the time of day counts forward from the negative day).
double TicksToDateTime(int64_t ticks);
int64_t DateTimeToTicks(double value);

} // namespace bigcommerce
