// Wire formats of the TLS 1.3 session, version, padding and GREASE extensions.
#include "tls/extensions_tls13.h"

#include <random>

#include "crypto/cipher_factory.h"
#include "net/sc_utils.h"

namespace bigcommerce {

// --- psk_key_exchange_modes -------------------------------------------------------------------

void TTLSPskKeyExchangeModesExtension::WriteData(THandshakeMessage &Message) {
  // Modes is a bit set in which bit n stands for mode code n.
  bool only = Modes & (1u << kemPskOnly), ecdhe = Modes & (1u << kemPskWithECDHE);
  // When both modes are set, the vector has length 2 and holds codes 0 and 1 in that order.
  if (only && ecdhe) {
    Message.WriteUInt8(2);
    Message.WriteUInt8(0);
    Message.WriteUInt8(1);
  } else {
    // Otherwise one code is written. When neither bit is set, code 0 is written.
    Message.WriteUInt8(1);
    Message.WriteUInt8(ecdhe ? 1 : 0);
  }
}

void TTLSPskKeyExchangeModesExtension::ReadData(THandshakeMessage &Message) {
  // Modes is reset first, so an empty body leaves no modes set.
  Modes = 0;
  if (Message.GetRestCount() == 0)
    return;
  int n = Message.ReadUInt8();
  for (int i = 0; i < n; ++i) {
    uint8_t m = Message.ReadUInt8();
    // Only codes 0 and 1 set a bit; any other code is skipped.
    if (m <= 1)
      Modes |= static_cast<uint8_t>(1u << m);
  }
}

void TTLSPskKeyExchangeModesExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSPskKeyExchangeModesExtension *>(Dest)) {
    d->Modes = Modes;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

// --- pre_shared_key ---------------------------------------------------------------------------

void TTLSPreSharedKeyExtension::WriteData(THandshakeMessage &Message) {
  // A server answers only with the index of the identity it picked.
  if (ConnectionEnd == ceServer) {
    Message.WriteUInt16(SelectedIdentity);
    return;
  }
  int start = Message.WritePosition;
  Message.SkipWrite(2);
  int64_t now = GetUnixTime();
  for (int i = 0; i < Identities.Count(); ++i) {
    const TScNewSessionTicket &t = *Identities.GetItem(i);
    int64_t age = now - static_cast<int64_t>(t.CreationTime);
    // A ticket whose age exceeds its lifetime raises an error before anything more is written.
    if (static_cast<int64_t>(t.Lifetime) < age)
      throw EScError(seSesionTicketTimeExpired);
    Message.WriteVector16(t.Ticket);
    Message.WriteUInt32(static_cast<uint32_t>(age * 1000 + t.AgeAdd));
  }
  Message.WriteUInt16At(static_cast<uint16_t>(Message.WritePosition - start - 2), start);
  // One zero-filled binder is reserved per identity, each the size of the binder hash. A 32-byte
  // hash makes each entry 33 bytes, counting its length byte.
  int size = CipherFactory::GetHashSize(BinderHashAlgorithm);
  start = Message.WritePosition;
  Message.SkipWrite(2);
  for (int i = 0; i < Identities.Count(); ++i) {
    Message.WriteUInt8(static_cast<uint8_t>(size));
    // Capacity is ensured first so that the raw fill stays inside Data.
    Message.EnsureCapacity(size);
    std::fill(Message.Data.data() + Message.WritePosition, Message.Data.data() + Message.WritePosition + size,
              0);
    Message.SkipWrite(size);
  }
  Message.WriteUInt16At(static_cast<uint16_t>(Message.WritePosition - start - 2), start);
}

void TTLSPreSharedKeyExtension::ReadData(THandshakeMessage &Message) {
  if (ConnectionEnd == ceClient) {
    SelectedIdentity = Message.ReadUInt16();
    return;
  }
  // The list is cleared so that repeated reads do not append to earlier identities.
  Identities.Clear();
  {
    // The limit sits in its own block, so it ends before the binders' length is read.
    TMessageLimit identities(Message, Message.ReadUInt16());
    while (Message.GetRestCount() > 0) {
      auto t = std::make_unique<TScNewSessionTicketExt>();
      t->Ticket = Message.ReadBytes(Message.ReadUInt16());
      t->Lifetime = Message.ReadUInt32(); // the obfuscated age
      Identities.Add(std::move(t));
    }
  }
  TMessageLimit binders(Message, Message.ReadUInt16());
  // Binders are attached to identities in order, the first binder to the first identity.
  int next = 0;
  while (Message.GetRestCount() > 0) {
    TBytes binder = Message.ReadBytes(Message.ReadUInt8());
    Identities.GetItem(next++)->Binder = binder;
  }
}

void TTLSPreSharedKeyExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSPreSharedKeyExtension *>(Dest)) {
    d->Identities.Assign(Identities);
    d->SelectedIdentity = SelectedIdentity;
    d->BinderHashAlgorithm = BinderHashAlgorithm;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

// --- supported_versions -----------------------------------------------------------------------

void TTLSSupportedVersionsExtension::WriteData(THandshakeMessage &Message) {
  // A server writes the one version it selected.
  if (ConnectionEnd == ceServer) {
    Message.WriteUInt16(0x0304);
    return;
  }
  bool v13 = HasProtocol(Versions, spTls13), v12 = HasProtocol(Versions, spTls12);
  // Each version takes two bytes. With both protocols enabled the length byte is 6.
  Message.WriteUInt8(static_cast<uint8_t>((v13 ? 4 : 0) + (v12 ? 2 : 0)));
  if (v13) {
    Message.WriteUInt16(0x0304);
    Message.WriteUInt16(0x7F1C);
  }
  if (v12)
    Message.WriteUInt16(0x0303);
}

void TTLSSupportedVersionsExtension::ReadData(THandshakeMessage &Message) {
  // Both results are reset before reading, so a failed read leaves no stale selection.
  SelectedVersion = spSsl3;
  Versions = 0;
  if (ConnectionEnd == ceClient) {
    uint16_t v = Message.ReadUInt16();
    if (v != 0x0304 && v != 0x7F1C)
      throw EScError(seWrongExtensionData);
    SelectedVersion = spTls13;
    return;
  }
  int length = Message.ReadUInt8();
  TMessageLimit limit(Message, length);
  // Each version code is two bytes, and unrecognised codes are skipped.
  int n = length / 2;
  for (int i = 0; i < n; ++i) {
    switch (Message.ReadUInt16()) {
    case 0x0304:
      Versions |= ProtocolBit(spTls13);
      break;
    case 0x0303:
      Versions |= ProtocolBit(spTls12);
      break;
    case 0x0302:
      Versions |= ProtocolBit(spTls11);
      break;
    case 0x0301:
      Versions |= ProtocolBit(spTls1);
      break;
    default:
      break;
    }
  }
}

void TTLSSupportedVersionsExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSSupportedVersionsExtension *>(Dest)) {
    d->SelectedVersion = SelectedVersion;
    d->Versions = Versions;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

// --- cookie, early_data, post_handshake_auth --------------------------------------------------

void TTLSCookieExtension::WriteData(THandshakeMessage &Message) {
  // The cookie must fit its 2-byte length prefix.
  if (Cookie.Length() > 0xFFFF)
    throw EScError(seInvalidInputArgs);
  Message.WriteVector16(Cookie);
}

void TTLSCookieExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSCookieExtension *>(Dest)) {
    d->Cookie = Cookie;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

void TTLSEarlyDataExtension::WriteData(THandshakeMessage &Message) {
  // A size of zero is written as an empty body, and ReadData turns an empty body back into 0.
  if (MaxEarlyDataSize != 0)
    Message.WriteUInt32(MaxEarlyDataSize);
}

void TTLSEarlyDataExtension::ReadData(THandshakeMessage &Message) {
  int rest = Message.GetRestCount();
  // Only a 4-byte size or an empty body is accepted.
  if (rest == 4)
    MaxEarlyDataSize = Message.ReadUInt32();
  else if (rest == 0)
    MaxEarlyDataSize = 0;
  else
    throw EScError(seWrongExtensionData);
}

void TTLSEarlyDataExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSEarlyDataExtension *>(Dest)) {
    d->MaxEarlyDataSize = MaxEarlyDataSize;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

void TTLSPostHandshakeAuthExtension::ReadData(THandshakeMessage &Message) {
  if (Message.GetRestCount() != 0)
    throw EScError(seWrongExtensionData);
}

void TTLSPostHandshakeAuthExtension::AssignTo(TPersistent *Dest) const {
  if (dynamic_cast<TTLSPostHandshakeAuthExtension *>(Dest))
    return;
  TTLSHelloExtension::AssignTo(Dest);
}

// --- padding and GREASE -----------------------------------------------------------------------

void TTLSClientHelloPaddingExtension::WriteData(THandshakeMessage &Message) {
  int n = static_cast<int>(PaddingLength);
  // Capacity is reserved before the raw fill writes PaddingLength zero bytes.
  Message.EnsureCapacity(n);
  std::fill(Message.Data.data() + Message.WritePosition, Message.Data.data() + Message.WritePosition + n, 0);
  Message.SkipWrite(n);
}

void TTLSClientHelloPaddingExtension::ReadData(THandshakeMessage &Message) {
  // The padding length is taken from the body size, and the bytes themselves are skipped.
  PaddingLength = static_cast<uint32_t>(Message.GetRestCount());
  Message.Skip(Message.GetRestCount());
}

void TTLSClientHelloPaddingExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSClientHelloPaddingExtension *>(Dest)) {
    d->PaddingLength = PaddingLength;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

TTLSGreaseExtension::TTLSGreaseExtension() {
  // A non-secret value: any of the sixteen serves, so the general-purpose generator is enough.
  static thread_local std::minstd_rand engine(std::random_device{}());
  // engine() % 16 is in 0..15, so the GREASE type passed is in 1..16.
  TypeCode = GreaseCode(static_cast<TScGreaseType>(1 + engine() % 16));
}

void TTLSGreaseExtension::ReadData(THandshakeMessage &Message) {
  // A GREASE body of zero or one byte is skipped. Anything longer is refused.
  if (Message.GetRestCount() > 1)
    throw EScError(seWrongExtensionData);
  Message.Skip(Message.GetRestCount());
}

void TTLSGreaseExtension::AssignTo(TPersistent *Dest) const {
  if (dynamic_cast<TTLSGreaseExtension *>(Dest))
    return;
  TTLSHelloExtension::AssignTo(Dest);
}

void TScNewSessionTicketExt::AssignTo(TPersistent *Dest) const {
  // The base ticket fields are copied first. The extensions are copied only when Dest is also this
  // extended type.
  TScNewSessionTicket::AssignTo(Dest);
  if (auto *d = dynamic_cast<TScNewSessionTicketExt *>(Dest))
    d->Extensions->Assign(*Extensions);
}

} // namespace bigcommerce
