// The extension module's entry point and the library's load-time start-up: the ordered start-up list
// runs when the library is loaded, and once more at the first import for steps registered later.
#include <cstdlib>

#include "python/python_module_info.h"
#include "python/python_service_module.h"
#include "rtl/format_settings.h"
#include "rtl/startup.h"

namespace bigcommerce {
namespace {

void PythonFormatSettingsInit() {
  // Every default text conversion of numbers and dates in the library uses the module's settings.
  TFormatSettings settings = DefaultFormatSettings();
  SetPythonFormatSettings(settings);
  DefaultFormatSettings() = settings;
}

void LibraryShutdown() {
  RunShutdown();
}

// Static initialisers of the linked libraries may run after this function, so the Python layer's
// steps are registered here and whatever registers later starts at the first import.
__attribute__((constructor)) void LibraryStartup() {
  RegisterStartup("PythonFormatSettings", sbClassLibrary + 90, PythonFormatSettingsInit);
  RegisterStartup("PythonDocStrings", sbPython + 10, SetServiceDocStrings);
  try {
    RunStartup();
  } catch (...) {
    // The step runs again at the import, which then reports its failure.
  }
  // Registered after the start-up list exists, so the shut-down runs while the list and the objects
  // its steps made are still there (exit handlers run in reverse order of registration).
  std::atexit(LibraryShutdown);
}

std::unique_ptr<TPythonModuleType> BigCommerceModuleType() {
  return std::make_unique<TPythonBigCommerceModuleType>();
}

PyObject *InitModule() {
  try {
    RunStartup();
  } catch (const std::exception &e) {
    PyErr_SetString(PyExc_ImportError, e.what());
    return nullptr;
  }
  return CreatePythonModule(BigCommerceModuleType);
}

} // namespace
} // namespace bigcommerce

PyMODINIT_FUNC PyInit_bigcommerce() {
  return bigcommerce::InitModule();
}
