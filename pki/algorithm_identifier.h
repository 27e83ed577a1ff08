// X.509 AlgorithmIdentifier (an OID with its parameters kept as ready DER), the signature algorithm
// identifier that derives the hash and RSA padding a verification needs, and their lists.
#pragma once
#include "pki/asn1_value.h"
#include "pki/object_identifier.h"
#include "pki/rsa_params.h"

namespace bigcommerce {

class TScASN1AlgorithmIdentifier : public TScPersistent {
  BC_CLASS(TScASN1AlgorithmIdentifier, TScPersistent)

public:
  TScASN1AlgorithmIdentifier() : FAlgorithm(std::make_unique<TScOId>()) {}
  // The virtual constructor owners create identifiers through.
  virtual std::unique_ptr<TScASN1AlgorithmIdentifier> NewInstance() const {
    return std::make_unique<TScASN1AlgorithmIdentifier>();
  }

  TScOId &Algorithm() const { return *FAlgorithm; }
  const TBytes &Parameters() const { return FParameters; }

  // Always a plain algorithm identifier, whatever the class of this one.
  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent *Source) override;
  void Clear();
  void SetRSAEncryption();
  void SetAlgorithm(const TScOId &Value);
  void SetParameters(const TBytes &Value);
  // Reads a decoded AlgorithmIdentifier ("Algorithm" OID, "Parameters" OPTIONAL ANY).
  void ReadLexem(TScLexemInfo &Lexem);

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) {
    FReadOnly = Value;
    FAlgorithm->SetReadOnly(Value);
  }
  void CheckReadOnly() const {
    if (FReadOnly)
      throw EScError(seChangingReadOnlyObject);
  }

protected:
  // Called after every change of the algorithm or its parameters.
  virtual void Changed() {}

private:
  std::unique_ptr<TScOId> FAlgorithm;
  TBytes FParameters;
  bool FReadOnly = false;
};

class TScSignatureAlgorithmIdentifier : public TScASN1AlgorithmIdentifier {
  BC_CLASS(TScSignatureAlgorithmIdentifier, TScASN1AlgorithmIdentifier)

public:
  std::unique_ptr<TScASN1AlgorithmIdentifier> NewInstance() const override {
    return std::make_unique<TScSignatureAlgorithmIdentifier>();
  }
  TScHashAlgorithm HashAlgorithm() const { return FHashAlgorithm; }
  TScPaddingMode Padding() const { return FPadding; }
  const TScPSSParams &PSSParams() const { return FPSSParams; }

protected:
  // Maps the OID to hash and padding; an unknown OID raises seUnknownHashAlgorithm after the
  // identifier itself was stored.
  void Changed() override;

private:
  TScHashAlgorithm FHashAlgorithm = haNone;
  TScPaddingMode FPadding = TScPaddingMode::pmPKCS1;
  TScPSSParams FPSSParams;
};

class TScASN1AlgorithmIdentifiers : public TScPersistentObjectList<TScASN1AlgorithmIdentifier> {
public:
  TScASN1AlgorithmIdentifier *GetAlgorithm(int Index) const { return GetItem(Index); }
  void SetAlgorithm(int Index, std::unique_ptr<TScASN1AlgorithmIdentifier> Value) {
    SetItem(Index, std::move(Value));
  }
};

} // namespace bigcommerce
