// The provider and service classes against the stand-in engine started in this process: a suite
// fixture that starts the engine once, gives each suite its own copy of the demo store and checks
// after every test that the engine holds no handle beyond those it held before.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include "dataaccess/property_ids.h"
#include "engine/adonet_errors.h"
#include "engine/bigcommerce_connection.h"
#include "engine/tests/class_message_of.h"
#include "engine/tests/standin_runtime.h"

using namespace bigcommerce;
namespace fs = std::filesystem;

namespace {

TAdoNetFactoryLoader *Loader = nullptr;
std::string StartError;
int32_t (*LiveHandles)() = nullptr;
std::string StoreName;

// The service connection over the test's loader (the service's own loader looks beside the module).
class TTestConnection : public TBigCommerceConnection {
public:
  TAdoNetFactoryLoader &GetFactoryLoader() override { return *Loader; }
};

using bigcommerce::testing::ClassMessageOf;
// Tests of the provider compare the class and the text of what they raise.
using bigcommerce::testing::MessageOf;

class ProviderFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!bigcommerce::testing::StandInExpected())
      return;
    bigcommerce::testing::StartStandIn(Loader, LiveHandles, StartError);
    if (!Loader)
      return;
    // Each suite works on its own copy of the store, named after the suite.
    // (lower case: the engine looks stores up by their lower-case names).
    StoreName = ::testing::UnitTest::GetInstance()->current_test_suite()->name();
    for (char &c : StoreName)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    StoreName += std::to_string(::getpid());
    const std::string stores = Loader->RuntimeFolder() + "stores/";
    fs::copy_file(stores + "demo.db", stores + StoreName + ".db", fs::copy_options::overwrite_existing);
  }
  static void TearDownTestSuite() {
    if (!Loader)
      return;
    fs::remove(Loader->RuntimeFolder() + "stores/" + StoreName + ".db");
    Loader->Unload();
    delete Loader;
    Loader = nullptr;
  }
  void SetUp() override {
    if (!bigcommerce::testing::StandInExpected())
      GTEST_SKIP() << "no stand-in engine in this tree";
    ASSERT_NE(Loader, nullptr) << StartError;
    Loader->GetFactory();
    Baseline = LiveHandles();
  }
  void TearDown() override {
    if (LiveHandles && !IsSkipped()) {
      EXPECT_EQ(LiveHandles(), Baseline) << "engine handles leaked or released twice";
    }
  }

  static std::unique_ptr<TTestConnection> Basic(const std::string &token = "demo-token") {
    auto c = TCRConnection::Create<TTestConnection>();
    c->SetServer(StoreName);
    c->SetUsername("demo");
    c->SetProp(propAuthenticationToken, Variant(token));
    return c;
  }
  static std::unique_ptr<TTestConnection> OAuth(const std::string &token = "demo-access") {
    auto c = TCRConnection::Create<TTestConnection>();
    c->SetProp(propAuthenticationType, Variant(uint8_t(atOAuth)));
    c->SetProp(propApiVersion, Variant(uint8_t(apiVer3)));
    c->SetProp(propStoreId, Variant(StoreName));
    c->SetProp(propClientId, Variant("demo-client"));
    c->SetProp(propAccessToken, Variant(token));
    return c;
  }
  static IAdoNetCommandPtr Command(TAdoNetConnection &c, const std::u16string &sql) {
    IAdoNetCommandPtr cmd = c.GetEngineConnection()->CreateConnectionCommand();
    cmd->SetCommandText(sql);
    return cmd;
  }
  static int64_t Count(TAdoNetConnection &c, const std::u16string &sql) {
    IAdoNetDataReaderPtr r = Command(c, sql)->ExecuteCommandReader();
    EXPECT_TRUE(r->ReadDataReader());
    return r->GetDataRecord()->GetFieldAsInt64(0);
  }

  int32_t Baseline = 0;
};

} // namespace
