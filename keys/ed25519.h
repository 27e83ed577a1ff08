// Ed25519 signatures (RFC 8032, the pure variant) over the twisted Edwards form of Curve25519. Key
// derivation and signing use a fixed-base multiplication whose table reads and operations do not
// depend on the secret; verification is variable-time over public data.
#pragma once
#include <cstdint>

#include "rtl/dynarray.h"

namespace bigcommerce {

// A = the encoded public key of the 32-byte seed.
void Ed25519PublicKey(const uint8_t Seed[32], uint8_t A[32]);
// The 64-byte signature R || S of Message. PublicKey must be the key of Seed: a mismatch raises
// seInvalidInputArgs instead of producing a signature that verifies under no key.
TBytes Ed25519Sign(const TBytes &Message, const uint8_t Seed[32], const uint8_t PublicKey[32]);
// Signature must be 64 bytes with S below 2^253; S is not compared with the group order.
bool Ed25519Verify(const TBytes &Message, const TBytes &Signature, const uint8_t PublicKey[32]);

} // namespace bigcommerce
