// The provider and service connections without an engine: the engine connection string they write,
// the key tables of their connection-string builders, their properties, and the transaction's
// refusals before anything reaches the engine.
#include <gtest/gtest.h>

#include <functional>

#include "dataaccess/property_ids.h"
#include "engine/adonet_connection_string.h"
#include "engine/adonet_transaction.h"
#include "engine/bigcommerce_connection.h"

using namespace bigcommerce;

namespace {

// Returns the bare message of the first Exception thrown, without the class prefix that MessageOf
// adds. A call that does not throw yields "(no exception)", so a missing throw shows up as a plain
// mismatch.
std::string MessageTextOf(const std::function<void()> &call) {
  try {
    call();
  } catch (const Exception &e) {
    return e.Message;
  }
  return "(no exception)";
}

std::unique_ptr<TBigCommerceConnection> NewService() {
  return TCRConnection::Create<TBigCommerceConnection>();
}

// Applies a connection string to the service connection through the service's builder.
void Apply(TCRConnection &c, const std::string &text) {
  // The builder reads and writes the connection through lambdas that capture c by reference. The
  // builder is local to Apply, so it never outlives c.
  auto builder = TConnectionStringBuilder::Create<TBigCommerceConnectionStringBuilder>(
      [&](int32_t code, Variant &v) { c.GetProp(code, v); },
      [&](int32_t code, const Variant &v) { c.SetProp(code, v); });
  builder->SetConnectionString(text);
}

} // namespace

TEST(ProviderConnection, EngineConnectionStringOfTheProviderKeys) {
  struct Case {
    const char *Name;
    std::vector<std::pair<int32_t, Variant>> Props;
    std::string Expected;
  } cases[] = {
      {"quoted proxy host, default port and user",
       {{propProxyHostname, Variant("p;x")}, {propUtcDates, Variant(true)}},
       "Proxy Host=\"p;x\";Connection Timeout=15;UTC Dates=True"},
      {"zero and negative timeouts are not sent",
       {{propConnectionTimeout, Variant(int32_t(0))}},
       ""},
      {"negative timeout", {{propConnectionTimeout, Variant(int32_t(-5))}}, ""},
      {"every proxy key, an apostrophe and a quote",
       {{propConnectionTimeout, Variant(int32_t(0))},
        {propProxyHostname, Variant("h")},
        {propProxyPort, Variant(int32_t(8080))},
        {propProxyUsername, Variant("o'neil")},
        {propProxyPassword, Variant("a\"b")}},
       "Proxy Host=h;Proxy Port=8080;Proxy User=\"o'neil\";Proxy Password=\"a\"\"b\""},
      {"extra parameters after one semicolon",
       {{propExtraEngineParams, Variant("Foo=1;")}},
       "Connection Timeout=15;Foo=1;"},
      {"extra parameters alone", {{propConnectionTimeout, Variant(int32_t(0))},
                                  {propExtraEngineParams, Variant("Foo=1")}},
       "Foo=1"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.Name);
    // Built without a builder, a connection whose timeout is unset writes 15; the service cases
    // below go through a builder and write 60. Zero and negative timeouts are left out. Keys
    // appear in this order: proxy keys, timeout, UTC Dates, then the extra parameters, which keep
    // their own trailing ';'.
    auto c = TCRConnection::Create<TBigCommerceConnection>();
    for (const auto &[id, v] : k.Props)
      c->SetProp(id, v);
    // Basic with no server, user or token adds no service key, so only the provider's keys remain.
    EXPECT_EQ(c->BuildEngineConnectionString(), k.Expected);
  }
}

TEST(ProviderConnection, AddEngineParamSkipsEmptyPartsAndNeverLetsAValueAddAKey) {
  std::string text = "A=1;";
  // An empty value or an empty key adds nothing, and the existing trailing ';' of "A=1;" is not
  // doubled.
  TAdoNetConnection::AddEngineParam(text, "B", "");
  TAdoNetConnection::AddEngineParam(text, "", "x");
  TAdoNetConnection::AddEngineParam(text, "C", "2");
  EXPECT_EQ(text, "A=1;C=2");
  const struct {
    const char *Value;
    const char *Written;
  } quoting[] = {
      {"plain", "plain"},
      {"it's", "\"it's\""},
      {"a=b", "\"a=b\""},
      {"x\"y", "\"x\"\"y\""},
      {"\"already\"", "\"already\""},
      // Enclosed in quotes but with a lone inner quote: quoted again, so it cannot end early.
      {"\"a\";Evil=1;\"", "\"\"\"a\"\";Evil=1;\"\"\""},
  };
  // Apostrophes, '=' and quotes force double quotes, and inner quotes are doubled. A value already
  // enclosed with no inner quote is kept as it is. For "a";Evil=1;" each of its four quotes is
  // doubled and the whole is enclosed again, giving """a"";Evil=1;""", so it cannot end early.
  for (const auto &q : quoting)
    EXPECT_EQ(TEngineConnectionStringBuilder::QuoteValue(q.Value), q.Written) << q.Value;
}

TEST(ServiceConnection, EngineConnectionStringByAuthentication) {
  struct Case {
    const char *Name;
    std::string Settings;
    std::string Expected;
  } cases[] = {
      {"basic", "Server=demo;User ID=demo;Authentication Token=t;Store Id=s;Client Id=c;Access Token=a",
       "Server=demo;User Id=demo;Authentication Token=t;Connection Timeout=60"},
      {"basic ignores version 3", "Version=Ver3;Server=demo;User Name=u",
       "Server=demo;User Id=u;Connection Timeout=60"},
      {"oauth v2", "Authentication=OAuth;Server=demo;User ID=u;Store Id=s;Client Id=c;Access Token=a",
       "AuthenticationType=OAuth;Store Id=s;Client Id=c;Access Token=a;Connection Timeout=60"},
      {"oauth v3 without client id", "Version=Ver3;Authentication=OAuth;Store Id=s;Access Token=a",
       "API Version=v3;AuthenticationType=OAuth;Store Id=s;Access Token=a;Connection Timeout=60"},
      {"token holding a semicolon", "Authentication=OAuth;Store Id=s;Access Token=\"a;b\";UTC Dates=True",
       "AuthenticationType=OAuth;Store Id=s;Access Token=\"a;b\";Connection Timeout=60;UTC Dates=True"},
      {"host synonym", "Host=h;Connection Timeout=0", "Server=h"},
  };
  // Basic drops the store, client and access keys, and "User Name" acts as a synonym for the user.
  // Version 3 shows only under OAuth, as "API Version=v3" first. An empty Client Id is left out.
  // The quoted token "a;b" is read unquoted and quoted again on output. Connection Timeout=0
  // removes the timeout.
  for (const auto &k : cases) {
    SCOPED_TRACE(k.Name);
    auto c = NewService();
    Apply(*c, k.Settings);
    EXPECT_EQ(c->BuildEngineConnectionString(), k.Expected);
  }
}

TEST(ServiceConnectionStringBuilder, TableOrderSynonymsAndUnknownKeys) {
  auto c = NewService();
  auto builder = TConnectionStringBuilder::Create<TBigCommerceConnectionStringBuilder>(
      [&](int32_t code, Variant &v) { c->GetProp(code, v); },
      [&](int32_t code, const Variant &v) { c->SetProp(code, v); });
  std::vector<std::string> names;
  // The table order is fixed, and "Proxy Server" is the name shown for the proxy host.
  for (int i = 0; i < builder->GetParamCount(); ++i)
    names.push_back(builder->GetParam(i)->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Server", "User ID", "Connection Timeout", "UTC Dates",
                                             "Proxy Server", "Proxy Port", "Proxy User", "Proxy Password",
                                             "Version", "Authentication", "Store Id", "Client Id",
                                             "Access Token", "Authentication Token"}));
  // Each synonym replaces the server set by the one before it, so the check reads back the latest
  // value.
  for (const char *key : {"Data Source", "DataSource", "Host", "Server"}) {
    builder->SetConnectionString(std::string(key) + "=srv-" + key);
    EXPECT_EQ(c->GetServer(), std::string("srv-") + key);
  }
  // Port, Password and Database exist as connection properties, yet this builder rejects them as
  // keys.
  for (const char *key : {"Port", "Password", "Database"})
    EXPECT_EQ(MessageTextOf([&] { builder->SetConnectionString(std::string(key) + "=1"); }),
              std::string("Connection parameter name is unknown: ") + key);

  builder->SetConnectionString("Server=s");
  EXPECT_EQ(c->GetApiVersion(), apiVer2);
  EXPECT_EQ(c->GetAuthenticationType(), TAuthenticationType::atBasic);
  // "API Version" and "Authentication Type" are accepted on input, but the builder writes them
  // back under the names "Version" and "Authentication".
  builder->SetConnectionString("API Version=Ver3;Authentication Type=OAuth");
  EXPECT_EQ(c->GetApiVersion(), apiVer3);
  EXPECT_EQ(c->GetAuthenticationType(), atOAuth);
  const std::string written = builder->GetConnectionString();
  EXPECT_NE(written.find("Version=Ver3"), std::string::npos) << written;
  EXPECT_NE(written.find("Authentication=OAuth"), std::string::npos) << written;
}

TEST(AdoNetConnectionStringBuilder, UnknownPairsBecomeExtraEngineParameters) {
  auto c = NewService();
  auto builder = TConnectionStringBuilder::Create<TAdoNetConnectionStringBuilder>(
      [&](int32_t code, Variant &v) { c->GetProp(code, v); },
      [&](int32_t code, const Variant &v) { c->SetProp(code, v); });
  // ProviderAssembly is a known key, and its value is trimmed to "asm". Unknown pairs go into the
  // extra engine parameters joined by ';', with the quotes around "c" removed.
  builder->SetConnectionString("ProviderAssembly= asm ;First=1;Second=a;b=\"c\"");
  Variant v;
  c->GetProp(propExtraEngineParams, v);
  EXPECT_EQ(VarToStr(v), "First=1;Second=a;b=c");
  EXPECT_EQ(c->GetProviderAssembly(), "asm");
  EXPECT_NE(builder->GetConnectionString().find("First=1;Second=a;b=c"), std::string::npos);

  auto custom = TConnectionStringBuilder::Create<TCustomAdoNetConnectionStringBuilder>(
      [&](int32_t code, Variant &val) { c->GetProp(code, val); },
      [&](int32_t code, const Variant &val) { c->SetProp(code, val); });
  // The custom builder skips the assembly and connection class settings but keeps the port.
  EXPECT_TRUE(custom->IsSkippedParam(propProviderAssembly));
  EXPECT_TRUE(custom->IsSkippedParam(propDbConnectionClass));
  EXPECT_FALSE(custom->IsSkippedParam(propPort));
}

TEST(ProviderConnection, PropertiesReadBackAndReachTheCore) {
  auto c = NewService();
  const std::pair<int32_t, Variant> props[] = {
      {propApiVersion, Variant(uint8_t(apiVer3))},   {propAuthenticationType, Variant(uint8_t(atOAuth))},
      {propAuthenticationToken, Variant("t")},       {propStoreId, Variant("s")},
      {propClientId, Variant("c")},                  {propAccessToken, Variant("a")},
      {propConnectionTimeout, Variant(int32_t(9))},  {propDatabase, Variant("db")},
      {propPort, Variant(int32_t(77))},              {propProxyHostname, Variant("ph")},
      {propProxyPort, Variant(int32_t(3128))},       {propProxyUsername, Variant("pu")},
      {propProxyPassword, Variant("pp")},            {propId93, Variant(true)},
      {propMetadataCacheLifetime, Variant(int32_t(cmDay))}, {propUtcDates, Variant(true)},
      {propProviderAssembly, Variant("pa")},         {propDbConnectionClass, Variant("dc")},
      {propExtraEngineParams, Variant("X=1")},       {propUsername, Variant("user")},
  };
  for (const auto &[id, value] : props)
    c->SetProp(id, value);
  // Every property reads back equal as text to what was set. An unknown id throws the core's
  // message, which contains a CRLF.
  for (const auto &[id, value] : props) {
    Variant got;
    EXPECT_TRUE(c->GetProp(id, got));
    EXPECT_EQ(VarToStr(got), VarToStr(value)) << "property " << id;
  }
  EXPECT_EQ(c->GetUsername(), "user");
  EXPECT_EQ(MessageTextOf([&] { c->SetProp(9999, Variant(1)); }),
            "Internal error in TCRConnection.SetProp.\r\nInvalid Prop: 9999");
}

TEST(ProviderConnection, FixedAnswersAndMissingObjects) {
  auto c = NewService();
  EXPECT_FALSE(c->GetConnected());
  EXPECT_FALSE(c->CapabilityTrue());
  // These answers are fixed: they do not depend on the connection being open.
  EXPECT_EQ(MessageTextOf([&] { c->GetServerVersion(); }), "Server version is not supported");
  EXPECT_EQ(MessageTextOf([&] { c->GetServerVersionFull(); }), "Server version is not supported");
  EXPECT_EQ(MessageTextOf([&] { c->GetClientVersion(); }), "Client version is not supported");
  EXPECT_EQ(MessageTextOf([&] { c->GetFactory(); }), "Provider Factory is not initialized");
  EXPECT_EQ(MessageTextOf([&] { c->GetEngineConnection(); }), "Connection is not connected");
  EXPECT_EQ(MessageTextOf([&] { c->Ping(); }), "Connection is not connected");
  EXPECT_FALSE(c->CheckIsValid());
  // Disconnecting a connection that never connected must not throw.
  c->Disconnect(); // nothing to close
  auto base = TCRConnection::Create<TAdoNetConnection>();
  EXPECT_EQ(MessageTextOf([&] { base->GetFactoryLoader(); }),
            "The TAdoNetConnection.GetFactoryLoader function must be overriden");
  // Connect fails with the GetFactoryLoader message, so it asks for the loader first and stays
  // disconnected.
  EXPECT_EQ(MessageTextOf([&] { base->Connect(""); }),
            "The TAdoNetConnection.GetFactoryLoader function must be overriden");
  EXPECT_FALSE(base->GetConnected());

  EXPECT_STREQ(c->GetCommandClass()->ClassName(), "TBigCommerceCommand");
  EXPECT_TRUE(c->GetRecordSetClass()->InheritsFrom(base->GetRecordSetClass()));
  EXPECT_STREQ(c->GetMetaDataClass()->ClassName(), "TBigCommerceMetaData");
  EXPECT_EQ(c->GetTransactionClass(), TAdoNetTransaction::ClassInfo());
  // This is the object the transaction test below casts to TAdoNetTransaction.
  EXPECT_STREQ(c->GetInternalTransaction()->ClassName(), "TAdoNetTransaction");
  EXPECT_NE(c->GetMapRules(), nullptr);
}

TEST(ProviderConnection, MetadataCacheLifetimeSeconds) {
  const std::pair<int32_t, int32_t> cases[] = {
      {cmFalse, 0}, {cmHour, 3600}, {cmDay, 86400}, {cmMonth, 2592000}, {cmTrue, 2147483647}, {9, 0}};
  // cmMonth counts 30 days (30 × 86400 = 2592000), cmTrue gives the int32 maximum, and an unknown
  // value such as 9 gives 0.
  for (const auto &[value, seconds] : cases)
    EXPECT_EQ(MetadataCacheLifetimeSeconds(value), seconds) << value;
}

TEST(ProviderConnection, AssignCopiesProviderSettings) {
  auto source = NewService();
  Apply(*source, "Server=s;User ID=u");
  source->SetProp(propProviderAssembly, Variant(" asm "));
  source->SetProp(propExtraEngineParams, Variant("A=1"));
  auto dest = NewService();
  dest->Assign(*source);
  EXPECT_EQ(dest->GetServer(), "s");
  // The assembly was set with surrounding spaces and reads back trimmed on the copy.
  EXPECT_EQ(dest->GetProviderAssembly(), "asm");
  Variant v;
  dest->GetProp(propExtraEngineParams, v);
  EXPECT_EQ(VarToStr(v), "A=1");
  // A null source leaves the destination disconnected without throwing.
  dest->AssignConnect(nullptr);
  EXPECT_FALSE(dest->GetConnected());
}

TEST(ProviderTransaction, RefusalsBeforeTheEngine) {
  auto c = NewService();
  TAdoNetTransaction *t = static_cast<TAdoNetTransaction *>(c->GetInternalTransaction());
  // The connection is not connected, so starting refuses, and commit and rollback then refuse
  // because the transaction stays inactive.
  EXPECT_EQ(MessageTextOf([&] { t->StartTransaction(); }), "One of the connections in the transaction is not active");
  EXPECT_FALSE(t->GetActive());
  EXPECT_EQ(MessageTextOf([&] { t->Commit(); }), "Can't perform operation on inactive transaction");
  EXPECT_EQ(MessageTextOf([&] { t->Rollback(); }), "Can't perform operation on inactive transaction");

  TAdoNetTransaction lone;
  EXPECT_EQ(lone.GetConnection(), nullptr);
  // With no connection at all, StartTransaction throws a message different from the one for an
  // inactive connection.
  EXPECT_EQ(MessageTextOf([&] { lone.StartTransaction(); }), "There are no connections in the transaction");
  const std::pair<TCRIsolationLevel, int32_t> levels[] = {
      {ilReadCommitted, 4096}, {ilReadUnCommitted, 256}, {ilRepeatableRead, 65536}, {ilSnapshot, 16777216}};
  for (const auto &[level, engine] : levels) {
    lone.SetProp(propIsolationLevel, Variant(int32_t(level)));
    EXPECT_EQ(lone.GetEngineIsolationLevel(), engine);
  }
  // Setting ilIsolated or ilCustom succeeds; only reading the engine level throws.
  for (TCRIsolationLevel level : {ilIsolated, ilCustom}) {
    lone.SetProp(propIsolationLevel, Variant(int32_t(level)));
    EXPECT_EQ(MessageTextOf([&] { lone.GetEngineIsolationLevel(); }), "Unsupported transaction isolation level");
  }
  // CommitEx refuses even before any connection exists.
  EXPECT_EQ(MessageTextOf([&] { lone.CommitEx(); }), "Operation is not supported by the database");
}
