// Random generators: TScRandom (a 32-bit linear congruential sequence) and TScRandomLFSR (a 128-bit
// linear feedback shift register), both whitened by Blowfish under a random key and serialized by a
// lock. Seeds come from the operating system's generator unless the caller seeds explicitly; after
// an explicit seed the output is deterministic for the object.
#pragma once
#include <memory>

#include "crypto/block_ciphers.h"
#include "rtl/streams.h"
#include "rtl/threads.h"

namespace bigcommerce {

class IScRandom : public virtual IInterface {
public:
  virtual void Seed(const TBytes &Data) = 0;
  virtual void RandomRange(TBytes &Buffer, int Offset, int Count) = 0;
  virtual void Random(void *Buffer, int Count) = 0;
};

class TScRandom : public TInterfacedObject, public IScRandom {
public:
  TScRandom();
  ~TScRandom() override;
  TScRandom(const TScRandom &) = delete;
  TScRandom &operator=(const TScRandom &) = delete;

  void Seed(const TBytes &Data) override { SeedRange(Data.data(), 0, static_cast<int>(Data.Length())); }
  void RandomRange(TBytes &Buffer, int Offset, int Count) override {
    if (Count > 0)
      Random(Buffer.data() + Offset, Count);
  }
  void Random(void *Buffer, int Count) override;
  // Seeds from the whole content of the stream (read from position 0).
  void SeedFromStream(TStream &Stream);
  // Count 1 or more seeds from the data; 0 gives the default state; a negative count seeds from the
  // operating system's generator.
  virtual void SeedRange(const uint8_t *Data, int Offset, int Count);
  virtual void SetRegisterSize(int Bits);
  uint32_t GetProduced() const { return Produced; }

  static constexpr uint32_t DefaultSeedValue = 0x2F6B3A91;

protected:
  void Whiten(uint8_t *Data, int Count) { Whitener->EncryptAndReset(Data, Count); }

  uint32_t State = 0;
  std::unique_ptr<TCipher_Blowfish> Whitener;
  uint32_t Produced = 0;
  int RegisterSize = 32;
  uint32_t DefaultSeed = DefaultSeedValue;
  TCriticalSection Lock;
};

class TScRandomLFSR : public TScRandom {
public:
  TScRandomLFSR();
  void Random(void *Buffer, int Count) override;
  void SeedRange(const uint8_t *Data, int Offset, int Count) override;
  void SetRegisterSize(int Bits) override;
  // Produces Count register bytes, the first one at the end of Buffer.
  void StepBytes(uint8_t *Buffer, int Count);

private:
  void BuildStepTable(uint8_t Feedback);
  int Position = 0;
  uint16_t StepTable[256] = {};
  uint8_t Pool[256] = {};
};

// The library's process-wide generator: set by StartRandomGenerators, cleared by StopRandomGenerators.
extern TInterfacePtr<IScRandom> ScRandomGenerator;
void StartRandomGenerators();
void StopRandomGenerators();

} // namespace bigcommerce
