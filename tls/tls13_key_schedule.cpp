// TLS 1.3 key schedule over HKDF.
#include "tls/tls13_key_schedule.h"

#include <cstring>

#include "rtl/memory.h"
#include "tls/prf.h"

namespace bigcommerce {

// The hash lengths 48 and 32 are the output sizes of SHA-384 and SHA-256.
TTls13KeySchedule::TTls13KeySchedule(TScSSLConnectionEnd AEnd, TScSSLCipherAlgorithm Suite) : End(AEnd) {
  bool sha384 = TCipherSuites::GetParams(Suite).Hash == haSHA2_384;
  HashClass = sha384 ? THash_SHA2_384::ClassInfo() : THash_SHA2_256::ClassInfo();
  HashLength = sha384 ? 48 : 32;
}

TTls13KeySchedule::~TTls13KeySchedule() {
  // Fields may share one array (the current and the application secret); wiping twice is harmless.
  for (TBytes *b :
       {&Secret, &BinderKey, &BinderFinishedKey, &ClientTrafficSecret, &ServerTrafficSecret,
        &ClientHandshakeTrafficSecret, &ServerHandshakeTrafficSecret, &ClientApplicationTrafficSecret,
        &ServerApplicationTrafficSecret, &ResumptionMasterSecret})
    SecureZero(*b);
}

// Wipes the old bytes before taking the new value. Value is passed by value, so the caller's
// buffer is moved in.
void TTls13KeySchedule::Replace(TBytes &Field, TBytes Value) {
  SecureZero(Field);
  Field = std::move(Value);
}

std::unique_ptr<THashAlgorithm> TTls13KeySchedule::CreateHashAlgorithm() const {
  return NewHashAlgorithm(HashClass);
}

TBytes TTls13KeySchedule::HkdfExtract(const TBytes &Salt, const TBytes &InputKeyMaterial) const {
  // The salt keys the HMAC over the input key material. InitEarlySecret passes an empty salt.
  THMAC hmac(HashClass, Salt);
  TBytes result = hmac.ComputeHash(InputKeyMaterial).Copy();
  // Wipes the HMAC's internal copy of the result, so only the returned copy remains.
  SecureZero(hmac.HashValue);
  return result;
}

TBytes TTls13KeySchedule::HkdfExpand(const TBytes &PseudoRandomKey, const TBytes &Info, int Length) const {
  THMACDeriveKeyBytes stream(HashClass, PseudoRandomKey, Info);
  return stream.GetBytes(Length);
}

// Builds the HkdfLabel structure: a 2-byte output length, a 1-byte label length, "tls13 " plus the
// label, a 1-byte context length, and the context. For "key" with an empty context and length 16,
// that is 00 10, 09, "tls13 key", 00, giving 13 bytes.
TBytes TTls13KeySchedule::HkdfExpandLabel(const TBytes &ASecret, const std::string &Label,
                                          const TBytes &Context, int Length) const {
  if (Context.Length() > 255) {
    if (SendAlert)
      SendAlert(adDecodeError, seInvalidInputArgs);
    // Throws even when SendAlert is set, so an over-long context never reaches the expansion.
    throw EScAlertError(seInvalidInputArgs);
  }
  static const char Prefix[] = "tls13 ";
  size_t labelLength = 6 + Label.size();
  if (labelLength > 255 || Length < 0 || Length > 0xFFFF)
    throw EScError(seInvalidInputArgs);
  TBytes info(2 + 1 + labelLength + 1 + Context.Length());
  uint8_t *p = info.data();
  *p++ = static_cast<uint8_t>(Length >> 8);
  *p++ = static_cast<uint8_t>(Length);
  *p++ = static_cast<uint8_t>(labelLength);
  std::memcpy(p, Prefix, 6);
  p += 6;
  std::memcpy(p, Label.data(), Label.size());
  p += Label.size();
  *p++ = static_cast<uint8_t>(Context.Length());
  if (!Context.empty())
    std::memcpy(p, Context.data(), Context.Length());
  return HkdfExpand(ASecret, info, Length);
}

TBytes TTls13KeySchedule::DeriveSecret(const TBytes &ASecret, const std::string &Label,
                                       const TBytes &HashValue) const {
  // The output length equals the hash value's length, which is the hash length for a transcript
  // hash.
  return HkdfExpandLabel(ASecret, Label, HashValue, static_cast<int>(HashValue.Length()));
}

TBytes TTls13KeySchedule::GetEmptyHash() {
  // Computed once and cached, because every stage's "derived" salt uses it.
  if (EmptyHash.empty())
    EmptyHash = CreateHashAlgorithm()->ComputeHash(TBytes()).Copy();
  return EmptyHash;
}

TBytes TTls13KeySchedule::FinishedKey(const TBytes &BaseSecret) const {
  return HkdfExpandLabel(BaseSecret, "finished", TBytes(), HashLength);
}

TBytes TTls13KeySchedule::CurrentTranscriptHash() const {
  if (!TranscriptHash)
    throw EScError(seInternalError);
  return TranscriptHash();
}

void TTls13KeySchedule::InitEarlySecret(const TBytes &PreSharedKey) {
  // Without a pre-shared key, a zero string of hash length is used, for example 32 zero bytes with
  // SHA-256. Binder keys are derived only when a key is given.
  TBytes ikm = PreSharedKey.empty() ? TBytes(static_cast<size_t>(HashLength)) : PreSharedKey;
  TBytes early = HkdfExtract(TBytes(), ikm);
  if (!PreSharedKey.empty()) {
    Replace(BinderKey, DeriveSecret(early, "res binder", GetEmptyHash()));
    Replace(BinderFinishedKey, FinishedKey(BinderKey));
  }
  // Secret holds the "derived" salt for InitHandshakeSecret, not the early secret itself, which is
  // wiped.
  Replace(Secret, DeriveSecret(early, "derived", GetEmptyHash()));
  SecureZero(early);
}

void TTls13KeySchedule::InitHandshakeSecret(const TBytes &SharedSecret) {
  TBytes handshake = HkdfExtract(Secret, SharedSecret);
  TBytes th = CurrentTranscriptHash();
  Replace(ClientHandshakeTrafficSecret, DeriveSecret(handshake, "c hs traffic", th));
  // The current traffic secrets start as copies of the handshake secrets, so CreateCipherSuite
  // after this step yields handshake keys.
  ClientTrafficSecret = ClientHandshakeTrafficSecret.Copy();
  Replace(ServerHandshakeTrafficSecret, DeriveSecret(handshake, "s hs traffic", th));
  ServerTrafficSecret = ServerHandshakeTrafficSecret.Copy();
  Replace(Secret, DeriveSecret(handshake, "derived", GetEmptyHash()));
  SecureZero(handshake);
}

void TTls13KeySchedule::InitMasterSecret() {
  // The master secret is extracted from the "derived" salt and a zero string of hash length.
  TBytes master = HkdfExtract(Secret, TBytes(static_cast<size_t>(HashLength)));
  TBytes th = CurrentTranscriptHash();
  Replace(ClientApplicationTrafficSecret, DeriveSecret(master, "c ap traffic", th));
  // Replacing the current secrets wipes the handshake-secret copies they held. The handshake
  // traffic secrets stay until Finished wipes them.
  Replace(ClientTrafficSecret, ClientApplicationTrafficSecret.Copy());
  Replace(ServerApplicationTrafficSecret, DeriveSecret(master, "s ap traffic", th));
  Replace(ServerTrafficSecret, ServerApplicationTrafficSecret.Copy());
  // Secret keeps the master secret for InitResumptionSecret.
  Replace(Secret, master);
}

void TTls13KeySchedule::InitResumptionSecret() {
  TBytes th = CurrentTranscriptHash();
  Replace(ResumptionMasterSecret, DeriveSecret(Secret, "res master", th));
  // Secret is emptied once the resumption master is derived.
  Replace(Secret, TBytes());
}

void TTls13KeySchedule::UpdateTrafficSecret(TBytes &Application, TBytes &Current) {
  // The next generation comes from the application secret. Both fields then hold separate copies,
  // so wiping one leaves the other intact.
  TBytes next = HkdfExpandLabel(Application, "traffic upd", TBytes(), HashLength);
  Replace(Application, next);
  Replace(Current, next.Copy());
}

void TTls13KeySchedule::UpdateClientTrafficSecret() {
  UpdateTrafficSecret(ClientApplicationTrafficSecret, ClientTrafficSecret);
}

void TTls13KeySchedule::UpdateServerTrafficSecret() {
  UpdateTrafficSecret(ServerApplicationTrafficSecret, ServerTrafficSecret);
}

std::unique_ptr<TCipherSuite> TTls13KeySchedule::CreateCipherSuite(TScSSLCipherAlgorithm Suite,
                                                                   TCipherPart Part) const {
  const TCipherSuiteParams &params = TCipherSuites::GetParams(Suite);
  // Only GCM suites are built. The IV is always 12 bytes, and the key length comes from the suite.
  if (params.Mode != cmGCM)
    throw EScError(seInvalidInputArgs);
  auto result = std::make_unique<TCipherSuite>();
  auto build = [&](const TBytes &TrafficSecret, std::unique_ptr<TSymmetricAlgorithm> &Cipher, TBytes &IV) {
    TBytes key = HkdfExpandLabel(TrafficSecret, "key", TBytes(), params.KeyLength);
    IV = HkdfExpandLabel(TrafficSecret, "iv", TBytes(), 12);
    Cipher = CreateSuiteCipher(params);
    Cipher->SetKey(key);
    SecureZero(key);
  };
  // Local keys come from this end's secret and remote keys from the peer's. Part selects which of
  // the two directions are built.
  const TBytes &own = End == ceClient ? ClientTrafficSecret : ServerTrafficSecret;
  const TBytes &peer = End == ceClient ? ServerTrafficSecret : ClientTrafficSecret;
  if (Part == cpLocal || Part == cpBoth)
    build(own, result->LocalCipher, result->LocalIV);
  if (Part == cpRemote || Part == cpBoth)
    build(peer, result->RemoteCipher, result->RemoteIV);
  return result;
}

} // namespace bigcommerce
