// The handler transport: a time-out kept before Connect, inert operations without a handle, the
// base contract's texts and the client list.
#include <gtest/gtest.h>

#include "net/io_handler.h"

using namespace bigcommerce;

namespace {
// Stands for the connection object the handler returns. It records the timeout it was given and
// whether Disconnect ran.
struct Handle : TObject {
  int32_t timeout = 0;
  bool disconnected = false;
};

// Each data call bumps calls. Write reports every byte written and ReadNoWait none; Connect
// records the host and proxy host it received.
class MemoryHandler : public TCRIOHandler {
public:
  int calls = 0;
  std::string lastHost;
  std::string lastProxyHost;
  std::unique_ptr<TObject> Connect(const std::string &host, int32_t, THttpOptions *, TProxyOptions *proxy,
                                   TSSLOptions *, TSSHOptions *, TIPVersion) override {
    lastHost = host;
    lastProxyHost = proxy->Hostname;
    return std::make_unique<Handle>();
  }
  void Disconnect(TObject *h) override { static_cast<Handle *>(h)->disconnected = true; }
  int32_t GetTimeout(TObject *h) override { return static_cast<Handle *>(h)->timeout; }
  void SetTimeout(TObject *h, int32_t v) override { static_cast<Handle *>(h)->timeout = v; }
  int32_t ReadNoWait(TObject *, TByteSpan, int32_t, int32_t) override { return ++calls, 0; }
  int32_t Write(TObject *, TByteSpan, int32_t, int32_t count) override { return ++calls, count; }
};
} // namespace

TEST(IOHandler, ForwardsOnlyWithAHandle) {
  MemoryHandler handler;
  TProxyOptions proxy;
  proxy.Hostname = "proxy";
  TCRVioHandler vio("db", 5000, &handler, nullptr, &proxy, nullptr, nullptr, ivIPv4);
  TBytes buf(8);
  // Without a handle, wait, read and write give false or 0 and never reach the handler, as calls
  // stays 0.
  EXPECT_FALSE(vio.WaitForData(0));
  EXPECT_EQ(vio.ReadNoWait(SpanOf(buf), 0, 8), 0);
  EXPECT_EQ(vio.Write(buf, 0, 8), 0);
  EXPECT_EQ(handler.calls, 0);
  // A timeout set before Connect is kept and handed to the new handle on Connect.
  vio.SetTimeout(20);
  EXPECT_EQ(vio.GetTimeout(), 20);
  vio.Connect();
  EXPECT_EQ(handler.lastHost, "db");
  EXPECT_EQ(handler.lastProxyHost, "proxy");
  EXPECT_EQ(static_cast<Handle *>(vio.Handle())->timeout, 20);
  EXPECT_EQ(vio.Write(buf, 0, 8), 8);
  EXPECT_THROW(vio.EndReceive(nullptr), Exception);
  vio.Close();
  // Close disconnects through the handler, and Handle() still returns the object afterwards.
  EXPECT_TRUE(static_cast<Handle *>(vio.Handle())->disconnected);
}

TEST(IOHandler, BaseOperationsMustBeOverridden) {
  MemoryHandler handler;
  auto h = std::make_unique<Handle>();
  TBytes b(1);
  try {
    // Calling the base versions directly shows that they throw with the function's name, while
    // GetIsSecure returns false.
    handler.TCRIOHandler::WaitForData(h.get(), 0);
    ADD_FAILURE();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "The TCRIOHandler.WaitForData function must be overriden");
  }
  try {
    handler.Renegotiate(h.get());
    ADD_FAILURE();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "The TCRIOHandler.Renegotiate procedure must be overriden");
  }
  EXPECT_FALSE(handler.GetIsSecure(h.get()));
}

TEST(IOHandler, ClientListKeepsDuplicates) {
  MemoryHandler handler;
  TObject a;
  TCRIOHandlerUtils::RegisterClient(&handler, &a);
  TCRIOHandlerUtils::RegisterClient(&handler, &a);
  // Registering the same client twice and unregistering once leaves one entry, so duplicates are
  // kept and each unregister removes one.
  TCRIOHandlerUtils::UnregisterClient(&handler, &a);
  EXPECT_EQ(handler.Clients().size(), 1u);
}
