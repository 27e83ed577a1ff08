// The SSH public-key blob of a key (RFC 4253 section 6.6, RFC 5656 section 3.1, RFC 8709), the
// one-line OpenSSH public key, and the fingerprint texts that SSH tools print. The key object reaches
// the blob codec through the slot it offers (installed at start-up and on first use here).
#pragma once
#include <memory>
#include <string>

#include "keys/sc_key.h"
#include "keys/ssh_encoding.h"
#include "rtl/streams.h"

namespace bigcommerce {

// Installs the blob reader and writer into the key object (idempotent).
void RegisterSSHPublicKeyCodec();

// Loads the public key of Blob into Key (whose earlier content the caller has freed) and marks it
// loaded. Unknown type: seInvalidPublicKeyAlgorithm; unknown curve: seUnknownEllipticCurveId; short
// blob: seUnexpectedEOP; bytes left over: seBrokenKey.
void ReadSSH2PublicKey(TScKey &Key, const TBytes &Blob);
TBytes WriteSSH2PublicKey(const TScKey &Key);
// Frees the key and loads the blob (the public entries).
void ImportSSH2PublicKey(TScKey &Key, const TBytes &Blob);
TBytes ExportSSH2PublicKey(TScKey &Key);

// "<type> <Base64 of Blob> <Comment>\n"; the blank before the comment is written also for none.
void ExportOpenSSHPublicKeyLine(TStream &Stream, const TBytes &Blob, const std::string &Comment);
// The blob and comment of a one-line key; only blanks separate the fields and the comment keeps its own.
void ParseOpenSSHPublicKeyLine(TBytes &Blob, const std::string &Line, std::string &Comment);

// The fingerprint as SSH tools print it: "SHA256:" and unpadded Base64, or "MD5:" and colon-separated
// lower-case hexadecimal (other hashes: the hash name and unpadded Base64).
std::string GetSSHFingerprintText(TScKey &Key, TScHashAlgorithm Hash);

// Shared with the private key formats: the named curve of an SSH curve identifier (ASCII case
// ignored; seUnknownEllipticCurveId otherwise), and a key's EC record set up for a curve (x25519
// means Ed25519 here).
TScECName SSHCurveIdentifierToECName(const std::string &Identifier);
void SetupSSHCurve(TScKey &Key, TScECName Curve);
// The SSH key type name of a loaded key.
std::string SSHKeyTypeName(const TScKey &Key);

} // namespace bigcommerce
