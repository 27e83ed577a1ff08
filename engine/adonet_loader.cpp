// The engine loader: finds the runtime folder, starts .NET in-process through the host library,
// binds the entry points and keeps one provider factory.
#include "engine/adonet_loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/adonet_wrappers.h"
#include "engine/process_fork.h"
#include "foundation/process_info.h"
#include "rtl/format.h"

namespace bigcommerce {

namespace {

#ifdef __APPLE__
const char *const HostLibraryName = "libhostfxr.dylib";
#else
const char *const HostLibraryName = "libhostfxr.so";
#endif
const char *const CoreclrLibraryName = "coreclr.dll";
constexpr int32_t LoadAssemblyAndGetFunctionPointerKind = 5;

// The host library's published start-up interface.
struct HostfxrInitializeParameters {
  size_t size;
  const char *host_path;
  const char *dotnet_root;
};
using HostfxrInitializeForRuntimeConfig = int32_t (*)(const char *runtimeConfigPath,
                                                      const HostfxrInitializeParameters *parameters,
                                                      void **hostContext);
using HostfxrGetRuntimeDelegate = int32_t (*)(void *hostContext, int32_t kind, void **function);
using HostfxrClose = int32_t (*)(void *hostContext);
using CoreclrInitialize = int32_t (*)(const char *exePath, const char *appDomainName, int propertyCount,
                                      const char **propertyKeys, const char **propertyValues,
                                      void **hostHandle, uint32_t *domainId);
using CoreclrShutdown = int32_t (*)(void *hostHandle, uint32_t domainId);

// The runtime's settings the loader chooses when the environment leaves them open: write-xor-execute
// off, so that the runtime's code memory is private to each process (a fork gets a copy instead of
// sharing the parent's double-mapped pages), and the diagnostic endpoints (debugger pipes and the
// diagnostic socket in the temporary folder, open to every process of the user) off. Both are read once,
// when the runtime starts; the process's environment is given back as it was right after, so programs
// the process starts do not inherit the choice.
class TRuntimeEnvironment {
public:
  TRuntimeEnvironment() {
    Choose("EnableWriteXorExecute", "0");
    Choose("EnableDiagnostics", "0");
    const char *wxe = Setting("EnableWriteXorExecute");
    SetEngineCodeSharedWithForks(!wxe || std::string(wxe) != "0");
  }
  ~TRuntimeEnvironment() {
    for (const std::string &name : FSet)
      ::unsetenv(name.c_str());
  }
  TRuntimeEnvironment(const TRuntimeEnvironment &) = delete;
  TRuntimeEnvironment &operator=(const TRuntimeEnvironment &) = delete;

private:
  // The runtime takes either prefix; the newer one wins.
  static const char *Setting(const std::string &knob) {
    if (const char *v = ::getenv(("DOTNET_" + knob).c_str()))
      return v;
    return ::getenv(("COMPlus_" + knob).c_str());
  }
  void Choose(const std::string &knob, const char *value) {
    if (Setting(knob))
      return;
    const std::string name = "DOTNET_" + knob;
    if (::setenv(name.c_str(), value, 0) == 0)
      FSet.push_back(name);
  }
  std::vector<std::string> FSet;
};

bool FileExists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RuntimeConfigName(const std::string &engineFile) {
  return GetEngineAssemblyName(engineFile) + ".runtimeconfig.json";
}

[[noreturn]] void Raise(const char *fmt, const std::string &engineFile) {
  throw EInitializationError(Format(fmt, {engineFile}));
}

// Every "*.dll" of the folder, in directory order, each followed by ";".
std::string GetTrustedAssemblies(const std::string &folder) {
  std::string list;
  DIR *dir = ::opendir(folder.c_str());
  if (!dir)
    return list;
  while (dirent *e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
      list += folder + name + ";";
  }
  ::closedir(dir);
  return list;
}

} // namespace

std::string GetRuntimeFolder(const std::string &moduleFolder, const std::string &subFolder) {
  std::string folder = moduleFolder;
  if (!subFolder.empty())
    folder += subFolder + "/";
  return folder + "x86_64/";
}

std::string GetRuntimeFolder(const std::string &subFolder) {
  return GetRuntimeFolder(GetModuleFolder(), subFolder);
}

TAdoNetFactoryLoader::TAdoNetFactoryLoader(std::string engineFile, std::string subFolder,
                                           std::string moduleFolder)
    : FEngineFile(std::move(engineFile)), FSubFolder(std::move(subFolder)),
      FModuleFolder(std::move(moduleFolder)) {
  if (FSubFolder.empty())
    FSubFolder = GetEngineSubFolder(FEngineFile);
  if (!FModuleFolder.empty() && FModuleFolder.back() != '/')
    FModuleFolder += '/';
}

TAdoNetFactoryLoader::~TAdoNetFactoryLoader() {
  // The factory's release is an entry-point call, so it goes before the table.
  FFactory.reset();
  FApi.reset();
  UnloadRuntime();
}

std::string TAdoNetFactoryLoader::RuntimeFolder() const {
  return GetRuntimeFolder(FModuleFolder.empty() ? GetModuleFolder() : FModuleFolder, FSubFolder);
}

int32_t TAdoNetFactoryLoader::UseCount() const {
  std::lock_guard lock(FLock);
  return FUseCount;
}

void TAdoNetFactoryLoader::Load() {
  std::lock_guard lock(FLock);
  if (!FLibHandle)
    LoadRuntime();
  if (!FApi) {
    // Only the host-library route yields the function that binds the entry points; a runtime started
    // another way is given back rather than left half-usable.
    if (!FLoadFunction) {
      UnloadRuntime();
      Raise("\"%s\" can't be initialized", FEngineFile);
    }
    // A binding that failed earlier is tried again over the runtime that is already running.
    FApi = std::make_unique<TAdoNetApi>(FLoadFunction, FEngineFile, RuntimeFolder());
  }
  ++FUseCount;
}

void TAdoNetFactoryLoader::Unload() {
  std::lock_guard lock(FLock);
  if (FUseCount <= 0)
    return; // an Unload without its Load changes nothing
  if (--FUseCount == 0)
    FFactory.reset();
}

void TAdoNetFactoryLoader::GetFactory(IAdoNetProviderFactoryPtr &factory) {
  std::lock_guard lock(FLock);
  if (!FFactory) {
    if (!FApi)
      Raise("\"%s\" can't be initialized", FEngineFile);
    FFactory = std::make_shared<TAdoNetFactoryApi>(FApi.get());
  }
  factory = FFactory;
}

IAdoNetProviderFactoryPtr TAdoNetFactoryLoader::GetFactory() {
  IAdoNetProviderFactoryPtr f;
  GetFactory(f);
  return f;
}

void TAdoNetFactoryLoader::LoadRuntime() {
  FHostHandle = nullptr;
  FDomainId = 0;
  FLoadFunction = nullptr;
  const std::string folder = RuntimeFolder();
  if (FileExists(folder + HostLibraryName) && FileExists(folder + RuntimeConfigName(FEngineFile)))
    LoadRuntimeByHostfxr(folder);
  else if (FileExists(folder + CoreclrLibraryName))
    LoadRuntimeByCoreclr(folder);
  else
    LoadRuntimeAsLibrary(folder);
}

void TAdoNetFactoryLoader::LoadRuntimeByHostfxr(const std::string &folder) {
  const std::string lib = folder + HostLibraryName;
  FLibHandle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FLibHandle)
    Raise("\"%s\" can't be loaded", FEngineFile);
  try {
    auto init = reinterpret_cast<HostfxrInitializeForRuntimeConfig>(
        ::dlsym(FLibHandle, "hostfxr_initialize_for_runtime_config"));
    auto getDelegate =
        reinterpret_cast<HostfxrGetRuntimeDelegate>(::dlsym(FLibHandle, "hostfxr_get_runtime_delegate"));
    auto close = reinterpret_cast<HostfxrClose>(::dlsym(FLibHandle, "hostfxr_close"));
    if (!init || !getDelegate || !close)
      Raise("\"%s\" can't be loaded", FEngineFile);
    HostfxrInitializeParameters params{sizeof(HostfxrInitializeParameters), folder.c_str(), folder.c_str()};
    const TRuntimeEnvironment environment;
    SaveSignalActionsBeforeRuntime();
    InstallEngineForkHandlers();
    const std::string config = folder + RuntimeConfigName(FEngineFile);
    void *context = nullptr;
    // When the runtime already runs in this process (a loader made again), the host answers with a
    // secondary context on it, and the delegate below binds against the running runtime.
    int32_t rc = init(config.c_str(), &params, &context);
    if (rc < 0 || !context)
      Raise("\"%s\" can't be loaded", FEngineFile);
    void *fn = nullptr;
    rc = getDelegate(context, LoadAssemblyAndGetFunctionPointerKind, &fn);
    close(context);
    if (rc < 0 || !fn)
      Raise("\"%s\" can't be loaded", FEngineFile);
    FLoadFunction = reinterpret_cast<TLoadAssemblyAndGetFunctionPointer>(fn);
  } catch (...) {
    ::dlclose(FLibHandle);
    FLibHandle = nullptr;
    throw;
  }
}

void TAdoNetFactoryLoader::LoadRuntimeByCoreclr(const std::string &folder) {
  const std::string lib = folder + CoreclrLibraryName;
  FLibHandle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FLibHandle)
    Raise("\"%s\" can't be loaded", FEngineFile);
  try {
    auto init = reinterpret_cast<CoreclrInitialize>(::dlsym(FLibHandle, "coreclr_initialize"));
    if (!init)
      Raise("\"%s\" can't be loaded", FEngineFile);
    const std::string tpa = GetTrustedAssemblies(folder);
    const char *keys[] = {"TRUSTED_PLATFORM_ASSEMBLIES"};
    const char *values[] = {tpa.c_str()};
    const TRuntimeEnvironment environment;
    SaveSignalActionsBeforeRuntime();
    InstallEngineForkHandlers();
    if (init(folder.c_str(), "VelmarHost", 1, keys, values, &FHostHandle, &FDomainId) < 0)
      Raise("\"%s\" can't be loaded", FEngineFile);
  } catch (...) {
    FHostHandle = nullptr;
    FDomainId = 0;
    ::dlclose(FLibHandle);
    FLibHandle = nullptr;
    throw;
  }
}

void TAdoNetFactoryLoader::LoadRuntimeAsLibrary(const std::string &folder) {
  const std::string lib = folder + FEngineFile;
  FLibHandle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FLibHandle)
    Raise("\"%s\" can't be found", FEngineFile);
}

void TAdoNetFactoryLoader::UnloadRuntime() {
  FFactory.reset();
  if (FLoadFunction) {
    // A started .NET runtime cannot be stopped or started again in one process: it stays, and so does
    // the host library.
    FLoadFunction = nullptr;
    FLibHandle = nullptr;
  } else if (FHostHandle && FDomainId) {
    if (auto shutdown = reinterpret_cast<CoreclrShutdown>(::dlsym(FLibHandle, "coreclr_shutdown")))
      shutdown(FHostHandle, FDomainId);
    FHostHandle = nullptr;
    FDomainId = 0;
    ::dlclose(FLibHandle);
    FLibHandle = nullptr;
  } else if (FLibHandle) {
    ::dlclose(FLibHandle);
    FLibHandle = nullptr;
  }
}

namespace {
std::mutex ServiceLoaderLock;
// Deliberately not a static object: releasing the factory calls into .NET, which must not happen from
// the process's exit handlers; only the shut-down step frees the loader.
TAdoNetFactoryLoader *ServiceLoader = nullptr;
} // namespace

void InitBigCommerceFactoryLoader() {
  std::lock_guard lock(ServiceLoaderLock);
  if (!ServiceLoader)
    ServiceLoader = new TAdoNetFactoryLoader(BigCommerceEngineFile, "");
}

TAdoNetFactoryLoader &GetBigCommerceFactoryLoader() {
  InitBigCommerceFactoryLoader();
  return *ServiceLoader;
}

void FinalizeBigCommerceFactoryLoader() {
  std::lock_guard lock(ServiceLoaderLock);
  delete ServiceLoader;
  ServiceLoader = nullptr;
}

} // namespace bigcommerce
