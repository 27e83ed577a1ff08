// The record layer on the records of RFC 8448 section 3 (a simple 1-RTT handshake): with the RFC's
// client traffic keys installed it writes the client's Finished and application-data records byte for
// byte, and a receiving layer with the same keys takes them apart again; plus framing, the size limits
// and the refusals of malformed records.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/cipher_factory.h"
#include "crypto/cipher_rijndael.h"
#include "crypto/hmac.h"
#include "tls/handshake_layer.h"
#include "tls/record_layer.h"
#include "tls/secure_controller.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::Hex;
using testing::ToHex;

const char *const ClientFinished = "14000020a8ec436d677634ae525ac1fcebe11a039ec17694fac6e98527b642f2edd5ce61";
const char *const ClientFinishedRecord = "170303003575ec4dc238cce60b298044a71e219c56cc77b0517fe9b93c7a4bfc4"
                                         "4d87f38f80338ac98fc46deb384bd1caeacab6867d726c40546";
const char *const ClientAppRecord = "1703030043a23f7054b62c94d0affafe8228ba55cbefacea42f914aa66bcab3f2b9819"
                                    "a8a5b46b395bd54a9a20441e2b62974e1f5a6292a2977014bd1e3deae63aeebb21694915e4";
// RFC 8448 section 3: the client's handshake and application traffic keys and IVs.
const char *const ClientHandshakeKey = "dbfaa693d1762c5b666af5d950258d01";
const char *const ClientHandshakeIV = "5bd3c71b836e0b76bb73265f";
const char *const ClientAppKey = "17422dda596ed5d9acd890e3c63f5051";
const char *const ClientAppIV = "5b78923dee08579033e523d9";

// A handshake layer that only records what the record layer hands it.
class TRecordingLayer : public THandshakeLayer {
public:
  using THandshakeLayer::THandshakeLayer;
  void StartHandshake() override {}
  void StartRenegotiation() override {}
  void ProcessMessage(THandshakeMessage &Message) override {
    Messages.push_back(ToHex(Message.Data.Copy(static_cast<size_t>(Message.BodyOffset - 4),
                                               static_cast<size_t>(Message.WritePosition - Message.BodyOffset + 4))));
  }
  void MessageProcessed(TScHandshakeType) override {}
  std::vector<std::string> Messages;
};

struct TLayerFixture {
  explicit TLayerFixture(TScSSLProtocols P = Protocols({spTls13})) {
    testing::EnsureTlsStartup();
    Options.Protocols = P;
    Layer = std::make_unique<TRecordLayer>(Options, [](TRecordLayer &R, TScSecurityOptions &O) {
      return std::unique_ptr<THandshakeLayer>(std::make_unique<TRecordingLayer>(R, O));
    });
  }
  TRecordingLayer &Handshake() { return static_cast<TRecordingLayer &>(Layer->GetHandshakeLayer()); }
  static std::unique_ptr<TSymmetricAlgorithm> Aes(const char *Key) {
    auto c = CreateSuiteCipher(TCipherSuites::GetParams(caAES_128_GCM_SHA256));
    c->SetKey(Hex(Key));
    return c;
  }
  // Everything written since the last call.
  std::string Drain() {
    TScReadResult r;
    if (!Layer->GetPipeReader().TryRead(r) || !r.Sequence)
      return std::string();
    TBytes b;
    r.Sequence->ToArray(b);
    Layer->GetPipeReader().AdvanceTo(r.Sequence->GetEnd());
    return ToHex(b);
  }
  TScSSLStatus Feed(const TBytes &Bytes, TReceiveBuffer *Buffer, int &Needed) {
    Message.EnsureCapacity(static_cast<int>(Bytes.Length()));
    std::memcpy(Message.Data.data() + Message.WriteOffset, Bytes.data(), Bytes.Length());
    Message.WriteOffset += static_cast<int>(Bytes.Length());
    return Layer->ProcessRecords(Message, Buffer, Needed);
  }
  TScSecurityOptions Options;
  std::unique_ptr<TRecordLayer> Layer;
  TRecordMessage Message;
};

TEST(RecordLayer, Rfc8448ClientRecordsWritten) {
  TLayerFixture f;
  f.Layer->ChangeLocalCipher(TLayerFixture::Aes(ClientHandshakeKey), Hex(ClientHandshakeIV), nullptr);
  TBytes finished = Hex(ClientFinished);
  f.Layer->WriteRecord(finished.data(), static_cast<int>(finished.Length()), ctHandshake);
  EXPECT_EQ(f.Drain(), ClientFinishedRecord);
  f.Layer->ChangeLocalCipher(TLayerFixture::Aes(ClientAppKey), Hex(ClientAppIV), nullptr);
  EXPECT_EQ(f.Layer->WriteSequence, 0u);
  uint8_t data[50];
  for (int i = 0; i < 50; ++i)
    data[i] = static_cast<uint8_t>(i);
  f.Layer->WriteRecord(data, 50, ctApplicationData);
  EXPECT_EQ(f.Drain(), ClientAppRecord);
}

TEST(RecordLayer, Rfc8448ClientRecordsRead) {
  TLayerFixture f;
  TReceiveBuffer received(16384);
  f.Layer->ChangeRemoteCipher(TLayerFixture::Aes(ClientHandshakeKey), Hex(ClientHandshakeIV), nullptr);
  EXPECT_EQ(f.Layer->MaxExpansion, 256);
  int needed = -1;
  // Header alone, then the rest: the layer says how much is missing.
  TBytes record = Hex(ClientFinishedRecord);
  f.Feed(record.Copy(0, 3), &received, needed);
  EXPECT_EQ(needed, 2);
  f.Feed(record.Copy(3, 10), &received, needed);
  EXPECT_EQ(needed, 0x35 + 5 - 13);
  f.Feed(record.Copy(13, record.Length() - 13), &received, needed);
  EXPECT_EQ(needed, 0);
  ASSERT_EQ(f.Handshake().Messages.size(), 1u);
  EXPECT_EQ(f.Handshake().Messages[0], ClientFinished);
  f.Layer->ChangeRemoteCipher(TLayerFixture::Aes(ClientAppKey), Hex(ClientAppIV), nullptr);
  f.Layer->SetHandshaking(false);
  f.Feed(Hex(ClientAppRecord), &received, needed);
  uint8_t data[64];
  ASSERT_EQ(received.Read(data, 0, 64), 50);
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(data[i], i);
}

// Records the layer must refuse, each with its alert (written before the error is raised).
TEST(RecordLayer, RefusedRecords) {
  struct TCase {
    const char *Name;
    std::string Record;
    TScErrorCode Code;
    const char *Alert;
    bool Keyed = false;
  };
  std::string tampered = ClientAppRecord;
  tampered[tampered.size() - 1] = tampered[tampered.size() - 1] == '0' ? '1' : '0';
  const TCase cases[] = {
      {"overflow", "1703034801", seInvalidMessageLength, "15030300020216"}, // 18433 > 16384 + 2048
      {"short_aead", "17030300050102030405", seInvalidMessageLength, "15030300020214", true},
      {"heartbeat", "1803030001ff", seUnknownMessageType, "1503030002020a"},
      {"app_data_in_handshake_plain", "1703030001ff", seErrorHandshakeProcedure, "1503030002020a"},
      // An empty plain record is a whole record: an empty handshake fragment is refused at once.
      {"empty_handshake_fragment", "1603030000", seInvalidMessage, "15030300020232"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TLayerFixture f;
    if (c.Keyed)
      f.Layer->ChangeRemoteCipher(TLayerFixture::Aes(ClientAppKey), Hex(ClientAppIV), nullptr);
    int needed;
    EXPECT_EQ(testing::ErrorCodeOf([&] { f.Feed(Hex(c.Record), nullptr, needed); }), c.Code);
    EXPECT_EQ(f.Drain(), c.Alert);
  }
  // A tag that does not match fails in the cipher; nothing is delivered.
  TLayerFixture f;
  TReceiveBuffer received(16384);
  f.Layer->ChangeRemoteCipher(TLayerFixture::Aes(ClientAppKey), Hex(ClientAppIV), nullptr);
  f.Layer->SetHandshaking(false);
  int needed;
  EXPECT_THROW(f.Feed(Hex(tampered), &received, needed), Exception);
  EXPECT_EQ(received.DataLength(), 0);
}

// MAC-then-encrypt records too short for their MAC and padding byte (TLS 1.1/1.2 explicit IV): each
// is refused with bad_record_mac before a byte is read. The record fills its buffer exactly, so a read
// past it is seen by AddressSanitizer.
TEST(RecordLayer, ShortCbcRecords) {
  struct TCase {
    const char *Name;
    TScSSLCipherAlgorithm Suite;
    TScSSLProtocol Protocol;
    int Length;
  };
  const TCase cases[] = {
      {"aes_sha1_tls12", caRSA_AES_128_CBC_SHA, spTls12, 32},
      {"aes_sha1_tls11", caRSA_AES_128_CBC_SHA, spTls11, 32},
      {"3des_sha1_tls12", caRSA_3DES_168_CBC_SHA, spTls12, 24},
      {"aes_sha256_tls12", caRSA_AES_128_CBC_SHA256, spTls12, 48},
      {"aes_sha1_tls10", caRSA_AES_128_CBC_SHA, spTls1, 16},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TLayerFixture f(Protocols({c.Protocol}));
    f.Layer->GetHandshakeLayer().CreateProtocolService(c.Protocol);
    const TCipherSuiteParams &params = TCipherSuites::GetParams(c.Suite);
    auto cipher = CreateSuiteCipher(params);
    cipher->SetKey(TBytes(static_cast<size_t>(params.KeyLength)));
    cipher->SetIV(TBytes(static_cast<size_t>(params.IVLength)));
    auto mac = std::make_unique<THMAC>(CipherFactory::GetHashClass(params.Hash),
                                       TBytes(static_cast<size_t>(CipherFactory::GetHashSize(params.Hash))));
    f.Layer->ChangeRemoteCipher(std::move(cipher), TBytes(), std::move(mac));
    TBytes record(static_cast<size_t>(5 + c.Length));
    record[0] = ctApplicationData;
    record[1] = 3;
    record[2] = static_cast<uint8_t>(c.Protocol == spTls12 ? 3 : c.Protocol == spTls11 ? 2 : 1);
    record[4] = static_cast<uint8_t>(c.Length);
    for (int i = 5; i < 5 + c.Length; ++i)
      record[static_cast<size_t>(i)] = 0xFF;
    f.Message.Data = record;
    f.Message.WriteOffset = static_cast<int>(record.Length());
    int needed;
    EXPECT_EQ(testing::ErrorCodeOf([&] { f.Layer->ProcessRecords(f.Message, nullptr, needed); }),
              seInvalidMessageLength);
    EXPECT_EQ(f.Drain().substr(10), "0214");
  }
}

// Framing: a 40000-byte write is three records of 16384, 16384 and 7232 bytes; a 0-byte write one
// empty record; with max_fragment_length 512 every record carries at most 512.
TEST(RecordLayer, Fragmentation) {
  TLayerFixture f(Protocols({spTls12}));
  std::vector<uint8_t> data(40000, 0x41);
  f.Layer->WriteRecord(data.data(), 40000, ctApplicationData);
  TBytes out = Hex(f.Drain());
  std::vector<int> lengths;
  for (size_t p = 0; p + 5 <= out.Length(); p += 5 + ((out[p + 3] << 8) | out[p + 4]))
    lengths.push_back((out[p + 3] << 8) | out[p + 4]);
  EXPECT_EQ(lengths, (std::vector<int>{16384, 16384, 7232}));
  f.Layer->WriteRecord(nullptr, 0, ctApplicationData);
  EXPECT_EQ(f.Drain(), "1703030000");
  f.Layer->MaxFragment = 512;
  f.Layer->WriteRecord(data.data(), 1100, ctApplicationData);
  out = Hex(f.Drain());
  EXPECT_EQ(out.Length(), 1100u + 3 * 5);
}

// TLS 1.2 AES-GCM: the explicit nonces of consecutive records count up from a random start.
TEST(RecordLayer, Tls12ExplicitNonceCounts) {
  TLayerFixture f(Protocols({spTls12}));
  f.Layer->ChangeLocalCipher(TLayerFixture::Aes(ClientAppKey), Hex("01020304"), nullptr);
  uint8_t b = 0;
  f.Layer->WriteRecord(&b, 1, ctApplicationData);
  f.Layer->WriteRecord(&b, 1, ctApplicationData);
  TBytes out = Hex(f.Drain());
  ASSERT_EQ(out.Length(), 2u * (5 + 8 + 1 + 16));
  uint64_t first = 0, second = 0;
  for (int i = 0; i < 8; ++i) {
    first = first << 8 | out[5 + i];
    second = second << 8 | out[30 + 5 + i];
  }
  EXPECT_EQ(second, first + 1);
}

} // namespace
} // namespace bigcommerce
