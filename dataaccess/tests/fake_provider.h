// A small provider over nothing: a transaction, command and connection that record what the
// contract asks of them, for the tests of the provider base classes.
#pragma once
#include <string>
#include <vector>

#include "dataaccess/command.h"
#include "dataaccess/connection.h"
#include "dataaccess/transaction.h"

namespace bigcommerce::fake {

// What the fake objects were asked to do, in order.
inline std::vector<std::string> &Log() {
  // One function-local vector is shared by every fake object in the process. Entries pile up
  // across objects and tests until a caller clears it through the returned reference, so any test
  // that reads the order also sees earlier entries.
  static std::vector<std::string> log;
  return log;
}

// Each state change runs the base check before it logs and flips Active, so a check that throws
// leaves both the log and Active untouched.
class TFakeTransaction : public TCRTransaction {
  BC_CLASS(TFakeTransaction, TCRTransaction)
public:
  void StartTransaction() override {
    CheckInactive();
    Log().push_back("start");
    Active = true;
    NativeTransaction = true;
  }
  void Commit() override {
    CheckActive();
    Log().push_back("commit");
    Active = false;
  }
  void Rollback() override {
    CheckActive();
    Log().push_back("rollback");
    Active = false;
  }
  // Savepoint calls only log the name. They neither check nor change Active.
  void Savepoint(const std::string &name) override { Log().push_back("savepoint " + name); }
  void RollbackToSavepoint(const std::string &name) override { Log().push_back("rollback to " + name); }
};

class TFakeCommand : public TCRCommand {
  BC_CLASS(TFakeCommand, TCRCommand)
public:
  TSQLParserClass GetParserClass() const override { return &TSQLParser::Create; }
  bool GetPrepared() override { return State == csPrepared; }
  // The line is logged before the "FAIL" check, so a failing execution still shows in the log with
  // its iteration count and offset.
  void Execute() override {
    Log().push_back("execute " + FinalSQL + " iters=" + std::to_string(BatchIters) +
                    " offset=" + std::to_string(BatchOffset));
    if (FinalSQL.find("FAIL") != std::string::npos)
      throw Exception("execution failed");
  }
  TCursorState GetCursorState() override { return State; }
  void SetCursorState(TCursorState value) override { State = value; }
  TObject *CreateProcCall(const std::string &, bool, bool) override { return nullptr; }
  // Splitting the batch into fewer rounds makes the base run it inside a transaction.
  int GetBatchIters(int iters) override { return SplitBatch ? iters / 2 + 1 : iters; }

  // When set, GetBatchIters returns iters / 2 + 1, so for example 10 iterations become 6 rounds.
  bool SplitBatch = false;
  // State starts inactive. The base moves it through SetCursorState, and GetPrepared reads it.
  TCursorState State = csInactive;
};

// The class getters hand the base the fake command and transaction classes, so the objects the
// base creates for this connection are the logging fakes. No loader or metadata class is given.
class TFakeConnection : public TCRConnection {
  BC_CLASS(TFakeConnection, TCRConnection)
public:
  // Disconnect here only clears Connected.
  ~TFakeConnection() override { Disconnect(); }
  const TClass *GetCommandClass() override { return TFakeCommand::ClassInfo(); }
  const TClass *GetRecordSetClass() override { return TCRRecordSet::ClassInfo(); }
  const TClass *GetTransactionClass() override { return TFakeTransaction::ClassInfo(); }
  const TClass *GetLoaderClass() override { return nullptr; }
  const TClass *GetMetaDataClass() override { return nullptr; }
  void Connect(const std::string &connectString) override {
    // Connected is set before the base Connect runs, so the base already sees a connected object.
    Connected = true;
    TCRConnection::Connect(connectString);
  }
  void Disconnect() override { Connected = false; }
  void Ping() override {}
  void AssignConnect(TCRConnection *) override {}
  // Validity comes from the base's IsValid field, so a test can change it directly.
  bool CheckIsValid() override { return IsValid; }
  std::string GetServerVersion() override { return "1"; }
  std::string GetServerVersionFull() override { return "1.0"; }
  std::string GetClientVersion() override { return "1.0"; }
};

} // namespace bigcommerce::fake
