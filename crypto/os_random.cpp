// getrandom(2) in a loop: the call may return fewer bytes than asked or be interrupted by a signal.
#include "crypto/os_random.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/random.h>

namespace bigcommerce {

void OSRandomBytes(void *Buffer, size_t Count) {
  uint8_t *p = static_cast<uint8_t *>(Buffer);
  while (Count > 0) {
    ssize_t n = getrandom(p, Count, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw Exception(std::string("The operating system's random generator failed: ") + std::strerror(errno));
    }
    p += n;
    Count -= static_cast<size_t>(n);
  }
}

TBytes OSRandomBytes(size_t Count) {
  TBytes result(Count);
  if (Count)
    OSRandomBytes(result.data(), Count);
  return result;
}

} // namespace bigcommerce
