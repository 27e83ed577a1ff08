// The TLS 1.3 key schedule on the handshakes of RFC 8448 sections 3 (full handshake) and 4
// (resumption with a pre-shared key): every secret, key, IV and Finished key printed there, with
// `openssl kdf TLS13-KDF` as a second oracle and the RFC's own records opened and sealed with the keys.
#include <gtest/gtest.h>

#include "crypto/cipher_rijndael.h"
#include "keys/curve25519.h"
#include "testing/oracle.h"
#include "tls/tls13_key_schedule.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ErrorCodeOf;
using testing::Hex;
using testing::ToHex;

// RFC 8448 section 3.
const char *const S3ClientHello = "010000c00303cb34ecb1e78163ba1c38c6dacb196a6dffa21a8d9912ec18a2ef6283024dec"
                                  "e7000006130113031302010000910000"
                                  "000b0009000006736572766572ff01000100000a00140012001d0017001800190100010101"
                                  "020103010400230000003300260024001d"
                                  "002099381de560e4bd43d23d8e435a7dbafeb3c06e51c13cae4d5413691e529aaf2c002b00"
                                  "03020304000d0020001e04030503060302"
                                  "0308040805080604010501060102010402050206020202002d00020101001c00024001";
// Pushed right after the ClientHello and before InitHandshakeSecret, so the transcript hash at
// that step covers exactly these two messages; that hash is the context for both handshake traffic
// secrets.
const char *const S3ServerHello = "020000560303a6af06a4121860dc5e6e60249cd34c95930c8ac5cb1434dac155772ed3e269"
                                  "2800130100002e00330024001d0020c982"
                                  "8876112095fe66762bdbf7c672e156d6cc253b833df1dd69b1b04e751f0f002b00020304";
// Added only after the handshake keys have been checked and before InitMasterSecret, so the
// application traffic secrets hash everything from the ClientHello through this flight.
const char *const S3ServerFlight = // EncryptedExtensions, Certificate, CertificateVerify, Finished
    "080000240022000a00140012001d00170018001901000101010201030104001c00024001000000000b0001b9000001b50001b030"
    "8201"
    "ac30820115a003020102020102300d06092a864886f70d01010b0500300e310c300a06035504031303727361301e170d31363037"
    "3330"
    "3031323335395a170d3236303733303031323335395a300e310c300a0603550403130372736130819f300d06092a864886f70d01"
    "0101"
    "050003818d0030818902818100b4bb498f8279303d980836399b36c6988c0c68de55e1bdb826d3901a2461eafd2de49a91d015ab"
    "bc9a"
    "95137ace6c1af19eaa6af98c7ced43120998e187a80ee0ccb0524b1b018c3e0b63264d449a6d38e22a5fda430846748030530ef0"
    "461c"
    "8ca9d9efbfae8ea6d1d03e2bd193eff0ab9a8002c47428a6d35a8d88d79f7f1e3f0203010001a31a301830090603551d13040230"
    "0030"
    "0b0603551d0f0404030205a0300d06092a864886f70d01010b05000381810085aad2a0e5b9276b908c65f73a7267170618a54c5f"
    "8a7b"
    "337d2df7a594365417f2eae8f8a58c8f8172f9319cf36b7fd6c55b80f21a03015156726096fd335e5e67f2dbf102702e608ccae6"
    "bec1"
    "fc63a42a99be5c3eb7107c3c54e9b9eb2bd5203b1c3b84e0a8b2f759409ba3eac9d91d402dcc0cc8f8961229ac9187b42b4de100"
    "000f"
    "000084080400805a747c5d88fa9bd2e55ab085a61015b7211f824cd484145ab3ff52f1fda8477b0b7abc90db78e2d33a5c141a07"
    "8653"
    "fa6bef780c5ea248eeaaa785c4f394cab6d30bbe8d4859ee511f602957b15411ac027671459e46445c9ea58c181e818e95b8c3fb"
    "0bf3"
    "278409d3be152a3da5043e063dda65cdf5aea20d53dfacd42f74f3140000209b9b141d906337fbd2cbdce71df4deda4ab42c3095"
    "72cb"
    "7fffee5454b78f0718";
// Joins the transcript only after the application secrets are derived and before
// InitResumptionSecret. The application secrets must not include it, while the resumption master
// secret must; moving this Add earlier would change both.
const char *const S3ClientFinished =
    "14000020a8ec436d677634ae525ac1fcebe11a039ec17694fac6e98527b642f2edd5ce61";
// The (EC)DHE input keying material. It goes into InitHandshakeSecret and, as the Ikm, into
// OpensslExtract.
const char *const S3Shared = "8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d";
// Expected output of SealRecord for the client's Finished under the handshake key. This is the
// full record: header, ciphertext and the 16-byte tag.
const char *const S3ClientFinishedRecord = "170303003575ec4dc238cce60b298044a71e219c56cc77b0517fe9b93c7a4bfc4"
                                           "4d87f38f80338ac98fc46deb384bd1caeacab6867d726c40546";
// Expected output of SealRecord for the client's first application record under the application
// key. It is compared byte for byte, tag included.
const char *const S3ClientAppRecord = "1703030043a23f7054b62c94d0affafe8228ba55cbefacea42f914aa66bcab3f2b9819"
                                      "a8a5b46b395bd54a9a20441e2b62974e1f5a62"
                                      "92a2977014bd1e3deae63aeebb21694915e4";

// RFC 8448 section 4.
const char *const S4ClientHello = "010001fc03031bc3ceb6bbe39cff938355b5a50adb6db21b7a6af649d7b4bc419d7876487d"
                                  "95000006130113031302010001cd000000"
                                  "0b0009000006736572766572ff01000100000a00140012001d001700180019010001010102"
                                  "01030104003300260024001d0020e4ffb6"
                                  "8ac05f8d96c99da26698346c6be16482badddafe051a66b4f18d668f0b002a0000002b0003"
                                  "020304000d0020001e0403050306030203"
                                  "08040805080604010501060102010402050206020202002d00020101001c00024001001500"
                                  "5700000000000000000000000000000000"
                                  "00000000000000000000000000000000000000000000000000000000000000000000000000"
                                  "0000000000000000000000000000000000"
                                  "0000000000000000000000000000000000002900dd00b800b22c035d829359ee5ff7af4ec9"
                                  "00000000262a6494dc486d2c8a34cb33fa"
                                  "90bf1b0070ad3c498883c9367c09a2be785abc55cd226097a3a982117283f82a03a143efd3"
                                  "ff5dd36d64e861be7fd61d2827db279cce"
                                  "145077d454a3664d4e6da4d29ee03725a6a4dafcd0fc67d2aea70529513e3da2677fa5906c"
                                  "5b3f7d8f92f228bda40dda721470f9fbf2"
                                  "97b5aea617646fac5c03272e970727c621a79141ef5f7de6505e5bfbc388e9334369409393"
                                  "4ae4d357fad6aacb0021203add4fb2d8fd"
                                  "f822a0ca3cf7678ef5e88dae990141c5924d57bb6fa31b9e5f9d";
// Pushed after the full ClientHello. Together they form the transcript for the resumed handshake
// secrets.
const char *const S4ServerHello =
    "0200005c03033ccfd2dec890222763472ae8136777c9d7358777bb66e91ea5122495f559ea2d0013010000340029000200000033"
    "0024"
    "001d0020121761ee42c333e1b9e77b60dd57c2053cd94512ab47f115e86eff50942cea31002b00020304";
// Scalar fed to X25519 with S4ServerPublic to rebuild the shared secret. It is never used as a key
// of its own.
const char *const S4ClientPrivate = "bff91188283846dd6a2134ef7180ca2b0b14fb10dce707b5098c0dddc813b2df";
// The server's share, given as the peer point to X25519.
const char *const S4ServerPublic = "121761ee42c333e1b9e77b60dd57c2053cd94512ab47f115e86eff50942cea31";
// Opened by OpenRecord with the server handshake key. Its plaintext ends in one content-type byte,
// which the test checks and strips.
const char *const S4ServerRecord =
    "1703030061dc48237b4b879f50d0d4d262ea8b4716eb40ddc1eb957e11126e8a7149c2d012d37a7115957e64ce30008b9e0323f2"
    "c05a"
    "9c1c77b4f37849a695ab255060a33fee770ca95cb8486bfd0843b87024865ca35cc41c4e515c64dcb1369f98635bc7a5";

// Appends each part in the order given into one buffer. An empty list yields an empty TBytes.
TBytes Concat(std::initializer_list<TBytes> Parts) {
  std::vector<uint8_t> all;
  for (const TBytes &p : Parts)
    all.insert(all.end(), p.begin(), p.end());
  return TBytes(std::move(all));
}

// Uses a fresh hash object on every call, so no state carries over between transcripts.
TBytes Sha256(const TBytes &Data) {
  THash_SHA2_256 h;
  return h.ComputeHash(Data).Copy();
}

// HKDF-Expand-Label through openssl (second oracle).
std::string OpensslExpandLabel(const TBytes &Secret, const std::string &Label, const TBytes &Context,
                               int Length) {
  // An empty context leaves the hexdata option out entirely rather than passing an empty value.
  std::string data = Context.empty() ? "" : " -kdfopt hexdata:" + ToHex(Context);
  // The command output goes through Hex and back through ToHex, so it compares in the same hex
  // form ToHex gives for the schedule's own values. The prefix keeps its trailing space because
  // the TLS 1.3 label is that prefix followed by the label.
  return ToHex(Hex(
      testing::RunCommand("openssl kdf -keylen " + std::to_string(Length) +
                          " -kdfopt digest:SHA256 -kdfopt mode:EXPAND_ONLY -kdfopt hexkey:" + ToHex(Secret) +
                          " -kdfopt 'prefix:tls13 ' -kdfopt 'label:" + Label + "'" + data + " TLS13-KDF")));
}

// Handshake-Secret = HKDF-Extract(Derive-Secret(previous, "derived", ""), ikm) through openssl.
std::string OpensslExtract(const TBytes &Previous, const TBytes &Ikm) {
  // With no previous secret the salt option is left out. The test passes the early secret as
  // Previous and the shared secret as Ikm, and expects the handshake secret.
  std::string salt = Previous.empty() ? "" : " -kdfopt hexsalt:" + ToHex(Previous);
  return ToHex(Hex(
      testing::RunCommand("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt mode:EXTRACT_ONLY"
                          " -kdfopt hexkey:" +
                          ToHex(Ikm) + salt + " -kdfopt 'prefix:tls13 ' -kdfopt label:derived TLS13-KDF")));
}

// A schedule whose transcript is the messages pushed so far.
struct TScheduleFixture {
  // Binds the schedule to AES-128-GCM with SHA-256, so every secret is 32 bytes.
  explicit TScheduleFixture(TScSSLConnectionEnd End) : Schedule(End, caAES_128_GCM_SHA256) {
    // The lambda captures this, so the fixture must stay where it was built: a copy would still
    // hash the original's Transcript. The hash is taken on each call, so every Init* step sees
    // exactly the messages added before it.
    Schedule.TranscriptHash = [this] { return Sha256(TBytes(Transcript)); };
  }
  // Appends raw message bytes. The order of Add calls is the transcript order.
  void Add(const TBytes &Message) { Transcript.insert(Transcript.end(), Message.begin(), Message.end()); }
  TTls13KeySchedule Schedule;
  std::vector<uint8_t> Transcript;
};

// AES-128-GCM of one TLS 1.3 record: nonce = IV (sequence 0), the 5-byte header as AAD.
TBytes SealRecord(TSymmetricAlgorithm &Cipher, const TBytes &IV, const TBytes &Header, const TBytes &Inner) {
  // With sequence number 0 the per-record nonce, IV XOR sequence, is the IV itself. The header is
  // authenticated but not encrypted.
  Cipher.SetIV(IV);
  Cipher.SetAAD(Header);
  TBytes out = Inner.Copy();
  Cipher.EncryptInPlace(out.data(), static_cast<int>(out.Length()));
  // Example: a 50-byte request plus its 1-byte type plus the 16-byte tag is 67 bytes, which is the
  // length the caller writes into the header.
  return Concat({Header, out, Cipher.GetTag()});
}

// Expects at least 21 bytes: a 5-byte header, a body of n bytes and a 16-byte tag at the end.
TBytes OpenRecord(TSymmetricAlgorithm &Cipher, const TBytes &IV, const TBytes &Record) {
  TBytes header = Record.Copy(0, 5);
  size_t n = Record.Length() - 5 - 16;
  TBytes body = Record.Copy(5, n);
  TBytes tag = Record.Copy(5 + n, 16);
  Cipher.SetIV(IV);
  Cipher.SetAAD(header);
  // The tag is set before decryption, and the IV and AAD match what SealRecord uses on the sending
  // side.
  Cipher.SetTag(tag.data(), 0, 16);
  Cipher.DecryptInPlace(body.data(), static_cast<int>(n));
  return body;
}

// Walks one client schedule through the early, handshake, master and resumption stages in order,
// pushing RFC messages into the transcript between steps.
TEST(Tls13KeySchedule, Rfc8448SimpleHandshake) {
  testing::EnsureTlsStartup();
  TScheduleFixture client(ceClient);
  TTls13KeySchedule &ks = client.Schedule;
  EXPECT_EQ(ks.GetHashLength(), 32);

  // Extract with an empty salt over 32 zero bytes, the no-PSK case. This value is later passed as
  // Previous to OpensslExtract.
  EXPECT_EQ(ToHex(ks.HkdfExtract(TBytes(), TBytes(32))),
            "33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a");
  // An empty PSK leaves BinderKey empty. Afterwards Secret holds a value different from the
  // extract output above.
  ks.InitEarlySecret(TBytes());
  EXPECT_EQ(ToHex(ks.Secret), "6f2cff1269cdcfe8b6f36d5e1f6f04d775e2b218d78de32e7e4bff857618b673");
  EXPECT_TRUE(ks.BinderKey.empty());
  EXPECT_EQ(
      OpensslExtract(Hex("33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a"), Hex(S3Shared)),
      "1dc5e52bcb060486164940bdc47d66a9be4c19b60d299f366ce82b5904c87aca");

  client.Add(Hex(S3ClientHello));
  client.Add(Hex(S3ServerHello));
  // Hash of ClientHello and ServerHello, the context that openssl checks for both handshake
  // traffic secrets further down.
  TBytes helloHash = Sha256(TBytes(client.Transcript));
  EXPECT_EQ(ToHex(helloHash), "860c06edc07858ee8e78f0e7428c58edd6b43f2ca3e6e95f02ed063cf0e1cad8");
  ks.InitHandshakeSecret(Hex(S3Shared));
  EXPECT_EQ(ToHex(ks.ClientHandshakeTrafficSecret),
            "b3eddb126e067f35a780b3abf45e2d8f3b1a950738f52e9600746a0e27a55a21");
  EXPECT_EQ(ToHex(ks.ServerHandshakeTrafficSecret),
            "b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38");
  // After InitHandshakeSecret the current client traffic secret is the handshake one. After
  // InitMasterSecret it switches, which is why the same "key" label gives a different key further
  // down.
  EXPECT_EQ(ToHex(ks.ClientTrafficSecret), ToHex(ks.ClientHandshakeTrafficSecret));
  // At this stage Secret also differs from the handshake secret that openssl derives, which is
  // held separately as handshakeSecret.
  EXPECT_EQ(ToHex(ks.Secret), "43d925980968be7d44799a74f0817d9e8c9b1851d8bffd9eda96af76948d8727");
  TBytes handshakeSecret = Hex("1dc5e52bcb060486164940bdc47d66a9be4c19b60d299f366ce82b5904c87aca");
  EXPECT_EQ(OpensslExpandLabel(handshakeSecret, "c hs traffic", helloHash, 32),
            ToHex(ks.ClientHandshakeTrafficSecret));
  EXPECT_EQ(OpensslExpandLabel(handshakeSecret, "s hs traffic", helloHash, 32),
            ToHex(ks.ServerHandshakeTrafficSecret));

  // Handshake keys, IVs and Finished keys.
  EXPECT_EQ(ToHex(ks.HkdfExpandLabel(ks.ClientTrafficSecret, "key", TBytes(), 16)),
            "dbfaa693d1762c5b666af5d950258d01");
  EXPECT_EQ(ToHex(ks.HkdfExpandLabel(ks.ServerTrafficSecret, "key", TBytes(), 16)),
            "3fce516009c21727d0f2e4e86ee403bc");
  EXPECT_EQ(OpensslExpandLabel(ks.ServerTrafficSecret, "key", TBytes(), 16),
            "3fce516009c21727d0f2e4e86ee403bc");
  // For a client, Local means client-to-server. LocalIV therefore comes from the client secret,
  // which openssl confirms two checks later, and RemoteIV comes from the server secret.
  auto handshakeSuite = ks.CreateCipherSuite(caAES_128_GCM_SHA256, cpBoth);
  EXPECT_EQ(ToHex(handshakeSuite->LocalIV), "5b4233a1fca02a3370061679");
  EXPECT_EQ(ToHex(handshakeSuite->RemoteIV), "5d313eb2671276ee13000b30");
  EXPECT_EQ(OpensslExpandLabel(ks.ClientTrafficSecret, "iv", TBytes(), 12), "5b4233a1fca02a3370061679");
  // An AEAD suite carries no separate MAC.
  EXPECT_EQ(handshakeSuite->LocalMac, nullptr);
  // The server and client Finished keys come from their respective handshake traffic secrets.
  EXPECT_EQ(ToHex(ks.FinishedKey(ks.ServerHandshakeTrafficSecret)),
            "008d3b66f816ea559f96b537e885c31fc068bf492c652f01f288a1d8cdc19fc8");
  EXPECT_EQ(ToHex(ks.FinishedKey(ks.ClientHandshakeTrafficSecret)),
            "b80ad01015fb2f0bd65ff7d4da5d6bf83f84821d1f87fdc7d3c75b5a7b42d9c4");

  client.Add(Hex(S3ServerFlight));
  ks.InitMasterSecret();
  // At the master stage Secret is the value that openssl expands with "c ap traffic".
  EXPECT_EQ(ToHex(ks.Secret), "18db1a5f662e4b5596f1c8aa5c2255d93cab033c884b66108ec42da368962069");
  EXPECT_EQ(ToHex(ks.ClientApplicationTrafficSecret),
            "9e40646ce79a7f9dc05af8889bce6552875afa0b06df0087f792ebb7c17504a5");
  EXPECT_EQ(ToHex(ks.ServerApplicationTrafficSecret),
            "a11af9f05531f856ad47116b45a950328204b4f44bfb6b3a4b4f1f3fcb631643");
  TBytes finishedHash = Sha256(TBytes(client.Transcript));
  EXPECT_EQ(ToHex(finishedHash), "9608102a0f1ccc6db6250b7b7e417b1a000eaada3daae4777a7686c9ff83df13");
  EXPECT_EQ(OpensslExpandLabel(ks.Secret, "c ap traffic", finishedHash, 32),
            ToHex(ks.ClientApplicationTrafficSecret));
  EXPECT_EQ(ToHex(ks.HkdfExpandLabel(ks.ClientTrafficSecret, "key", TBytes(), 16)),
            "17422dda596ed5d9acd890e3c63f5051");
  EXPECT_EQ(ToHex(ks.HkdfExpandLabel(ks.ServerTrafficSecret, "key", TBytes(), 16)),
            "9f02283b6c9c07efc26bb9f2ac92e356");
  // A suite built after InitMasterSecret picks up the application secrets, not the handshake ones.
  auto appSuite = ks.CreateCipherSuite(caAES_128_GCM_SHA256, cpBoth);
  EXPECT_EQ(ToHex(appSuite->LocalIV), "5b78923dee08579033e523d9");
  EXPECT_EQ(ToHex(appSuite->RemoteIV), "cf782b88dd83549aadf1e984");

  // The client's Finished and first application record, sealed with the derived keys, are the RFC's.
  TBytes finishedInner = Concat({Hex(S3ClientFinished), TBytes{0x16}});
  EXPECT_EQ(ToHex(SealRecord(*handshakeSuite->LocalCipher, handshakeSuite->LocalIV, Hex("1703030035"),
                             finishedInner)),
            ToHex(Hex(S3ClientFinishedRecord)));
  // The request is the bytes 0 to 49. 50 + 1 + 16 = 67, the length in the record header.
  TBytes request(50);
  for (int i = 0; i < 50; ++i)
    request[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  EXPECT_EQ(ToHex(SealRecord(*appSuite->LocalCipher, appSuite->LocalIV, Hex("1703030043"),
                             Concat({request, TBytes{0x17}}))),
            ToHex(Hex(S3ClientAppRecord)));

  client.Add(Hex(S3ClientFinished));
  EXPECT_EQ(ToHex(Sha256(TBytes(client.Transcript))),
            "209145a96ee8e2a122ff810047cc952684658d6049e86429426db87c54ad143d");
  // Requires the client Finished in the transcript. Secret is emptied once the resumption master
  // secret is taken.
  ks.InitResumptionSecret();
  EXPECT_EQ(ToHex(ks.ResumptionMasterSecret),
            "7df235f2031d2a051287d02b0241b0bfdaf86cc856231f2d5aba46c434ec196c");
  EXPECT_TRUE(ks.Secret.empty());
  // With ticket nonce 0000 this gives the PSK that Rfc8448ResumedHandshake starts from.
  EXPECT_EQ(ToHex(ks.HkdfExpandLabel(ks.ResumptionMasterSecret, "resumption", Hex("0000"), 32)),
            "4ecd0eb6ec3b4d87f5d6028f922ca4c5851a277fd41311c9e62d2c9492e1c4f3");

  // The same schedule on the server side swaps the directions.
  TScheduleFixture server(ceServer);
  // A server fed the same messages derives the same secrets, with directions swapped. With cpLocal
  // only the local side is built, so RemoteCipher is null and RemoteIV is empty.
  server.Add(Hex(S3ClientHello));
  server.Add(Hex(S3ServerHello));
  server.Schedule.InitEarlySecret(TBytes());
  server.Schedule.InitHandshakeSecret(Hex(S3Shared));
  auto serverSuite = server.Schedule.CreateCipherSuite(caAES_128_GCM_SHA256, cpLocal);
  // Equals the client's RemoteIV checked earlier.
  EXPECT_EQ(ToHex(serverSuite->LocalIV), "5d313eb2671276ee13000b30");
  EXPECT_EQ(serverSuite->RemoteCipher, nullptr);
  EXPECT_TRUE(serverSuite->RemoteIV.empty());
}

TEST(Tls13KeySchedule, Rfc8448ResumedHandshake) {
  testing::EnsureTlsStartup();
  TScheduleFixture client(ceClient);
  TTls13KeySchedule &ks = client.Schedule;
  TBytes psk = Hex("4ecd0eb6ec3b4d87f5d6028f922ca4c5851a277fd41311c9e62d2c9492e1c4f3");
  // A non-empty PSK fills BinderKey and BinderFinishedKey in addition to Secret.
  ks.InitEarlySecret(psk);
  EXPECT_EQ(ToHex(ks.HkdfExtract(TBytes(), psk)),
            "9b2188e9b2fc6d64d71dc329900e20bb41915000f678aa839cbb797cb7d8332c");
  EXPECT_EQ(ToHex(ks.BinderKey), "69fe131a3bbad5d63c64eebcc30e395b9d8107726a13d074e389dbc8a4e47256");
  EXPECT_EQ(ToHex(ks.BinderFinishedKey), "5588673e72cb59c87d220caffe94f2dea9a3b1609f7d50e90a48227db9ed7eaa");
  EXPECT_EQ(OpensslExpandLabel(ks.BinderKey, "finished", TBytes(), 32), ToHex(ks.BinderFinishedKey));
  EXPECT_EQ(ToHex(ks.Secret), "5f1c7ba84ef5210aa84c80a1de5588f10a93776f3730e888cf0ac95a82449065");

  // The binder: HMAC over the hash of the ClientHello up to its binders list.
  TBytes hello = Hex(S4ClientHello);
  // The last 35 bytes are the 2-byte binders-list length, the 1-byte binder length and the 32-byte
  // SHA-256 binder. The binder covers everything before them.
  ASSERT_EQ(hello.Length(), 512u);
  TBytes partial = hello.Copy(0, hello.Length() - 35);
  EXPECT_EQ(ToHex(Sha256(partial)), "63224b2e4573f2d3454ca84b9d009a04f6be9e05711a8396473aefa01e924a14");
  // HMAC keyed with BinderFinishedKey over the hash of the truncated hello.
  THMAC binder(THash_SHA2_256::ClassInfo(), ks.BinderFinishedKey);
  EXPECT_EQ(ToHex(binder.ComputeHash(Sha256(partial))),
            "3add4fb2d8fdf822a0ca3cf7678ef5e88dae990141c5924d57bb6fa31b9e5f9d");

  // The (EC)DHE secret from the trace's client key and the server's share.
  auto scalar = T32BytesField::CreateFromBytes(Hex(S4ClientPrivate));
  uint8_t shared[32];
  X25519(shared, scalar->Value.data(), Hex(S4ServerPublic).data());
  // The transcript takes the full ClientHello, binders included, even though the binder itself
  // hashed only the truncated part.
  client.Add(hello);
  client.Add(Hex(S4ServerHello));
  ks.InitHandshakeSecret(TBytes(shared, 32));
  EXPECT_EQ(ToHex(ks.ClientHandshakeTrafficSecret),
            "2faac08f851d35fea3604fcb4de82dc62c9b164a70974d0462e27f1ab278700f");
  EXPECT_EQ(ToHex(ks.ServerHandshakeTrafficSecret),
            "fe927ae271312e8bf0275b581c54eef020450dc4ecffaa05a1a35d27518e7803");
  EXPECT_EQ(ToHex(ks.HkdfExpandLabel(ks.ServerTrafficSecret, "key", TBytes(), 16)),
            "27c6bdc0a3dcea39a47326d79bc9e4ee");
  // cpRemote builds only the server-to-client side, so LocalCipher is null.
  auto handshakeSuite = ks.CreateCipherSuite(caAES_128_GCM_SHA256, cpRemote);
  EXPECT_EQ(ToHex(handshakeSuite->RemoteIV), "9569ecdd4d0536705e9ef725");
  EXPECT_EQ(handshakeSuite->LocalCipher, nullptr);

  // Open the server's EncryptedExtensions and Finished with the derived key; they go into the
  // transcript for the master stage.
  TBytes flight = OpenRecord(*handshakeSuite->RemoteCipher, handshakeSuite->RemoteIV, Hex(S4ServerRecord));
  ASSERT_EQ(flight[flight.Length() - 1], 0x16);
  EXPECT_EQ(flight[0], htEncryptedExtensions);
  // Drops the trailing content-type byte, so only the handshake messages enter the transcript.
  client.Add(flight.Copy(0, flight.Length() - 1));
  ks.InitMasterSecret();
  EXPECT_EQ(ToHex(ks.ClientApplicationTrafficSecret),
            "2abbf2b8e381d23dbebe1dd2a7d16a8bf484cb4950d23fb7fb7fa8547062d9a1");
  EXPECT_EQ(ToHex(ks.ServerApplicationTrafficSecret),
            "cc21f1bf8feb7dd5fa505bd9c4b468a9984d554a993dc49e6d285598fb672691");
  EXPECT_EQ(ToHex(ks.HkdfExpandLabel(ks.ServerTrafficSecret, "key", TBytes(), 16)),
            "e857c690a34c5a9129d833619684f95e");
  EXPECT_EQ(OpensslExpandLabel(ks.ServerTrafficSecret, "iv", TBytes(), 12), "068ec33ee1089be5af515c8e");
  // Rebuilding the suite after InitMasterSecret yields the application IV, which matches the
  // openssl value above.
  EXPECT_EQ(ToHex(ks.CreateCipherSuite(caAES_128_GCM_SHA256, cpRemote)->RemoteIV),
            "068ec33ee1089be5af515c8e");
}

TEST(Tls13KeySchedule, KeyUpdateLengthsAndRefusals) {
  testing::EnsureTlsStartup();
  // With SHA-384 every secret is 48 bytes. The transcript hash is a fixed 48 zero bytes, since
  // only lengths and update behaviour are checked here.
  TTls13KeySchedule ks(ceClient, caAES_256_GCM_SHA384);
  EXPECT_EQ(ks.GetHashLength(), 48);
  ks.TranscriptHash = [] { return TBytes(48); };
  ks.InitEarlySecret(TBytes());
  ks.InitHandshakeSecret(TBytes(48));
  ks.InitMasterSecret();
  EXPECT_EQ(ks.ClientApplicationTrafficSecret.Length(), 48u);
  TBytes old = ks.ClientApplicationTrafficSecret;
  // Computed from the old secret before UpdateClientTrafficSecret replaces and wipes it.
  TBytes expected = ks.HkdfExpandLabel(old, "traffic upd", TBytes(), 48);
  ks.UpdateClientTrafficSecret();
  EXPECT_EQ(ToHex(ks.ClientApplicationTrafficSecret), ToHex(expected));
  EXPECT_EQ(ToHex(ks.ClientTrafficSecret), ToHex(expected));
  EXPECT_EQ(ToHex(old), std::string(96, '0')); // the previous secret was wiped
  auto suite = ks.CreateCipherSuite(caAES_256_GCM_SHA384, cpBoth);
  // The AES-256 key is 32 bytes, and the IV stays 12 bytes whatever the hash length.
  EXPECT_EQ(suite->LocalCipher->GetKeySize(), 32);
  EXPECT_EQ(suite->LocalIV.Length(), 12u);

  // A CBC suite with a separate MAC is refused by the TLS 1.3 schedule.
  EXPECT_EQ(ErrorCodeOf([&] { ks.CreateCipherSuite(caRSA_AES_128_CBC_SHA, cpBoth); }), seInvalidInputArgs);
  TScAlertDescription sent = adCloseNotify;
  // Records the alert instead of sending it. A 256-byte context exceeds the 255 bytes that the
  // label's one-byte length can hold, so the call raises EScAlertError and reports decode_error.
  ks.SendAlert = [&](TScAlertDescription d, TScErrorCode) { sent = d; };
  try {
    ks.HkdfExpandLabel(ks.ClientTrafficSecret, "key", TBytes(256), 16);
    FAIL();
  } catch (const EScAlertError &e) {
    EXPECT_EQ(e.ErrorCode, seInvalidInputArgs);
  }
  EXPECT_EQ(sent, adDecodeError);

  // ChaCha20-Poly1305 also uses SHA-256 and a 32-byte key. cpLocal on a server builds the
  // server-to-client cipher only.
  TTls13KeySchedule chacha(ceServer, caCHACHA20_POLY1305_SHA256);
  chacha.TranscriptHash = [] { return TBytes(32); };
  chacha.InitEarlySecret(TBytes());
  chacha.InitHandshakeSecret(TBytes(32));
  auto cc = chacha.CreateCipherSuite(caCHACHA20_POLY1305_SHA256, cpLocal);
  EXPECT_STREQ(cc->LocalCipher->ClassName(), "TCipher_Chacha20Poly1305");
  EXPECT_EQ(cc->LocalCipher->GetKeySize(), 32);
}

} // namespace
} // namespace bigcommerce
