// EC domain parameters in DER (X9.62 / SEC 1 ECParameters: a named-curve OID or an explicit prime or
// characteristic-two curve) and the one-value parameter of X25519 / Ed25519 keys: decoding into the
// key's curve object and encoding back.
#include <algorithm>

#include "keys/ec_f2m.h"
#include "keys/ec_fp.h"
#include "keys/key_internal.h"
#include "keys/sc_key.h"
#include "pki/asn1_compiler.h"
#include "pki/asn1_value.h"
#include "rtl/strings.h"

namespace bigcommerce {

using keyinternal::TryParse;

namespace {

constexpr const char *OID_PRIME_FIELD = "1.2.840.10045.1.1";
constexpr const char *OID_CHARACTERISTIC_TWO = "1.2.840.10045.1.2";
constexpr const char *OID_TRINOMIAL_BASIS = "1.2.840.10045.1.2.3.2";
constexpr const char *OID_PENTANOMIAL_BASIS = "1.2.840.10045.1.2.3.3";
// The widest field the curve arithmetic carries (nine 64-bit limbs); explicit parameters from outside
// are refused above it before anything is sized from them.
constexpr int32_t MaxFieldBits = 576;

[[noreturn]] void RaiseUnknownFormat() {
  throw EScError(seUnknownECParametersFormat);
}

TBigInteger UnsignedOf(const TBytes &Bytes) {
  return TBigInteger::CreateFromBytes(Bytes);
}

// An INTEGER of the parameters as a small non-negative value, refused outside 0 .. Limit.
int64_t SmallInteger(TScLexemInfo *Value, int64_t Limit) {
  const TBytes b = Value->AsBigInteger();
  if (b.Length() > 4)
    RaiseUnknownFormat();
  const TBigInteger v = UnsignedOf(b);
  const int64_t n = v.AsInt64();
  if (n < 0 || n > Limit)
    RaiseUnknownFormat();
  return n;
}

} // namespace

// Parses the DER against the EC domain-parameters description and hands its chosen alternative to
// DecodeExplicitECParameters; anything that does not parse is refused as an unknown format.
void TScKey::DecodeECParameters(const TBytes &Params) {
  TScASN1Compiler c;
  if (!TryParse(c, asn1_EC_DOMAIN_PARAMS_DESC, Params))
    RaiseUnknownFormat();
  DecodeExplicitECParameters(c.GetRoot()->GetActualLexem());
}

void TScKey::DecodeExplicitECParameters(TScLexemInfo *Choice) {
  // Decoding only fills a key that has no curve object yet; it never replaces one.
  if (FECData.ECCryptography)
    throw EAssertionFailed("TScKey.DecodeExplicitECParameters: curve object present");
  if (!Choice)
    RaiseUnknownFormat();
  if (SameText(Choice->Name, "Named")) {
    // A named curve is taken whole from its OID; none of the explicit checks below run for it.
    FECData.ECName = OIdToECName(Choice->AsOID());
    FECData.ECCryptography = CreateECCryptographyFor(FECData.ECName);
    return;
  }
  if (!SameText(Choice->Name, "Specified"))
    RaiseUnknownFormat();
  // The field type OID picks the branch, and the Params choice inside FieldID must name the
  // matching alternative, or the input is refused.
  const std::string fieldType = Choice->GetValueByName("FieldType")->AsOID();
  TScLexemInfo *fieldParams = Choice->GetValueByName("FieldID")->GetValueByName("Params");
  std::unique_ptr<TScECCryptographyBI> curve;
  int32_t fieldBits = 0;
  if (fieldType == OID_PRIME_FIELD) {
    if (!SameText(fieldParams->Name, "PrimeP"))
      RaiseUnknownFormat();
    auto fp = std::make_unique<TScECCryptographyFp>();
    fp->P = UnsignedOf(fieldParams->AsBigInteger());
    // The prime's bit length becomes fieldBits, which later bounds a, b and the order.
    fieldBits = fp->P.BitCount();
    // An odd prime of a size the arithmetic carries.
    if (fieldBits < 3 || fieldBits > MaxFieldBits || !fp->P.IsOdd() || !fp->P.IsProbablePrime(32))
      RaiseUnknownFormat();
    curve = std::move(fp);
  } else if (fieldType == OID_CHARACTERISTIC_TWO) {
    if (!SameText(fieldParams->Name, "CharacteristicTwo"))
      RaiseUnknownFormat();
    // m is refused outside 2 .. MaxFieldBits; each middle exponent below is refused outside 1 .. m
    // - 1.
    const int64_t m = SmallInteger(fieldParams->GetValueByName("M"), MaxFieldBits);
    if (m < 2)
      RaiseUnknownFormat();
    // The basis parameters are the third item of the characteristic-two sequence; the basis is
    // chosen by that item's alternative name, not by the basis OID.
    TScLexemInfo *basis = static_cast<TScComplexLexemInfo *>(fieldParams)->Items[2]->GetActualLexem();
    // The reduction polynomial starts as x^m + 1, and each middle exponent adds one bit. With m =
    // 163 and a pentanomial 3, 6, 7, the set bits are 163, 7, 6, 3 and 0.
    TBigInteger poly = TBigInteger::CreateFromInt64(1);
    poly.SetBit(static_cast<uint32_t>(m));
    std::vector<int64_t> middle;
    if (SameText(basis->Name, "Trinomial")) {
      middle.push_back(SmallInteger(basis, m - 1));
    } else if (SameText(basis->Name, "Pentanomial")) {
      for (const char *k : {"k1", "k2", "k3"})
        middle.push_back(SmallInteger(basis->GetValueByName(k), m - 1));
      // Strictly rising k1 < k2 < k3, each between 1 and m - 1, keeps every set bit distinct. The
      // polynomial then has exactly three or five bits, the counts EncodeECParameters accepts.
      if (!(middle[0] < middle[1] && middle[1] < middle[2]))
        RaiseUnknownFormat();
    } else {
      RaiseUnknownFormat();
    }
    for (int64_t k : middle) {
      if (k < 1)
        RaiseUnknownFormat();
      poly.SetBit(static_cast<uint32_t>(k));
    }
    auto f2m = std::make_unique<TScECCryptographyF2m>();
    f2m->P = std::move(poly);
    fieldBits = static_cast<int32_t>(m);
    curve = std::move(f2m);
  } else {
    RaiseUnknownFormat();
  }
  // Size is the byte length of P. A 256-bit prime gives 32; for m = 163, P has 164 bits, giving
  // 21.
  curve->Size = (curve->P.BitCount() + 7) / 8;
  curve->IsNamedCurve = false;
  TScLexemInfo *curveSeq = Choice->GetValueByName("Curve");
  curve->A = UnsignedOf(curveSeq->GetValueByName("A")->AsBytes());
  curve->B = UnsignedOf(curveSeq->GetValueByName("B")->AsBytes());
  // a and b are field elements: below p, or of a degree below m.
  const bool binary = curve->IsBinaryField();
  // In the binary case a coefficient of 163 bits passes for m = 163, while one of 164 bits is
  // refused.
  for (const TBigInteger *v : {&curve->A, &curve->B})
    if (binary ? v->BitCount() > fieldBits : !v->LessThan(curve->P))
      RaiseUnknownFormat();
  TScLexemInfo *seed = curveSeq->GetValueByName("Seed");
  if (!seed->IsNull())
    curve->Seed = seed->AsBytes();
  curve->N = UnsignedOf(Choice->GetValueByName("Order")->AsBigInteger());
  // The group order is a prime no longer than the field allows (Hasse: n <= p + 1 + 2 sqrt(p)).
  if (curve->N.BitCount() < 2 || curve->N.BitCount() > fieldBits + 1 || !curve->N.IsProbablePrime(32))
    RaiseUnknownFormat();
  TScLexemInfo *cofactor = Choice->GetValueByName("Cofactor");
  // An absent cofactor is stored as 0; a present one must fit 0 .. 0x7FFFFFFF.
  curve->Cofactor = cofactor->IsNull() ? 0 : static_cast<int32_t>(SmallInteger(cofactor, 0x7FFFFFFF));
  // The field is set up once P, A and B are all in place and before the base point is decoded with
  // DecodePoint.
  curve->InitField();
  const TBytes base = Choice->GetValueByName("Base")->AsBytes();
  std::unique_ptr<TScCustomECPoint> g = curve->DecodePoint(base, 0, static_cast<int32_t>(base.Length()));
  auto *gbi = dynamic_cast<TScECPointBI *>(g.get());
  if (!gbi)
    RaiseUnknownFormat();
  // Ownership of the base point passes from g to curve->G only once the cast has succeeded. On the
  // refusing path, g still owns the point and frees it.
  g.release();
  curve->G.reset(gbi);
  // The curve object reaches the key only after every check has passed, so a refused input leaves
  // FECData.ECCryptography empty.
  FECData.ECCryptography = std::move(curve);
}

void TScKey::EncodeECParameters(TBytes &Params) {
  auto *curve = FECData.ECCryptography.get();
  if (!curve)
    throw EAssertionFailed("TScKey.EncodeECParameters: no curve object");
  TScASN1Compiler c;
  if (!c.Parse(asn1_EC_DOMAIN_PARAMS_DESC))
    RaiseUnknownFormat();
  TScLexemInfo *root = c.GetRoot();
  // A named curve is written as its OID alone; ECName must map back to one.
  if (curve->IsNamedCurve) {
    root->SelectChoice("Named");
    root->GetActualLexem()->SetAsOID(ECNameToOId(FECData.ECName));
    Params = c.Build();
    return;
  }
  // Only curve objects of the BI family that carry a base point can be written out as explicit
  // parameters.
  auto *bi = dynamic_cast<TScECCryptographyBI *>(curve);
  if (!bi || !bi->G)
    throw EScError(seUnsupportedECParameters);
  root->SelectChoice("Specified");
  TScLexemInfo *explicitParams = root->GetActualLexem();
  explicitParams->GetValueByName("Version")->SetAsInteger(1);
  TScLexemInfo *fieldParams = explicitParams->GetValueByName("FieldID")->FindLexem("Params");
  if (dynamic_cast<TScECCryptographyFp *>(bi)) {
    explicitParams->GetValueByName("FieldType")->SetAsOID(OID_PRIME_FIELD);
    fieldParams->SelectChoice("PrimeP");
    // P is written padded to Size bytes.
    fieldParams->GetActualLexem()->SetAsBigInteger(bi->P.GetBytesOfLength(bi->Size));
  } else if (dynamic_cast<TScECCryptographyF2m *>(bi)) {
    explicitParams->GetValueByName("FieldType")->SetAsOID(OID_CHARACTERISTIC_TWO);
    fieldParams->SelectChoice("CharacteristicTwo");
    TScLexemInfo *two = fieldParams->GetActualLexem();
    std::vector<int32_t> exps;
    // The exponents are collected from the highest bit down, so exps[0] is m and the last entry is
    // 0.
    for (int32_t i = bi->P.BitCount() - 1; i >= 0; --i)
      if (bi->P.GetBit(static_cast<uint32_t>(i)))
        exps.push_back(i);
    TScLexemInfo *basisParams = static_cast<TScComplexLexemInfo *>(two)->Items[2].get();
    two->GetValueByName("M")->SetAsInteger(exps[0]);
    // Three set bits give {m, k, 0}, a trinomial whose middle term is exps[1]. Five give {m, k3,
    // k2, k1, 0}: for bits 163, 7, 6, 3 and 0 this writes k1 = 3, k2 = 6 and k3 = 7. Any other
    // count is unsupported.
    if (exps.size() == 3) {
      two->GetValueByName("Basis")->SetAsOID(OID_TRINOMIAL_BASIS);
      basisParams->SelectChoice("Trinomial");
      basisParams->GetActualLexem()->SetAsInteger(exps[1]);
    } else if (exps.size() == 5) {
      two->GetValueByName("Basis")->SetAsOID(OID_PENTANOMIAL_BASIS);
      basisParams->SelectChoice("Pentanomial");
      TScLexemInfo *penta = basisParams->GetActualLexem();
      penta->GetValueByName("k1")->SetAsInteger(exps[3]);
      penta->GetValueByName("k2")->SetAsInteger(exps[2]);
      penta->GetValueByName("k3")->SetAsInteger(exps[1]);
    } else {
      throw EScError(seUnsupportedECParameters);
    }
  } else {
    throw EScError(seUnsupportedECParameters);
  }
  TScLexemInfo *curveSeq = explicitParams->GetValueByName("Curve");
  // A zero coefficient is written as the single byte 0.
  curveSeq->GetValueByName("A")->SetAsBytes(bi->A.IsZero() ? TBytes{0} : bi->A.GetBytes());
  curveSeq->GetValueByName("B")->SetAsBytes(bi->B.IsZero() ? TBytes{0} : bi->B.GetBytes());
  if (!bi->Seed.empty())
    curveSeq->GetValueByName("Seed")->SetAsBytes(bi->Seed);
  explicitParams->GetValueByName("Base")->SetAsBytes(bi->EncodePoint(bi->G.get()));
  explicitParams->GetValueByName("Order")->SetAsBigInteger(bi->N.GetBytes());
  // A cofactor of 0, which is what decoding stores when the field is absent, is written as 0.
  explicitParams->GetValueByName("Cofactor")->SetAsInteger(bi->Cofactor);
  Params = c.Build();
}

void TScKey::DecodeX25519Parameters(const TBytes &Params, TScX25519PreHashType Kind) {
  FECData.ECName = x25519;
  // A fresh 25519 curve object of the given Kind replaces any present one before the parameter is
  // read, so a refused parameter still leaves that object on the key. Empty Params keep Kind as
  // passed.
  auto curve = std::make_unique<TScECCryptographyX25519>();
  curve->Kind = Kind;
  TScECCryptographyX25519 *raw = curve.get();
  FECData.ECCryptography = std::move(curve);
  if (Params.empty())
    return;
  TScASN1Compiler c;
  if (!TryParse(c, asn1_X25519_PUBLIC_KEY_PARAMS_DESC, Params))
    RaiseUnknownFormat();
  const TBytes v = c.GetRoot()->Contents();
  // The parameter must be exactly one byte, 1 or 2; 1 selects phPure and 2 selects phHash.
  if (v.Length() != 1 || (v[0] != 1 && v[0] != 2))
    RaiseUnknownFormat();
  raw->Kind = v[0] == 1 ? phPure : phHash;
}

void TScKey::EncodeX25519Parameters(TBytes &Params) {
  auto *curve = dynamic_cast<TScECCryptographyX25519 *>(FECData.ECCryptography.get());
  if (!curve)
    throw EAssertionFailed("TScKey.EncodeX25519Parameters: no 25519 curve object");
  // Only the pure and hash kinds have an encoding, mirroring the two values the decoder accepts;
  // any other Kind is unsupported.
  if (curve->Kind != phPure && curve->Kind != phHash)
    throw EScError(seUnsupportedECParameters);
  TScASN1Compiler c;
  if (!c.Parse(asn1_X25519_PUBLIC_KEY_PARAMS_DESC))
    throw EScError(seUnsupportedECParameters);
  c.GetRoot()->SetContents(TBytes{static_cast<uint8_t>(curve->Kind == phPure ? 1 : 2)});
  Params = c.Build();
}

} // namespace bigcommerce
