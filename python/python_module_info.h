// Module information (name, service, version, home page, module docstring) and the docstring table of
// the module's functions, types and exception classes.
#pragma once
#include <string>

namespace bigcommerce {

class TPythonModuleInfo {
public:
  virtual ~TPythonModuleInfo() = default;
  virtual std::string GetModuleName() const { return ""; }
  virtual std::string GetServiceName() const { return ""; }
  std::string GetServiceUrlName() const;
  std::string GetServicePath() const { return "python/" + GetServiceUrlName(); }
  virtual std::string GetVersion() const { return ""; }

  std::string GetProductTitle() const { return "Tessaline for " + GetServiceName(); }
  std::string GetProductFullTitle() const { return "Velmar " + GetProductTitle(); }
  std::string GetHomePage() const { return "https://www.velmar.dev/" + GetServicePath(); }
  std::string GetModuleDoc() const;

  // The information of the module being built (set by the module-type registry).
  static const TPythonModuleInfo &Current();
  static void SetCurrent(const TPythonModuleInfo *info);
};

class TPythonBigCommerceModuleInfo : public TPythonModuleInfo {
public:
  std::string GetModuleName() const override { return "bigcommerce"; }
  std::string GetServiceName() const override { return "BigCommerce"; }
  std::string GetVersion() const override { return "1.3.0"; }
};

enum TPythonParamStyle { psNamed, psQMark };
extern const char *const PythonParamStyleNames[2];

// Docstrings by item name: module functions ("connect", "Date", ...), "binary", "binary.value",
// "dbtype", "specific", "NaN", "Infinity", "NegInfinity", "connection", "cursor", "description",
// "connection_pool". Unknown names give an empty text.
std::string GetDocString(const std::string &item);
std::string GetExceptionDoc(const std::string &shortName);

struct TFormatSettings;
// The module's text format settings (decimal ".", thousands " ", dates "yyyy-mm-dd", times "hh:mm:ss")
// written into `settings`.
void SetPythonFormatSettings(TFormatSettings &settings);

// The two texts the service layer provides: the module description and the connect docstring.
std::string &ModuleDocText();
std::string &ConnectDocString();
void SetServiceDocStrings();

} // namespace bigcommerce
