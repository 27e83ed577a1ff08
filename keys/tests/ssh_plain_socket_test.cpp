// The plain socket over a loopback TCP connection: packets arrive through the receive thread, a
// packet split in two is completed synchronously, closing happens once, a peer's close closes the
// socket, and the end point reads an IPv4 address.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "crypto/sc_errors.h"
#include "keys/plain_socket.h"
#include "net/tcp_transport.h"

namespace bigcommerce {
namespace {

// A one-connection loopback server whose behaviour the test gives as a function of the accepted socket.
class Server {
public:
  // Binds the listener to the loopback address with port 0, so the system picks a free port, which
  // getsockname reads back.
  explicit Server(std::function<void(int)> serve) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(listener_, 1);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The thread accepts one connection, runs serve on it and closes it.
    thread_ = std::thread([this, serve] {
      int c = accept(listener_, nullptr, nullptr);
      if (c >= 0) {
        serve(c);
        close(c);
      }
    });
  }
  // Joining waits for serve to return, so every serve must end, for example when the client closes
  // and its recv returns.
  ~Server() {
    thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }

private:
  int listener_ = -1, port_ = 0;
  std::thread thread_;
};

// MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE. The loop
// stops on any error or zero-byte send.
void SendAll(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0)
      return;
    p += k;
    n -= static_cast<size_t>(k);
  }
}

// Returns fewer than n bytes when the peer closes or recv fails.
std::vector<uint8_t> RecvAll(int fd, size_t n) {
  std::vector<uint8_t> b(n);
  size_t got = 0;
  while (got < n) {
    ssize_t k = recv(fd, b.data() + got, n - got, 0);
    if (k <= 0)
      break;
    got += static_cast<size_t>(k);
  }
  b.resize(got);
  return b;
}

// PacketReceived runs on the socket's receive thread, so payloads is guarded by m and the counters
// are atomic; tests read the count through Count.
class Handler : public TSsh2DataHandler {
public:
  std::mutex m;
  std::vector<TBytes> payloads;
  std::atomic<int> closed{0}, errors{0};
  void HandleError(const std::exception &) override { ++errors; }
  void ConnectionClosed() override { ++closed; }
  size_t Count() {
    std::lock_guard<std::mutex> g(m);
    return payloads.size();
  }

protected:
  void PacketReceived(TSsh2Packet &p) override {
    std::lock_guard<std::mutex> g(m);
    payloads.push_back(p.Data.Copy(0, p.Length));
  }
};

struct CloseCounter : TObject {
  std::atomic<int> calls{0};
  void OnClose(TObject *) { ++calls; }
};

// Polls up to 500 times, 10 ms apart, about five seconds in all.
template <class F> bool WaitUntil(F f) {
  for (int i = 0; i < 500; ++i) {
    if (f())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Encodes a payload whose byte i is i + seed, truncated to 8 bits, and returns its wire bytes. p
// keeps the last encoded packet, which a later SendTo sends.
TBytes Encoded(TSsh2Packet &p, int payloadSize, int seed) {
  TBytes pl(payloadSize);
  for (int i = 0; i < payloadSize; ++i)
    pl[i] = static_cast<uint8_t>(i + seed);
  p.Encode(pl, 0, payloadSize, nullptr);
  return p.Data.Copy(4, p.TotalLength - 4);
}

TEST(PlainSocket, ReceivesWholeAndSplitPacketsThenClosesOnce) {
  // The server echoes the first two packets at once, then the third in two halves with a pause.
  Server server([](int c) {
    auto first = RecvAll(c, 16 + 16);
    SendAll(c, first.data(), first.size());
    // The third packet is 1008 bytes. Its first 10 bytes go out alone and the rest follows after
    // 200 ms, so the client holds a partial packet meanwhile.
    auto third = RecvAll(c, 1008);
    SendAll(c, third.data(), 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SendAll(c, third.data() + 10, third.size() - 10);
    char x;
    recv(c, &x, 1, 0); // until the client closes
  });
  TCRVioTcp vio(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
  vio.Connect();
  CloseCounter saved;
  // This close handler is set on the transport before the socket is built, and must still run
  // exactly once when the socket closes.
  vio.SetOnClose(TNotifyEvent::Of<&CloseCounter::OnClose>(&saved));
  Handler h;
  {
    TPlainSocket sock(&vio, &h);
    sock.BeginReceive();
    TSsh2Packet out;
    // Without ciphers the block is 8. Payloads 3 and 7 give 4+1+3 = 8 and 4+1+7 = 12, each padded
    // to 16; 995 gives 1000, padded to 1008.
    const TBytes a = Encoded(out, 3, 1), b = Encoded(out, 7, 2), c = Encoded(out, 995, 3);
    ASSERT_EQ(a.Length() + b.Length(), 32u);
    ASSERT_EQ(c.Length(), 1008u);
    sock.Write(a, 0, static_cast<int32_t>(a.Length()));
    sock.Write(b, 0, static_cast<int32_t>(b.Length()));
    ASSERT_TRUE(WaitUntil([&] { return h.Count() == 2; }));
    // Sends the third packet, the one still held in out.
    out.SendTo(sock);
    ASSERT_TRUE(WaitUntil([&] { return h.Count() == 3; }));
    EXPECT_EQ(h.payloads[2].Length(), 995u);
    // 994 + 3 = 997, which is 229 as a byte.
    EXPECT_EQ(h.payloads[2][994], static_cast<uint8_t>(994 + 3));
    EXPECT_FALSE(sock.IsClosed());
    sock.Close();
    // The second Close has no further effect: the handler and the saved close event each count
    // one.
    sock.Close();
    EXPECT_TRUE(sock.IsClosed());
  }
  EXPECT_EQ(h.closed, 1);
  EXPECT_EQ(saved.calls, 1);
  EXPECT_EQ(h.errors, 0);
}

TEST(PlainSocket, PeerCloseClosesTheSocketAndRunsTheEarlierHandler) {
  // The server closes at once, so the receive thread sees the peer's close.
  Server server([](int) {});
  TCRVioTcp vio(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
  vio.Connect();
  CloseCounter saved;
  vio.SetOnClose(TNotifyEvent::Of<&CloseCounter::OnClose>(&saved));
  Handler h;
  TPlainSocket sock(&vio, &h);
  sock.BeginReceive();
  ASSERT_TRUE(WaitUntil([&] { return h.closed == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return saved.calls == 1; }));
  EXPECT_TRUE(sock.IsClosed());
  EXPECT_EQ(h.errors, 0);
}

TEST(PlainSocket, ForgedLengthReachesTheHandlerAndCloses) {
  Server server([](int c) {
    // The length word declares a packet far larger than any allowed size.
    const uint8_t bad[] = {0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 0};
    SendAll(c, bad, sizeof bad);
    char x;
    recv(c, &x, 1, 0);
  });
  TCRVioTcp vio(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
  vio.Connect();
  Handler h;
  TPlainSocket sock(&vio, &h);
  sock.BeginReceive();
  ASSERT_TRUE(WaitUntil([&] { return h.errors == 1; }));
  sock.Close();
  EXPECT_EQ(h.Count(), 0u);
}

TEST(PlainSocket, SynchronousReceiveReportsAClosedPeer) {
  Server server([](int c) {
    const uint8_t hello[] = {1, 2, 3};
    SendAll(c, hello, 3);
  });
  TCRVioTcp vio(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
  vio.Connect();
  Handler h;
  TPlainSocket sock(&vio, &h);
  // Receive waits synchronously for 3 bytes and leaves them unread in the returned buffer.
  TDataPacket &buf = sock.Receive(3);
  EXPECT_EQ(buf.WritePos - buf.ReadPos, 3);
  // After the server closes, a further read must throw. An EScError must carry seSocketClosed and
  // this message; a SocketException is also accepted.
  try {
    sock.Receive(1);
    ADD_FAILURE();
  } catch (const EScError &e) {
    EXPECT_EQ(e.ErrorCode, seSocketClosed);
    EXPECT_EQ(e.Message, "Socket closed. Cannot receive data");
  } catch (const SocketException &) {
  }
}

TEST(IPEndPoint, ReadsAnIPv4AddressOrNone) {
  sockaddr_storage ss{};
  auto *in = reinterpret_cast<sockaddr_in *>(&ss);
  in->sin_family = AF_INET;
  in->sin_port = htons(22);
  in->sin_addr.s_addr = htonl(0xC0A80102);
  TIPEndPoint ep(&ss);
  EXPECT_EQ(ep.GetAddress(), "192.168.1.2");
  EXPECT_EQ(ep.GetPort(), 22);
  // Without an address, an end point reads as an empty address and port 0.
  TIPEndPoint none(nullptr);
  EXPECT_EQ(none.GetAddress(), "");
  EXPECT_EQ(none.GetPort(), 0);
}

} // namespace
} // namespace bigcommerce
