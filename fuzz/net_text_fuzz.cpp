// Text the network layer reads from outside: wildcard masks against names, Base32, IPv4 literals,
// and lines read from a stream and from a buffered connection. Round trips are checked: Base32 of what
// was decoded decodes to the same bytes; an accepted IPv4 literal prints back to a literal that parses
// to the same address.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/base32.h"
#include "net/buffered_connection.h"
#include "net/sc_mask.h"
#include "net/socket_routines.h"
#include "net/stream_utils.h"

using namespace bigcommerce;

namespace {
class ScriptedConnection : public TCRWebHandler {
public:
  ScriptedConnection(const std::string &data) : data_(data) {}
  int32_t DoWrite(TByteSpan, int32_t, int32_t count) override { return count; }
  bool GetConnected() override { return true; }
  [[noreturn]] void RaiseLastError() override { throw Exception("closed"); }
  int32_t DoRead(TByteSpan buffer, int32_t offset, int32_t count) override {
    CheckBufferRange(buffer, offset, count);
    size_t n = std::min({data_.size() - pos_, static_cast<size_t>(count), size_t(7)});
    std::memcpy(buffer.data() + offset, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }

private:
  std::string data_;
  size_t pos_ = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  size_t split = text.find('\n');
  std::string mask = text.substr(0, split), name = split == std::string::npos ? "" : text.substr(split + 1);
  try {
    TScMask m(mask);
    m.Matches(name);
  } catch (const Exception &) {
  }

  TBytes decoded = TBase32::Decode(TBytes(data, size));
  if (!TBase32::Decode(TBase32::Encode(decoded)).Equals(decoded))
    std::abort();

  uint32_t a = ParseIPv4(mask);
  if (a != InAddrNone && ParseIPv4(InAddrToStr(a)) != a)
    std::abort();

  TStringStream stream(text);
  TStreamUtils lines;
  std::string line;
  int guard = 0;
  while (stream.Position() < stream.Size() && guard++ < 100000)
    lines.ReadLine(&stream, line, size % 64 == 0 ? -1 : static_cast<int32_t>(size % 64));

  ScriptedConnection conn(text);
  try {
    for (int i = 0; i < 1000; ++i)
      conn.ReadLine(line, nullptr);
  } catch (const Exception &) {
  }
  return 0;
}
