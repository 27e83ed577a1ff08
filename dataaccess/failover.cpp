// The connection's failover loop, its cached internal command and record set, and the hand-back of
// a pooled connection.
#include "dataaccess/failover.h"

#include <mutex>

#include "dataaccess/connection.h"
#include "dataaccess/connection_pool.h"
#include "dataaccess/record_set.h"
#include "rtl/system.h"

namespace bigcommerce {

namespace {

// Takes the cached object when the provider can reuse it; otherwise (or when the cache is empty)
// makes a new one. The lock guards only the cache slot.
template <class T, class CanReuse, class Make>
std::unique_ptr<T> TakeCached(TCriticalSection &lock, std::unique_ptr<T> &slot, CanReuse canReuse,
                              Make make) {
  std::unique_ptr<T> taken, stale;
  {
    std::lock_guard<TCriticalSection> guard(lock);
    if (slot) {
      if (canReuse(slot.get()))
        taken = std::move(slot);
      else
        stale = std::move(slot);
    }
  }
  return taken ? std::move(taken) : make();
}

// Caches object when the slot is empty and frees it otherwise; object is empty afterwards.
template <class T>
void PutCached(TCriticalSection &lock, std::unique_ptr<T> &slot, std::unique_ptr<T> &object) {
  {
    std::lock_guard<TCriticalSection> guard(lock);
    if (!slot)
      slot = std::move(object);
  }
  object.reset();
}

} // namespace

void TCRConnection::DoFailover(int32_t operation, const Exception &error) {
  int32_t retryCount = 0;
  // A handler that calls back in while a pass runs finds InFailover set and returns at once.
  while (!InFailover) {
    bool retry = retryCount > 0;
    bool raiseFailover = false;
    bool failoverFlag = false;
    if (OnError.Assigned()) {
      InFailover = true;
      try {
        OnError(operation, error, retry, raiseFailover, retryCount, failoverFlag);
      } catch (...) {
        InFailover = false;
        throw;
      }
      InFailover = false;
    }
    if (retry) {
      Reconnected = false;
      try {
        InFailover = true;
        // The first attempt drops the old link quickly; later ones only reconnect.
        if (retryCount == 0) {
          Variant saved;
          GetProp(propConnectionTimeout, saved);
          SetProp(propConnectionTimeout, Variant(int32_t(1)));
          try {
            Disconnect();
          } catch (...) {
            SetProp(propConnectionTimeout, saved);
            throw;
          }
          SetProp(propConnectionTimeout, saved);
        }
      } catch (...) {
      }
      try {
        Connect("");
        if (OnReconnected.Assigned())
          OnReconnected();
        Reconnected = true;
      } catch (...) {
      }
      InFailover = false;
      if (Reconnected && raiseFailover)
        throw EFailOver(failoverFlag);
      ++retryCount;
    }
    if (!retry && retryCount > 0 && !Reconnected && OnFailoverGiveUp.Assigned()) {
      InFailover = true;
      Connected = true;
      try {
        OnFailoverGiveUp();
      } catch (...) {
      }
      Connected = false;
      InFailover = false;
    }
    if (!retry || Reconnected)
      break;
  }
}

void TCRConnection::ReturnToPool() {
  Assert(HasPool(), "", "CRAccess", __LINE__);
  OnError = {};
  // From here on the pool owns this connection and may free it at once.
  TCRConnectionPool::ReleaseConnection(Pool, this);
}

std::unique_ptr<TCRCommand> TCRConnection::CreateInternalCommand() {
  std::unique_ptr<TCRCommand> command(ObjectAs<TCRCommand>(GetInternalCommandClass()->Create()));
  command->SetConnection(this);
  InitInternalCommand(command.get());
  return command;
}

std::unique_ptr<TCRCommand> TCRConnection::AcquireInternalCommand() {
  return TakeCached(
      Lock, CachedCommand, [this](TCRCommand *c) { return CanReuseInternalCommand(c); },
      [this] { return CreateInternalCommand(); });
}

void TCRConnection::ReleaseInternalCommand(std::unique_ptr<TCRCommand> &command) {
  if (!command)
    return;
  PutCached(Lock, CachedCommand, command);
}

void TCRConnection::ExecSQL(const std::string &sql) {
  std::unique_ptr<TCRCommand> command = AcquireInternalCommand();
  try {
    command->SetSQL(sql);
    command->Execute();
  } catch (...) {
    ReleaseInternalCommand(command);
    throw;
  }
  ReleaseInternalCommand(command);
}

std::unique_ptr<TCRRecordSet> TCRConnection::CreateInternalRecordSet() {
  std::unique_ptr<TCRRecordSet> recordSet = TCRRecordSet::CreateFromClass(GetRecordSetClass());
  recordSet->SetConnection(this);
  InitInternalRecordSet(recordSet.get());
  return recordSet;
}

std::unique_ptr<TCRRecordSet> TCRConnection::AcquireInternalRecordSet() {
  return TakeCached(
      Lock, CachedRecordSet, [this](TCRRecordSet *r) { return CanReuseInternalRecordSet(r); },
      [this] { return CreateInternalRecordSet(); });
}

void TCRConnection::ReleaseInternalRecordSet(std::unique_ptr<TCRRecordSet> &recordSet) {
  if (!recordSet)
    return;
  try {
    recordSet->Close();
  } catch (...) {
    recordSet.reset();
    throw;
  }
  PutCached(Lock, CachedRecordSet, recordSet);
}

std::unique_ptr<TCRRecordSet> TCRConnection::OpenSQL(const std::string &sql) {
  std::unique_ptr<TCRRecordSet> recordSet = AcquireInternalRecordSet();
  try {
    recordSet->SetSQL(sql);
    recordSet->Open();
  } catch (...) {
    recordSet.reset();
    throw;
  }
  if (recordSet->GetRecordCount() == 0) {
    ReleaseInternalRecordSet(recordSet);
    return nullptr;
  }
  return recordSet;
}

} // namespace bigcommerce
