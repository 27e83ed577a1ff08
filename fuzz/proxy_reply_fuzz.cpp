// What a proxy or a SOCKS client sends, fed to the tunnelling code through a transport that reads from
// the fuzz input: the SOCKS server half, the SOCKS4/SOCKS5 client replies and the HTTP CONNECT reply.
// Every outcome is a tunnel or a SocketException; nothing reads outside its buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/tcp_transport.h"

using namespace bigcommerce;

namespace {
class ScriptedTcp : public TCRVioTcp {
public:
  ScriptedTcp(const uint8_t *data, size_t size) : data_(data), size_(size) { SetHost("10.0.0.1"); }
  int32_t ReadNoWait(TByteSpan buffer, int32_t offset, int32_t count) override {
    CheckBufferRange(buffer, offset, count);
    // Each read takes a piece whose size the input decides, so replies arrive split in every way.
    if (pos_ >= size_)
      return 0;
    size_t piece = 1 + data_[pos_++] % 16;
    size_t n = std::min({piece, size_ - pos_, static_cast<size_t>(count)});
    std::memcpy(buffer.data() + offset, data_ + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t WriteNoWait(TByteSpan buffer, int32_t offset, int32_t count) override {
    CheckBufferRange(buffer, offset, count);
    return count;
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  ScriptedTcp vio(data + 1, size - 1);
  vio.GetProxyOptions().ResolveDNS = false;
  try {
    switch (data[0] % 6) {
    case 0: {
      std::string host;
      int32_t port = 0;
      vio.ReadSocksRequest(host, port);
      if (port < 0 || port > 65535)
        __builtin_trap();
      break;
    }
    case 1: {
      vio.GetProxyOptions().Username = "user";
      vio.GetProxyOptions().Password = "pw";
      std::string host;
      int32_t port = 0;
      vio.ReadSocksRequest(host, port);
      break;
    }
    case 2:
      vio.SocksConnect4();
      break;
    case 3:
      vio.SocksConnect5();
      break;
    case 4:
      vio.GetProxyOptions().Username = "user";
      vio.SocksConnect5();
      break;
    default:
      TCRVioTcp::CheckHttpResponse(vio.ReadHttpResponse());
      break;
    }
  } catch (const SocketException &) {
  }
  return 0;
}
