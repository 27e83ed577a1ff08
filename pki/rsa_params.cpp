// RSASSA-PSS and RSAES-OAEP parameters through the built-in descriptions.
#include "pki/rsa_params.h"

#include "crypto/cipher_factory.h"
#include "pki/asn1_compiler.h"

namespace bigcommerce {

namespace {

TScLexemInfo *Child(TScLexemInfo *Parent, const std::string &Name) {
  return Parent->FindLexem(Name);
}

// An empty algorithm OID reads as SHA-1, the fallback hash of both parameter sets.
TScHashAlgorithm HashOf(TScLexemInfo *AlgorithmOid) {
  std::string oid = AlgorithmOid->AsOID();
  return oid.empty() ? haSHA1 : CipherFactory::OidToHashAlgorithm(oid);
}

// Steps shared by both parameter sets: hash, mask generation function and its hash. `Hash` is set
// through the callback so that OAEP can drop its label cache.
template <class SetHash>
TScASN1Compiler &DecodeCommon(TScASN1Compiler &c, TScASN1Description Desc, const TBytes &Data,
                              SetHash &&setHash, TScHashAlgorithm &MGFHash) {
  // Empty input does not mean all defaults; it raises seInvalidInputArgs, and a parse that does
  // not match raises seWrongDataFormat.
  if (Data.empty())
    throw EScError(seInvalidInputArgs);
  if (!c.ParseBytes(Desc, Data))
    throw EScError(seWrongDataFormat);
  setHash(HashOf(Child(c.GetValueByName("HashAlgorithm"), "Algorithm")));
  TScLexemInfo *mgf = c.GetValueByName("MaskGenAlgorithm");
  // The casts rely on the description giving MaskGenAlgorithm two items: Items[0] is the MGF OID,
  // and Items[1] is an AlgorithmIdentifier whose Algorithm names the MGF hash.
  TScLexemInfo *mgfOid = static_cast<TScComplexLexemInfo *>(mgf)->Items[0].get();
  std::string mgfText = mgfOid->AsOID();
  // An empty MGF OID is taken as MGF1; any other OID raises seUnknownMGFId. MGFAlgorithm itself is
  // never assigned here.
  if (!mgfText.empty() && mgfText != OID_MGF1)
    throw EScError(seUnknownMGFId);
  TScLexemInfo *inner = static_cast<TScComplexLexemInfo *>(mgf)->Items[1].get();
  MGFHash = HashOf(Child(inner, "Algorithm"));
  return c;
}

void EncodeCommon(TScASN1Compiler &c, TScHashAlgorithm Hash, const std::string &MGF,
                  TScHashAlgorithm MGFHash) {
  // Only non-SHA-1 values are written; untouched nodes stay null and the builder leaves them out.
  if (Hash != haSHA1)
    Child(c.GetValueByName("HashAlgorithm"), "Algorithm")->SetAsOID(CipherFactory::HashAlgorithmToOid(Hash));
  // The MGF OID is written only together with a non-SHA-1 MGF hash.
  if (MGFHash != haSHA1) {
    auto *mgf = static_cast<TScComplexLexemInfo *>(c.GetValueByName("MaskGenAlgorithm"));
    mgf->Items[0]->SetAsOID(MGF);
    Child(mgf->Items[1].get(), "Algorithm")->SetAsOID(CipherFactory::HashAlgorithmToOid(MGFHash));
  }
}

} // namespace

void TScPSSParams::InitDefaults() {
  HashAlgorithm = haSHA1;
  MGFAlgorithm = OID_MGF1;
  MGFHashAlgorithm = haSHA1;
  // These are the fallbacks Decode uses for absent elements and the values Encode omits, so a
  // default object encodes to 30 00 and decodes back unchanged.
  SaltLength = 20;
  TrailerField = 0;
}

void TScPSSParams::Assign(const TScPSSParams *Source) {
  if (!Source)
    throw EScError(seInvalidInputArgs);
  *this = *Source;
}

void TScPSSParams::Decode(const TBytes &Data) {
  TScASN1Compiler c;
  DecodeCommon(
      c, asn1_RSASSA_PSS_PARAMS_DESC, Data, [&](TScHashAlgorithm h) { HashAlgorithm = h; }, MGFHashAlgorithm);
  TScLexemInfo *salt = c.GetValueByName("SaltLength");
  // An absent SaltLength means 20; the INTEGER is narrowed to 32 bits by the cast.
  SaltLength = salt->IsNull() ? 20 : static_cast<int32_t>(salt->AsInteger());
  TScLexemInfo *trailer = c.GetValueByName("TrailerField");
  TrailerField = trailer->IsNull() ? 0 : static_cast<int32_t>(trailer->AsInteger());
}

TBytes TScPSSParams::Encode() const {
  TScASN1Compiler c;
  c.Parse(asn1_RSASSA_PSS_PARAMS_DESC);
  // Clearing null on the root keeps the outer SEQUENCE even when every field is default, giving 30
  // 00.
  c.GetRoot()->Exclude(lsIsNull);
  EncodeCommon(c, HashAlgorithm, MGFAlgorithm, MGFHashAlgorithm);
  if (SaltLength != 20)
    c.GetValueByName("SaltLength")->SetAsInteger(SaltLength);
  if (TrailerField != 0)
    c.GetValueByName("TrailerField")->SetAsInteger(TrailerField);
  return c.Build();
}

void TScOAEPParams::SetHashAlgorithm(TScHashAlgorithm Value) {
  if (Value == FHashAlgorithm)
    return;
  FHashAlgorithm = Value;
  // The cached digest was computed under the old hash; emptying it makes GetLabelHash recompute.
  LabelHash = TBytes();
}

void TScOAEPParams::Assign(const TScOAEPParams *Source) {
  if (!Source)
    throw EScError(seInvalidInputArgs);
  // Goes through SetHashAlgorithm so that a changed hash drops this object's label cache; the
  // source's cache is not copied.
  SetHashAlgorithm(Source->FHashAlgorithm);
  MGFAlgorithm = Source->MGFAlgorithm;
  MGFHashAlgorithm = Source->MGFHashAlgorithm;
}

void TScOAEPParams::Decode(const TBytes &Data) {
  TScASN1Compiler c;
  DecodeCommon(
      c, asn1_RSAES_OAEP_PARAMS_DESC, Data, [&](TScHashAlgorithm h) { SetHashAlgorithm(h); },
      MGFHashAlgorithm);
}

TBytes TScOAEPParams::Encode() const {
  TScASN1Compiler c;
  c.Parse(asn1_RSAES_OAEP_PARAMS_DESC);
  c.GetRoot()->Exclude(lsIsNull);
  EncodeCommon(c, FHashAlgorithm, MGFAlgorithm, MGFHashAlgorithm);
  return c.Build();
}

TBytes TScOAEPParams::GetLabelHash() {
  // An empty cache means not yet computed, so the digest of zero bytes is computed once per hash.
  if (LabelHash.empty())
    LabelHash = CipherFactory::CreateHash(FHashAlgorithm)->ComputeHash(TBytes());
  return LabelHash;
}

} // namespace bigcommerce
