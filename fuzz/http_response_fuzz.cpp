// An HTTP response read from arbitrary bytes (status line, header fields, Content-Length or chunked
// framing, trailer) fails only with the system's exceptions and never reads past its framing: what a
// framed body yields is exactly as long as the framing says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/http_response.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

namespace {

class TMemoryVio : public TCRVio {
public:
  TMemoryVio(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  void Connect() override {}
  int32_t ReadNoWait(TByteSpan buffer, int32_t offset, int32_t count) override {
    size_t n = std::min(static_cast<size_t>(count), size_ - pos_);
    n = std::min<size_t>(n, 7); // small pieces exercise the buffering
    std::memcpy(buffer.data() + offset, data_ + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t WriteNoWait(TByteSpan, int32_t, int32_t count) override { return count; }
  bool WaitForData(int32_t) override { return pos_ < size_; }

private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TScSecureConnectionParameters params;
  auto *conn = new TScSecureConnection();
  conn->OpenWithVio(params, std::make_unique<TMemoryVio>(data, size));
  conn->Connect(nullptr);
  {
    TScHttpWebResponse response;
    response.SetConnection(conn);
    try {
      response.ReadStatusAndHeaders(nullptr);
      bool framed = response.ContentLength >= 0 && !response.IsChunked();
      int64_t length = response.ContentLength;
      TBytes body = response.ReadAsBytes();
      if (framed && static_cast<int64_t>(body.Length()) != length)
        std::abort();
    } catch (const Exception &) {
    }
  }
  TCRWebHandler::Release(conn);
  return 0;
}
