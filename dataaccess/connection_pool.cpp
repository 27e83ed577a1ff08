// Connection pools: the ring of idle connections, handing out and taking back, and validation.
#include "dataaccess/connection_pool.h"

#include <mutex>

#include "dataaccess/pool_manager.h"
#include "dataaccess/property_ids.h"
#include "dataaccess/provider_errors.h"
#include "datamodel/data.h"
#include "rtl/scope_guard.h"
#include "rtl/system.h"

namespace bigcommerce {

namespace {

// A connection that fails to disconnect is freed all the same.
void DisconnectAndFree(TCRConnection *connection) {
  // Ownership is taken before Disconnect, so the connection is freed even when Disconnect throws;
  // the exception is swallowed.
  const std::unique_ptr<TCRConnection> owned(connection);
  try {
    owned->Disconnect();
  } catch (...) {
  }
}

} // namespace

// --- TCRConnectionPool ----------------------------------------------------------------------------

TCRConnectionPool::TCRConnectionPool(TCRConnectionPoolManager *manager,
                                     const TCRConnectionParameters &parameters)
    : Manager(manager) {
  // The copy is created from the same class as the given parameters, so a derived parameters type
  // keeps its own fields through Assign.
  Parameters.reset(ObjectAs<TCRConnectionParameters>(parameters.ClassType()->Create()));
  // Assign copies option sets only into sets the copy has: the key keeps its options this way, and
  // the next lookup with the same options finds this pool.
  if (parameters.GetSSLOptions() || parameters.GetHttpOptions() || parameters.GetProxyOptions())
    Parameters->CreateOptions();
  Parameters->Assign(&parameters);
}

TCRConnectionPool::~TCRConnectionPool() = default;

int32_t TCRConnectionPool::GetTotalConnectionsCount() {
  std::lock_guard<TCriticalSection> guard(CountLock);
  return TakenCount;
}

bool TCRConnectionPool::ReleaseConnection(const std::weak_ptr<TCRConnectionPool> &pool,
                                          TCRConnection *connection) {
  // The pool stays alive while the connection goes in; if it was the last holder, the pool is freed
  // here, with the connection among its idle ones.
  const std::shared_ptr<TCRConnectionPool> live = pool.lock();
  // A pool that has already been freed cannot take the connection, so the connection is
  // disconnected and freed here and false is returned.
  if (!live) {
    DisconnectAndFree(connection);
    return false;
  }
  TCRConnectionPoolManager *manager = live->GetManager();
  return live->PutConnection(manager ? manager->GetPooledObject(connection) : connection);
}

// --- TCRLocalConnectionPool -----------------------------------------------------------------------

TCRLocalConnectionPool::TCRLocalConnectionPool(TCRConnectionPoolManager *manager,
                                               const TCRConnectionParameters &parameters)
    : TCRConnectionPool(manager, parameters) {
  // The ring has exactly MaxPoolSize slots; a maximum of zero or less gives an empty ring.
  const size_t size = Parameters->MaxPoolSize > 0 ? static_cast<size_t>(Parameters->MaxPoolSize) : 0;
  Ring.assign(size, nullptr);
  Stamps.assign(size, 0);
}

TCRLocalConnectionPool::~TCRLocalConnectionPool() {
  Clear();
  // An overflow pool with more connections out than its maximum cannot take counted; whatever
  // idles still is freed here.
  for (TCRConnection *&c : Ring)
    if (c) {
      DisconnectAndFree(c);
      c = nullptr;
    }
}

// A pool that opens connections must override this; the base raises.
const TClass *TCRLocalConnectionPool::GetConnectorClass() {
  RaiseFunctionNotOverriden("TCRLocalConnectionPool.GetConnectorClass");
}

int32_t TCRLocalConnectionPool::GetIdleCount() {
  std::lock_guard<TCriticalSection> guard(RingLock);
  return IdleCount;
}

int32_t TCRLocalConnectionPool::GetTakenCount() {
  std::lock_guard<TCriticalSection> guard(CountLock);
  return TakenCount;
}

int32_t TCRLocalConnectionPool::GetTotalConnectionsCount() {
  // RingLock is taken before CountLock, the same order that TryTake uses.
  std::lock_guard<TCriticalSection> ring(RingLock);
  std::lock_guard<TCriticalSection> count(CountLock);
  return IdleCount + TakenCount;
}

void TCRLocalConnectionPool::CountTaken() {
  ++TakenCount;
  // Reaching the maximum resets the Available event, so the next GetConnection waits; an overflow
  // pool never resets it.
  if (TakenCount >= Parameters->MaxPoolSize && !Overflow)
    Available.ResetEvent();
}

void TCRLocalConnectionPool::ReleaseCount() {
  std::lock_guard<TCriticalSection> guard(CountLock);
  --TakenCount;
  // Each released place sets the event again for waiting callers.
  Available.SetEvent();
}

bool TCRLocalConnectionPool::TryTake(bool counted, TTaken &taken) {
  std::lock_guard<TCriticalSection> ring(RingLock);
  std::unique_lock<TCriticalSection> count(CountLock, std::defer_lock);
  if (counted)
    count.lock();
  // A counted take also fails when the maximum is already out; GetConnection passes false because
  // it took its count beforehand.
  if ((counted && TakenCount >= Parameters->MaxPoolSize) || IdleCount <= 0)
    return false;
  taken.Connection = Ring[Head];
  taken.Stamp = Stamps[Head];
  Ring[Head] = nullptr;
  // The ring is a FIFO over MaxPoolSize slots: with a maximum of 3, Head moves 0, 1, 2, 0, so the
  // connection that has been idle longest leaves first.
  Head = (Head + 1) % Parameters->MaxPoolSize;
  --IdleCount;
  if (counted)
    CountTaken();
  return true;
}

void TCRLocalConnectionPool::FreeConnection(TCRConnection *connection, bool alreadyCounted) {
  DisconnectAndFree(connection);
  // alreadyCounted keeps the caller's place. GetConnection uses it when it drops a stale
  // connection and goes on to open a fresh one in that place.
  if (!alreadyCounted)
    ReleaseCount();
}

bool TCRLocalConnectionPool::CheckConnection(TCRConnection *connection) {
  bool valid;
  try {
    valid = connection->CheckIsValid();
  } catch (...) {
    valid = false; // a check that fails counts as a dead connection
  }
  // Stamping the current Version lets later takes and returns skip the check until Invalidate
  // raises the version again.
  connection->PoolVersion = Version.load();
  return valid;
}

bool TCRLocalConnectionPool::IsAlive(const TCRConnection *connection) const {
  const int32_t lifeTime = Parameters->ConnectionLifeTime;
  // A lifetime of 0 means unlimited. Otherwise, with a lifetime of 60000, a connection that
  // connected at tick 1000 and is tested at tick 70000 has 69000 elapsed and is not kept.
  if (lifeTime == 0)
    return true;
  const uint32_t elapsed = GetTickInterval(connection->ConnectTime, static_cast<uint32_t>(GetTickCount()));
  return elapsed <= static_cast<uint32_t>(lifeTime);
}

uint32_t TCRLocalConnectionPool::NextStamp() {
  std::lock_guard<TCriticalSection> guard(CounterLock);
  // Each return gets a larger stamp; Validate compares stamps with its history to tell how
  // recently a connection went idle.
  return ++ReturnCounter;
}

std::unique_ptr<TCRConnection> TCRLocalConnectionPool::GetConnection() {
  Available.WaitFor(INFINITE);
  {
    std::lock_guard<TCriticalSection> guard(CountLock);
    // The limit is checked again under the lock because another caller may have taken the last
    // place after the wait returned.
    if (TakenCount >= Parameters->MaxPoolSize && !Overflow)
      throw Exception(SMaxConnectionsReached);
    CountTaken();
  }
  std::unique_ptr<TCRConnection> connection;
  TTaken taken;
  if (TryTake(false, taken)) {
    TCRConnection *c = taken.Connection;
    bool accept;
    // A connection older than the last InvalidateAll is dropped without a check. One at the
    // current version skips the check unless Validate is set. Any other connection is checked.
    if (c->PoolVersion < InvalidateAllVersion.load())
      accept = false;
    else if (!Parameters->Validate && c->PoolVersion >= Version.load())
      accept = true;
    else
      accept = CheckConnection(c);
    if (accept)
      connection.reset(c);
    else
      FreeConnection(c, true);
  }
  if (connection) {
    connection->Pooled = true;
  } else {
    // A caller that gets no connection gives back the count it took.
    auto giveBack = Finally([&] { ReleaseCount(); });
    // An overflow pool returns nullptr here, so it hands out nothing when its ring is empty.
    connection = CreateNewConnection();
    giveBack.Dismiss();
    if (connection)
      ConnectConnection(connection);
  }
  if (connection) {
    // weak_from_this yields a live reference only when the pool is owned by a shared_ptr.
    connection->Pool = weak_from_this();
    connection->PoolVersion = Version.load();
  }
  return connection;
}

std::unique_ptr<TCRConnection> TCRLocalConnectionPool::CreateNewConnection() {
  std::unique_ptr<TCRConnection> connection = TCRConnection::CreateFromClass(GetConnectorClass());
  InitConnection(connection.get());
  return connection;
}

void TCRLocalConnectionPool::InitConnection(TCRConnection *connection) {
  connection->SetServer(Parameters->Server);
  connection->SetUsername(Parameters->Username);
  connection->SetPassword(Parameters->Password);
  ApplyParameters(connection);
}

void TCRLocalConnectionPool::ApplyParameters(TCRConnection *connection) {
  connection->IOHandler = Parameters->IOHandler;
  const TTransportOptionSets sets{Parameters->GetHttpOptions(), Parameters->GetProxyOptions(),
                                  Parameters->GetSSLOptions(), nullptr};
  auto apply = [&](bool present, std::initializer_list<int32_t> ids) {
    if (!present)
      return;
    for (int32_t id : ids) {
      Variant value;
      GetTransportOption(sets, id, value);
      connection->SetProp(id, value);
    }
  };
  apply(sets.SSL, {propSSLCipher, propSSLCA, propSSLKey, propSSLKeyPassword, propSSLCert});
  apply(sets.Http, {propHttpEnabled, propHttpUrl, propHttpUsername, propHttpPassword, propHttpToken,
                    propHttpAuthenticationType, propHttpTrustServerCertificate});
  apply(sets.Proxy, {propProxyHostname, propProxyPort, propProxyUsername, propProxyPassword,
                     propProxySocksVersion, propProxyResolveDNS, propProxyUseSystemSettings});
}

void TCRLocalConnectionPool::ConnectConnection(std::unique_ptr<TCRConnection> &connection) {
  try {
    RunBeginHook(this, connection.get());
    connection->Connect("");
  } catch (...) {
    // On a failed connect the connection is freed, its place released, the end hook run and the
    // exception passed on; the caller's pointer is left empty.
    FreeConnection(connection.release(), false);
    RunEndHook();
    throw;
  }
  RunEndHook();
}

bool TCRLocalConnectionPool::PutConnection(TCRConnection *connection) {
  if (connection->Pool.lock().get() != this) {
    // Not ours to keep: the caller handed it over, so it is freed, and the assertion reports it.
    DisconnectAndFree(connection);
    Assert(false, "", "CRConnectionPool", __LINE__);
  }
  // Idle connections hold no pool reference; GetConnection sets it again when it hands one out.
  connection->Pool.reset();
  const bool keep = IsAlive(connection) && connection->IsValid &&
                    connection->PoolVersion >= InvalidateAllVersion.load() &&
                    (connection->PoolVersion >= Version.load() || CheckConnection(connection));
  // A kept connection that finds the ring full is freed inside TryReturnConnection. On every path
  // the caller's place is released once.
  if (keep && TryReturnConnection(connection, NextStamp()))
    return true;
  if (!keep)
    FreeConnection(connection, false);
  return false;
}

bool TCRLocalConnectionPool::TryReturnConnection(TCRConnection *connection, uint32_t stamp) {
  {
    // The ring holds MaxPoolSize slots; only an overflow pool can have more connections out than
    // free slots, so the check and the queueing happen under one lock.
    std::lock_guard<TCriticalSection> ring(RingLock);
    if (IdleCount < static_cast<int32_t>(Ring.size())) {
      ReturnConnection(connection, stamp);
      return true;
    }
  }
  FreeConnection(connection, false);
  return false;
}

void TCRLocalConnectionPool::ReturnConnection(TCRConnection *connection, uint32_t stamp) {
  {
    std::lock_guard<TCriticalSection> ring(RingLock);
    Ring[Tail] = connection;
    Stamps[Tail] = stamp;
    Tail = (Tail + 1) % Parameters->MaxPoolSize;
    ++IdleCount;
  }
  // The count is released after RingLock is dropped, and releasing it also sets Available.
  ReleaseCount();
}

void TCRLocalConnectionPool::Validate() {
  // StampHistory[0] holds ReturnCounter from the previous run and [7] from eight runs back. A
  // stamp above prev8 means the connection came back within the last eight runs; a stamp above
  // prev1 means it came back since the last run.
  const uint32_t prev1 = StampHistory[0];
  const uint32_t prev8 = StampHistory[7];
  for (int i = 7; i > 0; --i)
    StampHistory[i] = StampHistory[i - 1];
  {
    std::lock_guard<TCriticalSection> guard(CounterLock);
    StampHistory[0] = ReturnCounter;
  }
  // Shrinking uses the surplus from the previous run, rounded: a surplus of 10 gives (10+6)/8 = 2
  // connections, a surplus of 1 gives 0, and a negative surplus gives none.
  const int32_t shrink = (Surplus + 6) / 8;
  const int32_t idle = GetIdleCount();
  Surplus = idle - Parameters->MinPoolSize - shrink;

  int32_t dropped = 0;
  // Each idle connection is taken and, if kept, queued again at the tail, so one pass over the
  // count read above looks at each connection once.
  for (int32_t i = 0; i < idle; ++i) {
    TTaken taken;
    if (!TryTake(true, taken))
      break;
    TCRConnection *c = taken.Connection;
    const bool keep = taken.Stamp > prev8 && IsAlive(c) && c->PoolVersion >= InvalidateAllVersion.load() &&
                      ((taken.Stamp > prev1 && c->PoolVersion >= Version.load()) || CheckConnection(c));
    if (keep) {
      // With a minimum pool size, a kept connection gets a fresh stamp and does not age out.
      // Without one, it keeps its old stamp and is dropped once eight runs pass without a return.
      ReturnConnection(c, Parameters->MinPoolSize > 0 ? NextStamp() : taken.Stamp);
    } else {
      FreeConnection(c, false);
      ++dropped;
    }
  }
  // Connections already dropped for age or failure count toward the shrink: with a shrink of 2 and
  // one dropped, one more is freed.
  for (int32_t i = dropped; i < shrink; ++i) {
    TTaken taken;
    if (!TryTake(true, taken))
      break;
    FreeConnection(taken.Connection, false);
  }
}

void TCRLocalConnectionPool::Clear() {
  TTaken taken;
  while (TryTake(true, taken))
    FreeConnection(taken.Connection, false);
}

void TCRLocalConnectionPool::Invalidate() {
  // Raising Version makes the next take or return check each connection stamped before the change.
  ++Version;
}

void TCRLocalConnectionPool::InvalidateAll() {
  ++Version;
  // Connections stamped before this call are freed on their next take or return without being
  // checked.
  ++InvalidateAllVersion;
}

// --- TCROverflowConnectionPool --------------------------------------------------------------------

TCROverflowConnectionPool::TCROverflowConnectionPool(TCRConnectionPoolManager *manager,
                                                     const TCRConnectionParameters &parameters)
    : TCRLocalConnectionPool(manager, parameters) {
  // With Overflow set, CountTaken never resets Available and GetConnection never raises the
  // maximum error.
  Overflow = true;
}

} // namespace bigcommerce
