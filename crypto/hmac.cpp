// HMAC: the block size follows the inner digest size (64 bytes up to 32-byte digests, else 128).
#include "crypto/hmac.h"

namespace bigcommerce {

THMAC::THMAC(THashAlgorithmClass HashClass, const TBytes &AKey) {
  if (!HashClass)
    throw Exception("Invalid input arguments");
  Key = AKey;
  Inner = NewHashAlgorithm(HashClass);
  // A digest of 32 bytes or less gets a 64-byte block, a larger one 128: a 20-byte digest gives
  // 64, a 64-byte digest 128.
  BlockSize = Inner->GetHashSize() <= 32 ? 64 : 128;
  // A key longer than the block is replaced by its digest, taken from a freshly initialized Inner;
  // a shorter or equal key is copied so the caller's array is not changed.
  TBytes k = static_cast<int>(AKey.Length()) > BlockSize ? (Inner->Initialize(), Inner->ComputeHash(AKey))
                                                         : AKey.Copy();
  k.SetLength(static_cast<size_t>(BlockSize));
  InnerPad = TBytes(static_cast<size_t>(BlockSize));
  OuterPad = TBytes(static_cast<size_t>(BlockSize));
  // Each pad byte is the key byte XORed with 0x36 for the inner pad and with 0x5C for the outer.
  for (int i = 0; i < BlockSize; ++i) {
    InnerPad[i] = k[i] ^ 0x36;
    OuterPad[i] = k[i] ^ 0x5C;
  }
  SecureZero(k.data(), k.Length());
  InnerStart = NewHashAlgorithm(HashClass);
  OuterStart = NewHashAlgorithm(HashClass);
  InnerStart->TransformBlock(InnerPad, 0, BlockSize);
  OuterStart->TransformBlock(OuterPad, 0, BlockSize);
  // Resumable is true when Inner can take InnerStart's state, so the pads are hashed only here
  // rather than once per message.
  Resumable = Inner->CopyStateFrom(*InnerStart);
  Scratch = NewHashAlgorithm(HashClass);
  Initialize();
}

void THMAC::CompressScratchBlocks(int Count) {
  if (Count <= 0)
    return;
  if (ScratchBytes.Length() < static_cast<size_t>(BlockSize))
    ScratchBytes = TBytes(static_cast<size_t>(BlockSize));
  Scratch->Initialize();
  for (int i = 0; i < Count; ++i)
    Scratch->TransformBlock(ScratchBytes, 0, BlockSize);
}

THMAC::~THMAC() {
  InnerStart->Initialize(); // the pad states are derived from the key
  OuterStart->Initialize();
  SecureZero(InnerPad.data(), InnerPad.Length());
  SecureZero(OuterPad.data(), OuterPad.Length());
}

// Started records whether the inner pad is already in Inner: yes after resuming from InnerStart,
// no otherwise, so that HashCore feeds the pad first.
void THMAC::Initialize() {
  if (Resumable) {
    Inner->CopyStateFrom(*InnerStart);
    Started = 1;
  } else {
    Inner->Initialize();
    Started = 0;
  }
  State = 0;
}

void THMAC::HashCore(const uint8_t *Data, int Offset, int Count) {
  if (!Started) {
    Inner->TransformBlock(InnerPad, 0, BlockSize);
    Started = 1;
  }
  if (Data && Count > 0)
    Inner->TransformBlock(Data, Offset, Count);
}

TBytes THMAC::HashFinal() {
  // An empty message still gets the inner pad.
  if (!Started)
    HashCore(nullptr, 0, 0);
  Inner->TransformFinalBlock(nullptr, 0, 0);
  TBytes innerHash = Inner->HashValue;
  if (Resumable) {
    Inner->CopyStateFrom(*OuterStart);
  } else {
    Inner->Initialize();
    Inner->TransformBlock(OuterPad, 0, BlockSize);
  }
  Inner->TransformFinalBlock(innerHash, 0, static_cast<int>(innerHash.Length()));
  Started = 0;
  return Inner->HashValue;
}

} // namespace bigcommerce
