// The TLS record layer of one connection: frames application data, handshake messages, alerts and
// ChangeCipherSpec bytes into records protected with the current write cipher (MAC-then-encrypt with
// stream or CBC ciphers, or AEAD) straight into an outgoing pipe, and on the receiving side finds whole
// records in the controller's record buffer, removes their protection in place and hands each to the
// receive buffer or the handshake layer by content type. It owns the handshake layer.
#pragma once
#include <functional>
#include <memory>

#include "crypto/hmac.h"
#include "crypto/symmetric_algorithm.h"
#include "net/pipe.h"
#include "net/pipe_io.h"
#include "rtl/threads.h"
#include "tls/handshake_message.h"
#include "tls/security_options.h"

namespace bigcommerce {

class THandshakeLayer;
class TRecordLayer;
class TReceiveBuffer;

// Makes the handshake layer of a connection end (the client or the server layer).
using THandshakeLayerClass =
    std::function<std::unique_ptr<THandshakeLayer>(TRecordLayer &RecordLayer, TScSecurityOptions &Options)>;

class TRecordLayer {
public:
  static constexpr int DefaultMaxFragment = 16384;
  static constexpr uint64_t SequenceLimit = 16777216;       // 2^24 records before keys are renewed
  // Consecutive records without content a peer may send before the connection is ended.
  static constexpr int MaxEmptyRecords = 32;

  TRecordLayer(TScSecurityOptions &AOptions, THandshakeLayerClass AHandshakeLayerClass);
  ~TRecordLayer();
  TRecordLayer(const TRecordLayer &) = delete;
  TRecordLayer &operator=(const TRecordLayer &) = delete;

  // Back to no protection with a fresh handshake layer; the handshake event keeps its state.
  void Reset();

  // Install the protection of one direction; the record layer takes Cipher and MAC over.
  void ChangeLocalCipher(std::unique_ptr<TSymmetricAlgorithm> Cipher, const TBytes &IV,
                         std::unique_ptr<TKeyedHashAlgorithm> MAC);
  void ChangeRemoteCipher(std::unique_ptr<TSymmetricAlgorithm> Cipher, const TBytes &IV,
                          std::unique_ptr<TKeyedHashAlgorithm> MAC);

  // Count bytes as one or more records of that type (Count 0: one empty record).
  void WriteRecord(const uint8_t *Buffer, int Count, TScContentType ContentType);
  // A completed message, header and body.
  void SendHandshakeMessage(const THandshakeMessage &Message);

  // Processes every whole record buffered in RecordMessage; Needed is the number of bytes still
  // missing for the next record (0 when nothing at all is buffered).
  TScSSLStatus ProcessRecords(TRecordMessage &RecordMessage, TReceiveBuffer *ReceiveBuffer, int &Needed);

  void StartHandshake();
  void Renegotiate();
  void Shutdown();
  bool IsHandshaking() const;
  void SetHandshaking(bool Value);

  void EnterWriteLock() { WriteLock.Enter(); }
  void LeaveWriteLock() { WriteLock.Leave(); }
  void EnterSendLock() { SendLock.Enter(); }
  void LeaveSendLock() { SendLock.Leave(); }
  TCriticalSection &GetWriteLock() { return WriteLock; }
  TCriticalSection &GetSendLock() { return SendLock; }

  THandshakeLayer &GetHandshakeLayer() const { return *HandshakeLayer; }
  TScSecurityOptions &GetOptions() const { return Options; }
  TScPipeReader &GetPipeReader() { return OutPipe->Reader(); }
  TSymmetricAlgorithm *GetWriteCipher() const { return WriteCipher.get(); }
  TSymmetricAlgorithm *GetReadCipher() const { return ReadCipher.get(); }

  TEvent HandshakeEvent{true, false};
  int MaxFragment = DefaultMaxFragment;
  // The peer's record_size_limit (content bytes): bounds only the records this side sends (0: none).
  int PeerRecordLimit = 0;
  int MaxExpansion = 2048;
  uint64_t ReadSequence = 0;
  uint64_t WriteSequence = 0;

private:
  void ProtectRecord(const uint8_t *Buffer, int Count);
  // The 12-byte AEAD nonce of the sequence number: IV with its last 8 bytes XORed with Sequence.
  static void SequenceNonce(const TBytes &IV, uint64_t Sequence, uint8_t *Nonce);
  void CheckRecord(TRecordMessage &RecordMessage, int &Needed);
  void UnprotectRecord(TRecordMessage &RecordMessage);
  void ComputeMac(TKeyedHashAlgorithm &Mac, uint64_t Sequence, const uint8_t *Header, const uint8_t *Plain, int Count,
                  uint8_t *Out);
  bool IsTls13() const;
  // Asks for new keys past SequenceLimit (KeyUpdate, or a renegotiation up to TLS 1.2).
  void RequestKeyRenewal();

  TScSecurityOptions &Options;
  THandshakeLayerClass HandshakeLayerClass;
  std::unique_ptr<THandshakeLayer> HandshakeLayer;
  std::unique_ptr<TScPipe> OutPipe;
  std::unique_ptr<TSymmetricAlgorithm> WriteCipher, ReadCipher;
  std::unique_ptr<TKeyedHashAlgorithm> WriteMAC, ReadMAC;
  TBytes WriteIV, ReadIV;
  TBytes WriteAAD, ReadAAD;
  TBytes ReceivedMAC;
  TRecordMessageInfo RecordInfo;
  bool RecordFound = false;
  // A TLS 1.3 record has been unprotected with the current connection's keys.
  bool ProtectedRecordSeen = false;
  int EmptyRecords = 0;
  bool RenewalRefused = false;
  TCriticalSection WriteLock;
  TCriticalSection SendLock;
};

// Whether the AEAD cipher of a suite takes its nonce from the sequence number alone (ChaCha20 in
// TLS 1.2, every AEAD cipher in TLS 1.3) rather than from an explicit part in the record.
bool IsSequenceNonceCipher(const TSymmetricAlgorithm &Cipher);

} // namespace bigcommerce
