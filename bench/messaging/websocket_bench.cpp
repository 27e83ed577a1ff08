// The WebSocket client on the benchmark's echo server: 1 KiB messages echoed one after the other
// (messages per second) and 1 MiB messages likewise (MiB per second), printed as "<name> <value>"
// lines like Node's client in bench/messaging/websocket_bench_client.js.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "messaging/websocket_client.h"

using namespace bigcommerce;

namespace {

double Time(TScWebSocketClient &client, size_t size, int count) {
  TBytes data(size), echo;
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<uint8_t>(i);
  TScWebSocketMessageType type;
  auto round = [&] {
    client.Send(data, 0, static_cast<int32_t>(size), mtBinary);
    client.ReceiveMessage(echo, 30000, type);
    if (echo.Length() != size)
      std::abort();
  };
  for (int i = 0; i < std::max(1, count / 20); ++i)
    round();
  auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i)
    round();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: websocket_bench <port> <1 KiB messages> <1 MiB messages>\n");
    return 2;
  }
  int small = std::atoi(argv[2]), big = std::atoi(argv[3]);
  TScWebSocketClient client(std::string("ws://127.0.0.1:") + argv[1] + "/");
  client.Connect();
  double s1 = Time(client, 1024, small);
  std::printf("echo_rate %.0f\n", small / s1);
  double s2 = Time(client, 1 << 20, big);
  std::printf("throughput %.1f\n", big / s2);
  client.Close();
  return 0;
}
