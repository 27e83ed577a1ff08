// The SSH binary packet protocol (RFC 4253 section 6) over ready cipher, MAC and compression objects:
// classic encrypt-and-MAC, encrypt-then-MAC, AES-GCM (RFC 5647) and the ChaCha20-Poly1305 construction
// with its separate length cipher; the growing receive buffer packets are cut from, and the consumers
// of received bytes.
#pragma once
#include <cstdint>
#include <exception>

#include "crypto/crypto_utils.h"
#include "crypto/random_generator.h"
#include "net/sc_utils.h"
#include "rtl/dynarray.h"
#include "rtl/interfaces.h"

namespace bigcommerce {

class TPlainSocket;

// The largest packet_length accepted, and the most bytes one packet may still be waiting for.
constexpr int32_t MaxSsh2PacketSize = 133120;

// Received bytes; the first 4 bytes are never filled, so a MAC check always has room in front of a
// packet for the sequence number.
class TDataPacket {
public:
  TDataPacket();
  // Grows Data so that Count bytes fit after WritePos.
  void EnsureSpace(int32_t Count);
  // Drops consumed bytes: resets an empty buffer, moves the rest to the front when it is large or
  // far in.
  void Compact();
  bool HasData() const { return ReadPos < WritePos; }

  TBytes Data;
  int32_t ReadPos = 4;
  int32_t WritePos = 4;
};

class TSsh2Packet {
public:
  TSsh2Packet();
  ~TSsh2Packet();
  TSsh2Packet(const TSsh2Packet &) = delete;
  TSsh2Packet &operator=(const TSsh2Packet &) = delete;

  // Cipher: the packet cipher, or with SecondCipher the ChaCha20 length cipher (SecondCipher then
  // protects the body). Absent objects switch that protection off.
  void SetCiphers(const TInterfacePtr<ICryptoTransform> &ACipher,
                  const TInterfacePtr<ICryptoTransform> &SecondCipher,
                  const TInterfacePtr<IHashTransform> &AMac, bool ALengthInClear);
  void SetCompression(const TInterfacePtr<IScCompression> &ACompression) { Compression = ACompression; }
  int32_t GetMacSize() const;

  // Builds the protected packet of Payload[Offset, Offset + Count) in Data from offset 4.
  void Encode(const TBytes &Payload, int32_t Offset, int32_t Count, IScRandom *Random);
  void SendTo(TPlainSocket &Socket);
  // Cuts the next packet out of Source when it is complete; otherwise Needed says how many more bytes
  // are wanted.
  bool TryDecode(TDataPacket &Source, int32_t &Needed);
  // Decodes the packet at Offset (4 writable bytes must precede it); the payload lands in Data from 0.
  void Decode(TBytes &AData, int32_t Offset);

  int32_t TotalLength = 0;
  int32_t Length = 0;
  TBytes Data;
  bool LengthDecrypted = false;
  uint32_t SequenceNumber = 0;
  bool ChaChaMode = false;
  TBytes Nonce;
  TBytes SavedLength;
  TInterfacePtr<ICryptoTransform> Cipher;
  TInterfacePtr<ICryptoTransform> PayloadCipher;
  TInterfacePtr<IHashTransform> Mac;
  bool LengthInClear = false;
  TInterfacePtr<IScCompression> Compression;

private:
  bool IsGcm() const;
  void AppendMac();
  void VerifyMac(TBytes &AData, int32_t Offset, int32_t PacketLength);
  void SetChaChaNonce(ICryptoTransform *Transform);
  // The Poly1305 tag of the SSH construction: keyed by the first 32 keystream bytes of the body
  // cipher at counter 0, over exactly the given bytes.
  TBytes ChaChaTag(const uint8_t *Bytes, int32_t Count);
};

// Poly1305 (RFC 8439 section 2.5) of a message of any length under a 32-byte one-time key.
void Poly1305Mac(const uint8_t Key[32], const uint8_t *Message, size_t Count, uint8_t Tag[16]);

class TDataHandler {
public:
  virtual ~TDataHandler() = default;
  virtual void ProcessData(TDataPacket &Source, int32_t &Needed) = 0;
  virtual void HandleError(const std::exception &E) = 0;
  virtual void ConnectionClosed() = 0;
};

class TSsh2DataHandler : public TDataHandler {
public:
  TSsh2DataHandler() = default;
  void ProcessData(TDataPacket &Source, int32_t &Needed) override;
  void SetCiphers(const TInterfacePtr<ICryptoTransform> &ACipher,
                  const TInterfacePtr<ICryptoTransform> &SecondCipher,
                  const TInterfacePtr<IHashTransform> &AMac, bool ALengthInClear) {
    Packet.SetCiphers(ACipher, SecondCipher, AMac, ALengthInClear);
  }
  void SetCompression(const TInterfacePtr<IScCompression> &ACompression) {
    Packet.SetCompression(ACompression);
  }
  // The packet when one could be cut from Source, else nullptr.
  TSsh2Packet *TryReadPacket(TDataPacket &Source, int32_t &Needed);

  TSsh2Packet Packet;

protected:
  virtual void PacketReceived(TSsh2Packet &APacket) = 0;
};

} // namespace bigcommerce
