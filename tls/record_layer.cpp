// The TLS record layer: protection of outgoing records in pipe memory and of received records in place.
#include "tls/record_layer.h"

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
    HandshakeLayer->RequestUpdate();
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
  if (!HandshakeLayer->UpdatePending) {
    if (ReadSequence > SequenceLimit &&
        (Options.ConnectionEnd == ceServer || Options.UseClientInitiatedRenegotiation)) {
      std::lock_guard<TCriticalSection> w(WriteLock);
      HandshakeLayer->RequestUpdate();
    }
  } else if (ReadSequence > PendingSequenceLimit) {
    HandshakeLayer->SendAlert(adUnexpectedMessage, seErrorHandshakeProcedure);
  }
  return status;
}

void TRecordLayer::UnprotectRecord(TRecordMessage &RecordMessage) {
  uint8_t *header = RecordMessage.Data.data() + RecordMessage.ReadOffset;
  const bool tls13 = IsTls13();
  int length = RecordMessage.RecordLength;
  if (!ReadCipher ||
      (tls13 && RecordMessage.ContentType == ctChangeCipherSpec && HandshakeLayer->Handshaking)) {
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
    cipher.DecryptInPlace(body + plainOffset, length);
    const int p = body[plainOffset + length - 1];
    if (length < macSize + p + 1) {
      bad = true;
      plainLength = length - 1 - macSize;
    } else {
      if (protocol != spSsl3) {
        uint8_t diff = 0;
        for (int i = 0; i < p; ++i)
          diff |= static_cast<uint8_t>(body[plainOffset + length - 2 - i] ^ p);
        bad = diff != 0;
      }
      plainLength = length - p - 1 - macSize;
    }
    if (plainLength < 0)
      plainLength = 0;
    std::memcpy(ReceivedMAC.data(), body + plainOffset + plainLength, static_cast<size_t>(macSize));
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
    cipher.DecryptInPlace(body + plainOffset, plainLength);
    if (tls13) {
      while (plainLength > 0 && body[plainLength - 1] == 0)
        --plainLength;
      if (plainLength == 0 || body[plainLength - 1] == ctChangeCipherSpec)
        HandshakeLayer->SendAlert(adBadRecordMac, seCorruptMessage);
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
