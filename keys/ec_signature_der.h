// The DER form of an ECDSA signature, SEQUENCE { INTEGER r, INTEGER s } (RFC 3279 Ecdsa-Sig-Value):
// writing, and strict reading (definite minimal lengths, minimal non-negative integers, nothing after
// the sequence); anything else raises seWrongDataFormat.
#pragma once
#include "keys/big_integer.h"

namespace bigcommerce {

TBytes EncodeECSignatureDER(const TBigInteger &R, const TBigInteger &S);
void DecodeECSignatureDER(const TBytes &Data, TBigInteger &R, TBigInteger &S);

} // namespace bigcommerce
