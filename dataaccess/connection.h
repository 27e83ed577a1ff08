// The abstract provider connection: its options set and read by property id, its companions named
// by class reference, its internal transaction, dialect, mapping rules and transport option sets.
// A provider derives from it and supplies the link to the server.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "conversion/map_rules.h"
#include "dataaccess/command.h"
#include "dataaccess/prop_table.h"
#include "dataaccess/property_ids.h"
#include "dataaccess/record_set.h"
#include "dataaccess/sql_info.h"
#include "dataaccess/transaction.h"
#include "dataaccess/transport_options.h"
#include "datamodel/sort_column.h"
#include "foundation/method_ref.h"
#include "rtl/classes.h"
#include "rtl/threads.h"
#include "rtl/variant.h"

namespace bigcommerce {

// Companions that the connection names by class reference or pointer.
class TCRLoader;
class TCRMetaData;
class TCRConnectionPool;

// Called by failover with the operation and the failure as DoFailover received them: the handler
// asks for a retry (reconnect), for EFailOver to be raised after a reconnect, and sets the flag
// that EFailOver carries. RetryCount counts the reconnect attempts made so far.
using TErrorProc = TMethodRef<int32_t /*operation*/, const Exception & /*error*/, bool & /*retry*/,
                              bool & /*raiseFailover*/, int32_t /*retryCount*/, bool & /*failoverFlag*/>;
using TFailoverGiveUpProc = TMethodRef<>;
using TReconnectedProc = TMethodRef<>;

class TCRConnection : public TObject {
  BC_CLASS(TCRConnection, TObject)
public:
  // Creates a connection of the class `cls` and completes it (see AfterConstruction).
  static std::unique_ptr<TCRConnection> CreateFromClass(const TClass *cls);
  template <class T> static std::unique_ptr<T> Create() {
    auto connection = std::make_unique<T>();
    connection->AfterConstruction();
    return connection;
  }

  TCRConnection();
  // A provider disconnects in its own destructor: the base can no longer reach the provider's
  // Disconnect when it runs.
  ~TCRConnection() override;
  TCRConnection(const TCRConnection &) = delete;
  TCRConnection &operator=(const TCRConnection &) = delete;

  // The second half of construction, which needs the provider's class references: the internal
  // transaction (with this connection listed) and the mapping rules. Create and CreateFromClass run it.
  virtual void AfterConstruction();

  virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();
  virtual std::unique_ptr<TCRMapRules> CreateMapRules();
  virtual const TClass *GetInternalCommandClass() { return GetCommandClass(); }
  virtual bool CanReuseInternalCommand(TCRCommand *) { return true; }
  virtual void InitInternalCommand(TCRCommand *) {}
  virtual bool CanReuseInternalRecordSet(TCRRecordSet *) { return true; }
  virtual void InitInternalRecordSet(TCRRecordSet *recordSet);
  virtual const TClass *GetCommandClass() = 0;
  virtual const TClass *GetRecordSetClass() = 0;
  virtual const TClass *GetTransactionClass() = 0;
  virtual const TClass *GetLoaderClass() = 0;
  virtual const TClass *GetMetaDataClass() = 0;
  virtual TCRMapRulesClass GetMapRulesClass();
  virtual void ExecuteUnsupported(uint16_t code, Variant &value);
  // Records the connect time and marks the connection valid; a provider opens its link first.
  virtual void Connect(const std::string &connectString);
  virtual void Disconnect() = 0;
  virtual void Ping() = 0;
  // Copies the server, user, password, the decimal, time-kind and option-47 settings, the error
  // event, the I/O handler and the values of the transport option sets.
  virtual void Assign(const TCRConnection &source);
  virtual void AssignConnect(TCRConnection *source) = 0;
  virtual TCRTransaction *GetInternalTransaction() { return InternalTransaction.get(); }
  virtual void SetIsolationLevel(TCRIsolationLevel value) { IsolationLevel = value; }
  virtual void SetUsername(const std::string &value) { Username = value; }
  virtual void SetPassword(const std::string &value) { Password = value; }
  virtual void SetServer(const std::string &value) { Server = value; }
  virtual bool CheckIsValid() = 0;
  virtual std::string GetServerVersion() = 0;
  virtual std::string GetServerVersionFull() = 0;
  virtual std::string GetClientVersion() = 0;
  virtual TObject *GetOptionalObject() { return nullptr; }
  virtual bool CapabilityTrue() { return true; }
  virtual bool CapabilityFalse() { return false; }
  virtual bool SetProp(int32_t prop, const Variant &value);
  virtual bool GetProp(int32_t prop, Variant &value);

  // Lets OnError retry after a lost link: reconnects while the handler asks for it (see failover.cpp).
  virtual void DoFailover(int32_t operation, const Exception &error);
  // Hands this connection back to its pool, which keeps it or frees it: the caller gives up its
  // ownership first. Pool must be set.
  virtual void ReturnToPool();
  // True once a pool was named, even if that pool has been freed since (the return then closes).
  bool HasPool() const {
    const std::weak_ptr<TCRConnectionPool> none;
    return Pool.owner_before(none) || none.owner_before(Pool);
  }
  // The connection's own statements reuse one cached command and one cached record set; a caller
  // that finds the cache taken gets a fresh object. Release keeps the first object handed back and
  // frees any other, and clears the caller's pointer.
  std::unique_ptr<TCRCommand> CreateInternalCommand();
  std::unique_ptr<TCRCommand> AcquireInternalCommand();
  void ReleaseInternalCommand(std::unique_ptr<TCRCommand> &command);
  void ExecSQL(const std::string &sql);
  std::unique_ptr<TCRRecordSet> CreateInternalRecordSet();
  std::unique_ptr<TCRRecordSet> AcquireInternalRecordSet();
  // Closes the record set first; when closing fails the record set is freed and the failure passed on.
  void ReleaseInternalRecordSet(std::unique_ptr<TCRRecordSet> &recordSet);
  // The open record set of a statement that returned rows (the caller releases it), or nullptr.
  std::unique_ptr<TCRRecordSet> OpenSQL(const std::string &sql);
  bool GetInFailover() const { return InFailover; }

  // The dialect, created on first use.
  TSQLInfo *GetSQLInfo();
  bool GetConnected() const { return Connected; }
  void SetConnected(bool value);
  const std::string &GetUsername() const { return Username; }
  const std::string &GetPassword() const { return Password; }
  const std::string &GetServer() const { return Server; }

  TCRMapRules *GetMapRules() const { return MapRules.get(); }
  bool GetAutoCommit() const { return AutoCommit; }
  void SetAutoCommit(bool value) { AutoCommit = value; }
  bool GetConvertEOL() const { return ConvertEOL; }
  bool GetDecimalAsBCD() const { return DecimalAsBCD; }
  bool GetDecimalAsFmtBCD() const { return DecimalAsFmtBCD; }
  TSortType GetDefaultSortType() const { return DefaultSortType; }
  TTimeKind GetTimeKind() const { return TimeKind; }
  TCRIsolationLevel GetIsolationLevel() const { return IsolationLevel; }
  THttpOptions &GetHttpOptions() const { return *HttpOptions; }
  TProxyOptions &GetProxyOptions() const { return *ProxyOptions; }
  TSSHOptions &GetSSHOptions() const { return *SSHOptions; }
  TSSLOptions &GetSSLOptions() const { return *SSLOptions; }

  TErrorProc OnError;
  TFailoverGiveUpProc OnFailoverGiveUp;
  TReconnectedProc OnReconnected;
  uint32_t ConnectTime = 0;
  bool IsValid = true;
  // The pool this connection returns to; it may be freed meanwhile (see HasPool).
  std::weak_ptr<TCRConnectionPool> Pool;
  int32_t PoolVersion = 0;
  bool Pooled = false;
  TCRIOHandler *IOHandler = nullptr;

protected:
  TTransportOptionSets OptionSets() const {
    return {HttpOptions.get(), ProxyOptions.get(), SSLOptions.get(), SSHOptions.get()};
  }

  std::unique_ptr<TSQLInfo> SQLInfo;
  std::unique_ptr<TCRMapRules> MapRules;
  std::unique_ptr<TCRCommand> CachedCommand;
  std::unique_ptr<TCRRecordSet> CachedRecordSet;
  TCriticalSection Lock;
  std::unique_ptr<TCRTransaction> InternalTransaction;
  bool Connected = false;
  std::string Username;
  std::string Password;
  std::string Server;
  std::string Database;
  // The ids GetProp and SetProp answer from a member or a fixed value (see prop_table.h).
  static std::span<const TPropRow<TCRConnection>> PropTable();
  bool AutoCommit = false;
  bool ConvertEOL = false;
  bool Option19 = false;
  TCRIsolationLevel IsolationLevel = ilReadCommitted;
  bool DecimalAsBCD = false;
  bool DecimalAsFmtBCD = false;
  bool Option47 = true;
  TTimeKind TimeKind = tkLocal;
  bool InFailover = false;
  bool Reconnected = false;
  TSortType DefaultSortType = stCaseSensitive;
  std::unique_ptr<THttpOptions> HttpOptions;
  std::unique_ptr<TProxyOptions> ProxyOptions;
  std::unique_ptr<TSSHOptions> SSHOptions;
  std::unique_ptr<TSSLOptions> SSLOptions;
};

} // namespace bigcommerce
