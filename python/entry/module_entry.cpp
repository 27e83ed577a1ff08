// The extension module's entry point and the library's load-time start-up of the components the
// module needs before the first Python call.
#include "conversion/adonet_type_map.h"
#include "conversion/db_type_infos.h"
#include "engine/adonet_loader.h"
#include "python/python_module_info.h"
#include "python/python_service_module.h"
#include "rtl/format_settings.h"

namespace bigcommerce {
namespace {

__attribute__((constructor)) void LibraryStartup() {
  try {
    // Every default text conversion of numbers and dates in the library uses the module's settings.
    TFormatSettings settings = DefaultFormatSettings();
    SetPythonFormatSettings(settings);
    DefaultFormatSettings() = settings;
    DBTypeInfosInit();
    AdoNetDataTypeMapInit();
    InitBigCommerceFactoryLoader();
    SetServiceDocStrings();
  } catch (...) {
    // A start-up step that fails leaves its object missing; the import then reports the failure.
  }
}

// The conversion tables go at unload; Python objects and the engine are left to the interpreter's and
// the runtime's own shut-down, which have already run by then.
__attribute__((destructor)) void LibraryShutdown() {
  AdoNetDataTypeMapFinal();
  DBTypeInfosFinal();
}

std::unique_ptr<TPythonModuleType> BigCommerceModuleType() {
  return std::make_unique<TPythonBigCommerceModuleType>();
}

} // namespace
} // namespace bigcommerce

PyMODINIT_FUNC PyInit_bigcommerce() {
  return bigcommerce::CreatePythonModule(bigcommerce::BigCommerceModuleType);
}
