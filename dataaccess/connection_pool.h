// Pools of idle provider connections that share one set of connection parameters. The local pool
// limits the connections in use to its maximum and opens new ones itself; the overflow pool never
// blocks and never opens connections: it hands out an idle one or nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dataaccess/connection.h"
#include "dataaccess/connection_parameters.h"
#include "rtl/threads.h"

namespace bigcommerce {

class TCRConnectionPoolManager;

inline constexpr const char *SMaxConnectionsReached = "Maximum connections reached in pool";

// Ownership of connections: a pool owns its idle connections; GetConnection hands one over to the
// caller; PutConnection and ReleaseConnection take the connection back and either keep it idle or
// disconnect and free it. Pools are shared (the manager holds them); a connection names its pool
// through a weak reference, so a return after the pool was freed finds it gone.
class TCRConnectionPool : public TObject, public std::enable_shared_from_this<TCRConnectionPool> {
  BC_CLASS(TCRConnectionPool, TObject)
public:
  TCRConnectionPool(TCRConnectionPoolManager *manager, const TCRConnectionParameters &parameters);
  ~TCRConnectionPool() override;
  TCRConnectionPool(const TCRConnectionPool &) = delete;
  TCRConnectionPool &operator=(const TCRConnectionPool &) = delete;

  virtual void Validate() {}
  virtual void Clear() {}
  virtual void InvalidateAll() {}
  virtual int32_t GetTotalConnectionsCount();
  // Takes ownership of connection; true when the pool kept it.
  virtual bool PutConnection(TCRConnection *connection) = 0;
  // A connection for the caller to own, or nullptr when the pool has none to give.
  virtual std::unique_ptr<TCRConnection> GetConnection() = 0;
  virtual void Invalidate() {}

  // Hands connection (owned by the call from now on) back to pool; true when the pool kept it. A
  // connection whose pool has been freed meanwhile is disconnected and freed.
  static bool ReleaseConnection(const std::weak_ptr<TCRConnectionPool> &pool, TCRConnection *connection);

  TCRConnectionPoolManager *GetManager() const { return Manager; }
  TCRConnectionParameters &GetParameters() const { return *Parameters; }
  bool GetOverflow() const { return Overflow; }

  // Held by the manager around each GetConnection.
  TCriticalSection Lock;
  // Lookups in progress; guarded by the manager's lock.
  int32_t UseCount = 0;

protected:
  TCRConnectionPoolManager *Manager;
  std::unique_ptr<TCRConnectionParameters> Parameters;
  bool Overflow = false;
  // Connections handed out; guarded by CountLock.
  int32_t TakenCount = 0;
  TCriticalSection CountLock;
};

class TCRLocalConnectionPool : public TCRConnectionPool {
  BC_CLASS(TCRLocalConnectionPool, TCRConnectionPool)
public:
  TCRLocalConnectionPool(TCRConnectionPoolManager *manager, const TCRConnectionParameters &parameters);
  ~TCRLocalConnectionPool() override;

  void Validate() override;
  void Clear() override;
  void InvalidateAll() override;
  int32_t GetTotalConnectionsCount() override;
  bool PutConnection(TCRConnection *connection) override;
  std::unique_ptr<TCRConnection> GetConnection() override;
  void Invalidate() override;

  virtual const TClass *GetConnectorClass();
  virtual std::unique_ptr<TCRConnection> CreateNewConnection();
  virtual void ConnectConnection(std::unique_ptr<TCRConnection> &connection);
  virtual void InitConnection(TCRConnection *connection);
  virtual void ApplyParameters(TCRConnection *connection);
  virtual void ReturnConnection(TCRConnection *connection, uint32_t stamp);

  int32_t GetVersion() const { return Version.load(); }
  int32_t GetIdleCount();
  int32_t GetTakenCount();

protected:
  struct TTaken {
    TCRConnection *Connection = nullptr;
    uint32_t Stamp = 0;
  };
  bool TryTake(bool counted, TTaken &taken);
  void CountTaken(); // caller holds CountLock
  void ReleaseCount();
  void FreeConnection(TCRConnection *connection, bool alreadyCounted);
  bool CheckConnection(TCRConnection *connection);
  bool IsAlive(const TCRConnection *connection) const;
  uint32_t NextStamp();
  // Queues connection unless the ring is full; the count it held is released either way.
  bool TryReturnConnection(TCRConnection *connection, uint32_t stamp);

  // Guarded by RingLock.
  std::vector<TCRConnection *> Ring;
  std::vector<uint32_t> Stamps;
  int32_t IdleCount = 0;
  int32_t Head = 0;
  int32_t Tail = 0;
  // Guarded by CounterLock.
  uint32_t ReturnCounter = 0;
  // Used only by Validate, which runs under the manager's lock.
  uint32_t StampHistory[8] = {};
  int32_t Surplus = 0;
  std::atomic<int32_t> Version{0};
  std::atomic<int32_t> InvalidateAllVersion{0};
  TEvent Available{true, true};
  TCriticalSection RingLock;
  TCriticalSection CounterLock;
};

class TCROverflowConnectionPool : public TCRLocalConnectionPool {
  BC_CLASS(TCROverflowConnectionPool, TCRLocalConnectionPool)
public:
  TCROverflowConnectionPool(TCRConnectionPoolManager *manager, const TCRConnectionParameters &parameters);
  std::unique_ptr<TCRConnection> CreateNewConnection() override { return nullptr; }
  void ConnectConnection(std::unique_ptr<TCRConnection> &) override {}
  void InitConnection(TCRConnection *) override {}
};

} // namespace bigcommerce
