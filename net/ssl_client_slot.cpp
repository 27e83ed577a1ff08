// The TLS client factory slot.
#include "net/ssl_client_slot.h"

#include <mutex>

#include "crypto/sc_errors.h"

namespace bigcommerce {

namespace {
std::mutex slotLock;
TScSSLClientFactory &Slot() {
  static TScSSLClientFactory factory;
  return factory;
}
} // namespace

void RegisterSSLClientFactory(TScSSLClientFactory factory) {
  std::lock_guard<std::mutex> g(slotLock);
  Slot() = std::move(factory);
}

bool SSLClientAvailable() {
  std::lock_guard<std::mutex> g(slotLock);
  return static_cast<bool>(Slot());
}

std::unique_ptr<TScSSLClient> CreateSSLClient() {
  TScSSLClientFactory factory;
  {
    std::lock_guard<std::mutex> g(slotLock);
    factory = Slot();
  }
  if (!factory)
    throw EScError(seConnectionNotSecure, "TLS is not available: no TLS engine is registered");
  return factory();
}

} // namespace bigcommerce
