// Starting the stand-in engine for a live test suite: the loader over the runtime folder of the build
// and the engine's count of live handles, by which the tests check that every handle is released once.
#pragma once
#include <filesystem>
#include <string>

#include "engine/adonet_loader.h"

namespace bigcommerce::testing {

inline const std::string StandInEngine = "Velmar.Python.BigCommerceEngine.dll";

// False in a tree without the stand-in engine (the live tests skip then).
inline bool StandInExpected() {
  return std::filesystem::exists(std::string(BC_SOURCE_DIR) + "/engine-standin/CMakeLists.txt");
}

using TLiveHandleCount = int32_t (*)();

// Loads the engine; on failure loader stays nil and error holds the reason.
inline void StartStandIn(TAdoNetFactoryLoader *&loader, TLiveHandleCount &liveHandles, std::string &error) {
  loader = new TAdoNetFactoryLoader(StandInEngine, "", BC_BINARY_DIR);
  try {
    loader->Load();
  } catch (const Exception &e) {
    error = e.Message;
    delete loader;
    loader = nullptr;
    return;
  }
  liveHandles = reinterpret_cast<TLiveHandleCount>(
      GetManagedFunction(loader->Api()->LoadFunction(), loader->RuntimeFolder(), StandInEngine,
                         "Velmar.AdoNetWrapper", "StandInDiagnostics", "GetLiveHandleCount"));
}

} // namespace bigcommerce::testing
