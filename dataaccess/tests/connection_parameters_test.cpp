// Connection parameters as the pool manager compares them: which differences make another pool key,
// the option sets in the key, assignment and the information texts.
#include <gtest/gtest.h>

#include "dataaccess/tests/message_of.h"

#include "dataaccess/connection_parameters.h"
#include "dataaccess/property_ids.h"

using namespace bigcommerce;
using bigcommerce::testing::MessageOf;

namespace {

// Both sides get the same values, so each case differs only by its Change.
void Fill(TCRConnectionParameters &p) {
  p.PoolId = 1;
  p.ConnectionString = "Server=db;Database=Store";
  p.MinPoolSize = 2;
  p.Username = "Scott";
  p.Server = "DB.example";
  p.Password = "Tiger";
  p.ConnectionLifeTime = 60000;
}

TEST(ConnectionParameters, KeyComparison) {
  struct Case {
    const char *What;
    std::function<void(TCRConnectionParameters &)> Change;
    bool Equal;
  };
  // Username and Server compare without case. Password and ConnectionString compare with case.
  // PoolVersion and Pool are not part of the key. Option sets on only one side make the keys
  // differ.
  const Case cases[] = {
      {"nothing", [](TCRConnectionParameters &) {}, true},
      {"user case", [](TCRConnectionParameters &p) { p.Username = "SCOTT"; }, true},
      {"server case", [](TCRConnectionParameters &p) { p.Server = "db.EXAMPLE"; }, true},
      {"password case", [](TCRConnectionParameters &p) { p.Password = "tiger"; }, false},
      {"string case", [](TCRConnectionParameters &p) { p.ConnectionString = "server=db;Database=Store"; },
       false},
      {"max pool size", [](TCRConnectionParameters &p) { p.MaxPoolSize = 50; }, false},
      {"min pool size", [](TCRConnectionParameters &p) { p.MinPoolSize = 0; }, false},
      {"pool id", [](TCRConnectionParameters &p) { p.PoolId = 2; }, false},
      {"lifetime", [](TCRConnectionParameters &p) { p.ConnectionLifeTime = 0; }, false},
      {"validate", [](TCRConnectionParameters &p) { p.Validate = true; }, false},
      {"io handler", [](TCRConnectionParameters &p) { p.IOHandler = reinterpret_cast<TCRIOHandler *>(&p); },
       false},
      {"output fields",
       [](TCRConnectionParameters &p) {
         p.PoolVersion = 7;
         static const auto owner = std::make_shared<int>(0);
         // The aliasing constructor shares ownership with the static int while pointing at p.
         // Releasing it deletes only the int, never p.
         p.Pool = std::shared_ptr<TCRConnectionPool>(owner, reinterpret_cast<TCRConnectionPool *>(&p));
       },
       true},
      {"one side has option sets", [](TCRConnectionParameters &p) { p.CreateOptions(); }, false},
  };
  for (const Case &c : cases) {
    TCRConnectionParameters a, b;
    Fill(a);
    Fill(b);
    c.Change(b);
    EXPECT_EQ(a.Equals(&b), c.Equal) << c.What;
    // Checked in both directions, so the comparison must be symmetric.
    EXPECT_EQ(b.Equals(&a), c.Equal) << c.What;
  }
  TCRConnectionParameters a;
  // A null argument never equals.
  EXPECT_FALSE(a.Equals(nullptr));
}

TEST(ConnectionParameters, OptionSetsInTheKey) {
  struct Case {
    int32_t Id;
    Variant Value;
    bool Equal; // after setting the value on one side only
  };
  const Case cases[] = {
      {propHttpUrl, Variant("u"), false},
      {propHttpPassword, Variant("p"), false},
      {propHttpEnabled, Variant(true), true}, // not compared
      {propHttpAuthenticationType, Variant(1), false},
      {propProxyHostname, Variant("h"), false},
      {propProxyPort, Variant(8080), false},
      {propProxySocksVersion, Variant(2), false},
      {propProxyUseSystemSettings, Variant(true), false},
      {propProxyResolveDNS, Variant(false), true}, // not compared
      {propSSLCA, Variant("ca"), false},
      {propSSLCipher, Variant("c"), false},
      {propSSLKeyPassword, Variant("k"), false},
  };
  for (const Case &c : cases) {
    TCRConnectionParameters a, b;
    a.CreateOptions();
    b.CreateOptions();
    EXPECT_TRUE(a.Equals(&b));
    // Each case changes one option on b only. The HTTP enabled flag and the proxy DNS flag leave
    // the keys equal.
    EXPECT_TRUE(b.SetProp(c.Id, c.Value));
    EXPECT_EQ(a.Equals(&b), c.Equal) << c.Id;
  }
  TCRConnectionParameters p;
  p.CreateOptions();
  // These ids, and 49, are refused even with option sets present; the message ends with the id.
  for (int32_t id : {propSSLEnabled, propSSLIgnoreServerCertificateValidity, propSSHHostname, 49})
    EXPECT_EQ(MessageOf([&] { p.SetProp(id, Variant(true)); }),
              "Internal error in TCRConnectionParameters.SetProp.\r\nInvalid Prop: " + std::to_string(id));
  // A port given as the text "3128" is stored as the number 3128.
  p.SetProp(propProxyPort, Variant("3128"));
  EXPECT_EQ(p.GetProxyOptions()->Port, 3128);
}

TEST(ConnectionParameters, AssignAndTexts) {
  TCRConnectionParameters source;
  Fill(source);
  source.Validate = true;
  source.CreateOptions();
  source.SetProp(propSSLCA, Variant("ca.pem"));
  source.PoolVersion = 3;

  TCRConnectionParameters plain;
  // Assign copies the plain fields. It does not create option sets the target lacks, and it leaves
  // PoolVersion at 0. Without the sets, plain no longer equals source.
  plain.Assign(&source);
  EXPECT_EQ(plain.Username, "Scott");
  EXPECT_EQ(plain.GetSSLOptions(), nullptr); // no option sets of its own: none created
  EXPECT_EQ(plain.PoolVersion, 0);
  EXPECT_FALSE(plain.Equals(&source));

  TCRConnectionParameters withSets;
  withSets.CreateOptions();
  // A target with its own sets receives copies of the source's option values in separate objects,
  // so the keys compare equal.
  withSets.Assign(&source);
  EXPECT_EQ(withSets.GetSSLOptions()->CA, "ca.pem");
  EXPECT_NE(withSets.GetSSLOptions(), source.GetSSLOptions());
  EXPECT_TRUE(withSets.Equals(&source));

  // Fields are separated by '\r' and booleans are written True or False. Password and
  // ConnectionString never appear. MaxPoolSize is 100 because that is its default, as the fresh
  // object shows.
  EXPECT_EQ(source.AsString(),
            "PoolId=1\rMinPoolSize=2\rMaxPoolSize=100\rConnectionLifeTime=60000\rValidate=True\r"
            "Username=Scott\rServer=DB.example\r");
  TCRConnectionParameters fresh;
  // The pool info text has the pool fields only. Username and Server appear only in AsString.
  EXPECT_EQ(fresh.PoolInfoText(),
            "PoolId=0\rMinPoolSize=0\rMaxPoolSize=100\rConnectionLifeTime=0\rValidate=False\r");
}

} // namespace
