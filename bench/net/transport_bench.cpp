// Loopback throughput of the TCP transport: `net_transport_bench send <port> <bytes>` writes that many bytes
// in 64 KiB pieces; `net_transport_bench recv <port> <bytes> <piece>` reads them in pieces of the given size
// through the read-ahead buffer. Prints the seconds taken.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/tcp_transport.h"

using namespace bigcommerce;

int main(int argc, char **argv) {
  if (argc < 4)
    return 2;
  std::string mode = argv[1];
  int port = std::atoi(argv[2]);
  int64_t total = std::atoll(argv[3]);
  TCRVioTcp vio(nullptr, "", "127.0.0.1", port, ivIPv4);
  vio.Connect();
  auto start = std::chrono::steady_clock::now();
  if (mode == "send") {
    TBytes buf(65536);
    for (int64_t sent = 0; sent < total;) {
      int32_t n = static_cast<int32_t>(std::min<int64_t>(65536, total - sent));
      if (vio.Write(buf, 0, n) != n)
        return 1;
      sent += n;
    }
    vio.Shutdown(SHUT_WR);
    TBytes ack(4);
    vio.Read(ack, 0, 4);
  } else {
    int32_t piece = argc > 4 ? std::atoi(argv[4]) : 100;
    TBytes buf(piece);
    for (int64_t got = 0; got < total;) {
      int32_t n = vio.Read(buf, 0, piece);
      if (n <= 0)
        return 1;
      got += n;
    }
  }
  std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
