// Binding of the engine's entry points and the conversions every call shares.
#include "engine/adonet_api.h"

#include <cmath>
#include <cstring>

#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

const char *const WrapperNamespace = "Velmar.AdoNetWrapper";
// The status for an invalid handle, which RaiseStatus checks before any other case.
constexpr int32_t InvalidHandleStatus = -100;
// Failures of the store answer -0x10000 minus their error code (SQLite's extended result code).
constexpr int32_t StoreErrorStatusBase = -0x10000;
// Ticks of 100 ns in a day: 86400 seconds times 10,000,000.
constexpr int64_t TicksPerDay = 864000000000LL;
// Ticks at day zero of the date-time double.
constexpr int64_t TicksAt18991230 = 599264352000000000LL;

} // namespace

// Only a dot after the last '/' starts an extension: "x.d/engine" stays whole, and
// "x.d/engine.dll" becomes "x.d/engine".
std::string GetEngineAssemblyName(const std::string &file) {
  size_t dot = file.rfind('.');
  size_t slash = file.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return file;
  return file.substr(0, dot);
}

namespace {

// Removes only the first occurrence, wherever it stands.
void RemoveFirst(std::string &s, const std::string &part) {
  size_t p = s.find(part);
  if (p != std::string::npos)
    s.erase(p, part.size());
}

[[noreturn]] void RaiseCantLoad(const std::string &engineFile) {
  throw EInitializationError(Format("\"%s\" can't be loaded", {engineFile}));
}

// Copies the data behind an engine string or buffer handle and releases the handle afterwards,
// whatever happened while copying; a nil handle gives an empty result and calls nothing.
template <class Result, class Unit>
Result CopyAndRelease(void *h, const Unit *(*getPtr)(void *, int32_t *), void (*release)(void *)) {
  if (!h)
    return Result();
  // The nil check comes before the releaser, so a nil handle calls nothing; once the releaser is
  // built, its destructor releases the handle on every return, including the empty one, and on any
  // exception while copying.
  struct Releaser {
    void (*Fn)(void *);
    void *H;
    ~Releaser() { Fn(H); }
  } releaser{release, h};
  int32_t length = 0;
  const Unit *p = getPtr(h, &length);
  if (!p || length <= 0)
    return Result();
  return Result(p, static_cast<size_t>(length));
}

} // namespace

// Strips the prefix and "Engine.dll" including its extension, so a name ending any other way keeps
// its extension.
std::string GetEngineSubFolder(const std::string &engineFile) {
  std::string name = engineFile;
  RemoveFirst(name, "Velmar.Python.");
  RemoveFirst(name, "Engine.dll");
  return name;
}

std::string GetServiceClassName(const std::string &engineFile) {
  // The extension goes first, then the prefix, then the first "Engine" wherever it occurs.
  std::string name = GetEngineAssemblyName(engineFile);
  RemoveFirst(name, "Velmar.Python.");
  RemoveFirst(name, "Engine");
  return name + "Api";
}

void *GetManagedFunction(TLoadAssemblyAndGetFunctionPointer loadFunction, const std::string &runtimeFolder,
                         const std::string &engineFile, const std::string &nameSpace,
                         const std::string &className, const std::string &methodName) {
  if (!loadFunction)
    throw EInitializationError(Format("\"%s\" can't be initialized", {engineFile}));
  const std::string assembly = GetEngineAssemblyName(engineFile);
  // The folder is joined without a separator, so runtimeFolder must end with one.
  const std::string path = runtimeFolder + engineFile;
  // Example: namespace "N", class "C", method "M" and assembly "A" give type "N.C, A" and delegate
  // "N.C+MDelegate, A", where '+' names a nested type.
  const std::string typeName = nameSpace + "." + className + ", " + assembly;
  const std::string delegateName = nameSpace + "." + className + "+" + methodName + "Delegate, " + assembly;
  void *fn = nullptr;
  int32_t rc =
      loadFunction(path.c_str(), typeName.c_str(), methodName.c_str(), delegateName.c_str(), nullptr, &fn);
  // A negative code and a nil pointer both count as failure.
  if (rc < 0 || !fn)
    RaiseCantLoad(engineFile);
  return fn;
}

TAdoNetApi::TAdoNetApi(TLoadAssemblyAndGetFunctionPointer loadFunction, std::string engineFile,
                       std::string runtimeFolder)
    : FLoadFunction(loadFunction), FEngineFile(std::move(engineFile)),
      FRuntimeFolder(std::move(runtimeFolder)) {
  // Binding happens in the constructor, so a missing entry point makes construction throw.
  LoadFunctions();
}

// FLoadFunction stays nil here, so binding through this table throws "can't be initialized".
TAdoNetApi::TAdoNetApi(std::string engineFile, std::string runtimeFolder)
    : FEngineFile(std::move(engineFile)), FRuntimeFolder(std::move(runtimeFolder)) {}

void *TAdoNetApi::GetWrapperFunction(const std::string &className, const std::string &methodName) const {
  return GetManagedFunction(FLoadFunction, FRuntimeFolder, FEngineFile, WrapperNamespace, className,
                            methodName);
}

void *TAdoNetApi::GetFactoryFunction() const {
  // The factory is looked up in a namespace named after the assembly, in the class
  // GetServiceClassName derives.
  return GetManagedFunction(FLoadFunction, FRuntimeFolder, FEngineFile, GetEngineAssemblyName(FEngineFile),
                            GetServiceClassName(FEngineFile), "CreateFactory");
}

void TAdoNetApi::LoadFunctions() {
  // Binding order is the table's order; the first failure stops it.
#define BC_ADONET_BIND(Cls, Method, Result, Args)                                                            \
  Method = reinterpret_cast<adonet::Method##Fn>(                                                             \
      std::strcmp(#Cls, "ServiceApi") == 0 ? GetFactoryFunction() : GetWrapperFunction(#Cls, #Method));
  // Entries of class "ServiceApi" resolve to the factory function; every other entry resolves to
  // its class in the wrapper namespace.
  BC_ADONET_ENTRY_POINTS(BC_ADONET_BIND)
#undef BC_ADONET_BIND
  // Optional entry points: an engine without them binds as before.
  const auto optional = [this](const char *method, const char *className = "DataReaderApi") -> void * {
    // Any Exception from the lookup leaves that entry point nil; each optional entry point is
    // resolved on its own, so one missing does not clear the others.
    try {
      return GetWrapperFunction(className, method);
    } catch (const Exception &) {
      return nullptr;
    }
  };
  GetFieldAsUtf8 = reinterpret_cast<GetFieldAsUtf8Fn>(optional("GetFieldAsUtf8"));
  GetFieldAsDecimalUtf8 = reinterpret_cast<GetFieldAsUtf8Fn>(optional("GetFieldAsDecimalUtf8"));
  ReadDataReaderRow = reinterpret_cast<ReadDataReaderRowFn>(optional("ReadDataReaderRow"));
  ReadDataReaderRows = reinterpret_cast<ReadDataReaderRowsFn>(optional("ReadDataReaderRows"));
  AddParameters = reinterpret_cast<AddParametersFn>(optional("AddParameters", "ParameterCollectionApi"));
  SetParameterValues = reinterpret_cast<SetParameterValuesFn>(optional("SetParameterValues", "CommandApi"));
}

void TAdoNetApi::RaiseStatus(int32_t status, void *handle) const {
  if (status == InvalidHandleStatus)
    throw Exception("Invlid handle");
  // A status below StoreErrorStatusBase carries the store's own error code.
  const int32_t code = status <= StoreErrorStatusBase ? StoreErrorStatusBase - status : 0;
  // The engine's last-error text for the handle becomes the message; GetAnsiString releases the
  // text handle.
  void *text = GetLastError(handle);
  if (!text)
    throw EAdoNetError(code, "Unknown error");
  throw EAdoNetError(code, GetAnsiString(text));
}

std::u16string TAdoNetApi::GetString(void *stringHandle) const {
  return CopyAndRelease<std::u16string>(stringHandle, GetStringPtr, ReleaseString);
}

std::string TAdoNetApi::GetAnsiString(void *stringHandle) const {
  // The default 8-bit code page is UTF-8.
  return Utf16ToUtf8(GetString(stringHandle));
}

TBytes TAdoNetApi::GetBytes(void *bufferHandle) const {
  return CopyAndRelease<TBytes>(bufferHandle, GetBufferPtr, ReleaseBuffer);
}

TBytes PackSchemaRestrictions(const std::vector<std::u16string> &restrictions) {
  // The size is computed first so the writes below fill the buffer exactly. Example: {"ab"} gives
  // 12 bytes: 01 00 00 00, 02 00 00 00, 'a' 00 'b' 00; an empty list gives four zero bytes.
  size_t size = 4;
  for (const auto &r : restrictions)
    size += 4 + 2 * r.size();
  TBytes buf(size);
  uint8_t *p = buf.data();
  auto put32 = [&p](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      *p++ = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(static_cast<uint32_t>(restrictions.size()));
  for (const auto &r : restrictions) {
    put32(static_cast<uint32_t>(r.size()));
    for (char16_t c : r) {
      *p++ = static_cast<uint8_t>(c);
      *p++ = static_cast<uint8_t>(c >> 8);
    }
  }
  return buf;
}

double TicksToDateTime(int64_t ticks) {
  // Cut to the millisecond, as a bound value is: a time a little before midnight stays on its day
  // instead of rounding up into the next one.
  ticks -= ticks % 10000;
  int64_t d = ticks - TicksAt18991230;
  int64_t r = d % TicksPerDay; // C++ keeps the sign of the dividend
  // Example: a time 1.25 days before day zero gives d = -1.25 days and r = -0.25 day; subtracting
  // 2 × 0.75 day gives -2.75, which is day -2 with 0.75 of a day. Whole negative days have r = 0
  // and stay as they are.
  if (r < 0)
    d -= 2 * (r + TicksPerDay);
  return static_cast<double>(d) / static_cast<double>(TicksPerDay);
}

int64_t DateTimeToTicks(double value) {
  // The inverse of TicksToDateTime: whole days truncate toward zero and the fraction counts
  // forward as a positive time of day, so -2.75 gives day -2 plus 0.75 day, which is 1.25 days
  // before day zero. The time of day is rounded to the millisecond before it becomes ticks.
  double days = std::trunc(value);
  double fraction = std::fabs(value - days);
  return static_cast<int64_t>(days) * TicksPerDay +
         static_cast<int64_t>(std::llround(fraction * 86400000.0)) * 10000 + TicksAt18991230;
}

} // namespace bigcommerce
