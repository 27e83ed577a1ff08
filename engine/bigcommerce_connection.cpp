// The service's connection and class references.
#include "engine/bigcommerce_connection.h"

#include "dataaccess/property_ids.h"
#include "engine/bigcommerce_record_set.h"
#include "rtl/startup.h"

namespace bigcommerce {

// Each class reference returns the class information of the matching type declared in
// bigcommerce_record_set.h. The connection's GetCommandClass and GetRecordSetClass overrides hand
// these out.
const TClass *BigCommerceCommandClass() {
  return TBigCommerceCommand::ClassInfo();
}
const TClass *BigCommerceRecordSetClass() {
  return TBigCommerceRecordSet::ClassInfo();
}
const TClass *BigCommerceMetaDataClass() {
  // No type of its own backs the metadata class. The first call makes a class named
  // TBigCommerceMetaData under the ADO.NET metadata class and keeps it in a function-local static,
  // so every later call returns that same reference.
  static const TClass *cls = NamedClass("TBigCommerceMetaData", AdoNetMetaDataClass());
  return cls;
}

// The service's loader is made at start-up (nothing is loaded until the module's Load). It is freed by
// the loader's own finalization only: releasing it calls into .NET, which the exit handlers that run
// the shut-down list must not do.
BC_STARTUP(BigCommerceService, sbEngine + 30, InitBigCommerceFactoryLoader, nullptr);

TAdoNetFactoryLoader &TBigCommerceConnection::GetFactoryLoader() {
  return GetBigCommerceFactoryLoader();
}

// The four string credentials are read and written through member pointers rather than a switch.
// The array is a function-local static, so the span returned stays valid after the call.
std::span<const TPropRow<TBigCommerceConnection>> TBigCommerceConnection::PropTable() {
  using C = TBigCommerceConnection;
  static const TPropRow<C> rows[] = {
      {propAuthenticationToken, paBoth, nullptr, nullptr, Variant(), &C::FAuthenticationToken},
      {propStoreId, paBoth, nullptr, nullptr, Variant(), &C::FStoreId},
      {propClientId, paBoth, nullptr, nullptr, Variant(), &C::FClientId},
      {propAccessToken, paBoth, nullptr, nullptr, Variant(), &C::FAccessToken},
  };
  return rows;
}

bool TBigCommerceConnection::SetProp(int32_t prop, const Variant &value) {
  if (SetTableProp(PropTable(), *this, prop, value))
    return true;
  switch (prop) {
  case propApiVersion:
    // The integer is cut to its low eight bits before the enum cast. This matches GetProp, which
    // reports the same enum back as a uint8_t Variant.
    FApiVersion = static_cast<TApiVersion>(static_cast<uint8_t>(value.AsInteger()));
    return true;
  case propAuthenticationType:
    FAuthenticationType = static_cast<TAuthenticationType>(static_cast<uint8_t>(value.AsInteger()));
    return true;
  default:
    return TAdoNetConnection::SetProp(prop, value);
  }
}

bool TBigCommerceConnection::GetProp(int32_t prop, Variant &value) {
  if (GetTableProp(PropTable(), *this, prop, value))
    return true;
  switch (prop) {
  case propApiVersion:
    value = Variant(static_cast<uint8_t>(FApiVersion));
    return true;
  case propAuthenticationType:
    value = Variant(static_cast<uint8_t>(FAuthenticationType));
    return true;
  default:
    return TAdoNetConnection::GetProp(prop, value);
  }
}

// OAuth sends store, client and access token, and names the API version only when it is v3, so v2
// is never written. Any other authentication type sends the base's server and user name with the
// authentication token. The base class then appends its own parameters after these.
void TBigCommerceConnection::GetEngineConnectionString(std::string &text) {
  if (FAuthenticationType == atOAuth) {
    if (FApiVersion == apiVer3)
      AddEngineParam(text, "API Version", "v3");
    AddEngineParam(text, "AuthenticationType", "OAuth");
    AddEngineParam(text, "Store Id", FStoreId);
    AddEngineParam(text, "Client Id", FClientId);
    AddEngineParam(text, "Access Token", FAccessToken);
  } else {
    AddEngineParam(text, "Server", GetServer());
    AddEngineParam(text, "User Id", GetUsername());
    AddEngineParam(text, "Authentication Token", FAuthenticationToken);
  }
  TAdoNetConnection::GetEngineConnectionString(text);
}

} // namespace bigcommerce
