// A small HTTPS server over the library's TLS server: answers every request with a short page.
//   tls_server --host 127.0.0.1 --port N --cert FILE --key FILE
//              [--protocols tls1.0,tls1.1,tls1.2,tls1.3] [--client-ca FILE] [--connection-timeout SECONDS]
//              [--head-timeout SECONDS]
// Serves until SIGINT or SIGTERM, then lets the open connections finish (each ends by its read
// time-out at the latest) and exits with status 0. 64 worker threads each accept and serve one
// connection at a time. Without --protocols: TLS 1.1, 1.2 and 1.3. A connection is ended after 10
// silent seconds, when its handshake and request head have not arrived within --head-timeout seconds
// (10), and after --connection-timeout seconds (60) whatever it does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "certs/certificate.h"
#include "crypto/random_generator.h"
#include "examples/protocol_list.h"
#include "keys/ec_cryptography.h"
#include "rtl/startup.h"
#include "tls/cipher_suites.h"
#include "tls/tls_server_connection.h"

using namespace bigcommerce;

namespace {

constexpr int Workers = 64;
std::atomic<bool> Stopping{false};
std::atomic<bool> WorkersDone{false};

// The connection each worker serves: a watchdog shuts down one that has run longer than the limit
// (a client that trickles its bytes stays within every read's time-out and would hold a worker for
// ever). The worker keeps its own descriptor of the socket open while the slot names it, so the
// watchdog never reaches a number the system has given to a later connection.
struct TSlot {
  std::mutex Lock;
  int Fd = -1;
  std::chrono::steady_clock::time_point Start;
  // Set once the request's head is in: the shorter deadline of handshake and head no longer applies.
  bool HeadRead = false;
};
TSlot Slots[Workers];
int ConnectionLimitSeconds = 60;
int HeadLimitSeconds = 10;

// Whether a request's head has ended: with an empty line, written CR LF or (HTTP/1.0 clients, test
// tools) a bare LF.
bool HeadComplete(const std::string &Request) {
  return Request.find("\r\n\r\n") != std::string::npos || Request.find("\n\n") != std::string::npos;
}

// One line to standard error in a single write, so that lines of concurrent connections do not mix.
void Log(const std::string &Text) {
  const std::string line = "tls_server: " + Text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string HtmlEscape(const std::string &Text) {
  std::string result;
  for (const char ch : Text) {
    switch (ch) {
    case '<':
      result += "&lt;";
      break;
    case '>':
      result += "&gt;";
      break;
    case '&':
      result += "&amp;";
      break;
    case '"':
      result += "&quot;";
      break;
    default:
      result += ch;
    }
  }
  return result;
}

[[noreturn]] void Usage(const std::string &Error) {
  std::cerr << "tls_server: " << Error << "\n"
            << "usage: tls_server --host ADDRESS --port N --cert FILE --key FILE "
               "[--protocols tls1.0,tls1.1,tls1.2,tls1.3] [--client-ca FILE] [--connection-timeout SECONDS] "
               "[--head-timeout SECONDS]\n";
  std::exit(2);
}

TScSSLProtocols ParseProtocols(const std::string &Text) {
  TScSSLProtocols result;
  std::string error;
  if (!ParseProtocolList(Text, result, error))
    Usage(error);
  return result;
}

void Serve(int Fd, const TTlsServerSetup &Setup, TSlot &Slot) {
  try {
    TTlsServerConnection c(Fd, Setup);
    c.Handshake();
    std::string request;
    uint8_t buffer[4096];
    // The request's head, bounded: a client that sends more is answered all the same.
    while (!HeadComplete(request) && request.size() < 65536) {
      const int n = c.Read(buffer, sizeof buffer);
      if (n <= 0)
        break;
      request.append(reinterpret_cast<char *>(buffer), static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> l(Slot.Lock);
      Slot.HeadRead = true;
    }
    if (request.empty()) {
      // The client left after the handshake (a session check, a resumption test): nothing to answer.
      c.Close();
      return;
    }
    std::string body = "<html><body><p>Hello from tls_server over " +
                       TCipherSuites::CipherAlgorithmToName(c.GetSessionInfo()->CipherAlgorithm) + ".</p>";
    // A client certificate got this far only when it chained to --client-ca.
    if (TScCertificate *peer = c.GetPeerCertificate())
      body += "<p>Client certificate: " + HtmlEscape(peer->GetSubject()) + "</p>";
    body += "</body></html>\n";
    c.Write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body);
    c.Close();
  } catch (const std::exception &e) {
    Log(std::string("connection: ") + e.what());
  } catch (...) {
    Log("connection: unknown error");
  }
}

// One worker: takes the next connection from the listener and serves it, until the listener is shut.
void Work(int Index, int Listener, const TTlsServerSetup &Setup) {
  TSlot &slot = Slots[Index];
  while (!Stopping) {
    const int fd = ::accept(Listener, nullptr, nullptr);
    if (fd < 0) {
      // Out of descriptors or a connection reset before it was taken: try again shortly.
      if (errno != EINTR && !Stopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // The handshake's flights go out as the engine makes them; Nagle's algorithm would hold each
    // one back until the client acknowledged the previous one.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard<std::mutex> l(slot.Lock);
      slot.Fd = fd;
      slot.Start = std::chrono::steady_clock::now();
      slot.HeadRead = false;
    }
    const int served = ::dup(fd);
    if (served >= 0)
      Serve(served, Setup, slot);
    {
      std::lock_guard<std::mutex> l(slot.Lock);
      slot.Fd = -1;
    }
    ::close(fd);
  }
}

void Watch() {
  while (!WorkersDone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto now = std::chrono::steady_clock::now();
    for (TSlot &slot : Slots) {
      std::lock_guard<std::mutex> l(slot.Lock);
      // A client that trickles its handshake or request head stays within every read's time-out: it
      // gets a short deadline of its own, so that a few such clients cannot hold all the workers.
      if (slot.Fd >= 0 && (now - slot.Start > std::chrono::seconds(ConnectionLimitSeconds) ||
                           (!slot.HeadRead && now - slot.Start > std::chrono::seconds(HeadLimitSeconds))))
        ::shutdown(slot.Fd, SHUT_RDWR);
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  std::string host = "127.0.0.1", certFile, keyFile, caFile, protocols;
  int port = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc)
      Usage("missing value of " + a);
    const std::string v = argv[++i];
    if (a == "--host")
      host = v;
    else if (a == "--port")
      port = std::atoi(v.c_str());
    else if (a == "--cert")
      certFile = v;
    else if (a == "--key")
      keyFile = v;
    else if (a == "--protocols")
      protocols = v;
    else if (a == "--client-ca")
      caFile = v;
    else if (a == "--connection-timeout")
      ConnectionLimitSeconds = std::atoi(v.c_str());
    else if (a == "--head-timeout")
      HeadLimitSeconds = std::atoi(v.c_str());
    else
      Usage("unknown option " + a);
  }
  if (port < 0 || port > 65535 || certFile.empty() || keyFile.empty())
    Usage("--port, --cert and --key are required");
  if (ConnectionLimitSeconds <= 0)
    Usage("--connection-timeout must be a positive number of seconds");
  if (HeadLimitSeconds <= 0)
    Usage("--head-timeout must be a positive number of seconds");
  signal(SIGPIPE, SIG_IGN);
  // Every thread inherits these blocked; one thread waits for them and stops the listener.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  RunStartup();
  if (!ScRandomGenerator)
    StartRandomGenerators();
  RegisterECCryptographyClasses();

  TScCertificate cert, ca;
  TTlsServerSetup setup;
  try {
    cert.ImportFromFile(certFile);
    cert.GetKey()->ImportFromFile(keyFile, "");
    setup.Certificates = {&cert};
    // One TLS 1.3 ticket per connection, so that clients can resume.
    setup.NewSessionTicketCount = 1;
    // The TLS client's default versions (1.1 and 1.2) and TLS 1.3.
    setup.Protocols = protocols.empty() ? DefaultServerProtocols : ParseProtocols(protocols);
    if (!caFile.empty()) {
      ca.ImportFromFile(caFile);
      setup.ClientCA = &ca;
      setup.RequestClientCertificate = true;
    }
  } catch (const std::exception &e) {
    std::cerr << "tls_server: " << e.what() << "\n";
    return 1;
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1)
    Usage("--host must be an IPv4 address");
  if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 128) != 0) {
    std::cerr << "tls_server: cannot listen on " << host << ":" << port << ": " << std::strerror(errno)
              << "\n";
    return 1;
  }
  std::thread([&stopSignals, listener] {
    int received = 0;
    sigwait(&stopSignals, &received);
    Stopping = true;
    // Wakes the workers' accept calls (they fail with EINVAL on a listener that was shut down).
    ::shutdown(listener, SHUT_RDWR);
  }).detach();
  std::cout << "tls_server: listening on " << host << ":" << port << std::endl;
  // Each worker accepts for itself, so a connection is served by the thread the kernel woke for it;
  // connections beyond the workers wait in the listener's backlog.
  std::vector<std::thread> workers;
  try {
    for (int i = 0; i < Workers; ++i)
      workers.emplace_back(Work, i, listener, std::cref(setup));
  } catch (const std::system_error &e) {
    if (workers.empty()) {
      std::cerr << "tls_server: no worker thread: " << e.what() << "\n";
      return 1;
    }
  }
  std::thread watchdog(Watch);
  // Each open connection ends by its read time-out or the watchdog at the latest.
  for (std::thread &w : workers)
    w.join();
  WorkersDone = true;
  watchdog.join();
  ::close(listener);
  std::cout << "tls_server: stopped" << std::endl;
  return 0;
}
