// Session information and the built-in session tickets: sealing and opening, refusals of changed,
// unknown, short and expired tickets, key renewal under an injected clock, and the ticket format
// checked with Python's cryptography package.
#include <gtest/gtest.h>

#include "rtl/datetime.h"
#include "testing/oracle.h"
#include "tls/session_info.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::Hex;
using testing::ToHex;

// Runs a test under a clock it moves by hand; the system clock comes back afterwards.
class TicketTest : public ::testing::Test {
protected:
  // Keys are reset so that every test starts without ticket keys and with the nonce counter at
  // zero; the clock gives Now scaled by 1000000, while tickets record Now in seconds.
  void SetUp() override {
    testing::EnsureTlsStartup();
    ResetSessionTicketKeys();
    SetClock([this] { return Now * 1000000; });
  }
  // Restores the system clock and drops the keys, so no later test sees this test's clock or keys.
  void TearDown() override {
    SetClock(nullptr);
    ResetSessionTicketKeys();
  }
  // The 96 hex characters set a master secret of 48 bytes, each 0xaa.
  void Fill(TScSSLSessionInfo &s) {
    s.Protocol = spTls12;
    s.CipherAlgorithm = caECDHE_RSA_AES_128_GCM_SHA256;
    s.Compression = csNone;
    s.SetMasterSecret(Hex(std::string(96, 'a')));
  }
  int64_t Now = 1700000000;
  TScSecurityOptions Options;
};

TEST_F(TicketTest, SealedTicketOpensToTheSameSession) {
  TScSSLSessionInfo s;
  Fill(s);
  auto ticket = EncryptSessionTicket(Options, nullptr, s);
  // 192 bytes is the layout the Python test reads: a 16-byte key name, a 16-byte IV, 128 encrypted
  // bytes and a 32-byte MAC. 600 seconds is the default lifetime.
  EXPECT_EQ(ticket->Ticket.Length(), 192u);
  EXPECT_EQ(ticket->Lifetime, 600u);
  EXPECT_EQ(ticket->CreationTime, static_cast<uint32_t>(Now));
  TScSSLSessionInfo opened;
  TScNewSessionTicket presented;
  presented.Ticket = ticket->Ticket;
  // At exactly 600 seconds after issue the ticket still opens, so the lifetime bound is inclusive.
  Now += 600;
  ASSERT_TRUE(DecryptSessionTicket(Options, nullptr, presented, opened));
  EXPECT_EQ(opened.Protocol, spTls12);
  EXPECT_EQ(opened.CipherAlgorithm, caECDHE_RSA_AES_128_GCM_SHA256);
  EXPECT_EQ(opened.Compression, csNone);
  // Fill sets no session ID, so the opened session has none either.
  EXPECT_TRUE(opened.SessionId.empty());
  EXPECT_EQ(ToHex(opened.GetMasterSecret()), std::string(96, 'a'));
  // Opening a ticket also writes the ticket's AgeAdd into the presented ticket.
  EXPECT_EQ(presented.AgeAdd, ticket->AgeAdd);
  EXPECT_EQ(ToHex(opened.TicketNonce), ToHex(ticket->Nonce));
  Now += 1; // 601 seconds after issue
  EXPECT_FALSE(DecryptSessionTicket(Options, nullptr, presented, opened));
}

TEST_F(TicketTest, ChangedShortAndUnknownTicketsAreRefused) {
  TScSSLSessionInfo s;
  Fill(s);
  auto ticket = EncryptSessionTicket(Options, nullptr, s);
  // Flipped bits land in the key name (0), the IV (20), the encrypted body (40, 100 and 159) and
  // the MAC (160 and 191); each flip must be refused.
  for (size_t at : {0u, 20u, 40u, 100u, 159u, 160u, 191u}) {
    SCOPED_TRACE(at);
    TScNewSessionTicket changed;
    changed.Ticket = ticket->Ticket.Copy();
    changed.Ticket[at] ^= 0x01;
    TScSSLSessionInfo opened;
    EXPECT_FALSE(DecryptSessionTicket(Options, nullptr, changed, opened));
    // A refused ticket leaves no master secret behind in the output session.
    EXPECT_TRUE(opened.GetMasterSecret().empty());
  }
  TScNewSessionTicket shortTicket;
  // 191 bytes is one byte short of a whole ticket; an empty ticket is refused as well.
  shortTicket.Ticket = ticket->Ticket.Copy(0, 191);
  TScSSLSessionInfo opened;
  EXPECT_FALSE(DecryptSessionTicket(Options, nullptr, shortTicket, opened));
  TScNewSessionTicket empty;
  EXPECT_FALSE(DecryptSessionTicket(Options, nullptr, empty, opened));
}

TEST_F(TicketTest, KeysRenewDailyAndThePreviousKeyStillOpens) {
  TScSSLSessionInfo s;
  Fill(s);
  auto first = EncryptSessionTicket(Options, nullptr, s);
  // The lifetime is raised to a week so that tickets outlive the daily key renewals; otherwise a
  // refusal could come from expiry and not from a forgotten key.
  Options.SessionTicketLifetime = 604800;
  auto opens = [&](const TScNewSessionTicket &t) {
    TScNewSessionTicket p;
    p.Ticket = t.Ticket;
    TScSSLSessionInfo o;
    return DecryptSessionTicket(Options, nullptr, p, o);
  };
  Now += 86400; // not more than a day: the same key
  auto sameKey = EncryptSessionTicket(Options, nullptr, s);
  // The first 16 bytes are the key name, so equal prefixes mean the same key was used.
  EXPECT_EQ(ToHex(first->Ticket.Copy(0, 16)), ToHex(sameKey->Ticket.Copy(0, 16)));
  Now += 1; // renewal: the first ticket's key becomes the previous key
  auto second = EncryptSessionTicket(Options, nullptr, s);
  EXPECT_NE(ToHex(first->Ticket.Copy(0, 16)), ToHex(second->Ticket.Copy(0, 16)));
  EXPECT_TRUE(opens(*first));
  // After a second renewal only the current and the previous key open tickets.
  Now += 86401; // a second renewal forgets the first key
  auto third = EncryptSessionTicket(Options, nullptr, s);
  EXPECT_FALSE(opens(*first));
  EXPECT_TRUE(opens(*second));
  EXPECT_TRUE(opens(*third));
  // A clock that went back also renews.
  Now -= 10;
  auto fourth = EncryptSessionTicket(Options, nullptr, s);
  EXPECT_NE(ToHex(third->Ticket.Copy(0, 16)), ToHex(fourth->Ticket.Copy(0, 16)));
  // This is the fifth ticket in this test (first, sameKey, second, third, fourth), so it gets
  // nonce 4: the counter does not restart when keys renew.
  EXPECT_EQ(ToHex(fourth->Nonce), "0000000000000004");
}

TEST_F(TicketTest, NoncesAndObfuscatedAge) {
  TScSSLSessionInfo s;
  Fill(s);
  EncryptSessionTicket(Options, nullptr, s);
  EncryptSessionTicket(Options, nullptr, s);
  auto third = EncryptSessionTicket(Options, nullptr, s);
  // Nonces count 0, 1, 2 over the three tickets issued since SetUp.
  EXPECT_EQ(ToHex(third->Nonce), "0000000000000002");
  // A TLS 1.3 identity carries the obfuscated age in milliseconds.
  TScNewSessionTicket identity;
  identity.Ticket = third->Ticket;
  identity.Lifetime = third->AgeAdd + 601000;
  TScSSLSessionInfo opened;
  EXPECT_FALSE(DecryptSessionTicket(Options, nullptr, identity, opened));
  identity.Lifetime = third->AgeAdd + 599000;
  EXPECT_TRUE(DecryptSessionTicket(Options, nullptr, identity, opened));
}

TEST_F(TicketTest, FormatOpensWithDerivedKeysInPython) {
  struct TKeySource {
    void Get(TObject *, TBytes &Name, TBytes &Key) {
      Name = Hex("000102030405060708090a0b0c0d0e0f");
      Key = Hex("101112131415161718191a1b1c1d1e1f");
    }
  } source;
  // Supplying a fixed name and key through the callback lets Python derive the same keys: an AES
  // key from the first 16 bytes of HMAC-SHA256(k, "session ticket encryption") and a MAC key
  // HMAC-SHA256(k, "session ticket mac").
  Options.OnGetNewSessionTicketKeys = TScGetNewSessionTicketKeysEvent::Of<&TKeySource::Get>(&source);
  TScSSLSessionInfo s;
  Fill(s);
  s.SessionId = Hex("a1a2a3");
  s.Protocol = spTls13;
  s.CipherAlgorithm = caAES_256_GCM_SHA384;
  auto ticket = EncryptSessionTicket(Options, nullptr, s);
  static const char *script = R"(
import sys, hmac, hashlib, struct
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
t = bytes.fromhex(sys.argv[1]); k = bytes.fromhex('101112131415161718191a1b1c1d1e1f')
enc = hmac.new(k, b'session ticket encryption', hashlib.sha256).digest()[:16]
mac = hmac.new(k, b'session ticket mac', hashlib.sha256).digest()
assert hmac.compare_digest(hmac.new(mac, t[:160], hashlib.sha256).digest(), t[160:])
assert hmac.new(k, t[:160], hashlib.sha256).digest() != t[160:]
d = Cipher(algorithms.AES(enc), modes.CBC(t[16:32])).decryptor()
p = d.update(t[32:160]) + d.finalize()
ct, age = struct.unpack('<II', p[:8])
print(t[:16].hex(), ct, age, p[8:16].hex(), p[16], p[17:19].hex(), p[19], p[21:21 + p[20]].hex(), p[54:54 + p[53]].hex())
)";
  // The script checks that the MAC covers bytes 0 to 159 and is not keyed with the raw key, then
  // decrypts bytes 32 to 159 with AES-CBC using the IV in bytes 16 to 31. It reads the time and
  // AgeAdd as little-endian 32-bit values, the nonce from bytes 8 to 15, and the session ID and
  // master secret from length bytes at offsets 20 and 53.
  auto fields = testing::SplitFields(testing::Lines(testing::RunPython(script, ToHex(ticket->Ticket)))[0]);
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_EQ(fields[0], "000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(fields[1], std::to_string(Now));
  EXPECT_EQ(fields[2], std::to_string(ticket->AgeAdd));
  // The nonce is zero because this is the first ticket since the reset.
  EXPECT_EQ(fields[3], "0000000000000000");
  EXPECT_EQ(fields[4], "4");
  EXPECT_EQ(fields[5], "1302");
  EXPECT_EQ(fields[6], "0");
  EXPECT_EQ(fields[7], "a1a2a3");
  EXPECT_EQ(fields[8], std::string(96, 'a'));
}

TEST_F(TicketTest, CallbacksReplaceTheBuiltInProtection) {
  struct TRefuser {
    void Decrypt(TObject *, TScNewSessionTicket *, TScSSLSessionInfo *, bool &Accepted) { Accepted = false; }
  } refuser;
  TScSSLSessionInfo s;
  Fill(s);
  auto ticket = EncryptSessionTicket(Options, nullptr, s);
  // Once OnDecryptSessionTicket is set, its verdict replaces the built-in check, so a valid ticket
  // is refused.
  Options.OnDecryptSessionTicket = TScDecryptSessionTicketEvent::Of<&TRefuser::Decrypt>(&refuser);
  TScNewSessionTicket p;
  p.Ticket = ticket->Ticket;
  TScSSLSessionInfo o;
  EXPECT_FALSE(DecryptSessionTicket(Options, nullptr, p, o));

  struct TBadName {
    void Get(TObject *, TBytes &Name, TBytes &Key) {
      Name = TBytes(15);
      Key = TBytes(16);
    }
  } bad;
  TScSecurityOptions other;
  other.OnGetNewSessionTicketKeys = TScGetNewSessionTicketKeysEvent::Of<&TBadName::Get>(&bad);
  // A key name of 15 bytes does not fit the 16-byte name field, and sealing then fails with an
  // internal error.
  EXPECT_EQ(testing::ErrorCodeOf([&] { EncryptSessionTicket(other, nullptr, s); }), seInternalError);
}

TEST(SessionInfo, ResumableFalseClearsSecretsAndTickets) {
  TScSSLSessionInfo s;
  s.SetMasterSecret(Hex("0102"));
  s.ExtendedMasterSecret = true;
  s.Tickets.Add(std::make_unique<TScNewSessionTicket>());
  s.Tickets.Add(std::make_unique<TScNewSessionTicket>());
  s.SetResumable(true);
  TScSSLSessionInfo copy;
  // Assign copies the tickets as new objects, so the copies have their own pointers.
  copy.Assign(&s);
  EXPECT_EQ(copy.Tickets.Count(), 2);
  EXPECT_NE(copy.Tickets.GetItem(0), s.Tickets.GetItem(0));
  EXPECT_EQ(ToHex(copy.GetMasterSecret()), "0102");
  EXPECT_TRUE(copy.GetResumable());
  // Clearing Resumable removes the tickets, the master secret and the extended-master-secret flag
  // from s only; the copy keeps its two tickets.
  s.SetResumable(false);
  EXPECT_EQ(s.Tickets.Count(), 0);
  EXPECT_TRUE(s.GetMasterSecret().empty());
  EXPECT_FALSE(s.ExtendedMasterSecret);
  EXPECT_EQ(copy.Tickets.Count(), 2);
  EXPECT_THROW(copy.Tickets.GetItem(2), EListError);
}

TEST(SecurityOptions, DefaultsAndCopies) {
  TScSecurityOptions a;
  EXPECT_EQ(a.Protocols, 0);
  EXPECT_EQ(a.AllowedNamedGroups, 0x7FF00F01u);
  EXPECT_EQ(a.MinDHEKeyLength, 1024);
  EXPECT_EQ(a.SessionTicketLifetime, 600);
  a.SessionTicketLifetime = 1000000;
  // Lifetimes above a week are capped at 604800 seconds.
  EXPECT_EQ(a.EffectiveSessionTicketLifetime(), 604800);
  TScSSLCipherAlgorithmArray suites{caAES_128_GCM_SHA256};
  // SetCipherSuites keeps its own copy, so changing the caller's array afterwards does not affect
  // it.
  a.SetCipherSuites(suites);
  suites[0] = caNone;
  EXPECT_EQ(a.CipherSuites[0], caAES_128_GCM_SHA256);
  a.CertificateHostName = "example.com";
  TTLSHelloExtensions *shared = reinterpret_cast<TTLSHelloExtensions *>(&a);
  a.ClientHelloExtensions = shared;
  TScSecurityOptions b;
  // Assign copies the host name and the cipher suite list by value, but shares the
  // ClientHelloExtensions pointer.
  b.Assign(&a);
  EXPECT_EQ(b.CertificateHostName, "example.com");
  EXPECT_EQ(b.ClientHelloExtensions, shared);
  a.CipherSuites[0] = caNone;
  EXPECT_EQ(b.CipherSuites[0], caAES_128_GCM_SHA256);
}

} // namespace
} // namespace bigcommerce
