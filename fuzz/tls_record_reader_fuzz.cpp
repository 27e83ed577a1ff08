// The TLS record reader over arbitrary bytes: records of any type and length, in clear or under a
// fixed TLS 1.3 AES-GCM, TLS 1.2 AES-GCM, ChaCha20-Poly1305 or CBC/HMAC read key, fed in pieces chosen
// by the input. Every refusal is the system's exception, and nothing is delivered past a record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/cipher_factory.h"
#include "crypto/random_generator.h"
#include "keys/ec_cryptography.h"
#include "tls/handshake_layer.h"
#include "tls/record_layer.h"
#include "tls/secure_controller.h"

using namespace bigcommerce;

namespace {

// Takes handshake messages apart as the real layers do, and answers nothing.
class TSinkLayer : public THandshakeLayer {
public:
  using THandshakeLayer::THandshakeLayer;
  // The layer starts nothing and answers nothing; ProcessMessage only checks that a parsed
  // message's write position stays inside its data.
  void StartHandshake() override {}
  void StartRenegotiation() override {}
  void ProcessMessage(THandshakeMessage &Message) override {
    if (Message.WritePosition > static_cast<int>(Message.Data.Length()))
      __builtin_trap();
  }
  void MessageProcessed(TScHandshakeType) override {}
};

// Builds a read cipher for the suite with a fixed key of the suite's KeyLength; CBC suites also
// get a fixed 16-byte IV.
std::unique_ptr<TSymmetricAlgorithm> Cipher(TScSSLCipherAlgorithm Suite) {
  const TCipherSuiteParams &p = TCipherSuites::GetParams(Suite);
  auto c = CreateSuiteCipher(p);
  c->SetKey(TBytes(static_cast<size_t>(p.KeyLength)));
  if (p.Mode == cmCBC)
    c->SetIV(TBytes(16));
  return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static bool started = [] {
    StartRandomGenerators();
    RegisterECCryptographyClasses();
    return true;
  }();
  (void)started;
  if (Size < 2)
    return 0;
  // Bits 0-2 of the mode byte pick the cipher, bit 3 picks TLS 1.3 over TLS 1.2, bit 4 picks the
  // server end and bit 5 turns handshaking off. The second byte sets the piece size from 1 to 64;
  // for example, 70 % 64 + 1 = 7.
  const uint8_t mode = Data[0];
  const size_t piece = 1 + Data[1] % 64;
  Data += 2;
  Size -= 2;
  TScSecurityOptions options;
  options.Protocols = (mode & 8) ? Protocols({spTls13}) : Protocols({spTls12});
  if (mode & 16)
    options.ConnectionEnd = ceServer;
  try {
    TRecordLayer layer(options, [](TRecordLayer &R, TScSecurityOptions &O) {
      return std::unique_ptr<THandshakeLayer>(std::make_unique<TSinkLayer>(R, O));
    });
    // Modes 0, 5, 6 and 7 read records in clear. The fixed nonce part is 12 bytes for TLS 1.3 GCM
    // and ChaCha20, 4 bytes for TLS 1.2 GCM, and empty for CBC, which gets an HMAC-SHA1 with a
    // 20-byte key instead.
    switch (mode & 7) {
    case 1:
      layer.ChangeRemoteCipher(Cipher(caAES_128_GCM_SHA256), TBytes(12), nullptr);
      break;
    case 2:
      layer.ChangeRemoteCipher(Cipher(caECDHE_RSA_AES_128_GCM_SHA256), TBytes(4), nullptr);
      break;
    case 3:
      layer.ChangeRemoteCipher(Cipher(caECDHE_RSA_CHACHA20_POLY1305_SHA256), TBytes(12), nullptr);
      break;
    case 4:
      layer.ChangeRemoteCipher(Cipher(caRSA_AES_128_CBC_SHA), TBytes(),
                               std::make_unique<THMAC>(CipherFactory::GetHashClass(haSHA1), TBytes(20)));
      break;
    default:
      break;
    }
    if (mode & 32)
      layer.SetHandshaking(false);
    TRecordMessage message;
    TReceiveBuffer received(16384);
    int64_t delivered = 0;
    // Each piece is appended to message and ProcessRecords takes whatever whole records it can.
    // The loop ends once the layer reports that it has shut down.
    for (size_t off = 0; off < Size; off += piece) {
      const size_t n = std::min(piece, Size - off);
      message.EnsureCapacity(static_cast<int>(n));
      std::memcpy(message.Data.data() + message.WriteOffset, Data + off, n);
      message.WriteOffset += static_cast<int>(n);
      int needed = 0;
      if (layer.ProcessRecords(message, &received, needed) == ssShuttedDown)
        break;
      // After every piece, needed must not be negative and the read offset must not pass the write
      // offset.
      if (needed < 0 || message.ReadOffset > message.WriteOffset)
        __builtin_trap();
      // The total data delivered is checked against the size of the whole input, so no more bytes
      // come out than went in.
      delivered = received.DataLength();
      if (delivered > static_cast<int64_t>(Size))
        __builtin_trap();
    }
  } catch (const Exception &) {
  }
  return 0;
}
