// Hello extension blocks: the RFC 8448 blocks read and written back, the key shares' shared secret,
// a table of malformed blocks with the alert and code they end in, and the writing rules of the list
// (reordering, TLS 1.3 filtering, padding) and of the extension kinds.
#include <gtest/gtest.h>

#include "keys/curve25519.h"
#include "rtl/datetime.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_connection.h"
#include "tls/extensions_tls13.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ErrorCodeOf;
using testing::Hex;
using testing::ToHex;

// RFC 8448 section 3: the extension blocks of the ClientHello and the ServerHello.
const char *const ClientHelloBlock =
    "0091"
    "0000000b0009000006736572766572"
    "ff01000100"
    "000a00140012001d001700180019010001010102010301 04"
    "00230000"
    "003300260024001d002099381de560e4bd43d23d8e435a7dbafeb3c06e51c13cae4d5413691e529aaf2c"
    "002b0003020304"
    "000d0020001e040305030603020308040805080604010501060102010402050206020202"
    "002d00020101"
    "001c00024001";
// RFC 8448's ServerHello block: a key_share of x25519 and supported_versions selecting 0x0304.
const char *const ServerHelloBlock =
    "002e"
    "00330024001d0020c9828876112095fe66762bdbf7c672e156d6cc253b833df1dd69b1b04e751f0f"
    "002b00020304";
// The RFC's x25519 key pairs. Client private with server public, or the reverse, gives the shared
// secret checked below.
const char *const ClientPrivate = "49af42ba7f7994852d713ef2784bcbcaa7911de26adc5642cb634540e7ea5005";
const char *const ClientPublic = "99381de560e4bd43d23d8e435a7dbafeb3c06e51c13cae4d5413691e529aaf2c";
const char *const ServerPrivate = "b1580eeadf6dd589b8ef4f2d5652578cc810e9980191ec8d058308cea216a21e";
const char *const ServerPublic = "c9828876112095fe66762bdbf7c672e156d6cc253b833df1dd69b1b04e751f0f";

// Builds an x25519 key from a hex private scalar and point. The key is marked not ready while its
// EC fields are filled, then loaded as aaEC.
std::unique_ptr<TScKey> X25519Key(const char *Private, const char *Public) {
  auto key = std::make_unique<TScKey>();
  key->SetReady(false);
  TScKeyECData &ec = key->ECData();
  ec.ECName = x25519;
  ec.ECCryptography = CreateECCryptographyFor(x25519);
  ec.PrivateKey = T32BytesField::CreateFromBytes(Hex(Private));
  ec.PublicPoint = ec.ECCryptography->DecodePoint(Hex(Public), 0, 32);
  key->SetLoaded(aaEC);
  return key;
}

// Wraps a bare body with a type, so extension blocks can be read without a handshake header.
THandshakeMessage Body(TScHandshakeType Type, const std::string &HexBody) {
  return THandshakeMessage::CreateFromBody(Type, Hex(HexBody));
}

// Writes the list as a Type message from End at Protocol and returns only the body: the two-byte
// block length, then the extensions.
TBytes Written(TTLSHelloExtensions &List, TScHandshakeType Type, TScSSLConnectionEnd End,
               TScSSLProtocol Protocol) {
  THandshakeMessage m;
  m.Init(Type);
  List.Write(m, End, Protocol);
  m.Complete();
  return m.GetBody();
}

TEST(HelloExtensions, Rfc8448ClientHelloBlockReadAndWrittenBack) {
  testing::EnsureTlsStartup();
  TTLSHelloExtensions list;
  THandshakeMessage in = Body(htClientHello, ClientHelloBlock);
  list.Read(in, ceServer);
  // Reading consumes the whole block.
  EXPECT_EQ(in.GetRestCount(), 0);
  ASSERT_EQ(list.Count(), 9);
  auto *names = list.Find<TTLSServerNameExtension>();
  ASSERT_EQ(names->ServerNames.size(), 1u);
  EXPECT_EQ(names->ServerNames[0], "server");
  auto *versions = list.Find<TTLSSupportedVersionsExtension>();
  EXPECT_EQ(versions->Versions, ProtocolBit(spTls13));
  // The RFC's record_size_limit value 0x4001 is 16385.
  EXPECT_EQ(list.Find<TTLSRecordSizeLimitExtension>()->GetRecordSizeLimit(), 16385);
  auto *groups = list.Find<TTLSSupportedGroupsExtension>();
  EXPECT_EQ(groups->Count, 9);
  EXPECT_EQ(groups->GetGroup(8), kex_ffDHE8192);
  // The DSA schemes of the RFC's list are not ones the engine signs or checks with: they are dropped.
  auto *schemes = list.Find<TTLSSignatureAlgorithmsExtension>();
  // The RFC's vector holds 0x1e/2 = 15 schemes. The four ending in 02 are dropped, leaving 11.
  EXPECT_EQ(schemes->Count, 11);

  // The client's key share holds the RFC's point; with the RFC's server key it gives the shared secret.
  auto *share = list.Find<TTLSKeyShareExtension>();
  ASSERT_EQ(share->Count, 1);
  EXPECT_EQ(share->GetKey(0), nullptr); // reading makes no key of this side
  auto server = X25519Key(ServerPrivate, ServerPublic);
  // The server's private key with the client point read from the block gives the RFC's shared
  // secret.
  EXPECT_EQ(ToHex(ECDHSharedSecret(kex_x25519, *server->ECData().PrivateKey, *share->GetPeerPoint(0))),
            "8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");

  // Written back by the client that holds the RFC's key: the same bytes, less the dropped schemes, and
  // with the draft version that a client offering TLS 1.3 always lists beside the final one.
  share->Entries[0].Key = X25519Key(ClientPrivate, ClientPublic);
  list.PadClientHello = false;
  std::string expected = ToHex(Hex(ClientHelloBlock));
  // The replaced span covers the 12 hex digits of the header and lengths plus 30 scheme bytes. The
  // new vector holds 22 bytes (0x16), so the extension is 0x18 bytes long.
  size_t at = expected.find("000d0020001e");
  expected.replace(at, 12 + 30 * 2,
                   "000d00180016"
                   "040305030603020308040805080604010501060102 01");
  // supported_versions grows from 3 to 5 bytes with 7f1c. The block length becomes 0x91 - 8 + 2 =
  // 0x8b.
  expected.replace(expected.find("002b0003020304"), 14, "002b00050403047f1c");
  expected.replace(0, 4, "008b");
  EXPECT_EQ(ToHex(Written(list, htClientHello, ceClient, spTls12)), ToHex(Hex(expected)));

  // With padding, the same block grows by a padding extension that makes a 512-byte hello.
  list.PadClientHello = true;
  TBytes padded = Written(list, htClientHello, ceClient, spTls12);
  // The 4-byte handshake header plus the body makes 512.
  EXPECT_EQ(padded.Length() + 4, 512u);
  EXPECT_NE(list.Find<TTLSClientHelloPaddingExtension>(), nullptr);
}

TEST(HelloExtensions, Rfc8448ServerHelloBlockReadAndWrittenBack) {
  testing::EnsureTlsStartup();
  TTLSHelloExtensions list;
  THandshakeMessage in = Body(htServerHello, ServerHelloBlock);
  list.Read(in, ceClient);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find<TTLSSupportedVersionsExtension>()->SelectedVersion, spTls13);
  auto *share = list.Find<TTLSKeyShareExtension>();
  auto client = X25519Key(ClientPrivate, ClientPublic);
  EXPECT_EQ(ToHex(ECDHSharedSecret(kex_x25519, *client->ECData().PrivateKey, *share->GetPeerPoint(0))),
            "8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");

  share->Entries[0].Key = X25519Key(ServerPrivate, ServerPublic);
  // Written back by a TLS 1.3 server, the list gives exactly the RFC bytes.
  EXPECT_EQ(ToHex(Written(list, htServerHello, ceServer, spTls13)), ToHex(Hex(ServerHelloBlock)));
}

struct TMalformedCase {
  const char *Name;
  TScSSLConnectionEnd Reader;
  const char *Block;
  TScAlertDescription Alert;
  TScErrorCode Code;
};

TEST(HelloExtensions, MalformedBlocksEndInTheirAlerts) {
  testing::EnsureTlsStartup();
  const TMalformedCase cases[] = {
      {"block length past the message", ceServer, "0010 0017 0000", adDecodeError, seInvalidMessage},
      {"extension length past the block", ceServer, "0004 0017 0005", adDecodeError, seInvalidMessage},
      {"extension header cut short", ceServer, "0005 0017 0000 00", adDecodeError, seInvalidMessage},
      {"duplicate extension", ceServer, "0008 0017 0000 0017 0000", adIllegalParameter,
       seExtensionClassDuplicated},
      {"duplicate unknown extension", ceServer, "000a 1234 0001 00 1234 0001 00", adIllegalParameter,
       seExtensionClassDuplicated},
      {"bytes left inside server_name", ceServer, "000a 0000 0006 0003 00 0000 ff", adDecodeError,
       seInvalidMessage},
      {"bytes left inside supported_versions", ceClient, "0007 002b 0003 0304 00", adDecodeError,
       seInvalidMessage},
      {"odd supported_groups vector", ceServer, "0007 000a 0003 0001 00", adDecodeError, seInvalidMessage},
      {"name list past the extension", ceServer, "0009 0000 0005 0009 00 0000", adDecodeError,
       seInvalidMessage},
      {"server name of type 1", ceServer, "000b 0000 0007 0005 01 0002 6162", adIllegalParameter,
       seWrongExtensionData},
      {"data in extended_master_secret", ceServer, "0005 0017 0001 00", adIllegalParameter,
       seWrongExtensionData},
      {"record_size_limit 63", ceServer, "0006 001c 0002 003f", adIllegalParameter, seWrongExtensionData},
      {"grease with two bytes", ceServer, "0006 0a0a 0002 0000", adIllegalParameter, seWrongExtensionData},
      {"key share longer than its entry", ceServer, "000a 0033 0006 0004 001d 0020", adIllegalParameter,
       seWrongExtensionData},
      {"server share naming grease", ceClient, "0008 0033 0004 0a0a 0000", adIllegalParameter,
       seInvalidEllipticCurveName},
      {"server share at infinity", ceClient, "0009 0033 0005 0017 0001 00", adIllegalParameter,
       seWrongECPointFormat},
      {"server selects draft 27", ceClient, "0006 002b 0002 7f1b", adIllegalParameter, seWrongExtensionData},
      {"early_data of two bytes", ceServer, "0006 002a 0002 0000", adIllegalParameter, seWrongExtensionData},
      {"max_fragment_length 5", ceServer, "0005 0001 0001 05", adIllegalParameter, seWrongExtensionData},
      {"binders without identities", ceServer, "000b 0029 0007 0000 0003 02 0000", adDecodeError,
       seInvalidMessage},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TTLSHelloExtensions list;
    THandshakeMessage m = Body(htClientHello, c.Block);
    // These start values survive when Read accepts the block, so an accepted case also fails both
    // checks below.
    TScAlertDescription alert = adCloseNotify;
    TScErrorCode code = seSuccess;
    try {
      list.Read(m, c.Reader);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception &e) {
      // Maps the thrown exception to the alert and the error code that a handshake would send and
      // report.
      HelloExtensionsFailureAlert(e, alert, code);
    }
    EXPECT_EQ(alert, c.Alert);
    EXPECT_EQ(code, c.Code);
  }
}

TEST(HelloExtensions, ListOrderFilterAndPadding) {
  TTLSHelloExtensions list;
  list.Add(std::make_unique<TTLSPreSharedKeyExtension>());
  auto sni = std::make_unique<TTLSServerNameExtension>();
  sni->ServerNames = {"example.com"};
  list.Add(std::move(sni));
  list.Add(std::make_unique<TTLSGreaseExtension>());
  list.Add(std::make_unique<TTLSExtendedMasterSecretExtension>());
  // A second GREASE extension is ignored and Add returns -1. A second extension of a known kind
  // raises instead.
  EXPECT_EQ(list.Add(std::make_unique<TTLSGreaseExtension>()), -1);
  EXPECT_EQ(ErrorCodeOf([&] { list.Add(std::make_unique<TTLSExtendedMasterSecretExtension>()); }),
            seExtensionClassDuplicated);
  // A server writes without padding; the list comes out GREASE first and pre_shared_key last.
  TBytes block = Written(list, htServerHello, ceServer, spTls12);
  // Write reorders the list itself, putting GREASE first and pre_shared_key last.
  EXPECT_EQ(list.GetItem(0)->GetExtensionType(), etGrease);
  EXPECT_EQ(list.GetItem(1)->GetExtensionType(), etServerName);
  EXPECT_EQ(list.GetItem(2)->GetExtensionType(), etExtendedMasterSecret);
  EXPECT_EQ(list.GetItem(3)->GetExtensionType(), etPreSharedKey);
  // substr(8) skips the block length and the GREASE type. A server writes server_name empty and
  // pre_shared_key as selected identity 0.
  EXPECT_EQ(ToHex(block).substr(8), "0000"
                                    "00000000"
                                    "00170000"
                                    "002900020000");

  // TLS 1.3: a ServerHello keeps only its four kinds, EncryptedExtensions carries the others.
  TTLSHelloExtensions tls13;
  tls13.Add(std::make_unique<TTLSServerNameExtension>());
  auto versions = std::make_unique<TTLSSupportedVersionsExtension>();
  tls13.Add(std::move(versions));
  // The TLS 1.3 ServerHello carries only supported_versions (0304) here. server_name goes into
  // EncryptedExtensions, with empty data.
  EXPECT_EQ(ToHex(Written(tls13, htServerHello, ceServer, spTls13)), "0006002b00020304");
  EXPECT_EQ(ToHex(Written(tls13, htEncryptedExtensions, ceServer, spTls13)), "000400000000");

  TTLSHelloExtensions empty;
  // An empty list writes nothing, not even a zero block length.
  EXPECT_EQ(Written(empty, htClientHello, ceClient, spTls12).Length(), 0u);
}

TEST(HelloExtensions, ClientHelloPaddingReaches512Bytes) {
  // Worked numbers: 290 data bytes, plus a 4-byte extension header, 2-byte block length and 4-byte
  // handshake header, make 300. Padding then adds 4+208 to reach 512. At 508 before padding, no
  // padding extension is added and the message stays 508.
  for (auto [bodyBefore, padding] :
       {std::pair{300 - 4 - 2 - 4, 208}, {507 - 4 - 2 - 4, 1}, {508 - 4 - 2 - 4, -1}}) {
    SCOPED_TRACE(bodyBefore);
    TTLSHelloExtensions list;
    auto unknown = std::make_unique<TTLSUnknownExtension>();
    unknown->TypeCode = 0x1234;
    unknown->Data = TBytes(static_cast<size_t>(bodyBefore));
    list.Add(std::move(unknown));
    THandshakeMessage m;
    m.Init(htClientHello);
    list.Write(m, ceClient, spTls12);
    m.Complete();
    auto *pad = list.Find<TTLSClientHelloPaddingExtension>();
    if (padding < 0) {
      EXPECT_EQ(pad, nullptr);
      EXPECT_EQ(m.WritePosition, 508);
    } else {
      ASSERT_NE(pad, nullptr);
      EXPECT_EQ(static_cast<int>(pad->PaddingLength), padding);
      EXPECT_EQ(m.WritePosition, 512);
    }
  }
}

TEST(HelloExtensions, ConnectionExtensionFormats) {
  // Writes one extension's data alone, as seen from the given end.
  auto body = [](TTLSHelloExtension &e, TScSSLConnectionEnd End) {
    THandshakeMessage m;
    m.Init(htClientHello);
    e.ConnectionEnd = End;
    e.WriteData(m);
    return ToHex(m.GetBody());
  };
  TTLSServerNameExtension sni;
  sni.ServerNames = {"example.com"};
  // From a client the data is the list length 0x0e, name type 0, length 0x0b, then the name. From
  // a server the data is empty.
  EXPECT_EQ(body(sni, ceClient), "000e00000b" + ToHex(BytesOf("example.com")));
  EXPECT_EQ(body(sni, ceServer), "");
  TTLSServerNameExtension none;
  EXPECT_FALSE(none.HasContent()); // a client without a name sends no server_name
  TTLSApplicationLayerProtocolNegotiationExtension alpn;
  alpn.Protocols = {"h2", "http/1.1"};
  // The list length is 12, and each protocol has a one-byte length. A 256-byte protocol cannot fit
  // and raises.
  EXPECT_EQ(body(alpn, ceClient), "000c02683208" + ToHex(BytesOf("http/1.1")));
  alpn.Protocols = {std::string(256, 'a')};
  EXPECT_EQ(ErrorCodeOf([&] { body(alpn, ceClient); }), seInvalidInputArgs);

  TTLSRenegotiationIndicationExtension reneg;
  // An initial handshake carries empty verify data, a single 00 length. When renegotiating, a
  // server sends both 12-byte verify data, a length of 0x18.
  EXPECT_EQ(body(reneg, ceClient), "00");
  reneg.SetRenegotiating();
  reneg.SetClientVerifyData(TBytes(12), 0, 12);
  reneg.SetServerVerifyData(TBytes(12), 0, 12);
  EXPECT_EQ(body(reneg, ceServer).substr(0, 2), "18");
  TTLSRenegotiationIndicationExtension fresh, received;
  fresh.ConnectionEnd = ceClient;
  // An empty received extension on an initial handshake sets SecureRenegotiation. Received client
  // verify data there raises seInvalidMessage, and on a renegotiating side the same data gives
  // seRenegotiationDenied.
  fresh.CheckReceived(received);
  EXPECT_TRUE(fresh.SecureRenegotiation);
  received.ReceivedClientVerifyData = TBytes{1};
  EXPECT_EQ(ErrorCodeOf([&] { fresh.CheckReceived(received); }), seInvalidMessage);
  TTLSRenegotiationIndicationExtension denied;
  denied.SetRenegotiating();
  EXPECT_EQ(ErrorCodeOf([&] { denied.CheckReceived(received); }), seRenegotiationDenied);

  TTLSRecordSizeLimitExtension limit;
  limit.SetRecordSizeLimit(16385);
  // The shown bounds: 16385 is accepted, while 63 and 16386 raise seWrongExtensionData.
  EXPECT_EQ(ErrorCodeOf([&] { limit.SetRecordSizeLimit(63); }), seWrongExtensionData);
  EXPECT_EQ(ErrorCodeOf([&] { limit.SetRecordSizeLimit(16386); }), seWrongExtensionData);

  // A TLS 1.2 server acknowledges status_request with an empty extension; that is accepted.
  TTLSHelloExtensions ack;
  THandshakeMessage m = Body(htServerHello, "0004 0005 0000");
  ack.Read(m, ceClient);
  EXPECT_NE(ack.Find<TTLSCertificateStatusRequestExtension>(), nullptr);
  TTLSCertificateStatusRequestExtension request;
  // A client's status_request: type 1, then an empty responder list and empty request extensions.
  EXPECT_EQ(body(request, ceClient), "0100000000");
}

TEST(HelloExtensions, AlgorithmAndKeyShareFormats) {
  testing::EnsureTlsStartup();
  auto body = [](TTLSHelloExtension &e, TScSSLConnectionEnd End) {
    THandshakeMessage m;
    m.Init(htClientHello);
    e.ConnectionEnd = End;
    e.WriteData(m);
    return ToHex(m.GetBody());
  };
  auto defaults = TTLSSignatureAlgorithmsExtension::CreateDefault();
  // No SHA-1 scheme by default.
  EXPECT_EQ(body(*defaults, ceClient), "001a040105010601040305030603080408050806080908"
                                       "0a080b0807");
  TTLSSignatureAlgorithmsExtension byAlgorithms;
  byAlgorithms.AddByAlgorithms(haSHA2_256, aaRSA);
  // No hash with aaEC gives Ed25519. Adding Ed25519 again raises, and MD5 with DSA maps to no
  // scheme.
  byAlgorithms.AddByAlgorithms(haNone, aaEC);
  EXPECT_EQ(byAlgorithms.GetScheme(0), ssRSA_PKCS1_SHA256);
  EXPECT_EQ(byAlgorithms.GetScheme(1), ssEd25519);
  EXPECT_EQ(ErrorCodeOf([&] { byAlgorithms.Add(ssEd25519); }), seDuplicateKExNamedGroup);
  EXPECT_EQ(ErrorCodeOf([&] { byAlgorithms.AddByAlgorithms(haMD5, aaDSA); }),
            seInvalidSignatureSchemeAlgorithm);

  TTLSEllipticCurvePointFormatsExtension formats;
  formats.Formats = 0x07;
  // Only the uncompressed format (00) is written, in a 1-byte list, whatever else Formats holds.
  EXPECT_EQ(body(formats, ceClient), "0100");

  TTLSSupportedGroupsExtension groups;
  groups.GreaseType = gt0A0A;
  groups.Add(kex_x25519);
  groups.Add(kex_secp256r1);
  // The GREASE group set through GreaseType is written first, ahead of the added groups, in a
  // 6-byte list.
  EXPECT_EQ(body(groups, ceClient), "00060a0a001d0017");

  TTLSKeyShareExtension share;
  share.Add(kex_x25519);
  std::string clientShare = body(share, ceClient);
  // List length 0x24 = 36 bytes: group 001d, key length 0x20, then the 32-byte key. Hex length is
  // (2+36)*2.
  EXPECT_EQ(clientShare.substr(0, 12), "0024001d0020");
  EXPECT_EQ(clientShare.size(), (2u + 36u) * 2);
  EXPECT_EQ(ErrorCodeOf([&] { share.Add(kex_x25519); }), seDuplicateKExNamedGroup);

  // Finite-field shares: the value's length and range are checked.
  auto readServerShare = [](const std::string &Hex) {
    TTLSKeyShareExtension e;
    e.ConnectionEnd = ceClient;
    THandshakeMessage m = Body(htServerHello, Hex);
    e.ReadData(m);
  };
  std::string p = ToHex(FFDHE_PRIME(ffDHE2048).GetBytes());
  // For ffdhe2048 (0x0100) the value must be exactly 256 bytes, so 0xff is refused. Value 1 and
  // the prime are refused too, while 2 is accepted.
  EXPECT_EQ(ErrorCodeOf([&] { readServerShare("0100 00ff" + std::string(510, '1')); }), seWrongExtensionData);
  EXPECT_EQ(ErrorCodeOf([&] { readServerShare("0100 0100" + std::string(510, '0') + "01"); }),
            seWrongExtensionData);
  EXPECT_EQ(ErrorCodeOf([&] { readServerShare("0100 0100" + p); }), seWrongExtensionData);
  EXPECT_EQ(ErrorCodeOf([&] { readServerShare("0100 0100" + std::string(510, '0') + "02"); }), seSuccess);
  // A HelloRetryRequest names the group only.
  TTLSKeyShareExtension retry;
  retry.ConnectionEnd = ceClient;
  // A HelloRetryRequest share is only the group code, 0x0017, with no point.
  THandshakeMessage hrr = Body(htServerHello, "0017");
  retry.ReadData(hrr);
  EXPECT_EQ(retry.Count, 1);
  EXPECT_EQ(retry.GetGroup(0), kex_secp256r1);
  EXPECT_EQ(retry.GetPeerPoint(0), nullptr);
  // A ClientHello share of a GREASE group is skipped.
  TTLSKeyShareExtension fromClient;
  fromClient.ConnectionEnd = ceServer;
  THandshakeMessage ch = Body(htClientHello, "0005 0a0a 0001 00");
  fromClient.ReadData(ch);
  // The GREASE share is skipped, so no entry is counted.
  EXPECT_EQ(fromClient.Count, 0);

  // Finite-field shared secrets agree from both sides; a server keys only the share it selects.
  TTLSKeyShareExtension a, b;
  a.AddFiniteFieldGroup(ffDHE2048);
  b.AddGroupOnly(kex_ffDHE2048);
  // AddGroupOnly keeps no private value until GenerateKey makes one.
  EXPECT_EQ(b.GetPrivateValue(0), nullptr);
  b.GenerateKey(0);
  TBytes ab = FFDHSharedSecret(kex_ffDHE2048, *a.GetPrivateValue(0), *b.GetPublicValue(0));
  TBytes ba = FFDHSharedSecret(kex_ffDHE2048, *b.GetPrivateValue(0), *a.GetPublicValue(0));
  // A 2048-bit group gives 256-byte secrets. A peer value of 1 is refused.
  EXPECT_EQ(ab.Length(), 256u);
  EXPECT_EQ(ToHex(ab), ToHex(ba));
  EXPECT_EQ(ErrorCodeOf([&] {
              FFDHSharedSecret(kex_ffDHE2048, *a.GetPrivateValue(0), TBigInteger::CreateFromInt64(1));
            }),
            seWrongExtensionData);
}

TEST(HelloExtensions, Tls13SessionAndVersionFormats) {
  auto body = [](TTLSHelloExtension &e, TScSSLConnectionEnd End) {
    THandshakeMessage m;
    m.Init(htClientHello);
    e.ConnectionEnd = End;
    e.WriteData(m);
    return ToHex(m.GetBody());
  };
  TTLSSupportedVersionsExtension versions;
  versions.Versions = Protocols({spTls12, spTls13});
  // The client lists 0304, draft 7f1c, then 0303 (length 6). TLS 1.1 and 1.0 are never listed, so
  // {1.1, 1.2} gives 0303 alone and {1.0} an empty list.
  EXPECT_EQ(body(versions, ceClient), "0603047f1c0303");
  versions.Versions = Protocols({spTls11, spTls12});
  EXPECT_EQ(body(versions, ceClient), "020303");
  versions.Versions = Protocols({spTls1});
  EXPECT_EQ(body(versions, ceClient), "00");
  THandshakeMessage draft = Body(htServerHello, "7f1c");
  versions.ConnectionEnd = ceClient;
  versions.ReadData(draft);
  // The draft code 7f1c read from a server selects spTls13.
  EXPECT_EQ(versions.SelectedVersion, spTls13);

  TTLSPskKeyExchangeModesExtension modes;
  // The default modes are both psk_ke (00) and psk_dhe_ke (01). Setting only kemPskWithECDHE
  // leaves 01.
  EXPECT_EQ(body(modes, ceClient), "020001");
  modes.Modes = 1u << kemPskWithECDHE;
  EXPECT_EQ(body(modes, ceClient), "0101");

  TTLSEarlyDataExtension early;
  // In a ClientHello early_data has empty data.
  EXPECT_EQ(body(early, ceClient), "");

  // Identities carry the obfuscated age; binders are reserved for the handshake to fill.
  TTLSPreSharedKeyExtension psk;
  TScNewSessionTicket t;
  t.CreationTime = static_cast<uint32_t>(GetUTCUnixTime() - 30);
  t.Lifetime = 600;
  t.AgeAdd = 5;
  t.Ticket = Hex("aabbcc");
  psk.AddIdentity(t);
  psk.AddIdentity(t);
  std::string written = body(psk, ceClient);
  // The identity list is 0x12 = 2×(2+3+4) bytes long. An age of 30 s is 30000 ms, plus AgeAdd 5,
  // giving 30005 = 0x7535.
  EXPECT_EQ(written.substr(0, 22), "0012"
                                   "0003aabbcc"
                                   "00007535");
  // Byte 20 starts the binders: length 0x42 = 2×(1+32), and each binder is 0x20 bytes reserved.
  EXPECT_EQ(written.substr(40, 6), "004220");
  t.Lifetime = 20;
  TTLSPreSharedKeyExtension expired;
  expired.AddIdentity(t);
  // A 20-second lifetime against a 30-second age makes writing raise.
  EXPECT_EQ(ErrorCodeOf([&] { body(expired, ceClient); }), seSesionTicketTimeExpired);

  // The server reads identities and binders (RFC 8448 section 4's pre_shared_key).
  TTLSPreSharedKeyExtension read;
  read.ConnectionEnd = ceServer;
  THandshakeMessage m =
      Body(htClientHello,
           "00b800b22c035d829359ee5ff7af4ec900000000262a6494dc486d2c8a34cb33fa90bf1b0070ad3c498883c9367c09a2"
           "be785abc55cd226097a3a982117283f82a03a143efd3ff5dd36d64e861be7fd61d2827db279cce145077d454a3664d4e"
           "6da4d29ee03725a6a4dafcd0fc67d2aea70529513e3da2677fa5906c5b3f7d8f92f228bda40dda721470f9fbf297b5ae"
           "a617646fac5c03272e970727c621a79141ef5f7de6505e5bfbc388e93343694093934ae4d357fad6aacb0021203add4f"
           "b2d8fdf822a0ca3cf7678ef5e88dae990141c5924d57bb6fa31b9e5f9d");
  read.ReadData(m);
  ASSERT_EQ(read.GetIdentityCount(), 1);
  EXPECT_EQ(read.GetIdentity(0)->Ticket.Length(), 0xb2u);
  EXPECT_EQ(read.GetIdentity(0)->Lifetime, 0xfad6aacbu); // the obfuscated age
  EXPECT_EQ(ToHex(read.GetIdentity(0)->Binder),
            "3add4fb2d8fdf822a0ca3cf7678ef5e88dae990141c5924d57bb6fa31b9e5f9d");
}

} // namespace
} // namespace bigcommerce
