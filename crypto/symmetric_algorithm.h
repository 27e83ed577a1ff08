// Base of every symmetric cipher: owns the key schedule, IV, chaining register and work block,
// checks key lengths, and runs the four modes (ECB, CBC, CTR and the authenticated GCM mode, whose
// authenticator a cipher plugs in through the AEAD hooks) over buffers of any length. No padding is
// added or removed. A cipher supplies only its parameters, key schedule and one-block transform.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/crypto_utils.h"
#include "rtl/classes.h"

namespace bigcommerce {

class TKeySizes {
public:
  int MaxSize = 0; // bits
  int MinSize = 0;
  int SkipSize = 0;
};

// Block size and key-schedule size in bytes, legal key lengths in bits: what a cipher class gives
// its base.
struct TAlgorithmParams {
  int BlockSize;
  int KeyScheduleSize;
  TKeySizes KeySizes;
};

enum TPaddingMode : uint8_t { pmNone, pmPKCS7, pmZeros };

class TSymmetricAlgorithm;
// Class reference of a cipher; its virtual constructor makes a new, unkeyed object.
using TSymmetricAlgorithmClass = const TClass *;

// Reference-counted through ICryptoTransform when held by interface, owned by its creator otherwise.
class TSymmetricAlgorithm : public TObject, public TInterfacedObject, public ICryptoTransform {
  BC_CLASS(TSymmetricAlgorithm, TObject)

public:
  ~TSymmetricAlgorithm() override;
  TSymmetricAlgorithm(const TSymmetricAlgorithm &) = delete;
  TSymmetricAlgorithm &operator=(const TSymmetricAlgorithm &) = delete;

  // Key, IV and mode.
  void SetKey(const TBytes &Key);
  void SetIV(const TBytes &Value);
  void SetIVRange(const uint8_t *Data, int Offset, int Count) override;
  TCipherMode GetMode() const override { return Mode; }
  void SetMode(TCipherMode Value) override;
  void ClearKey();
  void ClearIV();
  bool IsLegalKeySize(int Bits) const;
  virtual void GenerateIV();
  virtual void GenerateKey();
  virtual void Reset();

  // Authenticated messages.
  void SetAAD(const TBytes &AAD) override;
  void SetAADRange(const uint8_t *Data, int Offset, int Count) override;
  void SetTag(const uint8_t *Data, int Offset, int Count) override;
  TBytes GetTag() const override;
  TBytes ComputeTag(const uint8_t *Data, int Offset, int Count) override;
  void IncrementCounter() override;
  void IncrementNonce() override;

  // Encryption and decryption in the current mode; Input may equal Output.
  void Encrypt(const uint8_t *Input, uint8_t *Output, int Count);
  void EncryptRange(const uint8_t *Input, int InOffset, int Count, uint8_t *Output, int OutOffset);
  void EncryptInPlace(uint8_t *Data, int Count);
  void Decrypt(const uint8_t *Input, uint8_t *Output, int Count);
  void DecryptRange(const uint8_t *Input, int InOffset, int Count, uint8_t *Output, int OutOffset);
  void DecryptInPlace(uint8_t *Data, int Count);
  void EncryptAndReset(uint8_t *Data, int Count);

  // The same operations on byte arrays (offsets into the arrays).
  void SetIVRange(const TBytes &Data, int Offset, int Count) { SetIVRange(Data.data(), Offset, Count); }
  void SetAADRange(const TBytes &Data, int Offset, int Count) { SetAADRange(Data.data(), Offset, Count); }
  void SetTag(const TBytes &Data, int Offset, int Count) { SetTag(Data.data(), Offset, Count); }
  TBytes ComputeTag(const TBytes &Data, int Offset, int Count) {
    return ComputeTag(Data.data(), Offset, Count);
  }
  void Encrypt(const TBytes &Input, TBytes &Output, int Count) {
    Encrypt(Input.data(), Output.data(), Count);
  }
  void Decrypt(const TBytes &Input, TBytes &Output, int Count) {
    Decrypt(Input.data(), Output.data(), Count);
  }
  void EncryptRange(const TBytes &Input, int InOffset, int Count, TBytes &Output, int OutOffset) {
    EncryptRange(Input.data(), InOffset, Count, Output.data(), OutOffset);
  }
  void DecryptRange(const TBytes &Input, int InOffset, int Count, TBytes &Output, int OutOffset) {
    DecryptRange(Input.data(), InOffset, Count, Output.data(), OutOffset);
  }

  // Transform interface: the direction is bound by CreateEncryptor / CreateDecryptor.
  ICryptoTransform *CreateEncryptor();
  ICryptoTransform *CreateDecryptor();
  void TransformBlock(TBytes &Data, int Offset, int Count) override;
  int TransformBlockTo(const TBytes &Input, int InOffset, int Count, TBytes &Output, int OutOffset) override;
  void TransformFinalBlock(TBytes &Data, int Offset, int Count) override;
  int GetTransformBlockSize() const override { return BlockSize; }

  int GetBlockSize() const { return BlockSize; }
  int GetKeySize() const { return KeySize; }
  bool GetKeyIsSet() const { return KeyIsSet; }
  const TKeySizes &GetLegalKeySizes() const { return LegalKeySizes; }
  void GetAlgorithmParams(int &ABlockSize, int &AKeyScheduleSize, TKeySizes &Sizes) const {
    ABlockSize = BlockSize;
    AKeyScheduleSize = KeyScheduleSize;
    Sizes = LegalKeySizes;
  }
  const uint8_t *GetIVBuffer() const { return IV.data(); }

  TPaddingMode Padding = pmNone;

protected:
  explicit TSymmetricAlgorithm(const TAlgorithmParams &Params);

  // Hooks of the authenticated mode; the base does nothing.
  virtual void InitGCMHashKey() {}
  virtual void StartAEAD() {}
  virtual void UpdateAEAD(const uint8_t *, int) {}
  virtual void FinishAEAD(int) {}

  // One block in place at word WordOffset of Data; Count is 0 for a whole block (stream ciphers take
  // a non-zero Count as the number of bytes to process).
  virtual void EncryptBlock(uint8_t *Data, int WordOffset, int Count) = 0;
  virtual void DecryptBlock(uint8_t *Data, int WordOffset, int Count) = 0;
  // Builds the key schedule: CheckKeySize first, InitIV last.
  virtual void ExpandKey(const TBytes &Key, const uint8_t *AIV) = 0;

  void CheckKeySize(int KeyLength);
  void InitIV(const uint8_t *AIV);
  void CheckKeyIsSet() const;

  using TTransformMethod = void (TSymmetricAlgorithm::*)(const uint8_t *, int, int, uint8_t *, int);
  TTransformMethod TransformMethod = nullptr;
  TKeySizes LegalKeySizes;
  std::vector<uint8_t> Chain;
  bool KeyIsSet = false;
  TCipherMode Mode = cmCBC;
  std::vector<uint8_t> KeySchedule;
  int KeyScheduleSize;
  int KeySize;
  int BlockSize;
  int BlockWords;
  std::vector<uint8_t> Scratch;
  std::vector<uint8_t> IV;
  std::vector<uint8_t> Tag;
  TBytes AAD;
  TBytes ExpectedTag;
  static constexpr int MaxBlockSize = 64; // the largest block of any cipher here (ChaCha20's)

  // The keystream of the authenticated mode: the counter is advanced before each block, and a
  // cipher may replace the loop with a faster one of the same result.
  virtual void GcmKeystream(uint8_t *Data, int Count);
  // Decryption in the authenticated mode: the tag is checked (CheckTag) before any plaintext is
  // written. A cipher may replace it to make part of the keystream beside its one-time key.
  virtual void DecryptAEAD(uint8_t *Data, int Count);
  void CheckTag(void *Wipe, size_t WipeSize) const;
  // CBC over Blocks whole blocks in place, through Chain; a cipher may replace the block loops.
  virtual void CbcEncryptBlocks(uint8_t *Data, int Blocks);
  virtual void CbcDecryptBlocks(uint8_t *Data, int Blocks);

private:
  mutable TBytes TagOut; // the array GetTag handed out last
  void DropTagOut() const;
  TBytes TagBytes() const;
  static void AssignBytes(TBytes &Target, const uint8_t *Data, int Count);
  void EcbTail(uint8_t *Tail, int Rest);
  void CbcTail(uint8_t *Tail, int Rest);
  void CtrKeystream(uint8_t *Data, int Count);
};

// A new, unkeyed object of the cipher class, owned by the caller.
std::unique_ptr<TSymmetricAlgorithm> NewSymmetricAlgorithm(TSymmetricAlgorithmClass Class);

} // namespace bigcommerce
