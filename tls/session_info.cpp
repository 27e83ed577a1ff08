// Session information, ticket lists and the built-in session-ticket protection.
#include "tls/session_info.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "crypto/cipher_rijndael.h"
#include "crypto/crypto_utils.h"
#include "crypto/random_generator.h"
#include "net/sc_utils.h"
#include "rtl/format.h"
#include "rtl/memory.h"
#include "rtl/startup.h"
#include "tls/cipher_suites.h"

namespace bigcommerce {

// Copies all six ticket fields when Dest is a TScNewSessionTicket or a subclass of it; any other
// destination is passed to the TPersistent base handling.
void TScNewSessionTicket::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TScNewSessionTicket *>(Dest)) {
    d->CreationTime = CreationTime;
    d->Lifetime = Lifetime;
    d->AgeAdd = AgeAdd;
    d->Nonce = Nonce;
    d->Ticket = Ticket;
    d->Binder = Binder;
    return;
  }
  TPersistent::AssignTo(Dest);
}

// Builds the copy from the source's run-time class, so a subclass of TScNewSessionTicket keeps its
// type; a class whose instances are not tickets raises seInvalidObjectClass.
std::unique_ptr<TScNewSessionTicket> CloneTicket(const TScNewSessionTicket &Ticket) {
  std::unique_ptr<TObject> obj(Ticket.ClassType()->Create());
  auto *t = dynamic_cast<TScNewSessionTicket *>(obj.get());
  if (!t)
    throw EScError(seInvalidObjectClass);
  // Ownership moves from the TObject holder to the typed holder only after the cast has succeeded,
  // so the object is freed on the throwing path and never owned twice.
  obj.release();
  std::unique_ptr<TScNewSessionTicket> result(t);
  result->Assign(&Ticket);
  return result;
}

TScNewSessionTicket *TScNewSessionTicketList::GetItem(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError(Format("List index out of bounds (%d)", {Index}));
  return Items[static_cast<size_t>(Index)].get();
}

// GetItem is called only for its bounds check: an index outside 0..Count()-1 throws EListError
// before the slot (and the ticket it owns) is replaced.
void TScNewSessionTicketList::SetItem(int Index, std::unique_ptr<TScNewSessionTicket> Ticket) {
  GetItem(Index);
  Items[static_cast<size_t>(Index)] = std::move(Ticket);
}

int TScNewSessionTicketList::Add(std::unique_ptr<TScNewSessionTicket> Ticket) {
  Items.push_back(std::move(Ticket));
  return Count() - 1;
}

// Self-assignment must return early, because Clear would otherwise empty the very list that is
// about to be copied.
void TScNewSessionTicketList::Assign(const TScNewSessionTicketList &Source) {
  if (&Source == this)
    return;
  Clear();
  // Each ticket is deep-copied through CloneTicket, so the two lists never share ticket objects.
  for (const auto &t : Source.Items)
    Add(CloneTicket(*t));
}

TScSSLSessionInfo::~TScSSLSessionInfo() {
  SecureZero(MasterSecret);
}

// Making a session non-resumable also wipes its master secret and drops its tickets, so nothing
// left behind can resume it.
void TScSSLSessionInfo::SetResumable(bool Value) {
  Resumable = Value;
  if (!Value)
    Clear();
}

void TScSSLSessionInfo::Clear() {
  SecureZero(MasterSecret);
  MasterSecret = TBytes();
  ExtendedMasterSecret = false;
  Tickets.Clear();
}

// The old secret is zeroed before it is replaced, and the new one is stored as a copy rather than
// shared with the caller's buffer.
void TScSSLSessionInfo::SetMasterSecret(const TBytes &Bytes) {
  SecureZero(MasterSecret);
  MasterSecret = Bytes.Copy();
}

void TScSSLSessionInfo::AssignTo(TPersistent *Dest) const {
  auto *d = dynamic_cast<TScSSLSessionInfo *>(Dest);
  if (!d) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // Self-assignment is skipped; SetMasterSecret would otherwise zero the secret it is about to
  // copy from.
  if (d == this)
    return;
  d->Resumable = Resumable;
  d->CipherAlgorithm = CipherAlgorithm;
  d->Compression = Compression;
  d->Protocol = Protocol;
  d->PeerCertificate = PeerCertificate;
  d->DisableInsertEmptyFragment = DisableInsertEmptyFragment;
  d->SessionId = SessionId;
  d->ExtendedMasterSecret = ExtendedMasterSecret;
  d->TicketNonce = TicketNonce;
  d->TicketCount = TicketCount;
  d->ServerName = ServerName;
  d->ServerSetupId = ServerSetupId;
  d->PeerCertificateChain = PeerCertificateChain;
  d->SetMasterSecret(MasterSecret);
  d->Tickets.Assign(Tickets);
}

namespace {

// The built-in ticket keys. The previous pair is kept so that tickets issued just before a
// rotation still decrypt for one more period; TicketKeyTime is the rotation time in Unix seconds,
// and every access holds Lock.
struct TTicketKeys {
  std::mutex Lock;
  TBytes CurrentKeyName, CurrentKey, PreviousKeyName, PreviousKey;
  uint32_t TicketKeyTime = 0;
};

// A function-local static is built on first use, and C++ makes that first construction
// thread-safe.
TTicketKeys &Keys() {
  static TTicketKeys keys;
  return keys;
}

IScRandom &Random() {
  if (!ScRandomGenerator)
    throw EScError(seInternalError);
  return *ScRandomGenerator;
}

TBytes RandomBytes(int Count) {
  TBytes b(static_cast<size_t>(Count));
  Random().Random(b.data(), Count);
  return b;
}

// The Unix time is truncated to 32 bits, the width used by the ticket's CreationTime and by the
// rotation arithmetic.
uint32_t Now32() {
  return static_cast<uint32_t>(GetUnixTime());
}

// An empty prefix never matches, so before any key has been made (all names empty) no ticket finds
// a built-in key.
bool StartsWith(const TBytes &Data, const TBytes &Prefix) {
  return !Prefix.empty() && Data.Length() >= Prefix.Length() &&
         std::memcmp(Data.data(), Prefix.data(), Prefix.Length()) == 0;
}

// The ticket key serves two purposes; each gets its own key derived from it, so the AES key never
// doubles as the HMAC key.
TBytes DeriveTicketKey(const TBytes &Key, const char *Purpose, size_t Length) {
  // The result is HMAC-SHA256(Key, Purpose) truncated to Length bytes: 16 for an AES key and 32
  // for the MAC key. The full digest and the HMAC state are zeroed afterwards.
  THMAC hmac(THash_SHA2_256::ClassInfo(), Key);
  TBytes full = hmac.ComputeHash(BytesOf(Purpose));
  TBytes result(full.data(), Length);
  SecureZero(full);
  SecureZero(hmac.HashValue);
  return result;
}

TBytes TicketMac(const TBytes &Key, const uint8_t *Data) {
  TBytes macKey = DeriveTicketKey(Key, "session ticket mac", 32);
  THMAC hmac(THash_SHA2_256::ClassInfo(), macKey);
  // The MAC covers bytes 0..159 as stored, that is the key name, the IV and the encrypted body. It
  // is computed after encryption and checked before decryption.
  TBytes mac = hmac.ComputeHashRange(Data, 0, 160).Copy();
  SecureZero(hmac.HashValue);
  SecureZero(macKey);
  return mac;
}

// AES-128-CBC in place under a key derived from Key and Label: the IV is the 16 bytes at IVAt, the
// Length bytes after them are encrypted or decrypted.
void CryptAfterIV(const TBytes &Key, const char *Label, uint8_t *Buffer, int IVAt, int Length, bool Encrypt) {
  TBytes encKey = DeriveTicketKey(Key, Label, 16);
  TCipher_Rijndael aes;
  aes.SetMode(cmCBC);
  aes.SetKey(encKey);
  aes.SetIVRange(Buffer, IVAt, 16);
  if (Encrypt)
    aes.EncryptRange(Buffer, IVAt + 16, Length, Buffer, IVAt + 16);
  else
    aes.DecryptRange(Buffer, IVAt + 16, Length, Buffer, IVAt + 16);
  aes.ClearKey();
  SecureZero(encKey);
}

// AES-128-CBC over bytes 32..159 with the IV at bytes 16..31.
void CryptTicketBody(const TBytes &Key, uint8_t *Ticket, bool Encrypt) {
  // The body is 128 bytes, a whole number of AES blocks, so CBC needs no padding here.
  CryptAfterIV(Key, "session ticket encryption", Ticket, 16, 128, Encrypt);
}

// Bytes 134..149 of the encrypted body bind the ticket to the server name, the server's setup and the
// encrypted peer chain that may follow the 192 bytes (so neither can be swapped).
constexpr int BindingAt = 134;
// The binding ends at byte 150; bytes 150..159 keep the random filler from ticket creation.
constexpr int BindingSize = 16;
// A longer peer chain is not carried (the resumed session then reports none).
constexpr size_t MaxTicketChainBytes = 16384;

// The hashed input is the label with its trailing NUL, then the server name and the setup id, each
// with a 2-byte big-endian length and cut to 0xFFFF bytes, then the chain bytes as stored (still
// encrypted). The length prefixes keep different name/setup pairs from hashing the same bytes.
// Only the first 16 bytes of the SHA-256 digest are kept.
TBytes TicketBinding(const TScSSLSessionInfo &Session, const uint8_t *Chain, size_t ChainLength) {
  static const char label[] = "session ticket binding";
  std::vector<uint8_t> data(label, label + sizeof label);
  auto addField = [&](const uint8_t *Bytes, size_t Length) {
    data.push_back(static_cast<uint8_t>(Length >> 8));
    data.push_back(static_cast<uint8_t>(Length));
    data.insert(data.end(), Bytes, Bytes + Length);
  };
  const std::string name = Session.ServerName.substr(0, 0xFFFF);
  addField(reinterpret_cast<const uint8_t *>(name.data()), name.size());
  addField(Session.ServerSetupId.data(), std::min<size_t>(Session.ServerSetupId.Length(), 0xFFFF));
  data.insert(data.end(), Chain, Chain + ChainLength);
  THash_SHA2_256 sha;
  TBytes digest = sha.ComputeHashRange(data.data(), 0, static_cast<int>(data.size())).Copy();
  return TBytes(digest.data(), BindingSize);
}

void CryptChain(const TBytes &Key, uint8_t *Chain, int Length, bool Encrypt) {
  // The first 16 bytes of Chain are the IV; the Length - 16 bytes after them are processed.
  CryptAfterIV(Key, "session ticket chain", Chain, 0, Length - 16, Encrypt);
}

// IV, then under AES-128-CBC: the 4-byte length of the list, each certificate with a 3-byte length,
// zeros up to the block size. Empty when there is no chain or it is too long to carry.
TBytes EncryptChain(const TBytes &Key, const std::vector<TBytes> &Chain) {
  size_t total = 0;
  for (const TBytes &c : Chain)
    total += 3 + c.Length();
  if (Chain.empty() || total > MaxTicketChainBytes)
    return TBytes();
  // The IV is followed by the 4-byte list length and the items, rounded up to 16. Example: one
  // 1000-byte certificate gives total 1003, then (1007 + 15) / 16 * 16 = 1008, so the output is
  // 1024 bytes. The tail bytes stay zero because TBytes(n) is zero-filled here.
  TBytes out(16 + (4 + total + 15) / 16 * 16);
  Random().Random(out.data(), 16);
  uint8_t *p = out.data() + 16;
  for (int i = 0; i < 4; ++i)
    *p++ = static_cast<uint8_t>(total >> (24 - 8 * i));
  for (const TBytes &c : Chain) {
    *p++ = static_cast<uint8_t>(c.Length() >> 16);
    *p++ = static_cast<uint8_t>(c.Length() >> 8);
    *p++ = static_cast<uint8_t>(c.Length());
    std::memcpy(p, c.data(), c.Length());
    p += c.Length();
  }
  CryptChain(Key, out.data(), static_cast<int>(out.Length()), true);
  return out;
}

// The chain of an authenticated appendix; false when its layout is broken.
bool DecryptChain(const TBytes &Key, const uint8_t *Data, size_t Length, std::vector<TBytes> &Chain) {
  Chain.clear();
  // A valid appendix has at least an IV plus one block, is block-aligned, and is no longer than
  // the largest chain EncryptChain would produce plus slack.
  if (Length < 32 || Length % 16 != 0 || Length > 16 + MaxTicketChainBytes + 32)
    return false;
  TBytes plain(Data, Length);
  CryptChain(Key, plain.data(), static_cast<int>(Length), false);
  const uint8_t *p = plain.data() + 16;
  // room is the plaintext after the 4-byte length field; a declared total beyond it means the
  // layout is broken.
  const size_t room = Length - 16 - 4;
  const size_t total = (static_cast<size_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  if (total > room)
    return false;
  p += 4;
  for (size_t at = 0; at < total;) {
    if (total - at < 3)
      return false;
    const size_t n = (static_cast<size_t>(p[at]) << 16) | (p[at + 1] << 8) | p[at + 2];
    at += 3;
    // A zero-length certificate, or one running past the declared total, rejects the whole
    // appendix. Chain may then hold partial entries, but the false result tells the caller to
    // ignore it.
    if (n == 0 || n > total - at)
      return false;
    Chain.emplace_back(p + at, n);
    at += n;
  }
  return true;
}

// Little-endian, unlike the big-endian length fields of the chain and the binding.
void PutLE32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLE32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void StopTicketKeys() {
  ResetSessionTicketKeys();
}

} // namespace

// Registers StopTicketKeys under the sbTls + 20 order with no start routine, so the built-in keys
// are wiped through ResetSessionTicketKeys when the program stops.
BC_STARTUP(tls_ticket_keys, sbTls + 20, nullptr, StopTicketKeys);

void ResetSessionTicketKeys() {
  TTicketKeys &k = Keys();
  std::lock_guard<std::mutex> guard(k.Lock);
  // Each buffer is zeroed before it is released. With empty names, StartsWith matches no ticket
  // until GetSessionTicketKeys makes a new pair.
  for (TBytes *b : {&k.CurrentKeyName, &k.CurrentKey, &k.PreviousKeyName, &k.PreviousKey}) {
    SecureZero(*b);
    *b = TBytes();
  }
  k.TicketKeyTime = 0;
}

void GetSessionTicketKeys(const TScSecurityOptions &Options, TObject *Sender, TBytes &KeyName, TBytes &Key) {
  // When the application supplies keys, the built-in store is neither used nor rotated; the
  // outputs are cleared first so the handler starts from empty buffers.
  if (Options.OnGetNewSessionTicketKeys) {
    KeyName = TBytes();
    Key = TBytes();
    Options.OnGetNewSessionTicketKeys(Sender, KeyName, Key);
    return;
  }
  TTicketKeys &k = Keys();
  std::lock_guard<std::mutex> guard(k.Lock);
  uint32_t now = Now32();
  // A new 16-byte name and key are drawn on first use, or once more than TicketKeyRenewalSeconds
  // have passed. The current pair then becomes the previous one, and the old previous key is
  // zeroed. The subtraction is unsigned 32-bit.
  if (k.CurrentKey.empty() || now - k.TicketKeyTime > TicketKeyRenewalSeconds) {
    SecureZero(k.PreviousKey);
    k.PreviousKeyName = k.CurrentKeyName;
    k.PreviousKey = k.CurrentKey;
    k.CurrentKeyName = RandomBytes(16);
    k.CurrentKey = RandomBytes(16);
    k.TicketKeyTime = now;
  }
  // Copies are handed out, so callers can zero their buffers without touching the store.
  KeyName = k.CurrentKeyName.Copy();
  Key = k.CurrentKey.Copy();
}

void FindSessionTicketKey(const TScSecurityOptions &Options, TObject *Sender, const TBytes &TicketBytes,
                          TBytes &Key) {
  if (Options.OnFindSessionTicketKeys) {
    Key = TBytes();
    Options.OnFindSessionTicketKeys(Sender, TicketBytes, Key);
    return;
  }
  TTicketKeys &k = Keys();
  std::lock_guard<std::mutex> guard(k.Lock);
  // Tickets start with their 16-byte key name. Only the current and the previous key are tried;
  // any other name yields an empty key, which DecryptSessionTicket rejects.
  if (StartsWith(TicketBytes, k.CurrentKeyName))
    Key = k.CurrentKey.Copy();
  else if (StartsWith(TicketBytes, k.PreviousKeyName))
    Key = k.PreviousKey.Copy();
  else
    Key = TBytes();
}

std::unique_ptr<TScNewSessionTicket> EncryptSessionTicket(const TScSecurityOptions &Options, TObject *Sender,
                                                          TScSSLSessionInfo &SessionInfo,
                                                          std::unique_ptr<TScNewSessionTicket> Ticket) {
  if (!Ticket)
    Ticket = std::make_unique<TScNewSessionTicket>();
  // Lifetime is in seconds, and AgeAdd is four random bytes read little-endian.
  Ticket->CreationTime = Now32();
  Ticket->Lifetime = static_cast<uint32_t>(Options.EffectiveSessionTicketLifetime());
  TBytes ageAdd = RandomBytes(4);
  Ticket->AgeAdd = GetLE32(ageAdd.data());
  Ticket->Nonce = TBytes(8);
  // The nonce is eight bytes, all zero except the last, which holds the low byte of TicketCount,
  // so the tickets of one session get distinct nonces until the count passes 255.
  Ticket->Nonce[7] = static_cast<uint8_t>(SessionInfo.TicketCount);
  ++SessionInfo.TicketCount;

  // The application handler gets the prepared ticket and must fill its Ticket bytes itself; the
  // built-in format below is skipped.
  if (Options.OnEncryptSessionTicket) {
    Options.OnEncryptSessionTicket(Sender, &SessionInfo, Ticket.get());
    return Ticket;
  }
  TBytes keyName, key;
  GetSessionTicketKeys(Options, Sender, keyName, key);
  if (keyName.Length() != 16 || key.Length() != 16) {
    SecureZero(key);
    throw EScError(seInternalError);
  }
  // The whole 192-byte buffer starts random, which gives the IV at 16..31 and the filler at
  // 150..159. The fields below overwrite the rest.
  TBytes t = RandomBytes(SessionTicketSize); // IV, filler
  uint8_t *p = t.data();
  std::memcpy(p, keyName.data(), 16);
  PutLE32(p + 32, Ticket->CreationTime);
  PutLE32(p + 36, Ticket->AgeAdd);
  std::memcpy(p + 40, Ticket->Nonce.data(), 8);
  p[48] = static_cast<uint8_t>(SessionInfo.Protocol);
  uint16_t code = TCipherSuites::CipherAlgorithmToCode(SessionInfo.CipherAlgorithm);
  p[49] = static_cast<uint8_t>(code >> 8);
  p[50] = static_cast<uint8_t>(code);
  p[51] = SessionInfo.Compression == csRequired ? 1 : 0;
  // A session id longer than 32 bytes is stored with length 0 and is not carried.
  size_t sid = SessionInfo.SessionId.Length() <= 32 ? SessionInfo.SessionId.Length() : 0;
  p[52] = static_cast<uint8_t>(sid);
  std::memset(p + 53, 0, 32);
  if (sid)
    std::memcpy(p + 53, SessionInfo.SessionId.data(), sid);
  const TBytes &ms = SessionInfo.GetMasterSecret();
  // A master secret longer than 48 bytes is recorded with length 0, which DecryptSessionTicket
  // refuses, so such a ticket never resumes.
  size_t msl = ms.Length() <= 48 ? ms.Length() : 0;
  p[85] = static_cast<uint8_t>(msl);
  std::memset(p + 86, 0, 48);
  if (msl)
    std::memcpy(p + 86, ms.data(), msl);
  const TBytes chain = EncryptChain(key, SessionInfo.PeerCertificateChain);
  // The binding is built before encryption from the chain's encrypted bytes, so the chain appended
  // after the 192 bytes is tied to this ticket's body.
  const TBytes binding = TicketBinding(SessionInfo, chain.data(), chain.Length());
  std::memcpy(p + BindingAt, binding.data(), BindingSize);
  CryptTicketBody(key, p, true);
  TBytes mac = TicketMac(key, p);
  std::memcpy(p + 160, mac.data(), 32);
  SecureZero(key);
  if (!chain.empty()) {
    TBytes whole(t.Length() + chain.Length());
    std::memcpy(whole.data(), t.data(), t.Length());
    std::memcpy(whole.data() + t.Length(), chain.data(), chain.Length());
    t = whole;
  }
  Ticket->Ticket = t;
  return Ticket;
}

bool DecryptSessionTicket(const TScSecurityOptions &Options, TObject *Sender, TScNewSessionTicket &Ticket,
                          TScSSLSessionInfo &SessionInfo) {
  if (Options.OnDecryptSessionTicket) {
    bool accepted = false;
    Options.OnDecryptSessionTicket(Sender, &Ticket, &SessionInfo, accepted);
    return accepted;
  }
  // The built-in format needs the full 192-byte head; any extra bytes are taken as the encrypted
  // chain.
  if (Ticket.Ticket.Length() < SessionTicketSize)
    return false;
  TBytes key;
  FindSessionTicketKey(Options, Sender, Ticket.Ticket, key);
  if (key.Length() != 16)
    return false;
  TBytes t(Ticket.Ticket.data(), SessionTicketSize);
  uint8_t *p = t.data();
  TBytes mac = TicketMac(key, p);
  // Comparing in constant time keeps the timing from revealing how many MAC bytes matched.
  bool authentic = ConstantTimeCompare(mac.data(), p + 160, 32) == 0;
  const uint8_t *chain = Ticket.Ticket.data() + SessionTicketSize;
  const size_t chainLength = Ticket.Ticket.Length() - SessionTicketSize;
  std::vector<TBytes> peerChain;
  if (authentic) {
    CryptTicketBody(key, p, false);
    // Another server name or setup, or a chain not the ticket's own, and the ticket is not this
    // server's to take.
    const TBytes binding = TicketBinding(SessionInfo, chain, chainLength);
    authentic = ConstantTimeCompare(binding.data(), p + BindingAt, BindingSize) == 0 &&
                (chainLength == 0 || DecryptChain(key, chain, chainLength, peerChain));
  }
  SecureZero(key);
  auto wipe = [&] { SecureZero(t); };
  if (!authentic) {
    wipe();
    return false;
  }

  uint8_t protocol = p[48];
  TScSSLCipherAlgorithm suite =
      TCipherSuites::CodeToCipherAlgorithm(static_cast<uint16_t>((p[49] << 8) | p[50]));
  uint8_t sid = p[52], msl = p[85];
  // Unknown protocols, suites that do not map, and master-secret lengths outside 1..48 are
  // refused. A bad length also clears the session's master secret.
  if (protocol > spTls13 || suite == caNone || msl == 0 || msl > 48) {
    if (msl == 0 || msl > 48)
      SessionInfo.SetMasterSecret(TBytes());
    wipe();
    return false;
  }
  Ticket.CreationTime = GetLE32(p + 32);
  Ticket.AgeAdd = GetLE32(p + 36);
  SessionInfo.TicketNonce = TBytes(p + 40, 8);
  SessionInfo.Protocol = static_cast<TScSSLProtocol>(protocol);
  SessionInfo.CipherAlgorithm = suite;
  SessionInfo.Compression = p[51] == 1 ? csRequired : csNone;
  // A session id length of 0, or one above 32, restores no id.
  SessionInfo.SessionId = sid >= 1 && sid <= 32 ? TBytes(p + 53, sid) : TBytes();
  SessionInfo.SetMasterSecret(TBytes(p + 86, msl));
  SessionInfo.PeerCertificateChain = std::move(peerChain);
  wipe();

  int64_t lifetime = Options.EffectiveSessionTicketLifetime();
  if (Ticket.Lifetime != 0) {
    // Lifetime minus AgeAdd, wrapped to a signed 32-bit value, is taken as milliseconds and must
    // not exceed the effective lifetime times 1000.
    int32_t ageMs = static_cast<int32_t>(Ticket.Lifetime - Ticket.AgeAdd);
    if (ageMs > lifetime * 1000)
      return false;
  }
  // The age in seconds comes from the decrypted CreationTime. A creation time in the future
  // (negative age) or one older than the lifetime fails, even though the session fields have
  // already been filled.
  int64_t age = static_cast<int64_t>(Now32()) - static_cast<int64_t>(Ticket.CreationTime);
  return age >= 0 && age <= lifetime;
}

} // namespace bigcommerce
