// Wire formats of the signature-algorithm, point-format, supported-group and key-share extensions,
// and the shared secrets of key shares.
#include "tls/extensions_algorithms.h"

#include "crypto/random_generator.h"
#include "keys/curve25519.h"
#include "rtl/format.h"
#include "rtl/memory.h"
#include "tls/cipher_suites.h"

namespace bigcommerce {

namespace {

[[noreturn]] void IndexError(int Index) {
  throw Exception(Format("List index out of bounds (%d)", {Index}));
}

// Finite-field groups follow the elliptic-curve groups in TScKExNamedGroupType. Subtracting
// ECNamedGroupCount gives the finite-field index: with ECNamedGroupCount = N, group N maps to
// index 0.
TScFiniteFieldGroupType FFGroupOf(TScKExNamedGroupType Group) {
  return static_cast<TScFiniteFieldGroupType>(Group - ECNamedGroupCount);
}

// Whole bytes of the group's prime; finite-field shares and secrets are written at this length,
// e.g. 256 bytes for a 2048-bit prime.
int FFByteLength(TScKExNamedGroupType Group) {
  return FFDHE_PRIME(FFGroupOf(Group)).BitCount() / 8;
}

// 1 < Y < p - 1 (RFC 7919 5.1): 0, 1 and p - 1 give secrets anyone knows.
void CheckPeerValue(TScKExNamedGroupType Group, const TBigInteger &Y) {
  const TBigInteger &p = FFDHE_PRIME(FFGroupOf(Group));
  // BitCount() <= 1 rejects 0 and 1; the comparison rejects p - 1 and anything larger.
  if (Y.BitCount() <= 1 || Y.GreaterOrEqual(p.Subtract(TBigInteger::CreateFromInt64(1))))
    throw EScError(seWrongExtensionData);
}

} // namespace

// --- signature_algorithms ---------------------------------------------------------------------

std::unique_ptr<TTLSSignatureAlgorithmsExtension> TTLSSignatureAlgorithmsExtension::CreateDefault() {
  // The order here is the order written to the wire, RSA PKCS#1 schemes first and Ed25519 last.
  auto e = std::make_unique<TTLSSignatureAlgorithmsExtension>();
  for (auto s : {ssRSA_PKCS1_SHA256, ssRSA_PKCS1_SHA384, ssRSA_PKCS1_SHA512, ssECDSA_SECP256r1_SHA256,
                 ssECDSA_SECP384r1_SHA384, ssECDSA_SECP521r1_SHA512, ssRSA_PSS_RSAE_SHA256,
                 ssRSA_PSS_RSAE_SHA384, ssRSA_PSS_RSAE_SHA512, ssRSA_PSS_PSS_SHA256, ssRSA_PSS_PSS_SHA384,
                 ssRSA_PSS_PSS_SHA512, ssEd25519})
    e->Add(s);
  return e;
}

void TTLSSignatureAlgorithmsExtension::Add(TScSSLSignatureScheme Scheme) {
  // A repeated scheme and a full table both raise seDuplicateKExNamedGroup, so Count never exceeds
  // SignatureSchemeCount.
  for (int i = 0; i < Count; ++i)
    if (Schemes[static_cast<size_t>(i)] == Scheme)
      throw EScError(seDuplicateKExNamedGroup);
  if (Count >= SignatureSchemeCount)
    throw EScError(seDuplicateKExNamedGroup);
  Schemes[static_cast<size_t>(Count++)] = Scheme;
}

void TTLSSignatureAlgorithmsExtension::AddByAlgorithms(TScHashAlgorithm Hash,
                                                       TScAsymmetricAlgorithm Signature) {
  // Scans the schemes in enum order and adds the first one whose hash and signature algorithm both
  // match; if none matches, seInvalidSignatureSchemeAlgorithm is raised.
  for (int i = 0; i < SignatureSchemeCount; ++i) {
    auto s = static_cast<TScSSLSignatureScheme>(i);
    const TScSignatureSchemeInfo &info = SignatureSchemeInfo(s);
    if (info.Hash == Hash && info.Signature == Signature) {
      Add(s);
      return;
    }
  }
  throw EScError(seInvalidSignatureSchemeAlgorithm);
}

TScSSLSignatureScheme TTLSSignatureAlgorithmsExtension::GetScheme(int Index) const {
  if (Index < 0 || Index >= Count)
    IndexError(Index);
  return Schemes[static_cast<size_t>(Index)];
}

void TTLSSignatureAlgorithmsExtension::WriteData(THandshakeMessage &Message) {
  // An empty list is a decode_error for every peer (and for our own reader): never send one.
  if (Count == 0)
    throw EScError(seInvalidMessage);
  // The length counts bytes, two per scheme: three schemes write 6 and then three codes.
  Message.WriteUInt16(static_cast<uint16_t>(Count * 2));
  for (int i = 0; i < Count; ++i)
    Message.WriteUInt16(SignatureSchemeInfo(Schemes[static_cast<size_t>(i)]).Code);
}

void TTLSSignatureAlgorithmsExtension::ReadData(THandshakeMessage &Message) {
  Count = 0;
  // The list holds at least one scheme, two bytes each (RFC 8446 4.2.3, RFC 5246 7.4.1.4.1).
  if (Message.GetRestCount() == 0)
    throw EScError(seInvalidMessage);
  int length = Message.ReadUInt16();
  // An empty or odd-length list raises before TMessageLimit confines reading to the list.
  if (length == 0 || length % 2 != 0)
    throw EScError(seInvalidMessage);
  TMessageLimit limit(Message, length);
  int n = length / 2;
  for (int i = 0; i < n; ++i) {
    // Unrecognized codes map to 255 and are dropped, as are entries past the table's capacity, so
    // Count can end below length / 2.
    uint8_t s = TCipherSuites::CodeToSignatureScheme(Message.ReadUInt16());
    if (s != 255 && Count < SignatureSchemeCount)
      Schemes[static_cast<size_t>(Count++)] = static_cast<TScSSLSignatureScheme>(s);
  }
}

void TTLSSignatureAlgorithmsExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSSignatureAlgorithmsExtension *>(Dest)) {
    d->Schemes = Schemes;
    d->Count = Count;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

// --- ec_point_formats -------------------------------------------------------------------------

void TTLSEllipticCurvePointFormatsExtension::WriteData(THandshakeMessage &Message) {
  // An empty Formats is set to the uncompressed bit. The body written is the same in every case: a
  // one-entry list holding format code 0.
  if (Formats == 0)
    Formats = 1u << ecpfUncompressed;
  Message.WriteUInt8(1);
  Message.WriteUInt8(0);
}

void TTLSEllipticCurvePointFormatsExtension::ReadData(THandshakeMessage &Message) {
  Formats = 0;
  // The list holds at least one format (RFC 8422 5.1.2).
  if (Message.GetRestCount() == 0)
    throw EScError(seInvalidMessage);
  int n = Message.ReadUInt8();
  if (n == 0)
    throw EScError(seInvalidMessage);
  for (int i = 0; i < n; ++i) {
    uint8_t f = Message.ReadUInt8();
    // Codes above 2 are ignored; each code from 0 to 2 sets bit 1 << code, so a list of 0 and 1
    // gives Formats = 3.
    if (f <= 2)
      Formats |= static_cast<uint8_t>(1u << f);
  }
}

void TTLSEllipticCurvePointFormatsExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSEllipticCurvePointFormatsExtension *>(Dest)) {
    d->Formats = Formats;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

// --- supported_groups -------------------------------------------------------------------------

void TTLSSupportedGroupsExtension::Add(TScKExNamedGroupType Group) {
  // Out-of-range groups raise seInvalidEllipticCurveName and repeats raise
  // seDuplicateKExNamedGroup. Because each group can appear once, Count stays within
  // NamedGroupCount.
  if (Group >= NamedGroupCount)
    throw EScError(seInvalidEllipticCurveName);
  for (int i = 0; i < Count; ++i)
    if (Groups[static_cast<size_t>(i)] == Group)
      throw EScError(seDuplicateKExNamedGroup);
  Groups[static_cast<size_t>(Count++)] = Group;
}

TScKExNamedGroupType TTLSSupportedGroupsExtension::GetGroup(int Index) const {
  if (Index < 0 || Index >= Count)
    IndexError(Index);
  return Groups[static_cast<size_t>(Index)];
}

void TTLSSupportedGroupsExtension::WriteData(THandshakeMessage &Message) {
  // When a GREASE value is set, it is written first and counted in the length: two groups plus
  // GREASE give a length of 6.
  if (GreaseType != gtNone) {
    Message.WriteUInt16(static_cast<uint16_t>((Count + 1) * 2));
    Message.WriteUInt16(GreaseCode(GreaseType));
  } else {
    Message.WriteUInt16(static_cast<uint16_t>(Count * 2));
  }
  for (int i = 0; i < Count; ++i)
    Message.WriteUInt16(NamedGroupCode(Groups[static_cast<size_t>(i)]));
}

void TTLSSupportedGroupsExtension::ReadData(THandshakeMessage &Message) {
  Count = 0;
  // An empty body leaves an empty list instead of raising.
  if (Message.GetRestCount() == 0)
    return;
  int length = Message.ReadUInt16();
  TMessageLimit limit(Message, length);
  int n = length / 2;
  for (int i = 0; i < n; ++i) {
    TScKExNamedGroupType g;
    // Unknown codes are dropped, and entries past NamedGroupCount are ignored.
    if (TryCodeToNamedGroup(Message.ReadUInt16(), g) && Count < NamedGroupCount)
      Groups[static_cast<size_t>(Count++)] = g;
  }
}

void TTLSSupportedGroupsExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSSupportedGroupsExtension *>(Dest)) {
    d->Groups = Groups;
    d->Count = Count;
    d->GreaseType = GreaseType;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

// --- key_share --------------------------------------------------------------------------------

void TTLSKeyShareEntry::Reset() {
  // Drops every key object, so a reused slot carries no key from an earlier group.
  Key.reset();
  PeerPoint.reset();
  PrivateValue.reset();
  PublicValue.reset();
}

const TTLSKeyShareEntry &TTLSKeyShareExtension::Entry(int Index) const {
  if (Index < 0 || Index >= Count)
    IndexError(Index);
  return Entries[static_cast<size_t>(Index)];
}

int TTLSKeyShareExtension::IndexOf(TScKExNamedGroupType Group) const {
  for (int i = 0; i < Count; ++i)
    if (Entries[static_cast<size_t>(i)].Group == Group)
      return i;
  return -1;
}

// Validates the group and clears the slot at Count without counting it; callers raise Count once
// they keep the slot.
TTLSKeyShareEntry &TTLSKeyShareExtension::NewEntry(TScKExNamedGroupType Group) {
  if (Group >= NamedGroupCount)
    throw EScError(seInvalidEllipticCurveName);
  if (IndexOf(Group) >= 0)
    throw EScError(seDuplicateKExNamedGroup);
  if (Count >= NamedGroupCount)
    throw EScError(seDuplicateKExNamedGroup);
  TTLSKeyShareEntry &e = Entries[static_cast<size_t>(Count)];
  e.Reset();
  e.Group = Group;
  return e;
}

void TTLSKeyShareExtension::Add(TScKExNamedGroupType Group) {
  // Count is raised before GenerateKey because GenerateKey bounds-checks Index against Count. If
  // generation throws, the slot is cleared and Count restored, so a failed Add leaves the list as
  // it was.
  NewEntry(Group);
  ++Count;
  try {
    GenerateKey(Count - 1);
  } catch (...) {
    Entries[static_cast<size_t>(--Count)].Reset();
    throw;
  }
}

// Records the group without a key; GenerateKey or GetKeyExchange creates the key later.
void TTLSKeyShareExtension::AddGroupOnly(TScKExNamedGroupType Group) {
  NewEntry(Group);
  ++Count;
}

void TTLSKeyShareExtension::GenerateKey(int Index) {
  // Called for its bounds check: a bad Index raises "List index out of bounds".
  Entry(Index);
  TTLSKeyShareEntry &e = Entries[static_cast<size_t>(Index)];
  if (IsECGroup(e.Group)) {
    // Keys are created once and kept, so repeated GetKeyExchange calls return the same share.
    if (e.Key)
      return;
    auto key = std::make_unique<TScKey>();
    key->GenerateEC(static_cast<TScECName>(e.Group));
    e.Key = std::move(key);
  } else {
    if (e.PrivateValue)
      return;
    if (!ScRandomGenerator)
      throw Exception("Internal Error");
    const TBigInteger &p = FFDHE_PRIME(FFGroupOf(e.Group));
    // The private value has half as many bits as the prime: a 2048-bit prime gives 128 random
    // bytes. The buffer is wiped once it has been converted.
    int n = p.BitCount() / 16;
    TBytes x(static_cast<size_t>(n));
    ScRandomGenerator->Random(x.data(), n);
    e.PrivateValue = std::make_unique<TBigInteger>(TBigInteger::CreateFromBytes(x));
    SecureZero(x);
    e.PublicValue = std::make_unique<TBigInteger>(FFDHEGenerator().ModPow(*e.PrivateValue, p));
  }
}

TBytes TTLSKeyShareExtension::GetKeyExchange(int Index) {
  GenerateKey(Index);
  const TTLSKeyShareEntry &e = Entries[static_cast<size_t>(Index)];
  if (IsECGroup(e.Group)) {
    const TScKeyECData &ec = e.Key->ECData();
    return ec.ECCryptography->EncodePoint(ec.PublicPoint.get());
  }
  return e.PublicValue->GetBytesOfLength(FFByteLength(e.Group));
}

void TTLSKeyShareExtension::Clear() {
  for (auto &e : Entries)
    e.Reset();
  Count = 0;
  // Clear also drops GREASE, so a later write adds no GREASE entry unless GreaseType is set again.
  GreaseType = gtNone;
}

void TTLSKeyShareExtension::WriteData(THandshakeMessage &Message) {
  if (!ScRandomGenerator)
    throw Exception("Internal Error");
  bool server = ConnectionEnd == ceServer;
  // A server writes at most its first entry, with no list length; a client writes every entry
  // inside a list length.
  int n = server ? (Count > 0 ? 1 : 0) : Count;
  std::vector<TBytes> exchanges(static_cast<size_t>(n));
  size_t total = 0;
  // With SelectedGroupOnly set, no keys are generated and only group codes are written.
  if (!SelectedGroupOnly)
    for (int i = 0; i < n; ++i) {
      exchanges[static_cast<size_t>(i)] = GetKeyExchange(i);
      total += exchanges[static_cast<size_t>(i)].Length();
    }
  if (!server) {
    // Each entry costs 4 bytes (group code and share length) plus its share. GREASE adds 5 bytes:
    // code, length 1 and a zero byte. One 32-byte share with GREASE gives 4 + 32 + 5 = 41.
    size_t length = static_cast<size_t>(Count) * 4 + total + (GreaseType != gtNone ? 5 : 0);
    Message.WriteUInt16(static_cast<uint16_t>(length));
    if (GreaseType != gtNone) {
      Message.WriteUInt16(GreaseCode(GreaseType));
      Message.WriteUInt16(1);
      Message.WriteUInt8(0);
    }
  }
  for (int i = 0; i < n; ++i) {
    Message.WriteUInt16(NamedGroupCode(Entries[static_cast<size_t>(i)].Group));
    if (!SelectedGroupOnly)
      Message.WriteVector16(exchanges[static_cast<size_t>(i)]);
  }
}

void TTLSKeyShareExtension::ReadData(THandshakeMessage &Message) {
  Clear();
  // client is true when this end is the client and is reading a ServerHello.
  bool client = ConnectionEnd == ceClient;
  // A ClientHello's body holds at least the length of its list (which may be empty); a ServerHello's
  // at least a group.
  if (Message.GetRestCount() == 0)
    throw EScError(seInvalidMessage);
  // A ServerHello's share runs to the end of the extension; a ClientHello's has its own length.
  int remaining = client ? Message.GetRestCount() : Message.ReadUInt16();
  TMessageLimit limit(Message, remaining);
  while (Message.GetRestCount() > 0) {
    uint16_t code = Message.ReadUInt16();
    TScKExNamedGroupType group;
    // An unknown group raises in a ServerHello. In a ClientHello, its share is skipped when its
    // length can be read.
    if (!TryCodeToNamedGroup(code, group)) {
      if (client)
        throw EScError(seInvalidEllipticCurveName);
      if (Message.GetRestCount() >= 2)
        Message.Skip(Message.ReadUInt16());
      continue;
    }
    // A group named twice raises seDuplicateKExNamedGroup through NewEntry.
    TTLSKeyShareEntry &e = NewEntry(group);
    ++Count;
    if (Message.GetRestCount() < 2)
      continue; // a HelloRetryRequest names the group only
    int length = Message.ReadUInt16();
    // A share longer than the bytes remaining raises seWrongExtensionData.
    if (length > Message.GetRestCount())
      throw EScError(seWrongExtensionData);
    TBytes exchange = Message.ReadBytes(length);
    if (IsECGroup(group)) {
      auto curve = CreateECCryptographyFor(static_cast<TScECName>(group));
      e.PeerPoint = curve->DecodePoint(exchange, 0, length);
      // A decoded point at infinity raises seWrongECPointFormat.
      if (auto *bi = dynamic_cast<TScECPointBI *>(e.PeerPoint.get()); bi && bi->IsInfinity())
        throw EScError(seWrongECPointFormat);
    } else {
      // A finite-field share must be exactly the prime's byte length and must pass CheckPeerValue.
      if (length != FFByteLength(group))
        throw EScError(seWrongExtensionData);
      auto y = std::make_unique<TBigInteger>(TBigInteger::CreateFromBytes(exchange));
      CheckPeerValue(group, *y);
      e.PublicValue = std::move(y);
    }
  }
  // A ServerHello must carry exactly one share.
  if (client && Count != 1)
    throw EScError(seInvalidEllipticCurveName);
}

void TTLSKeyShareExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSKeyShareExtension *>(Dest)) {
    // Copies only the groups and GREASE; the destination's entries hold no keys, so they are
    // generated again when needed.
    d->Clear();
    d->GreaseType = GreaseType;
    d->Count = Count;
    for (int i = 0; i < Count; ++i)
      d->Entries[static_cast<size_t>(i)].Group = Entries[static_cast<size_t>(i)].Group;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

TBytes ECDHSharedSecret(TScKExNamedGroupType Group, const TObject &PrivateKey,
                        const TScCustomECPoint &PeerPoint) {
  if (!IsECGroup(Group))
    throw EScError(seIllegalKeyShareParameters);
  auto curve = CreateECCryptographyFor(static_cast<TScECName>(Group));
  auto product = curve->MultiplyPoint(&PeerPoint, &PrivateKey);
  TBytes secret;
  // X25519 yields its 32-byte value, which is then wiped in the product; other curves yield the X
  // coordinate as bytes.
  if (auto *x = dynamic_cast<TScECPointX25519 *>(product.get())) {
    secret = TBytes(x->Value.data(), 32);
    x->Value.fill(0);
  } else if (auto *bi = dynamic_cast<TScECPointBI *>(product.get())) {
    secret = curve->BigIntegerToBytes(bi->X);
  } else {
    throw EScError(seIllegalKeyShareParameters);
  }
  // A secret made only of zero bytes raises seIllegalKeyShareParameters.
  bool zero = true;
  for (uint8_t b : secret)
    zero = zero && b == 0;
  if (zero)
    throw EScError(seIllegalKeyShareParameters);
  return secret;
}

TBytes FFDHSharedSecret(TScKExNamedGroupType Group, const TBigInteger &PrivateValue,
                        const TBigInteger &PeerValue) {
  // Only finite-field groups are accepted, and the peer value is checked again even if it was
  // checked when read.
  if (IsECGroup(Group) || Group >= NamedGroupCount)
    throw EScError(seIllegalKeyShareParameters);
  CheckPeerValue(Group, PeerValue);
  const TBigInteger &p = FFDHE_PRIME(FFGroupOf(Group));
  // Computes Y^x mod p and writes it at the prime's byte length, the same length as the shares.
  return PeerValue.ModPow(PrivateValue, p).GetBytesOfLength(p.BitCount() / 8);
}

} // namespace bigcommerce
