// Object identifier names, TScOId, algorithm identifiers and the RSA-PSS / RSAES-OAEP parameters.
#include <gtest/gtest.h>

#include "pki/algorithm_identifier.h"
#include "pki/asn1_compiler.h"
#include "pki/oid_names.h"
#include "pki/tests/pki_test_util.h"

using namespace bigcommerce;
using namespace bigcommerce::pkitest;

namespace {} // namespace

TEST(OidNames, TableAndLookups) {
  for (size_t i = 1; i < OIDNameCount; ++i)
    EXPECT_LT(std::string(OIDNames[i - 1].OID), std::string(OIDNames[i].OID)) << OIDNames[i].OID;
  EXPECT_EQ(OIDToName("2.5.4.3"), "CN");
  EXPECT_EQ(OIDToName("2.5.29.19"), "Basic Constraints");
  // Lookup by OID needs an exact match: a trailing space or an unlisted OID gives an empty name.
  EXPECT_EQ(OIDToName("2.5.4.3 "), "");
  EXPECT_EQ(OIDToName("1.2.3.4.5.6.7"), "");
  // Lookup by name ignores case.
  EXPECT_EQ(NameToOID("cn"), "2.5.4.3");
  EXPECT_EQ(NameToOID("RSA"), "1.2.840.113549.1.1.1");
  EXPECT_EQ(NameToOID("Basic Constraints"), "2.5.29.10");
  EXPECT_EQ(NameToOID(""), "");
  EXPECT_EQ(OIDToName("1.2.840.113549.1.9.1"), "E");
  EXPECT_EQ(OIDToName("0.9.2342.19200300.100.1.25"), "DC");
}

TEST(ObjectIdentifier, ValuesNamesEventsAndLock) {
  TScOId cn("2.5.4.3");
  EXPECT_EQ(cn.FriendlyName(), "CN");
  TScOId unknown("1.2.3.4.5.6.7");
  EXPECT_EQ(unknown.FriendlyName(), "");
  // GetFriendlyName falls back to the dotted value when no name is known, while FriendlyName stays
  // empty.
  EXPECT_EQ(unknown.GetFriendlyName(), "1.2.3.4.5.6.7");
  TScOId byName;
  byName.SetFriendlyName("CN");
  EXPECT_EQ(byName.Value(), "2.5.4.3");
  // An unknown name leaves the value as it was but is still stored as the friendly name.
  byName.SetFriendlyName("No Such Name");
  EXPECT_EQ(byName.Value(), "2.5.4.3");
  EXPECT_EQ(byName.FriendlyName(), "No Such Name");

  int changing = 0, changed = 0;
  TScOId o;
  o.OnChanging = [&](TObject *) { ++changing; };
  o.OnChanged = [&](TObject *) { ++changed; };
  o.SetValue("2.5.4.6");
  // Setting the value it already holds fires neither event, so each count stays at 1.
  o.SetValue("2.5.4.6");
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  o.Assign(&cn);
  EXPECT_EQ(changed, 2);
  // Self-assignment fires no change event.
  o.Assign(&o);
  EXPECT_EQ(changed, 2);
  o.SetReadOnly(true);
  EXPECT_EQ(ErrorOf([&] { o.SetValue("2.5.4.3"); }), seChangingReadOnlyObject);
  TScOId plain;
  // Assigning from null or from an object of another class raises seAssignError.
  EXPECT_EQ(ErrorOf([&] { plain.Assign(nullptr); }), seAssignError);
  TScASN1AlgorithmIdentifier alg;
  EXPECT_EQ(ErrorOf([&] { plain.Assign(&alg); }), seAssignError);
}

TEST(AlgorithmIdentifier, ReadFromCertificates) {
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseBytes(asn1_CERTIFICATE_DESC, OpensslFile("ca.der")));
  TScSignatureAlgorithmIdentifier sig;
  sig.ReadLexem(*c.GetValueByName("SignatureAlgorithm"));
  EXPECT_EQ(sig.Algorithm().Value(), "1.2.840.113549.1.1.11");
  EXPECT_EQ(sig.Algorithm().FriendlyName(), "sha256RSA");
  // Parameters are the raw DER of the parameters field, here an ASN.1 NULL.
  EXPECT_EQ(ToHex(sig.Parameters()), "0500");
  EXPECT_EQ(sig.HashAlgorithm(), haSHA2_256);
  EXPECT_EQ(sig.Padding(), TScPaddingMode::pmPKCS1);
  auto clone = sig.Clone();
  // Clone creates the base identifier class, not the signature subclass, but copies the algorithm.
  EXPECT_EQ(std::string(clone->ClassName()), "TScASN1AlgorithmIdentifier");
  EXPECT_EQ(static_cast<TScASN1AlgorithmIdentifier &>(*clone).Algorithm().Value(), "1.2.840.113549.1.1.11");

  TScASN1Compiler e;
  ASSERT_TRUE(e.ParseBytes(asn1_CERTIFICATE_DESC, OpensslFile("srv.der")));
  TScASN1AlgorithmIdentifier spki;
  // Item 0 of SubjectPublicKeyInfo is its algorithm identifier; for an EC key the parameters are
  // the named curve OID.
  spki.ReadLexem(*static_cast<TScComplexLexemInfo *>(e.GetValueByName("SubjectPublicKeyInfo"))->Items[0]);
  EXPECT_EQ(spki.Algorithm().Value(), "1.2.840.10045.2.1");
  EXPECT_EQ(ToHex(spki.Parameters()), "06082A8648CE3D030107");

  // rsaEncryption is no signature algorithm: stored, then refused
  TScSignatureAlgorithmIdentifier rsa;
  // The OID is stored before the hash lookup fails, so the value is rsaEncryption with no hash.
  EXPECT_EQ(ErrorOf([&] { rsa.SetRSAEncryption(); }), seUnknownHashAlgorithm);
  EXPECT_EQ(rsa.Algorithm().Value(), "1.2.840.113549.1.1.1");
  EXPECT_EQ(rsa.HashAlgorithm(), haNone);
  TScASN1AlgorithmIdentifier locked;
  locked.SetReadOnly(true);
  EXPECT_EQ(ErrorOf([&] { locked.Clear(); }), seChangingReadOnlyObject);
  // Reading into a read-only identifier still succeeds here and keeps the flag, which carries to
  // its inner OID too.
  locked.ReadLexem(*c.GetValueByName("SignatureAlgorithm"));
  EXPECT_TRUE(locked.ReadOnly());
  EXPECT_TRUE(locked.Algorithm().ReadOnly());
}

// PSS parameters of a certificate openssl signed with RSASSA-PSS (SHA-256, MGF1-SHA-256, salt 32).
TEST(RsaParams, PssAgainstOpenssl) {
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseBytes(asn1_CERTIFICATE_DESC, OpensslFile("pss.der")));
  TScSignatureAlgorithmIdentifier sig;
  sig.ReadLexem(*c.GetValueByName("SignatureAlgorithm"));
  EXPECT_EQ(sig.Padding(), TScPaddingMode::pmPSS);
  EXPECT_EQ(sig.HashAlgorithm(), haSHA1);
  EXPECT_EQ(sig.PSSParams().HashAlgorithm, haSHA2_256);
  EXPECT_EQ(sig.PSSParams().MGFHashAlgorithm, haSHA2_256);
  EXPECT_EQ(sig.PSSParams().SaltLength, 32);
  EXPECT_EQ(sig.PSSParams().TrailerField, 0);
  // written back without the NULL parameters openssl puts into the inner identifiers
  TBytes mine = sig.PSSParams().Encode();
  EXPECT_EQ(ToHex(mine),
            "3030A00D300B0609608648016503040201A11A301806092A864886F70D010108300B0609608648016503040201"
            "A203020120");
  TScPSSParams back;
  // Decoding the library's own encoding gives back the same hash, MGF hash and salt length.
  back.Decode(mine);
  EXPECT_EQ(back.HashAlgorithm, haSHA2_256);
  EXPECT_EQ(back.MGFHashAlgorithm, haSHA2_256);
  EXPECT_EQ(back.SaltLength, 32);
}

TEST(RsaParams, DefaultsAndErrors) {
  TScPSSParams p;
  EXPECT_EQ(ToHex(p.Encode()), "3000");
  // An empty SEQUENCE gives the defaults: SHA-1 and a 20-byte salt.
  p.Decode(Hex("3000"));
  EXPECT_EQ(p.HashAlgorithm, haSHA1);
  EXPECT_EQ(p.SaltLength, 20);
  p.TrailerField = 1;
  // A trailer field of 1 is written as an explicit field inside the sequence.
  EXPECT_EQ(ToHex(p.Encode()), "3005A303020101");
  // Empty input and a value that is not a SEQUENCE raise different errors.
  EXPECT_EQ(ErrorOf([&] { p.Decode(TBytes()); }), seInvalidInputArgs);
  EXPECT_EQ(ErrorOf([&] { p.Decode(Hex("0500")); }), seWrongDataFormat);
  // a mask generation function other than MGF1
  EXPECT_EQ(ErrorOf([&] { p.Decode(Hex("300DA10B300906072A864886F70D01")); }), seUnknownMGFId);

  TScOAEPParams o;
  // With the default hash the label hash is 20 bytes long.
  EXPECT_EQ(o.GetLabelHash().size(), 20u);
  o.SetHashAlgorithm(haSHA2_256);
  // After switching to SHA-256 the label hash is the SHA-256 digest of an empty label.
  EXPECT_EQ(ToHex(o.GetLabelHash()), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  TBytes der = o.Encode();
  TScOAEPParams back;
  back.Decode(der);
  EXPECT_EQ(back.HashAlgorithm(), haSHA2_256);
  EXPECT_EQ(back.GetLabelHash().size(), 32u);
  // The MGF hash is encoded separately from the main hash and survives a round trip on its own.
  o.MGFHashAlgorithm = haSHA2_512;
  back.Decode(o.Encode());
  EXPECT_EQ(back.MGFHashAlgorithm, haSHA2_512);
}
