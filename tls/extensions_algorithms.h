// Hello extensions that negotiate algorithms and carry key-exchange values: signature_algorithms and
// signature_algorithms_cert, ec_point_formats, supported_groups and key_share, with the shared
// secrets of the key shares (RFC 8446 7.4, RFC 7919).
#pragma once
#include <array>
#include <memory>

#include "keys/ec_cryptography.h"
#include "keys/sc_key.h"
#include "tls/hello_extensions.h"

namespace bigcommerce {

class TTLSSignatureAlgorithmsExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSSignatureAlgorithmsExtension, TTLSHelloExtension)
public:
  // Every scheme but the two SHA-1 ones (which a caller may Add), Ed25519 last.
  static std::unique_ptr<TTLSSignatureAlgorithmsExtension> CreateDefault();
  TTLSExtensionType GetExtensionType() const override { return etSignatureAlgorithms; }
  void WriteData(THandshakeMessage &Message) override;
  // Unknown codes and codes beyond the capacity are dropped.
  void ReadData(THandshakeMessage &Message) override;
  // A scheme already listed raises seDuplicateKExNamedGroup.
  void Add(TScSSLSignatureScheme Scheme);
  // The first scheme (in enumeration order) of that hash and key; none raises
  // seInvalidSignatureSchemeAlgorithm.
  void AddByAlgorithms(TScHashAlgorithm Hash, TScAsymmetricAlgorithm Signature);
  void Clear() { Count = 0; }
  TScSSLSignatureScheme GetScheme(int Index) const;

  std::array<TScSSLSignatureScheme, SignatureSchemeCount> Schemes{};
  int Count = 0;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSSignatureAlgorithmsCertExtension : public TTLSSignatureAlgorithmsExtension {
  BC_CLASS(TTLSSignatureAlgorithmsCertExtension, TTLSSignatureAlgorithmsExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etSignatureAlgorithmsCert; }
};

enum TScECPointFormat : uint8_t {
  ecpfUncompressed,
  ecpfAnsiX962CompressedPrime,
  ecpfAnsiX962CompressedChar2
};
using TScECPointFormats = uint8_t; // bit n for the format of ordinal n

class TTLSEllipticCurvePointFormatsExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSEllipticCurvePointFormatsExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etEllipticCurvePointFormats; }
  // Always one format, uncompressed.
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;

  TScECPointFormats Formats = 1u << ecpfUncompressed;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSSupportedGroupsExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSSupportedGroupsExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etSupportedGroups; }
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;
  // A group already listed raises seDuplicateKExNamedGroup.
  void Add(TScKExNamedGroupType Group);
  void AddECName(TScECName Curve) { Add(static_cast<TScKExNamedGroupType>(Curve)); }
  void AddFiniteFieldGroup(TScFiniteFieldGroupType Group) {
    Add(static_cast<TScKExNamedGroupType>(Group + ECNamedGroupCount));
  }
  void Clear() {
    Count = 0;
    GreaseType = gtNone;
  }
  TScKExNamedGroupType GetGroup(int Index) const;

  std::array<TScKExNamedGroupType, NamedGroupCount> Groups{};
  int Count = 0;
  TScGreaseType GreaseType = gtNone;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

// One key share: this side's key material (made when the share is added or first written) and the
// peer's public value (decoded when read).
struct TTLSKeyShareEntry {
  TScKExNamedGroupType Group = kex_x25519;
  std::unique_ptr<TScKey> Key;                 // EC groups: this side's key pair
  std::unique_ptr<TScCustomECPoint> PeerPoint; // EC groups: the peer's point
  std::unique_ptr<TBigInteger> PrivateValue;   // finite-field groups: this side's exponent
  std::unique_ptr<TBigInteger> PublicValue;    // this side's g^x, or the peer's value when read
  void Reset();
};

class TTLSKeyShareExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSKeyShareExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etKeyShare; }
  void WriteData(THandshakeMessage &Message) override;
  // Decodes the peer's shares; no key material of this side is made while reading, so a server makes
  // a key only for the group it selects (GenerateKey).
  void ReadData(THandshakeMessage &Message) override;

  // Appends a share and makes this side's key material for it; a group already present raises
  // seDuplicateKExNamedGroup.
  void Add(TScKExNamedGroupType Group);
  void AddECName(TScECName Curve) { Add(static_cast<TScKExNamedGroupType>(Curve)); }
  void AddFiniteFieldGroup(TScFiniteFieldGroupType Group) {
    Add(static_cast<TScKExNamedGroupType>(Group + ECNamedGroupCount));
  }
  // Appends a share of a group without key material (a server's answer before it keys it).
  void AddGroupOnly(TScKExNamedGroupType Group);
  // Makes this side's key material of an entry when it has none.
  void GenerateKey(int Index);
  void Clear();
  // The index of a group's share, or -1.
  int IndexOf(TScKExNamedGroupType Group) const;

  TScKExNamedGroupType GetGroup(int Index) const { return Entry(Index).Group; }
  TScKey *GetKey(int Index) const { return Entry(Index).Key.get(); }
  TScCustomECPoint *GetPeerPoint(int Index) const { return Entry(Index).PeerPoint.get(); }
  TBigInteger *GetPrivateValue(int Index) const { return Entry(Index).PrivateValue.get(); }
  TBigInteger *GetPublicValue(int Index) const { return Entry(Index).PublicValue.get(); }
  // The key_exchange bytes of this side's share.
  TBytes GetKeyExchange(int Index);

  std::array<TTLSKeyShareEntry, NamedGroupCount> Entries;
  int Count = 0;
  bool SelectedGroupOnly = false;
  TScGreaseType GreaseType = gtNone;

protected:
  void AssignTo(TPersistent *Dest) const override;

private:
  const TTLSKeyShareEntry &Entry(int Index) const;
  TTLSKeyShareEntry &NewEntry(TScKExNamedGroupType Group);
};

// The (EC)DHE shared secret of a key share: the x coordinate in field-size bytes (or the 32 X25519
// bytes) of PrivateKey x PeerPoint, refused with seIllegalKeyShareParameters when all zero.
TBytes ECDHSharedSecret(TScKExNamedGroupType Group, const TObject &PrivateKey,
                        const TScCustomECPoint &PeerPoint);
// Y^x mod p in the prime's byte length; a Y below 2 or not below p raises seWrongExtensionData.
TBytes FFDHSharedSecret(TScKExNamedGroupType Group, const TBigInteger &PrivateValue,
                        const TBigInteger &PeerValue);

} // namespace bigcommerce
