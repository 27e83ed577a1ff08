// The SSH user account and its record.
#include "certs/sc_user.h"

#include "certs/certificate_extension.h"
#include "certs/storage.h"
#include "crypto/cipher_factory.h"
#include "crypto/crypto_utils.h"
#include "keys/ietf_ssh2_key.h"
#include "pki/der_reader.h"
#include "rtl/memory.h"
#include "rtl/strings.h"

#include <cstring>

namespace bigcommerce {

namespace {

// Maps an authentication to its flag: uaPublicKey gives 1, uaPassword 2 and uaOSAuthentication 4.
constexpr TScUserAuthentications Bit(TScUserAuthentication A) { return static_cast<TScUserAuthentications>(1u << A); }

// The big-endian primitives of the record.
struct TRecordWriter {
  // Integers are written big-endian, bools as one byte, and strings and blobs behind a 4-byte
  // length. For example "ab" becomes 00 00 00 02 61 62.
  TBytes Out;
  void Byte(uint8_t B) { Append(&B, 1); }
  void Bool(bool B) { Byte(B ? 1 : 0); }
  void UInt32(uint32_t V) {
    const uint8_t b[4] = {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)};
    Append(b, 4);
  }
  void String(const std::string &S) { Bytes(reinterpret_cast<const uint8_t *>(S.data()), S.size()); }
  void Bytes(const uint8_t *P, size_t N) {
    UInt32(static_cast<uint32_t>(N));
    Append(P, N);
  }
  // Grows Out first and then copies; nothing is copied for zero bytes.
  void Append(const uint8_t *P, size_t N) {
    const size_t at = Out.Length();
    Out.SetLength(at + N);
    if (N)
      std::memcpy(Out.data() + at, P, N);
  }
};

// Mirrors TRecordWriter field for field, and every read advances the shared cursor.
struct TRecordReader {
  explicit TRecordReader(const TBytes &Data) : Cursor(std::span<const uint8_t>(Data.data(), Data.Length())) {}
  TDerCursor Cursor;
  uint8_t Byte() { return Cursor.ReadByte(); }
  bool Bool() { return Byte() != 0; }
  uint32_t UInt32() {
    auto b = Cursor.ReadBytes(4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  }
  std::string String() {
    const uint32_t n = UInt32();
    auto b = Cursor.ReadBytes(n);
    return std::string(reinterpret_cast<const char *>(b.data()), b.size());
  }
  TBytes Blob() {
    const uint32_t n = UInt32();
    auto b = Cursor.ReadBytes(n);
    TBytes r(b.size());
    if (!b.empty())
      std::memcpy(r.data(), b.data(), b.size());
    return r;
  }
  // Takes every byte left, for the key blob, whose end is the end of the data rather than a length
  // prefix.
  TBytes Rest() {
    auto b = Cursor.ReadBytes(Cursor.Remaining());
    TBytes r(b.size());
    if (!b.empty())
      std::memcpy(r.data(), b.data(), b.size());
    return r;
  }
};

// Strings of different lengths are unequal at once, so only content of equal length goes through
// the constant-time compare. Two empty strings are equal without calling it.
bool SameSecret(const std::string &A, const std::string &B) {
  if (A.size() != B.size())
    return false;
  return A.empty() || ConstantTimeCompare(A.data(), B.data(), static_cast<int>(A.size())) == 0;
}

} // namespace

TScUser::TScUser(TScStorageList *AStorageList) : TScStorageItem(AStorageList) {}

// The key is dropped before the user leaves its storage list, and the password and its hash are
// wiped.
TScUser::~TScUser() {
  FKey.reset();
  SetStorageList(nullptr);
  SecureZero(FPassword);
  SecureZero(FPasswordHash);
}

std::unique_ptr<TScStorageItem> TScUser::CreateItem(TScStorageList *AStorageList) const {
  return std::make_unique<TScUser>(AStorageList);
}

bool TScUser::IsEqual(const TScStorageItem *Item) const {
  const auto *u = dynamic_cast<const TScUser *>(Item);
  return u && u->ItemName() == ItemName();
}

TScUserList *TScUser::GetUserList() const {
  return dynamic_cast<TScUserList *>(StorageList());
}

// An unchanged name returns early so nothing is saved; a new name marks the user ready and saves
// it.
void TScUser::SetItemName(const std::string &NewName) {
  if (NewName == ItemName())
    return;
  TScStorageItem::SetItemName(NewName);
  SetReadyDirect(true);
  SaveChanges();
}

void TScUser::KeyChanged(TScKey *) {
  SaveChanges();
}

// Keeps FKey in step with the public-key bit. Setting the bit creates the key and registers this
// user with it, so key changes reach KeyChanged. Clearing the bit destroys the key and loses its
// content.
void TScUser::UpdateKeyObject() {
  if (FAuthentications & Bit(uaPublicKey)) {
    if (!FKey) {
      FKey = std::make_unique<TScKey>();
      FKey->AddReferencingItem(this);
    }
  } else {
    FKey.reset();
  }
}

void TScUser::SetAuthentications(TScUserAuthentications Value) {
  if (Value == FAuthentications)
    return;
  FAuthentications = Value;
  UpdateKeyObject();
  SaveChanges();
}

// The old values are wiped before being replaced, and the hash is recomputed, so an empty password
// also empties the hash.
void TScUser::ApplyPassword(const std::string &Value) {
  SecureZero(FPassword);
  SecureZero(FPasswordHash);
  FPassword = Value;
  FPasswordHash = HashPassword(Value);
}

void TScUser::SetPassword(const std::string &Value) {
  if (Value == FPassword)
    return;
  ApplyPassword(Value);
  SaveChanges();
}

std::string TScUser::HashPassword(const std::string &Password) {
  if (Password.empty())
    return std::string();
  TBytes pw = BytesOf(Password);
  TBytes digest = CipherFactory::CreateHash(haSHA1)->ComputeHash(pw);
  SecureZero(pw);
  std::string hex = LowerHex(digest);
  SecureZero(digest);
  return hex;
}

// Copies Value's content into the owned key rather than taking Value. Without public-key
// authentication there is no owned key, and this raises seKeyAuthNotSupported.
void TScUser::SetKey(TScKey *Value) {
  if (Value == FKey.get())
    return;
  if (!FKey)
    throw EScError(seKeyAuthNotSupported);
  FKey->Assign(Value);
  SaveChanges();
}

void TScUser::SetOSLogonText(const std::string &Value) {
  if (Value == FOSLogonText)
    return;
  FOSLogonText = Value;
  SaveChanges();
}

void TScUser::SetSessionText(const std::string &Value) {
  if (Value == FSessionText)
    return;
  FSessionText = Value;
  SaveChanges();
}

void TScUser::SetExtData(const std::string &Value) {
  if (Value == FExtData)
    return;
  FExtData = Value;
  SaveChanges();
}

void TScUser::SetSSHChannelPermissions(TScSSHChannelPermissions Value) {
  if (Value == FSSHChannelPermissions)
    return;
  FSSHChannelPermissions = Value;
  SaveChanges();
}

void TScUser::AssignData(const TScStorageItem *Source) {
  const auto *src = dynamic_cast<const TScUser *>(Source);
  if (!src)
    throw EScError::CreateFmt(seInvalidObjectClass, {"TScUser", Source ? Source->ClassName() : "nil"});
  if (src == this)
    return;
  // The flags are copied before UpdateKeyObject so that the key object exists or is dropped to
  // match them. Key content is then copied only from a ready source key.
  FAuthentications = src->FAuthentications;
  FOSLogonText = src->FOSLogonText;
  FSessionText = src->FSessionText;
  FSSHChannelPermissions = src->FSSHChannelPermissions;
  FExtData = src->FExtData;
  SecureZero(FPassword);
  SecureZero(FPasswordHash);
  FPassword = src->FPassword;
  FPasswordHash = src->FPasswordHash;
  UpdateKeyObject();
  if (FKey && src->FKey && src->FKey->Ready())
    FKey->Assign(src->FKey.get());
  // The content is present now (a copy under the same name, as Clone makes, is ready too).
  if (src->Ready())
    SetReadyDirect(true);
  // Set last so the rename, when the name differs, saves the already copied data.
  SetItemName(src->ItemName());
}

void TScUser::CheckUserPass(TScSSHClientInfo *ClientInfo, const std::string &Password, bool &Accept) {
  // The connection information is filled before the check, so it is set even when the login is
  // then refused.
  if (ClientInfo) {
    TScSSHConnectionInfoUtils::SetUserFirstString(*ClientInfo, FOSLogonText);
    TScSSHConnectionInfoUtils::SetOSAuthentication(*ClientInfo, (FAuthentications & Bit(uaOSAuthentication)) != 0);
    TScSSHConnectionInfoUtils::SetUserSecondString(*ClientInfo, FSessionText);
    TScSSHConnectionInfoUtils::SetChannelPermissions(*ClientInfo, FSSHChannelPermissions);
    TScSSHConnectionInfoUtils::SetExtData(*ClientInfo, FExtData);
  }
  if (!(FAuthentications & Bit(uaPassword))) {
    Accept = false;
    return;
  }
  // When only the hash is kept, as after reading a record saved without the password, the given
  // password is hashed and compared with it. Otherwise the plain texts are compared.
  if (FPassword.empty() && !FPasswordHash.empty()) {
    std::string given = HashPassword(Password);
    Accept = SameSecret(FPasswordHash, given);
    SecureZero(given);
  } else {
    Accept = SameSecret(FPassword, Password);
  }
}

void TScUser::CheckUserKey(TScSSHClientInfo *ClientInfo, TScKey *Key, bool &Accept) {
  if (ClientInfo) {
    TScSSHConnectionInfoUtils::SetUserSecondString(*ClientInfo, FSessionText);
    TScSSHConnectionInfoUtils::SetChannelPermissions(*ClientInfo, FSSHChannelPermissions);
    TScSSHConnectionInfoUtils::SetExtData(*ClientInfo, FExtData);
  }
  // Refuses without comparing when public-key authentication is off, no key is owned, none is
  // given or the owned key holds no content. An exception raised by the comparison also refuses.
  if (!(FAuthentications & Bit(uaPublicKey)) || !FKey || !Key || !FKey->Ready()) {
    Accept = false;
    return;
  }
  try {
    Accept = FKey->IsEqual(Key);
  } catch (const Exception &) {
    Accept = false;
  }
}

// Key blob layout: a version byte, a private flag, then the key bytes to the end. Version 1 holds
// an SSH2 public key or an IETF private key with an empty passphrase, and version 11 an EC private
// key as PKCS #8.
TBytes TScUser::EncodeKeyData() {
  if (!FKey || !FKey->Ready())
    throw EScError(seKeyNotReady);
  TRecordWriter w;
  TBytes blob;
  const bool priv = FKey->GetIsPrivate();
  if (!priv) {
    w.Byte(1);
    FKey->GetSSH2PublicKey(blob);
  } else if (FKey->GetAlgorithm() == aaEC) {
    w.Byte(11);
    FKey->ExportPKCS8(blob);
  } else {
    w.Byte(1);
    blob = ExportIETFPrivateKey(*FKey, std::string());
  }
  w.Bool(priv);
  w.Append(blob.data(), blob.Length());
  SecureZero(blob);
  return w.Out;
}

void TScUser::DecodeKeyData(const TBytes &Data) {
  TRecordReader r(Data);
  // Marked not ready first, so a failed import leaves the key empty; an import that still leaves
  // it not ready raises seBrokenKey.
  FKey->SetReady(false);
  const uint8_t version = r.Byte();
  if (version != 1 && version != 11)
    throw EScError(seWrongDataFormat);
  const bool priv = r.Bool();
  TBytes blob = r.Rest();
  if (!priv)
    FKey->SetSSH2PublicKey(blob);
  else if (version == 11)
    FKey->ImportPKCS8(blob);
  else
    ImportIETFPrivateKey(*FKey, blob, std::string());
  SecureZero(blob);
  if (!FKey->Ready())
    throw EScError(seBrokenKey);
}

// Walks user, list, storage; if either cast fails, passwords count as stored.
bool TScUser::StoresPassword() const {
  if (auto *list = dynamic_cast<TScItemList *>(StorageList()))
    if (auto *storage = dynamic_cast<TScStorage *>(list->Storage()))
      return storage->StoreUserPassword();
  return true;
}

TBytes TScUser::EncodeRecord(bool WithPassword) {
  TRecordWriter w;
  // Field order: version 4, name, three authentication flags, logon text, session text, password,
  // hash, key flag with length-prefixed key, then the tagged fields.
  w.Byte(4);
  w.String(ItemName());
  w.Bool(FAuthentications & Bit(uaPublicKey));
  w.Bool(FAuthentications & Bit(uaPassword));
  w.Bool(FAuthentications & Bit(uaOSAuthentication));
  w.String(FOSLogonText);
  w.String(FSessionText);
  // Without the password an empty string stands in its place, but the hash is still written, so
  // CheckUserPass can check against the hash after reading.
  w.String(WithPassword ? FPassword : std::string());
  w.String(FPasswordHash);
  const bool hasKey = (FAuthentications & Bit(uaPublicKey)) && FKey && FKey->Ready();
  w.Bool(hasKey);
  if (hasKey) {
    TBytes key = EncodeKeyData();
    w.Bytes(key.data(), key.Length());
    SecureZero(key);
  }
  w.String("SSHPERMS");
  // Only bits within AllChannelPermissions are written, and DecodeData masks them the same way
  // when reading.
  w.UInt32(FSSHChannelPermissions & AllChannelPermissions);
  w.String("EXTDATA");
  w.String(FExtData);
  return w.Out;
}

void TScUser::DecodeData(const TBytes &Payload) {
  // Ready is false while reading, so a record that raises leaves the user not ready. The stored
  // name must equal the current one or seWrongDataFormat is raised.
  SetReadyDirect(false);
  TRecordReader r(Payload);
  const uint8_t version = r.Byte();
  if (version < 1 || version > 4)
    throw EScError(seWrongDataFormat);
  if (r.String() != ItemName())
    throw EScError(seWrongDataFormat);
  FAuthentications = 0;
  if (r.Bool())
    FAuthentications |= Bit(uaPublicKey);
  if (r.Bool())
    FAuthentications |= Bit(uaPassword);
  if (r.Bool())
    FAuthentications |= Bit(uaOSAuthentication);
  UpdateKeyObject();
  // Version 1 has no logon text and versions 1 and 2 have no session text; for those versions the
  // current values are kept.
  if (version >= 2)
    FOSLogonText = r.String();
  if (version >= 3)
    FSessionText = r.String();
  std::string password = r.String();
  // This derives the hash from the read password. From version 2 on, the stored hash then replaces
  // it, so a record saved without the password keeps its hash.
  ApplyPassword(password);
  SecureZero(password);
  if (version >= 2) {
    std::string hash = r.String();
    SecureZero(FPasswordHash);
    FPasswordHash = hash;
    SecureZero(hash);
  }
  // A present key blob is always consumed to keep the following fields aligned, but it is decoded
  // only when public-key authentication is on.
  if (r.Bool()) {
    TBytes key = r.Blob();
    if (FAuthentications & Bit(uaPublicKey))
      DecodeKeyData(key);
    SecureZero(key);
  }
  // Defaults are set before the tags, so a record without them gives all channel permissions and
  // empty extra data.
  FExtData.clear();
  FSSHChannelPermissions = AllChannelPermissions;
  // Tags: a name string and its value. An unknown name's value is not skipped; the loop ends when no
  // complete name string is left, so a read that consumed nothing is never retried.
  while (!r.Cursor.AtEnd()) {
    std::string tag;
    try {
      tag = r.String();
    } catch (const Exception &) {
      break;
    }
    try {
      if (SameText(tag, "SSHPERMS"))
        FSSHChannelPermissions = static_cast<TScSSHChannelPermissions>(r.UInt32() & AllChannelPermissions);
      else if (SameText(tag, "EXTDATA"))
        FExtData = r.String();
    } catch (const Exception &) {
      break;
    }
  }
  SetReadyDirect(true);
}

} // namespace bigcommerce
