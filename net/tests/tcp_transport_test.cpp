// The TCP transport against Python's socket module on loopback: both directions, large transfers,
// time-outs, peer close, closing from another thread, refused and unreachable targets, IPv6.
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "net/tcp_transport.h"
#include "peer.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using bigcommerce::testing::PythonPeer;

namespace {

// Echoes everything it receives until the client half-closes, then prints the byte count.
const char *kEcho = R"(
import socket, sys
fam = socket.AF_INET6 if sys.argv[1] == '::1' else socket.AF_INET
s = socket.socket(fam); s.bind((sys.argv[1], 0)); s.listen(1); s.settimeout(10)
print(s.getsockname()[1])
c, _ = s.accept(); c.settimeout(10); n = 0
while True:
    d = c.recv(65536)
    if not d: break
    n += len(d); c.sendall(d)
c.close(); print(n)
)";

// Byte i is (i * 131 + 7) mod 251, giving 7, 138, 18 and so on. Neighbouring bytes always differ,
// by 131 mod 251, so a lost, doubled or shifted byte fails the comparison.
TBytes Pattern(size_t n) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>((i * 131 + 7) % 251);
  return b;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// remoteText is the address as the transport prints it, which for IPv6 is all eight groups of four
// hex digits.
void ExpectEcho(const char *host, TIPVersion ipv, const char *remoteText) {
  PythonPeer peer(kEcho, host);
  TCRVioTcp vio(nullptr, "", host, peer.Port(), ipv);
  vio.Connect();
  EXPECT_TRUE(vio.GetConnected());
  EXPECT_EQ(vio.GetRemoteAddress(), remoteText);
  EXPECT_EQ(vio.GetRemotePort(), peer.Port());
  // On loopback, the local address reads the same as the remote one.
  EXPECT_EQ(vio.GetLocalAddress(), remoteText);

  // 1 MiB written in uneven pieces while a thread reads the echo in small and large reads.
  const size_t total = 1 << 20;
  TBytes out = Pattern(total), in(total);
  // The reader runs on its own thread because the peer echoes while it receives. Without a reader,
  // the echo would fill the socket buffers, the peer's sendall would block, and the writes here
  // would stall.
  std::thread reader([&] {
    size_t got = 0;
    int32_t step = 7;
    while (got < total) {
      int32_t want = static_cast<int32_t>(std::min<size_t>(step, total - got));
      // Reads alternate between 7 and 5000 bytes. On 0 or an error the loop stops, and the
      // comparison below fails.
      int32_t n = vio.Read(in, static_cast<int32_t>(got), want);
      if (n <= 0)
        break;
      got += static_cast<size_t>(n);
      step = step == 7 ? 5000 : 7;
    }
  });
  size_t sent = 0;
  int32_t piece = 1000;
  while (sent < total) {
    // Piece sizes follow piece * 3 % 70001 + 1: 1000, 3001, 9004, 27013, 11039 and so on. The last
    // piece is cut at the end of the buffer.
    int32_t n = static_cast<int32_t>(std::min<size_t>(piece, total - sent));
    ASSERT_EQ(vio.Write(out, static_cast<int32_t>(sent), n), n);
    sent += static_cast<size_t>(n);
    piece = piece * 3 % 70001 + 1;
  }
  reader.join();
  EXPECT_TRUE(out.Equals(in));
  // Half-closing tells the peer the data is complete; it then prints the byte count it echoed.
  vio.Shutdown(SHUT_WR);
  EXPECT_EQ(peer.Finish(), std::to_string(total) + "\n");
  vio.Close();
  EXPECT_FALSE(vio.GetConnected());
}

} // namespace

TEST(TcpTransport, EchoesLargeTransfersOverIPv4) {
  ExpectEcho("127.0.0.1", ivIPv4, "127.0.0.1");
}

TEST(TcpTransport, EchoesOverIPv6Loopback) {
  std::string probe = bigcommerce::testing::RunPython(
      "import socket\ntry:\n    socket.socket(socket.AF_INET6).bind(('::1', 0)); print('ok')\n"
      "except OSError as e:\n    print(e)\n");
  // Fails with Python's reason when ::1 cannot be bound, rather than later inside the connect.
  ASSERT_EQ(probe, "ok\n") << "the IPv6 loopback address ::1 cannot be bound on this machine (" << probe
                           << "); the IPv6 transport tests need it (see `ip -6 addr show dev lo`)";
  ExpectEcho("::1", ivIPv6, "0000:0000:0000:0000:0000:0000:0000:0001");
}

TEST(TcpTransport, ServesAPythonClient) {
  TCRVioTcp listener;
  listener.SetBindAddress("127.0.0.1");
  listener.Bind();
  listener.Listen(4);
  int port = listener.GetLocalPort();
  EXPECT_EQ(listener.GetLocalAddress(), "127.0.0.1");
  // The client sends 40000 bytes ('ping' 10000 times) and half-closes. It then reads until the
  // server closes and prints the length and the first four characters.
  PythonPeer client(R"(
import socket, sys
print('go')
c = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
c.sendall(b'ping' * 10000); c.shutdown(socket.SHUT_WR)
data = b''
while True:
    d = c.recv(65536)
    if not d: break
    data += d
print(len(data), data[:4].decode())
)",
                    std::to_string(port));
  TSocketHandle h;
  TSockAddrPtr addr;
  listener.Accept(h, addr);
  auto conn = listener.CreateAcceptedVio(h, std::move(addr));
  EXPECT_EQ(conn->GetRemoteAddress(), "127.0.0.1");
  // Accepted connections get TCP_NODELAY on and take SO_KEEPALIVE from the listener.
  EXPECT_EQ(conn->GetSocketOption(IPPROTO_TCP, 1 /* TCP_NODELAY */), 1);
  EXPECT_EQ(conn->GetSocketOption(SOL_SOCKET, SO_KEEPALIVE),
            listener.GetSocketOption(SOL_SOCKET, SO_KEEPALIVE));
  TBytes buf(40000);
  // The whole 40000 bytes are expected from a single Read call.
  EXPECT_EQ(conn->Read(buf, 0, 40000), 40000);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data()), 4), "ping");
  TBytes one(1);
  // After the client's half-close, a read returns 0.
  EXPECT_EQ(conn->Read(one, 0, 1), 0) << "the client half-closed";
  TBytes reply = BytesOf(std::string(70000, 'x'));
  EXPECT_EQ(conn->Write(reply, 0, 70000), 70000);
  // Closing after the write ends the client's read loop, so it can print.
  conn->Close();
  EXPECT_EQ(client.Finish(), "70000 xxxx\n");
}

TEST(TcpTransport, ReceiveTimeoutIsHonouredOnce) {
  PythonPeer peer(R"(
import socket, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1); print(s.getsockname()[1])
c, _ = s.accept(); time.sleep(5)
)");
  TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
  // The time-out is in seconds, as the bounds of 0.9 s to 2.5 s below show: a 1 s wait.
  vio.SetReceiveTimeout(1);
  vio.Connect();
  TBytes buf(10);
  auto start = std::chrono::steady_clock::now();
  // The peer accepts and sends nothing, so ReadNoWait gives up after the time-out with 0, leaving
  // EAGAIN as the last error code.
  EXPECT_EQ(vio.ReadNoWait(SpanOf(buf), 0, 10), 0);
  double took = Seconds(start);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 2.5) << "a receive waits the receive time-out once, not once per retry";
  EXPECT_EQ(vio.LastErrorCode, EAGAIN);
  EXPECT_EQ(vio.LastError.str().rfind("Error on data reading from the connection:\r\n", 0), 0u);
}

TEST(TcpTransport, PeerCloseEndsTheStreamWithoutError) {
  PythonPeer peer(R"(
import socket
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1); print(s.getsockname()[1])
c, _ = s.accept(); c.sendall(b'x' * 100); c.close()
)");
  TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
  vio.Connect();
  TBytes buf(200);
  // 10 bytes asked: the read-ahead buffer keeps the other 90.
  EXPECT_EQ(vio.Read(buf, 0, 10), 10);
  EXPECT_EQ(vio.Read(buf, 10, 190), 90);
  // Once the buffered bytes are used up, the peer's close reads as 0 with no error code.
  EXPECT_EQ(vio.Read(buf, 0, 10), 0);
  EXPECT_EQ(vio.LastErrorCode, 0);
}

TEST(TcpTransport, CloseFromAnotherThreadEndsABlockedRead) {
  PythonPeer peer(R"(
import socket, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1); print(s.getsockname()[1])
c, _ = s.accept(); time.sleep(5)
)");
  TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
  vio.Connect();
  std::atomic<int32_t> result{-1};
  auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    TBytes buf(100);
    result = vio.ReadNoWait(SpanOf(buf), 0, 100);
  });
  // 200 ms lets the reader block inside ReadNoWait before Close.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  vio.Close();
  reader.join();
  // The blocked read ends with 0, well before the peer's 5 s sleep is over.
  EXPECT_EQ(result, 0);
  EXPECT_LT(Seconds(start), 2.0);
  // A closed transport: writes report instead of raising.
  TBytes b(4);
  // A write on the closed transport returns 0 and leaves the reason in LastError.
  EXPECT_EQ(vio.Write(b, 0, 4), 0);
  EXPECT_EQ(vio.LastError.str(), "Error on data writing to the connection: Invalid socket");
}

TEST(TcpTransport, RefusedAndUnreachableTargetsCarryTheirCodes) {
  struct Case {
    std::string host;
    int port;
    int code;
    std::string message;
  };
  // A loopback port with nothing listening, so the connect is refused.
  int closed = bigcommerce::testing::UnusedPort();
  // Each message ends with the code in decimal and in hex: 111 is $6F, 101 is $65 and 113 is $71.
  // An unknown host is reported with EHOSTUNREACH.
  std::vector<Case> cases = {
      {"127.0.0.1", closed, ECONNREFUSED,
       "Cannot connect to server on host '127.0.0.1':\r\nConnection refused.\r\nSocket Error Code: 111($6F)"},
      // A multicast target is refused by the local stack; nothing leaves the machine.
      {"224.0.0.1", 80, ENETUNREACH,
       "Cannot connect to server on host '224.0.0.1':\r\nNetwork is unreachable.\r\nSocket Error Code: "
       "101($65)"},
      {"no-such-host.invalid", 80, EHOSTUNREACH,
       "Unknown host 'no-such-host.invalid'.\r\nSocket Error Code: 113($71)"},
  };
  for (const auto &c : cases) {
    TCRVioTcp vio(nullptr, "", c.host, c.port, ivIPv4);
    try {
      vio.Connect();
      ADD_FAILURE() << c.host << " connected";
    } catch (const SocketException &e) {
      EXPECT_EQ(e.ErrorCode, c.code) << c.host;
      EXPECT_EQ(e.Message, c.message);
    }
    // Every failed connect leaves the transport disconnected.
    EXPECT_FALSE(vio.GetConnected());
  }
}

namespace {
// A listener whose backlog is full: it drops new SYNs, so a connect to it hangs.
struct FullBacklog {
  int listener = -1;
  std::vector<int> fillers;
  int port = 0;
  FullBacklog() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    // Backlog 0, and nothing ever accepts, so the pending connects below stay queued.
    listen(listener, 0);
    port = ntohs(a.sin_port);
    for (int i = 0; i < 3; ++i) {
      // Non-blocking, so connect returns at once instead of waiting on the queue. The sockets stay
      // open for the struct's lifetime to keep the queue full.
      int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(f, reinterpret_cast<sockaddr *>(&a), sizeof a);
      fillers.push_back(f);
    }
    // Gives the handshakes time to reach the queue before the test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~FullBacklog() {
    for (int f : fillers)
      close(f);
    close(listener);
  }
};
} // namespace

TEST(TcpTransport, ConnectionTimeoutGivesUpAndTheThreadCleansUp) {
  FullBacklog target;
  TCRVioTcp vio(nullptr, "", "127.0.0.1", target.port, ivIPv4);
  vio.SetConnectionTimeout(1);
  auto start = std::chrono::steady_clock::now();
  try {
    vio.Connect();
    ADD_FAILURE() << "connected to a full backlog";
  } catch (const SocketException &e) {
    EXPECT_EQ(e.Message, "Cannot connect to server on host '127.0.0.1': Connection timed out");
    // A time-out carries error code 0, not an operating-system code.
    EXPECT_EQ(e.ErrorCode, 0);
  }
  double took = Seconds(start);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 3.0);
  EXPECT_FALSE(vio.GetConnected());
}

TEST(TcpTransport, CloseFromAnotherThreadEndsAConnectInProgress) {
  FullBacklog target;
  // With a time-out of 0 and of 30, a Close from another thread after 300 ms must end the pending
  // connect with a SocketException, well within 3 s.
  for (int timeout : {0, 30}) {
    TCRVioTcp vio(nullptr, "", "127.0.0.1", target.port, ivIPv4);
    vio.SetConnectionTimeout(timeout);
    auto start = std::chrono::steady_clock::now();
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      vio.Close();
    });
    EXPECT_THROW(vio.Connect(), SocketException) << "time-out " << timeout;
    closer.join();
    EXPECT_LT(Seconds(start), 3.0) << "time-out " << timeout;
    EXPECT_FALSE(vio.GetConnected());
  }
}

TEST(TcpTransport, TimedConnectSucceedsAndAppliesSettings) {
  PythonPeer peer(kEcho, "127.0.0.1");
  TCRVioTcp vio(nullptr, "", "", peer.Port(), ivIPv4); // an empty host is localhost
  vio.SetConnectionTimeout(5);
  vio.SetReceiveTimeout(7);
  vio.Connect();
  // The empty host was replaced by "localhost".
  EXPECT_EQ(vio.GetHost(), "localhost");
  EXPECT_EQ(vio.GetSocketOption(IPPROTO_TCP, 1 /* TCP_NODELAY */), 1);
  EXPECT_EQ(vio.GetSocketOption(SOL_SOCKET, SO_KEEPALIVE), 1);
  try {
    // Changing the host of a live connection throws and leaves the host as it was.
    vio.SetHost("other");
    ADD_FAILURE();
  } catch (const SocketException &e) {
    EXPECT_EQ(e.Message, "Cannot change host for the active connection");
  }
  EXPECT_EQ(vio.GetHost(), "localhost");
  // The peer has sent nothing, so a zero wait finds no data.
  EXPECT_FALSE(vio.WaitForData(0));
  vio.Close();
  // Finish waits for the peer, which exits after seeing the close.
  peer.Finish();
}

TEST(TcpTransport, AsyncReceiveCallsBackAndCloseHandlerRunsOnce) {
  PythonPeer peer(kEcho, "127.0.0.1");
  TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
  vio.Connect();
  struct Sink : TObject {
    std::atomic<int> closes{0}, calls{0};
    TCRVio *vio = nullptr;
    TBytes buf{TBytes(16)};
    std::atomic<int32_t> got{0};
    void OnClose(TObject *) { ++closes; }
    // Runs when the receive completes. EndReceive returns that receive's byte count.
    void OnData(const IScAsyncResultPtr &r) {
      ++calls;
      got = vio->EndReceive(r);
    }
  } sink;
  sink.vio = &vio;
  vio.SetOnClose(TNotifyEvent::Of<&Sink::OnClose>(&sink));
  IScAsyncResultPtr ar;
  vio.BeginReceive(ar, sink.buf, 0, 16, nullptr, AsyncCallback::Of<&Sink::OnData>(&sink));
  // A second BeginReceive while the first is pending throws.
  EXPECT_THROW(vio.BeginReceive(ar, sink.buf, 0, 16, nullptr, AsyncCallback::Of<&Sink::OnData>(&sink)),
               Exception);
  TBytes hello = BytesOf("hello");
  vio.Write(hello, 0, 5);
  // Polls up to 2 s (200 x 10 ms) for the callback.
  for (int i = 0; i < 200 && sink.got == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(sink.got, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(sink.buf.data()), 5), "hello");
  vio.Close();
  // The second Close must not run OnClose again.
  vio.Close();
  EXPECT_EQ(sink.closes, 1);
  peer.Finish();
}

TEST(SocketRoutines, ParseIPv4AcceptsOnlyFourByteNumbers) {
  struct Case {
    const char *text;
    bool ok;
  } cases[] = {{"1.2.3.4", true},          {"127.0.0.1", true}, {"1.2.3.300", false}, {"1.2.3", false},
               {"1.2.3.x", false},         {"1..3.4", false},   {"-1.2.3.4", false},  {"1.2.3.4.5", false},
               {"255.255.255.255", false}, {"0.0.0.0", true}};
  for (const auto &c : cases)
    EXPECT_EQ(ParseIPv4(c.text) != InAddrNone, c.ok) << c.text;
  // A parsed address prints back unchanged.
  EXPECT_EQ(InAddrToStr(ParseIPv4("10.20.30.40")), "10.20.30.40");
}

TEST(SocketTransport, DefaultsAndWaitWithoutSocket) {
  TCRVioTcp vio;
  EXPECT_FALSE(vio.GetConnected());
  // Defaults: receive time-out 30, send time-out 0, and 8192-byte send and receive buffers.
  EXPECT_EQ(vio.GetReceiveTimeout(), 30);
  EXPECT_EQ(vio.GetSendTimeout(), 0);
  EXPECT_EQ(vio.GetSendBufferSize(), 8192);
  EXPECT_EQ(vio.GetReceiveBufferSize(), 8192);
  // Without a socket, waiting for data and asking for the local address both throw.
  EXPECT_THROW(vio.WaitForData(0), SocketException);
  EXPECT_THROW(vio.GetLocalAddress(), SocketException);
}

TEST(TcpTransport, HostNameAndRejectedOptions) {
  std::string python = bigcommerce::testing::RunPython("import socket; print(socket.gethostname())");
  // Python's output ends in a newline, hence the appended "\n".
  EXPECT_EQ(GetLocalHostName() + "\n", python);
  PythonPeer peer(kEcho, "127.0.0.1");
  TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
  vio.Connect();
  // An unknown option number is set without an exception, but reading it back throws.
  EXPECT_NO_THROW(vio.SetSocketOption(SOL_SOCKET, 12345, 1)) << "a failed set is not reported";
  EXPECT_THROW(vio.GetSocketOption(SOL_SOCKET, 12345), SocketException);
  vio.Close();
  peer.Finish();
}
