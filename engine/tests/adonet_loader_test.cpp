// Route choice and folder rules of the engine loader, over folders made for each case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/adonet_loader.h"
#include "foundation/process_info.h"

using namespace bigcommerce;
namespace fs = std::filesystem;

namespace {

const std::string EngineFile = "Velmar.Python.BigCommerceEngine.dll";

// A fresh module folder whose runtime folder holds the given files; each is a copy of `source`.
class ScratchModule {
public:
  ScratchModule() {
    Root = fs::temp_directory_path() /
           ("bc-engine-" + std::to_string(::getpid()) + "-" + std::to_string(Count++));
    fs::create_directories(Root / "BigCommerce" / "x86_64");
  }
  ~ScratchModule() { fs::remove_all(Root); }
  void Put(const std::string &name, const fs::path &source) {
    fs::copy_file(source, Root / "BigCommerce" / "x86_64" / name);
  }
  void Write(const std::string &name, const std::string &text) {
    std::ofstream(Root / "BigCommerce" / "x86_64" / name) << text;
  }
  std::string Folder() const { return Root.string() + "/"; }
  fs::path Root;
  static inline int Count = 0;
};

// Any shared library of the system serves as a loadable file that is not what it claims to be.
fs::path SomeSharedLibrary() {
  for (const char *p :
       {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6", "/lib64/libm.so.6"})
    if (fs::exists(p))
      return p;
  return {};
}

std::string LoadError(TAdoNetFactoryLoader &loader) {
  try {
    loader.Load();
  } catch (const EInitializationError &e) {
    return e.Message;
  }
  return "loaded";
}

TEST(AdoNetFactoryLoader, SubFolderAndRuntimeFolder) {
  TAdoNetFactoryLoader derived(EngineFile, "", "/opt/mod");
  EXPECT_EQ(derived.SubFolder(), "BigCommerce");
  EXPECT_EQ(derived.RuntimeFolder(), "/opt/mod/BigCommerce/x86_64/");
  TAdoNetFactoryLoader given(EngineFile, "Other", "/opt/mod/");
  EXPECT_EQ(given.RuntimeFolder(), "/opt/mod/Other/x86_64/");
  EXPECT_EQ(GetRuntimeFolder("/m/", ""), "/m/x86_64/");
  // The folder of the module that holds this code: here the test program's own folder.
  std::string own = GetModuleFolder();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.back(), '/');
  EXPECT_TRUE(fs::exists(own + "engine_tests"));
  EXPECT_EQ(GetServiceClassName(EngineFile), "BigCommerceApi");
}

TEST(AdoNetFactoryLoader, RouteChoiceAndItsFailures) {
  fs::path lib = SomeSharedLibrary();
  ASSERT_FALSE(lib.empty());
  // The host library of the built runtime folder, else of the SDK; without one that case is left out.
  fs::path hostfxr = fs::path(BC_BINARY_DIR) / "BigCommerce" / "x86_64" / "libhostfxr.so";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator("/usr/share/dotnet/host/fxr", ec);
       !fs::exists(hostfxr) && !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename() == "libhostfxr.so")
      hostfxr = it->path();

  {
    ScratchModule empty;
    TAdoNetFactoryLoader loader(EngineFile, "", empty.Folder());
    EXPECT_EQ(LoadError(loader), "\"Velmar.Python.BigCommerceEngine.dll\" can't be found");
    EXPECT_EQ(loader.UseCount(), 0);
    EXPECT_EQ(loader.Api(), nullptr);
  }
  if (fs::exists(hostfxr)) {
    // The host library alone, without the engine's runtime configuration, is not the hostfxr route.
    ScratchModule noConfig;
    noConfig.Put("libhostfxr.so", hostfxr);
    TAdoNetFactoryLoader loader(EngineFile, "", noConfig.Folder());
    EXPECT_EQ(LoadError(loader), "\"Velmar.Python.BigCommerceEngine.dll\" can't be found");
  }
  {
    // A coreclr library without its start-up function.
    ScratchModule coreclr;
    coreclr.Put("coreclr.dll", lib);
    TAdoNetFactoryLoader loader(EngineFile, "", coreclr.Folder());
    EXPECT_EQ(LoadError(loader), "\"Velmar.Python.BigCommerceEngine.dll\" can't be loaded");
  }
  {
    // The native route loads the engine as a library but has nothing to bind the entry points with.
    ScratchModule native;
    native.Put(EngineFile, lib);
    TAdoNetFactoryLoader loader(EngineFile, "", native.Folder());
    EXPECT_EQ(LoadError(loader), "\"Velmar.Python.BigCommerceEngine.dll\" can't be initialized");
    EXPECT_EQ(LoadError(loader), "\"Velmar.Python.BigCommerceEngine.dll\" can't be initialized");
    EXPECT_EQ(loader.UseCount(), 0);
    EXPECT_THROW(loader.GetFactory(), EInitializationError);
  }
  {
    // A host library that is not one.
    ScratchModule fakeHost;
    fakeHost.Put("libhostfxr.so", lib);
    fakeHost.Write("Velmar.Python.BigCommerceEngine.runtimeconfig.json", "{}");
    TAdoNetFactoryLoader loader(EngineFile, "", fakeHost.Folder());
    EXPECT_EQ(LoadError(loader), "\"Velmar.Python.BigCommerceEngine.dll\" can't be loaded");
  }
}

TEST(AdoNetFactoryLoader, ServiceLoaderLivesBesideTheModule) {
  TAdoNetFactoryLoader &loader = GetBigCommerceFactoryLoader();
  EXPECT_EQ(&loader, &GetBigCommerceFactoryLoader());
  EXPECT_EQ(loader.EngineFile(), EngineFile);
  EXPECT_EQ(loader.RuntimeFolder(), GetModuleFolder() + "BigCommerce/x86_64/");
  EXPECT_EQ(loader.UseCount(), 0) << "nothing is started before the module's first Load";
  FinalizeBigCommerceFactoryLoader();
}

TEST(AdoNetFactoryLoader, UnloadWithoutLoadKeepsTheCountAtZero) {
  TAdoNetFactoryLoader loader(EngineFile, "", "/nonexistent/");
  loader.Unload();
  EXPECT_EQ(loader.UseCount(), 0);
}

} // namespace
