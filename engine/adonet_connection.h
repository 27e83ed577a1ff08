// The provider connection over the engine: takes the provider factory from its class's engine loader,
// owns one engine connection, writes the engine connection string from its own properties, and
// answers the core's property calls.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/connection.h"
#include "engine/adonet_data_reader.h"
#include "engine/adonet_intf.h"
#include "engine/adonet_loader.h"
#include "foundation/shared_types.h"

namespace bigcommerce {

// The decimal separator that the provider classes took from the run-time library's settings when the
// library was loaded; currency and decimal text goes to the engine with it. Set by the start-up step.
char AdoNetLoadTimeDecimalSeparator();
void SetAdoNetLoadTimeDecimalSeparator(char value);

// Class references of the provider's command, record-set, loader and metadata classes. The loader
// and metadata classes have no bodies yet: their references are made by name and cannot create.
// A class reference made by name (the same object for the same name); it cannot create instances.
const TClass *NamedClass(const char *name, const TClass *parent);
const TClass *AdoNetCommandClass();
const TClass *AdoNetRecordSetClass();
const TClass *AdoNetLoaderClass();
const TClass *AdoNetMetaDataClass();

// Seconds sent to the engine for a metadata cache lifetime (0 for an unknown value).
int32_t MetadataCacheLifetimeSeconds(int32_t value);

class TAdoNetConnection : public TCRConnection {
  BC_CLASS(TAdoNetConnection, TCRConnection)
public:
  TAdoNetConnection() = default;
  ~TAdoNetConnection() override;

  const TClass *GetCommandClass() override { return AdoNetCommandClass(); }
  const TClass *GetRecordSetClass() override { return AdoNetRecordSetClass(); }
  const TClass *GetTransactionClass() override;
  const TClass *GetLoaderClass() override { return AdoNetLoaderClass(); }
  const TClass *GetMetaDataClass() override { return AdoNetMetaDataClass(); }
  TCRMapRulesClass GetMapRulesClass() override;
  void Connect(const std::string &connectString) override;
  void Disconnect() override;
  void Ping() override;
  void Assign(const TCRConnection &source) override;
  void AssignConnect(TCRConnection *source) override;
  bool CheckIsValid() override;
  std::string GetServerVersion() override;
  std::string GetServerVersionFull() override { return GetServerVersion(); }
  std::string GetClientVersion() override;
  // The core's capability question that a provider over the engine answers False.
  bool CapabilityTrue() override { return false; }
  bool SetProp(int32_t prop, const Variant &value) override;
  bool GetProp(int32_t prop, Variant &value) override;

  virtual void CreateEngineConnection();
  // Appends this class's engine keys to text.
  virtual void GetEngineConnectionString(std::string &text);
  // The engine loader of the connection's class; the base has none.
  virtual TAdoNetFactoryLoader &GetFactoryLoader();

  IAdoNetProviderFactoryPtr GetFactory() const;
  void CreateFactory();
  IAdoNetConnectionPtr GetEngineConnection() const;
  bool HasEngineConnection() const { return static_cast<bool>(FEngineConnection); }
  std::string BuildEngineConnectionString();
  // name=value (the value quoted for the engine) after a ";" when both are non-empty.
  static void AddEngineParam(std::string &text, const std::string &name, const std::string &value);
  static void AppendEngineString(std::string &text, const std::string &extra);
  // A schema collection as a reader over its rows, which the caller owns.
  std::unique_ptr<TAdoNetMetaDataReader> GetSchema(const std::string &collectionName);
  std::unique_ptr<TAdoNetMetaDataReader> GetSchemaRestricted(const std::string &collectionName,
                                                             const std::vector<std::string> &restrictions);
  void SetProviderAssembly(const std::string &value);
  void SetDbConnectionClass(const std::string &value);

  const std::string &GetProviderAssembly() const { return FProviderAssembly; }
  const std::string &GetDbConnectionClass() const { return FDbConnectionClass; }
  const std::string &GetDatabase() const { return Database; }
  const std::string &GetSchemasCollectionName() const { return FSchemasCollectionName; }
  const std::string &GetSchemaCollectionName() const { return FSchemaCollectionName; }
  const std::string &GetColumnsCollectionName() const { return FColumnsCollectionName; }
  char GetParamMarkerPrefix() const { return FParamMarkerPrefix; }

protected:
  void InitEngineConnection();
  void DropFactory();

  IAdoNetProviderFactoryPtr FFactory;
  IAdoNetConnectionPtr FEngineConnection;
  // The ids GetProp and SetProp answer from a member (see prop_table.h).
  static std::span<const TPropRow<TAdoNetConnection>> PropTable();
  std::string FProviderAssembly;
  std::string FDbConnectionClass;
  std::string FExtraEngineParams;
  int32_t FConnectionTimeout = 15;
  bool FUtcDates = false;
  int32_t FPort = 0;
  bool FOption93 = false;
  std::string FProxyHost;
  int32_t FProxyPort = 0;
  std::string FProxyUser;
  std::string FProxyPassword;
  // A TCacheMetadata ordinal, kept as set (values outside the enumeration send 0 seconds).
  uint8_t FMetadataCacheLifetime = cmFalse;
  std::string FSchemasCollectionName = "Schemas";
  std::string FSchemaCollectionName = "Schema";
  std::string FColumnsCollectionName = "Columns";
  char FParamMarkerPrefix = ':';
};

} // namespace bigcommerce
