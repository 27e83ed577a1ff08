// PuTTY private key files; see putty_key.h.
#include "keys/putty_key.h"

#include <cstring>

#include "crypto/cipher_factory.h"
#include "foundation/base64.h"
#include "foundation/guid_hex.h"
#include "keys/curve25519.h"
#include "keys/ssh_encoding.h"
#include "keys/ssh_key_internal.h"
#include "keys/ssh_public_key.h"
#include "pki/argon2.h"
#include "pki/kdf.h"
#include "rtl/memory.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// The string's bytes as they are, without a terminator.
TBytes Bytes(const std::string &s) {
  return TBytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

using TWiped = TWipedBytes;

// A decimal value; Default when the text is not a number.
int32_t Number(const std::string &Text, int32_t Default) {
  int32_t v = 0;
  return TryStrToInt(Text, v) ? v : Default;
}

TBytes Sha1(const TBytes &Data) {
  return CipherFactory::CreateHash(haSHA1)->ComputeHash(Data);
}

// Appends B after A; empty inputs skip their memcpy.
TBytes Concat(const TBytes &A, const TBytes &B) {
  TBytes r(A.Length() + B.Length());
  if (A.Length())
    std::memcpy(r.data(), A.data(), A.Length());
  if (B.Length())
    std::memcpy(r.data() + A.Length(), B.data(), B.Length());
  return r;
}

// Header values as parsed; HasPublic and HasPrivate record whether the Public-Lines and
// Private-Lines blocks appeared.
struct TPuTTYFile {
  int Version = 0;
  TScAsymmetricAlgorithm Algorithm = aaRSA;
  std::string KeyType, Encryption, Comment, KeyDerivation;
  int32_t Memory = 0, Passes = 0, Parallelism = 0;
  std::string Salt;
  TBytes PublicBlob, PrivateBlob, Mac;
  bool HasPublic = false, HasPrivate = false;
};

// The Base64 block of Count lines after the count line at Index.
TBytes ReadBlock(const std::vector<std::string> &Lines, size_t &Index, const std::string &CountText) {
  const int32_t count = Number(Trim(CountText), -1);
  // The count must be at least 1 and fit in the lines after Index, e.g. 10 lines with the count
  // line at 3 allow up to 6; Index is left on the last block line so ParseLines continues after
  // it.
  if (count < 1 || static_cast<size_t>(count) > Lines.size() - Index - 1)
    TScKey::RaiseBrokenKey();
  std::string text;
  for (int32_t i = 0; i < count; ++i)
    text += Trim(Lines[++Index]);
  return TBase64::Decode(Bytes(text));
}

TPuTTYFile ParseLines(const std::vector<std::string> &Lines) {
  TPuTTYFile f;
  // Lines without a colon are skipped, and a header given twice keeps its last value.
  for (size_t i = 0; i < Lines.size(); ++i) {
    const std::string line = Trim(Lines[i]);
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    const std::string name = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    if (SameText(name, "PuTTY-User-Key-File-2") || SameText(name, "PuTTY-User-Key-File-3")) {
      // The version comes from the header name's last character; an unknown key type throws.
      f.Version = name.back() == '3' ? 3 : 2;
      f.KeyType = value;
      if (SameText(value, "ssh-dss"))
        f.Algorithm = aaDSA;
      else if (SameText(value, "ssh-rsa"))
        f.Algorithm = aaRSA;
      else if (SameText(value, "ssh-ed25519") || StartsText("ecdsa", value))
        f.Algorithm = aaEC;
      else
        throw EScError::CreateFmt("Unknown algorithm %s", {value}, seUnknownAlgorithm);
    } else if (SameText(name, "Encryption")) {
      f.Encryption = value;
    } else if (SameText(name, "Comment")) {
      f.Comment = value;
    } else if (SameText(name, "Key-Derivation")) {
      f.KeyDerivation = value;
    } else if (SameText(name, "Argon2-Memory")) {
      f.Memory = Number(value, 0);
    } else if (SameText(name, "Argon2-Passes")) {
      f.Passes = Number(value, 0);
    } else if (SameText(name, "Argon2-Parallelism")) {
      f.Parallelism = Number(value, 0);
    } else if (SameText(name, "Argon2-Salt")) {
      f.Salt = value;
    } else if (SameText(name, "Private-MAC")) {
      HexToBytes(f.Mac, value);
    } else if (SameText(name, "Public-Lines")) {
      f.PublicBlob = ReadBlock(Lines, i, value);
      f.HasPublic = true;
    } else if (SameText(name, "Private-Lines")) {
      f.PrivateBlob = ReadBlock(Lines, i, value);
      f.HasPrivate = true;
    }
  }
  return f;
}

// Picks the Argon2 variant named by Key-Derivation; any other name is unsupported.
std::unique_ptr<TArgon2> NewArgon2(const std::string &Name) {
  if (SameText(Name, "Argon2i"))
    return std::make_unique<TArgon2i>(80);
  if (SameText(Name, "Argon2d"))
    return std::make_unique<TArgon2d>(80);
  if (SameText(Name, "Argon2id"))
    return std::make_unique<TArgon2id>(80);
  throw EScError(seUnsupportedKeyEncryption);
}

// The private blob holds only the private values in per-algorithm order; the public ones are
// already in Key from the public blob.
void ReadPrivateFields(TScKey &Key, const TBytes &Blob) {
  TSSH2DataReader r(Blob);
  auto mpint = [&r] { return std::make_unique<TBigInteger>(r.ReadMPInt()); };
  switch (Key.GetAlgorithm()) {
  case aaDSA:
    Key.DSAData().X = mpint();
    break;
  case aaRSA: {
    TScRSAData &d = Key.RSAData();
    // RSA order is d, p, q, iqmp.
    d.D = mpint();
    d.P = mpint();
    d.Q = mpint();
    d.InverseQ = mpint();
    Key.CheckRSAPrivateParameters();
    break;
  }
  case aaEC: {
    TScKeyECData &ec = Key.ECData();
    // X25519-backed keys store a seed string whose first 32 bytes are kept; other curves store d
    // as an mpint.
    if (dynamic_cast<const TScECCryptographyX25519 *>(ec.ECCryptography.get())) {
      TWiped seed{r.ReadString()};
      // A short string would leave an all-zero private key.
      if (seed.Bytes.Length() < 32)
        TScKey::RaiseBrokenKey();
      ec.PrivateKey = T32BytesField::CreateFromBytes(seed.Bytes.Copy(0, 32));
    } else {
      ec.PrivateKey = mpint();
    }
    break;
  }
  }
}
} // namespace

void ImportPuTTYKey(TScKey &Key, const std::vector<std::string> &Lines, const std::string &Password,
                    std::string &Comment) {
  // Comment is set from the file before any check, so it is filled even when the import then
  // fails.
  Comment.clear();
  TPuTTYFile f = ParseLines(Lines);
  Comment = f.Comment;
  if (!f.HasPublic)
    TScKey::RaiseBrokenKey();
  // The public blob loads the public key; a file without a private block ends here as a
  // public-only key.
  ImportSSH2PublicKey(Key, f.PublicBlob);
  Key.RaiseIfBroken();
  if (!f.HasPrivate)
    return;

  TScItemLock lock(Key);
  // A file whose private part fails leaves no half-loaded key behind.
  struct TUnreadyOnFailure {
    TScKey &Key;
    bool Done = false;
    ~TUnreadyOnFailure() {
      if (!Done)
        Key.SetReady(false);
    }
  } guard{Key};
  // Decryption works on a wiped copy of the private blob.
  TWiped priv{f.PrivateBlob};
  TWiped macKey;
  // Any Encryption value other than "none" requires a password.
  const bool encrypted = !SameText(f.Encryption, "none");
  const TBytes password = Bytes(Password);
  if (encrypted) {
    if (Password.empty())
      throw EScError(sePasswordNotSpecified);
    TWiped key, iv;
    if (f.Version == 3) {
      auto argon = NewArgon2(f.KeyDerivation);
      const TKdfLimits limits = GetKdfLimits();
      // Each Argon2 parameter is checked against its configured limit before hashing.
      CheckKdfLimit("Argon2 memory size (KiB)", f.Memory, "MaxArgon2MemoryKiB", limits.MaxArgon2MemoryKiB);
      CheckKdfLimit("Argon2 pass count", f.Passes, "MaxArgon2Passes", limits.MaxArgon2Passes);
      CheckKdfLimit("Argon2 lane count", f.Parallelism, "MaxArgon2Lanes", limits.MaxArgon2Lanes);
      argon->DegreeOfParallelism = f.Parallelism;
      argon->Iterations = f.Passes;
      argon->MemorySize = f.Memory;
      HexToBytes(argon->Salt, f.Salt);
      TWiped out{argon->ComputeHash(password)};
      // The output is split as a 32-byte key, a 16-byte IV and a 32-byte MAC key.
      key.Bytes = out.Bytes.Copy(0, 32);
      iv.Bytes = out.Bytes.Copy(32, 16);
      macKey.Bytes = out.Bytes.Copy(48, 32);
    } else {
      // Version 2 key: SHA-1 of 0,0,0,0 and the password (20 bytes) followed by the first 12 bytes
      // of SHA-1 of 0,0,0,1 and the password, 32 bytes in all; the IV is 16 zero bytes.
      TWiped h0{Sha1(Concat(TBytes{0, 0, 0, 0}, password))}, h1{Sha1(Concat(TBytes{0, 0, 0, 1}, password))};
      key.Bytes = Concat(h0.Bytes, h1.Bytes.Copy(0, 12));
      iv.Bytes = TBytes(16);
    }
    const TScSymmetricAlgorithm algorithm = CipherFactory::SSHNameToSymmetricAlgorithm(f.Encryption);
    // Key and IV are cut to the cipher's own sizes.
    auto cipher =
        CipherFactory::CreateCipher(algorithm, key.Bytes.Copy(0, CipherFactory::GetCipherKeySize(algorithm)),
                                    iv.Bytes.Copy(0, CipherFactory::GetCipherIVSize(algorithm)));
    if (priv.Bytes.Length() % cipher->GetBlockSize() != 0)
      TScKey::RaiseBrokenKey();
    cipher->DecryptInPlace(priv.Bytes.data(), static_cast<int32_t>(priv.Bytes.Length()));
  }
  if (f.Version == 2)
    macKey.Bytes = Sha1(Concat(Bytes("putty-private-key-file-mac-key"), encrypted ? password : TBytes()));

  // The MAC covers key type, encryption, comment, public blob and decrypted private blob, each as
  // an SSH string.
  TSSH2DataStream macInput;
  macInput.WriteString(f.KeyType);
  macInput.WriteString(f.Encryption);
  macInput.WriteString(f.Comment);
  macInput.WriteAsString(f.PublicBlob);
  macInput.WriteAsString(priv.Bytes);
  TWiped input{macInput.ToBytes()};
  // HMAC-SHA-256 for version 3, HMAC-SHA-1 for version 2; the constant-time compare fails on a
  // wrong password too, raising broken key before any private field is parsed.
  const TBytes mac = CipherFactory::CreateHMAC(f.Version == 3 ? hmacSHA2_256 : hmacSHA1, macKey.Bytes)
                         ->ComputeHash(input.Bytes);
  if (mac.Length() != f.Mac.Length() ||
      ConstantTimeCompare(mac.data(), f.Mac.data(), static_cast<int>(mac.Length())) != 0)
    TScKey::RaiseBrokenKey();

  ReadPrivateFields(Key, priv.Bytes);
  Key.SetLoaded(Key.GetAlgorithm());
  guard.Done = true;
}

void ImportPuTTYKeyText(TScKey &Key, const std::string &Text, const std::string &Password,
                        std::string &Comment) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on '\n' and drops a trailing '\r'; the <= yields a final empty line after a trailing
  // newline, e.g. "a\nb\n" gives "a", "b" and "".
  while (start <= Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string::npos)
      end = Text.size();
    std::string line = Text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  ImportPuTTYKey(Key, lines, Password, Comment);
}

} // namespace bigcommerce
