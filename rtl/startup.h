// The ordered start-up and shut-down list: each component registers a named pair of steps with an
// order number; one explicit runner starts them in ascending order and shuts them down in reverse.
// Registration may happen from static initialisers in any order; nothing runs until RunStartup.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace bigcommerce {

// Order bands, lowest first, following the library's loading order: run-time support, the class
// library, then the subsystems with the foundation first and the Python-facing components last.
enum TStartupBand : int {
  sbRuntime = 100,
  sbClassLibrary = 200,
  sbFoundation = 1000,
  sbDataAccess = 3000,
  sbDataModel = 4000,
  sbEngine = 5000,
  sbConversion = 6000,
  sbCrypto = 7000,
  sbNet = 8000,
  sbKeys = 9000,
  sbPki = 10000,
  sbTls = 11000,
  sbMessaging = 12000,
  sbPython = 20000,
};

// Adds a step; returns false (and changes nothing) when the name is already registered. Entries
// with equal order numbers run in registration order. A step added after RunStartup runs at the
// next RunStartup call.
bool RegisterStartup(const std::string &name, int order, std::function<void()> init,
                     std::function<void()> final = nullptr);
// Runs every registered step that has not run, in order. When a step raises, the steps started by
// this call are shut down in reverse and the exception propagates.
void RunStartup();
// Runs the shut-down steps of every started entry in reverse start order (failures are swallowed so
// every step gets its turn).
void RunShutdown();
bool IsStartedUp(const std::string &name);
// Names in the order they would run.
std::vector<std::string> StartupOrder();

// Registers from a static initialiser: BC_STARTUP(rtl_encodings, sbRuntime + 10, Init, Final);
// The linker drops an object file of a static library that nothing references, registrar included, so
// the registration also defines the symbol bc_startup_anchor_<id>: every library target of
// cmake/bc.cmake asks the linker to keep the anchors of its units (an interface link option), and a
// program that links the library runs its steps whatever else it uses of the library.
#define BC_STARTUP(id, order, init, final)                                                                \
  static const bool bc_startup_##id = ::bigcommerce::RegisterStartup(#id, (order), (init), (final));     \
  extern "C" const bool *const bc_startup_anchor_##id = &bc_startup_##id

} // namespace bigcommerce
