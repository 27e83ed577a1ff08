// The connection's failover loop, its cached internal command and record set, and the hand-back of
// a pooled connection.
#include "dataaccess/failover.h"

#include <mutex>

#include "dataaccess/connection.h"
#include "dataaccess/connection_pool.h"
#include "dataaccess/record_set.h"
#include "rtl/system.h"

namespace bigcommerce {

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
  Assert(Pool != nullptr, "", "CRAccess", __LINE__);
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
  std::unique_ptr<TCRCommand> command, stale;
  {
    std::lock_guard<TCriticalSection> guard(Lock);
    if (CachedCommand) {
      if (CanReuseInternalCommand(CachedCommand.get()))
        command = std::move(CachedCommand);
      else
        stale = std::move(CachedCommand);
    }
  }
  return command ? std::move(command) : CreateInternalCommand();
}

void TCRConnection::ReleaseInternalCommand(std::unique_ptr<TCRCommand> &command) {
  if (!command)
    return;
  {
    std::lock_guard<TCriticalSection> guard(Lock);
    if (!CachedCommand)
      CachedCommand = std::move(command);
  }
  command.reset();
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
  std::unique_ptr<TCRRecordSet> recordSet, stale;
  {
    std::lock_guard<TCriticalSection> guard(Lock);
    if (CachedRecordSet) {
      if (CanReuseInternalRecordSet(CachedRecordSet.get()))
        recordSet = std::move(CachedRecordSet);
      else
        stale = std::move(CachedRecordSet);
    }
  }
  return recordSet ? std::move(recordSet) : CreateInternalRecordSet();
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
  {
    std::lock_guard<TCriticalSection> guard(Lock);
    if (!CachedRecordSet)
      CachedRecordSet = std::move(recordSet);
  }
  recordSet.reset();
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
