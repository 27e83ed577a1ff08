// Small helpers shared by the SSH key format units: secret bytes and a writer whose buffer are wiped
// when they go, and the text of a byte string.
#pragma once
#include <string>

#include "keys/ssh_encoding.h"
#include "rtl/memory.h"

namespace bigcommerce {

struct TWipedBytes {
  TBytes Bytes;
  ~TWipedBytes() {
    if (!Bytes.empty())
      SecureZero(Bytes.data(), Bytes.Length());
  }
};

class TWipedSSHStream : public TSSH2DataStream {
public:
  ~TWipedSSHStream() override {
    if (!Data.empty())
      SecureZero(Data.data(), Data.Length());
  }
  uint8_t *Raw() { return Data.data(); }
};

inline std::string SSHBytesText(const TBytes &b) {
  return std::string(reinterpret_cast<const char *>(b.data()), b.Length());
}

} // namespace bigcommerce
