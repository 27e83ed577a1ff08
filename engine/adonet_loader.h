// Starts .NET inside the process, binds the engine's entry points and hands out its provider factory.
// One loader per engine file; use-counted and guarded by a lock.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/adonet_api.h"
#include "engine/adonet_intf.h"
#include "rtl/threads.h"

namespace bigcommerce {

// <module folder>[<sub-folder>/]x86_64/, the module folder being that of the loaded image.
std::string GetRuntimeFolder(const std::string &subFolder);
std::string GetRuntimeFolder(const std::string &moduleFolder, const std::string &subFolder);

class TAdoNetFactoryLoader {
public:
  // An empty sub-folder is derived from the engine file ("Velmar.Python.BigCommerceEngine.dll" gives
  // "BigCommerce"). `moduleFolder` replaces the folder of the loaded module when not empty (tests).
  TAdoNetFactoryLoader(std::string engineFile, std::string subFolder, std::string moduleFolder = {});
  ~TAdoNetFactoryLoader();
  TAdoNetFactoryLoader(const TAdoNetFactoryLoader &) = delete;
  TAdoNetFactoryLoader &operator=(const TAdoNetFactoryLoader &) = delete;

  // The first call starts the runtime and binds the entry points; every successful call counts once.
  // Failures raise EInitializationError and leave the count unchanged.
  void Load();
  // Counts down; at zero the loader drops its reference to the provider factory.
  void Unload();
  // The loader's provider factory, made on first use after a Load.
  void GetFactory(IAdoNetProviderFactoryPtr &factory);
  IAdoNetProviderFactoryPtr GetFactory();

  const std::string &EngineFile() const { return FEngineFile; }
  const std::string &SubFolder() const { return FSubFolder; }
  std::string RuntimeFolder() const;
  int32_t UseCount() const;
  // The bound entry-point table, or nil before the first successful Load.
  TAdoNetApi *Api() const { return FApi.get(); }

private:
  void LoadRuntime();
  void LoadRuntimeByHostfxr(const std::string &folder);
  void LoadRuntimeByCoreclr(const std::string &folder);
  void LoadRuntimeAsLibrary(const std::string &folder);
  void UnloadRuntime();

  std::string FEngineFile;
  std::string FSubFolder;
  std::string FModuleFolder;
  int32_t FUseCount = 0;
  void *FLibHandle = nullptr;
  void *FHostHandle = nullptr;
  uint32_t FDomainId = 0;
  TLoadAssemblyAndGetFunctionPointer FLoadFunction = nullptr;
  std::unique_ptr<TAdoNetApi> FApi;
  IAdoNetProviderFactoryPtr FFactory;
  mutable TCriticalSection FLock;
};

// The engine file of the service.
inline constexpr const char *BigCommerceEngineFile = "Velmar.Python.BigCommerceEngine.dll";

// The service's process-wide loader (engine file above, empty sub-folder). Created by the library's
// start-up step, or on first use; destroyed by the shut-down step.
TAdoNetFactoryLoader &GetBigCommerceFactoryLoader();
void InitBigCommerceFactoryLoader();
void FinalizeBigCommerceFactoryLoader();

} // namespace bigcommerce
