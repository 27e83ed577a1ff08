// The connection's failover loop, its cached internal command and record set, and the hand-back of
// a pooled connection to its pool.
#include <gtest/gtest.h>

#include "conversion/adonet_type_map.h"
#include "dataaccess/connection_pool.h"
#include "dataaccess/failover.h"
#include "dataaccess/tests/fake_provider.h"
#include "dataaccess/tests/mem_table_provider.h"
#include "dataaccess/tests/message_of.h"
#include "datamodel/data_types.h"

using namespace bigcommerce;
using bigcommerce::testing::MessageOf;

namespace {

// The table the internal record sets read. The OpenSQL test sets its columns and rows before
// opening.
memtable::TTable gTable;

// Records its link operations with the connection timeout in force; the first FailConnects
// connects fail. Its internal record sets read gTable.
class TLinkConnection : public fake::TFakeConnection {
  BC_CLASS(TLinkConnection, fake::TFakeConnection)
public:
  // Record sets made by this connection are memory-table record sets, which InitInternalRecordSet
  // points at gTable.
  const TClass *GetRecordSetClass() override { return memtable::TMemRecordSet::ClassInfo(); }
  // Each attempt is logged before it may fail, so failed connects also appear in the log. Each
  // failure uses up one of FailConnects.
  void Connect(const std::string &s) override {
    Log.push_back("connect");
    if (FailConnects > 0) {
      --FailConnects;
      throw Exception("no route");
    }
    fake::TFakeConnection::Connect(s);
  }
  // Logs the timeout in force at the moment of disconnect, which lets the tests see the short
  // timeout failover sets.
  void Disconnect() override {
    Log.push_back("disconnect timeout=" + std::to_string(Timeout));
    fake::TFakeConnection::Disconnect();
  }
  // The connection timeout is kept in Timeout instead of being passed to the base, so a test can
  // see the value failover sets and check that the old value is put back.
  bool SetProp(int32_t prop, const Variant &value) override {
    if (prop != propConnectionTimeout)
      return fake::TFakeConnection::SetProp(prop, value);
    Timeout = value.AsInteger();
    return true;
  }
  bool GetProp(int32_t prop, Variant &value) override {
    if (prop != propConnectionTimeout)
      return fake::TFakeConnection::GetProp(prop, value);
    value = Variant(Timeout);
    return true;
  }
  // CommandsMade counts every internal command the connection initialises. CanReuseInternalCommand
  // answers ReuseCommands, so a test can force a cached command to be replaced.
  void InitInternalCommand(TCRCommand *) override { ++CommandsMade; }
  bool CanReuseInternalCommand(TCRCommand *) override { return ReuseCommands; }
  // The base initialisation runs first, then the memory record set is pointed at gTable, and the
  // count is raised.
  void InitInternalRecordSet(TCRRecordSet *rs) override {
    TCRConnection::InitInternalRecordSet(rs);
    static_cast<memtable::TMemRecordSet *>(rs)->Cmd().Table = &gTable;
    ++RecordSetsMade;
  }

  std::vector<std::string> Log;
  int FailConnects = 0;
  // The starting timeout, which failover must restore once it finishes.
  int32_t Timeout = 15;
  int CommandsMade = 0;
  int RecordSetsMade = 0;
  bool ReuseCommands = true;
};

// An error handler that retries while Retries lasts, and records what it was told.
struct THandler {
  // Used by the callbacks to log and by the re-entry call, so it must be set before any callback
  // runs.
  TLinkConnection *Connection;
  int Retries = 0;
  bool RaiseFailover = false;
  bool Flag = false;
  bool Throw = false;
  bool Reenter = false;
  std::vector<std::string> Calls;

  // Records the operation, the message, the incoming retry flag and the count. It then re-enters
  // or throws if asked, and sets retry while Retries is above zero before the decrement, so
  // Retries = 1 gives exactly one retry.
  void OnError(int32_t operation, const Exception &error, bool &retry, bool &raiseFailover,
               int32_t retryCount, bool &failoverFlag) {
    Calls.push_back(std::to_string(operation) + " " + error.Message + " retry=" + (retry ? "1" : "0") +
                    " count=" + std::to_string(retryCount));
    if (Reenter)
      Connection->DoFailover(operation, error); // returns at once while a pass runs
    if (Throw)
      throw Exception("handler failed");
    retry = Retries-- > 0;
    raiseFailover = RaiseFailover;
    failoverFlag = Flag;
  }
  void OnReconnected() { Connection->Log.push_back("reconnected"); }
  // Logs the connected state, then throws. The give-up case shows that DoFailover still returns
  // normally afterwards.
  void OnGiveUp() {
    Connection->Log.push_back(std::string("give up connected=") + (Connection->GetConnected() ? "1" : "0"));
    throw Exception("ignored");
  }
};

struct FailoverTest : ::testing::Test {
  // The type map is initialised once for the suite, for OpenSQL's result columns.
  static void SetUpTestSuite() { AdoNetDataTypeMapInit(); }
  // The reconnect and give-up callbacks are always wired. OnError is set only by Handle, so a test
  // can run with no error handler.
  FailoverTest() : conn(TCRConnection::Create<TLinkConnection>()) {
    handler.Connection = conn.get();
    conn->OnReconnected = TReconnectedProc::Of<&THandler::OnReconnected>(&handler);
    conn->OnFailoverGiveUp = TFailoverGiveUpProc::Of<&THandler::OnGiveUp>(&handler);
  }
  void Handle() { conn->OnError = TErrorProc::Of<&THandler::OnError>(&handler); }

  std::unique_ptr<TLinkConnection> conn;
  THandler handler;
  const Exception lost{"link lost"};
};

// With no OnError handler, DoFailover neither disconnects nor connects.
TEST_F(FailoverTest, WithoutHandlerNothingHappens) {
  conn->DoFailover(7, lost);
  EXPECT_TRUE(conn->Log.empty());
}

// One retry produces: a disconnect with timeout 1, one connect, then the reconnected callback,
// after which the timeout is back at 15. The handler's first call sees retry=0 and count=0.
TEST_F(FailoverTest, RetryReconnectsOnceWithShortTimeoutForTheDisconnect) {
  Handle();
  handler.Retries = 1;
  conn->DoFailover(7, lost);
  EXPECT_EQ(conn->Log, (std::vector<std::string>{"disconnect timeout=1", "connect", "reconnected"}));
  EXPECT_EQ(conn->Timeout, 15);
  EXPECT_EQ(handler.Calls, (std::vector<std::string>{"7 link lost retry=0 count=0"}));
  EXPECT_TRUE(conn->GetConnected());
  EXPECT_FALSE(conn->GetInFailover());
}

// When the handler asks for it, DoFailover throws EFailOver after reconnecting. Its message is a
// single NUL character, and FailoverFlag carries the handler's flag.
TEST_F(FailoverTest, ReportedReconnectRaisesFailOverWithTheHandlersFlag) {
  Handle();
  handler.Retries = 1;
  handler.RaiseFailover = true;
  handler.Flag = true;
  try {
    conn->DoFailover(7, lost);
    FAIL() << "no EFailOver";
  } catch (const EFailOver &e) {
    EXPECT_EQ(e.Message, std::string(1, '\0'));
    EXPECT_TRUE(e.FailoverFlag);
    EXPECT_STREQ(e.ClassName(), "EFailOver");
  }
  EXPECT_EQ(conn->Log.back(), "reconnected");
  EXPECT_FALSE(conn->GetInFailover());
}

TEST_F(FailoverTest, FailedConnectsRetryWithoutDisconnectUntilOneSucceedsOrHandlerGivesUp) {
  // Two failed connects, then: the handler keeps retrying (connects at the third), or stops.
  struct Case {
    int Retries;
    std::vector<std::string> Log;
    size_t Calls;
  };
  // The disconnect happens once, before the first connect; each later attempt only connects, and
  // every failed connect calls the handler again with retry=1 and the count raised by one. With
  // Retries 2, the third call stops retrying and the give-up callback runs.
  const Case cases[] = {
      {5, {"disconnect timeout=1", "connect", "connect", "connect", "reconnected"}, 3},
      {2, {"disconnect timeout=1", "connect", "connect", "give up connected=1"}, 3},
  };
  for (const Case &c : cases) {
    // Connection and handler are rebuilt for each case, and the callbacks are wired again, because
    // the fixture's constructor wired them only for the first connection.
    conn = TCRConnection::Create<TLinkConnection>();
    handler = THandler();
    handler.Connection = conn.get();
    conn->OnReconnected = TReconnectedProc::Of<&THandler::OnReconnected>(&handler);
    conn->OnFailoverGiveUp = TFailoverGiveUpProc::Of<&THandler::OnGiveUp>(&handler);
    Handle();
    conn->FailConnects = 2;
    handler.Retries = c.Retries;
    conn->DoFailover(1, lost);
    EXPECT_EQ(conn->Log, c.Log) << c.Retries;
    ASSERT_EQ(handler.Calls.size(), c.Calls);
    EXPECT_EQ(handler.Calls[1], "1 link lost retry=1 count=1");
    EXPECT_EQ(handler.Calls[2], "1 link lost retry=1 count=2");
    EXPECT_FALSE(conn->GetConnected() && c.Retries == 2);
  }
}

// An exception from the handler leaves DoFailover and InFailover is cleared. A DoFailover call
// made from inside the handler returns at once, so only one more handler call is recorded.
TEST_F(FailoverTest, HandlerFailurePropagatesAndReentryReturnsAtOnce) {
  Handle();
  handler.Throw = true;
  EXPECT_EQ(MessageOf([&] { conn->DoFailover(1, lost); }), "handler failed");
  EXPECT_FALSE(conn->GetInFailover());
  handler.Throw = false;
  handler.Reenter = true;
  handler.Retries = 1;
  conn->DoFailover(1, lost);
  EXPECT_EQ(handler.Calls.size(), 2u); // the failing call and one more: the re-entry did nothing
  EXPECT_EQ(conn->Log.back(), "reconnected");
}

TEST_F(FailoverTest, InternalCommandIsCachedAndReused) {
  // With nothing cached, each Acquire builds a new command. The first release fills the cache; the
  // second frees its command. Both pointers are set to null, and the next Acquire returns the
  // cached command, still bound to this connection.
  auto first = conn->AcquireInternalCommand();
  auto second = conn->AcquireInternalCommand();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(conn->CommandsMade, 2);
  TCRCommand *kept = first.get();
  conn->ReleaseInternalCommand(first);
  conn->ReleaseInternalCommand(second); // the cache is taken: freed
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  auto again = conn->AcquireInternalCommand();
  EXPECT_EQ(again.get(), kept);
  EXPECT_EQ(again->GetConnection(), conn.get());
  conn->ReleaseInternalCommand(again);

  // A failing statement still hands the command back.
  fake::Log().clear();
  // ExecSQL takes the cached command and hands it back even when the statement fails, so the two
  // statements build no new command and both reach the fake log.
  EXPECT_EQ(MessageOf([&] { conn->ExecSQL("FAIL now"); }), "execution failed");
  conn->ExecSQL("UPDATE t SET a = 1");
  EXPECT_EQ(conn->CommandsMade, 2);
  EXPECT_EQ(fake::Log().size(), 2u);
  // A cached command the provider cannot reuse is replaced.
  conn->ReuseCommands = false;
  conn->ExecSQL("UPDATE t SET a = 2");
  EXPECT_EQ(conn->CommandsMade, 3);
}

TEST_F(FailoverTest, OpenSQLGivesRowsOrNothingAndCachesTheRecordSet) {
  gTable.Columns = {{"id", dtInt32, 0, adtInt32}};
  gTable.Rows.clear();
  // An empty result gives null but keeps its record set in the cache. The next open reuses that
  // record set and returns every row already fetched.
  EXPECT_EQ(conn->OpenSQL("SELECT id FROM t"), nullptr);
  gTable.Rows = {{Variant(int32_t(1))}, {Variant(int32_t(2))}};
  auto rs = conn->OpenSQL("SELECT id FROM t");
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->GetRecordCount(), 2); // the internal record set fetches everything
  EXPECT_EQ(conn->RecordSetsMade, 1); // the empty result left its record set in the cache
  // ReleaseInternalRecordSet takes the record set back and sets the caller's pointer to null.
  conn->ReleaseInternalRecordSet(rs);
  EXPECT_EQ(rs, nullptr);
  // A failing open frees the record set instead of caching it.
  EXPECT_EQ(MessageOf([&] { conn->OpenSQL("SELECT FAIL FROM t"); }), "execution failed");
  // The failed open freed the cached record set, so this open builds a second one.
  EXPECT_EQ(conn->OpenSQL("SELECT id FROM t")->GetRecordCount(), 2);
  EXPECT_EQ(conn->RecordSetsMade, 2);
}

class TFailoverTestPool : public TCRLocalConnectionPool {
public:
  using TCRLocalConnectionPool::TCRLocalConnectionPool;
  // The pool builds TLinkConnection objects, so failover callbacks can be set on pooled
  // connections.
  const TClass *GetConnectorClass() override { return TLinkConnection::ClassInfo(); }
};

TEST_F(FailoverTest, ReturnToPoolHandsTheConnectionToItsPool) {
  // A connection that did not come from a pool fails an assertion in ReturnToPool.
  EXPECT_EQ(MessageOf([&] { conn->ReturnToPool(); }).substr(0, 27), "Assertion failed (CRAccess,");
  TCRConnectionParameters p;
  p.MaxPoolSize = 1;
  auto pool = std::make_shared<TFailoverTestPool>(nullptr, p);
  std::unique_ptr<TCRConnection> c = pool->GetConnection();
  TCRConnection *raw = c.get();
  Handle();
  c->OnError = conn->OnError;
  // release() gives up the unique_ptr's ownership before ReturnToPool, since the pool then holds
  // the object and hands the same one out again.
  c.release()->ReturnToPool();
  EXPECT_EQ(pool->GetIdleCount(), 1);
  auto back = pool->GetConnection();
  EXPECT_EQ(back.get(), raw);
  EXPECT_FALSE(back->OnError.Assigned());
  back.release()->ReturnToPool();
}

} // namespace
