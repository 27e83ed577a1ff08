// The value tree, the description compiler, the decoder and the builder.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pki/asn1_compiler.h"
#include "pki/tests/asn1_copy_values.h"
#include "pki/tests/pki_test_util.h"

using namespace bigcommerce;
using namespace bigcommerce::pkitest;

namespace {

// Names, types, tags and flags of a tree, depth first.
std::string Shape(const TScLexemInfo &l) {
  // Status and Kind are part of the string, so two trees match only when flags and node kinds
  // agree as well as names, types and tags.
  std::string s = l.Name + ":" + std::to_string(l.DataType()) + ":" + std::to_string(l.Tag) + ":" +
                  std::to_string(l.Status) + ":" + std::to_string(static_cast<int>(l.Kind()));
  // Children follow in braces, each ending in a comma, so the nesting and sibling counts must
  // match too.
  if (l.IsComplex()) {
    s += "{";
    for (auto &c : static_cast<const TScComplexLexemInfo &>(l).Items)
      s += Shape(*c) + ",";
    s += "}";
  }
  return s;
}

// A description that does not match throws, so the test fails instead of comparing an empty
// output.
TBytes RoundTrip(TScASN1Description desc, const TBytes &der) {
  TBytes out;
  if (!asn1test::Rebuild(desc, der, out))
    throw std::runtime_error("no match");
  return out;
}

} // namespace

TEST(Asn1Compiler, AllDescriptionsCompileToEqualTrees) {
  // The cached template of every built-in description must equal a fresh compile of its text,
  // compared by shape string.
  for (size_t i = 0; i < ASN1DescriptionCount; ++i) {
    SCOPED_TRACE(i);
    auto d = static_cast<TScASN1Description>(i);
    EXPECT_NO_THROW(TScASN1Compiler::GetTemplate(d));
    auto again = TScASN1Compiler::CompileText(ASN1DescriptionText(d));
    EXPECT_EQ(Shape(*again), Shape(TScASN1Compiler::GetTemplate(d)));
  }
}

TEST(Asn1Compiler, LanguageRules) {
  // Top-level elements separated by commas become separate root items, while a SEQ groups its
  // children under one item.
  auto two = TScASN1Compiler::CompileText(R"("R" INT, "S" INT)");
  ASSERT_EQ(two->Items.size(), 2u);
  auto seq = TScASN1Compiler::CompileText(R"(SEQ {"R" INT, "S" INT})");
  ASSERT_EQ(seq->Items.size(), 1u);
  EXPECT_EQ(static_cast<TScComplexLexemInfo &>(*seq->Items[0]).Items.size(), 2u);
  struct Case {
    const char *text;
    uint8_t tag;
  } tags[] = {{"[0] IMPLICIT OCTSTR", 0x80},
              {"[0] OCTSTR", 0xA0},
              {"[1] IMPLICIT SET[] {INT}", 0xA1},
              {"ANY", 0xFF},
              {"[2] ANY", 0xA2},
              {"UTCTIME", 0x17}};
  // Expected tags: IMPLICIT [0] on a primitive gives 0x80; an explicit [n] wraps, so it is
  // constructed (0xA0 + n); an untagged ANY carries the 0xFF marker; UTCTIME is universal 0x17.
  for (auto &c : tags)
    EXPECT_EQ(TScASN1Compiler::CompileText(c.text)->Items[0]->Tag, c.tag) << c.text;
  // Each text raises seWrongDataFormat: IMPLICIT on a CHOICE or an ANY (neither has a tag of its
  // own to replace), an unknown type, a SEQ without a body, and unclosed brackets or quotes.
  for (const char *bad : {"[0] IMPLICIT CHOICE {INT, BOOL}", "FOO", "SEQ", "INT [", "\"name INT", "OID(1.2",
                          "SEQ {INT", "[0] IMPLICIT ANY"})
    EXPECT_EQ(ErrorOf([&] { TScASN1Compiler::CompileText(bad); }), seWrongDataFormat) << bad;
  // A comma just before the closing brace is accepted.
  EXPECT_NO_THROW(TScASN1Compiler::CompileText(R"(SEQ {"Seed" OPTIONAL BIT,})"));
  auto simple = TScASN1Compiler::CompileText("CHOICE {UTCTIME, GENTIME}");
  // A CHOICE of simple types only compiles to dtSimpleChoice, with a mask holding one bit per
  // allowed data type; an ANY among the alternatives makes it a full dtChoice.
  EXPECT_EQ(simple->Items[0]->DataType(), dtSimpleChoice);
  EXPECT_EQ(simple->Items[0]->ChoiceTypes, (1u << dtUTCTime) | (1u << dtGeneralizedTime));
  EXPECT_EQ(TScASN1Compiler::CompileText("CHOICE{OCTSTR, IA5STR, ANY}")->Items[0]->DataType(), dtChoice);
  // An OID given its value in the description is preset, so it and the SEQs around it are not null
  // before any value is set.
  auto pre = TScASN1Compiler::CompileText("SEQ {SEQ {OID(1.2.840.113549.1.1.1), NULL}}");
  auto &outer = static_cast<TScComplexLexemInfo &>(*pre->Items[0]);
  EXPECT_FALSE(outer.IsNull());
  EXPECT_FALSE(static_cast<TScComplexLexemInfo &>(*outer.Items[0]).Items[0]->IsNull());
}

TEST(Asn1Compiler, TemplatesCompileOnceAcrossThreads) {
  // A cache of its own, so that no earlier test has compiled the description already; the threads
  // start together so that they race for the first compile.
  TScASN1TemplateCache cache;
  // Each thread records the address it got; equal addresses show that one compiled tree was
  // shared.
  std::vector<const TScRootLexemInfo *> seen(8);
  std::vector<std::thread> threads;
  // Spin barrier: no thread calls Get until all eight have started.
  std::atomic<int> ready{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < 8)
        std::this_thread::yield();
      seen[i] = &cache.Get(asn1_CRL_ISSUING_DISTRIBUTION_POINT_EXTENSION_DESC);
    });
  for (auto &t : threads)
    t.join();
  for (auto *p : seen)
    EXPECT_EQ(p, seen[0]);
  // Eight concurrent first calls led to a single compile.
  EXPECT_EQ(cache.CompileCount(), 1);
  // The private cache holds its own tree, not the one GetTemplate hands out.
  EXPECT_NE(seen[0], &TScASN1Compiler::GetTemplate(asn1_CRL_ISSUING_DISTRIBUTION_POINT_EXTENSION_DESC));
  // A later call returns the cached tree without compiling again.
  EXPECT_EQ(&cache.Get(asn1_CRL_ISSUING_DISTRIBUTION_POINT_EXTENSION_DESC), seen[0]);
  EXPECT_EQ(cache.CompileCount(), 1);
}

TEST(Asn1Tree, NamesChoicesAndArrays) {
  TScASN1Compiler c;
  c.Parse(asn1_CERTIFICATE_DESC);
  // Lookup ignores case and returns the node named as in the description; an unknown name raises
  // seLexemNotFound.
  EXPECT_EQ(c.GetValueByName("issuer")->Name, "Issuer");
  EXPECT_EQ(ErrorOf([&] { c.GetValueByName("Nope"); }), seLexemNotFound);
  TScLexemInfo *issuer = c.GetValueByName("Issuer");
  // SetCount builds rows from the row template, and each row gets its own child nodes rather than
  // shared ones.
  issuer->SetCount(3);
  EXPECT_EQ(issuer->GetCount(), 3);
  EXPECT_NE(static_cast<TScComplexLexemInfo *>(issuer->GetItem(0))->Items[0].get(),
            static_cast<TScComplexLexemInfo *>(issuer->GetItem(1))->Items[0].get());
  issuer->SetCount(1);
  EXPECT_EQ(issuer->GetCount(), 1);
  // Shrinking to zero is allowed; any index then raises seInvalidInputArgs.
  issuer->SetCount(0);
  EXPECT_EQ(issuer->GetCount(), 0);
  EXPECT_EQ(ErrorOf([&] { issuer->GetItem(0); }), seInvalidInputArgs);
  // SetCount on a node that is not an array raises seCannotConvert.
  EXPECT_EQ(ErrorOf([&] { c.GetValueByName("SerialNumber")->SetCount(2); }), seCannotConvert);

  // setting a grandchild clears null up the path only
  TScLexemInfo *alg = c.GetValueByName("SignatureAlgorithm");
  auto &algc = static_cast<TScComplexLexemInfo &>(*alg);
  algc.Items[0]->SetAsOID("1.2.840.113549.1.1.11");
  EXPECT_FALSE(alg->IsNull());
  EXPECT_FALSE(c.GetRoot()->IsNull());
  EXPECT_TRUE(algc.Items[1]->IsNull());
  EXPECT_TRUE(c.GetValueByName("SignatureValue")->IsNull());

  TScASN1Compiler any;
  any.Parse(asn1_ATTR_AND_VALUE_DESC);
  TScLexemInfo *v = any.GetValueByName("AttrValue");
  // An ANY node's type can be set once; changing it afterwards raises seDataTypeIsSet.
  v->SetDataType(dtSequence);
  EXPECT_EQ(ErrorOf([&] { v->SetDataType(dtSet); }), seDataTypeIsSet);
  EXPECT_EQ(ErrorOf([&] { v->SetPreDefinedLength(-1); }), seInvalidInputArgs);

  TScASN1Compiler si;
  si.Parse(asn1_SIGNER_INFO_DESC);
  TScLexemInfo *sid = si.GetValueByName("Sid");
  EXPECT_EQ(sid->DataType(), dtChoice);
  // Selection ignores case; afterwards a lookup of the CHOICE's name returns the chosen
  // alternative, under its own name.
  sid->SelectChoice("subjectkeyidentifier");
  EXPECT_EQ(si.GetValueByName("Sid")->Name, "SubjectKeyIdentifier");
  // An alternative the CHOICE does not have raises seInvalidInputArgs.
  EXPECT_EQ(ErrorOf([&] { sid->SelectChoice("Other"); }), seInvalidInputArgs);
}

TEST(Asn1Decode, CertificateFieldsAndOffsets) {
  TBytes der = OpensslFile("srv.der");
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseBytes(asn1_CERTIFICATE_DESC, der));
  TScLexemInfo *version = c.GetValueByName("Version");
  // Version is [0] EXPLICIT INTEGER: HeaderLength 4 spans A0 03 02 01, Length 1 counts only the
  // inner contents, and Offset points at the outer A0 tag.
  EXPECT_EQ(version->AsInteger(), 2);
  EXPECT_EQ(version->HeaderLength, 4);
  EXPECT_EQ(version->Length, 1);
  EXPECT_EQ(der[version->Offset], 0xA0);
  // AsString of an INTEGER is its content bytes in upper-case hex, with the leading 00 kept.
  EXPECT_EQ(c.GetValueByName("SerialNumber")->AsString(), "00FF1234");
  EXPECT_EQ(c.GetValueByName("Subject")->GetCount(), 4);
  EXPECT_EQ(c.GetValueByName("NotBefore")->DataType(), dtUTCTime);
  TScLexemInfo *tbs = c.GetValueByName("TBSCertificate");
  TScStreamInfo info = tbs->GetValueStreamInfo();
  // Position is where the contents begin: 4 bytes of certificate header (30 82 plus two length
  // bytes) and 4 of TBS header give 8.
  EXPECT_EQ(info.Position, 8);
  // EncodedData is the header followed by the contents.
  EXPECT_EQ(tbs->EncodedData().size(), static_cast<size_t>(tbs->HeaderLength + tbs->Length));
  EXPECT_GT(c.GetValueByName("Extensions")->GetCount(), 0);
}

// A shared parse reads the caller's bytes, against a built-in description or a template of the
// caller's: the same elements at the same places as a parse of a copy; a mismatch answers false.
TEST(Asn1Decode, SharedBytesAgainstOwnTemplates) {
  const TBytes der = OpensslFile("srv.der");
  TScASN1Compiler copy, shared;
  ASSERT_TRUE(copy.ParseBytes(asn1_CERTIFICATE_DESC, der));
  ASSERT_TRUE(shared.ParseShared(asn1_CERTIFICATE_DESC, der));
  // Each element read in place equals the copying parse's element, byte for byte.
  for (const char *name : {"SerialNumber", "Issuer", "Subject", "SubjectPublicKeyInfo", "Extensions"})
    EXPECT_EQ(StringOf(shared.GetValueByName(name)->EncodedData()),
              StringOf(copy.GetValueByName(name)->EncodedData()))
        << name;
  // Elements taken whole: one node each, at the offsets of the full parse.
  auto whole = TScASN1Compiler::CompileText(R"(SEQ {"Tbs" ANY, "Algorithm" ANY, "Value" BIT})");
  TScASN1Compiler outline;
  ASSERT_TRUE(outline.ParseShared(*whole, der));
  // An ANY takes its type from the tag it meets but gets no child nodes; it keeps the whole
  // SEQUENCE as one node.
  TScLexemInfo *tbs = outline.GetValueByName("Tbs");
  EXPECT_EQ(tbs->DataType(), dtSequence);
  EXPECT_FALSE(tbs->IsComplex() && static_cast<TScComplexLexemInfo *>(tbs)->IsDynamic);
  EXPECT_EQ(tbs->Offset, copy.GetValueByName("TBSCertificate")->Offset);
  EXPECT_EQ(StringOf(tbs->EncodedData()), StringOf(copy.GetValueByName("TBSCertificate")->EncodedData()));
  // With one element fewer, Value meets the algorithm SEQUENCE where a BIT STRING is required, and
  // ParseShared answers false instead of raising.
  auto wrong = TScASN1Compiler::CompileText(R"(SEQ {"Tbs" ANY, "Value" BIT})");
  EXPECT_FALSE(TScASN1Compiler().ParseShared(*wrong, der));
}

TEST(Asn1Decode, ChoicesOptionalsAndAny) {
  // SignerInfo whose Sid is [0] IMPLICIT OCTET STRING
  std::string sidHex = "80140102030405060708090A0B0C0D0E0F1011121314";
  // Version 1, a [0] IMPLICIT 20-byte key identifier, two AlgorithmIdentifiers and an empty OCTET
  // STRING signature. The 4A placeholder is then replaced by the real content length: total size
  // minus the three header bytes 30 81 nn.
  TBytes si = Hex("3081" + std::string("4A") + "020103" + sidHex + "300B0609608648016503040201" +
                  "300B06092A864886F70D01010B" + "0400");
  // fix the outer length
  si[2] = static_cast<uint8_t>(si.size() - 3);
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseBytes(asn1_SIGNER_INFO_DESC, si));
  TScLexemInfo *sid = c.GetValueByName("Sid");
  EXPECT_EQ(sid->Name, "SubjectKeyIdentifier");
  // The CHOICE records alternative 1, the [0] key identifier; AsBytes gives only its contents.
  EXPECT_EQ(static_cast<TScComplexLexemInfo *>(sid->Parent)->ChoiceIndex, 1);
  EXPECT_EQ(ToHex(sid->AsBytes()), "0102030405060708090A0B0C0D0E0F1011121314");

  // an AlgorithmIdentifier without parameters, with a trailing extra element
  TScASN1Compiler p;
  // The AlgorithmIdentifier holds just its OID, then a one-byte BIT STRING and an extra trailing
  // NULL; the absent Parameters stay null and the extra element is tolerated.
  ASSERT_TRUE(p.ParseBytes(asn1_EC_PUBLIC_KEY_DESC, Hex("300E 3009 0607 2A8648CE3D0201 0301 00 0500")));
  EXPECT_TRUE(p.GetValueByName("Parameters")->IsNull());
  // an explicitly tagged ANY keeps the element inside the tag as its contents
  TScASN1Compiler pfx;
  ASSERT_TRUE(pfx.ParseBytes(asn1_SAFE_BAG_VALUE_DESC, Hex("300F 0603 2A0304 A008 1606 616263646566")));
  TScASN1Compiler ava;
  // An ANY takes its data type from the tag it reads: 0C gives UTF8String.
  ASSERT_TRUE(ava.ParseBytes(asn1_ATTR_AND_VALUE_DESC, Hex("0603550403 0C03 414243")));
  EXPECT_EQ(ava.GetValueByName("AttrValue")->DataType(), dtUTF8String);
  EXPECT_EQ(ava.GetValueByName("AttrValue")->AsString(), "ABC");
  TScASN1Compiler tagged;
  ASSERT_TRUE(tagged.ParseBytes(asn1_PFX_DESC, Hex("3014 020103 300F 0603 2A0304 A008 0C06 616263646566")));
  TScLexemInfo *content = tagged.GetValueByName("Content");
  EXPECT_EQ(content->DataType(), dtPrintableString);
  // For an explicitly tagged ANY, AsBytes is the whole inner element, header 0C06 included, not
  // just its contents.
  EXPECT_EQ(ToHex(content->AsBytes()), "0C06616263646566");
}

TEST(Asn1Decode, LeftoverContentsAndTaggedAny) {
  struct Case {
    const char *what;
    TScASN1Description desc;
    const char *hex;
    bool match;
  } cases[] = {
      // an element no optional child takes is not dropped: the SEQUENCE does not match
      {"INTEGER in an AuthorityKeyIdentifier", asn1_AUTHORITY_KEY_ID_EXTENSION_DESC, "3003 020100", false},
      {"key id then an unknown element", asn1_AUTHORITY_KEY_ID_EXTENSION_DESC, "3007 800101 0C02 6162",
       false},
      {"AuthorityKeyIdentifier with key id", asn1_AUTHORITY_KEY_ID_EXTENSION_DESC, "3003 800101", true},
      {"empty AuthorityKeyIdentifier", asn1_AUTHORITY_KEY_ID_EXTENSION_DESC, "3000", true},
      // elements after every described one are still allowed
      {"trailing element after the described ones", asn1_EC_PUBLIC_KEY_DESC,
       "300E 3009 0607 2A8648CE3D0201 0301 00 0500", true},
      // [n] ANY takes only an element tagged [n]
      {"EDIPartyName with partyName only", asn1_ALTERNATIVE_NAME_EXTENSION_DESC, "3009 A507 A105 0C03 616263",
       true},
      {"EDIPartyName with both", asn1_ALTERNATIVE_NAME_EXTENSION_DESC,
       "300E A50C A003 0C01 78 A105 0C03 616263", true},
      {"EDIPartyName with a wrong tag", asn1_ALTERNATIVE_NAME_EXTENSION_DESC, "3009 A507 A205 0C03 616263",
       false},
  };
  // Each case checks only whether the parse matches; a mismatch answers false rather than raising.
  for (const auto &c : cases) {
    TScASN1Compiler comp;
    EXPECT_EQ(comp.ParseBytes(c.desc, Hex(c.hex)), c.match) << c.what;
  }
  // An indefinite-length empty array reads as the definite one, and builds to it.
  TBytes rebuilt;
  // 30 80 00 00 is an indefinite-length SEQUENCE closed at once by the end-of-contents octets; it
  // rebuilds in the definite form 30 00.
  ASSERT_TRUE(asn1test::Rebuild(asn1_AUTHORITY_INFO_ACCESS_EXTENSION_DESC, Hex("3080 0000"), rebuilt));
  EXPECT_EQ(ToHex(rebuilt), "3000");
  TScASN1Compiler edi;
  ASSERT_TRUE(edi.ParseBytes(asn1_ALTERNATIVE_NAME_EXTENSION_DESC, Hex("3009 A507 A105 0C03 616263")));
  TScLexemInfo *row = edi.GetRoot()->GetItem(0);
  // The EDIPartyName has no [0] nameAssigner, so that node stays null, while PartyName holds the
  // inner UTF8String with its header.
  EXPECT_TRUE(row->GetValueByName("NameAssigner")->IsNull());
  EXPECT_EQ(ToHex(row->GetValueByName("PartyName")->AsBytes()), "0C03616263");
}

// A BIT STRING holding a structure is written with its unused-bits octet, as openssl writes it.
TEST(Asn1Build, BitStringAroundAStructure) {
  TBytes der = OpensslFile("rsapub.der");
  TScASN1Compiler in;
  ASSERT_TRUE(in.ParseBytes(asn1_RSA_PUBLIC_KEY_OPENSSL_DESC2, der));
  TScASN1Compiler out;
  out.Parse(asn1_RSA_PUBLIC_KEY_OPENSSL_DESC2);
  // Only the modulus and exponent are copied; the algorithm identifier and the BIT STRING wrapping
  // come from the description, and the result must equal openssl's file.
  out.GetValueByName("PubMod")->SetAsBytes(in.GetValueByName("PubMod")->AsBytes());
  out.GetValueByName("PubExp")->SetAsBytes(in.GetValueByName("PubExp")->AsBytes());
  TBytes built = out.Build();
  EXPECT_EQ(ToHex(built), ToHex(der));
  TScASN1Compiler back;
  ASSERT_TRUE(back.ParseBytes(asn1_RSA_PUBLIC_KEY_OPENSSL_DESC2, built));
  EXPECT_EQ(ToHex(back.GetValueByName("PubExp")->AsBytes()), "010001");
}

TEST(Asn1Decode, PredefinedOidsRejectOtherKeys) {
  TScASN1Compiler c;
  // The description fixes the key algorithm OID, so a PKCS #8 key with another OID does not match.
  // One compiler object is reused across the parses.
  EXPECT_TRUE(c.ParseBytes(asn1_RSA_PKCS8_KEY_DESC, OpensslFile("rsa8.der")));
  EXPECT_FALSE(c.ParseBytes(asn1_RSA_PKCS8_KEY_DESC, OpensslFile("ec8.der")));
  EXPECT_TRUE(c.ParseBytes(asn1_EC_PKCS8_KEY_DESC, OpensslFile("ec8.der")));
  auto *alg = static_cast<TScComplexLexemInfo *>(c.GetValueByName("PrivateKeyAlgorithm"));
  // Items[1] of the key algorithm identifier is its OID parameter.
  EXPECT_EQ(alg->Items[1]->AsOID(), "1.2.840.10045.3.1.7");
}

TEST(Asn1Decode, AuthSafeWrappedOrDirect) {
  std::string bag = "3010 0609 2A864886F70D010701 A003 0401 00";
  TBytes direct = Hex("3012" + bag);
  TBytes wrapped = Hex("0414 3012" + bag);
  // 0414 wraps the same 20-byte SEQUENCE in an OCTET STRING; the description accepts either form
  // and finds one AuthSafe in both.
  for (const TBytes &b : {direct, wrapped}) {
    TScASN1Compiler c;
    ASSERT_TRUE(c.ParseBytes(asn1_AUTH_SAFE_DESC_EX, b));
    EXPECT_EQ(c.GetValueByName("AuthSafes")->GetCount(), 1);
  }
}

// openssl's DER read against a description and written back from the values, byte for byte.
TEST(Asn1Build, OpensslFilesRoundTrip) {
  struct Case {
    const char *file;
    TScASN1Description desc;
  } cases[] = {{"ca.der", asn1_CERTIFICATE_DESC},
               {"srv.der", asn1_CERTIFICATE_DESC},
               {"rsa1.der", asn1_RSA_PRIVATE_KEY_PKCS1_DESC},
               {"rsa8.der", asn1_RSA_PKCS8_KEY_DESC},
               {"ec1.der", asn1_EC_PRIVATE_KEY_DESC},
               {"ec8.der", asn1_EC_PKCS8_KEY_DESC},
               {"ec8enc_sha1.der", asn1_PRIVATE_KEY_PKCS8_PBES2ENC_DESC},
               {"signed.der", asn1_SIGNED_DATA_DESC},
               {"enveloped.der", asn1_ENVELOPED_DATA_DESC}};
  // Each file must come back byte for byte, so any difference in default omission or length form
  // fails here.
  for (auto &c : cases) {
    SCOPED_TRACE(c.file);
    TBytes der = OpensslFile(c.file);
    EXPECT_EQ(ToHex(RoundTrip(c.desc, der)), ToHex(der));
  }
}

TEST(Asn1Build, RulesOfTheBuilder) {
  TScASN1Compiler c;
  c.Parse(asn1_PRIVATE_KEY_PKCS8_PBES2ENC_DESC);
  // only the predefined OIDs and their enclosing elements are present from the start
  EXPECT_EQ(ToHex(c.Build()), "301C301A06092A864886F70D01050D300D300B06092A864886F70D01050C");
  TScASN1Compiler e;
  e.Parse(asn1_EC_SIGN_DESC);
  EXPECT_EQ(c.Build().size() > 0, true);
  // A description with nothing preset builds to no bytes.
  EXPECT_EQ(e.Build().size(), 0u);
  // a predefined-length OCTET STRING is left out of the buffer; its header says 1000
  TScASN1Compiler p;
  p.Parse(asn1_ENCRYPTED_DATA_DESC);
  p.GetValueByName("Version")->SetAsInteger(0);
  p.GetValueByName("ContentType")->SetAsOID("1.2.840.113549.1.7.1");
  static_cast<TScComplexLexemInfo *>(p.GetValueByName("ContentEncryptionAlgorithm"))
      ->Items[0]
      ->SetAsOID("2.5.4.3");
  TScLexemInfo *content = p.GetValueByName("EncryptedContent");
  // The 1000 bytes are not built: only the header is written, and the caller appends the contents
  // after the output.
  content->SetPreDefinedLength(1000);
  TBytes out = p.Build();
  // The last four bytes are the 80 tag and the long-form length 82 03 E8, that is 1000 = 0x03E8.
  EXPECT_EQ(out[out.size() - 4], 0x80);
  EXPECT_EQ(ToHex(out.Copy(out.size() - 3, 3)), "8203E8");
  // Offset points just past the output, where the 1000 content bytes are to follow.
  EXPECT_EQ(content->Offset, static_cast<int64_t>(out.size()));
  EXPECT_EQ(out[1], 0x82);
  // The outer length counts the built bytes after its 4-byte header plus the 1000 bytes that are
  // not in the buffer.
  EXPECT_EQ((out[2] << 8) + out[3], static_cast<int>(out.size()) - 4 + 1000);
  TScASN1Compiler none;
  // Building before any description is parsed raises seInternalError.
  EXPECT_EQ(ErrorOf([&] { none.Build(); }), seInternalError);
  TScASN1Compiler choice;
  choice.Parse(asn1_SIGNER_INFO_DESC);
  choice.GetValueByName("Version")->SetAsInteger(1);
  choice.GetValueByName("SerialNumber")->SetAsInteger(5);
  // A CHOICE left unselected raises seChoiceLexemNotDefined when built.
  EXPECT_EQ(ErrorOf([&] { choice.Build(); }), seChoiceLexemNotDefined);
}

// BER from Python: every constructed element of openssl's DER rewritten with the indefinite length.
TEST(Asn1Decode, IndefiniteLengthsFromPython) {
  // Each constructed element (tag bit 0x20) is rewritten with length byte 0x80, its body converted
  // recursively and two zero bytes appended; primitive elements are copied as they are. Only
  // one-byte tags are handled.
  const char *script = R"(
import sys
def hdr(b, i):
    t = b[i]; l = b[i+1]; i += 2
    if l & 0x80:
        n = l & 0x7f; l = int.from_bytes(b[i:i+n], 'big'); i += n
    return t, l, i
def ber(b):
    out = b''; i = 0
    while i < len(b):
        t, l, j = hdr(b, i)
        body = b[j:j+l]
        if t & 0x20:
            out += bytes([t, 0x80]) + ber(body) + b'\0\0'
        else:
            out += b[i:j+l]
        i = j + l
    return out
sys.stdout.buffer.write(ber(open(sys.argv[1], 'rb').read()))
)";
  struct Case {
    const char *file;
    TScASN1Description desc;
    const char *name;
  } cases[] = {{"signed.der", asn1_SIGNED_DATA_DESC, "eContent"},
               {"srv.der", asn1_CERTIFICATE_DESC, "SignatureValue"},
               {"enveloped.der", asn1_ENVELOPED_DATA_DESC, "EncryptedKey"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.file);
    TBytes der = OpensslFile(c.file);
    TBytes ber = BytesOf(bigcommerce::testing::RunPython(script, OpensslFolder() + "/" + c.file));
    // A size change shows the rewrite actually happened.
    ASSERT_NE(ber.size(), der.size());
    TScASN1Compiler a, b;
    ASSERT_TRUE(a.ParseBytes(c.desc, der));
    ASSERT_TRUE(b.ParseBytes(c.desc, ber));
    // The value read from BER equals the one read from DER.
    EXPECT_EQ(ToHex(a.GetValueByName(c.name)->AsBytes()), ToHex(b.GetValueByName(c.name)->AsBytes()));
    EXPECT_EQ(a.GetValueByName("Issuer")->GetCount(), b.GetValueByName("Issuer")->GetCount());
  }
}

TEST(Asn1Decode, HostileInputs) {
  TBytes cert = OpensslFile("srv.der");
  // every truncation answers false or raises the library's error, never reads past the data
  for (size_t n = 0; n < cert.size(); n += 7) {
    TScASN1Compiler c;
    try {
      EXPECT_FALSE(c.ParseBytes(asn1_CERTIFICATE_DESC, cert.Copy(0, n)));
    } catch (const EScError &e) {
      EXPECT_EQ(e.ErrorCode, seWrongDataFormat);
    }
  }
  TScASN1Compiler c;
  // An 8-octet length far beyond the data answers false, while a 9-octet length form raises
  // seWrongDataFormat.
  EXPECT_FALSE(c.ParseBytes(asn1_EC_SIGN_DESC, Hex("3088 7FFFFFFFFFFFFFFF 020101")));
  EXPECT_EQ(ErrorOf([&] { c.ParseBytes(asn1_EC_SIGN_DESC, Hex("3089 000000000000000001 020101")); }),
            seWrongDataFormat);
  // An INTEGER whose four length octets run past the data raises.
  EXPECT_EQ(ErrorOf([&] { c.ParseBytes(asn1_EC_SIGN_DESC, Hex("3003 0284 0000")); }), seWrongDataFormat);
  // An outer length of 8 over only 6 following bytes answers false.
  EXPECT_FALSE(c.ParseBytes(asn1_EC_SIGN_DESC, Hex("3008 020101 020501")));
  // nesting of indefinite forms inside ANY is followed only to a bounded depth
  std::string deep;
  // 5000 nested indefinite SEQUENCEs around a NULL, closed by 5000 end-of-contents pairs, are
  // refused instead of being followed that deep; 10 levels are accepted below.
  for (int i = 0; i < 5000; ++i)
    deep += "3080";
  deep += "0500";
  for (int i = 0; i < 5000; ++i)
    deep += "0000";
  TScASN1Compiler d;
  EXPECT_FALSE(d.ParseBytes(asn1_ATTR_AND_VALUE_DESC, Hex("0603550403" + deep)));
  std::string ok;
  for (int i = 0; i < 10; ++i)
    ok += "3080";
  ok += "0500";
  for (int i = 0; i < 10; ++i)
    ok += "0000";
  EXPECT_TRUE(d.ParseBytes(asn1_ATTR_AND_VALUE_DESC, Hex("0603550403" + ok)));
}

// A caller's stream is read in place: values and stream regions refer to it, at its own positions.
TEST(Asn1Decode, CallerStreamAndBufferRange) {
  TBytes der = OpensslFile("srv.der");
  TMemoryStream s;
  // Four junk bytes come before the DER, and the position is set past them, so the parse starts at
  // offset 4.
  s.Write("junk", 4);
  s.Write(der.data(), static_cast<int32_t>(der.size()));
  s.SetPosition(4);
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseStream(asn1_CERTIFICATE_DESC, &s));
  EXPECT_EQ(c.GetValueByName("SerialNumber")->AsString(), "00FF1234");
  TScStreamInfo info = c.GetValueByName("TBSCertificate")->GetValueStreamInfo();
  EXPECT_EQ(info.Stream, &s);
  // 12 is the 4 junk bytes plus the 4-byte certificate header plus the 4-byte TBS header, measured
  // in the caller's stream.
  EXPECT_EQ(info.Position, 12);
  TBytes padded(der.size() + 6);
  std::copy(der.begin(), der.end(), padded.begin() + 3);
  TScASN1Compiler b;
  // Offset 3 and the DER's size select the certificate inside the zero padding.
  ASSERT_TRUE(b.ParseBuffer(asn1_CERTIFICATE_DESC, padded, 3, static_cast<int>(der.size())));
  EXPECT_EQ(b.GetValueByName("SerialNumber")->AsString(), "00FF1234");
  // A count of the full padded size from offset 3 runs past the buffer and raises
  // seInvalidInputArgs.
  EXPECT_EQ(
      ErrorOf([&] { b.ParseBuffer(asn1_CERTIFICATE_DESC, padded, 3, static_cast<int>(padded.size())); }),
      seInvalidInputArgs);
}

TEST(Asn1Tree, CloneOfParsedNodeKeepsShapeNotValue) {
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseBytes(asn1_CERTIFICATE_DESC, OpensslFile("ca.der")));
  TScLexemInfo *serial = c.GetValueByName("SerialNumber");
  serial->Value = TBytes{1, 2};
  // Clone copies the shape and position fields but not Value.
  TScLexemInfoPtr copy = serial->Clone();
  EXPECT_EQ(copy->Offset, serial->Offset);
  EXPECT_EQ(copy->Length, serial->Length);
  EXPECT_TRUE(copy->Value.empty());
  // The clone's Parent is the source node itself, not the source's parent.
  EXPECT_EQ(copy->Parent, serial);
  TScLexemInfoPtr tree = c.GetValueByName("Validity")->Clone();
  // The children of a cloned complex node point back to the clone.
  EXPECT_EQ(static_cast<TScComplexLexemInfo &>(*tree).Items[0]->Parent, tree.get());
}
