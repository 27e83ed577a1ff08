// The HTTP client against a server and a proxy that misbehave on purpose (http_hostile_fixture.h):
// huge or endless error bodies and header blocks, bodies announced as larger than any string, interim
// answers, broken status lines, redirects to other schemes, a peer that trickles, values that would
// add header lines, and the system proxy of the environment. Memory use is measured in a process of
// its own (tests/probe/http_memory_probe.cpp).
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>

#include "foundation/base64.h"
#include "http_hostile_fixture.h"
#include "net/http_request.h"
#include "net/secure_connection_pool.h"
#include "net/tests/net_test_util.h"
#include "peer.h"
#include "rtl/threads.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {

class HttpHostile : public ::testing::Test {
protected:
  // The "900" is handed to the script, whose first argument sets the seconds after which it exits
  // by itself.
  static void SetUpTestSuite() { peer = new PythonPeer(kHostileHttpPeer, "900"); }
  static void TearDownTestSuite() {
    // The pool is shut down while the peer is still running, before the peer is deleted.
    TScConnectionPoolManager::Shutdown();
    delete peer;
    peer = nullptr;
  }
  static std::string Url(const std::string &path) {
    return "http://127.0.0.1:" + std::to_string(peer->Port()) + path;
  }
  // The request heads the peer read since the last call.
  static std::string TakeLog() {
    // The peer logs a head before it handles the request, so the text returned always ends with
    // this /log request's own head.
    TScHttpWebRequest req(Url("/log"));
    return req.GetResponse()->ReadAsString();
  }
  static std::string Outcome(TScHttpWebRequest &req) {
    // Gives the class name and message of what GetResponse throws, in the form the tests compare,
    // such as "HttpException: ...".
    return ClassAndMessageOf([&] { req.GetResponse(); });
  }
  static HttpException HttpFailure(TScHttpWebRequest &req) {
    return CaughtOf<HttpException>([&] { req.GetResponse(); });
  }
  // Runs f on another thread; a run that outlasts limitMs is ended with abort() and counts as failed.
  template <class F> static bool EndsWithin(int limitMs, F f, const std::function<void()> &abort) {
    // get() rethrows anything f threw, so a failure inside f still reaches the test.
    auto run = std::async(std::launch::async, f);
    if (run.wait_for(std::chrono::milliseconds(limitMs)) == std::future_status::ready) {
      run.get();
      return true;
    }
    // Once limitMs has passed, abort() ends the stuck call, and wait() keeps the references that f
    // captured alive until it returns.
    abort();
    run.wait();
    return false;
  }
  // The probe's outcome line and peak resident size (KiB) for one GET of path (reader: the probe's
  // body reader, none by default).
  static std::pair<std::string, long> Probe(const std::string &path, const std::string &reader = "") {
    // The URL is put in single quotes for the shell because it holds '?' and '&'. Of the probe's
    // three lines, the first is the outcome and the second is the peak size.
    auto lines = Lines(
        RunCommand(std::string(BC_BINARY_DIR) + "/net/http_memory_probe '" + Url(path) + "' " + reader));
    // If fewer lines come back, at() throws, which fails the test instead of reading past the end.
    EXPECT_EQ(lines.size(), 3u);
    return {lines.at(0), std::stol(lines.at(1))};
  }

  static PythonPeer *peer;
};
PythonPeer *HttpHostile::peer = nullptr;

// 64 MiB expressed in KiB, to compare with the probe's peak.
constexpr long kMemoryBoundKiB = 64 * 1024;

// Each body is 2^32 bytes and each header source never ends on its own, so a peak under 64 MiB
// shows that none of them is held whole. Interim mode counts the endless 100 Continue answers
// toward the same 262144-byte header limit. Protocol errors report status 0.
TEST_F(HttpHostile, PeakMemoryStaysBoundedAgainstHugeAndEndlessAnswers) {
  struct Case {
    const char *path, *outcome;
  } cases[] = {
      {"/zeros?n=4294967296&status=500%20Internal%20Server%20Error",
       "HttpException 500: Internal Server Error"},
      {"/zeros?n=4294967296&chunked=1&status=500%20Internal%20Server%20Error",
       "HttpException 500: Internal Server Error"},
      {"/headers?mode=lines",
       "HttpException 0: Protocol error: the header block is larger than 262144 bytes"},
      {"/headers?mode=line", "HttpException 0: Protocol error: the header block is larger than 262144 bytes"},
      {"/headers?mode=big", "HttpException 0: Protocol error: the header block is larger than 262144 bytes"},
      {"/headers?mode=interim",
       "HttpException 0: Protocol error: the header block is larger than 262144 bytes"},
  };
  for (const auto &c : cases) {
    auto [outcome, peakKiB] = Probe(c.path);
    EXPECT_EQ(outcome, c.outcome) << c.path;
    EXPECT_LT(peakKiB, kMemoryBoundKiB) << c.path;
  }
}

// A body copied into a stream is never held whole, whatever its size or framing; a body read whole
// into memory takes its announced length once (no second copy while it grows), and a body of unknown
// length at most about twice its size.
TEST_F(HttpHostile, BodyMemoryFollowsTheReader) {
  // The bounds are in KiB, so one MiB is 1024 of them.
  const long MiB = 1024;
  struct Case {
    const char *path, *reader;
    long boundKiB;
  } cases[] = {
      {"/zeros?n=268435456", "stream", 24 * MiB},
      {"/zeros?n=268435456&chunked=1", "stream", 24 * MiB},
      {"/zeros?n=100663296", "bytes", 96 * MiB + 16 * MiB},
  };
  for (const auto &c : cases) {
    auto [outcome, peakKiB] = Probe(c.path, c.reader);
    // "/zeros?n=" is 9 characters, so this takes the digits up to '&'. Without '&', find gives
    // npos and substr runs to the end: "/zeros?n=268435456" gives "268435456".
    std::string n = std::string(c.path).substr(9, std::string(c.path).find('&') - 9);
    EXPECT_EQ(outcome, "status 200, " + n + " bytes") << c.path;
    // Under a sanitizer, only the outcome is checked.
    if (!kSanitizerInflatesMemory)
      EXPECT_LT(peakKiB, c.boundKiB) << c.path << " " << c.reader;
  }
}

TEST_F(HttpHostile, ErrorBodyBecomesABoundedServerMessage) {
  for (const char *framing : {"", "&chunked=1"}) {
    // A 200,000,000-byte error body with the reason "Broken", sent once by Content-Length and once
    // in chunks.
    std::string path = std::string("/zeros?n=200000000&status=500%20Broken") + framing;
    TScHttpWebRequest req(Url(path));
    req.ConnectionGroupName = "errors";
    int64_t start = GetTickCount();
    HttpException e = HttpFailure(req);
    EXPECT_EQ(e.StatusCodeValue, 500);
    EXPECT_EQ(e.Message, "Broken");
    // The server message keeps only the first 65536 bytes of the body.
    EXPECT_EQ(e.ServerMessage.size(), 65536u) << framing;
    EXPECT_EQ(e.ServerMessage.find_first_not_of('\0'), std::string::npos);
    // Reading all 200 MB would take longer, so a quick end shows that the rest of the body was
    // left unread.
    EXPECT_LT(GetTickCount() - start, 5000) << "the rest of the body is left unread";

    TScHttpWebRequest shorter(Url("/zeros?n=100&status=404%20Not%20Found"));
    // A 100-byte body with a limit of 10 keeps exactly 10 bytes.
    shorter.Limits.MaxServerMessageSize = 10;
    EXPECT_EQ(HttpFailure(shorter).ServerMessage.size(), 10u);
  }
}

// Counts what is written to it and keeps nothing.
class CountingStream : public TStream {
public:
  // Nothing is ever read back from it; Seek reports the count written whatever it is asked.
  int32_t Read(void *, int32_t) override { return 0; }
  int32_t Write(const void *, int32_t count) override {
    total += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return total; }
  // 64-bit, so a count past 2^31 bytes does not wrap.
  int64_t total = 0;
};

TEST_F(HttpHostile, BodiesPastTheStringRange) {
  // Announced larger than one string can hold: refused before a byte of it is read.
  for (bool asString : {false, true}) {
    // 3221225472 is 3 GiB. Both ReadAsString and ReadAsBytes refuse it with the same message,
    // judged by the announced length alone.
    TScHttpWebRequest req(Url("/zeros?n=3221225472"));
    auto resp = req.GetResponse();
    std::string outcome = ClassAndMessageOf([&] {
      if (asString)
        resp->ReadAsString();
      else
        resp->ReadAsBytes();
    });
    EXPECT_EQ(outcome, "HttpException: The response body of 3221225472 bytes is too large to be read into "
                       "one string; read it in parts or into a stream");
  }
  // Into a stream: the whole count, past the 32-bit range.
  TScHttpWebRequest req(Url("/zeros?n=2147483748"));
  auto resp = req.GetResponse();
  CountingStream sink;
  EXPECT_EQ(resp->ReadToStream(&sink), int64_t{2147483748});
  EXPECT_EQ(sink.total, int64_t{2147483748});
  EXPECT_TRUE(resp->BodyComplete());
}

TEST_F(HttpHostile, HeaderBlockAndCookiesAreBounded) {
  TScHttpWebRequest small(Url("/headers?mode=lines"));
  // Endless 1000-byte lines hit a 4096-byte limit within a few lines.
  small.Limits.MaxHeaderSize = 4096;
  EXPECT_EQ(Outcome(small), "HttpException: Protocol error: the header block is larger than 4096 bytes");
  TScHttpWebRequest manyLines(Url("/headers?mode=lines"));
  // With a 10 MiB size limit, the field count limit is reached first.
  manyLines.Limits.MaxHeaderSize = 10 << 20;
  EXPECT_EQ(Outcome(manyLines), "HttpException: Protocol error: too many header fields");

  // 200000 semicolons split into more than the 1000 strings allowed in one Set-Cookie field.
  TScHttpWebRequest cookies(Url("/headers?mode=cookie&n=200000"));
  EXPECT_EQ(Outcome(cookies),
            "HttpException: Protocol error: the Set-Cookie field holds more than 1000 strings");
  TScHttpWebRequest fewCookies(Url("/headers?mode=cookie&n=3"));
  // Three semicolons give the value a=b;;;, which the client keeps as a=b followed by two empty
  // strings.
  EXPECT_EQ(fewCookies.GetResponse()->Cookies, (std::vector<std::string>{"a=b", "", ""}));
}

TEST_F(HttpHostile, FreeingAResponseLeavesAnEndlessBodyUnread) {
  // Run once in the default group and once in a named one.
  for (const char *group : {"", "endless"}) {
    TScHttpWebRequest req(Url("/endless"));
    req.ConnectionGroupName = group;
    auto resp = req.GetResponse();
    // One read leaves the response in the middle of its 10^12-byte body.
    resp->Read(nullptr, 0, 1000);
    // A raw pointer, so the abort can still reach the response while reset() runs on the other
    // thread.
    TScHttpWebResponse *raw = resp.get();
    // If freeing the response tried to drain the endless body, it would pass 5 s and be aborted,
    // and the check fails.
    EXPECT_TRUE(EndsWithin(
        5000, [&] { resp.reset(); }, [&] { raw->Abort(); }))
        << "freeing the response drained the body (group '" << group << "')";
  }
  // A short rest is still read, so the pooled connection serves the next request.
  auto clientPort = [&](const std::string &path, bool readBody) {
    TScHttpWebRequest req(Url(path));
    req.ConnectionGroupName = "drain";
    auto resp = req.GetResponse();
    std::string port = resp->Headers.GetValueByKey("X-Client-Port");
    if (readBody)
      resp->ReadAsString();
    return port;
  };
  // The echoed body repeats the request head, so the 2000-byte padding makes a short unread rest.
  // The same X-Client-Port on the next request shows that the rest was drained and the same socket
  // was reused.
  std::string first = clientPort("/echo?padding=" + std::string(2000, 'p'), false);
  EXPECT_EQ(clientPort("/echo", true), first);
}

TEST_F(HttpHostile, InterimAnswersAreSkipped) {
  // The peer sends 100 Continue, then 102 Processing with X-Interim, then the final 200.
  TScHttpWebRequest req(Url("/interim"));
  auto resp = req.GetResponse();
  EXPECT_EQ(resp->StatusCodeValue, 200);
  EXPECT_EQ(resp->GetHeaderValue("X-Final"), "yes");
  // Headers of the interim answers must not be merged into the final ones.
  EXPECT_EQ(resp->Headers.IndexOf("X-Interim"), -1);
  EXPECT_EQ(resp->ReadAsString(), "final");
}

TEST_F(HttpHostile, RedirectsAreFollowedOnlyToHttpAndHttps) {
  std::string self = "127.0.0.1:" + std::to_string(peer->Port());
  for (std::string to :
       std::vector<std::string>{"ftp://" + self + "/echo", "file:///etc/passwd", "gopher://" + self + "/echo",
                                "ws://" + self + "/echo", "javascript:alert(1)"}) {
    // Empties the log so the check below sees only this case's requests.
    TakeLog();
    TScHttpWebRequest req(Url("/redirect?to=" + TScHttpParser::UrlEncode(to)));
    HttpException e = HttpFailure(req);
    EXPECT_EQ(e.StatusCodeValue, 302) << to;
    EXPECT_EQ(e.Message, "Redirect to an address that is not http or https is refused: Moved") << to;
    // No request for /echo may reach the peer through the refused scheme.
    EXPECT_EQ(TakeLog().find("GET /echo"), std::string::npos) << to;
  }
  TScHttpWebRequest ok(Url("/redirect?to=" + TScHttpParser::UrlEncode("http://" + self + "/echo")));
  // An http target is followed, and the echo starts with its request line.
  EXPECT_EQ(ok.GetResponse()->ReadAsString().substr(0, 18), "GET /echo HTTP/1.1");
}

TEST_F(HttpHostile, StatusCodeIsReadWhateverFollowsIt) {
  struct Case {
    const char *line;
    std::string outcome;
  } cases[] = {
      {"HTTP/1.1 200", "status 200 "},
      {"HTTP/1.1 404 Not Found", "HttpException 404: Not Found"},
      {"HTTP/1.1 500", "HttpException 500: HTTP status 500"},
      {"HTTP/1.1 503 ", "HttpException 503: HTTP status 503"},
      {"HTTP/1.1 -500 Bad", "HttpException 0: Protocol error: invalid status line"},
      {"HTTP/1.1 1000 Big", "HttpException 0: Protocol error: invalid status line"},
      {"HTTP/1.1 099 Low", "HttpException 0: Protocol error: invalid status line"},
      {"HTTP/1.1 2OO OK", "HttpException 0: Protocol error: invalid status line"},
      {"HTTP/1.1", "HttpException 0: Protocol error: invalid status line"},
  };
  for (const auto &c : cases) {
    TScHttpWebRequest req(Url("/status?line=" + TScHttpParser::UrlEncode(c.line)));
    // With no automatic reconnection, each case is judged on a single exchange.
    req.MaximumAutomaticReconnections = 0;
    // Status lines are only accepted with three digits from 100 to 999. Without a reason phrase, a
    // 200 has an empty description and an error uses "HTTP status N".
    std::string outcome;
    try {
      auto resp = req.GetResponse();
      outcome = "status " + std::to_string(resp->StatusCodeValue) + " " + resp->StatusDescription;
    } catch (const HttpException &e) {
      outcome = "HttpException " + std::to_string(e.StatusCodeValue) + ": " + e.Message;
    }
    EXPECT_EQ(outcome, c.outcome) << c.line;
  }
}

TEST_F(HttpHostile, ExchangeTimeoutEndsATricklingPeer) {
  TScHttpWebRequest req(Url("/trickle?every=0.3"));
  // The peer sends over 1000 bytes at 0.3 s each and never ends the head, taking well over 300 s.
  // Only the 2-second exchange time-out ends it, and the 1.9 s to 4 s window checks that.
  req.ExchangeTimeout = 2;
  std::string outcome;
  int64_t start = GetTickCount();
  bool ended = EndsWithin(
      10000, [&] { outcome = Outcome(req); }, [&] { req.Abort(); });
  int64_t took = GetTickCount() - start;
  ASSERT_TRUE(ended) << "the peer held the request past its time-out";
  EXPECT_EQ(outcome, "SocketException: The exchange did not end within its time-out of 2 seconds");
  EXPECT_GE(took, 1900);
  EXPECT_LT(took, 4000);
  // Off by default: the per-read time-out alone does not end it.
  TScHttpWebRequest unbounded(Url("/trickle?every=0.3"));
  // Only the default is checked; this request is never sent.
  EXPECT_EQ(unbounded.ExchangeTimeout, 0);
}

TEST_F(HttpHostile, NoValueAddsAHeaderLine) {
  // A Digest challenge whose nonce holds a bare LF, answered while an earlier answer is in Headers.
  TakeLog();
  // The peer answers every request here with 401, so the client's reply to the challenge still
  // ends in 401. What matters is what reached the log.
  TScHttpWebRequest digest(Url("/digest?nonce=" + TScHttpParser::UrlEncode("abc\nX-Injected: 1")));
  // An earlier Authorization value is already present when the challenge is answered.
  digest.Headers.Add("Authorization", "Digest username=\"old\"");
  digest.Credentials.UserName = "Mufasa";
  digest.Credentials.Password = "Circle of Life";
  EXPECT_EQ(HttpFailure(digest).StatusCodeValue, 401);
  // Values replaced in place.
  TScHttpWebRequest byIndex(Url("/echo"));
  byIndex.Headers.Add("X-A", "fine");
  // SetValue by index, after Add, bypasses whatever checks Add makes on the value; the check must
  // still catch it when the request is sent.
  byIndex.Headers.SetValue(0, "v\r\nX-Injected: 1");
  EXPECT_EQ(Outcome(byIndex), "HttpException: The 'X-A' header contains a line break or a NUL character");
  TScHttpWebRequest byKey(Url("/echo"));
  byKey.Headers.Add("X-B", "fine");
  // The explicit length of 15 keeps the embedded NUL; constructed from the pointer alone, the
  // string would stop at "v".
  byKey.Headers.SetValueByKey("X-B", std::string("v\0X-Injected: 1", 15));
  EXPECT_EQ(Outcome(byKey), "HttpException: The 'X-B' header contains a line break or a NUL character");
  // Looks for a logged line that starts with the injected name, as it would if a value had been
  // split into a new header line.
  EXPECT_EQ(TakeLog().find("\nX-Injected"), std::string::npos) << "an injected line reached the server";
}

// http and scheme-less URLs choose ptHttp, https in any letter case chooses ptHttps, ws and wss
// choose ptSocks, and any SOCKS version overrides the scheme.
TEST(HttpProxyType, ChosenByTheSchemeAndTheSocksVersion) {
  struct Case {
    const char *url;
    TCRSocksVersion socks;
    TCRProxyType type;
  } cases[] = {
      {"http://h/", svNoSocks, ptHttp}, {"HTTPS://h/", svNoSocks, ptHttps}, {"ws://h/", svNoSocks, ptSocks},
      {"wss://h/", svNoSocks, ptSocks}, {"h/", svNoSocks, ptHttp},          {"https://h/", svSocks5, ptSocks},
      {"http://h/", svSocks4, ptSocks},
  };
  for (const auto &c : cases) {
    TScHttpWebRequest req(c.url);
    req.Proxy.SocksVersion = c.socks;
    // Starts from ptAll, so a call that leaves type unset fails the check.
    TCRProxyType type = ptAll;
    req.GetProxyType(type);
    EXPECT_EQ(type, c.type) << c.url;
  }
}

class SystemProxy : public HttpHostile {
protected:
  // All eight variables are cleared before and after each test, so no value leaks between tests.
  // The log is emptied on a direct request.
  void SetUp() override {
    for (const char *name : kVariables)
      unsetenv(name);
    TakeLog();
  }
  void TearDown() override {
    for (const char *name : kVariables)
      unsetenv(name);
  }
  std::string ProxyValue(const std::string &userInfo = "") const {
    return "http://" + userInfo + "127.0.0.1:" + std::to_string(peer->Port());
  }
  static constexpr const char *kVariables[] = {"all_proxy",   "ALL_PROXY",   "http_proxy",  "HTTP_PROXY",
                                               "https_proxy", "HTTPS_PROXY", "socks_proxy", "SOCKS_PROXY"};
};

// Lines of the log that start a request head.
std::vector<std::string> RequestLines(const std::string &log) {
  std::vector<std::string> out;
  // rfind(x, 0) == 0 tests for a prefix; the line is cut before " HTTP/", so "GET /echo HTTP/1.1"
  // gives "GET /echo".
  for (const auto &line : Lines(log))
    if (line.rfind("CONNECT ", 0) == 0 || line.rfind("GET ", 0) == 0)
      out.push_back(line.substr(0, line.find(" HTTP/")));
  return out;
}

// The peer serves as both proxy and origin. It answers CONNECT with 200 and then serves the
// tunnelled GET on the same connection, so one log shows both.
TEST_F(SystemProxy, OneTunnelAndTheCredentialsGoToTheProxyOnly) {
  std::string target = "127.0.0.1:" + std::to_string(peer->Port());
  struct Case {
    const char *variable;
    std::string userInfo, proxyUser, proxyPassword;
  } cases[] = {{"all_proxy", "puser:ppw@", "", ""}, {"all_proxy", "", "puser", "ppw"}};
  for (const auto &c : cases) {
    setenv(c.variable, ProxyValue(c.userInfo).c_str(), 1);
    TScHttpWebRequest req(Url("/echo"));
    req.Proxy.UseSystemSettings = true;
    req.Proxy.Credentials.UserName = c.proxyUser;
    req.Proxy.Credentials.Password = c.proxyPassword;
    std::string got = req.GetResponse()->ReadAsString();
    EXPECT_EQ(got.substr(0, 18), "GET /echo HTTP/1.1");
    // The echo shows the tunnelled request, which must not carry the proxy credentials.
    EXPECT_EQ(got.find("Proxy-Authorization"), std::string::npos) << got;
    std::string log = TakeLog();
    // TakeLog's own request does not set UseSystemSettings, so GET /log arrives direct, with no
    // CONNECT before it, while the variable is still set.
    EXPECT_EQ(RequestLines(log), (std::vector<std::string>{"CONNECT " + target, "GET /echo", "GET /log"}))
        << log;
    // The proxy credentials appear only in a logged head, which is the CONNECT's.
    EXPECT_NE(log.find("Proxy-Authorization: Basic cHVzZXI6cHB3\r\n"), std::string::npos) << log;
    unsetenv(c.variable);
  }
}

TEST_F(SystemProxy, TheRequestSchemeChoosesTheVariable) {
  std::string target = "127.0.0.1:" + std::to_string(peer->Port());
  // For an http URL, the proxy from http_proxy is still reached through a CONNECT tunnel.
  setenv("http_proxy", ProxyValue().c_str(), 1);
  TScHttpWebRequest viaHttp(Url("/echo"));
  viaHttp.Proxy.UseSystemSettings = true;
  viaHttp.GetResponse()->ReadAsString();
  EXPECT_EQ(RequestLines(TakeLog()),
            (std::vector<std::string>{"CONNECT " + target, "GET /echo", "GET /log"}));
  unsetenv("http_proxy");
  // The variable of the other scheme does not apply: the request goes direct.
  setenv("https_proxy", ProxyValue().c_str(), 1);
  TScHttpWebRequest direct(Url("/echo"));
  direct.Proxy.UseSystemSettings = true;
  direct.GetResponse()->ReadAsString();
  // With only https_proxy set, the http request reaches the peer with no CONNECT.
  EXPECT_EQ(RequestLines(TakeLog()), (std::vector<std::string>{"GET /echo", "GET /log"}));
}

} // namespace
