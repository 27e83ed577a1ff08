// Semaphores, the TCP connection object and the TCP server thread against Python clients.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "crypto/sc_errors.h"
#include "net/semaphores.h"
#include "net/tcp_server.h"
#include "peer.h"

using namespace bigcommerce;
using bigcommerce::testing::PythonPeer;

TEST(Semaphores, SimpleSemaphoreIsReentrantAndTimed) {
  TSimpleSemaphore s;
  // The holding thread acquires twice without waiting and must release twice before another thread
  // gets in. A wait of 0 returns at once.
  EXPECT_TRUE(s.Acquire(0));
  EXPECT_TRUE(s.Acquire(0));
  std::atomic<int> other{-1};
  std::thread t([&] { other = s.Acquire(0) ? 1 : 0; });
  t.join();
  EXPECT_EQ(other, 0) << "another thread gets nothing at once";
  s.Release();
  // After one of the two releases the holder still has it, so a wait of 50 fails.
  std::thread t2([&] { other = s.Acquire(50) ? 1 : 0; });
  t2.join();
  EXPECT_EQ(other, 0) << "still held after one of two releases";
  // This thread waits while the main thread makes the second release after 50 ms. It then
  // releases, so the semaphore ends free.
  std::thread t3([&] {
    other = s.Acquire(5000) ? 1 : 0;
    s.Release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s.Release();
  t3.join();
  EXPECT_EQ(other, 1) << "a waiter gets it when the holder lets go";
}

TEST(Semaphores, BusyMarkerWaitsOnlyForOtherThreads) {
  TInterfacePtr<IScSemaphore> s(new TScSemaphore);
  s->Lock();
  s->WaitForUnlock(); // the holder does not wait
  std::atomic<bool> done{false};
  std::thread t([&] {
    s->WaitForUnlock();
    done = true;
  });
  // The pause gives the thread time to block in WaitForUnlock, so done must still be false.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  s->Unlock();
  t.join();
  EXPECT_TRUE(done);
}

namespace {
// argv[1] is the port and argv[2] the number of clients, which connect one after another. Each
// sends "client N" and prints the reply.
const char *kClients = R"(
import socket, sys
print('go')
for i in range(int(sys.argv[2])):
    c = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
    c.sendall(b'client %d' % i)
    print(c.recv(100).decode())
    c.close()
)";
} // namespace

TEST(TcpServerThread, AcceptsUpToMaxConnectionsThenStops) {
  std::atomic<int> stops{0}, starts{0};
  TScTCPServerEvents events;
  events.OnStart = [&](TScTCPServerThread &) { ++starts; };
  events.OnStop = [&](TScTCPServerThread &) { ++stops; };
  // The handler receives ownership of each accepted transport. One Read of up to 100 bytes takes
  // the whole short message, and the reply echoes it after "echo ".
  events.OnAccept = [](TScTCPServerThread &, std::unique_ptr<TCRVioTcp> vio) {
    TScTCPConnection conn(vio.get(), false);
    TBytes buf(100);
    int32_t n = conn.Read(buf, 0, 100);
    std::string reply = "echo " + std::string(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(n));
    TBytes out = BytesOf(reply);
    conn.Write(out, 0, static_cast<int32_t>(out.Length()));
    conn.Close();
  };
  // Port 0 lets the system pick. ListenPort is known right after construction, before Start, so
  // the clients can be launched first. After the last argument's 2 connections, the thread
  // finishes, as the checks below expect.
  TScTCPServerThread server("127.0.0.1", 0, ivIPv4, 10, true, 5, events, 2);
  PythonPeer clients(kClients, std::to_string(server.ListenPort()) + " 2");
  server.Start();
  EXPECT_EQ(clients.Finish(), "echo client 0\necho client 1\n");
  // Waits up to 200 x 10 ms = 2 s for the thread to finish after its second connection.
  for (int i = 0; i < 200 && !server.ServerFinished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(server.ServerFinished());
  EXPECT_EQ(server.AcceptedCount(), 2);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(server.Listener().GetConnected()) << "the listener is closed";
}

TEST(TcpServerThread, WithoutOnAcceptClosesEachConnection) {
  // With no OnAccept handler, the client reads b'': the connection is closed with nothing sent.
  TScTCPServerThread server("127.0.0.1", 0, ivIPv4, 10, false, 5, {}, 1);
  PythonPeer client(R"(
import socket, sys
print('go')
c = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
print(repr(c.recv(10)))
)",
                    std::to_string(server.ListenPort()));
  server.Start();
  EXPECT_EQ(client.Finish(), "b''\n");
}

// Destroying a server that was never started, and one started that no client reached, must each
// return quickly, within 3 s in all. OnStop still runs once.
TEST(TcpServerThread, DestroyEndsWhenNeverStartedOrNoClientCame) {
  auto start = std::chrono::steady_clock::now();
  { TScTCPServerThread idle("127.0.0.1", 0, ivIPv4, 10, false, 5, {}, 0); }
  {
    std::atomic<int> stops{0};
    TScTCPServerEvents events;
    events.OnStop = [&](TScTCPServerThread &) { ++stops; };
    {
      TScTCPServerThread waiting("127.0.0.1", 0, ivIPv4, 10, false, 5, events, 0);
      waiting.Start();
      // The pause lets the thread start waiting for connections before the destructor runs.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(stops, 1);
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
}

// A TScTCPConnection takes over its transport's close handler and chains to it. Once the
// connection is destroyed, the transport's own handler is back.
TEST(TcpConnection, ChainsTheTransportsCloseHandler) {
  struct Counter : TObject {
    int transport = 0, connection = 0;
    void OnTransport(TObject *) { ++transport; }
    void OnConnection(TObject *) { ++connection; }
  } counter;
  // A null transport is rejected.
  EXPECT_THROW(TScTCPConnection(nullptr, false), EScError);
  TCRVioTcp vio;
  vio.SetOnClose(TNotifyEvent::Of<&Counter::OnTransport>(&counter));
  {
    TInterfacePtr<TScTCPConnection> conn(new TScTCPConnection(&vio, false));
    conn->SetOnClose(TNotifyEvent::Of<&Counter::OnConnection>(&counter));
    // A transport that never connected counts as closed.
    EXPECT_TRUE(conn->GetIsClosed());
  }
  // The connection is gone: the transport's own handler is back in place.
  vio.Close();
  EXPECT_EQ(counter.transport, 1);
  EXPECT_EQ(counter.connection, 0);

  TCRVioTcp vio2;
  vio2.SetOnClose(TNotifyEvent::Of<&Counter::OnTransport>(&counter));
  TInterfacePtr<TScTCPConnection> conn(new TScTCPConnection(&vio2, false));
  conn->SetOnClose(TNotifyEvent::Of<&Counter::OnConnection>(&counter));
  // While the connection lives, closing the transport runs the connection's handler and also the
  // transport's own, for the second time overall.
  vio2.Close();
  EXPECT_EQ(counter.connection, 1);
  EXPECT_EQ(counter.transport, 2);
}
