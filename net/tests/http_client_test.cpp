// The HTTP client against Python's http.server on two loopback origins and through tinyproxy: methods
// and bodies, chunked answers, pooled keep-alive connections, redirects within and across origins,
// Basic and Digest authentication, error statuses, broken framing and refused header injection.
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "http_fixture.h"
#include "net/http_request.h"
#include "net/secure_connection_pool.h"
#include "net/tests/net_test_util.h"
#include "peer.h"
#include "rtl/threads.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {

// Runs TScHttpWebRequest against a scripted peer process that serves two loopback ports, and
// checks what the server saw. /echo returns the request line and headers followed by the body, and
// /log returns what the origins received since the last fetch. The fixture starts the peer once
// per suite and, at the end, shuts the pool manager down before deleting the peer. Tests that
// share a ConnectionGroupName detect pooled reuse by the X-Client-Port header: the same client
// port means the same connection. ClearTextClient, registered as the TLS factory, lets https
// addresses run over plain TCP, and the last tests use the pool manager and connection parameters
// directly.
class HttpClient : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    origin = new PythonPeer(kHttpOrigin);
    // The first line holds both ports separated by a space: "40001 40002" gives portA 40001 and
    // portB 40002.
    std::string line = origin->FirstLine();
    portA = std::stoi(line.substr(0, line.find(' ')));
    portB = std::stoi(line.substr(line.find(' ') + 1));
  }
  static void TearDownTestSuite() {
    // Pooled keep-alive connections close before the peer process is deleted.
    TScConnectionPoolManager::Shutdown();
    delete origin;
    origin = nullptr;
  }
  static std::string Url(const std::string &path, int port = 0) {
    // A port of 0 selects origin A.
    return "http://127.0.0.1:" + std::to_string(port ? port : portA) + path;
  }
  // What the origins received since the last call.
  static std::string TakeLog() {
    // Tests call this once to clear the log, then again after an exchange to see only what that
    // exchange sent.
    TScHttpWebRequest req(Url("/log"));
    auto resp = req.GetResponse();
    return resp->ReadAsString();
  }
  static std::string Fetch(TScHttpWebRequest &req) {
    auto resp = req.GetResponse();
    return resp->ReadAsString();
  }
  static HttpException HttpFailure(TScHttpWebRequest &req) {
    // Returns the HttpException that GetResponse raised, so tests can check its status and text.
    return CaughtOf<HttpException>([&] { req.GetResponse(); });
  }

  static PythonPeer *origin;
  static int portA, portB;
};
PythonPeer *HttpClient::origin = nullptr;
int HttpClient::portA = 0, HttpClient::portB = 0;

TEST_F(HttpClient, DefaultGetSendsOnlyHostAndConnection) {
  TScHttpWebRequest req(Url("/echo"));
  std::string host = "127.0.0.1:" + std::to_string(portA);
  // Exactly the request line, Host with its port and Connection: keep-alive, one per line, with no
  // other header.
  EXPECT_EQ(Fetch(req), "GET /echo HTTP/1.1\nHost: " + host + "\nConnection: keep-alive\n\n");
}

TEST_F(HttpClient, MethodsWithBodies) {
  struct Case {
    TScRequestMethod method;
    std::string body;
    std::string expectLine;
  } cases[] = {{rmPOST, "a=1&b=2", "POST /echo?x=1 HTTP/1.1"},
               {rmPUT, std::string(40000, 'p'), "PUT /echo?x=1 HTTP/1.1"},
               {rmDELETE, "gone", "DELETE /echo?x=1 HTTP/1.1"},
               {rmPATCH, "", "PATCH /echo?x=1 HTTP/1.1"}};
  for (const auto &c : cases) {
    // The fragment is never sent: each expected request line ends at the query.
    TScHttpWebRequest req(Url("/echo?x=1#fragment"));
    req.SetMethod(c.method);
    req.ContentType = "text/plain";
    req.SetContentLength(static_cast<int64_t>(c.body.size()));
    req.WriteString(c.body);
    std::vector<int64_t> offsets;
    // Records the starting offset of each piece as it is sent.
    req.BeforeSendData = [&](TScHttpWebRequest *, int64_t offset, int64_t, bool &) {
      offsets.push_back(offset);
    };
    std::string got = Fetch(req);
    EXPECT_EQ(got.substr(0, got.find('\n')), c.expectLine);
    EXPECT_NE(got.find("Content-Length: " + std::to_string(c.body.size()) + "\n"), std::string::npos);
    // Everything after the blank line is the body as the server received it.
    EXPECT_EQ(got.substr(got.find("\n\n") + 2), c.body);
    // 40000 bytes go out in 16384-byte pieces at offsets 0, 16384 and 32768, the last piece
    // holding 7232 bytes.
    if (c.body.size() == 40000)
      EXPECT_EQ(offsets, (std::vector<int64_t>{0, 16384, 32768}));
  }
}

TEST_F(HttpClient, ChunkedRequestBodyFromStream) {
  TScHttpWebRequest req(Url("/echo"));
  req.SetMethod(rmPOST);
  req.SetSendChunked(true);
  TMemoryStream stream;
  std::string data(20000, 'c');
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  // Rewound so the request reads the stream from its start.
  stream.SetPosition(0);
  req.RequestStream = &stream;
  std::string got = Fetch(req);
  EXPECT_NE(got.find("Transfer-Encoding: chunked\n"), std::string::npos);
  EXPECT_EQ(got.find("Content-Length"), std::string::npos);
  EXPECT_EQ(got.substr(got.find("\n\n") + 2), data);
}

TEST_F(HttpClient, ChunkedResponseWithExtensionAndTrailer) {
  TScHttpWebRequest req(Url("/chunked"));
  auto resp = req.GetResponse();
  // The CR LF pairs inside the expected text are body data, not chunk framing.
  EXPECT_EQ(resp->ReadAsString(), "Wikipedia in\r\n\r\nchunks.");
  // The header sent in the trailer after the last chunk is readable from the response like any
  // other header.
  EXPECT_EQ(resp->GetHeaderValue("X-Trailer"), "done");
  EXPECT_TRUE(resp->BodyComplete());
}

TEST_F(HttpClient, KeepAliveConnectionComesBackFromThePool) {
  // Returns the client port the server saw, reading the body so the connection can go back to the
  // pool.
  auto clientPort = [&](const std::string &path) {
    TScHttpWebRequest req(Url(path));
    req.ConnectionGroupName = "reuse";
    auto resp = req.GetResponse();
    std::string port = resp->Headers.GetValueByKey("X-Client-Port");
    resp->ReadAsString();
    return port;
  };
  std::string first = clientPort("/echo");
  EXPECT_EQ(clientPort("/echo"), first);
  // A response left unread is read to its end before the connection goes back.
  {
    TScHttpWebRequest req(Url("/echo?unread"));
    req.ConnectionGroupName = "reuse";
    auto resp = req.GetResponse();
    EXPECT_EQ(resp->Headers.GetValueByKey("X-Client-Port"), first);
  }
  // Still the same port, so draining the unread answer left the connection usable.
  EXPECT_EQ(clientPort("/echo"), first);
}

TEST_F(HttpClient, BodyOfUnknownLengthNeverReturnsItsConnectionToThePool) {
  {
    TScHttpWebRequest req(Url("/tilclose"));
    req.ConnectionGroupName = "unknown-length";
    auto resp = req.GetResponse();
    // A length of -1 means the server gave no length.
    EXPECT_EQ(resp->ContentLength, -1);
  }
  // The next request on the group gets a fresh connection and a whole answer.
  TScHttpWebRequest req(Url("/echo"));
  req.ConnectionGroupName = "unknown-length";
  EXPECT_EQ(Fetch(req).substr(0, 18), "GET /echo HTTP/1.1");
}

TEST_F(HttpClient, SameOriginRedirectKeepsCredentialsAndCookies) {
  TakeLog();
  TScHttpWebRequest req(Url("/redirect?to=/echo&code=307"));
  req.SetMethod(rmPOST);
  req.SetContentLength(4);
  req.WriteString("data");
  req.Credentials.UserName = "user";
  req.Credentials.Password = "pass";
  auto resp = req.GetResponse();
  std::string got = resp->ReadAsString();
  // ResponseUri reports the final address after the redirect.
  EXPECT_EQ(resp->ResponseUri, Url("/echo"));
  // A 307 keeps the method and body, so the second request is again a POST carrying "data".
  EXPECT_EQ(got.substr(0, got.find('\n')), "POST /echo HTTP/1.1");
  EXPECT_NE(got.find("Authorization: Basic dXNlcjpwYXNz\n"), std::string::npos);
  // No cookie was set on the request, so this one came from the redirect answer and went back to
  // the same origin.
  EXPECT_NE(got.find("Cookie: sid=abc;Path=/\n"), std::string::npos);
  EXPECT_EQ(got.substr(got.find("\n\n") + 2), "data");
}

TEST_F(HttpClient, CrossOriginRedirectDropsCredentialsCookiesAndBody) {
  // Port B is a different origin: the same host on another port.
  TScHttpWebRequest req(Url("/redirect?to=" + Url("/echo", portB) + "&code=307"));
  req.SetMethod(rmPOST);
  req.SetContentLength(6);
  req.WriteString("secret");
  req.Credentials.UserName = "user";
  req.Credentials.Password = "pass";
  // An explicit Authorization header is added too, to show that headers set by the caller are
  // dropped as well.
  req.Headers.Add("Authorization", "Digest stale");
  req.Cookies = {"session=1"};
  std::string got = Fetch(req);
  // Even with a 307, the cross-origin request becomes a GET without the body.
  EXPECT_EQ(got.substr(0, got.find('\n')), "GET /echo HTTP/1.1");
  EXPECT_EQ(got.find("Authorization"), std::string::npos) << got;
  EXPECT_EQ(got.find("Cookie"), std::string::npos) << got;
  EXPECT_EQ(got.find("secret"), std::string::npos) << got;
}

TEST_F(HttpClient, RedirectsThatAreRefused) {
  // The server may not choose the proxy (which would receive the proxy's credentials).
  TScHttpWebRequest useProxy(Url("/redirect?to=http://127.0.0.1:1/&code=305"));
  // A 305 is not followed; it surfaces as the failure with its own status.
  EXPECT_EQ(HttpFailure(useProxy).StatusCodeValue, 305);
  // The target redirects once more, so reaching /echo takes two redirections; with a limit of 1,
  // the second 302 becomes the failure.
  TScHttpWebRequest chain(Url("/redirect?to=/redirect%3Fto%3D/echo"));
  chain.MaximumAutomaticRedirections = 1;
  EXPECT_EQ(HttpFailure(chain).StatusCodeValue, 302);
  // Disconnect lets the same request be sent again, here with a higher limit.
  chain.Disconnect();
  chain.MaximumAutomaticRedirections = 2;
  EXPECT_EQ(Fetch(chain).substr(0, 18), "GET /echo HTTP/1.1");
}

TEST_F(HttpClient, BasicAuthentication) {
  TScHttpWebRequest ok(Url("/basic"));
  ok.Credentials.UserName = "user";
  ok.Credentials.Password = "pass";
  EXPECT_EQ(Fetch(ok), "basic ok");
  TScHttpWebRequest anonymous(Url("/basic"));
  HttpException e = HttpFailure(anonymous);
  // Without credentials the 401 is raised, with the status text as Message and the body as
  // ServerMessage.
  EXPECT_EQ(e.StatusCodeValue, 401);
  EXPECT_EQ(e.Message, "Unauthorized");
  EXPECT_EQ(e.ServerMessage, "who are you");
  // The status stays readable on the request after the failure.
  EXPECT_EQ(anonymous.StatusCode(), scUnauthorized);
}

TEST_F(HttpClient, DigestAuthenticationWithEachAlgorithm) {
  // MD5, SHA-256 and SHA-512-256, the last two also with userhash; each must pass with the same
  // credentials.
  for (std::string path : {"/digest/MD5", "/digest/SHA-256", "/digest/SHA-512-256",
                           "/digest/SHA-256?userhash=1", "/digest/SHA-512-256?userhash=1"}) {
    TScHttpWebRequest req(Url(path));
    req.Credentials.UserName = "Mufasa";
    req.Credentials.Password = "Circle of Life";
    EXPECT_EQ(Fetch(req), "digest ok") << path;
    // The request records that it answered with Digest.
    EXPECT_EQ(req.Credentials.AuthenticationType, watDigest);
  }
  TScHttpWebRequest wrong(Url("/digest/MD5"));
  wrong.Credentials.UserName = "Mufasa";
  wrong.Credentials.Password = "wrong";
  // A wrong password ends with the 401 instead of retrying endlessly.
  EXPECT_EQ(HttpFailure(wrong).StatusCodeValue, 401);
}

TEST_F(HttpClient, ErrorStatusesRaiseWithStatusAndText) {
  for (int code : {400, 404, 500, 501}) {
    TScHttpWebRequest req(Url("/status/" + std::to_string(code)));
    HttpException e = HttpFailure(req);
    EXPECT_EQ(e.StatusCodeValue, code);
    EXPECT_EQ(e.ServerMessage, "status body " + std::to_string(code));
    // IntToHttpStatusCode maps the number to the enum that StatusCode returns.
    EXPECT_EQ(static_cast<int>(req.StatusCode()), static_cast<int>(IntToHttpStatusCode(code)));
  }
  TScHttpWebRequest allowed(Url("/status/404"));
  // Statuses in this list return a normal response with their body instead of raising.
  allowed.NoExceptionStatusCodes = {scNotFound};
  auto resp = allowed.GetResponse();
  EXPECT_EQ(resp->StatusCodeValue, 404);
  EXPECT_EQ(resp->ReadAsString(), "status body 404");
}

TEST_F(HttpClient, ServerClosingMidBodyIsAFailure) {
  TScHttpWebRequest req(Url("/closemid"));
  auto resp = req.GetResponse();
  try {
    // The status and headers arrive complete; the cut shows only while the body is read.
    resp->ReadAsString();
    FAIL() << "a cut body was taken for a whole one";
  } catch (const HttpException &e) {
    EXPECT_EQ(e.Message, "Protocol error: message length is invalid");
  }
}

TEST_F(HttpClient, ChunkedBodyCutAtAChunkBoundaryIsAFailure) {
  TScHttpWebRequest req(Url("/chunkcut"));
  auto resp = req.GetResponse();
  // The chunked body ends at a chunk boundary before it is complete, which surfaces as a socket
  // error, and the body is not marked complete.
  EXPECT_THROW(resp->ReadAsString(), SocketException);
  EXPECT_FALSE(resp->BodyComplete());
}

TEST_F(HttpClient, BadContentLengthIsRefused) {
  TScHttpWebRequest req(Url("/badlength"));
  HttpException e = HttpFailure(req);
  // Raised from GetResponse itself, before any body is read.
  EXPECT_EQ(e.Message, "Protocol error: invalid Content-Length");
}

TEST_F(HttpClient, HeaderInjectionIsRefused) {
  TScHttpWebRequest req(Url("/echo"));
  // A CR LF in a value and an LF in a name are both refused, and neither header is added (the
  // count stays 0).
  EXPECT_THROW(req.Headers.Add("X-A", "v\r\nX-Evil: 1"), HttpException);
  EXPECT_THROW(req.Headers.Add("X-A\n", "v"), HttpException);
  EXPECT_EQ(req.Headers.GetCount(), 0);
  TakeLog();
  // A line break in the user agent is refused only when the request is sent, and the log shows no
  // such header reached the server.
  req.UserAgent = std::string("agent\r\nX-Evil: 1");
  EXPECT_THROW(req.GetResponse(), HttpException);
  EXPECT_EQ(TakeLog().find("X-Evil"), std::string::npos);
  // The path is percent-encoded: a space or a line break cannot split the request line.
  TScHttpWebRequest spaced(Url("/echo?q=a b\r\nX-Evil: 1"));
  std::string got = Fetch(spaced);
  // The space, CR and LF become %20, %0D and %0A, while the colon stays as it is.
  EXPECT_EQ(got.substr(0, got.find('\n')), "GET /echo?q=a%20b%0D%0AX-Evil:%201 HTTP/1.1");
}

TEST_F(HttpClient, ProxyCredentialsReachTheProxyOnly) {
  Tinyproxy proxy;
  // An empty startError means the proxy process started.
  ASSERT_EQ(proxy.startError, "");
  TakeLog();
  TScHttpWebRequest req(Url("/echo"));
  req.Proxy.Address = "127.0.0.1";
  req.Proxy.Port = proxy.port;
  req.Proxy.Credentials.UserName = "bcuser";
  req.Proxy.Credentials.Password = "secret-pw";
  std::string got = Fetch(req);
  EXPECT_EQ(got.substr(0, 18), "GET /echo HTTP/1.1");
  std::string log = TakeLog();
  EXPECT_NE(log.find("GET /echo"), std::string::npos);
  // Proxy credentials go to the proxy only; the origin must never see a Proxy-Authorization
  // header.
  EXPECT_EQ(log.find("Proxy-Authorization"), std::string::npos) << log;

  TScHttpWebRequest denied(Url("/echo"));
  denied.Proxy.Address = "127.0.0.1";
  denied.Proxy.Port = proxy.port;
  denied.Proxy.Credentials.UserName = "bcuser";
  denied.Proxy.Credentials.Password = "Secret-pw"; // passwords compare exactly
  int status = HttpFailure(denied).StatusCodeValue;
  EXPECT_TRUE(status == 401 || status == 407) << status; // tinyproxy refuses with 401
  // The refused request never reached the origin.
  EXPECT_EQ(TakeLog().find("GET /echo"), std::string::npos);
}

TEST_F(HttpClient, RequestRulesBeforeConnecting) {
  TScHttpWebRequest post(Url("/echo"));
  post.SetMethod(rmPOST);
  // Checked before connecting: a POST with no content length.
  EXPECT_EQ(HttpFailure(post).Message, "ContentLength must be set for POST or PUT requests");
  post.SetContentLength(3);
  post.WriteString("ab");
  // Two bytes written against a declared length of 3.
  EXPECT_EQ(HttpFailure(post).Message,
            "You must write ContentLength bytes to the request buffer before calling GetResponse");
  TScHttpWebRequest get(Url("/echo"));
  auto resp = get.GetResponse();
  // The method can't change while a response is open.
  EXPECT_THROW(get.SetMethod(rmPOST), HttpException);
  resp.reset();
  // Once the response is released and the request disconnected, the method may change again.
  get.Disconnect();
  get.SetMethod(rmHEAD);
}

TEST_F(HttpClient, ServiceUnavailableIsRetriedAfterItsRetryAfter) {
  TScHttpWebRequest req(Url("/flaky?key=retry&after=1"));
  // The first answer is a 503 asking to retry after 1; the request waits, and the second try is
  // served.
  EXPECT_EQ(Fetch(req), "served after 1");
  // A wait longer than ReadWriteTimeout is not made.
  TScHttpWebRequest tooLong(Url("/flaky?key=long&after=20"));
  EXPECT_EQ(HttpFailure(tooLong).StatusCodeValue, 503);
  // A bad gateway is tried again after a second; past MaximumAutomaticReconnections it is the failure.
  TScHttpWebRequest gateway(Url("/flaky?key=gateway&code=502"));
  EXPECT_EQ(Fetch(gateway), "served after 1");
  TScHttpWebRequest limited(Url("/flaky?key=limited&code=502&fail=5"));
  // With no reconnections allowed, the first 502 is the failure.
  limited.MaximumAutomaticReconnections = 0;
  EXPECT_EQ(HttpFailure(limited).StatusCodeValue, 502);
}

TEST_F(HttpClient, PooledConnectionClosedByTheServerIsReplaced) {
  auto get = [&](const std::string &path) {
    TScHttpWebRequest req(Url(path));
    req.ConnectionGroupName = "server-closes";
    return Fetch(req);
  };
  // /closeafter answers, then closes the pooled connection from its side.
  EXPECT_EQ(get("/closeafter"), "then closed");
  // Gives the close time to reach the client before the next request.
  Sleep(100);
  // The pooled connection is found closed and another is used, so the request still succeeds.
  EXPECT_EQ(get("/echo").substr(0, 18), "GET /echo HTTP/1.1");
}

TEST_F(HttpClient, AbortFromAnotherThreadEndsTheExchange) {
  TScHttpWebRequest req(Url("/slow?s=3"));
  std::thread aborter([&] {
    // Aborts 300 ms into a response that the server delays by 3 s.
    Sleep(300);
    req.Abort();
  });
  int64_t start = GetTickCount();
  EXPECT_ANY_THROW(req.GetResponse());
  aborter.join();
  // The exchange ended well before the server's 3 s delay.
  EXPECT_LT(GetTickCount() - start, 2500);
  // A later GetResponse on the aborted request reports the cancellation.
  EXPECT_EQ(ClassAndMessageOf([&] { req.GetResponse(); }), "OperationCanceledException: Operation canceled");
}

TEST_F(HttpClient, AuthenticationHandlerAnswersEvery401) {
  TScHttpWebRequest req(Url("/basic"));
  int calls = 0;
  req.OnAuthenticationNeeded = [&](TScHttpWebRequest *r) {
    ++calls;
    r->Credentials.UserName = "user";
    // The first answer is wrong, so the server's second 401 calls the handler again, for two calls
    // in all.
    r->Credentials.Password = calls == 1 ? "wrong" : "pass";
  };
  EXPECT_EQ(Fetch(req), "basic ok");
  EXPECT_EQ(calls, 2);
}

TEST_F(HttpClient, IdleConnectionsAgeOutAndEmptyPoolsGo) {
  auto clientPort = [&] {
    TScHttpWebRequest req(Url("/echo"));
    req.ConnectionGroupName = "aging";
    auto resp = req.GetResponse();
    resp->ReadAsString();
    return resp->Headers.GetValueByKey("X-Client-Port");
  };
  std::string first = clientPort();
  // A sweep right after use keeps the connection, as the port reused below shows.
  TScConnectionPoolManager::ValidateNow();
  EXPECT_EQ(clientPort(), first); // used since the last sweep: kept
  // Eight sweeps without use close every idle connection, and the empty pools go with them.
  for (int i = 0; i < 9; ++i)
    TScConnectionPoolManager::ValidateNow();
  EXPECT_EQ(TScConnectionPoolManager::PoolCount(), 0);
  // A new client port means a new connection.
  EXPECT_NE(clientPort(), first);
}

TEST_F(HttpClient, SecureConnectionInPlainMode) {
  TScSecureConnectionParameters params;
  params.Host = "127.0.0.1";
  params.Port = portA;
  params.Timeout = 5;
  TScSecureConnection conn;
  conn.Open(params);
  // A second Open on the same connection is refused.
  EXPECT_EQ(ClassAndMessageOf([&] { conn.Open(params); }), "Exception: Secure connection is already created");
  conn.Connect(nullptr);
  conn.SetIsSecure(true); // plain mode: nothing changes
  EXPECT_FALSE(conn.GetIsSecure());
  EXPECT_EQ(conn.GetRemotePort(), portA);
  TScSecureConnectionStream stream(&conn);
  std::string text = "GET /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  // Connection: close makes the server end the connection after answering.
  EXPECT_EQ(stream.Write(text.data(), static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
  std::string line;
  // ReadLine returns the status line without its CR LF.
  conn.ReadLine(line, nullptr);
  EXPECT_EQ(line, "HTTP/1.1 200 OK");
  conn.Close();
  EXPECT_TRUE(conn.IsClosed());
  // Closing a second time and aborting a closed connection must not throw.
  conn.Close();
  conn.Abort();
  EXPECT_FALSE(conn.GetConnected());
  // https waits for a TLS engine.
  TScHttpWebRequest https("https://127.0.0.1:" + std::to_string(portA) + "/");
  EXPECT_EQ(ClassAndMessageOf([&] { https.GetResponse(); }),
            "EScError: TLS is not available: no TLS engine is registered");
}

// A stand-in TLS client that carries the bytes in the clear, so the exchange's https paths (scheme
// checks, pooling keys) can run before a TLS engine exists.
class ClearTextClient : public TCustomSSLClient {
public:
  void SetHostName(const std::string &value) override { host_ = value; }
  void SetPort(int32_t value) override { port_ = value; }
  void SetIPVersion(TIPVersion) override {}
  void SetBindAddress(const std::string &) override {}
  void SetEventsCallMode(TScEventCallMode) override {}
  void SetTransportFlag(bool) override {}
  void SetTimeout(int32_t seconds) override { timeout_ = seconds; }
  void SetDisableCloseSocketOnShutdownAlert(bool) override {}
  TProxyOptions &ProxyOptions() override { return proxy_; }
  void AssignClientOptions(const TScSSLClientOptions *) override {}
  // Opens a plain IPv4 TCP connection to the host and port set earlier, with the set timeout;
  // there is no handshake.
  void Connect(TScCancellationToken *) override {
    vio_ = std::make_unique<TCRVioTcp>(nullptr, "", host_, port_, ivIPv4);
    vio_->SetTimeout(timeout_);
    vio_->Connect();
  }
  void Disconnect() override {
    if (vio_)
      vio_->Close();
  }
  bool Connected() override { return vio_ && vio_->GetConnected(); }
  bool GetIsSecure() override { return secure_; }
  void SetIsSecure(bool value) override { secure_ = value; }
  TScSSLSessionInfo *GetSessionInfo() override { return nullptr; }
  std::shared_ptr<TScSSLSessionInfo> CopySessionInfo() override { return nullptr; }
  void SetSessionInfo(const TScSSLSessionInfo *) override {}
  bool ClosedWithoutCloseNotify() override { return false; }
  void Renegotiate() override {}
  int32_t ReadBuffer(uint8_t *buffer, int32_t count) override {
    // Returns what is available without waiting for the whole count.
    return vio_->ReadNoWait(TByteSpan(buffer, static_cast<size_t>(count)), 0, count);
  }
  int32_t WriteBuffer(const uint8_t *buffer, int32_t count) override {
    return vio_->Write(TByteSpan(const_cast<uint8_t *>(buffer), static_cast<size_t>(count)), 0, count);
  }
  bool WaitForData(int32_t timeout) override { return vio_ && vio_->WaitForData(timeout); }
  void SetSocketOption(int32_t, int32_t, int32_t) override {}
  std::string GetLocalAddress() override { return {}; }
  int32_t GetLocalPort() override { return 0; }
  std::string GetRemoteAddress() override { return {}; }
  int32_t GetRemotePort() override { return 0; }
  const Exception *GetLastException() override { return nullptr; }
  void SetOnAsyncReceive(TNotifyEvent) override {}
  void SetAfterDisconnect(TNotifyEvent) override {}
  TNotifyEvent GetAfterDisconnect() override { return {}; }
  // Replaces the transport with the one given, dropping any open one.
  void SetVio(std::unique_ptr<TCRVio> vio) override { vio_ = std::move(vio); }

private:
  std::string host_;
  int32_t port_ = 0;
  int32_t timeout_ = 0;
  bool secure_ = false;
  TProxyOptions proxy_;
  // The owned transport: null until Connect or SetVio.
  std::unique_ptr<TCRVio> vio_;
};

TEST_F(HttpClient, SecureRedirectNeverDowngrades) {
  // Registers ClearTextClient so that https addresses connect over plain TCP to the same origin.
  RegisterSSLClientFactory([] { return std::make_unique<ClearTextClient>(); });
  struct Unregister {
    // Unregisters even when an assertion ends the test early, so later tests see no TLS engine.
    ~Unregister() { RegisterSSLClientFactory(nullptr); }
  } unregister;
  std::string secure = "https://127.0.0.1:" + std::to_string(portA);
  TScHttpWebRequest same(secure + "/redirect?to=/echo");
  EXPECT_EQ(Fetch(same).substr(0, 18), "GET /echo HTTP/1.1");
  // A relative redirect stays on https.
  EXPECT_EQ(same.GetWorkingUri(), secure + "/echo");
  TScHttpWebRequest down(secure + "/redirect?to=" + Url("/echo"));
  down.Credentials.UserName = "user";
  down.Credentials.Password = "pass";
  TakeLog();
  // The 302 from https to http is refused and raised, and the log shows the http target was never
  // requested.
  HttpException e = HttpFailure(down);
  EXPECT_EQ(e.StatusCodeValue, 302);
  EXPECT_EQ(e.Message, "Redirect from a secure address to an insecure one is refused: Found");
  EXPECT_EQ(TakeLog().find("GET /echo"), std::string::npos);
}

TEST(HttpClientIPv6, BracketedLiteralHost) {
  // The peer prints its IPv6 port; the handler answers with the path and the Host header joined by
  // '|'.
  PythonPeer server(R"PY(
import http.server, socket, threading, time
class S(http.server.HTTPServer):
    address_family = socket.AF_INET6
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        body = ('%s|%s' % (self.path, self.headers['Host'])).encode()
        self.send_response(200); self.send_header('Content-Length', str(len(body))); self.end_headers()
        self.wfile.write(body)
srv = S(('::1', 0), H)
threading.Thread(target=srv.serve_forever, daemon=True).start()
print(srv.server_address[1], flush=True)
time.sleep(60)
)PY");
  std::string port = std::to_string(server.Port());
  TScHttpWebRequest req("http://[::1]:" + port + "/v6?x=1");
  // IPv6 is selected to reach the [::1] literal.
  req.IPVersion = ivIPv6;
  auto resp = req.GetResponse();
  // The Host header keeps the brackets around the address.
  EXPECT_EQ(resp->ReadAsString(), "/v6?x=1|[::1]:" + port);
}

// --- pool ---------------------------------------------------------------------------------------------

TEST(SecureConnectionPool, ParametersKey) {
  TScSecureConnectionParameters a, b;
  a.Host = "Example.org";
  b.Host = "example.org";
  b.Timeout = 99;
  // Hosts compare without regard to case, and Timeout is not part of the comparison.
  EXPECT_TRUE(a.Equals(&b));
  b.ProxyOptions.Password = "Pw";
  a.ProxyOptions.Password = "pw";
  // Proxy passwords compare with case.
  EXPECT_FALSE(a.Equals(&b));
  b.ProxyOptions.Password = "pw";
  // SSLOptionsKey is part of the comparison.
  b.SSLOptionsKey = "checks off";
  EXPECT_FALSE(a.Equals(&b));
  // Comparing with null gives false.
  EXPECT_FALSE(a.Equals(nullptr));
}

TEST(SecureConnectionPool, FailedConnectsFreeTheirSlots) {
  TScSecureConnectionParameters params;
  params.Host = "127.0.0.1";
  // A port with nothing listening, so every Connect fails.
  params.Port = UnusedPort();
  // One slot only: if a failed connect kept it, the next GetConnection would wait, and the 20 s
  // limit below would expire.
  params.MaxPoolSize = 1;
  params.Timeout = 5;
  auto attempt = [&] {
    TScSecureConnection *conn = TScConnectionPoolManager::GetConnection(params);
    bool failed = false;
    try {
      conn->Connect(nullptr);
    } catch (const SocketException &) {
      failed = true;
    }
    conn->Close(); // back to the pool, which frees the broken connection and its slot
    return failed;
  };
  // Runs three attempts on another thread so that a hang can be timed out; each attempt must fail
  // to connect.
  auto run = std::async(std::launch::async, [&] { return attempt() && attempt() && attempt(); });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "a failed connect kept its slot";
  EXPECT_TRUE(run.get());
  // This test has no fixture, so it shuts down the pool it made itself.
  TScConnectionPoolManager::Shutdown();
}

} // namespace
