// Decoders and texts of the key and constraint extensions.
#include "certs/key_extensions.h"

#include <cstdint>

#include "rtl/strings.h"

namespace bigcommerce {

void TScCertBasicConstraintsExtension::Decode(const TBytes &Data) {
  TScASN1Compiler c;
  const bool old = OId->Value() == "2.5.29.10";
  ParseOrRaise(c, old ? asn1_BASIC_CONSTRAINTS_EXTENSION_DESC : asn1_BASIC_CONSTRAINTS2_EXTENSION_DESC, Data);
  bool ca = false;
  if (old) {
    TScLexemInfo *t = ElementOf(c, "SubjectType");
    if (!t->IsNull()) {
      const TBytes bits = t->AsBytes();
      // CA is the top bit of SubjectType's first byte, so a first byte of 0x80 gives CA, and an
      // empty bit string gives an end entity.
      ca = !bits.empty() && (bits[0] & 0x80);
    }
  } else {
    TScLexemInfo *t = ElementOf(c, "CA");
    ca = !t->IsNull() && t->AsBoolean();
  }
  TScLexemInfo *len = ElementOf(c, "Len");
  const bool has = !len->IsNull();
  int32_t pathLen = 0;
  if (has) {
    // INTEGER (0..MAX): a value past 32 bits stays as large as it can, and a negative one (which no
    // CA may write) keeps its sign so that the chain check refuses it.
    const uint64_t magnitude = static_cast<uint64_t>(len->AsInteger());
    const TBytes contents = len->AsBytes();
    // For example, contents 03 give 3, contents 01 00 00 00 00 give 4294967296, which is capped at
    // 2147483647, and contents FF give -1, as does any content with its top bit set.
    if (!contents.empty() && (contents[0] & 0x80))
      pathLen = -1;
    else
      pathLen = magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
  }
  // The fields are set only after all elements were read, so a failure midway leaves the previous
  // values.
  CA = ca;
  HasPathLenConstraint = has;
  PathLenConstraint = pathLen;
}

std::string TScCertBasicConstraintsExtension::GetText() const {
  // The text reads, for example, Subject Type=CA; Path Length Constraint=0, or None when the
  // constraint is absent.
  return std::string("Subject Type=") + (CA ? "CA" : "End Entity") + "; Path Length Constraint=" +
         (HasPathLenConstraint ? std::to_string(PathLenConstraint) : std::string("None"));
}

const char *TScCertKeyUsageExtension::FlagText(TScKeyUsageFlag F) {
  static const char *const Texts[] = {"Digital Signature", "Non-Repudiation", "Key Encipherment",
                                      "Data Encipherment", "Key Agreement",   "Certificate Signing",
                                      "CRL Signing",       "Encipher Only",   "Decipher Only"};
  // F indexes a nine-entry table, so it must lie between 0 and 8.
  return Texts[F];
}

void TScCertKeyUsageExtension::Decode(const TBytes &Data) {
  KeyUsageFlags = 0;
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_KEY_USAGE_EXTENSION_DESC, Data);
  const TBytes bits = ElementOf(c, "Data")->AsBytes();
  TScKeyUsageFlags f = 0;
  // Flag bit i is the i-th bit of the first byte counted from the top, so a first byte of 0xA0
  // sets bits 0 and 2, giving flags 5.
  if (!bits.empty())
    for (int i = 0; i < 8; ++i)
      if (bits[0] & (0x80 >> i))
        f |= static_cast<TScKeyUsageFlags>(1u << i);
  // The ninth bit, the top bit of the second byte, maps to kfDecipherOnly, and later bits are
  // ignored.
  if (bits.size() >= 2 && (bits[1] & 0x80))
    f |= static_cast<TScKeyUsageFlags>(1u << kfDecipherOnly);
  KeyUsageFlags = f;
}

std::string TScCertKeyUsageExtension::GetText() const {
  std::string s;
  // The names are joined with commas in flag order, and the text is empty when no flag is set.
  for (int i = kfDigitalSignature; i <= kfDecipherOnly; ++i)
    if (HasFlag(KeyUsageFlags, static_cast<TScKeyUsageFlag>(i))) {
      if (!s.empty())
        s += ", ";
      s += FlagText(static_cast<TScKeyUsageFlag>(i));
    }
  return s;
}

void TScCertExtendedKeyUsageExtension::Decode(const TBytes &Data) {
  if (!KeyPurposes)
    KeyPurposes = std::make_unique<TScOIds>();
  // The list is cleared before parsing, so purposes from an earlier Decode never remain.
  KeyPurposes->Clear();
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_EXTENDED_KEY_USAGE_EXTENSION_DESC, Data);
  TScLexemInfo *rows = c.GetRoot();
  for (int i = 0; i < rows->GetCount(); ++i)
    KeyPurposes->Add(std::make_unique<TScOId>(RowElement(rows->GetItem(i), "ID")->AsOID()));
}

std::string TScCertExtendedKeyUsageExtension::GetText() const {
  if (!KeyPurposes)
    return std::string();
  std::string s;
  for (auto &o : *KeyPurposes) {
    if (!s.empty())
      s += ", ";
    // Each purpose appears as its friendly name followed by its dotted OID in parentheses.
    s += o->GetFriendlyName() + " (" + o->Value() + ")";
  }
  return s;
}

void TScCertSubjectKeyIdExtension::Decode(const TBytes &Data) {
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_SUBJECT_KEY_ID_EXTENSION_DESC, Data);
  // The identifier is stored as lower-case hex, so bytes 0A FF give 0aff.
  KeyIdentifier = LowerHex(ElementOf(c, "Data")->AsBytes());
}

void TScCertAuthorityKeyIdExtension::Decode(const TBytes &Data) {
  if (!AuthorityCertIssuer)
    AuthorityCertIssuer = std::make_unique<TScGeneralNames>();
  AuthorityCertIssuer->Clear();
  TScASN1Compiler c;
  const bool current = OId->Value() == "2.5.29.35";
  ParseOrRaise(c, current ? asn1_AUTHORITY_KEY_ID_EXTENSION_DESC : asn1_AUTHORITY_KEY_ID_EXTENSION_DESC2,
               Data);
  TScLexemInfo *id = ElementOf(c, "KeyID");
  // An absent key ID or serial number is kept as an empty string.
  KeyIdentifier = id->IsNull() ? std::string() : LowerHex(id->AsBytes());
  TScLexemInfo *serial = ElementOf(c, "SerialNumber");
  AuthorityCertSerialNumber = serial->IsNull() ? std::string() : serial->AsString();
  TScLexemInfo *issuer = ElementOf(c, "Issuer");
  if (current) {
    AuthorityCertIssuer->ReadLexem(issuer);
  } else if (!issuer->IsNull()) {
    for (int i = 0; i < issuer->GetCount(); ++i) {
      TScGeneralName *g = AuthorityCertIssuer->Add(std::make_unique<TScGeneralName>());
      // Each entry becomes a general name holding only a directory name, with Value set to that
      // name's text.
      g->DirectoryName.ReadLexem(issuer->GetItem(i)->FindLexem("DirectoryName"));
      g->Value = g->DirectoryName.GetText();
    }
  }
}

std::string TScCertAuthorityKeyIdExtension::GetText() const {
  if (!AuthorityCertIssuer)
    return std::string();
  std::string s = "KeyID=" + KeyIdentifier;
  // KeyID= is always written, even when empty, while the issuer and serial parts appear only when
  // present.
  if (AuthorityCertIssuer->GetCount() > 0)
    s += "; \r\nCertificate Issuer: \r\n" + AuthorityCertIssuer->GetText();
  if (!AuthorityCertSerialNumber.empty())
    s += "; \r\nCertificate SerialNumber=" + AuthorityCertSerialNumber;
  return s;
}

} // namespace bigcommerce
