// Setters and copies of the WebSocket client's option objects.
#include "messaging/websocket_options.h"

#include <cassert>
#include <stdexcept>

#include "messaging/websocket_client.h"

namespace bigcommerce {

namespace {

// Writes the field only after the owner's CheckInactive returns. An unchanged value returns before
// that check, so reassigning the current value succeeds even while the client is active; AssignTo
// relies on this when it copies equal settings.
template <class T> void SetGuarded(TScWebSocketClient *owner, T &field, const T &value) {
  if (field == value)
    return;
  owner->CheckInactive();
  field = value;
}

// A null owner raises EAssertionFailed in the constructor's initializer, so owner_ is never null
// and every setter can dereference it without a check.
TScWebSocketClient *RequireOwner(TScWebSocketClient *owner) {
  if (!owner)
    throw EAssertionFailed("The options need their WebSocket client");
  return owner;
}

} // namespace

// --- connection options -------------------------------------------------------------------------------

TScWebSocketClientOptions::TScWebSocketClientOptions(TScWebSocketClient *owner)
    : owner_(RequireOwner(owner)) {}

void TScWebSocketClientOptions::CheckInactive() const {
  owner_->CheckInactive();
}

void TScWebSocketClientOptions::SetIPVersion(TIPVersion value) {
  SetGuarded(owner_, ipVersion_, value);
}

// This setter has no CheckInactive guard, unlike the others. It stores the new value and then
// passes it on to the owner so an open connection can pick it up.
void TScWebSocketClientOptions::SetReadWriteTimeout(int32_t value) {
  if (value == readWriteTimeout_)
    return;
  readWriteTimeout_ = value;
  // The milliseconds value is derived and clamped to int32. For example, 30 gives 30000, 3000000
  // gives 3000000000 (above 2^31), which clamps to 2147483647, and -5 gives -1.
  if (value < 0)
    readWriteTimeoutMs_ = -1;
  else if (int64_t(value) * 1000 < 2147483648LL)
    readWriteTimeoutMs_ = value * 1000;
  else
    readWriteTimeoutMs_ = 2147483647;
  // ApplyTimeout receives the value in seconds, not the derived milliseconds.
  owner_->ApplyTimeout(value);
}

void TScWebSocketClientOptions::SetCredentials(const TScNetworkCredential &value) {
  // Assigning the object to itself returns early, so it needs no check and no copy.
  if (&value == &credentials_)
    return;
  CheckInactive();
  credentials_.Assign(&value);
}

void TScWebSocketClientOptions::SetOrigin(const std::string &value) {
  SetGuarded(owner_, origin_, value);
}
void TScWebSocketClientOptions::SetSubProtocols(const std::string &value) {
  SetGuarded(owner_, subProtocols_, value);
}
void TScWebSocketClientOptions::SetExtensions(const std::string &value) {
  SetGuarded(owner_, extensions_, value);
}
void TScWebSocketClientOptions::SetCookies(const std::string &value) {
  SetGuarded(owner_, cookies_, value);
}
void TScWebSocketClientOptions::SetUserAgent(const std::string &value) {
  SetGuarded(owner_, userAgent_, value);
}
void TScWebSocketClientOptions::SetMaxMessageSize(uint64_t value) {
  SetGuarded(owner_, maxMessageSize_, value);
}

void TScWebSocketClientOptions::SetRequestHeaders(const TScWebHeaderCollection &value) {
  // Same self-assignment shortcut as SetCredentials; Assign copies the headers of value into
  // requestHeaders_.
  if (&value == &requestHeaders_)
    return;
  CheckInactive();
  requestHeaders_.Assign(&value);
}

// Copies through the destination's setters, so any field that actually differs still passes the
// destination owner's inactivity check. A destination of another class falls back to TPersistent.
void TScWebSocketClientOptions::AssignTo(TPersistent *dest) const {
  auto *d = dynamic_cast<TScWebSocketClientOptions *>(dest);
  if (!d)
    return TPersistent::AssignTo(dest);
  d->SetIPVersion(ipVersion_);
  d->SetReadWriteTimeout(readWriteTimeout_);
  d->SetOrigin(origin_);
  d->SetSubProtocols(subProtocols_);
  d->SetExtensions(extensions_);
  d->SetCookies(cookies_);
  d->SetUserAgent(userAgent_);
  d->SetMaxMessageSize(maxMessageSize_);
  // A plain field with no setter, copied without any check.
  d->MaxFragmentSize = MaxFragmentSize;
  d->SetCredentials(credentials_);
  d->SetRequestHeaders(requestHeaders_);
}

// --- heartbeat ----------------------------------------------------------------------------------------

TScHeartBeatOptions::TScHeartBeatOptions(TScWebSocketClient *owner) : owner_(RequireOwner(owner)) {}

void TScHeartBeatOptions::SetEnabled(bool value) {
  SetGuarded(owner_, enabled_, value);
}
void TScHeartBeatOptions::SetInterval(int32_t value) {
  SetGuarded(owner_, interval_, value);
}
void TScHeartBeatOptions::SetTimeout(int32_t value) {
  SetGuarded(owner_, timeout_, value);
}

// Copies through the guarded setters, so an active destination only refuses values that differ.
void TScHeartBeatOptions::AssignTo(TPersistent *dest) const {
  auto *d = dynamic_cast<TScHeartBeatOptions *>(dest);
  if (!d)
    return TPersistent::AssignTo(dest);
  d->SetEnabled(enabled_);
  d->SetInterval(interval_);
  d->SetTimeout(timeout_);
}

// --- watchdog -----------------------------------------------------------------------------------------

TScWatchDogOptions::TScWatchDogOptions(TScWebSocketClient *owner) : owner_(RequireOwner(owner)) {}

void TScWatchDogOptions::SetEnabled(bool value) {
  SetGuarded(owner_, enabled_, value);
}
void TScWatchDogOptions::SetAttempts(int32_t value) {
  SetGuarded(owner_, attempts_, value);
}
void TScWatchDogOptions::SetInterval(int32_t value) {
  SetGuarded(owner_, interval_, value);
}

// Same pattern as the heartbeat copy: guarded setters, with a TPersistent fallback for other
// classes.
void TScWatchDogOptions::AssignTo(TPersistent *dest) const {
  auto *d = dynamic_cast<TScWatchDogOptions *>(dest);
  if (!d)
    return TPersistent::AssignTo(dest);
  d->SetEnabled(enabled_);
  d->SetAttempts(attempts_);
  d->SetInterval(interval_);
}

} // namespace bigcommerce
