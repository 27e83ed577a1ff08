// The SSH binary packet protocol over ready protection objects; see ssh_packets.h.
#include "keys/ssh_packets.h"

#include <algorithm>
#include <cstring>

#include "crypto/sc_errors.h"
#include "keys/plain_socket.h"
#include "rtl/memory.h"

namespace bigcommerce {

namespace {
using u128 = unsigned __int128;

// Little-endian: p[0] is the least significant byte.
uint64_t Load64LE(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

void Store64LE(uint64_t v, uint8_t *p) {
  for (int i = 0; i < 8; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
} // namespace

// 44-bit limbs (h0, h1: 44 bits, h2: 42 bits), products in 128 bits.
void Poly1305Mac(const uint8_t Key[32], const uint8_t *Message, size_t Count, uint8_t Tag[16]) {
  const uint64_t t0 = Load64LE(Key), t1 = Load64LE(Key + 8);
  // Splits the first key half r into limbs of 44, 44 and 42 bits, applying the Poly1305 clamp of r
  // through the masks.
  const uint64_t r0 = t0 & 0xffc0fffffffULL;
  const uint64_t r1 = ((t0 >> 44) | (t1 << 20)) & 0xfffffc0ffffULL;
  const uint64_t r2 = (t1 >> 24) & 0x00ffffffc0fULL;
  // Since 2^130 is congruent to 5 mod p, a product that lands at 2^132 (limb offsets 44 + 88)
  // folds back as 5 * 4 = 20 times its value.
  const uint64_t s1 = r1 * 20, s2 = r2 * 20;
  uint64_t h0 = 0, h1 = 0, h2 = 0;
  uint8_t block[16];
  while (Count > 0) {
    // A full 16-byte block gets 2^128 added; in limb 2, which starts at bit 88, that is bit 40.
    uint64_t hibit = uint64_t(1) << 40;
    const uint8_t *m = Message;
    size_t n = 16;
    // A final partial block is copied, gets a 1 byte after the message and zeros after that, and
    // takes no high bit.
    if (Count < 16) {
      std::memset(block, 0, sizeof block);
      std::memcpy(block, Message, Count);
      block[Count] = 1;
      m = block;
      n = Count;
      hibit = 0;
    }
    const uint64_t m0 = Load64LE(m), m1 = Load64LE(m + 8);
    h0 += m0 & 0xfffffffffffULL;
    h1 += ((m0 >> 44) | (m1 << 20)) & 0xfffffffffffULL;
    h2 += ((m1 >> 24) & 0x3ffffffffffULL) | hibit;
    // Multiplies h by r mod p, using s1 and s2 for the terms that wrap past 2^130.
    const u128 d0 = u128(h0) * r0 + u128(h1) * s2 + u128(h2) * s1;
    u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2) * s2;
    u128 d2 = u128(h0) * r2 + u128(h1) * r1 + u128(h2) * r0;
    uint64_t c = static_cast<uint64_t>(d0 >> 44);
    h0 = static_cast<uint64_t>(d0) & 0xfffffffffffULL;
    d1 += c;
    c = static_cast<uint64_t>(d1 >> 44);
    h1 = static_cast<uint64_t>(d1) & 0xfffffffffffULL;
    d2 += c;
    // The carry out of h2 sits at 2^130, so it returns into h0 times 5.
    c = static_cast<uint64_t>(d2 >> 42);
    h2 = static_cast<uint64_t>(d2) & 0x3ffffffffffULL;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= 0xfffffffffffULL;
    h1 += c;
    Message += n;
    Count -= n;
  }
  // Full carry (two rounds settle every limb), then h - p chosen by a mask when h >= p.
  uint64_t c = 0;
  for (int round = 0; round < 2; ++round) {
    c = h1 >> 44;
    h1 &= 0xfffffffffffULL;
    h2 += c;
    c = h2 >> 42;
    h2 &= 0x3ffffffffffULL;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= 0xfffffffffffULL;
    h1 += c;
  }
  // g = h + 5 - 2^130 = h - p. If the subtraction does not borrow, bit 63 of g2 is clear and the
  // mask selects g.
  uint64_t g0 = h0 + 5;
  c = g0 >> 44;
  g0 &= 0xfffffffffffULL;
  uint64_t g1 = h1 + c;
  c = g1 >> 44;
  g1 &= 0xfffffffffffULL;
  uint64_t g2 = h2 + c - (uint64_t(1) << 42);
  const uint64_t mask = (g2 >> 63) - 1; // all ones when h >= p
  h0 = (h0 & ~mask) | (g0 & mask);
  h1 = (h1 & ~mask) | (g1 & mask);
  h2 = (h2 & ~mask) | (g2 & mask);
  // h + s mod 2^128.
  const uint64_t k0 = Load64LE(Key + 16), k1 = Load64LE(Key + 24);
  // Adds the second key half s. The 42-bit mask on h2 drops everything above 2^130, and only 128
  // bits are stored.
  h0 += k0 & 0xfffffffffffULL;
  c = h0 >> 44;
  h0 &= 0xfffffffffffULL;
  h1 += (((k0 >> 44) | (k1 << 20)) & 0xfffffffffffULL) + c;
  c = h1 >> 44;
  h1 &= 0xfffffffffffULL;
  h2 += ((k1 >> 24) & 0x3ffffffffffULL) + c;
  h2 &= 0x3ffffffffffULL;
  Store64LE(h0 | (h1 << 44), Tag);
  Store64LE((h1 >> 20) | (h2 << 24), Tag + 8);
  // Wipes the padded copy of the last partial block.
  SecureZero(block, sizeof block);
}

TDataPacket::TDataPacket() : Data(264192) {}

// Grows the buffer so that Count bytes fit after WritePos.
void TDataPacket::EnsureSpace(int32_t Count) {
  if (static_cast<int64_t>(Data.Length()) - WritePos < Count)
    Data.SetLength(static_cast<size_t>(WritePos) + Count);
}

void TDataPacket::Compact() {
  // When everything is consumed, both positions return to 4. The 4 bytes in front stay free
  // because VerifyMac writes the sequence number just before the packet, and Decode requires
  // Offset >= 4.
  if (ReadPos >= WritePos) {
    ReadPos = WritePos = 4;
    return;
  }
  const int32_t left = WritePos - ReadPos;
  // Unread bytes move back to offset 4 only when more than 2048 of them remain or more than 2048
  // are consumed; otherwise the positions stay as they are.
  if (left > 2048 || ReadPos > 2048) {
    std::memmove(Data.data() + 4, Data.data() + ReadPos, left);
    ReadPos = 4;
    WritePos = 4 + left;
  }
}

TSsh2Packet::TSsh2Packet() : Nonce(12), SavedLength(4) {}

TSsh2Packet::~TSsh2Packet() {
  if (!Data.empty())
    SecureZero(Data.data(), Data.Length());
}

void TSsh2Packet::SetCiphers(const TInterfacePtr<ICryptoTransform> &ACipher,
                             const TInterfacePtr<ICryptoTransform> &SecondCipher,
                             const TInterfacePtr<IHashTransform> &AMac, bool ALengthInClear) {
  Cipher = ACipher;
  // A second cipher means ChaCha mode: ACipher handles only the length field and SecondCipher the
  // payload. Without one, a single cipher does both.
  ChaChaMode = static_cast<bool>(SecondCipher);
  PayloadCipher = ChaChaMode ? SecondCipher : ACipher;
  Mac = AMac;
  LengthInClear = ALengthInClear;
}

bool TSsh2Packet::IsGcm() const {
  return PayloadCipher && !ChaChaMode && PayloadCipher->GetMode() == cmGCM;
}

int32_t TSsh2Packet::GetMacSize() const {
  // An explicit MAC gives its hash size; otherwise ChaCha and GCM carry a 16-byte tag, and no
  // protection means no trailer.
  if (Mac)
    return Mac->GetHashSize();
  if (ChaChaMode || IsGcm())
    return 16;
  return 0;
}

void TSsh2Packet::SetChaChaNonce(ICryptoTransform *Transform) {
  // The sequence number goes big-endian into nonce bytes 8 to 11.
  PutUInt32BE(SequenceNumber, Nonce.data(), 8);
  Transform->SetIVRange(Nonce.data(), 0, 12);
}

TBytes TSsh2Packet::ChaChaTag(const uint8_t *Bytes, int32_t Count) {
  // Setting the nonce again restarts the payload cipher, so its first 64-byte block is taken even
  // after the payload has been encrypted. Encode and Decode skip that block through
  // IncrementCounter.
  SetChaChaNonce(PayloadCipher.get());
  TBytes polyKey(64);
  PayloadCipher->TransformBlock(polyKey, 0, 64); // keystream block 0
  TBytes tag(16);
  Poly1305Mac(polyKey.data(), Bytes, static_cast<size_t>(Count), tag.data());
  SecureZero(polyKey.data(), polyKey.Length());
  return tag;
}

void TSsh2Packet::AppendMac() {
  // Layout of Data: bytes 0-3 hold the sequence number as scratch, 4-7 the length, 8 the padding
  // size, then payload and padding; the MAC follows at Length + 8. An HMAC covers bytes 0 up to
  // Length + 8, and the ChaCha tag covers the length and body as encrypted.
  const int32_t at = Length + 8;
  if (Mac) {
    PutUInt32BE(SequenceNumber, Data.data(), 0);
    const TBytes mac = Mac->ComputeHashRange(Data, 0, Length + 8);
    std::memcpy(Data.data() + at, mac.data(), mac.Length());
  } else if (ChaChaMode) {
    const TBytes tag = ChaChaTag(Data.data() + 4, Length + 4);
    std::memcpy(Data.data() + at, tag.data(), 16);
  } else if (IsGcm()) {
    const TBytes tag = PayloadCipher->GetTag();
    std::memcpy(Data.data() + at, tag.data(), 16);
  }
}

void TSsh2Packet::Encode(const TBytes &Payload, int32_t Offset, int32_t Count, IScRandom *Random) {
  if (Offset < 0 || Count < 0 ||
      static_cast<int64_t>(Offset) + Count > static_cast<int64_t>(Payload.Length()))
    throw EScError(seInvalidInputArgs);
  TBytes body = Payload;
  int32_t start = Offset, L = Count;
  if (Compression) {
    TBytes in(static_cast<size_t>(Count));
    if (Count)
      std::memcpy(in.data(), Payload.data() + Offset, Count);
    // Room for the compressed output is Count plus a tenth plus 12, rounded up to a multiple of
    // 256. For example, Count 1000 gives 1112, which becomes 1280.
    TBytes out(((Count + Count / 10 + 12 + 255) / 256) * 256);
    int32_t produced = 0;
    Compression->Compress(in, Count, out, produced);
    body = out;
    start = 0;
    L = produced;
  }
  // 300 bytes below the maximum are left for the header, padding and MAC.
  if (L > MaxSsh2PacketSize - 300)
    throw EScError::CreateFmt(seInvalidPacketSize, {L});
  const int32_t bs = Cipher ? Cipher->GetTransformBlockSize() : 8;
  // The padding makes the encrypted part a whole number of blocks: 4 + 1 + L + p normally, or 1 +
  // L + p when the length stays outside. For example, bs 16 and L 100 give p = 11 - 4 = 7 and 112
  // bytes in total. A result under 4 gets one more block: bs 16 and L 10 give 1, then 17.
  int32_t p = (LengthInClear ? 15 : 11) - (L % bs);
  if (p < 4)
    p += bs;
  Length = 1 + L + p;
  // TotalLength counts the 4 scratch bytes, the 4 length bytes, the packet and the MAC.
  TotalLength = Length + 8 + GetMacSize();
  if (static_cast<int32_t>(Data.Length()) < TotalLength)
    Data.SetLength(TotalLength);
  PutUInt32BE(static_cast<uint32_t>(Length), Data.data(), 4);
  Data[8] = static_cast<uint8_t>(p);
  if (L)
    std::memcpy(Data.data() + 9, body.data() + start, L);
  if (Random)
    Random->RandomRange(Data, 9 + L, p);
  else
    std::memset(Data.data() + 9 + L, 0, p);

  if (LengthInClear) {
    // In ChaCha mode the length is encrypted by its own cipher under the sequence-number nonce,
    // and the payload cipher starts after block 0. Under GCM the length stays plain and is only
    // authenticated as AAD. The MAC then covers the bytes as sent.
    if (PayloadCipher) {
      if (ChaChaMode) {
        SetChaChaNonce(Cipher.get());
        Cipher->TransformBlock(Data, 4, 4);
        SetChaChaNonce(PayloadCipher.get());
        PayloadCipher->IncrementCounter();
      } else if (IsGcm()) {
        PayloadCipher->SetAADRange(Data.data(), 4, 4);
      }
      PayloadCipher->TransformBlock(Data, 8, Length);
      if (IsGcm())
        PayloadCipher->IncrementNonce();
    }
    AppendMac();
  } else {
    // Here the MAC is taken over the plaintext first, and then the length and the body are
    // encrypted together, leaving the MAC itself unencrypted.
    AppendMac();
    if (Cipher)
      Cipher->TransformBlock(Data, 4, Length + 4);
  }
  // The next packet's MAC and nonce use the incremented number.
  ++SequenceNumber;
}

void TSsh2Packet::SendTo(TPlainSocket &Socket) {
  // Starts at byte 4, which skips the scratch sequence-number bytes.
  Socket.Write(Data, 4, TotalLength - 4);
}

// Needed receives how many more bytes are missing. LengthDecrypted records that the first piece
// was already decrypted in place, so a call repeated after more data arrives does not decrypt it
// twice.
bool TSsh2Packet::TryDecode(TDataPacket &Source, int32_t &Needed) {
  Needed = 0;
  const int32_t pos = Source.ReadPos;
  const int32_t available = Source.WritePos - Source.ReadPos;
  if (available <= 0)
    return false;
  if (LengthInClear && !ChaChaMode) {
    Needed = 4 - available;
    if (Needed > 0)
      return false;
  } else if (!LengthDecrypted) {
    // CBC or CTR must decrypt a whole first block to reach the length, while ChaCha decrypts only
    // 4 bytes.
    const int32_t piece = (!Cipher || ChaChaMode) ? 4 : Cipher->GetTransformBlockSize();
    Needed = piece - available;
    if (Needed > 0)
      return false;
    if (Cipher) {
      if (ChaChaMode) {
        SetChaChaNonce(Cipher.get());
        // The encrypted length is kept because the ChaCha tag covers the encrypted bytes;
        // VerifyMac puts it back.
        std::memcpy(SavedLength.data(), Source.Data.data() + pos, 4);
        Cipher->TransformBlock(Source.Data, pos, 4);
      } else {
        Cipher->TransformBlock(Source.Data, pos, piece);
      }
    }
    LengthDecrypted = true;
  }
  const uint32_t packetLength = GetUInt32BE(Source.Data.data(), pos);
  // A length that cannot be a packet is refused before anything is waited for or read.
  const int32_t firstPiece = (Cipher && !LengthInClear) ? Cipher->GetTransformBlockSize() : 0;
  // The packet must at least cover the block already decrypted, since Decode only decrypts after
  // that block.
  if (packetLength < 5 || packetLength > static_cast<uint32_t>(MaxSsh2PacketSize) ||
      static_cast<int32_t>(packetLength) + 4 < firstPiece)
    throw EScError::CreateFmt(seInvalidPacketSize, {static_cast<int64_t>(packetLength)});
  Needed = static_cast<int32_t>(packetLength) + 4 + GetMacSize() - available;
  if (Needed > MaxSsh2PacketSize)
    throw EScError::CreateFmt(seInvalidPacketSize, {Needed});
  if (Needed > 0)
    return false;
  Needed = 0;
  Decode(Source.Data, pos);
  // Moves past the length field, the packet and its MAC.
  Source.ReadPos += 4 + static_cast<int32_t>(packetLength) + GetMacSize();
  LengthDecrypted = false;
  return true;
}

void TSsh2Packet::VerifyMac(TBytes &AData, int32_t Offset, int32_t PacketLength) {
  const int32_t at = Offset + 4 + PacketLength;
  if (Mac) {
    // Writes into the 4 bytes in front of the packet, which belong to data already consumed or to
    // the headroom kept by Compact.
    PutUInt32BE(SequenceNumber, AData.data(), Offset - 4);
    const TBytes mac = Mac->ComputeHashRange(AData, Offset - 4, PacketLength + 8);
    if (ConstantTimeCompare(mac.data(), AData.data() + at, static_cast<int>(mac.Length())) != 0)
      throw EScError(seHashVerificationNotCorrespond);
  } else if (ChaChaMode) {
    // The tag is computed over the encrypted length, and the decrypted length is restored
    // afterwards for the code that follows.
    std::memcpy(AData.data() + Offset, SavedLength.data(), 4);
    const TBytes tag = ChaChaTag(AData.data() + Offset, PacketLength + 4);
    PutUInt32BE(static_cast<uint32_t>(PacketLength), AData.data(), Offset);
    if (ConstantTimeCompare(tag.data(), AData.data() + at, 16) != 0)
      throw EScError(seHashVerificationNotCorrespond);
  }
}

void TSsh2Packet::Decode(TBytes &AData, int32_t Offset) {
  if (Offset < 4 || static_cast<int64_t>(Offset) + 4 > static_cast<int64_t>(AData.Length()))
    throw EScError(seInvalidInputArgs);
  const uint32_t raw = GetUInt32BE(AData.data(), Offset);
  if (raw == 0 || raw > static_cast<uint32_t>(MaxSsh2PacketSize))
    throw EScError::CreateFmt(seInvalidPacketSize, {static_cast<int64_t>(raw)});
  const int32_t packetLength = static_cast<int32_t>(raw);
  const int32_t macSize = GetMacSize();
  if (static_cast<int64_t>(Offset) + 4 + packetLength + macSize > static_cast<int64_t>(AData.Length()))
    throw EScError::CreateFmt(seInvalidPacketSize, {packetLength});

  // With the length in clear, the MAC is checked before decryption; GCM has no MAC object and is
  // checked by the cipher through its tag.
  if (LengthInClear)
    VerifyMac(AData, Offset, packetLength);
  if (PayloadCipher) {
    if (LengthInClear) {
      const bool gcm = IsGcm();
      if (gcm) {
        PayloadCipher->SetAADRange(AData.data(), Offset, 4);
        PayloadCipher->SetTag(AData.data(), Offset + 4 + packetLength, 16);
      } else if (ChaChaMode) {
        SetChaChaNonce(PayloadCipher.get());
        PayloadCipher->IncrementCounter();
      }
      if (gcm) {
        try {
          PayloadCipher->TransformBlock(AData, Offset + 4, packetLength);
        } catch (const EScError &) {
          throw;
        } catch (const Exception &) {
          // The cipher refuses a wrong tag with its own text; the packet layer reports every failed
          // check the same way.
          throw EScError(seHashVerificationNotCorrespond);
        }
        PayloadCipher->IncrementNonce();
      } else {
        PayloadCipher->TransformBlock(AData, Offset + 4, packetLength);
      }
    } else {
      // The first block was already decrypted by TryDecode, so only the rest is done. For example,
      // bs 16 and packetLength 108 give 96 bytes from Offset + 16.
      const int32_t bs = PayloadCipher->GetTransformBlockSize();
      if (packetLength + 4 > bs)
        PayloadCipher->TransformBlock(AData, Offset + bs, packetLength + 4 - bs);
    }
  }
  const int32_t p = AData[Offset + 4];
  const int32_t payload = packetLength - 1 - p;
  // Fewer than 4 padding bytes, or padding that leaves no payload, is refused.
  if (p < 4 || payload <= 0)
    throw EScError(seInvalidPaddingSize);

  if (Compression) {
    TBytes in(static_cast<size_t>(payload));
    std::memcpy(in.data(), AData.data() + Offset + 5, payload);
    // Four times the compressed size first, doubled while the decompressor asks for more room (so a
    // peer cannot make it start over more than a few times), up to the largest packet; a payload
    // that expands further is refused.
    int64_t room = std::min<int64_t>(static_cast<int64_t>(payload) * 4, MaxSsh2PacketSize);
    TBytes out(static_cast<size_t>(room));
    int32_t produced = 0;
    while (!Compression->Decompress(in, payload, out, produced)) {
      if (room >= MaxSsh2PacketSize)
        throw EScError::CreateFmt(seInvalidPacketSize, {room + 1});
      room = std::min<int64_t>(room * 2, MaxSsh2PacketSize);
      out.SetLength(static_cast<size_t>(room));
    }
    if (produced < 0 || produced > static_cast<int32_t>(out.Length()))
      throw EScError::CreateFmt(seInvalidPacketSize, {produced});
    // The payload lands at the start of the packet's own Data, and Length becomes its size.
    if (static_cast<int32_t>(Data.Length()) < produced)
      Data.SetLength(produced);
    if (produced)
      std::memcpy(Data.data(), out.data(), produced);
    Length = produced;
  } else {
    if (static_cast<int32_t>(Data.Length()) < payload)
      Data.SetLength(payload);
    std::memcpy(Data.data(), AData.data() + Offset + 5, payload);
    Length = payload;
  }
  // Without the length in clear, the MAC covers the plaintext and is checked only after
  // decryption.
  if (!LengthInClear)
    VerifyMac(AData, Offset, packetLength);
  ++SequenceNumber;
}

void TSsh2DataHandler::ProcessData(TDataPacket &Source, int32_t &Needed) {
  Needed = 0;
  try {
    // Every complete packet in Source is decoded and handed on in turn; an error goes to
    // HandleError, and Compact is then skipped.
    while (Packet.TryDecode(Source, Needed))
      PacketReceived(Packet);
    Source.Compact();
  } catch (const EScError &e) {
    HandleError(e);
  }
}

TSsh2Packet *TSsh2DataHandler::TryReadPacket(TDataPacket &Source, int32_t &Needed) {
  // Only one packet is decoded. The returned Packet is reused, so its contents are overwritten by
  // the next decode.
  if (Packet.TryDecode(Source, Needed)) {
    Source.Compact();
    return &Packet;
  }
  return nullptr;
}

} // namespace bigcommerce
