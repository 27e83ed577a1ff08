// Argon2 (RFC 9106, version 0x13) in its three variants: the memory-hard password hash behind the
// encrypted private-key files.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/dynarray.h"

namespace bigcommerce {

struct TArgon2Block {
  // 1024 bytes as 128 words.
  uint64_t v[128];
};
using TArgon2Lane = std::vector<TArgon2Block>;
using TArgon2LaneArray = std::vector<TArgon2Lane>;

// The pseudo-random values J of one segment.
class IArgon2PseudoRands {
public:
  virtual ~IArgon2PseudoRands() = default;
  // Index is the position in the segment; Lane and PrevIndex matter only to the data-dependent
  // form.
  virtual uint64_t GetPseudoRand(int Index, int Lane, int PrevIndex) = 0;
};

class TArgon2 {
public:
  // Tag length in bytes; ComputeHash accepts 1 to 1024.
  explicit TArgon2(int32_t AHashLength) : HashLength(AHashLength) {}
  virtual ~TArgon2() = default;
  TBytes ComputeHash(const TBytes &Password);

  TBytes AssociatedData;
  TBytes Salt;
  TBytes KnownSecret;
  // The zero defaults fail ComputeHash's checks until they are set.
  int32_t DegreeOfParallelism = 0;
  // In KiB, one block per KiB, rounded down to a multiple of 4 × lanes.
  int32_t MemorySize = 0;
  int32_t Iterations = 0;
  int32_t HashLength;

  // Limits beyond which the hash refuses to run instead of over-allocating.
  static constexpr int32_t MaxDegreeOfParallelism = 0xFFFFFF;
  static constexpr int32_t MaxMemorySize = 4 * 1024 * 1024; // KiB (4 GiB of blocks)

protected:
  virtual int GetArgonType() const = 0;
  virtual std::unique_ptr<IArgon2PseudoRands> CreatePseudoRands(TArgon2LaneArray &Lanes, int SegmentLength,
                                                                int Pass, int Lane, int Slice) = 0;
  std::unique_ptr<IArgon2PseudoRands> DataIndependent(int SegmentLength, int Pass, int Lane, int Slice);
  std::unique_ptr<IArgon2PseudoRands> DataDependent(TArgon2LaneArray &Lanes);

private:
  TArgon2LaneArray Lanes;
  // The rounded total, written by ComputeHash before the fill.
  uint64_t BlockCount = 0;
};

class TArgon2d : public TArgon2 {
public:
  using TArgon2::TArgon2;

protected:
  // Type numbers hashed into H0 and into the address input: 0 d, 1 i, 2 id.
  int GetArgonType() const override { return 0; }
  std::unique_ptr<IArgon2PseudoRands> CreatePseudoRands(TArgon2LaneArray &L, int, int, int, int) override {
    // Values come from the lane memory itself while it is filled.
    return DataDependent(L);
  }
};

class TArgon2i : public TArgon2 {
public:
  using TArgon2::TArgon2;

protected:
  int GetArgonType() const override { return 1; }
  std::unique_ptr<IArgon2PseudoRands> CreatePseudoRands(TArgon2LaneArray &, int SegmentLength, int Pass,
                                                        int Lane, int Slice) override {
    // Addresses depend only on position and parameters, never on the data.
    return DataIndependent(SegmentLength, Pass, Lane, Slice);
  }
};

class TArgon2id : public TArgon2i {
public:
  using TArgon2i::TArgon2i;

protected:
  int GetArgonType() const override { return 2; }
  std::unique_ptr<IArgon2PseudoRands> CreatePseudoRands(TArgon2LaneArray &L, int SegmentLength, int Pass,
                                                        int Lane, int Slice) override {
    // The first two slices of pass 0 use data-independent addressing; everything after is
    // data-dependent.
    if (Pass == 0 && Slice < 2)
      return DataIndependent(SegmentLength, Pass, Lane, Slice);
    return DataDependent(L);
  }
};

} // namespace bigcommerce
