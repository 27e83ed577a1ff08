// The TLS record layer: protection of outgoing records in pipe memory and of received records in place.
#include "tls/record_layer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "crypto/crypto_utils.h"
#include "crypto/random_generator.h"
#include "crypto/stream_ciphers.h"
#include "rtl/memory.h"
#include "tls/handshake_layer.h"
#include "tls/secure_controller.h"

namespace bigcommerce {

namespace {
constexpr int TagSize = 16;

// All ones when A >= B, else 0 (both below 2^31), without a branch.
uint32_t MaskGe(uint32_t A, uint32_t B) {
  return static_cast<uint32_t>((static_cast<uint64_t>(A) - B) >> 63) - 1u;
}

// All ones when the byte X is not 0.
uint32_t MaskNonZero(uint32_t X) {
  return 0u - ((X + 255u) >> 8);
}

// The MacSize bytes at Plain[MacStart..] into Out, where MacStart is secret: every byte that may hold
// the MAC (the last MacSize + 256 of Length) is read, gathered into a rotated copy, and the rotation
// undone by selecting with masks.
void CopyMac(const uint8_t *Plain, int Length, int MacStart, int MacSize, uint8_t *Out) {
  uint8_t rotated[64] = {};
  const int scanStart = std::max(0, Length - (MacSize + 256));
  const uint32_t start = static_cast<uint32_t>(MacStart), end = start + static_cast<uint32_t>(MacSize);
  uint32_t j = 0, rotation = 0;
  for (int i = scanStart; i < Length; ++i) {
    const uint32_t at = static_cast<uint32_t>(i);
    rotation |= j & MaskGe(at, start) & MaskGe(start, at);
    rotated[j] |= static_cast<uint8_t>(Plain[i] & MaskGe(at, start) & ~MaskGe(at, end));
    ++j;
    j &= ~MaskGe(j, static_cast<uint32_t>(MacSize));
  }
  for (int i = 0; i < MacSize; ++i) {
    uint32_t from = rotation + static_cast<uint32_t>(i);
    from -= static_cast<uint32_t>(MacSize) & MaskGe(from, static_cast<uint32_t>(MacSize));
    uint8_t v = 0;
    for (int k = 0; k < MacSize; ++k)
      v |= static_cast<uint8_t>(rotated[k] & MaskGe(from, static_cast<uint32_t>(k)) &
                                MaskGe(static_cast<uint32_t>(k), from));
    Out[i] = v;
  }
}

bool IsStreamCipher(const TSymmetricAlgorithm &Cipher) {
  return dynamic_cast<const TCipher_RC4 *>(&Cipher) != nullptr;
}

void PutBE(uint8_t *p, uint64_t v, int size) {
  for (int i = size - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

} // namespace

bool IsSequenceNonceCipher(const TSymmetricAlgorithm &Cipher) {
  return dynamic_cast<const TCipher_Chacha20Poly1305 *>(&Cipher) != nullptr;
}

TRecordLayer::TRecordLayer(TScSecurityOptions &AOptions, THandshakeLayerClass AHandshakeLayerClass)
    : Options(AOptions), HandshakeLayerClass(std::move(AHandshakeLayerClass)) {
  if (!ScRandomGenerator)
    throw Exception("Internal Error");
  TScPipeOptions po;
  po.MinimumSegmentSize = 4096;
  po.PauseWriterThreshold = 0;
  po.ResumeWriterThreshold = 0;
  OutPipe = std::make_unique<TScPipe>(po);
  HandshakeLayer = HandshakeLayerClass(*this, Options);
}

TRecordLayer::~TRecordLayer() {
  HandshakeLayer.reset();
  SecureZero(WriteIV);
  SecureZero(ReadIV);
}

void TRecordLayer::Reset() {
  std::lock_guard<TCriticalSection> w(WriteLock);
  std::lock_guard<TCriticalSection> s(SendLock);
  HandshakeLayer.reset();
  ReadSequence = WriteSequence = 0;
  WriteCipher.reset();
  ReadCipher.reset();
  WriteMAC.reset();
  ReadMAC.reset();
  SecureZero(WriteIV);
  SecureZero(ReadIV);
  WriteIV = TBytes();
  ReadIV = TBytes();
  MaxFragment = DefaultMaxFragment;
  PeerRecordLimit = 0;
  ProtectedRecordSeen = false;
  EmptyRecords = 0;
  RenewalRefused = false;
  HandshakeLayer = HandshakeLayerClass(*this, Options);
}

bool TRecordLayer::IsTls13() const {
  return HandshakeLayer && HandshakeLayer->GetProtocol() == spTls13;
}

void TRecordLayer::ChangeLocalCipher(std::unique_ptr<TSymmetricAlgorithm> Cipher, const TBytes &IV,
                                     std::unique_ptr<TKeyedHashAlgorithm> MAC) {
  if (!Cipher)
    throw EScError(seInvalidInputArgs);
  WriteSequence = 0;
  WriteCipher = std::move(Cipher);
  SecureZero(WriteIV);
  if (WriteCipher->GetMode() == cmCBC) {
    WriteIV = TBytes(static_cast<size_t>(WriteCipher->GetBlockSize()));
  } else if (WriteCipher->GetMode() == cmGCM) {
    if (IV.Length() < 4 || IV.Length() > 12)
      HandshakeLayer->SendAlert(adDecodeError, seInvalidInputArgs);
    WriteIV = TBytes(12);
    std::memcpy(WriteIV.data(), IV.data(), IV.Length());
    if (IV.Length() < 12)
      ScRandomGenerator->Random(WriteIV.data() + IV.Length(), static_cast<int>(12 - IV.Length()));
    WriteAAD = TBytes(IsTls13() ? 5 : 13);
  } else {
    WriteIV = TBytes();
  }
  WriteMAC = std::move(MAC);
}

void TRecordLayer::ChangeRemoteCipher(std::unique_ptr<TSymmetricAlgorithm> Cipher, const TBytes &IV,
                                      std::unique_ptr<TKeyedHashAlgorithm> MAC) {
  if (!Cipher)
    throw EScError(seInvalidInputArgs);
  ReadSequence = 0;
  ReadCipher = std::move(Cipher);
  SecureZero(ReadIV);
  if (ReadCipher->GetMode() == cmCBC) {
    ReadIV = TBytes(static_cast<size_t>(ReadCipher->GetBlockSize()));
  } else if (ReadCipher->GetMode() == cmGCM) {
    if (IV.Length() < 4 || IV.Length() > 12)
      HandshakeLayer->SendAlert(adDecodeError, seInvalidInputArgs);
    ReadIV = TBytes(12);
    std::memcpy(ReadIV.data(), IV.data(), IV.Length());
    ReadAAD = TBytes(IsTls13() ? 5 : 13);
  } else {
    ReadIV = TBytes();
  }
  ReadMAC = std::move(MAC);
  ReceivedMAC = TBytes(ReadMAC ? static_cast<size_t>(ReadMAC->GetHashSize()) : 0);
  MaxExpansion = IsTls13() ? 256 : 1024;
}

void TRecordLayer::WriteRecord(const uint8_t *Buffer, int Count, TScContentType ContentType) {
  std::lock_guard<TCriticalSection> w(WriteLock);
  RecordInfo.ContentType = ContentType;
  TScProtocolVersion v = TScSSLVersionHelper::ProtocolToVersion(HandshakeLayer->GetProtocol());
  RecordInfo.Major = v.Major;
  RecordInfo.Minor = v.Minor;
  if (Count <= 0) {
    ProtectRecord(Buffer, 0);
  } else {
    const int limit = PeerRecordLimit > 0 ? std::min(MaxFragment, PeerRecordLimit) : MaxFragment;
    int offset = 0;
    while (offset < Count) {
      int n = std::min(Count - offset, limit);
      ProtectRecord(Buffer + offset, n);
      offset += n;
    }
  }
  if (WriteSequence > SequenceLimit &&
      (Options.ConnectionEnd == ceServer || Options.UseClientInitiatedRenegotiation))
    RequestKeyRenewal();
}

void TRecordLayer::RequestKeyRenewal() {
  // A peer that cannot renegotiate (TLS 1.2 without RFC 5746) keeps its keys: the request is this
  // side's own, so its refusal fails neither the write nor the read that crossed the limit.
  if (RenewalRefused)
    return;
  try {
    HandshakeLayer->RequestUpdate();
  } catch (const EScError &e) {
    if (e.ErrorCode != seRenegotiationDenied)
      throw;
    RenewalRefused = true;
  }
}

void TRecordLayer::SendHandshakeMessage(const THandshakeMessage &Message) {
  int start = Message.BodyOffset - 4;
  WriteRecord(Message.Data.data() + start, Message.WritePosition - start, ctHandshake);
}

void TRecordLayer::SequenceNonce(const TBytes &IV, uint64_t Sequence, uint8_t *Nonce) {
  std::memcpy(Nonce, IV.data(), 12);
  for (int i = 0; i < 8; ++i)
    Nonce[11 - i] ^= static_cast<uint8_t>(Sequence >> (8 * i));
}

void TRecordLayer::ComputeMac(TKeyedHashAlgorithm &Mac, uint64_t Sequence, const uint8_t *Header, const uint8_t *Plain,
                              int Count, uint8_t *Out) {
  uint8_t seq[8];
  PutBE(seq, Sequence, 8);
  Mac.Initialize();
  Mac.TransformBlock(seq, 0, 8);
  if (HandshakeLayer->GetProtocol() == spSsl3) {
    Mac.TransformBlock(Header, 0, 1);
    Mac.TransformBlock(Header, 3, 2);
  } else {
    Mac.TransformBlock(Header, 0, 5);
  }
  Mac.TransformFinalBlock(Plain, 0, Count);
  std::memcpy(Out, Mac.HashValue.data(), Mac.HashValue.Length());
}

void TRecordLayer::ProtectRecord(const uint8_t *Buffer, int Count) {
  TScPipeWriter &writer = OutPipe->Writer();
  TScMemoryRef mem = writer.GetMemory(Count + 2048);
  uint8_t *rec = mem.Data();
  const TScSSLProtocol protocol = HandshakeLayer->GetProtocol();
  const bool tls13 = protocol == spTls13;
  int length;
  TScContentType type = RecordInfo.ContentType;
  const bool plain = !WriteCipher || (tls13 && type == ctChangeCipherSpec && HandshakeLayer->Handshaking);
  if (plain) {
    if (Count > 0)
      std::memcpy(rec + 5, Buffer, static_cast<size_t>(Count));
    length = Count;
  } else {
    TSymmetricAlgorithm &cipher = *WriteCipher;
    const TCipherMode mode = cipher.GetMode();
    int pos = 5;
    // Explicit nonce.
    if (mode == cmCBC && (protocol == spTls11 || protocol == spTls12)) {
      const int bs = cipher.GetBlockSize();
      ScRandomGenerator->Random(WriteIV.data(), bs);
      cipher.SetIV(WriteIV);
      std::memcpy(rec + pos, WriteIV.data(), static_cast<size_t>(bs));
      pos += bs;
    } else if (mode == cmGCM) {
      if (tls13 || IsSequenceNonceCipher(cipher)) {
        uint8_t nonce[12];
        SequenceNonce(WriteIV, WriteSequence, nonce);
        cipher.SetIVRange(nonce, 0, 12);
      } else {
        cipher.SetIVRange(WriteIV.data(), 0, 12);
        std::memcpy(rec + pos, WriteIV.data() + 4, 8);
        pos += 8;
        for (int i = 11; i >= 4; --i)
          if (++WriteIV[static_cast<size_t>(i)] != 0)
            break;
      }
    }
    const int encStart = pos;
    if (Count > 0)
      std::memcpy(rec + pos, Buffer, static_cast<size_t>(Count));
    pos += Count;
    if (WriteMAC) {
      RecordInfo.WriteHeaderTo(std::span<uint8_t>(rec, 5), Count);
      ComputeMac(*WriteMAC, WriteSequence, rec, rec + encStart, Count, rec + pos);
      pos += WriteMAC->GetHashSize();
    }
    if (IsStreamCipher(cipher)) {
      cipher.EncryptInPlace(rec + encStart, pos - encStart);
    } else if (mode == cmCBC) {
      const int bs = cipher.GetBlockSize();
      const int p = bs - 1 - ((pos - encStart) % bs);
      uint8_t padByte = static_cast<uint8_t>(p);
      if (protocol == spSsl3) {
        ScRandomGenerator->Random(rec + pos, p);
        rec[pos + p] = padByte;
      } else {
        std::memset(rec + pos, padByte, static_cast<size_t>(p + 1));
      }
      pos += p + 1;
      cipher.EncryptInPlace(rec + encStart, pos - encStart);
    } else if (mode == cmGCM) {
      if (tls13) {
        rec[pos++] = static_cast<uint8_t>(type);
        type = ctApplicationData;
        uint8_t aad[5] = {static_cast<uint8_t>(ctApplicationData), 3, 3, 0, 0};
        aad[1] = RecordInfo.Major;
        aad[2] = RecordInfo.Minor;
        PutBE(aad + 3, static_cast<uint64_t>(pos - 5 + TagSize), 2);
        std::memcpy(WriteAAD.data(), aad, 5);
      } else {
        uint8_t *a = WriteAAD.data();
        PutBE(a, WriteSequence, 8);
        a[8] = static_cast<uint8_t>(type);
        a[9] = RecordInfo.Major;
        a[10] = RecordInfo.Minor;
        PutBE(a + 11, static_cast<uint64_t>(Count), 2);
      }
      cipher.SetAAD(WriteAAD);
      cipher.EncryptInPlace(rec + encStart, pos - encStart);
      TBytes tag = cipher.GetTag();
      std::memcpy(rec + pos, tag.data(), TagSize);
      pos += TagSize;
    } else {
      throw EScError(seInternalError, "Assertion failed: unsupported cipher mode in the record layer");
    }
    ++WriteSequence;
    length = pos - 5;
  }
  rec[0] = static_cast<uint8_t>(type);
  rec[1] = RecordInfo.Major;
  rec[2] = RecordInfo.Minor;
  PutBE(rec + 3, static_cast<uint64_t>(length), 2);
  writer.Advance(length + 5);
  TScFlushResult fr = writer.Flush(0);
  if (fr.IsCanceled || fr.IsCompleted) {
    // An alert that cannot be delivered is not sent again: that would flush into the same pipe.
    if (HandshakeLayer->SendingAlert)
      throw EScAlertError(seErrorHandshakeProcedure);
    HandshakeLayer->SendAlert(adUnexpectedMessage, seErrorHandshakeProcedure);
  }
}

void TRecordLayer::CheckRecord(TRecordMessage &RecordMessage, int &Needed) {
  const int available = RecordMessage.WriteOffset - RecordMessage.ReadOffset;
  if (available < 5) {
    RecordMessage.RecordLength = 0;
    RecordFound = false;
    Needed = available == 0 ? 0 : 5 - available;
    return;
  }
  // A header announcing an empty fragment is a whole record too: it is processed (and refused where
  // an empty fragment is not allowed), never left in the buffer to be found again and again.
  RecordFound = true;
  const uint8_t *h = RecordMessage.Data.data() + RecordMessage.ReadOffset;
  // The header is judged before the body is awaited. An SSL 2.0 CLIENT-HELLO (length with the top bit
  // set, message type 1) would otherwise read as a record of some hundred bytes that never come.
  if (TScLayersHelper::ContentTypeFromByte(h[0]) == ctUnknown) {
    if ((h[0] & 0x80) != 0 && h[2] == 1 && Options.ConnectionEnd == ceServer && !ReadCipher)
      HandshakeLayer->SendAlert(adHandshakeFailure, seNotAgreeOnProtocol);
    HandshakeLayer->SendAlert(adUnexpectedMessage, seUnknownMessageType);
  }
  RecordMessage.RecordLength = (h[3] << 8) | h[4];
  if (RecordMessage.RecordLength > MaxFragment + MaxExpansion)
    HandshakeLayer->SendAlert(adRecordOverflow, seInvalidMessageLength);
  Needed = RecordMessage.RecordLength + 5 - available;
}

TScSSLStatus TRecordLayer::ProcessRecords(TRecordMessage &RecordMessage, TReceiveBuffer *ReceiveBuffer,
                                          int &Needed) {
  TScSSLStatus status = ssMessageIncomplete;
  CheckRecord(RecordMessage, Needed);
  while (RecordFound && Needed < 1) {
    const uint8_t *h = RecordMessage.Data.data() + RecordMessage.ReadOffset;
    RecordMessage.ContentType = TScLayersHelper::ContentTypeFromByte(h[0]);
    RecordMessage.Major = h[1];
    RecordMessage.Minor = h[2];
    const int recordEnd = RecordMessage.ReadOffset + 5 + RecordMessage.RecordLength;
    UnprotectRecord(RecordMessage);
    if (RecordMessage.FragmentLength > MaxFragment)
      HandshakeLayer->SendAlert(adRecordOverflow, seInvalidMessageLength);
    // Handshake messages are not interleaved with other content (RFC 8446 5.1).
    if (RecordMessage.ContentType != ctHandshake && HandshakeLayer->HasPartialMessage())
      HandshakeLayer->SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
    // A peer may not keep this side busy with records that carry nothing: a run of empty records is
    // refused, as is a run of warning alerts.
    if (RecordMessage.FragmentLength == 0) {
      if (++EmptyRecords > MaxEmptyRecords)
        HandshakeLayer->SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
    } else {
      EmptyRecords = 0;
    }
    if (RecordMessage.ContentType != ctAlert)
      HandshakeLayer->WarningAlerts = 0;
    switch (RecordMessage.ContentType) {
    case ctApplicationData:
      // Before the first handshake completes no application data may come; a peer may still send it
      // while a renegotiation or a post-handshake exchange runs (RFC 5246 7.4.1.1).
      if (HandshakeLayer->Handshaking && !HandshakeLayer->HandshakeCompleted)
        HandshakeLayer->SendAlert(adUnexpectedMessage, seErrorHandshakeProcedure);
      if (ReceiveBuffer && RecordMessage.FragmentLength > 0) {
        const bool separate = !RecordMessage.FragmentData.SameAs(RecordMessage.Data);
        ReceiveBuffer->Write(RecordMessage.FragmentData.data(), separate ? 0 : RecordMessage.ReadOffset,
                             RecordMessage.FragmentLength);
      }
      status = ssOK;
      break;
    case ctChangeCipherSpec:
      status = HandshakeLayer->ProcessChangeCipherSpec(RecordMessage);
      break;
    case ctHandshake:
      status = HandshakeLayer->ProcessHandshakeRecord(RecordMessage);
      break;
    case ctAlert:
      status = HandshakeLayer->ProcessAlert(RecordMessage);
      break;
    default:
      HandshakeLayer->SendAlert(adUnexpectedMessage, seUnknownMessageType);
    }
    RecordMessage.ReadOffset = recordEnd;
    if (status == ssShuttedDown)
      break;
    CheckRecord(RecordMessage, Needed);
  }
  if (status == ssShuttedDown)
    Needed = 0;
  RecordMessage.Compact();
  // Records the peer sent before it saw the request are normal: they are read under the old keys
  // until its update arrives.
  if (!HandshakeLayer->UpdatePending && ReadSequence > SequenceLimit &&
      (Options.ConnectionEnd == ceServer || Options.UseClientInitiatedRenegotiation)) {
    std::lock_guard<TCriticalSection> w(WriteLock);
    RequestKeyRenewal();
  }
  return status;
}

void TRecordLayer::UnprotectRecord(TRecordMessage &RecordMessage) {
  uint8_t *header = RecordMessage.Data.data() + RecordMessage.ReadOffset;
  const bool tls13 = IsTls13();
  int length = RecordMessage.RecordLength;
  bool plain = !ReadCipher;
  if (!plain && tls13 && RecordMessage.ContentType != ctApplicationData) {
    // Under TLS 1.3 protection every record is application_data outside. Two unprotected records stay
    // possible during the first handshake: the compatibility ChangeCipherSpec, and an alert from a peer
    // that has not yet installed its keys (nothing protected has arrived yet).
    const bool firstHandshake = HandshakeLayer->Handshaking && !HandshakeLayer->HandshakeCompleted;
    if (firstHandshake && (RecordMessage.ContentType == ctChangeCipherSpec ||
                           (RecordMessage.ContentType == ctAlert && !ProtectedRecordSeen)))
      plain = true;
    else
      HandshakeLayer->SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
  }
  if (plain) {
    RecordMessage.FragmentData = RecordMessage.Data;
    RecordMessage.FragmentLength = length;
    RecordMessage.ReadOffset += 5;
    return;
  }
  TSymmetricAlgorithm &cipher = *ReadCipher;
  const TCipherMode mode = cipher.GetMode();
  const TScSSLProtocol protocol = HandshakeLayer->GetProtocol();
  const int macSize = ReadMAC ? ReadMAC->GetHashSize() : 0;
  if (ReadMAC && length <= macSize)
    HandshakeLayer->SendAlert(adBadRecordMac, seInvalidMessageLength);
  uint8_t *body = header + 5;
  int plainOffset = 0; // from body
  int plainLength = 0;
  int cbcLongest = -1; // CBC: the plaintext length with no padding but the length byte
  bool bad = false;
  if (IsStreamCipher(cipher)) {
    cipher.DecryptInPlace(body, length);
    plainLength = length - macSize;
    std::memcpy(ReceivedMAC.data(), body + plainLength, static_cast<size_t>(macSize));
  } else if (mode == cmCBC) {
    const int bs = cipher.GetBlockSize();
    if (length % bs != 0)
      HandshakeLayer->SendAlert(adBadRecordMac, seInvalidMessageLength);
    if (protocol == spTls11 || protocol == spTls12) {
      if (length < bs + bs)
        HandshakeLayer->SendAlert(adBadRecordMac, seInvalidMessageLength);
      cipher.SetIVRange(body, 0, bs);
      plainOffset = bs;
      length -= bs;
    }
    // Every length is checked before a byte is read: the ciphertext must hold at least the MAC and
    // the padding length byte (the padding check below stays within what is there).
    if (length < macSize + 1 || length < bs)
      HandshakeLayer->SendAlert(adBadRecordMac, seInvalidMessageLength);
    cipher.DecryptInPlace(body + plainOffset, length);
    // From here on nothing branches on the padding or reads where it says: the check of the padding,
    // the place of the MAC and (below) the digest's work take the same steps for every padding byte
    // (RFC 5246 6.2.3.2).
    const uint8_t *plain = body + plainOffset;
    const uint32_t p = plain[length - 1];
    uint32_t good = MaskGe(static_cast<uint32_t>(length), static_cast<uint32_t>(macSize) + p + 1);
    if (protocol != spSsl3) {
      const int toCheck = std::min(256, length);
      for (int i = 1; i < toCheck; ++i)
        good &= ~(MaskGe(p, static_cast<uint32_t>(i)) & MaskNonZero(plain[length - 1 - i] ^ p));
    }
    // A record with bad padding is MACed as if only the length byte were padding.
    plainLength = length - macSize - 1 - static_cast<int>(p & good);
    CopyMac(plain, length, plainLength, macSize, ReceivedMAC.data());
    bad = good == 0;
    cbcLongest = length - macSize - 1;
  } else if (mode == cmGCM) {
    uint8_t nonce[12];
    if (tls13) {
      if (length < TagSize)
        HandshakeLayer->SendAlert(adBadRecordMac, seInvalidMessageLength);
      SequenceNonce(ReadIV, ReadSequence, nonce);
      cipher.SetIVRange(nonce, 0, 12);
      std::memcpy(ReadAAD.data(), header, 5);
      plainLength = length - TagSize;
    } else if (IsSequenceNonceCipher(cipher)) {
      if (length < TagSize)
        HandshakeLayer->SendAlert(adBadRecordMac, seInvalidMessageLength);
      SequenceNonce(ReadIV, ReadSequence, nonce);
      cipher.SetIVRange(nonce, 0, 12);
      plainLength = length - TagSize;
    } else {
      if (length < TagSize + 8)
        HandshakeLayer->SendAlert(adBadRecordMac, seInvalidMessageLength);
      std::memcpy(ReadIV.data() + 4, body, 8);
      cipher.SetIVRange(ReadIV.data(), 0, 12);
      plainOffset = 8;
      plainLength = length - 8 - TagSize;
    }
    if (!tls13) {
      uint8_t *a = ReadAAD.data();
      PutBE(a, ReadSequence, 8);
      a[8] = header[0];
      a[9] = header[1];
      a[10] = header[2];
      PutBE(a + 11, static_cast<uint64_t>(plainLength), 2);
    }
    cipher.SetAAD(ReadAAD);
    cipher.SetTag(body + plainOffset + plainLength, 0, TagSize);
    bool authentic = true;
    try {
      cipher.DecryptInPlace(body + plainOffset, plainLength);
    } catch (const std::exception &) {
      authentic = false;
    }
    if (!authentic)
      HandshakeLayer->SendAlert(adBadRecordMac, seCorruptMessage);
    if (tls13) {
      ProtectedRecordSeen = true;
      // The inner plaintext (content, type byte, padding) may hold at most 2^14 + 1 bytes (RFC 8446 5.4).
      if (plainLength > MaxFragment + 1)
        HandshakeLayer->SendAlert(adRecordOverflow, seInvalidMessageLength);
      while (plainLength > 0 && body[plainLength - 1] == 0)
        --plainLength;
      // No content type at all, or a protected ChangeCipherSpec, is unexpected_message (RFC 8446 5).
      if (plainLength == 0 || body[plainLength - 1] == ctChangeCipherSpec)
        HandshakeLayer->SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
      RecordMessage.ContentType = TScLayersHelper::ContentTypeFromByte(body[plainLength - 1]);
      --plainLength;
    }
  } else {
    throw EScError(seInternalError, "Assertion failed: unsupported cipher mode in the record layer");
  }
  if (ReadMAC) {
    RecordMessage.ReadOffset += plainOffset; // the header moves next to the plaintext
    uint8_t *h = RecordMessage.Data.data() + RecordMessage.ReadOffset;
    if (plainOffset > 0)
      std::memmove(h, header, 5);
    h[3] = static_cast<uint8_t>(plainLength >> 8);
    h[4] = static_cast<uint8_t>(plainLength);
    uint8_t computed[64];
    ComputeMac(*ReadMAC, ReadSequence, h, h + 5, plainLength, computed);
    if (cbcLongest >= 0)
      if (auto *hmac = dynamic_cast<THMAC *>(ReadMAC.get())) {
        // The digest takes as many blocks as for the longest plaintext the record could hold: the
        // inner digest covers the pad block, sequence number, header and plaintext, then its own
        // padding (a 0x80 byte and the length field of 8 or 16 bytes).
        const int block = hmac->GetBlockSize(), shift = block == 64 ? 6 : 7, tail = block == 64 ? 9 : 17;
        auto blocks = [&](int n) { return (block + 13 + n + tail + block - 1) >> shift; };
        hmac->CompressScratchBlocks(blocks(cbcLongest) - blocks(plainLength));
      }
    if (ConstantTimeCompare(computed, ReceivedMAC.data(), macSize) != 0)
      bad = true;
    if (bad)
      HandshakeLayer->SendAlert(adBadRecordMac, seCorruptMessage);
    RecordMessage.ReadOffset += 5;
  } else {
    if (bad)
      HandshakeLayer->SendAlert(adBadRecordMac, seCorruptMessage);
    RecordMessage.ReadOffset += 5 + plainOffset;
  }
  RecordMessage.FragmentData = RecordMessage.Data;
  RecordMessage.FragmentLength = plainLength;
  ++ReadSequence;
}

void TRecordLayer::StartHandshake() {
  std::lock_guard<TCriticalSection> w(WriteLock);
  HandshakeLayer->StartHandshake();
}

void TRecordLayer::Renegotiate() {
  std::lock_guard<TCriticalSection> w(WriteLock);
  HandshakeLayer->RequestUpdate();
}

void TRecordLayer::Shutdown() {
  std::lock_guard<TCriticalSection> w(WriteLock);
  HandshakeLayer->SendCloseNotify();
}

bool TRecordLayer::IsHandshaking() const {
  return HandshakeLayer->Handshaking;
}

void TRecordLayer::SetHandshaking(bool Value) {
  HandshakeLayer->SetHandshaking(Value);
}

} // namespace bigcommerce
