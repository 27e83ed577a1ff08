// The whitened LCG and LFSR generators and the process-wide instance.
#include "crypto/random_generator.h"

#include <cstring>

#include "crypto/os_random.h"
#include "rtl/startup.h"

namespace bigcommerce {

TInterfacePtr<IScRandom> ScRandomGenerator;

void StartRandomGenerators() {
  ScRandomGenerator = TInterfacePtr<IScRandom>(new TScRandomLFSR());
}
void StopRandomGenerators() {
  ScRandomGenerator.reset();
}

BC_STARTUP(crypto_random_generator, sbCrypto + 10, StartRandomGenerators, StopRandomGenerators);

// Key and IV are set first because SeedRange already whitens through Whitener.
TScRandom::TScRandom() : Whitener(std::make_unique<TCipher_Blowfish>()) {
  Whitener->GenerateKey();
  Whitener->GenerateIV();
  TScRandom::SetRegisterSize(0);
  TScRandom::SeedRange(nullptr, 0, -1);
}

TScRandom::~TScRandom() {
  SeedRange(nullptr, 0, 0);
  State = 0;
}

void TScRandom::SetRegisterSize(int) {
  RegisterSize = 32;
}

void TScRandom::SeedRange(const uint8_t *Data, int Offset, int Count) {
  std::lock_guard<TCriticalSection> guard(Lock);
  // Byte i is added at byte position i mod 4, modulo 2^32, so a fifth byte lands on the first; a
  // null Data with a non-negative count takes the default seed.
  if (Count >= 1 && Data) {
    State = 0;
    for (int i = 0; i < Count; ++i)
      State += uint32_t(Data[Offset + i]) << (8 * (i % 4));
  } else if (Count >= 0) {
    State = DefaultSeed;
  } else {
    OSRandomBytes(&State, sizeof State);
  }
  // The raw seed is whitened before use, so State never holds the seed value itself.
  uint8_t bytes[4];
  PutUInt32LE(State, bytes, 0);
  Whiten(bytes, 4);
  State = GetUInt32LE(bytes, 0);
}

void TScRandom::SeedFromStream(TStream &Stream) {
  Stream.SetPosition(0);
  TBytes data(static_cast<size_t>(Stream.Size()));
  if (!data.empty())
    Stream.ReadBuffer(data.data(), static_cast<int64_t>(data.Length()));
  // An empty stream gives a count of 0 and so the default seed, not the operating system's.
  SeedRange(data.data(), 0, static_cast<int>(data.Length()));
}

void TScRandom::Random(void *Buffer, int Count) {
  if (Count < 1)
    return;
  std::lock_guard<TCriticalSection> guard(Lock);
  uint8_t *p = static_cast<uint8_t *>(Buffer);
  std::memset(p, 0, static_cast<size_t>(Count));
  State = LCGMixBytes(State, p, Count);
  Produced += static_cast<uint32_t>(Count);
  Whiten(p, Count);
}

TScRandomLFSR::TScRandomLFSR() {
  TScRandomLFSR::SetRegisterSize(0);
  TScRandomLFSR::SeedRange(nullptr, 0, -1);
}

// Reverses the bit order of Feedback (0xE1 becomes 0x87), then stores in entry i the carry-less
// product of i and that polynomial, up to 15 bits: entry 1 is 0x87, entry 2 is 0x10E.
void TScRandomLFSR::BuildStepTable(uint8_t Feedback) {
  uint8_t poly = 0;
  for (int b = 0; b < 8; ++b)
    if (Feedback & (1 << b))
      poly |= static_cast<uint8_t>(0x80 >> b);
  for (int i = 0; i < 256; ++i) {
    uint16_t e = 0;
    for (int b = 7; b >= 0; --b) {
      e = static_cast<uint16_t>(e << 1);
      if (i & (1 << b))
        e ^= poly;
    }
    StepTable[i] = e;
  }
}

void TScRandomLFSR::SetRegisterSize(int) {
  // Returns early when already 128 bits, so a repeated call does not reset Pool and Position.
  if (RegisterSize == 128)
    return;
  RegisterSize = 128;
  BuildStepTable(0xE1);
  Position = 0;
  SeedRange(nullptr, 0, 0);
}

void TScRandomLFSR::SeedRange(const uint8_t *Data, int Offset, int Count) {
  std::lock_guard<TCriticalSection> guard(Lock);
  Position = 0;
  if (Count >= 1 && Data) {
    std::memset(Pool, 0, sizeof Pool);
    // Seed bytes past the sixteenth wrap round and add modulo 256 to the same sixteen positions.
    for (int i = 0; i < Count; ++i)
      Pool[i % 16] = static_cast<uint8_t>(Pool[i % 16] + Data[Offset + i]);
  } else if (Count < 0) {
    OSRandomBytes(Pool, sizeof Pool);
  } else {
    std::memset(Pool, 0, sizeof Pool);
  }
  LCGMixBytes(DefaultSeed, Pool, sizeof Pool);
  Whiten(Pool, sizeof Pool);
}

void TScRandomLFSR::StepBytes(uint8_t *Buffer, int Count) {
  int p = Position;
  // Each step emits Pool[p], puts the low byte of its table entry back at p and XORs the high byte
  // into the byte before it; p then moves one forward modulo 16, e.g. from 15 to 0.
  for (int k = Count - 1; k >= 0; --k) {
    uint8_t out = Pool[p];
    Buffer[k] = out;
    uint16_t t = StepTable[out];
    Pool[p] = static_cast<uint8_t>(t);
    p = (p + 15) & 15;
    Pool[p] ^= static_cast<uint8_t>(t >> 8);
    p = (p + 2) & 15;
  }
  Position = p;
}

void TScRandomLFSR::Random(void *Buffer, int Count) {
  if (Count < 1)
    return;
  std::lock_guard<TCriticalSection> guard(Lock);
  uint8_t *p = static_cast<uint8_t *>(Buffer);
  StepBytes(p, Count);
  Whiten(p, Count);
  Produced += static_cast<uint32_t>(Count);
}

} // namespace bigcommerce
