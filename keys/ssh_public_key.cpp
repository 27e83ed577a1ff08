// The SSH public-key blob and its one-line text form; see ssh_public_key.h.
#include "keys/ssh_public_key.h"

#include <mutex>

#include "crypto/cipher_factory.h"
#include "foundation/base64.h"
#include "foundation/guid_hex.h"
#include "keys/curve25519.h"
#include "keys/ietf_ssh2_key.h"
#include "keys/key_internal.h"
#include "keys/openssh_private_key.h"
#include "keys/putty_key.h"
#include "keys/ssh_key_internal.h"
#include "rtl/startup.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// Converts the raw bytes of an SSH string field, such as the key type, a curve identifier or
// Base64 output, into a std::string through SSHBytesText.
inline std::string Text(const TBytes &b) {
  return SSHBytesText(b);
}
} // namespace

// The key object reaches the SSH forms through these entries, filled once at start-up.
void RegisterSSHPublicKeyCodec() {
  // Fills every slot of the key object's format table with a lambda that only forwards to the
  // matching function, then installs the whole table with one SetSSHFormats call. Running it again
  // rebuilds and reinstalls the same table, so the entries below can call it before each use
  // without harm.
  TScKey::TSSHFormats formats;
  formats.WriteSSH2PublicKey = [](const TScKey &Key) { return WriteSSH2PublicKey(Key); };
  formats.ReadSSH2PublicKey = [](TScKey &Key, const TBytes &Blob) { ReadSSH2PublicKey(Key, Blob); };
  formats.ExportOpenSSHPrivateKey = [](TScKey &Key, const std::string &Password,
                                       TScSymmetricAlgorithm Cipher) {
    return ExportOpenSSHPrivateKey(Key, Password, Cipher);
  };
  formats.ImportOpenSSHPrivateKey = [](TScKey &Key, const TBytes &Data, const std::string &Password) {
    ImportOpenSSHPrivateKey(Key, Data, Password);
  };
  formats.ExportIETFPrivateKey = [](TScKey &Key, const std::string &Password) {
    return ExportIETFPrivateKey(Key, Password);
  };
  formats.ImportIETFPrivateKey = [](TScKey &Key, const TBytes &Data, const std::string &Password) {
    ImportIETFPrivateKey(Key, Data, Password);
  };
  formats.ExportOpenSSHPublicKeyLine = [](const TBytes &Blob, const std::string &Comment) {
    TStringStream line;
    ExportOpenSSHPublicKeyLine(line, Blob, Comment);
    return line.DataString();
  };
  formats.ParseOpenSSHPublicKeyLine = [](TBytes &Blob, const std::string &Line, std::string &Comment) {
    ParseOpenSSHPublicKeyLine(Blob, Line, Comment);
  };
  formats.ImportPuTTYKey = [](TScKey &Key, const std::vector<std::string> &Lines, const std::string &Password,
                              std::string &Comment) { ImportPuTTYKey(Key, Lines, Password, Comment); };
  TScKey::SetSSHFormats(formats);
}

// Runs the registration at start-up. ImportSSH2PublicKey, ExportSSH2PublicKey and
// GetSSHFingerprintText also call it, so they do not depend on when start-up registration
// happened.
BC_STARTUP(keys_ssh_public_key, sbKeys + 40, RegisterSSHPublicKeyCodec, nullptr);

TScECName SSHCurveIdentifierToECName(const std::string &Identifier) {
  // Index 0 is never tried. Curves without an SSHName are skipped, and the first entry whose SSH
  // name matches ignoring ASCII case wins. Running off the end throws seUnknownEllipticCurveId.
  for (int i = 1; i < ECCurveCount; ++i) {
    const TScECCurveInfo &info = GetCurveInfo(static_cast<TScECName>(i));
    if (info.SSHName && SameText(Identifier, info.SSHName))
      return info.Name;
  }
  throw EScError(seUnknownEllipticCurveId);
}

void SetupSSHCurve(TScKey &Key, TScECName Curve) {
  TScKeyECData &ec = Key.ECData();
  ec.ECName = Curve;
  ec.ECCryptography = CreateECCryptographyFor(Curve);
  // The downcast assumes that the object created for x25519 is a TScECCryptographyX25519. Setting
  // Kind to phHash is what turns the same curve record into the signing form.
  if (Curve == x25519)
    static_cast<TScECCryptographyX25519 &>(*ec.ECCryptography).Kind = phHash; // Ed25519
}

std::string SSHKeyTypeName(const TScKey &Key) {
  return CipherFactory::GetSSHKeyTypeName(Key.GetAlgorithm(), Key.ECData().ECName);
}

void ReadSSH2PublicKey(TScKey &Key, const TBytes &Blob) {
  TSSH2DataReader reader(Blob);
  // The blob opens with the key type string. It selects the algorithm, and for EC keys it also
  // decides whether a curve identifier string comes next.
  const std::string type = Text(reader.ReadString());
  const TScAsymmetricAlgorithm algorithm = CipherFactory::SSHNameToAsymmetricAlgorithm(type);
  // Each call reads the next mpint into a new TBigInteger, so the order of the calls must follow
  // the blob: p, q, g, y for DSA, and the exponent before the modulus for RSA.
  auto mpint = [&reader] { return std::make_unique<TBigInteger>(reader.ReadMPInt()); };
  switch (algorithm) {
  case aaDSA: {
    TScDSAData &d = Key.DSAData();
    d.P = mpint();
    d.Q = mpint();
    d.G = mpint();
    d.Y = mpint();
    // The private parts are cleared so that a key which held a private key before now keeps only
    // public values. The domain check then runs on what was read.
    d.X.reset();
    keyinternal::CheckDSADomain(d);
    break;
  }
  case aaRSA: {
    TScRSAData &r = Key.RSAData();
    r.PublicExponent = mpint();
    r.PublicModulus = mpint();
    r.D.reset();
    r.P.reset();
    r.Q.reset();
    r.InverseQ.reset();
    r.DP.reset();
    r.DQ.reset();
    keyinternal::CheckRSAPublicValues(r);
    break;
  }
  case aaEC: {
    // An ssh-ed25519 blob carries no curve identifier, so the curve stays x25519. Every other EC
    // type reads an identifier string before the point string.
    TScECName curve = x25519;
    if (!SameText(type, "ssh-ed25519"))
      curve = SSHCurveIdentifierToECName(Text(reader.ReadString()));
    SetupSSHCurve(Key, curve);
    const TBytes point = reader.ReadString();
    TScKeyECData &ec = Key.ECData();
    // The whole point string is decoded by the curve object, and the point is checked before the
    // private scalar is dropped.
    ec.PublicPoint = ec.ECCryptography->DecodePoint(point, 0, static_cast<int32_t>(point.Length()));
    keyinternal::CheckPublicPoint(ec.PublicPoint.get());
    ec.PrivateKey.reset();
    break;
  }
  }
  // Trailing bytes after the last field make the whole blob a broken key, even when every field
  // parsed.
  if (reader.GetRemaining() != 0)
    TScKey::RaiseBrokenKey();
  // The key is marked loaded only after every read and check has passed, so a failing blob never
  // leaves it flagged as loaded.
  Key.SetLoaded(algorithm);
}

TBytes WriteSSH2PublicKey(const TScKey &Key) {
  TSSH2DataStream s;
  // The type name comes from the key's algorithm and curve, which is the reverse of how
  // ReadSSH2PublicKey chose them.
  s.WriteString(SSHKeyTypeName(Key));
  switch (Key.GetAlgorithm()) {
  case aaDSA: {
    const TScDSAData &d = Key.DSAData();
    // Any missing public part raises a broken-key error before anything is written.
    if (!d.P || !d.Q || !d.G || !d.Y)
      TScKey::RaiseBrokenKey();
    s.WriteMPInt(*d.P);
    s.WriteMPInt(*d.Q);
    s.WriteMPInt(*d.G);
    s.WriteMPInt(*d.Y);
    break;
  }
  case aaRSA: {
    const TScRSAData &r = Key.RSAData();
    if (!r.PublicExponent || !r.PublicModulus)
      TScKey::RaiseBrokenKey();
    s.WriteMPInt(*r.PublicExponent);
    s.WriteMPInt(*r.PublicModulus);
    break;
  }
  case aaEC: {
    const TScKeyECData &ec = Key.ECData();
    if (!ec.ECCryptography || !ec.PublicPoint)
      throw EAssertionFailed("WriteSSH2PublicKey: EC key without a curve object");
    // This mirrors the reader: Ed25519 writes no curve identifier, and every other curve writes
    // its SSH name before the point.
    if (ec.ECName != x25519)
      s.WriteString(ECNameToSSHName(ec.ECName));
    s.WriteAsString(ec.ECCryptography->EncodePoint(ec.PublicPoint.get()));
    break;
  }
  }
  return s.ToBytes();
}

void ImportSSH2PublicKey(TScKey &Key, const TBytes &Blob) {
  // This fills the key's format slot, which SetSSH2PublicKey uses to reach ReadSSH2PublicKey.
  RegisterSSHPublicKeyCodec();
  Key.SetSSH2PublicKey(Blob);
}

TBytes ExportSSH2PublicKey(TScKey &Key) {
  RegisterSSHPublicKeyCodec();
  TBytes blob;
  // The blob is produced through the installed slot, which forwards to WriteSSH2PublicKey.
  Key.GetSSH2PublicKey(blob);
  return blob;
}

void ExportOpenSSHPublicKeyLine(TStream &Stream, const TBytes &Blob, const std::string &Comment) {
  // An empty blob is refused before the reader tries to take a type string from it.
  if (Blob.empty())
    throw EAssertionFailed("ExportOpenSSHPublicKeyLine: empty blob");
  TSSH2DataReader reader(Blob);
  // The type text is read from the blob itself, and the whole blob, type included, is
  // Base64-encoded. The blank and the newline are written even when Comment is empty.
  const std::string line =
      Text(reader.ReadString()) + " " + Text(TBase64::Encode(Blob)) + " " + Comment + "\n";
  Stream.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

void ParseOpenSSHPublicKeyLine(TBytes &Blob, const std::string &Line, std::string &Comment) {
  Comment.clear();
  std::string base64;
  // Only the first two blanks split the fields. Text before the first blank is never checked
  // against the blob, and a line without any blank leaves base64 empty. For example, "<type> <b64>
  // my key" gives the comment "my key", blank included.
  const size_t first = Line.find(' ');
  if (first != std::string::npos) {
    const size_t second = Line.find(' ', first + 1);
    if (second == std::string::npos) {
      base64 = Line.substr(first + 1);
    } else {
      base64 = Line.substr(first + 1, second - first - 1);
      Comment = Line.substr(second + 1);
    }
  }
  // Trailing CR and LF are stripped from whichever field ends the line. When there is no comment,
  // that field is base64.
  while (!base64.empty() && (base64.back() == '\r' || base64.back() == '\n'))
    base64.pop_back();
  while (!Comment.empty() && (Comment.back() == '\r' || Comment.back() == '\n'))
    Comment.pop_back();
  // The Base64 text is decoded into Blob. An empty field decodes through the same call with
  // nothing checked first.
  Blob = TBase64::Decode(TBytes(reinterpret_cast<const uint8_t *>(base64.data()), base64.size()));
}

std::string GetSSHFingerprintText(TScKey &Key, TScHashAlgorithm Hash) {
  RegisterSSHPublicKeyCodec();
  TBytes fp;
  // The fingerprint bytes are fetched through the key for the requested hash.
  Key.GetFingerprint(Hash, fp);
  // For MD5, the bytes become hex pairs joined by colons, and the whole text is lower-cased.
  if (Hash == haMD5)
    return "MD5:" + LowerCase(BytesToHexDelimited(fp, ":"));
  std::string b64 = Text(TBase64::Encode(fp));
  // The '=' padding is removed. A 32-byte SHA-256 digest encodes to 44 characters ending in one
  // '=', which leaves 43.
  while (!b64.empty() && b64.back() == '=')
    b64.pop_back();
  if (Hash == haSHA2_256)
    return "SHA256:" + b64;
  // Hashes other than MD5 and SHA-256 are prefixed with the name CipherFactory gives them.
  return CipherFactory::HashAlgorithmToName(Hash) + ":" + b64;
}

} // namespace bigcommerce
