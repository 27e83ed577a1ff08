// The streaming contract shared by every digest class, and MD2.
#include "crypto/hash_algorithm.h"

#include "crypto/cipher_tables.h"

namespace bigcommerce {

TBytes THashAlgorithm::ComputeHash(const TBytes &Data) {
  return ComputeHashRange(Data.data(), 0, static_cast<int>(Data.Length()));
}

TBytes THashAlgorithm::ComputeHashRange(const TBytes &Data, int Offset, int Count) {
  return ComputeHashRange(Data.data(), Offset, Count);
}

// Finishes the digest, keeps it in HashValue and then calls Initialize, so the object can start a
// new message.
TBytes THashAlgorithm::ComputeHashRange(const uint8_t *Data, int Offset, int Count) {
  HashCore(Data, Offset, Count);
  HashValue = HashFinal();
  Initialize();
  return HashValue;
}

void THashAlgorithm::TransformBlock(const uint8_t *Data, int Offset, int Count) {
  // Marks a message as in progress.
  State = 1;
  HashCore(Data, Offset, Count);
}

int THashAlgorithm::TransformBlockTo(const TBytes &Input, int InOffset, int Count, TBytes &Output,
                                     int OutOffset) {
  TransformBlock(Input.data(), InOffset, Count);
  // Copies the input through to Output unless both are the same place; memmove allows overlapping
  // ranges. It returns Count either way.
  if (Count > 0 && !(Input.SameAs(Output) && InOffset == OutOffset))
    std::memmove(Output.data() + OutOffset, Input.data() + InOffset, Count);
  return Count;
}

// Unlike ComputeHashRange, this leaves the state finished, with no call to Initialize.
void THashAlgorithm::TransformFinalBlock(const uint8_t *Data, int Offset, int Count) {
  HashCore(Data, Offset, Count);
  HashValue = HashFinal();
  State = 0;
}

// --- MD2 (RFC 1319) ---------------------------------------------------------------------------

void THash_MD2::Initialize() {
  Count_ = 0;
  std::memset(Checksum, 0, sizeof Checksum);
  std::memset(Work, 0, sizeof Work);
  std::memset(Buffer, 0, sizeof Buffer);
}

void THash_MD2::Compress(const uint8_t *Block) {
  // Work holds the state in bytes 0-15, the block in 16-31, and state XOR block in 32-47.
  for (int i = 0; i < 16; ++i) {
    Work[16 + i] = Block[i];
    Work[32 + i] = static_cast<uint8_t>(Work[16 + i] ^ Work[i]);
  }
  uint8_t t = 0;
  for (int pass = 0; pass < 18; ++pass) {
    for (int k = 0; k < 48; ++k)
      t = Work[k] ^= MD2SubstTable[t];
    // Adds the pass number mod 256 to t between passes.
    t = static_cast<uint8_t>(t + pass);
  }
  uint8_t l = Checksum[15];
  for (int i = 0; i < 16; ++i)
    l = Checksum[i] ^= MD2SubstTable[Block[i] ^ l];
}

void THash_MD2::HashCore(const uint8_t *Data, int Offset, int Count) {
  if (!Data || Count < 1)
    return;
  FeedBlocks(Buffer, 16, Count_, Data + Offset, static_cast<size_t>(Count),
             [this](const uint8_t *p, size_t n) {
               for (; n--; p += 16)
                 Compress(p);
             });
  Count_ += static_cast<uint32_t>(Count);
}

TBytes THash_MD2::HashFinal() {
  // Pads with fill bytes whose value is the pad length. With 3 bytes buffered, 13 bytes of value
  // 13 follow. A multiple of 16 adds a whole block of 16s.
  int fill = static_cast<int>(Count_ % 16);
  std::memset(Buffer + fill, 16 - fill, 16 - fill);
  Compress(Buffer);
  uint8_t sum[16];
  // Compress changes Checksum, so it is copied before being hashed as the last block.
  std::memcpy(sum, Checksum, 16);
  Compress(sum);
  return TBytes(Work, 16);
}

std::unique_ptr<THashAlgorithm> NewHashAlgorithm(THashAlgorithmClass Class) {
  // The unique_ptr deletes an object that is not a digest before the exception is thrown.
  std::unique_ptr<TObject> object(Class->Create());
  auto *hash = dynamic_cast<THashAlgorithm *>(object.get());
  if (!hash)
    throw EInvalidCast("Invalid class typecast");
  // Ownership moves to the returned pointer without a second delete.
  object.release();
  return std::unique_ptr<THashAlgorithm>(hash);
}

} // namespace bigcommerce
