// The connection and transaction bases: property round trips and refusals, construction through the
// provider's class references, Assign, and the transaction's list, guards and unsupported operations.
#include <gtest/gtest.h>

#include "dataaccess/tests/message_of.h"

#include "dataaccess/tests/fake_provider.h"

using namespace bigcommerce;
using bigcommerce::testing::MessageOf;
using namespace bigcommerce::fake;

namespace {

// Builds the fake provider connection through the base's Create template, which every test below
// uses.
std::unique_ptr<TFakeConnection> NewConnection() {
  return TCRConnection::Create<TFakeConnection>();
}

// Each case sets a property and reads it back, checking both the type and the value. SetProp
// converts to the kind the id stores: an integer set on a text id reads back as "42", "True" on a
// Boolean id reads as true, and "8080" on the proxy port reads as the integer 8080. Enumeration
// ids keep one byte, so 0x104 reads as 4.
TEST(ConnectionProps, RoundTripsByKind) {
  struct Case {
    int32_t Id;
    Variant Set;
    Variant Expected;
  };
  const Case cases[] = {
      {propUsername, Variant("scott"), Variant("scott")},
      {propPassword, Variant("tiger"), Variant("tiger")},
      {propServer, Variant(int32_t(42)), Variant("42")},          // text id takes the text form
      {propConnectionAutoCommit, Variant("True"), Variant(true)}, // Boolean form
      {propId47, Variant(false), Variant(false)},
      {propIsolationLevel, Variant(int32_t(4)), Variant(int32_t(ilSnapshot))},
      {propIsolationLevel, Variant(int32_t(0x104)), Variant(int32_t(4))}, // enumerations keep one byte
      {propTimeKind, Variant(int32_t(1)), Variant(int32_t(tkUTC))},
      {propHttpUrl, Variant("https://tunnel/x"), Variant("https://tunnel/x")},
      {propHttpAuthenticationType, Variant(int32_t(1)), Variant(int32_t(atBearerToken))},
      {propProxyPort, Variant("8080"), Variant(int32_t(8080))},
      {propProxyResolveDNS, Variant(false), Variant(false)},
      {propSSLKeyPassword, Variant("k"), Variant("k")},
      {propSSLIgnoreServerCertificateInsecurity, Variant(true), Variant(true)},
      {propSSHPort, Variant(int32_t(22)), Variant(int32_t(22))},
      {propSSHClientKeyPassword, Variant("ck"), Variant("ck")},
  };
  // A fresh connection for each case, so that earlier settings cannot affect the read.
  for (const Case &c : cases) {
    auto conn = NewConnection();
    EXPECT_TRUE(conn->SetProp(c.Id, c.Set)) << c.Id;
    Variant v;
    EXPECT_TRUE(conn->GetProp(c.Id, v)) << c.Id;
    EXPECT_EQ(v.VType(), c.Expected.VType()) << c.Id;
    EXPECT_TRUE(v == c.Expected) << c.Id << ": " << VarToStr(v);
  }
}

// The starting values: propId47 and proxy DNS resolution are true, auto-commit is false, and time
// kind is tkLocal.
TEST(ConnectionProps, DefaultsConstantsAndIgnoredIds) {
  auto conn = NewConnection();
  Variant v;
  conn->GetProp(propId47, v);
  EXPECT_TRUE(v.AsBoolean());
  conn->GetProp(propTimeKind, v);
  EXPECT_EQ(v.AsInteger(), tkLocal);
  conn->GetProp(propConnectionAutoCommit, v);
  EXPECT_FALSE(v.AsBoolean());
  conn->GetProp(propProxyResolveDNS, v);
  EXPECT_TRUE(v.AsBoolean());

  // Accepted and dropped: the base neither stores nor reports timeout, database or port.
  EXPECT_TRUE(conn->SetProp(propConnectionTimeout, Variant(int32_t(30))));
  EXPECT_TRUE(conn->SetProp(propDatabase, Variant("store")));
  EXPECT_TRUE(conn->SetProp(propPort, Variant(int32_t(5432))));
  // These three ids read as integer 0, even right after the timeout was set to 30.
  for (int32_t id : {propConnectionTimeout, propParamSizeLimit, propId35}) {
    EXPECT_TRUE(conn->GetProp(id, v));
    EXPECT_EQ(v.VType(), varInteger);
    EXPECT_EQ(v.AsInteger(), 0) << id;
  }
  // Write-only ids are stored where their readers look.
  conn->SetProp(propConvertEOL, Variant(true));
  conn->SetProp(propDecimalAsBCD, Variant(true));
  conn->SetProp(propDefaultSortType, Variant(int32_t(2)));
  EXPECT_TRUE(conn->GetConvertEOL());
  EXPECT_TRUE(conn->GetDecimalAsBCD());
  EXPECT_FALSE(conn->GetDecimalAsFmtBCD());
  EXPECT_EQ(conn->GetDefaultSortType(), 2);
  conn->SetProp(propHttpEnabled, Variant(true));
  EXPECT_TRUE(conn->GetHttpOptions().Enabled);
  // A default TParamDesc reports a size limit of 0 for this connection, the same value
  // propParamSizeLimit reads as above.
  TParamDesc param;
  EXPECT_EQ(param.GetSizeLimit(conn.get()), 0);
}

// An unknown id throws a message naming the class, the operation and the id in decimal.
// propDatabase can be set but not read, and propParamSizeLimit can be read but not set.
TEST(ConnectionProps, UnknownIdsRaiseWithOperationAndId) {
  auto conn = NewConnection();
  Variant v;
  EXPECT_EQ(MessageOf([&] { conn->GetProp(propDatabase, v); }),
            "Internal error in TCRConnection.GetProp.\r\nInvalid Prop: 24");
  EXPECT_EQ(MessageOf([&] { conn->SetProp(999, Variant(1)); }),
            "Internal error in TCRConnection.SetProp.\r\nInvalid Prop: 999");
  // Ids that can be set but not read.
  for (int32_t id :
       {propConvertEOL, propId19, propDecimalAsBCD, propDecimalAsFmtBCD, propDefaultSortType, 83})
    EXPECT_EQ(MessageOf([&] { conn->GetProp(id, v); }),
              "Internal error in TCRConnection.GetProp.\r\nInvalid Prop: " + std::to_string(id));
  EXPECT_EQ(MessageOf([&] { conn->SetProp(propParamSizeLimit, Variant(1)); }),
            "Internal error in TCRConnection.SetProp.\r\nInvalid Prop: 26");
}

TEST(Connection, ConstructionUsesTheProviderClasses) {
  // CreateFromClass builds the connection from the class info. The connection makes an internal
  // transaction of the provider's own class that already lists this connection, and creates
  // enabled map rules.
  auto conn = std::unique_ptr<TCRConnection>(TCRConnection::CreateFromClass(TFakeConnection::ClassInfo()));
  TCRTransaction *tr = conn->GetInternalTransaction();
  ASSERT_NE(tr, nullptr);
  EXPECT_STREQ(tr->ClassName(), "TFakeTransaction");
  ASSERT_EQ(tr->GetConnections().size(), 1u);
  EXPECT_EQ(tr->GetConnections()[0], conn.get());
  ASSERT_NE(conn->GetMapRules(), nullptr);
  EXPECT_TRUE(conn->GetMapRules()->Enabled);
  // The dialect comes from the command class, with its parser, and is kept.
  TSQLInfo *info = conn->GetSQLInfo();
  EXPECT_EQ(info->ParserClass, &TSQLParser::Create);
  // The same pointer is returned on a second call, so the dialect object is kept and not rebuilt.
  EXPECT_EQ(conn->GetSQLInfo(), info);

  EXPECT_FALSE(conn->GetConnected());
  // IsValid is cleared first to show that SetConnected(true) sets it back to true.
  conn->IsValid = false;
  conn->SetConnected(true);
  EXPECT_TRUE(conn->GetConnected());
  EXPECT_TRUE(conn->IsValid);
  conn->SetConnected(false);
  EXPECT_FALSE(conn->GetConnected());
  Variant v;
  // ExecuteUnsupported throws the generic unsupported-operation message whatever id it is given.
  EXPECT_EQ(MessageOf([&] { conn->ExecuteUnsupported(1, v); }), "Operation is not supported by the database");
}

// Assign copies the server, credentials, BCD mode, propId47, time kind and the SSL, SSH and proxy
// settings, but not convert-EOL. The target keeps its own option objects, so a later change to the
// source's SSL CA does not reach it.
TEST(Connection, AssignCopiesValuesNotOptionObjects) {
  auto source = NewConnection();
  auto target = NewConnection();
  source->SetProp(propServer, Variant("db1"));
  source->SetProp(propUsername, Variant("u"));
  source->SetProp(propPassword, Variant("p"));
  source->SetProp(propDecimalAsFmtBCD, Variant(true));
  source->SetProp(propId47, Variant(false));
  source->SetProp(propTimeKind, Variant(int32_t(tkUTC)));
  source->SetProp(propSSLCA, Variant("ca.pem"));
  source->SetProp(propSSHHostname, Variant("jump"));
  source->SetProp(propProxyHostname, Variant("proxy"));
  source->SetProp(propConvertEOL, Variant(true)); // not part of Assign
  target->Assign(*source);

  EXPECT_EQ(target->GetServer(), "db1");
  EXPECT_EQ(target->GetUsername(), "u");
  EXPECT_EQ(target->GetPassword(), "p");
  EXPECT_TRUE(target->GetDecimalAsFmtBCD());
  EXPECT_EQ(target->GetTimeKind(), tkUTC);
  Variant v;
  target->GetProp(propId47, v);
  EXPECT_FALSE(v.AsBoolean());
  EXPECT_FALSE(target->GetConvertEOL());
  EXPECT_EQ(target->GetSSLOptions().CA, "ca.pem");
  EXPECT_EQ(target->GetSSHOptions().Hostname, "jump");
  EXPECT_EQ(target->GetProxyOptions().Hostname, "proxy");
  EXPECT_NE(&target->GetSSLOptions(), &source->GetSSLOptions());
  source->SetProp(propSSLCA, Variant("other.pem"));
  EXPECT_EQ(target->GetSSLOptions().CA, "ca.pem");
}

TEST(Transaction, ConnectionListPropsAndGuards) {
  TCRTransaction tr;
  auto conn = NewConnection();
  // AddConnection returns false for a connection already in the list, and RemoveConnection returns
  // false for one that is absent, so the list holds each connection once.
  EXPECT_TRUE(tr.AddConnection(conn.get()));
  EXPECT_FALSE(tr.AddConnection(conn.get()));
  EXPECT_EQ(tr.GetConnections().size(), 1u);
  EXPECT_TRUE(tr.RemoveConnection(conn.get()));
  EXPECT_FALSE(tr.RemoveConnection(conn.get()));

  Variant v;
  // Isolation level and propId23 round-trip on the transaction. propDatabase is refused both ways,
  // with TCRTransaction named in the message.
  EXPECT_TRUE(tr.SetProp(propIsolationLevel, Variant(int32_t(4))));
  tr.GetProp(propIsolationLevel, v);
  EXPECT_EQ(v.AsInteger(), 4);
  tr.SetProp(propId23, Variant(true));
  tr.GetProp(propId23, v);
  EXPECT_TRUE(v.AsBoolean());
  EXPECT_EQ(MessageOf([&] { tr.SetProp(propDatabase, Variant("x")); }),
            "Internal error in TCRTransaction.SetProp.\r\nInvalid Prop: 24");
  EXPECT_EQ(MessageOf([&] { tr.GetProp(propDatabase, v); }),
            "Internal error in TCRTransaction.GetProp.\r\nInvalid Prop: 24");

  // A new transaction is inactive: CheckActive throws and CheckInactive passes. MessageOf reports
  // "(no exception)" when nothing was thrown.
  EXPECT_EQ(MessageOf([&] { tr.CheckActive(); }), "Can't perform operation on inactive transaction");
  EXPECT_EQ(MessageOf([&] { tr.CheckInactive(); }), "(no exception)");
}

// The base throws "must be overriden" for StartTransaction, Commit and Rollback, and throws the
// unsupported message for the extended commit and rollback and for the savepoint calls. None of
// these leaves the transaction active.
TEST(Transaction, BaseRefusesWhatTheProviderSupplies) {
  TCRTransaction tr;
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { tr.StartTransaction(); }, "The TCRTransaction.StartTransaction procedure must be overriden"},
      {[&] { tr.Commit(); }, "The TCRTransaction.Commit procedure must be overriden"},
      {[&] { tr.Rollback(); }, "The TCRTransaction.Rollback procedure must be overriden"},
      {[&] { tr.CommitEx(); }, "Operation is not supported by the database"},
      {[&] { tr.RollbackEx(); }, "Operation is not supported by the database"},
      {[&] { tr.Savepoint("s"); }, "Operation is not supported by the database"},
      {[&] { tr.ReleaseSavepoint("s"); }, "Operation is not supported by the database"},
      {[&] { tr.RollbackToSavepoint("s"); }, "Operation is not supported by the database"},
  };
  for (const auto &[call, message] : cases)
    EXPECT_EQ(MessageOf(call), message);
  EXPECT_FALSE(tr.GetActive());
}

TEST(Transaction, ProviderLifecycleAndAssignConnect) {
  TFakeTransaction started, mirror;
  // The fake provider supplies a working start, and a second start while active is refused.
  started.StartTransaction();
  EXPECT_TRUE(started.GetActive());
  EXPECT_EQ(MessageOf([&] { started.StartTransaction(); }), "Can't perform operation on active transaction");

  // AssignConnect from an active transaction makes the mirror active with GetNativeTransaction
  // false. From an inactive one, the target stays inactive and reports native true.
  mirror.AssignConnect(&started);
  EXPECT_TRUE(mirror.GetActive());
  EXPECT_FALSE(mirror.GetNativeTransaction());
  TFakeTransaction fresh;
  TFakeTransaction inactive;
  fresh.AssignConnect(&inactive);
  EXPECT_FALSE(fresh.GetActive());
  EXPECT_TRUE(fresh.GetNativeTransaction());

  // Commit ends the transaction, so a Rollback afterwards is refused as inactive. Reset clears the
  // mirror's active state.
  started.Commit();
  EXPECT_FALSE(started.GetActive());
  EXPECT_EQ(MessageOf([&] { started.Rollback(); }), "Can't perform operation on inactive transaction");
  mirror.Reset();
  EXPECT_FALSE(mirror.GetActive());
}

} // namespace
