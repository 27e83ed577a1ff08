// Magnitude arithmetic on 64-bit limbs.
#include "keys/limbs.h"

#include <algorithm>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace bigcommerce::limbs {

int Compare(const Limbs &a, const Limbs &b) {
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i])
      return a[i] < b[i] ? -1 : 1;
  return 0;
}

Limbs Add(const Limbs &a, const Limbs &b) {
  const Limbs &l = a.size() >= b.size() ? a : b;
  const Limbs &s = a.size() >= b.size() ? b : a;
  Limbs r(l.size() + 1);
  uint64_t carry = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    u128 t = static_cast<u128>(l[i]) + (i < s.size() ? s[i] : 0) + carry;
    r[i] = static_cast<uint64_t>(t);
    carry = static_cast<uint64_t>(t >> 64);
  }
  r[l.size()] = carry;
  Trim(r);
  return r;
}

Limbs Sub(const Limbs &a, const Limbs &b) {
  Limbs r(a.size());
  uint64_t borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    uint64_t bi = i < b.size() ? b[i] : 0;
    u128 t = static_cast<u128>(a[i]) - bi - borrow;
    r[i] = static_cast<uint64_t>(t);
    borrow = static_cast<uint64_t>(t >> 64) & 1;
  }
  Trim(r);
  return r;
}

Limbs Mul(const Limbs &a, const Limbs &b) {
  if (a.empty() || b.empty())
    return {};
  Limbs r(a.size() + b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i])
      continue;
    uint64_t carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      u128 t = static_cast<u128>(a[i]) * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    r[i + b.size()] = carry;
  }
  Trim(r);
  return r;
}

Limbs ShiftLeft(const Limbs &a, unsigned bits) {
  if (a.empty())
    return {};
  size_t words = bits / 64;
  unsigned sh = bits % 64;
  Limbs r(a.size() + words + 1);
  for (size_t i = 0; i < a.size(); ++i) {
    r[i + words] |= a[i] << sh;
    if (sh)
      r[i + words + 1] = a[i] >> (64 - sh);
  }
  Trim(r);
  return r;
}

Limbs ShiftRight(const Limbs &a, unsigned bits) {
  size_t words = bits / 64;
  unsigned sh = bits % 64;
  if (words >= a.size())
    return {};
  Limbs r(a.size() - words);
  for (size_t i = 0; i < r.size(); ++i) {
    r[i] = a[i + words] >> sh;
    if (sh && i + words + 1 < a.size())
      r[i] |= a[i + words + 1] << (64 - sh);
  }
  Trim(r);
  return r;
}

uint64_t DivSmall(Limbs &a, uint64_t d) {
  u128 rem = 0;
  for (size_t i = a.size(); i-- > 0;) {
    u128 cur = (rem << 64) | a[i];
    a[i] = static_cast<uint64_t>(cur / d);
    rem = cur % d;
  }
  Trim(a);
  return static_cast<uint64_t>(rem);
}

void MulAddSmall(Limbs &a, uint64_t m, uint64_t add) {
  uint64_t carry = add;
  for (auto &limb : a) {
    u128 t = static_cast<u128>(limb) * m + carry;
    limb = static_cast<uint64_t>(t);
    carry = static_cast<uint64_t>(t >> 64);
  }
  if (carry)
    a.push_back(carry);
}

bool CpuHasMulxAdx() {
#if defined(__x86_64__)
  static const bool has = [] {
    unsigned a, b, c, d;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
      return false;
    return (b & (1u << 8)) != 0 && (b & (1u << 19)) != 0; // BMI2, ADX
  }();
  return has;
#else
  return false;
#endif
}

namespace detail {
constinit std::atomic<int> MulxAdxState{-1};
int DetectMulxAdx() {
  const int state = CpuHasMulxAdx() ? 1 : 0;
  int expected = -1;
  MulxAdxState.compare_exchange_strong(expected, state, std::memory_order_relaxed);
  return MulxAdxState.load(std::memory_order_relaxed);
}
} // namespace detail

void SetMulxAdxEnabled(bool Enabled) {
  detail::MulxAdxState.store(Enabled && CpuHasMulxAdx() ? 1 : 0, std::memory_order_relaxed);
}

size_t BitLength(const Limbs &a) {
  if (a.empty())
    return 0;
  return (a.size() - 1) * 64 + (64 - __builtin_clzll(a.back()));
}

void DivMod(const Limbs &a, const Limbs &b, Limbs *q, Limbs *r) {
  if (Compare(a, b) < 0) {
    if (q)
      q->clear();
    if (r)
      *r = a;
    return;
  }
  if (b.size() == 1) {
    Limbs quot = a;
    uint64_t rem = DivSmall(quot, b[0]);
    if (q)
      *q = std::move(quot);
    if (r) {
      r->assign(1, rem);
      Trim(*r);
    }
    return;
  }
  // Normalise so the divisor's top limb has its high bit set.
  unsigned s = __builtin_clzll(b.back());
  Limbs v = ShiftLeft(b, s);
  Limbs u = ShiftLeft(a, s);
  u.resize(a.size() + 1, 0);
  if (u.size() < a.size() + 1)
    u.resize(a.size() + 1, 0);
  const size_t n = v.size(), m = u.size() - n;
  Limbs quot(m, 0);
  const uint64_t vTop = v[n - 1], vNext = v[n - 2];
  for (size_t j = m; j-- > 0;) {
    u128 num = (static_cast<u128>(u[j + n]) << 64) | u[j + n - 1];
    u128 qhat = num / vTop;
    u128 rhat = num % vTop;
    while (qhat >> 64 || qhat * vNext > ((rhat << 64) | u[j + n - 2])) {
      --qhat;
      rhat += vTop;
      if (rhat >> 64)
        break;
    }
    // u[j .. j+n] -= qhat * v
    uint64_t borrow = 0, carry = 0;
    for (size_t i = 0; i < n; ++i) {
      u128 p = qhat * v[i] + carry;
      carry = static_cast<uint64_t>(p >> 64);
      u128 t = static_cast<u128>(u[i + j]) - static_cast<uint64_t>(p) - borrow;
      u[i + j] = static_cast<uint64_t>(t);
      borrow = static_cast<uint64_t>(t >> 64) & 1;
    }
    u128 t = static_cast<u128>(u[j + n]) - carry - borrow;
    u[j + n] = static_cast<uint64_t>(t);
    if (static_cast<uint64_t>(t >> 64) & 1) {
      // Over-estimated by one: add the divisor back.
      --qhat;
      uint64_t c = 0;
      for (size_t i = 0; i < n; ++i) {
        u128 s2 = static_cast<u128>(u[i + j]) + v[i] + c;
        u[i + j] = static_cast<uint64_t>(s2);
        c = static_cast<uint64_t>(s2 >> 64);
      }
      u[j + n] += c;
    }
    quot[j] = static_cast<uint64_t>(qhat);
  }
  Trim(quot);
  if (q)
    *q = std::move(quot);
  if (r) {
    u.resize(n);
    Trim(u);
    *r = ShiftRight(u, s);
  }
}

} // namespace bigcommerce::limbs
