// Algorithm identifiers and the signature-algorithm mapping.
#include "pki/algorithm_identifier.h"

namespace bigcommerce {

std::unique_ptr<TScPersistent> TScASN1AlgorithmIdentifier::Clone() const {
  return CloneOf(*this);
}

void TScASN1AlgorithmIdentifier::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScASN1AlgorithmIdentifier>(Source, ClassName());
  // The read-only check comes before any field changes, so a refused assign leaves this identifier
  // as it was.
  CheckReadOnly();
  FAlgorithm->Assign(s.FAlgorithm.get());
  FParameters = s.FParameters;
  // Changed runs once, after both algorithm and parameters are in place, so a signature identifier
  // maps the new OID together with its new parameters.
  Changed();
}

void TScASN1AlgorithmIdentifier::Clear() {
  CheckReadOnly();
  // On a signature identifier the empty OID matches no row, so Changed raises
  // seUnknownHashAlgorithm after clearing.
  FAlgorithm->SetValue("");
  FParameters = TBytes();
  Changed();
}

void TScASN1AlgorithmIdentifier::SetRSAEncryption() {
  CheckReadOnly();
  // This OID is not in the signature table, so on a signature identifier Changed raises after
  // storing it.
  FAlgorithm->SetValue("1.2.840.113549.1.1.1");
  // 05 00 is the DER encoding of NULL.
  FParameters = TBytes{0x05, 0x00};
  Changed();
}

void TScASN1AlgorithmIdentifier::SetAlgorithm(const TScOId &Value) {
  CheckReadOnly();
  FAlgorithm->Assign(&Value);
  Changed();
}

void TScASN1AlgorithmIdentifier::SetParameters(const TBytes &Value) {
  CheckReadOnly();
  FParameters = Value.Copy();
  Changed();
}

void TScASN1AlgorithmIdentifier::ReadLexem(TScLexemInfo &Lexem) {
  struct Restore {
    TScASN1AlgorithmIdentifier &id;
    bool was;
    ~Restore() { id.SetReadOnly(was); }
  } restore{*this, FReadOnly};
  // Read-only is lifted for the load; Restore puts the old flag back on every exit, including a
  // failed lookup or a throwing Changed.
  SetReadOnly(false);
  FAlgorithm->SetValue(Lexem.FindLexem("Algorithm")->AsOID());
  TScLexemInfo *params = Lexem.FindLexem("Parameters");
  // Absent parameters become empty; present ones are kept as their DER encoding.
  FParameters = params->IsNull() ? TBytes() : params->EncodedData();
  Changed();
}

namespace {

struct TSignatureRow {
  const char *OID;
  TScHashAlgorithm Hash;
  TScPaddingMode Padding;
};

// Looked up by OID string alone, first match wins. Rows with haNone carry no hash.
const TSignatureRow SignatureRows[] = {
    {"1.3.101.112", haNone, TScPaddingMode::pmNone},
    {"1.3.101.110", haNone, TScPaddingMode::pmNone},
    {"1.2.840.113549.1.1.5", haSHA1, TScPaddingMode::pmPKCS1},
    {"1.2.840.10040.4.3", haSHA1, TScPaddingMode::pmNone},
    {"1.2.840.10045.4.1", haSHA1, TScPaddingMode::pmNone},
    {"1.2.840.113549.1.1.10", haSHA1, TScPaddingMode::pmPSS},
    {"1.2.840.113549.1.1.11", haSHA2_256, TScPaddingMode::pmPKCS1},
    {"2.16.840.1.101.3.4.3.2", haSHA2_256, TScPaddingMode::pmNone},
    {"1.2.840.10045.4.3.2", haSHA2_256, TScPaddingMode::pmNone},
    {"1.2.840.113549.1.1.14", haSHA2_224, TScPaddingMode::pmPKCS1},
    {"2.16.840.1.101.3.4.3.1", haSHA2_224, TScPaddingMode::pmNone},
    {"1.2.840.10045.4.3.1", haSHA2_224, TScPaddingMode::pmNone},
    {"1.2.840.113549.1.1.13", haSHA2_512, TScPaddingMode::pmPKCS1},
    {"1.2.840.10045.4.3.4", haSHA2_512, TScPaddingMode::pmNone},
    {"1.2.840.113549.1.1.12", haSHA2_384, TScPaddingMode::pmPKCS1},
    {"1.2.840.10045.4.3.3", haSHA2_384, TScPaddingMode::pmNone},
    {"1.2.840.113549.1.1.4", haMD5, TScPaddingMode::pmPKCS1},
    {"1.2.840.113549.1.1.3", haMD4, TScPaddingMode::pmPKCS1},
    {"1.2.840.113549.1.1.2", haMD2, TScPaddingMode::pmPKCS1},
};

} // namespace

void TScSignatureAlgorithmIdentifier::Changed() {
  const std::string &oid = Algorithm().Value();
  for (const auto &r : SignatureRows) {
    if (oid != r.OID)
      continue;
    // Only PSS rows decode their parameters. Every other row resets them to defaults, so PSS
    // settings from an earlier OID do not linger.
    if (r.Padding == TScPaddingMode::pmPSS) {
      TScPSSParams p;
      p.Decode(Parameters());
      FPSSParams = p;
    } else {
      FPSSParams.InitDefaults();
    }
    FHashAlgorithm = r.Hash;
    FPadding = r.Padding;
    return;
  }
  throw EScError(seUnknownHashAlgorithm);
}

} // namespace bigcommerce
