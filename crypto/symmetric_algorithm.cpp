// The modes, key handling and authenticated-message driver shared by every symmetric cipher.
#include "crypto/symmetric_algorithm.h"

#include <cstring>

#include "crypto/os_random.h"
#include "rtl/format.h"

namespace bigcommerce {

TSymmetricAlgorithm::TSymmetricAlgorithm(const TAlgorithmParams &Params)
    : LegalKeySizes(Params.KeySizes), Chain(Params.BlockSize), KeySchedule(Params.KeyScheduleSize),
      KeyScheduleSize(Params.KeyScheduleSize), KeySize(Params.KeySizes.MaxSize / 8),
      BlockSize(Params.BlockSize), BlockWords(Params.BlockSize / 4), Scratch(Params.BlockSize),
      IV(Params.BlockSize), Tag(16) {
  if (BlockSize > MaxBlockSize)
    throw Exception("Block size exceeds the largest supported");
}

TSymmetricAlgorithm::~TSymmetricAlgorithm() {
  ClearKey();
}

std::unique_ptr<TSymmetricAlgorithm> NewSymmetricAlgorithm(TSymmetricAlgorithmClass Class) {
  std::unique_ptr<TObject> object(Class->Create());
  auto *cipher = dynamic_cast<TSymmetricAlgorithm *>(object.get());
  if (!cipher)
    throw EInvalidCast("Invalid class typecast");
  object.release();
  return std::unique_ptr<TSymmetricAlgorithm>(cipher);
}

void TSymmetricAlgorithm::SetKey(const TBytes &Key) {
  KeySize = static_cast<int>(Key.Length());
  ExpandKey(Key, IV.data());
}

void TSymmetricAlgorithm::SetIV(const TBytes &Value) {
  if (Value.empty())
    return;
  SetIVRange(Value.data(), 0, static_cast<int>(Value.Length()));
}

void TSymmetricAlgorithm::SetIVRange(const uint8_t *Data, int Offset, int Count) {
  if (GetTransformBlockSize() == 1 && Count == 0)
    return;
  if (Count <= 0 || Count > BlockSize)
    throw Exception("Invalid Initialization Vector");
  std::memcpy(IV.data(), Data + Offset, Count);
  Chain = IV;
}

void TSymmetricAlgorithm::SetMode(TCipherMode Value) {
  if (Value == Mode)
    return;
  if (Value == cmGCM) {
    if (BlockSize % 16 != 0)
      throw Exception("GCM supports only symmetric block ciphers whose block size is 128 bits");
    if (KeyIsSet) {
      Mode = Value; // the hash key is prepared for the mode being entered
      InitGCMHashKey();
    }
  }
  Mode = Value;
}

void TSymmetricAlgorithm::ClearKey() {
  KeyIsSet = false;
  SecureZero(IV.data(), IV.size());
  SecureZero(Chain.data(), Chain.size());
  SecureZero(Scratch.data(), Scratch.size());
  SecureZero(KeySchedule.data(), KeySchedule.size());
  SecureZero(Tag.data(), Tag.size());
  DropTagOut();
}

void TSymmetricAlgorithm::ClearIV() {
  SecureZero(IV.data(), IV.size());
  SecureZero(Chain.data(), Chain.size());
  SecureZero(Tag.data(), Tag.size());
  DropTagOut();
}

// The array last handed out by GetTag: wiped when nobody else holds it, else only let go (a caller's
// copy of a tag is the caller's).
void TSymmetricAlgorithm::DropTagOut() const {
  if (TagOut.UseCount() == 1)
    SecureZero(TagOut.data(), TagOut.Length());
  TagOut = TBytes();
}

// A byte array of Count bytes from Data into Target, reusing Target's storage when it is the only
// holder and already has that length: per-message inputs (associated data, expected tag) then cost no
// allocation. Nobody else can see the old contents, since nobody else holds them.
void TSymmetricAlgorithm::AssignBytes(TBytes &Target, const uint8_t *Data, int Count) {
  if (Count <= 0) {
    Target = TBytes();
  } else if (Target.UseCount() == 1 && Target.Length() == static_cast<size_t>(Count)) {
    std::memcpy(Target.data(), Data, static_cast<size_t>(Count));
  } else {
    Target = TBytes(Data, static_cast<size_t>(Count));
  }
}

// The tag in a fresh array as far as the caller can tell: the array handed out last time is reused
// only when the caller has let go of it, so a tag a caller keeps never changes under it.
TBytes TSymmetricAlgorithm::TagBytes() const {
  if (TagOut.UseCount() != 1 || TagOut.Length() != 16)
    TagOut = TBytes(16);
  std::memcpy(TagOut.data(), Tag.data(), 16);
  return TagOut;
}

bool TSymmetricAlgorithm::IsLegalKeySize(int Bits) const {
  int size = LegalKeySizes.MinSize;
  do {
    if (Bits < size)
      return false;
    if (Bits == size)
      return true;
    size += LegalKeySizes.SkipSize;
  } while (size < LegalKeySizes.MaxSize + LegalKeySizes.SkipSize);
  return false;
}

void TSymmetricAlgorithm::CheckKeySize(int KeyLength) {
  KeyIsSet = false;
  ClearKey();
  if (!IsLegalKeySize(8 * KeyLength))
    throw Exception(Format("Length from Encryption key is invalid.\r\nKeysize for %s must be %d-%d bytes",
                           {ClassName(), LegalKeySizes.MinSize / 8, LegalKeySizes.MaxSize / 8}));
}

void TSymmetricAlgorithm::InitIV(const uint8_t *AIV) {
  if (!AIV)
    EncryptBlock(IV.data(), 0, 0);
  else if (AIV != IV.data())
    std::memcpy(IV.data(), AIV, BlockSize);
  Chain = IV;
  KeyIsSet = true;
  if (Mode == cmGCM)
    InitGCMHashKey();
}

void TSymmetricAlgorithm::CheckKeyIsSet() const {
  if (!KeyIsSet)
    throw Exception(Format("%s is not initialized. Set Key first", {ClassName()}));
}

void TSymmetricAlgorithm::GenerateKey() {
  SetKey(OSRandomBytes(static_cast<size_t>(KeySize)));
}

void TSymmetricAlgorithm::GenerateIV() {
  SetIV(OSRandomBytes(static_cast<size_t>(BlockSize)));
}

void TSymmetricAlgorithm::Reset() {
  Chain = IV;
}

void TSymmetricAlgorithm::SetAAD(const TBytes &AValue) {
  AssignBytes(AAD, AValue.data(), static_cast<int>(AValue.Length()));
}

void TSymmetricAlgorithm::SetAADRange(const uint8_t *Data, int Offset, int Count) {
  AssignBytes(AAD, Count > 0 ? Data + Offset : nullptr, Count);
}

void TSymmetricAlgorithm::SetTag(const uint8_t *Data, int Offset, int Count) {
  AssignBytes(ExpectedTag, Count > 0 ? Data + Offset : nullptr, Count);
}

TBytes TSymmetricAlgorithm::GetTag() const {
  if (Mode != cmGCM)
    throw Exception("GCM mode must be used");
  return TagBytes();
}

TBytes TSymmetricAlgorithm::ComputeTag(const uint8_t *Data, int Offset, int Count) {
  CheckKeyIsSet();
  if (Mode != cmGCM)
    throw Exception("GCM mode must be used");
  StartAEAD();
  IncrementCounter();
  if (Count > 0)
    UpdateAEAD(Data + Offset, Count);
  FinishAEAD(Count);
  return TagBytes();
}

void TSymmetricAlgorithm::IncrementCounter() {
  for (int i = BlockSize - 1; i >= 0; --i)
    if (++IV[i] != 0)
      break;
}

void TSymmetricAlgorithm::IncrementNonce() {
  for (int i = 11; i >= 4; --i)
    if (++IV[i] != 0)
      break;
}

void TSymmetricAlgorithm::Encrypt(const uint8_t *Input, uint8_t *Output, int Count) {
  EncryptRange(Input, 0, Count, Output, 0);
}

void TSymmetricAlgorithm::EncryptRange(const uint8_t *Input, int InOffset, int Count, uint8_t *Output,
                                       int OutOffset) {
  if (Count > 0 && Input + InOffset != Output + OutOffset)
    std::memmove(Output + OutOffset, Input + InOffset, Count);
  EncryptInPlace(Output + OutOffset, Count);
}

void TSymmetricAlgorithm::Decrypt(const uint8_t *Input, uint8_t *Output, int Count) {
  DecryptRange(Input, 0, Count, Output, 0);
}

void TSymmetricAlgorithm::DecryptRange(const uint8_t *Input, int InOffset, int Count, uint8_t *Output,
                                       int OutOffset) {
  if (Count > 0 && Input + InOffset != Output + OutOffset)
    std::memmove(Output + OutOffset, Input + InOffset, Count);
  DecryptInPlace(Output + OutOffset, Count);
}

void TSymmetricAlgorithm::EncryptAndReset(uint8_t *Data, int Count) {
  Encrypt(Data, Data, Count);
  Reset();
}

// XORs the keystream of successive counter blocks into Data; a call that ends inside a block discards
// the rest of that block's keystream.
void TSymmetricAlgorithm::CtrKeystream(uint8_t *Data, int Count) {
  for (int done = 0; done < Count; done += BlockSize) {
    int n = Count - done < BlockSize ? Count - done : BlockSize;
    std::memcpy(Scratch.data(), IV.data(), BlockSize);
    EncryptBlock(Scratch.data(), 0, 0);
    XorBuffer(Data + done, 0, Scratch.data(), n);
    IncrementCounter();
  }
}

// The authenticated mode advances the counter before each block.
void TSymmetricAlgorithm::GcmKeystream(uint8_t *Data, int Count) {
  for (int done = 0; done < Count; done += BlockSize) {
    int n = Count - done < BlockSize ? Count - done : BlockSize;
    IncrementCounter();
    std::memcpy(Scratch.data(), IV.data(), BlockSize);
    EncryptBlock(Scratch.data(), 0, 0);
    XorBuffer(Data + done, 0, Scratch.data(), n);
  }
}

void TSymmetricAlgorithm::CbcEncryptBlocks(uint8_t *Data, int Blocks) {
  const uint8_t *prev = Chain.data();
  for (int i = 0; i < Blocks; ++i) {
    XorBuffer(Data, i * BlockWords, prev, BlockSize);
    EncryptBlock(Data, i * BlockWords, 0);
    prev = Data + i * BlockSize;
  }
  if (Blocks)
    std::memcpy(Chain.data(), prev, BlockSize);
}

void TSymmetricAlgorithm::CbcDecryptBlocks(uint8_t *Data, int Blocks) {
  std::vector<uint8_t> saved(BlockSize);
  for (int i = 0; i < Blocks; ++i) {
    std::memcpy(saved.data(), Data + i * BlockSize, BlockSize);
    DecryptBlock(Data, i * BlockWords, 0);
    XorBuffer(Data, i * BlockWords, Chain.data(), BlockSize);
    Chain.swap(saved);
  }
}

// A trailing part shorter than a block in ECB mode. A stream cipher takes exactly that many keystream
// bytes through its block operation. A block cipher would encrypt the tail together with whatever the
// work block held before, which cannot be decrypted; it XORs the tail with the encryption of the zero
// block instead, so that encryption and decryption of any length are inverse.
void TSymmetricAlgorithm::EcbTail(uint8_t *Tail, int Rest) {
  if (!Rest)
    return;
  if (GetTransformBlockSize() == 1) {
    std::memcpy(Scratch.data(), Tail, Rest);
    EncryptBlock(Scratch.data(), 0, Rest);
    std::memcpy(Tail, Scratch.data(), Rest);
    return;
  }
  std::memset(Scratch.data(), 0, BlockSize);
  EncryptBlock(Scratch.data(), 0, Rest);
  XorBuffer(Tail, 0, Scratch.data(), Rest);
}

// A trailing part in CBC mode is a stream: XOR with the encryption of the chain, which then takes
// that encryption in; encryption and decryption are the same, so any length round-trips.
void TSymmetricAlgorithm::CbcTail(uint8_t *Tail, int Rest) {
  if (!Rest)
    return;
  std::memcpy(Scratch.data(), Chain.data(), BlockSize);
  EncryptBlock(Scratch.data(), 0, Rest);
  XorBuffer(Tail, 0, Scratch.data(), Rest);
  XorBuffer(Chain.data(), 0, Scratch.data(), BlockSize);
}

void TSymmetricAlgorithm::EncryptInPlace(uint8_t *Data, int Count) {
  CheckKeyIsSet();
  if (Count < 0)
    Count = 0;
  const int whole = Count / BlockSize, rest = Count % BlockSize;
  switch (Mode) {
  case cmECB:
    for (int i = 0; i < whole; ++i)
      EncryptBlock(Data, i * BlockWords, 0);
    EcbTail(Data + whole * BlockSize, rest);
    break;
  case cmCBC:
    CbcEncryptBlocks(Data, whole);
    CbcTail(Data + whole * BlockSize, rest);
    break;
  case cmCTR:
    CtrKeystream(Data, Count);
    break;
  case cmGCM:
    StartAEAD();
    GcmKeystream(Data, Count);
    if (Count)
      UpdateAEAD(Data, Count);
    FinishAEAD(Count);
    break;
  }
}

void TSymmetricAlgorithm::DecryptInPlace(uint8_t *Data, int Count) {
  CheckKeyIsSet();
  if (Count < 0)
    Count = 0;
  const int whole = Count / BlockSize, rest = Count % BlockSize;
  switch (Mode) {
  case cmECB:
    for (int i = 0; i < whole; ++i)
      DecryptBlock(Data, i * BlockWords, 0);
    EcbTail(Data + whole * BlockSize, rest);
    break;
  case cmCBC:
    CbcDecryptBlocks(Data, whole);
    CbcTail(Data + whole * BlockSize, rest);
    break;
  case cmCTR:
    CtrKeystream(Data, Count);
    break;
  case cmGCM:
    DecryptAEAD(Data, Count);
    break;
  }
}

// The tag is checked over the ciphertext before anything is deciphered, so a forged message never
// leaves unauthenticated plaintext in the caller's buffer.
void TSymmetricAlgorithm::DecryptAEAD(uint8_t *Data, int Count) {
  StartAEAD();
  uint8_t start[MaxBlockSize];
  std::memcpy(start, IV.data(), BlockSize);
  if (Count)
    UpdateAEAD(Data, Count);
  FinishAEAD(Count);
  CheckTag(nullptr, 0);
  std::memcpy(IV.data(), start, BlockSize);
  GcmKeystream(Data, Count);
}

// Compares the computed tag with the expected one; on a mismatch wipes Wipe (keystream made ahead)
// and refuses the message.
void TSymmetricAlgorithm::CheckTag(void *Wipe, size_t WipeSize) const {
  if (ExpectedTag.Length() == 16 && ConstantTimeCompare(Tag.data(), ExpectedTag.data(), 16) == 0)
    return;
  SecureZero(Wipe, WipeSize);
  throw Exception("Encrypted data is corrupt");
}

ICryptoTransform *TSymmetricAlgorithm::CreateEncryptor() {
  TransformMethod = &TSymmetricAlgorithm::EncryptRange;
  return this;
}

ICryptoTransform *TSymmetricAlgorithm::CreateDecryptor() {
  TransformMethod = &TSymmetricAlgorithm::DecryptRange;
  return this;
}

void TSymmetricAlgorithm::TransformBlock(TBytes &Data, int Offset, int Count) {
  TransformBlockTo(Data, Offset, Count, Data, Offset);
}

int TSymmetricAlgorithm::TransformBlockTo(const TBytes &Input, int InOffset, int Count, TBytes &Output,
                                          int OutOffset) {
  if (!TransformMethod)
    throw Exception(
        Format("%s has no direction: call CreateEncryptor or CreateDecryptor first", {ClassName()}));
  (this->*TransformMethod)(Input.data(), InOffset, Count, Output.data(), OutOffset);
  return Count;
}

void TSymmetricAlgorithm::TransformFinalBlock(TBytes &Data, int Offset, int Count) {
  TransformBlock(Data, Offset, Count);
}

} // namespace bigcommerce
