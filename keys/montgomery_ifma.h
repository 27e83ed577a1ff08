// Modular exponentiation modulo an odd number of 1024 bits or less with the 52-bit multiply-add
// instructions of AVX-512 IFMA: Montgomery products on 20 limbs of 52 bits held in vector registers
// (radix 2^52, R = 2^1040). Used for the RSA-2048 CRT exponentiations where the processor has the
// instructions; the 64-bit paths serve otherwise and under SetIfmaEnabled(false). The same products
// on 40 limbs (R = 2^2080) serve the public exponentiation modulo a 2048-bit modulus.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bigcommerce::ifma {

// Whether the processor has AVX-512F and IFMA (asked once) and the path is not switched off.
bool Enabled();
// Switching it off makes every exponentiation take the 64-bit products (the tests run both).
void SetIfmaEnabled(bool Enabled);

// Out := Base^Exponent mod N in normal form, N odd with 16 limbs of 64 bits (at most 1024 bits),
// RR = 2^2080 mod N and Base below N. Fixed windows over ExpBits bits (5 bits wide above 320 bits, else 4), every table
// entry read for each window: the steps depend on ExpBits only. Returns the number of windows run.
size_t ModPow16(const uint64_t *N, const uint64_t *RR, const uint64_t *Base, const uint64_t *Exponent, size_t ExponentLimbs,
                size_t ExpBits, uint64_t *Out);
// Two such exponentiations over the same number of exponent bits run side by side (the two halves of
// an RSA-2048 CRT private operation): the same results as two ModPow16 calls, in less time, since the
// dependent steps of one product fill the waits of the other. Returns the windows of both.
size_t ModPow16Pair(const uint64_t *N1, const uint64_t *RR1, const uint64_t *Base1, const uint64_t *Exponent1, size_t ExponentLimbs1,
                    const uint64_t *N2, const uint64_t *RR2, const uint64_t *Base2, const uint64_t *Exponent2, size_t ExponentLimbs2,
                    size_t ExpBits, uint64_t *Out1, uint64_t *Out2);

// Out := Base^Exponent mod N in normal form for N odd with 32 limbs of 64 bits (at most 2048 bits),
// RR = 2^4160 mod N, Base below N and a public exponent of ExponentBits >= 1 bits (its top bit set):
// left-to-right square-and-multiply on 40 limbs of 52 bits (R = 2^2080), so the steps follow the
// exponent's bits; the products take the same time for every base.
void PowPublic32(const uint64_t *N, const uint64_t *RR, const uint64_t *Base, const uint64_t *Exponent,
                 size_t ExponentBits, uint64_t *Out);

} // namespace bigcommerce::ifma
