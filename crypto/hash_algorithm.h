// Message digests: the streaming base class and MD2, MD4, MD5, SHA-1, SHA-224, SHA-256, SHA-384,
// SHA-512 and BLAKE2b (with a settable output length and an optional key).
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "crypto/crypto_utils.h"
#include "rtl/classes.h"

namespace bigcommerce {

// Class reference of a digest; its virtual constructor makes a new object ready for a message.
using THashAlgorithmClass = const TClass *;

// Reference-counted through IHashTransform when held by interface, owned by its creator otherwise.
class THashAlgorithm : public TObject, public TInterfacedObject, public IHashTransform {
  BC_CLASS(THashAlgorithm, TObject)

public:
  ~THashAlgorithm() override = default;

  // One-shot digests; the object is initialized again afterwards.
  TBytes ComputeHash(const TBytes &Data) override;
  TBytes ComputeHashRange(const TBytes &Data, int Offset, int Count) override;
  TBytes ComputeHashRange(const uint8_t *Data, int Offset, int Count);
  int GetHashSize() const override { return GetClassHashSize(); }
  virtual int GetClassHashSize() const { return 0; }
  virtual void Initialize() = 0;

  // Streaming: any number of blocks, then a final block that leaves the digest in HashValue.
  void TransformBlock(const TBytes &Data, int Offset, int Count) {
    TransformBlock(Data.data(), Offset, Count);
  }
  void TransformBlock(const uint8_t *Data, int Offset, int Count);
  int TransformBlockTo(const TBytes &Input, int InOffset, int Count, TBytes &Output, int OutOffset);
  void TransformFinalBlock(const TBytes &Data, int Offset, int Count) {
    TransformFinalBlock(Data.data(), Offset, Count);
  }
  void TransformFinalBlock(const uint8_t *Data, int Offset, int Count);
  void TransformFinalBlockCount(const TBytes &Data, int Count) { TransformFinalBlock(Data.data(), 0, Count); }

  TBytes HashValue;
  int State = 0;

  // Takes over the running state of Source, an object of the same class, so that a prefix hashed once
  // can be resumed many times; false where the class does not keep such a state.
  virtual bool CopyStateFrom(const THashAlgorithm &) { return false; }

protected:
  THashAlgorithm() = default;
  virtual void HashCore(const uint8_t *Data, int Offset, int Count) = 0;
  virtual TBytes HashFinal() = 0;

  // The buffering of the block digests: ByteCount is the count before the call; a partial block is
  // completed in Buffer, whole blocks are compressed straight from Data (Compress(Data, Blocks)),
  // and the rest is kept in Buffer.
  template <class Compress>
  static void FeedBlocks(uint8_t *Buffer, size_t BlockSize, uint64_t ByteCount, const uint8_t *Data,
                         size_t Count, Compress &&Compressor) {
    size_t fill = ByteCount % BlockSize;
    if (fill) {
      size_t take = BlockSize - fill;
      if (Count < take) {
        std::memcpy(Buffer + fill, Data, Count);
        return;
      }
      std::memcpy(Buffer + fill, Data, take);
      Compressor(Buffer, 1);
      Data += take;
      Count -= take;
    }
    if (Count >= BlockSize) {
      Compressor(Data, Count / BlockSize);
      Data += Count / BlockSize * BlockSize;
      Count %= BlockSize;
    }
    if (Count)
      std::memcpy(Buffer, Data, Count);
  }
  // The final padding: 0x80, zeros, and the bit count as a 64-bit number in the last eight bytes.
  template <class Compress>
  static void PadBlocks(uint8_t *Buffer, size_t BlockSize, uint64_t ByteCount, bool BigEndian,
                        Compress &&Compressor) {
    const size_t lengthAt = BlockSize - 8;
    size_t fill = ByteCount % BlockSize;
    Buffer[fill++] = 0x80;
    if (fill > BlockSize - BlockSize / 8) {
      std::memset(Buffer + fill, 0, BlockSize - fill);
      Compressor(Buffer, 1);
      fill = 0;
    }
    std::memset(Buffer + fill, 0, lengthAt - fill);
    if (BigEndian)
      PutUInt64BE(ByteCount * 8, Buffer, static_cast<int>(lengthAt));
    else
      PutUInt64LE(ByteCount * 8, Buffer, static_cast<int>(lengthAt));
    Compressor(Buffer, 1);
  }
};

// The running state (byte count, buffer, chaining words) of a digest copied from another object of
// exactly its class; false otherwise.
template <class T> bool CopyDigestState(T &To, const THashAlgorithm &Source) {
  if (typeid(Source) != typeid(To))
    return false;
  const T &from = static_cast<const T &>(Source);
  To.ByteCount = from.ByteCount;
  std::memcpy(To.Buffer, from.Buffer, sizeof To.Buffer);
  std::memcpy(To.Hash, from.Hash, sizeof To.Hash);
  To.State = from.State;
  return true;
}

class THash_MD2 : public THashAlgorithm {
  BC_CLASS(THash_MD2, THashAlgorithm)

public:
  THash_MD2() { Initialize(); }
  int GetClassHashSize() const override { return 16; }
  void Initialize() override;

protected:
  void HashCore(const uint8_t *Data, int Offset, int Count) override;
  TBytes HashFinal() override;

private:
  void Compress(const uint8_t *Block);
  uint32_t Count_ = 0;
  uint8_t Buffer[16] = {}, Checksum[16] = {}, Work[48] = {};
};

// The 64-byte-block family (MD4, MD5, SHA-1, SHA-224, SHA-256). The byte count is 64 bits wide.
class THash_MD4 : public THashAlgorithm {
  BC_CLASS(THash_MD4, THashAlgorithm)
  template <class T> friend bool CopyDigestState(T &, const THashAlgorithm &);

public:
  THash_MD4() { THash_MD4::Initialize(); }
  int GetClassHashSize() const override { return 16; }
  bool CopyStateFrom(const THashAlgorithm &Source) override { return CopyDigestState(*this, Source); }
  void Initialize() override;

protected:
  void HashCore(const uint8_t *Data, int Offset, int Count) override;
  TBytes HashFinal() override;
  // Compression of Blocks consecutive 64-byte blocks into the state.
  virtual void Transform(const uint8_t *Data, size_t Blocks);
  virtual void ProcessFinalBlock();

  uint64_t ByteCount = 0;
  uint8_t Buffer[64] = {};
  uint32_t Hash[8] = {};
  uint8_t Digest[32] = {};
};

class THash_MD5 : public THash_MD4 {
  BC_CLASS(THash_MD5, THash_MD4)

public:
  THash_MD5() { Initialize(); }

protected:
  void Transform(const uint8_t *Data, size_t Blocks) override;
};

class THash_SHA : public THash_MD4 {
  BC_CLASS(THash_SHA, THash_MD4)

protected:
  void ProcessFinalBlock() override;
};

class THash_SHA1 : public THash_SHA {
  BC_CLASS(THash_SHA1, THash_SHA)

public:
  THash_SHA1() { Initialize(); }
  int GetClassHashSize() const override { return 20; }

protected:
  void Transform(const uint8_t *Data, size_t Blocks) override;
};

class THash_SHA2_256 : public THash_SHA {
  BC_CLASS(THash_SHA2_256, THash_SHA)

public:
  THash_SHA2_256() { THash_SHA2_256::Initialize(); }
  int GetClassHashSize() const override { return 32; }
  void Initialize() override;

protected:
  void Transform(const uint8_t *Data, size_t Blocks) override;
};

class THash_SHA2_224 : public THash_SHA2_256 {
  BC_CLASS(THash_SHA2_224, THash_SHA2_256)

public:
  THash_SHA2_224() { THash_SHA2_224::Initialize(); }
  int GetClassHashSize() const override { return 28; }
  void Initialize() override;
};

class THash_SHA2_512 : public THashAlgorithm {
  BC_CLASS(THash_SHA2_512, THashAlgorithm)
  template <class T> friend bool CopyDigestState(T &, const THashAlgorithm &);

public:
  THash_SHA2_512() { THash_SHA2_512::Initialize(); }
  int GetClassHashSize() const override { return 64; }
  bool CopyStateFrom(const THashAlgorithm &Source) override { return CopyDigestState(*this, Source); }
  void Initialize() override;

protected:
  void HashCore(const uint8_t *Data, int Offset, int Count) override;
  TBytes HashFinal() override;
  void Transform(const uint8_t *Data, size_t Blocks);

  uint64_t ByteCount = 0;
  uint8_t Buffer[128] = {};
  uint64_t Hash[8] = {};
};

class THash_SHA2_384 : public THash_SHA2_512 {
  BC_CLASS(THash_SHA2_384, THash_SHA2_512)

public:
  THash_SHA2_384() { THash_SHA2_384::Initialize(); }
  int GetClassHashSize() const override { return 48; }
  void Initialize() override;
};

class THash_Blake2b : public THashAlgorithm {
  BC_CLASS(THash_Blake2b, THashAlgorithm)

public:
  THash_Blake2b() { THash_Blake2b::Initialize(); }
  int GetClassHashSize() const override { return 64; }
  int GetHashSize() const override { return OutputLength; }
  void Initialize() override;
  // Output length in bytes, 1 to 64; anything else raises "Invalid input arguments".
  void SetHashSize(int Size);
  // Keyed BLAKE2b; called on a freshly initialized object. A key over 64 bytes raises.
  void SetKey(const TBytes &Key);

protected:
  void HashCore(const uint8_t *Data, int Offset, int Count) override;
  TBytes HashFinal() override;

private:
  void Compress(const uint8_t *Block, bool Final);
  int OutputLength = 64;
  uint64_t ByteCount = 0;
  uint8_t Buffer[128] = {};
  int Fill = 0;
  uint64_t Chain[8] = {};
};

// A new object of the digest class, owned by the caller.
std::unique_ptr<THashAlgorithm> NewHashAlgorithm(THashAlgorithmClass Class);

} // namespace bigcommerce
