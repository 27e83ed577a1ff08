// The SSH binary packet layer: every cipher and MAC of the algorithm lists round-trips, and the wire
// is checked both ways against an independent codec written over Python's `cryptography`.
#include <gtest/gtest.h>

#include "crypto/cipher_factory.h"
#include "crypto/crypto_utils.h"
#include "crypto/random_generator.h"
#include "keys/ssh_packets.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// Path of the Python script that encodes and decodes packets independently; the interop test runs
// it with a "decode" or "encode" verb, the algorithm names, the key material in hex and the data.
const std::string kOracle = std::string(BC_SOURCE_DIR) + "/keys/tests/data/ssh_packet_oracle.py";

// Deterministic test bytes: byte i is (i*37 + seed*11 + 5) % 251, so values stay below 251 and
// each seed shifts the whole stream. For seed 4 and n 1 the single byte is 49. Distinct seeds keep
// keys, IVs and payloads apart.
TBytes Pattern(size_t n, int seed) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>((i * 37 + seed * 11 + 5) % 251);
  return b;
}

// Builds a one-way transform for a symmetric algorithm from the object CipherFactory creates with
// this key and IV: the encryptor when encrypt is true, otherwise the decryptor.
TInterfacePtr<ICryptoTransform> MakeCipher(TScSymmetricAlgorithm a, const TBytes &key, const TBytes &iv,
                                           bool encrypt) {
  TSymmetricAlgorithm *raw = CipherFactory::CreateCipher(a, key, iv).release();
  return TInterfacePtr<ICryptoTransform>(encrypt ? raw->CreateEncryptor() : raw->CreateDecryptor());
}

// One direction of a connection: the key material and the protection objects made from it.
struct Keys {
  TScSymmetricAlgorithm cipher;
  bool hasCipher = true;
  bool hasMac = true;
  TScHMACAlgorithm mac = hmacSHA2_256;
  TBytes key, iv, macKey;

  // Fills key, IV and MAC key from Pattern with seeds 1, 2 and 3. The MAC key is sized to the
  // HMAC's hash and is empty when withMac is false.
  Keys(TScSymmetricAlgorithm c, TScHMACAlgorithm m, bool withMac = true)
      : cipher(c), hasMac(withMac), mac(m) {
    // chacha20-poly1305 takes 64 bytes, two 32-byte keys that Apply splits; every other cipher
    // takes the size CipherFactory reports for it.
    const int keySize = c == saChacha20Poly1305 ? 64 : CipherFactory::GetCipherKeySize(c);
    key = Pattern(keySize, 1);
    iv = Pattern(CipherFactory::GetCipherIVSize(c), 2);
    macKey = Pattern(hasMac ? CipherFactory::GetHMACHashSize(m) : 0, 3);
  }
  // These three carry their own authentication tag, so Apply creates no HMAC for them and MacName
  // reports "none" whatever mac holds.
  bool Aead() const {
    return cipher == saChacha20Poly1305 || cipher == saAES128_gcm || cipher == saAES256_gcm;
  }
  // Encrypt-then-MAC is recognised by "-etm@" in the MAC's SSH name; with hasMac false it is never
  // chosen.
  bool Etm() const {
    return hasMac && CipherFactory::HMACAlgorithmToSSHName(mac).find("-etm@") != std::string::npos;
  }
  // Configures p for one direction. The MAC object is built only when a MAC is wanted and the
  // cipher has no tag of its own. The last SetCiphers argument is set for the AEAD and ETM modes,
  // which keep the length word apart from the padded, encrypted body; the padding test shows its
  // effect on sizes.
  void Apply(TSsh2Packet &p, bool encrypt) const {
    TInterfacePtr<IHashTransform> m;
    if (hasMac && !Aead())
      m = CipherFactory::CreateHMAC(mac, macKey);
    if (!hasCipher) {
      p.SetCiphers(nullptr, nullptr, m, false);
    } else if (cipher == saChacha20Poly1305) {
      // The 64-byte key is split in halves. Bytes 32..63 go into the first cipher slot and bytes
      // 0..31 into the second, both with the same 12-byte nonce buffer. No HMAC is passed because
      // the mode authenticates itself.
      const TBytes k2 = key.Copy(0, 32), k1 = key.Copy(32, 32), nonce(12);
      p.SetCiphers(MakeCipher(cipher, k1, nonce, encrypt), MakeCipher(cipher, k2, nonce, encrypt), nullptr,
                   true);
    } else {
      // A single cipher with key and IV; m is null for GCM, so only the non-AEAD ciphers get the
      // HMAC.
      p.SetCiphers(MakeCipher(cipher, key, iv, encrypt), nullptr, m, Aead() || Etm());
    }
  }
  // The MAC name handed to the independent codec: "none" for AEAD ciphers and for a direction
  // without a MAC, so the codec expects no separate tag.
  std::string MacName() const {
    return Aead() || !hasMac ? "none" : CipherFactory::HMACAlgorithmToSSHName(mac);
  }
};

// Records each decoded payload and each error in arrival order. An error that is not an EScError
// is stored as -1, so it still fails a test expecting a particular code.
class Collector : public TSsh2DataHandler {
public:
  std::vector<TBytes> payloads;
  std::vector<int> errors;
  void HandleError(const std::exception &e) override {
    auto *sc = dynamic_cast<const EScError *>(&e);
    errors.push_back(sc ? sc->ErrorCode : -1);
  }
  void ConnectionClosed() override {}

protected:
  // Copies the first Length bytes of the decoded packet, the payload, so the stored copy outlives
  // the next packet decoded into the same object.
  void PacketReceived(TSsh2Packet &p) override { payloads.push_back(p.Data.Copy(0, p.Length)); }
};

// The copies are skipped for an empty side, so memcpy is never handed the pointer of an empty
// array.
TBytes Join(const TBytes &a, const TBytes &b) {
  TBytes r(a.Length() + b.Length());
  if (a.Length())
    std::memcpy(r.data(), a.data(), a.Length());
  if (b.Length())
    std::memcpy(r.data() + a.Length(), b.data(), b.Length());
  return r;
}

// After Encode, the packet's buffer starts with 4 reserved bytes ahead of the wire bytes, and
// TotalLength counts them; this drops them. The decoding helpers put wire bytes at offset 4 of a
// TDataPacket to match.
TBytes Wire(TSsh2Packet &p) {
  return p.Data.Copy(4, p.TotalLength - 4);
}

// Encodes the payloads in order through one packet object, so the sequence number and cipher state
// run on from packet to packet, as a decoder reading them in order expects. Padding comes from a
// TScRandom source.
TBytes EncodeAll(const Keys &k, const std::vector<TBytes> &payloads) {
  TSsh2Packet p;
  k.Apply(p, true);
  TInterfacePtr<IScRandom> rnd(new TScRandom());
  TBytes wire;
  for (const TBytes &pl : payloads) {
    p.Encode(pl, 0, static_cast<int32_t>(pl.Length()), rnd.get());
    // Wire copies out of the packet's buffer before the next Encode reuses it.
    wire = Join(wire, Wire(p));
  }
  return wire;
}

// Feeds the wire in pieces of `step` bytes, as a socket would deliver it.
std::vector<TBytes> DecodeAll(const Keys &k, const TBytes &wire, size_t step) {
  Collector h;
  k.Apply(h.Packet, false);
  TDataPacket buf;
  // A 40-byte wire with step 7, for example, arrives as pieces of 7, 7, 7, 7, 7 and 5 bytes.
  for (size_t at = 0; at < wire.Length(); at += step) {
    const size_t n = std::min(step, wire.Length() - at);
    // Grows the buffer before the copy so that appending n bytes at WritePos stays inside it.
    buf.EnsureSpace(static_cast<int32_t>(n));
    std::memcpy(buf.Data.data() + buf.WritePos, wire.data() + at, n);
    buf.WritePos += static_cast<int32_t>(n);
    int32_t needed = 0;
    // ProcessData hands each complete packet to the handler and leaves a partial one in buf for
    // the next piece; the bytes-needed count is not used here.
    h.ProcessData(buf, needed);
  }
  EXPECT_TRUE(h.errors.empty());
  // Once the whole wire is in, no partial packet may be left unread.
  EXPECT_FALSE(buf.HasData());
  return h.payloads;
}

// Sizes from 1 to 35000 bytes: smaller than one block, around the 8- and 16-byte block sizes, and
// one payload spanning many blocks.
std::vector<TBytes> SomePayloads() {
  return {Pattern(1, 4), Pattern(12, 5), Pattern(15, 6), Pattern(64, 7), Pattern(1000, 8), Pattern(35000, 9)};
}

TEST(Ssh2Packet, EveryCipherAndMacRoundTrips) {
  const TScSymmetricAlgorithm ciphers[] = {saAES256_ctr,       saAES192_ctr,   saAES128_ctr,   saAES256_gcm,
                                           saAES128_gcm,       saAES256_cbc,   saAES192_cbc,   saAES128_cbc,
                                           saChacha20Poly1305, saBlowfish_ctr, saBlowfish_cbc, saCast128_cbc,
                                           saTripleDES_ctr,    saTripleDES_cbc};
  const TScHMACAlgorithm macs[] = {hmacSHA2_256,     hmacSHA2_512,     hmacSHA2_224,     hmacSHA2_384,
                                   hmacSHA2_256_etm, hmacSHA2_512_etm, hmacSHA2_224_etm, hmacSHA2_384_etm,
                                   hmacSHA1,         hmacSHA1_etm,     hmacMD5};
  // 14 ciphers times 11 MACs gives 154 combinations. For the AEAD ciphers the MAC choice is
  // ignored, so their rows repeat one setup.
  for (auto c : ciphers)
    for (auto m : macs) {
      SCOPED_TRACE(CipherFactory::SymmetricAlgorithmToSSHName(c) + " " +
                   CipherFactory::HMACAlgorithmToSSHName(m));
      Keys k(c, m);
      const auto payloads = SomePayloads();
      const TBytes wire = EncodeAll(k, payloads);
      // Decodes the wire twice: in one delivery, and in 7-byte pieces. The pieces are shorter than
      // any block, so length words, blocks and tags are split across deliveries.
      for (size_t step : {wire.Length(), size_t(7)}) {
        const auto got = DecodeAll(k, wire, step);
        ASSERT_EQ(got.size(), payloads.size());
        for (size_t i = 0; i < got.size(); ++i)
          EXPECT_TRUE(got[i].Equals(payloads[i])) << i;
      }
    }
}

// Our packets are read by the independent codec, and its packets by us.
TEST(Ssh2Packet, InteroperatesWithTheIndependentCodec) {
  // Fails rather than skips when Python lacks the cryptography package, since the codec depends on
  // it.
  ASSERT_TRUE(PythonHasCryptography());
  // Every case is built with withMac true; the GCM and chacha20-poly1305 cases still report "none"
  // through MacName.
  const Keys cases[] = {{saAES128_ctr, hmacSHA2_256},     {saAES256_ctr, hmacSHA2_512},
                        {saAES256_cbc, hmacSHA1},         {saAES128_ctr, hmacSHA2_256_etm},
                        {saAES256_ctr, hmacSHA2_512_etm}, {saAES256_gcm, hmacSHA2_256},
                        {saAES128_gcm, hmacSHA2_256},     {saChacha20Poly1305, hmacSHA2_256}};
  for (const Keys &k : cases) {
    const std::string cname = CipherFactory::SymmetricAlgorithmToSSHName(k.cipher);
    SCOPED_TRACE(cname + " " + k.MacName());
    // Arguments in order: cipher name, MAC name, key, the IV or "-" when the cipher has none, and
    // the MAC key or "00" when no separate MAC is used. The trailing space separates the data
    // argument appended for each call.
    const std::string args = cname + " " + k.MacName() + " " + ToHex(k.key) + " " +
                             (ToHex(k.iv).empty() ? "-" : ToHex(k.iv)) + " " +
                             (k.hasMac && !k.Aead() ? ToHex(k.macKey) : "00") + " ";
    const auto payloads = SomePayloads();
    // Ours to theirs.
    const TBytes wire = EncodeAll(k, payloads);
    // The codec decodes the whole wire and prints one hex line per payload.
    const auto lines = Lines(RunCommand(BC_PYTHON " " + kOracle + " decode " + args + ToHex(wire)));
    ASSERT_EQ(lines.size(), payloads.size());
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i], ToHex(payloads[i])) << i;
    // Theirs to ours.
    std::string list;
    for (const TBytes &p : payloads)
      list += (list.empty() ? "" : ",") + ToHex(p);
    // The encode verb takes the comma-separated hex payloads and prints the whole wire as a single
    // hex line.
    const auto theirs = Lines(RunCommand(BC_PYTHON " " + kOracle + " encode " + args + list));
    ASSERT_EQ(theirs.size(), 1u);
    // The codec's wire is read back in 100-byte pieces, so packets straddle deliveries here too.
    const auto got = DecodeAll(k, Hex(theirs[0]), 100);
    ASSERT_EQ(got.size(), payloads.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(got[i].Equals(payloads[i])) << i;
  }
}

// Each case gives whether AES-128-CTR is set, whether the length word is kept out of the padded
// size, the payload size, and the expected padding and wire sizes. Without a cipher the block is
// 8. A 1-byte payload makes 4+1+1 = 6 bytes; 2 more would leave under 4 bytes of padding, so 10
// bytes bring it to 16. An 8-byte payload makes 13, 3 short of 16, so 11 bytes bring it to 24.
TEST(Ssh2Packet, PaddingFillsTheBlockWithAtLeastFourBytes) {
  struct Case {
    bool cipher, inClear;
    int payload, padding, wire;
  } cases[] = {
      {false, false, 1, 10, 16}, {false, false, 5, 6, 16},  {false, false, 0, 11, 16},
      {false, false, 7, 4, 16},  {false, false, 8, 11, 24}, {true, false, 12, 15, 32},
      {true, true, 15, 16, 36},  {true, false, 11, 16, 32},
  };
  // With AES the block is 16. A 12-byte payload makes 17, so 15 bytes of padding reach 32. With
  // inClear only 1+15 = 16 is padded, so 16 bytes of padding reach 32 and the length word makes
  // the wire 36.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.payload);
    TSsh2Packet p;
    if (c.cipher)
      p.SetCiphers(MakeCipher(saAES128_ctr, Pattern(16, 1), Pattern(16, 2), true), nullptr, nullptr,
                   c.inClear);
    p.Encode(Pattern(c.payload, 3), 0, c.payload, nullptr);
    EXPECT_EQ(p.TotalLength - 4, c.wire);
    // Length counts the padding-length byte, the payload and the padding, not the 4-byte length
    // word.
    EXPECT_EQ(p.Length, 1 + c.payload + c.padding);
    if (!c.cipher) {
      // Index 8 is the padding-length byte, after the 4 reserved bytes and the 4-byte length word;
      // it is readable only when no cipher has encrypted it.
      EXPECT_EQ(p.Data[8], c.padding);
    }
  }
}

// AES-128-CBC has a 16-byte block, so the length word cannot be read before the first full block
// is in.
TEST(Ssh2Packet, PartialBlockWaitsAndDecryptsTheFirstBlockOnce) {
  Keys k(saAES128_cbc, hmacSHA2_256);
  const TBytes wire = EncodeAll(k, {Pattern(40, 1)});
  TSsh2Packet p;
  k.Apply(p, false);
  TDataPacket buf;
  // Only 10 of the first 16 wire bytes are placed after the 4 reserved bytes.
  std::memcpy(buf.Data.data() + 4, wire.data(), 10);
  buf.WritePos = 14;
  int32_t needed = 0;
  EXPECT_FALSE(p.TryDecode(buf, needed));
  // 6 more bytes would complete the first block.
  EXPECT_EQ(needed, 6);
  EXPECT_FALSE(p.LengthDecrypted);
  // The partial block is left in the buffer exactly as received.
  EXPECT_EQ(std::memcmp(buf.Data.data() + 4, wire.data(), 10), 0);
  // With 20 bytes in, the first block can be decrypted and the length read, but the packet is
  // still short.
  std::memcpy(buf.Data.data() + 14, wire.data() + 10, 10);
  buf.WritePos = 24;
  EXPECT_FALSE(p.TryDecode(buf, needed));
  EXPECT_TRUE(p.LengthDecrypted);
  // needed now counts the rest of the packet: the wire length less the 20 bytes held.
  EXPECT_EQ(needed, static_cast<int32_t>(wire.Length()) - 20);
  ASSERT_GT(wire.Length(), 20u);
  std::copy(wire.begin() + 20, wire.end(), buf.Data.data() + 24);
  buf.WritePos = 4 + static_cast<int32_t>(wire.Length());
  // With the whole wire in, the packet decodes, although its first block was decrypted in the
  // earlier call.
  ASSERT_TRUE(p.TryDecode(buf, needed));
  EXPECT_TRUE(p.Data.Copy(0, p.Length).Equals(Pattern(40, 1)));
  // One decoded packet moves the sequence number from 0 to 1.
  EXPECT_EQ(p.SequenceNumber, 1u);
}

// Each case flips one bit at a byte counted from the end of a 30-byte payload's wire. Offset 1
// lands in the MAC or tag; the larger offsets land in the encrypted body. In the ETM case the wire
// is 4 + 48 + 32 = 84 bytes, so offset 40 is byte 44, inside the ciphertext the MAC covers.
TEST(Ssh2Packet, ForgedPacketsReachTheErrorHandler) {
  struct Case {
    Keys keys;
    int flip; // byte index from the end
  } cases[] = {{{saAES128_ctr, hmacSHA2_256}, 1},       {{saAES128_ctr, hmacSHA2_256_etm}, 40},
               {{saAES256_gcm, hmacSHA2_256}, 1},       {{saAES256_gcm, hmacSHA2_256}, 20},
               {{saChacha20Poly1305, hmacSHA2_256}, 1}, {{saChacha20Poly1305, hmacSHA2_256}, 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(CipherFactory::SymmetricAlgorithmToSSHName(c.keys.cipher));
    TBytes wire = EncodeAll(c.keys, {Pattern(30, 1)});
    wire[wire.Length() - c.flip] ^= 0x01;
    Collector h;
    c.keys.Apply(h.Packet, false);
    TDataPacket buf;
    std::memcpy(buf.Data.data() + 4, wire.data(), wire.Length());
    buf.WritePos = 4 + static_cast<int32_t>(wire.Length());
    int32_t needed = 0;
    h.ProcessData(buf, needed);
    EXPECT_TRUE(h.payloads.empty());
    ASSERT_EQ(h.errors.size(), 1u);
    // Every forgery reports the same verification error code.
    EXPECT_EQ(h.errors[0], seHashVerificationNotCorrespond);
    // A refused packet does not advance the sequence number.
    EXPECT_EQ(h.Packet.SequenceNumber, 0u);
  }
}

TEST(Ssh2Packet, LengthsFromThePeerAreCheckedFirst) {
  struct Case {
    const char *hex;
    int code;
  } cases[] = {
      {"0002080100", seInvalidPacketSize},                        // 133377 bytes declared
      {"ffffffff00", seInvalidPacketSize},                        // negative as a signed count
      {"00000000", seInvalidPacketSize},                          // empty packet
      {"0000000c0b0000000000000000000000", seInvalidPaddingSize}, // padding leaves no payload
      {"0000000c03aabbccddeeff0011223344", seInvalidPaddingSize}, // padding below 4
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hex);
    // No ciphers are applied, so the declared length and padding are read as plain bytes.
    Collector h;
    TDataPacket buf;
    const TBytes wire = Hex(c.hex);
    std::memcpy(buf.Data.data() + 4, wire.data(), wire.Length());
    buf.WritePos = 4 + static_cast<int32_t>(wire.Length());
    int32_t needed = 0;
    h.ProcessData(buf, needed);
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.errors[0], c.code);
  }
}

TEST(Ssh2Packet, TwoPacketsInOneDeliveryAndTheSequenceWraps) {
  Keys k(saAES128_ctr, hmacSHA2_256);
  TSsh2Packet out;
  k.Apply(out, true);
  // Both sides start at the last 32-bit sequence number. The two packets use 0xFFFFFFFF and then
  // 0, and the counter ends at 1 after wrapping.
  out.SequenceNumber = 0xFFFFFFFFu;
  TBytes wire;
  for (int i = 0; i < 2; ++i) {
    const TBytes pl = Pattern(20 + i, i);
    out.Encode(pl, 0, 20 + i, nullptr);
    wire = Join(wire, Wire(out));
  }
  EXPECT_EQ(out.SequenceNumber, 1u);
  Collector h;
  k.Apply(h.Packet, false);
  // The receiver starts at the same number, so it checks each MAC against the sequence number the
  // sender used.
  h.Packet.SequenceNumber = 0xFFFFFFFFu;
  TDataPacket buf;
  std::memcpy(buf.Data.data() + 4, wire.data(), wire.Length());
  buf.WritePos = 4 + static_cast<int32_t>(wire.Length());
  int32_t needed = 0;
  h.ProcessData(buf, needed);
  ASSERT_EQ(h.payloads.size(), 2u);
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(h.Packet.SequenceNumber, 1u);
  // With everything consumed, both positions are back at offset 4, after the reserved prefix.
  EXPECT_EQ(buf.ReadPos, 4);
  EXPECT_EQ(buf.WritePos, 4);
}

TEST(Poly1305, MatchesTheRfc8439Vectors) {
  struct Case {
    const char *key, *msg, *tag;
  } cases[] = {
      {"85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b",
       "43727970746f6772617068696320466f72756d2052657365617263682047726f7570",
       "a8061dc1305136c6c22b8baf0c0127a9"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "",
       "00000000000000000000000000000000"},
      // A.3 vector 5: h reaches p exactly.
      {"0200000000000000000000000000000000000000000000000000000000000000", "ffffffffffffffffffffffffffffffff",
       "03000000000000000000000000000000"},
      // A.3 vector 6.
      {"02000000000000000000000000000000ffffffffffffffffffffffffffffffff", "02000000000000000000000000000000",
       "03000000000000000000000000000000"},
  };
  // Each tag is computed directly from the hex key and message and compared as hex.
  for (const Case &c : cases) {
    const TBytes key = Hex(c.key), msg = Hex(c.msg);
    uint8_t tag[16];
    Poly1305Mac(key.data(), msg.data(), msg.Length(), tag);
    EXPECT_EQ(ToHex(tag, 16), c.tag);
  }
}

} // namespace
} // namespace bigcommerce
namespace bigcommerce {
namespace {
TEST(Poly1305, MatchesCryptographyOnLongMessages) {
  std::string args;
  std::vector<std::string> tags;
  // Lengths around the 16-byte Poly1305 block, plus several longer messages.
  for (size_t n : {1, 15, 16, 17, 33, 64, 100, 1000, 4099}) {
    TBytes key = Pattern(32, static_cast<int>(n)), msg = Pattern(n, 3);
    // Keys and messages are remapped from Pattern output with byte arithmetic that wraps at 256.
    for (auto &b : key)
      b = static_cast<uint8_t>(b * 7 + 0xf0);
    for (auto &b : msg)
      b = static_cast<uint8_t>(b * 13 + 0xff);
    uint8_t tag[16];
    Poly1305Mac(key.data(), msg.data(), msg.Length(), tag);
    args += " " + ToHex(key) + ":" + ToHex(msg);
    tags.push_back(ToHex(tag, 16));
  }
  // The script receives each case as one "key:message" hex argument and prints one tag per
  // argument, in the same order.
  const auto lines =
      Lines(RunPython("import sys\nfrom cryptography.hazmat.primitives.poly1305 import Poly1305\n"
                      "for a in sys.argv[1:]:\n k, m = a.split(':')\n"
                      " print(Poly1305.generate_tag(bytes.fromhex(k), bytes.fromhex(m)).hex())\n",
                      args));
  ASSERT_EQ(lines.size(), tags.size());
  for (size_t i = 0; i < tags.size(); ++i)
    EXPECT_EQ(lines[i], tags[i]) << i;
}
} // namespace
} // namespace bigcommerce
namespace bigcommerce {
namespace {
// Hands the wire of one or more packets to a handler in one delivery.
void Deliver(Collector &H, const TBytes &Wire) {
  TDataPacket buf;
  std::memcpy(buf.Data.data() + 4, Wire.data(), Wire.Length());
  buf.WritePos = 4 + static_cast<int32_t>(Wire.Length());
  int32_t needed = 0;
  H.ProcessData(buf, needed);
}

// A stand-in compressor: the bytes reversed with one marker byte in front, so that a payload that
// skipped either direction shows.
class ReversingCompression : public TInterfacedObject, public IScCompression {
public:
  // Writes the marker 0xC5 and then the input reversed, so the output is one byte longer: {1, 2,
  // 3} becomes {0xC5, 3, 2, 1}.
  void Compress(const TBytes &input, int32_t inCount, TBytes &output, int32_t &outCount) override {
    output[0] = 0xC5;
    for (int32_t i = 0; i < inCount; ++i)
      output[1 + i] = input[inCount - 1 - i];
    outCount = inCount + 1;
  }
  // Refuses data without the marker with seWrongDataFormat, then reverses the rest. For {0xC5, 3,
  // 2, 1}, i = 1 reads input[3] = 1, giving {1, 2, 3}.
  bool Decompress(const TBytes &input, int32_t inCount, TBytes &output, int32_t &outCount) override {
    if (inCount < 1 || input[0] != 0xC5)
      throw EScError(seWrongDataFormat);
    for (int32_t i = 1; i < inCount; ++i)
      output[i - 1] = input[inCount - i];
    outCount = inCount - 1;
    return true;
  }
  void CompressStream(const TBytes &, TBytes &) override {}
  void DecompressStream(const TBytes &, TBytes &) override {}
};

TEST(Ssh2Packet, CompressionRunsInBothDirections) {
  Keys k(saAES128_ctr, hmacSHA2_256_etm);
  TSsh2Packet out;
  k.Apply(out, true);
  // The sender sets its compressor on the packet; the receiver below sets one on the handler.
  out.SetCompression(TInterfacePtr<IScCompression>(new ReversingCompression()));
  const TBytes payload = Pattern(300, 4);
  out.Encode(payload, 0, 300, nullptr);
  EXPECT_EQ(out.Length, 1 + 301 + 18); // padded after compression: 15 - 301 mod 16 = 2, plus a block
  Collector h;
  k.Apply(h.Packet, false);
  h.SetCompression(TInterfacePtr<IScCompression>(new ReversingCompression()));
  const TBytes wire = Wire(out);
  Deliver(h, wire);
  ASSERT_EQ(h.payloads.size(), 1u);
  EXPECT_TRUE(h.payloads[0].Equals(payload));
  // A receiver without the compressor sees the marker and the reversed bytes.
  Collector plain;
  k.Apply(plain.Packet, false);
  Deliver(plain, wire);
  ASSERT_EQ(plain.payloads.size(), 1u);
  EXPECT_EQ(plain.payloads[0][0], 0xC5);
  // The byte after the marker is the last byte of the original payload.
  EXPECT_EQ(plain.payloads[0][1], payload[299]);
}
} // namespace
} // namespace bigcommerce
namespace bigcommerce {
namespace {
// A stand-in compressor that expands: a payload of one repeated byte travels as a marker, a 32-bit
// count and the byte. It fills what room the output has and answers false while that is not all.
class RunLengthCompression : public TInterfacedObject, public IScCompression {
public:
  // Counts calls to Decompress, including those that report a short buffer.
  int Calls = 0;
  // Always writes 6 bytes: the marker 0xE7, inCount as a big-endian 32-bit word, then the first
  // input byte, or 0 for empty input. The other input bytes are never read, so only uniform
  // payloads round-trip.
  void Compress(const TBytes &input, int32_t inCount, TBytes &output, int32_t &outCount) override {
    output[0] = 0xE7;
    PutUInt32BE(static_cast<uint32_t>(inCount), output.data(), 1);
    output[5] = inCount ? input[0] : 0;
    outCount = 6;
  }
  // Refuses anything but a 6-byte marked input. Fills as many bytes as the output holds, up to the
  // count, and returns true only when all were written. A count of 100000 into a 1000-byte output
  // writes 1000 and returns false, so the caller must grow its buffer and call again.
  bool Decompress(const TBytes &input, int32_t inCount, TBytes &output, int32_t &outCount) override {
    ++Calls;
    if (inCount != 6 || input[0] != 0xE7)
      throw EScError(seWrongDataFormat);
    const size_t count = GetUInt32BE(input.data(), 1);
    const size_t room = std::min(count, output.Length());
    std::memset(output.data(), input[5], room);
    outCount = static_cast<int32_t>(room);
    return room == count;
  }
  void CompressStream(const TBytes &, TBytes &) override {}
  void DecompressStream(const TBytes &, TBytes &) override {}
};

// Also keeps each error's message text.
class MessageCollector : public Collector {
public:
  std::vector<std::string> messages;
  void HandleError(const std::exception &e) override {
    Collector::HandleError(e);
    messages.push_back(e.what());
  }
};

// Every wire is small, since the compressed form is 6 bytes, while the decompressed size reaches
// MaxSsh2PacketSize. One byte over that limit is refused with seInvalidPacketSize.
TEST(Ssh2Packet, DecompressionGrowsItsBufferUpToThePacketLimit) {
  Keys k(saAES128_ctr, hmacSHA2_256_etm);
  struct Case {
    int32_t Size;
    bool Delivered;
  } cases[] = {
      {20, true}, {1000, true}, {100000, true}, {MaxSsh2PacketSize, true}, {MaxSsh2PacketSize + 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Size);
    TBytes payload(static_cast<size_t>(c.Size));
    std::memset(payload.data(), 0x5A, payload.Length());
    TSsh2Packet out;
    k.Apply(out, true);
    out.SetCompression(TInterfacePtr<IScCompression>(new RunLengthCompression()));
    out.Encode(payload, 0, c.Size, nullptr);
    MessageCollector h;
    k.Apply(h.Packet, false);
    h.SetCompression(TInterfacePtr<IScCompression>(new RunLengthCompression()));
    Deliver(h, Wire(out));
    if (c.Delivered) {
      ASSERT_EQ(h.payloads.size(), 1u);
      EXPECT_TRUE(h.payloads[0].Equals(payload));
      EXPECT_TRUE(h.errors.empty());
    } else {
      EXPECT_TRUE(h.payloads.empty());
      ASSERT_EQ(h.errors.size(), 1u);
      EXPECT_EQ(h.errors[0], seInvalidPacketSize);
      // The error message must contain no '%' character.
      EXPECT_EQ(h.messages[0].find('%'), std::string::npos) << h.messages[0];
    }
  }
}
} // namespace
} // namespace bigcommerce
