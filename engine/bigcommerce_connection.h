// The service's connection: its API version, authentication and credentials, written into the engine
// connection string, and the service's engine loader.
#pragma once
#include <cstdint>
#include <string>

#include "engine/adonet_connection.h"
#include "engine/adonet_connection_string.h"

namespace bigcommerce {

// Class references of the service's command, record-set and metadata classes.
const TClass *BigCommerceCommandClass();
const TClass *BigCommerceRecordSetClass();
const TClass *BigCommerceMetaDataClass();

class TBigCommerceConnection : public TAdoNetConnection {
  BC_CLASS(TBigCommerceConnection, TAdoNetConnection)
public:
  TBigCommerceConnection() = default;

  const TClass *GetCommandClass() override { return BigCommerceCommandClass(); }
  const TClass *GetRecordSetClass() override { return BigCommerceRecordSetClass(); }
  const TClass *GetMetaDataClass() override { return BigCommerceMetaDataClass(); }
  bool SetProp(int32_t prop, const Variant &value) override;
  bool GetProp(int32_t prop, Variant &value) override;
  void GetEngineConnectionString(std::string &text) override;
  TAdoNetFactoryLoader &GetFactoryLoader() override;

  TApiVersion GetApiVersion() const { return FApiVersion; }
  TAuthenticationType GetAuthenticationType() const { return FAuthenticationType; }

private:
  TApiVersion FApiVersion = apiVer2;
  TAuthenticationType FAuthenticationType = TAuthenticationType::atBasic;
  // The ids GetProp and SetProp answer from a member (see prop_table.h).
  static std::span<const TPropRow<TBigCommerceConnection>> PropTable();
  std::string FStoreId;
  std::string FClientId;
  std::string FAccessToken;
  std::string FAuthenticationToken;
};

} // namespace bigcommerce
