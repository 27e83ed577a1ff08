// Service layers of the module.
#include "python/python_service_module.h"
#include "python/python_connection.h"

#include "conversion/adonet_type_map.h"
#include "engine/adonet_loader.h"

namespace bigcommerce {

// Destruction unloads the engine only if LoadEngine finished, because UnloadEngine returns at once
// while FEngineLoaded is false.
TPythonAdoNetModule::~TPythonAdoNetModule() {
  UnloadEngine();
}

void TPythonAdoNetModule::CreateModule() {
  // The base class builds the Python module object first; if that left PyObj null there is no
  // module to attach an engine to, so loading is skipped.
  TPythonModule::CreateModule();
  if (!PyObj)
    return;
  // A std::exception from loading becomes a Python ImportError raised through the error handler,
  // and the half-made module is discarded; other exception types are not caught here.
  try {
    LoadEngine();
  } catch (const std::exception &e) {
    ErrorHandler().RaiseError(TDbError::ImportError, e.what());
    DiscardModule();
  }
}

void TPythonAdoNetModule::LoadEngine() {
  GetFactoryLoader().Load();
  // The flag is set only after Load returns, so a throwing Load leaves it false and no Unload is
  // ever paired with a failed load.
  FEngineLoaded = true;
}

void TPythonAdoNetModule::UnloadEngine() {
  if (!FEngineLoaded)
    return;
  // The flag is cleared before Unload so a second call is a no-op even if this one fails;
  // exceptions from Unload are swallowed, which keeps the destructor from throwing.
  FEngineLoaded = false;
  try {
    GetFactoryLoader().Unload();
  } catch (...) {
  }
}

// Virtual so a derived module can point at another engine; this layer always hands back the
// BigCommerce loader.
TAdoNetFactoryLoader &TPythonAdoNetModule::GetFactoryLoader() const {
  return GetBigCommerceFactoryLoader();
}

// Fills `ids` with the provider type ids that make up one dbtype group; pdSpecific and any other
// group leave `ids` empty.
void TPythonAdoNetModule::GetDbTypeIds(TPythonDbType group, TPythonDbTypeArray &ids) const {
  switch (group) {
  case pdString:
    MakeDbTypeArray(ids, {adtAnsiString, adtString, adtAnsiStringFixedLength, adtStringFixedLength});
    break;
  case pdBinary:
    MakeDbTypeArray(ids, {adtBinary});
    break;
  case pdNumber:
    MakeDbTypeArray(ids,
                    {adtDecimal, adtDouble, adtInt16, adtInt32, adtInt64, adtUInt16, adtUInt32, adtUInt64});
    break;
  case pdDateTime:
    MakeDbTypeArray(ids, {adtDate, adtDateTime, adtTime, adtDateTime2, adtDateTimeOffset});
    break;
  case pdRowId:
    MakeDbTypeArray(ids, {adtGuid});
    break;
  default:
    ids.clear();
  }
}

TConverterManager *TPythonAdoNetModuleType::GetProviderConverterManager() const {
  return TAdoNetMapRules::ConverterManager();
}

TPythonModuleClass TPythonBigCommerceModuleType::GetModuleClass() const {
  // Each call of the returned factory makes a new, separate module object.
  return []() -> std::unique_ptr<TPythonModule> { return std::make_unique<TPythonBigCommerceModule>(); };
}

const TPythonModuleInfo &TPythonBigCommerceModuleType::GetModuleInfoClass() const {
  // A function-local static, built on the first call and shared by every later call for the life
  // of the program.
  static const TPythonBigCommerceModuleInfo info;
  return info;
}

TPythonObjectTypeClass TPythonBigCommerceModuleType::GetErrorTypeClass() const {
  return MakeObjectType<TPythonBigCommerceErrorType>;
}

TPythonObjectTypeClass TPythonAdoNetModuleType::GetConnectionTypeClass() const {
  return MakeObjectType<TPythonAdoNetConnectionType>;
}

TPythonObjectTypeClass TPythonAdoNetModuleType::GetCursorTypeClass() const {
  return MakeObjectType<TPythonAdoNetCursorType>;
}

// The BigCommerce layer overrides the ADO.NET connection and cursor classes with its own.
TPythonObjectTypeClass TPythonBigCommerceModuleType::GetConnectionTypeClass() const {
  return MakeObjectType<TPythonBigCommerceConnectionType>;
}

TPythonObjectTypeClass TPythonBigCommerceModuleType::GetCursorTypeClass() const {
  return MakeObjectType<TPythonBigCommerceCursorType>;
}

} // namespace bigcommerce
