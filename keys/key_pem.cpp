// The text layer of keys: reading whatever form a stream holds (PEM blocks of RFC 7468 and OpenSSL,
// the SSH2 blocks of RFC 4716, one-line OpenSSH public keys, PuTTY files, raw DER), writing the form a
// TScKeyFormat names, and the legacy PEM encryption ("Proc-Type: 4,ENCRYPTED", "DEK-Info: ").
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "crypto/cipher_factory.h"
#include "foundation/base64.h"
#include "foundation/guid_hex.h"
#include "keys/key_internal.h"
#include "keys/sc_key.h"
#include "pki/kdf.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

constexpr int64_t MaxKeyText = 10485760;

enum class TArmour {
  RSAPrivate,
  RSAPublic,
  DSAPrivate,
  DSAPublic,
  ECPrivate,
  OpenSSHPrivate,
  ECParameters,
  PublicKey,
  PrivateKey,
  EncryptedPrivateKey,
  SSH2Private,
  SSH2Public
};

struct TArmourLabel {
  TArmour Kind;
  const char *Begin, *End;
};

const TArmourLabel Armours[] = {
    {TArmour::RSAPrivate, "-----BEGIN RSA PRIVATE KEY-----", "-----END RSA PRIVATE KEY-----"},
    {TArmour::RSAPublic, "-----BEGIN RSA PUBLIC KEY-----", "-----END RSA PUBLIC KEY-----"},
    {TArmour::DSAPrivate, "-----BEGIN DSA PRIVATE KEY-----", "-----END DSA PRIVATE KEY-----"},
    {TArmour::DSAPublic, "-----BEGIN DSA PUBLIC KEY-----", "-----END DSA PUBLIC KEY-----"},
    {TArmour::ECPrivate, "-----BEGIN EC PRIVATE KEY-----", "-----END EC PRIVATE KEY-----"},
    {TArmour::OpenSSHPrivate, "-----BEGIN OPENSSH PRIVATE KEY-----", "-----END OPENSSH PRIVATE KEY-----"},
    {TArmour::ECParameters, "-----BEGIN EC PARAMETERS-----", "-----END EC PARAMETERS-----"},
    {TArmour::PublicKey, "-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----"},
    {TArmour::PrivateKey, "-----BEGIN PRIVATE KEY-----", "-----END PRIVATE KEY-----"},
    {TArmour::EncryptedPrivateKey, "-----BEGIN ENCRYPTED PRIVATE KEY-----",
     "-----END ENCRYPTED PRIVATE KEY-----"},
    {TArmour::SSH2Private, "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----",
     "---- END SSH2 ENCRYPTED PRIVATE KEY ----"},
    {TArmour::SSH2Public, "---- BEGIN SSH2 PUBLIC KEY ----", "---- END SSH2 PUBLIC KEY ----"},
};

const TArmourLabel &ArmourOf(TArmour Kind) {
  for (const TArmourLabel &a : Armours)
    if (a.Kind == Kind)
      return a;
  throw EAssertionFailed("key_pem: armour");
}

struct TPEMCipher {
  const char *Name;
  TScSymmetricAlgorithm Algorithm;
};

const TPEMCipher PEMCiphers[] = {
    {"DES-EDE3-CBC", saTripleDES_cbc}, {"AES-128-CBC", saAES128_cbc}, {"AES-192-CBC", saAES192_cbc},
    {"AES-256-CBC", saAES256_cbc},     {"AES-128-CTR", saAES128_ctr}, {"AES-192-CTR", saAES192_ctr},
    {"AES-256-CTR", saAES256_ctr},
};

const TPEMCipher *PEMCipherByName(const std::string &Name) {
  for (const TPEMCipher &c : PEMCiphers)
    if (Name == c.Name)
      return &c;
  return nullptr;
}

const TPEMCipher *PEMCipherByAlgorithm(TScSymmetricAlgorithm Algorithm) {
  for (const TPEMCipher &c : PEMCiphers)
    if (Algorithm == c.Algorithm)
      return &c;
  return nullptr;
}

bool StartsWithText(const std::string &Text, const std::string &Prefix, bool IgnoreCase) {
  if (Text.size() < Prefix.size())
    return false;
  return IgnoreCase ? SameText(Text.substr(0, Prefix.size()), Prefix)
                    : Text.compare(0, Prefix.size(), Prefix) == 0;
}

// Lines split at CR, LF and CR LF; a final line break adds no empty line.
std::vector<std::string> SplitLines(const std::string &Text) {
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  while (i < Text.size()) {
    const char ch = Text[i];
    if (ch == '\r' || ch == '\n') {
      lines.push_back(Text.substr(start, i - start));
      if (ch == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
        ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < Text.size())
    lines.push_back(Text.substr(start));
  return lines;
}

TBytes HexToBytes(const std::string &Hex) {
  TBytes out(Hex.size() / 2);
  for (size_t i = 0; i < out.Length(); ++i) {
    auto digit = [&](char c) -> int {
      if (c >= '0' && c <= '9')
        return c - '0';
      if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
      if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
      throw EConvertError("'" + Hex.substr(2 * i, 2) + "' is not a valid hexadecimal value");
    };
    out[i] = static_cast<uint8_t>(digit(Hex[2 * i]) << 4 | digit(Hex[2 * i + 1]));
  }
  return out;
}

void WriteLine(TStream &Stream, const std::string &Line) {
  const std::string l = Line + "\n";
  Stream.WriteBuffer(l.data(), static_cast<int64_t>(l.size()));
}

// The PEM key of a password: EVP_BytesToKey with MD5, one round, the IV's first 8 bytes as salt.
std::unique_ptr<TSymmetricAlgorithm> PEMCipher(TScSymmetricAlgorithm Algorithm, const std::string &Password,
                                               const TBytes &IV) {
  TBytes key = TScKeyDerivationProcessor::DeriveKeyPBKDF1(
      haMD5, Password, IV, CipherFactory::GetCipherKeySize(Algorithm), 1, false);
  keyinternal::TWipeOnExit wipe{key};
  return CipherFactory::CreateCipher(Algorithm, key, IV);
}

TScKey::TStoredItemDecoder StoredItemDecoder = nullptr;

const TScKey::TSSHFormats &Hooks() {
  return TScKey::SSHFormats();
}

template <class F> F Require(F Hook) {
  if (!Hook)
    throw EScError(seNotOverriddenMethod);
  return Hook;
}

// Frees a half-read key when the read does not get to its end.
struct TFreeUnlessDone {
  TScKey &Key;
  bool Done = false;
  ~TFreeUnlessDone() {
    if (!Done) {
      Key.FreeData();
      Key.SetReady(false);
    }
  }
};

} // namespace

void TScKey::SetStoredItemDecoder(TStoredItemDecoder Decoder) {
  StoredItemDecoder = Decoder;
}

// --- reading ------------------------------------------------------------------------------------------

void TScKey::ImportRFC4716PublicKey(TBytes &Data, const std::vector<std::string> &Lines,
                                    const std::string &EndLine, std::string &Comment) {
  Comment.clear();
  std::string body;
  bool ended = false;
  for (size_t i = 1; i < Lines.size(); ++i) {
    const std::string line = Trim(Lines[i]);
    if (StartsWithText(line, EndLine, true)) {
      ended = true;
      break;
    }
    if (line.find(':') == std::string::npos) {
      body += line;
      continue;
    }
    std::string header = line;
    while (!header.empty() && header.back() == '\\' && i + 1 < Lines.size()) {
      header.pop_back();
      header += Lines[++i];
    }
    if (StartsWithText(header, "Comment:", true))
      Comment = Trim(header.substr(8));
  }
  if (!ended)
    RaiseBrokenKey();
  Data = TBase64::Decode(BytesOf(body));
}

void TScKey::DecryptPEMBody(TBytes &Data, const std::vector<std::string> &Lines, const std::string &Password,
                            const std::string &EndLine, std::string &Comment) {
  const bool encrypted = Lines.size() >= 4 && StartsWithText(Lines[1], "Proc-Type: 4,ENCRYPTED", false);
  if (!encrypted) {
    ImportRFC4716PublicKey(Data, Lines, EndLine, Comment);
    return;
  }
  const std::string &dek = Lines[2];
  if (!StartsWithText(dek, "DEK-Info: ", false))
    throw EScError(seCipherNotSupported);
  const size_t comma = dek.find(',');
  if (comma == std::string::npos)
    RaiseBrokenKey();
  const TPEMCipher *cipherName = PEMCipherByName(dek.substr(10, comma - 10));
  if (!cipherName)
    throw EScError(seCipherNotSupported);
  const TBytes iv = HexToBytes(Trim(dek.substr(comma + 1)));
  const int blockSize = CipherFactory::GetCipherBlockSize(cipherName->Algorithm);
  // The IV is one block; a shorter one would leave the key derivation without its 8 bytes of salt.
  if (iv.Length() != static_cast<size_t>(blockSize))
    RaiseBrokenKey();
  TBytes body;
  ImportRFC4716PublicKey(body, Lines, EndLine, Comment);
  const bool cbc = cipherName->Algorithm == saTripleDES_cbc || cipherName->Algorithm == saAES128_cbc ||
                   cipherName->Algorithm == saAES192_cbc || cipherName->Algorithm == saAES256_cbc;
  if (cbc && body.Length() % static_cast<size_t>(blockSize) != 0)
    RaiseBrokenKey();
  std::unique_ptr<TSymmetricAlgorithm> cipher = PEMCipher(cipherName->Algorithm, Password, iv);
  if (!body.empty())
    cipher->DecryptInPlace(body.data(), static_cast<int>(body.Length()));
  Data = body;
}

bool TScKey::DetectASN1KeyKind(const TBytes &Data, TScAsymmetricAlgorithm &Algorithm, bool &PublicOnly) {
  struct TKind {
    TScASN1Description Desc;
    TScAsymmetricAlgorithm Algorithm;
    bool PublicOnly;
  };
  static const TKind kinds[] = {
      {asn1_RSA_PRIVATE_KEY_PKCS1_DESC, aaRSA, false}, {asn1_DSA_PRIVATE_KEY_PKCS1_DESC, aaDSA, false},
      {asn1_DSA_PUBLIC_KEY_PKCS1_DESC, aaDSA, true},   {asn1_RSA_PUBLIC_KEY_PKCS1_DESC, aaRSA, true},
      {asn1_EC_PRIVATE_KEY_DESC, aaEC, false},         {asn1_EC_PUBLIC_KEY_DESC, aaEC, true},
  };
  for (const TKind &k : kinds) {
    TScASN1Compiler c;
    if (keyinternal::TryParse(c, k.Desc, Data)) {
      Algorithm = k.Algorithm;
      PublicOnly = k.PublicOnly;
      return true;
    }
  }
  return false;
}

void TScKey::ImportFromStream(TStream &Stream, const std::string &Password, std::string &Comment) {
  Comment.clear();
  {
    TScItemLock lock(*this);
    SetReady(false);
    TFreeUnlessDone guard{*this};
    const int64_t start = Stream.Position();
    const int64_t size = Stream.Size();
    if (start >= size)
      throw EScError(seBrokenKey, ScErrorMessage(seBrokenKey) + ": Stream.Position = Stream.Size");
    const int64_t count = std::min(size - start, MaxKeyText);
    TBytes raw(static_cast<size_t>(count));
    Stream.ReadBuffer(raw.data(), count);
    std::string text = StringOf(raw);
    size_t begin = text.find("-----BEGIN ");
    if (begin == std::string::npos)
      begin = text.find("---- BEGIN ");
    if (begin != std::string::npos && begin > 0)
      text.erase(0, begin);
    const std::vector<std::string> lines = SplitLines(text);
    const std::string first = lines.empty() ? std::string() : lines[0];

    const TArmourLabel *armour = nullptr;
    for (const TArmourLabel &a : Armours)
      if (first == a.Begin) {
        armour = &a;
        break;
      }
    if (StartsWithText(first, "PuTTY-User-Key-File-3", true) ||
        StartsWithText(first, "PuTTY-User-Key-File-2", true)) {
      Require(Hooks().ImportPuTTYKey)(*this, lines, Password, Comment);
    } else if (StartsWithText(first, "ssh-rsa", true) || StartsWithText(first, "ssh-dss", true) ||
               StartsWithText(first, "ecdsa", true) || StartsWithText(first, "ssh-ed25519", true)) {
      TBytes blob;
      Require(Hooks().ParseOpenSSHPublicKeyLine)(blob, first, Comment);
      Require(Hooks().ReadSSH2PublicKey)(*this, blob);
    } else if (armour) {
      TBytes data;
      keyinternal::TWipeOnExit wipe{data};
      switch (armour->Kind) {
      case TArmour::RSAPrivate:
      case TArmour::DSAPrivate:
      case TArmour::ECPrivate:
        DecryptPEMBody(data, lines, Password, armour->End, Comment);
        ImportFromASN1(data,
                       armour->Kind == TArmour::RSAPrivate   ? aaRSA
                       : armour->Kind == TArmour::DSAPrivate ? aaDSA
                                                             : aaEC,
                       false);
        break;
      case TArmour::RSAPublic:
      case TArmour::DSAPublic:
        ImportRFC4716PublicKey(data, lines, armour->End, Comment);
        ImportFromASN1(data, armour->Kind == TArmour::RSAPublic ? aaRSA : aaDSA, true);
        break;
      case TArmour::OpenSSHPrivate:
        DecryptPEMBody(data, lines, Password, armour->End, Comment);
        Require(Hooks().ImportOpenSSHPrivateKey)(*this, data, Password);
        break;
      case TArmour::ECParameters: {
        TBytes params;
        ImportRFC4716PublicKey(params, lines, armour->End, Comment);
        const TArmourLabel &ec = ArmourOf(TArmour::ECPrivate);
        size_t i = 0;
        while (i < lines.size() && !SameText(lines[i], armour->End))
          ++i;
        if (i + 1 >= lines.size() || lines[i + 1] != ec.Begin)
          RaiseBrokenKey();
        const std::vector<std::string> rest(lines.begin() + static_cast<std::ptrdiff_t>(i + 1), lines.end());
        DecryptPEMBody(data, rest, Password, ec.End, Comment);
        ImportECPrivateKey(data, params);
        break;
      }
      case TArmour::PublicKey:
        ImportRFC4716PublicKey(data, lines, armour->End, Comment);
        ImportOpenSSLKey(data, true);
        for (TScAsymmetricAlgorithm alg : {aaRSA, aaDSA, aaEC})
          if (!Ready())
            ImportFromASN1(data, alg, true);
        break;
      case TArmour::PrivateKey:
        ImportRFC4716PublicKey(data, lines, armour->End, Comment);
        ImportPKCS8(data);
        break;
      case TArmour::EncryptedPrivateKey:
        ImportRFC4716PublicKey(data, lines, armour->End, Comment);
        ImportEncryptedPKCS8(data, Password);
        break;
      case TArmour::SSH2Private:
        ImportRFC4716PublicKey(data, lines, armour->End, Comment);
        Require(Hooks().ImportIETFPrivateKey)(*this, data, Password);
        break;
      case TArmour::SSH2Public:
        ImportRFC4716PublicKey(data, lines, armour->End, Comment);
        Require(Hooks().ReadSSH2PublicKey)(*this, data);
        break;
      }
    } else {
      TScAsymmetricAlgorithm alg;
      bool publicOnly;
      try {
        if (DetectASN1KeyKind(raw, alg, publicOnly))
          ImportFromASN1(raw, alg, publicOnly);
        if (!Ready())
          ImportPKCS8(raw);
      } catch (const Exception &) {
        // Other forms are tried next.
      }
      if (!Ready()) {
        Stream.SetPosition(start);
        if (StoredItemDecoder)
          StoredItemDecoder(*this, Stream);
        else if (count < 5)
          throw EScError(seWrongDataFormat);
        else
          RaiseBrokenKey();
      }
    }
    guard.Done = true;
  }
  RaiseIfBroken();
  SaveChanges();
}

void TScKey::ImportFromStreamNoComment(TStream &Stream, const std::string &Password) {
  std::string comment;
  ImportFromStream(Stream, Password, comment);
}

void TScKey::ImportFromFile(const std::string &FileName, const std::string &Password, std::string &Comment) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  ImportFromStream(file, Password, Comment);
}

void TScKey::ImportFromFile(const std::string &FileName, const std::string &Password) {
  std::string comment;
  ImportFromFile(FileName, Password, comment);
}

// --- writing ------------------------------------------------------------------------------------------

void TScKey::EncryptPEMBody(TStream &Stream, const std::string &Password, TScSymmetricAlgorithm Cipher,
                            TBytes &Data) {
  const TPEMCipher *name = PEMCipherByAlgorithm(Cipher);
  if (!name)
    throw EScError(seCipherNotSupported);
  WriteLine(Stream, "Proc-Type: 4,ENCRYPTED");
  // PKCS #7 padding: 1 to a whole block of bytes, so every reader can take it off again.
  const size_t bs = static_cast<size_t>(CipherFactory::GetCipherBlockSize(Cipher));
  const size_t pad = bs - Data.Length() % bs;
  TBytes padded(Data.Length() + pad);
  if (!Data.empty())
    std::memcpy(padded.data(), Data.data(), Data.Length());
  std::memset(padded.data() + Data.Length(), static_cast<int>(pad), pad);
  SecureZero(Data);
  if (!ScRandomGenerator)
    keyinternal::RaiseInternalError();
  TBytes iv(bs);
  KeyMaterialRandom()->RandomRange(iv, 0, static_cast<int>(bs));
  WriteLine(Stream, std::string("DEK-Info: ") + name->Name + "," + BytesToHex(iv));
  WriteLine(Stream, "");
  PEMCipher(Cipher, Password, iv)->EncryptInPlace(padded.data(), static_cast<int>(padded.Length()));
  Data = padded;
}

void TScKey::ExportToStream(TStream &Stream, bool PublicKeyOnly, const std::string &Password,
                            TScSymmetricAlgorithm Cipher, TScKeyFormat KeyFormat,
                            const std::string &Comment) {
  if (!Ready())
    throw EScError(seKeyNotReady);
  if (!PublicKeyOnly && !GetIsPrivate())
    throw EScError(seKeyNotPrivate);
  if (PublicKeyOnly && KeyFormat != kfDefault && KeyFormat != kfIETF && KeyFormat != kfPKCS1)
    throw EScError(seNotCompatibleFormatWithPublicKeyOnly);
  if (PublicKeyOnly && !Password.empty())
    throw EScError(seNotCompatibleFormatWithPassphrase);
  if (!Password.empty() && (KeyFormat == kfDER || KeyFormat == kfPKCS8))
    throw EScError(seNotCompatibleFormatWithPassphrase);
  if (!Comment.empty() && !PublicKeyOnly && KeyFormat != kfIETF)
    throw EScError(seNotCompatibleFormatWithComment);
  if (KeyFormat == kfIETF && !PublicKeyOnly && FAlgorithm == aaEC)
    throw EScError(seNotCompatibleFormatWithECKey);
  if (KeyFormat == kfIETF && !PublicKeyOnly && !Password.empty() && Cipher != saTripleDES_cbc)
    throw EScError(seCipherNotSupported);
  const auto *curve25519 =
      FAlgorithm == aaEC ? dynamic_cast<TScECCryptographyX25519 *>(FECData.ECCryptography.get()) : nullptr;
  const bool is25519 = curve25519 != nullptr;
  // X25519 keys have no SSH form (the SSH type of the curve is Ed25519): their private keys are
  // written as PKCS #8, their public keys as SubjectPublicKeyInfo.
  const bool isX25519 = is25519 && curve25519->Kind == phPure;
  if (isX25519 && PublicKeyOnly && KeyFormat == kfIETF)
    throw EScError(seNotCompatibleFormatWithECKey);
  const bool pemEncrypt =
      !PublicKeyOnly && !Password.empty() && !is25519 && (KeyFormat == kfDefault || KeyFormat == kfPKCS1);
  if (pemEncrypt && !PEMCipherByAlgorithm(Cipher))
    throw EScError(seCipherNotSupported);

  TBytes data;
  keyinternal::TWipeOnExit wipe{data};
  std::string label;
  if (KeyFormat == kfDefault && PublicKeyOnly && !isX25519) {
    TBytes blob;
    GetSSH2PublicKey(blob);
    // The line carries its own end of line.
    const std::string line = Require(Hooks().ExportOpenSSHPublicKeyLine)(blob, Comment);
    Stream.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    return;
  }
  switch (KeyFormat) {
  case kfDefault:
  case kfPKCS1:
    if (PublicKeyOnly) {
      ExportToASN1(data, true);
      label = FAlgorithm == aaRSA ? "RSA PUBLIC KEY" : FAlgorithm == aaDSA ? "DSA PUBLIC KEY" : "PUBLIC KEY";
    } else {
      ExportToASN1(data, false, Password, Cipher);
      label = FAlgorithm == aaRSA   ? "RSA PRIVATE KEY"
              : FAlgorithm == aaDSA ? "DSA PRIVATE KEY"
              : isX25519            ? (Password.empty() ? "PRIVATE KEY" : "ENCRYPTED PRIVATE KEY")
              : is25519             ? "OPENSSH PRIVATE KEY"
                                    : "EC PRIVATE KEY";
    }
    break;
  case kfDER:
    ExportPKCS8(data);
    Stream.WriteBuffer(data.data(), static_cast<int64_t>(data.Length()));
    return;
  case kfPKCS8:
    ExportPKCS8(data);
    label = "PRIVATE KEY";
    break;
  case kfPKCS8enc:
    ExportEncryptedPKCS8(data, Password, Cipher);
    label = "ENCRYPTED PRIVATE KEY";
    break;
  case kfIETF:
    if (PublicKeyOnly)
      GetSSH2PublicKey(data);
    else
      data = Require(Hooks().ExportIETFPrivateKey)(*this, Password);
    break;
  default:
    throw EScError(seWrongDataFormat);
  }
  const bool ssh2 = KeyFormat == kfIETF;
  const TArmourLabel &ssh2Armour = ArmourOf(PublicKeyOnly ? TArmour::SSH2Public : TArmour::SSH2Private);
  WriteLine(Stream, ssh2 ? std::string(ssh2Armour.Begin) : "-----BEGIN " + label + "-----");
  if (pemEncrypt)
    EncryptPEMBody(Stream, Password, Cipher, data);
  const int32_t lineLength = ssh2 && !PublicKeyOnly ? 70 : 64;
  if (!Comment.empty())
    WriteWrappedText(Stream, BytesOf("Comment: " + Comment), lineLength, true);
  WriteWrappedText(Stream, TBase64::Encode(data), lineLength, false);
  WriteLine(Stream, ssh2 ? std::string(ssh2Armour.End) : "-----END " + label + "-----");
}

void TScKey::ExportToFile(const std::string &FileName, bool PublicKeyOnly, const std::string &Password,
                          TScSymmetricAlgorithm Cipher, TScKeyFormat KeyFormat, const std::string &Comment) {
  // The whole text is made first, so refused arguments leave an existing file as it was; it then goes
  // to a new file in the same folder that replaces the old one by a rename. A file that holds a
  // private key is readable by its owner only, whatever the file it replaces allowed.
  TMemoryStream text;
  ExportToStream(text, PublicKeyOnly, Password, Cipher, KeyFormat, Comment);
  struct TWipeText {
    TMemoryStream &Stream;
    ~TWipeText() {
      if (Stream.Size() > 0)
        SecureZero(Stream.Memory(), static_cast<size_t>(Stream.Size()));
    }
  } wipe{text};
  // ".<name>.<random>.tmp" beside the target, so the rename stays within one file system.
  const size_t cut = FileName.rfind('/') == std::string::npos ? 0 : FileName.rfind('/') + 1;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    TBytes tag(8);
    KeyMaterialRandom()->RandomRange(tag, 0, 8);
    temp = FileName.substr(0, cut) + "." + FileName.substr(cut) + "." + BytesToHex(tag) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PublicKeyOnly ? 0666 : 0600);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0)
    throw EFCreateError(Format("Cannot create file \"%s\". %s", {FileName, SysErrorMessage(errno)}));
  const auto *bytes = static_cast<const uint8_t *>(text.Memory());
  int64_t done = 0;
  int error = 0;
  while (done < text.Size() && error == 0) {
    const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(text.Size() - done));
    if (n < 0 && errno != EINTR)
      error = errno;
    else if (n > 0)
      done += n;
  }
  if (error == 0 && ::fsync(fd) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0 && ::rename(temp.c_str(), FileName.c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    throw EFCreateError(Format("Cannot create file \"%s\". %s", {FileName, SysErrorMessage(error)}));
  }
}

} // namespace bigcommerce
