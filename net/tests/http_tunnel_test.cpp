// The HTTP tunnel transport against a tunnel script of the test's own (Python's http.server speaking
// the script's commands) in front of an echo server: connect, reads that keep a reply, writes in 2 MiB
// pieces, waits, keep-alive, the script's error replies, and the addresses it is asked with.
#include <gtest/gtest.h>

#include "net/http_tunnel.h"
#include "peer.h"
#include "rtl/threads.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {

// Prints "<script port> <echo port>". Commands: c opens a socket to s:p for id, t answers
// "OK:<tunnel>\n<lifetime>\n", r relays what the target sent (waiting for it), w sends the body,
// s answers "OK:" when data waits, l and x answer "OK:". /log lists the queries received.
// A script under /bad/<reply>/ opens tunnels but answers every other command with <reply>.
const char *kTunnelScript = R"PY(
import http.server, socket, socketserver, select, threading, time, urllib.parse, sys

echo = socket.socket(); echo.bind(('127.0.0.1', 0)); echo.listen(16)
def echo_loop():
    while True:
        c, _ = echo.accept()
        def serve(c):
            try:
                while True:
                    d = c.recv(65536)
                    if not d: break
                    c.sendall(d)
            except OSError: pass
            c.close()
        threading.Thread(target=serve, args=(c,), daemon=True).start()
threading.Thread(target=echo_loop, daemon=True).start()

TUNNELS = {}; BY_PORT = {}; LOG = []; LOCK = threading.Lock(); LIFETIME = [100]
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def answer(self, body, code=200):
        self.send_response(code)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def handle_any(self):
        n = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(n) if n else b''
        u = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(u.query))
        with LOCK: LOG.append(self.command + ' ' + self.path + ' ' + str(len(body)))
        if u.path == '/log':
            with LOCK: text = '\n'.join(LOG); LOG.clear()
            return self.answer(text.encode())
        if u.path == '/lifetime':
            LIFETIME[0] = int(q['v']); return self.answer(b'')
        a = q.get('a')
        if u.path.startswith('/bad/'):
            if a == 'c': return self.answer(b'')
            if a == 't': return self.answer(b'OK:1\n100\n')
            return self.answer(urllib.parse.unquote(u.path.split('/')[2]).encode())
        if a == 'c':
            s = socket.create_connection((q['s'], int(q['p'])))
            with LOCK:
                port = len(BY_PORT) + 1
                TUNNELS[q['id']] = port; BY_PORT[port] = s
            return self.answer(b'')
        if a == 't':
            with LOCK: port = TUNNELS.get(q.get('id'))
            if port is None: return self.answer(b'ER:no tunnel')
            return self.answer(b'OK:%d\n%d\n' % (port, LIFETIME[0]))
        s = BY_PORT.get(int(q.get('port', 0)))
        if s is None: return self.answer(b'ER:unknown tunnel')
        if a == 'w':
            s.sendall(body); return self.answer(b'OK:')
        if a == 'r':
            select.select([s], [], [], 10)
            return self.answer(b'OK:' + s.recv(int(q.get('max', 1 << 20))))
        if a == 's':
            r, _, _ = select.select([s], [], [], 1)
            return self.answer(b'OK:' if r else b'NO:')
        if a == 'l': return self.answer(b'OK:')
        if a == 'x':
            s.close(); return self.answer(b'OK:')
        self.answer(b'ER:bad command')
    do_GET = do_POST = handle_any

class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
srv = S(('127.0.0.1', 0), H)
threading.Thread(target=srv.serve_forever, daemon=True).start()
print(srv.server_address[1], echo.getsockname()[1], flush=True)
time.sleep(120)
)PY";

// Each test starts its own script process. SetUp reads the two ports from its first printed line
// and points the tunnel options at /tunnel.php. The script treats any path other than /log,
// /lifetime or /bad/ as a tunnel command, so that path name is never checked.
class HttpTunnel : public ::testing::Test {
protected:
  void SetUp() override {
    std::string line = script.FirstLine();
    // The line holds "<script port> <echo port>" with a single space between them, so the text
    // before and after the first space are the two numbers.
    scriptPort = std::stoi(line.substr(0, line.find(' ')));
    echoPort = std::stoi(line.substr(line.find(' ') + 1));
    options.Enabled = true;
    options.Url = "http://127.0.0.1:" + std::to_string(scriptPort) + "/tunnel.php";
  }
  // A plain request outside any tunnel, used to read and clear /log or to set /lifetime.
  std::string Get(const std::string &path) {
    TScHttpWebRequest req("http://127.0.0.1:" + std::to_string(scriptPort) + path);
    auto resp = req.GetResponse();
    return resp->ReadAsString();
  }
  PythonPeer script{kTunnelScript};
  int scriptPort = 0, echoPort = 0;
  THttpOptions options;
};

TEST_F(HttpTunnel, EchoThroughTheScript) {
  // Reading /log empties it, so the log fetched at the end holds only this test's requests.
  Get("/log");
  TCRVioHttp vio(nullptr, &options, nullptr, "127.0.0.1", echoPort, ivIPv4);
  vio.Connect();
  EXPECT_TRUE(vio.GetConnected());
  std::string tunnel = std::to_string(vio.TunnelPort());
  // 70000 ms follows from the script's default lifetime of 100, matching KeepAliveIntervalFor(100,
  // 30) below.
  EXPECT_EQ(vio.KeepAliveInterval(), 70000);
  // 5 MiB + 3 bytes go out as 2 MiB, 2 MiB and 1048579 bytes. The i*7 pattern makes reordered or
  // lost pieces show in the memcmp.
  TBytes data(5 * 1024 * 1024 + 3);
  for (size_t i = 0; i < data.Length(); ++i)
    data[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(vio.Write(data, 0, static_cast<int32_t>(data.Length())), static_cast<int32_t>(data.Length()));
  EXPECT_TRUE(vio.WaitForData(5000));
  TBytes back(data.Length());
  int32_t got = 0;
  // Read may return fewer bytes than asked, so the loop gathers until every echoed byte is in. A
  // non-positive return fails and shows LastError.
  while (got < static_cast<int32_t>(back.Length())) {
    int32_t n = vio.Read(back, got, static_cast<int32_t>(back.Length()) - got);
    ASSERT_GT(n, 0) << vio.LastError.str();
    got += n;
  }
  EXPECT_EQ(std::memcmp(back.data(), data.data(), data.Length()), 0);
  vio.Close();
  std::string log = Get("/log");
  // Three writes of 2 MiB, 2 MiB and the rest; the connect named the target in its query.
  EXPECT_NE(log.find("POST /tunnel.php?a=w&port=" + tunnel + " 2097152"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /tunnel.php?a=w&port=" + tunnel + " 1048579"), std::string::npos) << log;
  // The connect request is a GET carrying the target host, port, this transport's id and port=0.
  EXPECT_NE(log.find("GET /tunnel.php?a=c&s=127.0.0.1&p=" + std::to_string(echoPort) +
                     "&id=" + vio.ConnectionId() + "&port=0"),
            std::string::npos)
      << log;
  // Close sends the x command for the tunnel's port.
  EXPECT_NE(log.find("GET /tunnel.php?a=x&port=" + tunnel), std::string::npos);
}

TEST_F(HttpTunnel, WaitsAreBoundedByTheirTimeout) {
  TCRVioHttp vio(nullptr, &options, nullptr, "127.0.0.1", echoPort, ivIPv4);
  vio.Connect();
  // The log is cleared after Connect, so the check below sees only what the waits sent.
  Get("/log");
  EXPECT_FALSE(vio.WaitForData(0));
  EXPECT_FALSE(vio.HasData());
  // Neither a zero wait nor HasData sent an s command.
  EXPECT_EQ(Get("/log").find("a=s"), std::string::npos); // looking only makes no request
  int64_t start = GetTickCount();
  EXPECT_FALSE(vio.WaitForData(500));
  // A 500 ms wait must return well within 3 s, even though each s command the script answers can
  // block for up to a second.
  EXPECT_LT(GetTickCount() - start, 3000);
  vio.Close();
}

TEST_F(HttpTunnel, AddressesAndIntervals) {
  // The spaces are trimmed and a '/' is appended. No Connect is made here, so host h is never
  // contacted.
  options.Url = " http://h/t ";
  TCRVioHttp vio(nullptr, &options, nullptr, "a&b=c host", 5, ivIPv4);
  EXPECT_EQ(vio.ScriptUrl(), "http://h/t/");
  // The host is encoded, so it cannot add query parameters.
  EXPECT_EQ(vio.ConnectUrl(), "http://h/t/?a=c&s=a%26b%3Dc+host&p=5&id=" + vio.ConnectionId() + "&port=0");
  TCRVioHttp other(nullptr, &options, nullptr, "h", 5, ivIPv4);
  // Two transports to the same target get distinct connection ids, so the script's id map keeps
  // their tunnels apart.
  EXPECT_NE(vio.ConnectionId(), other.ConnectionId());
  // Arguments are the lifetime and a second value; results are in milliseconds. A lifetime of 0
  // still yields 1000.
  EXPECT_EQ(TCRVioHttp::KeepAliveIntervalFor(100, 30), 70000);
  EXPECT_EQ(TCRVioHttp::KeepAliveIntervalFor(60, 30), 30000);
  EXPECT_EQ(TCRVioHttp::KeepAliveIntervalFor(0, 30), 1000);
  EXPECT_EQ(TCRVioHttp::KeepAliveIntervalFor(20, 0), 13000);
}

TEST_F(HttpTunnel, KeepAliveWhileIdle) {
  // The lifetime is set before Connect so that the t reply carries 2 and the interval comes out as
  // 1000 ms.
  Get("/lifetime?v=2");
  TCRVioHttp vio(nullptr, &options, nullptr, "127.0.0.1", echoPort, ivIPv4);
  vio.SetReceiveTimeout(0);
  vio.Connect();
  EXPECT_EQ(vio.KeepAliveInterval(), 1000);
  Get("/log");
  // 1.6 s of silence passes one interval, so the transport must have sent the l command without
  // being asked.
  Sleep(1600);
  EXPECT_NE(Get("/log").find("a=l&port=" + std::to_string(vio.TunnelPort())), std::string::npos);
  // Once connected, the IP version can no longer change.
  EXPECT_THROW(vio.SetIPVersion(ivIPv6), SocketException);
  vio.Close();
}

TEST_F(HttpTunnel, ScriptErrorsCloseTheTransport) {
  struct Case {
    std::string reply, message;
  } cases[] = {{"ER:", "HTTP script reported error"},
               {"ER:no way", "no way"},
               {"XX:odd", "HTTP script unknown error: XX:odd"},
               {"OK", "Invalid script response. Failed to read success flag"}};
  for (const auto &c : cases) {
    // A /bad/<reply>/ script accepts c and t, so Connect succeeds and the first read meets
    // <reply>.
    options.Url = "http://127.0.0.1:" + std::to_string(scriptPort) + "/bad/" + c.reply + "/";
    TCRVioHttp vio(nullptr, &options, nullptr, "127.0.0.1", echoPort, ivIPv4);
    vio.Connect();
    TBytes buf(16);
    // The script error does not throw here. ReadNoWait returns 0, puts the message in LastError
    // and disconnects.
    EXPECT_EQ(vio.ReadNoWait(SpanOf(buf), 0, 16), 0);
    EXPECT_EQ(vio.LastError.str(), c.message) << c.reply;
    EXPECT_FALSE(vio.GetConnected());
  }
}

TEST_F(HttpTunnel, UnreachableScript) {
  // UnusedPort gives a port with nothing listening, and the small connection timeout keeps the
  // failure quick.
  options.Url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/";
  TCRVioHttp dead(nullptr, &options, nullptr, "127.0.0.1", echoPort, ivIPv4);
  dead.SetConnectionTimeout(1);
  try {
    dead.Connect();
    FAIL() << "connected to nothing";
  } catch (const HttpException &e) {
    // rfind at position 0 tests only that the message starts with this prefix.
    EXPECT_EQ(e.Message.rfind("Cannot establish HTTP connection", 0), 0u) << e.Message;
  }
}

} // namespace
