// The ADO.NET and BigCommerce layers of the module: the classes they name, the provider's type ids of
// each dbtype group, and loading the engine when the module object is made.
#pragma once
#include "python/python_module.h"

namespace bigcommerce {

class TAdoNetFactoryLoader;

class TPythonAdoNetErrorType : public TPythonErrorType {
public:
  using TPythonErrorType::TPythonErrorType;
  std::string GetNamePrefix() const override { return "AdoNet"; }
};

class TPythonBigCommerceErrorType : public TPythonErrorType {
public:
  using TPythonErrorType::TPythonErrorType;
  std::string GetNamePrefix() const override { return "BigCommerce"; }
};

class TPythonAdoNetModule : public TPythonModule {
public:
  ~TPythonAdoNetModule() override;
  void CreateModule() override;
  void GetDbTypeIds(TPythonDbType group, TPythonDbTypeArray &ids) const override;
  void LoadEngine();
  void UnloadEngine();
  // The loader of the service's engine.
  virtual TAdoNetFactoryLoader &GetFactoryLoader() const;

private:
  bool FEngineLoaded = false;
};

class TPythonBigCommerceModule : public TPythonAdoNetModule {};

class TPythonAdoNetModuleType : public TPythonModuleType {
public:
  TConverterManager *GetProviderConverterManager() const override;
  TPythonObjectTypeClass GetConnectionTypeClass() const override;
  TPythonObjectTypeClass GetCursorTypeClass() const override;
};

class TPythonBigCommerceModuleType : public TPythonAdoNetModuleType {
public:
  TPythonModuleClass GetModuleClass() const override;
  const TPythonModuleInfo &GetModuleInfoClass() const override;
  TPythonObjectTypeClass GetErrorTypeClass() const override;
  TPythonObjectTypeClass GetConnectionTypeClass() const override;
  TPythonObjectTypeClass GetCursorTypeClass() const override;
};

} // namespace bigcommerce
