// Argon2: H0, lane initialisation, the segment filling with both addressing modes, and the final
// variable-length hash. Lanes are filled one after another on the calling thread.
#include "pki/argon2.h"

#include <cstring>

#include "crypto/hash_algorithm.h"
#include "rtl/exceptions.h"
#include "rtl/memory.h"

namespace bigcommerce {

namespace {

constexpr uint32_t Argon2Version = 0x13;

// Little-endian, the byte order Argon2 uses for every integer it hashes.
void PutLE32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBytes(std::vector<uint8_t> &b, const TBytes &x) {
  // Each variable field is prefixed by its length; an empty one still adds four zero bytes.
  PutLE32(b, static_cast<uint32_t>(x.size()));
  b.insert(b.end(), x.begin(), x.end());
}

TBytes Blake2b(const uint8_t *data, size_t n, int outLen) {
  THash_Blake2b h;
  h.SetHashSize(outLen);
  return h.ComputeHashRange(data, 0, static_cast<int>(n));
}

// H' of RFC 9106 section 3.3; `Input` already starts with LE32(OutLen).
std::vector<uint8_t> HPrime(const std::vector<uint8_t> &Input, int OutLen) {
  std::vector<uint8_t> out;
  // Up to 64 bytes are one Blake2b call. Longer outputs chain 64-byte hashes and keep 32 bytes of
  // each. For 1024: 32 from the first, 29 more halves (928), then a final 64-byte hash, giving
  // 1024.
  if (OutLen <= 64) {
    TBytes h = Blake2b(Input.data(), Input.size(), OutLen);
    out.assign(h.begin(), h.end());
    return out;
  }
  TBytes v = Blake2b(Input.data(), Input.size(), 64);
  out.insert(out.end(), v.begin(), v.begin() + 32);
  int remaining = OutLen - 32;
  while (remaining > 64) {
    v = Blake2b(v.data(), 64, 64);
    out.insert(out.end(), v.begin(), v.begin() + 32);
    remaining -= 32;
  }
  v = Blake2b(v.data(), 64, remaining);
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

inline uint64_t Rotr(uint64_t x, int n) {
  // n is always 32, 24, 16 or 63 here, so no shift by 64 occurs.
  return (x >> n) | (x << (64 - n));
}
inline uint64_t BlaMka(uint64_t a, uint64_t b) {
  // Blake2b's addition plus twice the product of the low 32-bit halves, all modulo 2^64 through
  // unsigned wrap-round.
  return a + b + 2 * (a & 0xFFFFFFFFu) * (b & 0xFFFFFFFFu);
}

inline void GB(uint64_t &a, uint64_t &b, uint64_t &c, uint64_t &d) {
  a = BlaMka(a, b);
  d = Rotr(d ^ a, 32);
  c = BlaMka(c, d);
  b = Rotr(b ^ c, 24);
  a = BlaMka(a, b);
  d = Rotr(d ^ a, 16);
  c = BlaMka(c, d);
  b = Rotr(b ^ c, 63);
}

// One Blake2b-style round over sixteen words given in matrix order (columns, then diagonals).
__attribute__((always_inline)) inline void Round(uint64_t &v0, uint64_t &v1, uint64_t &v2, uint64_t &v3,
                                                 uint64_t &v4, uint64_t &v5, uint64_t &v6, uint64_t &v7,
                                                 uint64_t &v8, uint64_t &v9, uint64_t &v10, uint64_t &v11,
                                                 uint64_t &v12, uint64_t &v13, uint64_t &v14, uint64_t &v15) {
  // Columns first, then diagonals.
  GB(v0, v4, v8, v12);
  GB(v1, v5, v9, v13);
  GB(v2, v6, v10, v14);
  GB(v3, v7, v11, v15);
  GB(v0, v5, v10, v15);
  GB(v1, v6, v11, v12);
  GB(v2, v7, v8, v13);
  GB(v3, v4, v9, v14);
}

// G(X, Y) of RFC 9106 section 3.5, XORed into Out when `Xor` is set, stored otherwise. The rounds
// name their words by fixed offsets so that they stay in registers.
void Compress(const TArgon2Block &X, const TArgon2Block &Y, TArgon2Block &Out, bool Xor) {
  TArgon2Block R, Q;
  // R = X xor Y is kept for the feed-forward at the end.
  for (int i = 0; i < 128; ++i)
    R.v[i] = X.v[i] ^ Y.v[i];
  Q = R;
  // Each row is 16 consecutive words.
  for (int row = 0; row < 8; ++row) {
    uint64_t *q = Q.v + 16 * row;
    Round(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9], q[10], q[11], q[12], q[13], q[14],
          q[15]);
  }
  // Each column takes two adjacent words from each of the eight rows, at a stride of 16.
  for (int col = 0; col < 8; ++col) {
    uint64_t *q = Q.v + 2 * col;
    Round(q[0], q[1], q[16], q[17], q[32], q[33], q[48], q[49], q[64], q[65], q[80], q[81], q[96], q[97],
          q[112], q[113]);
  }
  // Xor is set for passes after the first, where the new block is XORed into the old one.
  if (Xor)
    for (int i = 0; i < 128; ++i)
      Out.v[i] ^= Q.v[i] ^ R.v[i];
  else
    for (int i = 0; i < 128; ++i)
      Out.v[i] = Q.v[i] ^ R.v[i];
}

void BlockFromBytes(TArgon2Block &B, const uint8_t *p) {
  for (int i = 0; i < 128; ++i) {
    uint64_t w = 0;
    for (int k = 7; k >= 0; --k)
      w = (w << 8) | p[8 * i + k];
    B.v[i] = w;
  }
}

class TPseudoRandsArgon2i : public IArgon2PseudoRands {
public:
  std::vector<uint64_t> Values;
  // Precomputed per position in the segment; lane and previous index are ignored.
  uint64_t GetPseudoRand(int Index, int, int) override { return Values[Index]; }
};

class TPseudoRandsArgon2d : public IArgon2PseudoRands {
public:
  explicit TPseudoRandsArgon2d(TArgon2LaneArray &L) : Lanes(L) {}
  // Reads the first word of the previous block at call time. It must be asked after that block is
  // computed, which the fill loop does one block at a time.
  uint64_t GetPseudoRand(int, int Lane, int PrevIndex) override { return Lanes[Lane][PrevIndex].v[0]; }
  TArgon2LaneArray &Lanes;
};

} // namespace

std::unique_ptr<IArgon2PseudoRands> TArgon2::DataDependent(TArgon2LaneArray &L) {
  return std::make_unique<TPseudoRandsArgon2d>(L);
}

std::unique_ptr<IArgon2PseudoRands> TArgon2::DataIndependent(int SegmentLength, int Pass, int Lane,
                                                             int Slice) {
  auto r = std::make_unique<TPseudoRandsArgon2i>();
  r->Values.resize(SegmentLength);
  TArgon2Block zero{}, input{}, address{}, tmp{};
  input.v[0] = static_cast<uint64_t>(Pass);
  // The input block holds pass, lane, slice, total blocks, passes, type and a counter. It depends
  // on BlockCount, which ComputeHash sets before filling.
  input.v[1] = static_cast<uint64_t>(Lane);
  input.v[2] = static_cast<uint64_t>(Slice);
  input.v[3] = BlockCount;
  input.v[4] = static_cast<uint64_t>(Iterations);
  input.v[5] = static_cast<uint64_t>(GetArgonType());
  for (int k = 0; k < SegmentLength; ++k) {
    // Every 128 positions the counter goes up (first to 1) and address = G(0, G(0, input)) yields
    // 128 new words. A segment of 300 needs three address blocks.
    if (k % 128 == 0) {
      ++input.v[6];
      Compress(zero, input, tmp, false);
      Compress(zero, tmp, address, false);
    }
    // Values for positions 0 and 1 of the very first segment are made even though filling starts
    // at 2.
    r->Values[k] = address.v[k % 128];
  }
  return r;
}

TBytes TArgon2::ComputeHash(const TBytes &Password) {
  if (HashLength > 1024)
    throw EInvalidOperation("Current implementation of Argon2 only supports generating up to 1024 bytes");
  if (Iterations < 1)
    throw EInvalidOperation("Cannot perform an Argon2 Hash with out at least 1 iteration");
  if (MemorySize < 4)
    throw EInvalidOperation("Argon2 requires a minimum of 4kB of memory (MemorySize >= 4)");
  if (DegreeOfParallelism < 1)
    throw EInvalidOperation("Argon2 requires at least 1 thread (DegreeOfParallelism)");
  if (HashLength < 1)
    throw EInvalidOperation("Argon2 requires a hash length of at least 1 byte (HashLength)");
  if (DegreeOfParallelism > MaxDegreeOfParallelism)
    throw EInvalidOperation("Argon2 supports at most 16777215 lanes (DegreeOfParallelism)");
  if (MemorySize > MaxMemorySize)
    throw EInvalidOperation("Argon2 supports at most 4194304 KiB of memory (MemorySize)");

  const uint64_t p = static_cast<uint64_t>(DegreeOfParallelism);
  std::vector<uint8_t> h0in;
  PutLE32(h0in, static_cast<uint32_t>(DegreeOfParallelism));
  PutLE32(h0in, static_cast<uint32_t>(HashLength));
  PutLE32(h0in, static_cast<uint32_t>(MemorySize));
  PutLE32(h0in, static_cast<uint32_t>(Iterations));
  PutLE32(h0in, Argon2Version);
  PutLE32(h0in, static_cast<uint32_t>(GetArgonType()));
  PutBytes(h0in, Password);
  PutBytes(h0in, Salt);
  PutBytes(h0in, KnownSecret);
  PutBytes(h0in, AssociatedData);
  // H0 is a 64-byte Blake2b over p, tag length, memory, passes, version and type, then password,
  // salt, secret and associated data. The input is zeroed because it contains the password.
  TBytes h0 = Blake2b(h0in.data(), h0in.size(), 64);
  SecureZero(h0in.data(), h0in.size());

  // 64-bit arithmetic: 4p does not fit 32 bits for large p.
  uint64_t blocks = 4 * p * (static_cast<uint64_t>(MemorySize) / (4 * p));
  uint64_t q = blocks / p;
  // 4 KiB on 2 lanes rounds to 0 blocks and fails here.
  if (q < 4) {
    SecureZero(h0);
    throw EInvalidOperation("Memory should be enough to provide at least 4 blocks per DegreeOfParallelism");
  }
  const int laneLength = static_cast<int>(q);
  const int segLength = laneLength / 4;
  // Kept for the data-independent address input.
  BlockCount = blocks;
  // Each lane is sized in place: building one lane and copying it p times would need a second
  // lane-sized block of memory at the peak.
  Lanes.clear();
  Lanes.resize(p);
  for (auto &lane : Lanes)
    lane.resize(q);

  std::vector<uint8_t> in;
  for (uint32_t l = 0; l < p; ++l)
    for (uint32_t b = 0; b < 2; ++b) {
      in.clear();
      PutLE32(in, 1024);
      in.insert(in.end(), h0.begin(), h0.end());
      PutLE32(in, b);
      PutLE32(in, l);
      std::vector<uint8_t> block = HPrime(in, 1024);
      BlockFromBytes(Lanes[l][b], block.data());
      SecureZero(block.data(), block.size());
      SecureZero(in.data(), in.size());
    }
  SecureZero(h0);

  // Filling lanes one after another gives the same result as filling them in parallel. A reference
  // into another lane stops before the current slice, so no block written in this slice is read
  // across lanes.
  for (int r = 0; r < Iterations; ++r)
    for (int s = 0; s < 4; ++s)
      for (int l = 0; l < static_cast<int>(p); ++l) {
        // The first segment of the first pass starts after the two initial blocks.
        int start = (r == 0 && s == 0) ? 2 : 0;
        int j = s * segLength + start;
        // prev wraps to the lane's last block only at the start of a later pass.
        int prev = j == 0 ? laneLength - 1 : j - 1;
        auto rands = CreatePseudoRands(Lanes, segLength, r, l, s);
        for (int k = start; k < segLength; ++k) {
          uint64_t J = rands->GetPseudoRand(k, l, prev);
          uint64_t J1 = J & 0xFFFFFFFFu, J2 = J >> 32;
          // In the first slice of the first pass every reference stays in its own lane.
          int refLane = (r == 0 && s == 0) ? l : static_cast<int>(J2 % p);
          bool same = refLane == l;
          uint64_t W;
          // W is the number of candidate blocks. Example: first pass, slice 1, segments of 4, same
          // lane, k = 2 gives 4 + 2 - 1 = 5.
          if (r == 0)
            W = s == 0
                    ? static_cast<uint64_t>(k - 1)
                    : (same ? uint64_t(s) * segLength + k - 1 : uint64_t(s) * segLength - (k == 0 ? 1 : 0));
          else
            W = same ? q - segLength + k - 1 : q - segLength - (k == 0 ? 1 : 0);
          // x = J1²/2^32 and y = W·x/2^32, so z = W-1-y favours recent blocks. Example: W = 8, J1
          // = 2^31 gives x = 2^30, y = 2, z = 5.
          uint64_t x = (J1 * J1) >> 32;
          uint64_t y = (W * x) >> 32;
          uint64_t z = W - 1 - y;
          // In later passes the window starts just after the current segment and wraps modulo the
          // lane length.
          uint64_t startPos = (r >= 1 && s != 3) ? uint64_t(s + 1) * segLength : 0;
          uint64_t refIndex = (startPos + z) % q;
          // Overwrites the block in the first pass and XORs into it afterwards.
          Compress(Lanes[l][prev], Lanes[refLane][refIndex], Lanes[l][j], r != 0);
          prev = j;
          ++j;
        }
      }

  // The final block is the XOR of every lane's last block.
  TArgon2Block c = Lanes[0][laneLength - 1];
  for (size_t l = 1; l < p; ++l)
    for (int i = 0; i < 128; ++i)
      c.v[i] ^= Lanes[l][laneLength - 1].v[i];
  std::vector<uint8_t> fin;
  // tag = H'(LE32(T) ‖ C), with C written as little-endian bytes.
  PutLE32(fin, static_cast<uint32_t>(HashLength));
  for (int i = 0; i < 128; ++i)
    for (int k = 0; k < 8; ++k)
      fin.push_back(static_cast<uint8_t>(c.v[i] >> (8 * k)));
  std::vector<uint8_t> tag = HPrime(fin, HashLength);
  SecureZero(fin.data(), fin.size());
  // Every lane is zeroed before the memory is released.
  for (auto &lane : Lanes)
    SecureZero(lane.data(), lane.size() * sizeof(TArgon2Block));
  Lanes.clear();
  TBytes result(tag.data(), tag.size());
  SecureZero(tag.data(), tag.size());
  return result;
}

} // namespace bigcommerce
