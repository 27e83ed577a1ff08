// The TLS client factory slot.
#include "net/ssl_client_slot.h"

#include <cstdio>
#include <mutex>

#include "crypto/sc_errors.h"

namespace bigcommerce {

namespace {
// One mutex guards both the factory slot and the key slot.
std::mutex slotLock;
TScSSLClientFactory &Slot() {
  // The local static is created on first use, so a registration made during other static
  // initialisation finds it already built.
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

std::unique_ptr<TCustomSSLClient> CreateSSLClient() {
  TScSSLClientFactory factory;
  {
    std::lock_guard<std::mutex> g(slotLock);
    // The factory is copied under the lock and called outside it. A factory may therefore register
    // or create clients itself, and an unregister meanwhile does not affect a call already under
    // way.
    factory = Slot();
  }
  if (!factory)
    throw EScError(seConnectionNotSecure, "TLS is not available: no TLS engine is registered");
  return factory();
}

namespace {
TScSSLOptionsKeyFunc &KeySlot() {
  static TScSSLOptionsKeyFunc func;
  return func;
}
} // namespace

void RegisterSSLOptionsKey(TScSSLOptionsKeyFunc func) {
  std::lock_guard<std::mutex> g(slotLock);
  KeySlot() = std::move(func);
}

std::string SSLClientOptionsKey(const TScSSLClientOptions *options) {
  if (!options)
    return {};
  TScSSLOptionsKeyFunc func;
  {
    std::lock_guard<std::mutex> g(slotLock);
    func = KeySlot();
  }
  if (func)
    return func(*options);
  char text[32];
  // Without a registered key function the key is the object's address. Two option objects with
  // equal settings still get different keys.
  std::snprintf(text, sizeof text, "@%p", static_cast<const void *>(options));
  return text;
}

} // namespace bigcommerce
