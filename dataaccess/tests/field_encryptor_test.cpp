// Field value encryption: the stored layout of every cipher, header and digest decrypted by Python's
// cryptography package from the password alone, round trips of every data kind, tampered and foreign
// values, the key material, and password streaming.
#include <gtest/gtest.h>

#include <cstring>

#include "dataaccess/field_encryptor.h"
#include "datamodel/blob.h"
#include "datamodel/data_types.h"
#include "rtl/memory.h"
#include "rtl/strings.h"
#include "dataaccess/tests/hex_text.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

const char *const Secret = "p\xC3\xA4sswort"; // non-ASCII, so the UTF-16 form matters
// Keep this in step with AlgorithmNames. The layout test indexes both arrays with one counter, and
// the round-trip trace indexes the names with the enum value itself, so the enumerators must run 0
// to 6 in this order.
const TCREncryptionAlgorithm Algorithms[] = {eaTripleDES, eaBlowfish, eaAES128, eaAES192,
                                             eaAES256,    eaCast128,  eaRC4};
const char *const AlgorithmNames[] = {"3des", "bf", "aes128", "aes192", "aes256", "cast", "rc4"};
// Indexed by h, which the layout test also casts to TCRHashAlgorithm, so the first four
// enumerators must follow this order. The names are what Python's hashlib.new accepts.
const char *const HashNames[] = {"sha1", "md5", "sha256", "sha512"};

// Builds the text from its length alone with 'a' + (i * 7) % 26, so lengths 1 to 5 give "a", "ah",
// "aho", "ahov", "ahovc". The Python checker rebuilds the same text from n, so the two formulas
// must stay equal.
std::string Plain(int Length) {
  std::string s;
  for (int i = 0; i < Length; ++i)
    s += static_cast<char>('a' + (i * 7) % 26);
  return s;
}

// Every encryptor built here derives its key from Secret, which lets the Python checks recreate
// the key from the password alone.
std::unique_ptr<TCREncryptor> MakeEncryptor(TCREncryptionAlgorithm Algorithm, TCREncDataHeader Header,
                                            TCRHashAlgorithm Hash = TCRHashAlgorithm::haSHA1) {
  auto e = std::make_unique<TCREncryptor>();
  e->SetEncryptionAlgorithm(Algorithm);
  e->DataHeader = Header;
  e->HashAlgorithm = Hash;
  e->SetPassword(Secret);
  return e;
}

// EncryptBytes replaces size with the stored length, and the check ties that reported size to the
// bytes actually written.
TBytes Encrypt(TCREncryptor &E, const std::string &Value) {
  TBytes out;
  int32_t size = static_cast<int32_t>(Value.size());
  E.EncryptBytes(out, Value.data(), size);
  EXPECT_EQ(size, static_cast<int32_t>(out.Length()));
  return out;
}

// Decrypts every value from the password alone and checks the whole layout: tag, IV, check word,
// length, padding, digest, and the total length; prints "ok" or what is wrong, one line per value.
const char *const LayoutChecker = R"(
import sys, hashlib, struct, warnings
warnings.simplefilter('ignore')
from cryptography.hazmat.primitives.ciphers import Cipher, modes, algorithms as A
try:
    from cryptography.hazmat.decrepit.ciphers import algorithms as D
except ImportError:
    D = A
pw = sys.argv[1].encode('utf-8').decode('utf-8').encode('utf-16-le')
material = b''.join(hashlib.new(h, pw).digest() for h in ('sha1', 'md5', 'sha256', 'sha512'))
tag = bytes.fromhex(sys.argv[2])
spec = {'3des': (D.TripleDES, 24, 8), 'bf': (D.Blowfish, 32, 8), 'aes128': (A.AES, 16, 16),
        'aes192': (A.AES, 24, 16), 'aes256': (A.AES, 32, 16), 'cast': (D.CAST5, 16, 8), 'rc4': (None, 32, 32)}
def cbc_decrypt(alg, iv, data):
    cls, klen, B = spec[alg]
    key = material[:klen]
    chain = iv + bytes(B - len(iv))
    whole = len(data) // B
    if cls is None:
        ks = Cipher(D.ARC4(key), None).encryptor().update(bytes(len(data)))
        ecb = lambda i, blk: bytes(a ^ b for a, b in zip(blk, ks[i * B:i * B + B]))
    else:
        e = Cipher(cls(key), modes.ECB()).encryptor(); d = Cipher(cls(key), modes.ECB()).decryptor()
        ecb = lambda i, blk: d.update(blk)
    out = b''
    for i in range(whole):
        c = data[i * B:(i + 1) * B]
        out += bytes(a ^ b for a, b in zip(ecb(i, c), chain)); chain = c
    rest = data[whole * B:]
    if rest:
        if cls is None:
            stream = bytes(a ^ b for a, b in zip(chain, ks[whole * B:]))
        else:
            stream = e.update(chain)
        out += bytes(a ^ b for a, b in zip(rest, stream))
    return out
for line in DATA.split(';'):
    if not line: continue
    alg, header, hname, n, value = line.split()
    n = int(n); value = bytes.fromhex(value)
    plain = bytes(ord('a') + (i * 7) % 26 for i in range(n))
    B = spec[alg][2]
    if header == 'none':
        print('ok' if cbc_decrypt(alg, b'', value) == plain else 'bad none'); continue
    H = hashlib.new(hname).digest_size if header == 'hash' else 0
    T = ((n + 8 + H) // B + 1) * B
    p = cbc_decrypt(alg, value[16:24], value[24:24 + T - H])
    problems = []
    if value[:16] != tag: problems.append('tag')
    if len(value) != 24 + T: problems.append('length %d' % len(value))
    if struct.unpack('<I', p[4:8])[0] != n: problems.append('size')
    if p[8:8 + n] != plain: problems.append('plain')
    if T - (n + 8 + H) < 1: problems.append('padding')
    if H and value[24 + T - H:] != hashlib.new(hname, plain).digest(): problems.append('digest')
    print(' '.join([alg, header, hname, str(n), 'check', p[:4][::-1].hex()] + problems) if problems else 'ok')
    print('check', p[:4][::-1].hex())
)";

TEST(FieldEncryptionLayout, EveryCipherHeaderAndDigestDecryptsInPython) {
  if (!PythonHasCryptography())
    GTEST_SKIP() << "Python's cryptography package is not installed";
  std::string input;
  std::string tagHex;
  int values = 0;
  // Seven algorithms times six header choices. Values of h from 0 to 3 give tag and hash with that
  // digest, 4 gives the tag alone and 5 gives no header; for the last two the hash falls back to
  // value 0 and is unused.
  for (int a = 0; a < 7; ++a) {
    for (int h = 0; h < 6; ++h) {
      TCREncDataHeader header = h < 4 ? ehTagAndHash : h == 4 ? ehTag : ehNone;
      auto hash = static_cast<TCRHashAlgorithm>(h < 4 ? h : 0);
      auto e = MakeEncryptor(Algorithms[a], header, hash);
      // Worked example for Blowfish with SHA-1 (H = 20): n = 12 gives 12 + 8 + 20 = 40, a whole
      // multiple of 8, so T = 48 with a full padding block, while n = 37 gives 65 and T = 72.
      for (int n : {0, 1, 12, 37, 100}) {
        // An empty value without a header encrypts to no bytes. That would leave an empty hex
        // field, giving only four words for the checker's five-way split.
        if (header == ehNone && n == 0)
          continue;
        TBytes value = Encrypt(*e, Plain(n));
        // The tag is taken from the first tagged value, and the checker compares every tagged
        // value against it. So the tag must not depend on algorithm, hash or value.
        if (tagHex.empty() && header != ehNone)
          tagHex = ToHex(value.data(), 16);
        // One entry per value as "alg header hash n hex", ended by ';' because the checker splits
        // DATA on ';' and then on spaces.
        input += std::string(AlgorithmNames[a]) +
                 (header == ehTagAndHash ? " hash "
                  : header == ehTag      ? " tag "
                                         : " none ") +
                 HashNames[h < 4 ? h : 0] + " " + std::to_string(n) + " " + ToHex(value) + ";";
        ++values;
      }
    }
  }
  // DATA is pasted into the script inside single quotes, which works because the hex and the names
  // contain none. The password and the tag travel as the script's two arguments.
  std::string out =
      RunPython("DATA = '" + input + "'\n" + LayoutChecker, std::string("'") + Secret + "' " + tagHex);
  std::vector<std::string> lines = Lines(out);
  int ok = 0;
  std::string checkWord;
  // The checker prints "ok" or a problem line per value, plus a "check" line for every tagged
  // value. Only the "ok" lines count toward values.
  for (const std::string &l : lines) {
    if (l == "ok") {
      ++ok;
    } else if (l.rfind("check ", 0) == 0) {
      // The check word is the same constant in every tagged value.
      if (checkWord.empty())
        checkWord = l;
      EXPECT_EQ(l, checkWord);
    } else {
      ADD_FAILURE() << l;
    }
  }
  // Values without a header print "ok" too, so every encrypted value except the skipped empties
  // must be counted here.
  EXPECT_EQ(ok, values);
}

// A value stored with a fixed key and IV: installations that share a database must keep reading it,
// and Python must read what is written now in the same way.
TEST(FieldEncryptionLayout, PinnedValue) {
  // Layout of the stored value: 16-byte tag, 8-byte IV, 20 encrypted bytes and a 20-byte digest,
  // 64 bytes in all.
  const std::string stored =
      "ed1e5174b91b95608c032e1334cf04130061393f67c685362feb4b197784649dd301ab69fdc32d27"
      "8207406233469d3faaaa5d6833f75be819e4820ed8b6e120";
  TCREncryptor e;
  // No algorithm is set, so this relies on the default. The Python check below reads the value as
  // Blowfish with these 16 bytes as the key.
  e.SetKey(BytesOf("0123456789abcdef"), 16);
  TBytes value = Hex(stored);
  int32_t size = static_cast<int32_t>(value.Length());
  // 99 is a sentinel, so the status check below shows that DecryptValue wrote the status.
  uint8_t status = 99;
  // Decryption works in place: the buffer's start receives the plaintext, and size shrinks from 64
  // to its length, 6.
  e.DecryptValue(value.data(), dtBytes, size, status);
  EXPECT_EQ(status, EncryptionStatusDecrypted);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(value.data()), static_cast<size_t>(size)), "pinned");

  // The IV is random, so only the parts that do not depend on it can be pinned: the tag, and the
  // digest of the same plaintext.
  TBytes fresh = Encrypt(e, "pinned");
  ASSERT_EQ(fresh.Length(), 24u + 40u); // S + 8 + 20 = 34, so T = 40 with Blowfish's 8-byte block
  EXPECT_EQ(ToHex(fresh.data(), 16), stored.substr(0, 32));
  // The digest is stored in the clear after the encrypted part.
  EXPECT_EQ(ToHex(fresh.data() + 44, 20), stored.substr(88));
  // The Python half is optional, and the checks above have already run.
  if (!PythonHasCryptography())
    return;
  // Check word, length and value in the first two blocks, Blowfish-CBC under the stored IV.
  std::string script = "import sys, warnings\nwarnings.simplefilter('ignore')\n"
                       "from cryptography.hazmat.primitives.ciphers import Cipher, modes, algorithms\n"
                       "try:\n from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish\n"
                       "except ImportError:\n Blowfish = algorithms.Blowfish\n"
                       "for a in sys.argv[1:]:\n"
                       " v = bytes.fromhex(a)\n"
                       " d = Cipher(Blowfish(b'0123456789abcdef'), modes.CBC(v[16:24])).decryptor()\n"
                       " print(d.update(v[24:40])[:14].hex())\n";
  // The script prints 14 bytes, 4 + 4 + 6: the four check-word bytes, then the length 6 as a
  // little-endian 32-bit word, then "pinned".
  std::string expected = "d1a7c25e06000000" + ToHex(BytesOf("pinned")) + "\n";
  // Each argument prints one line, so the stored value and the fresh value must both give the same
  // head.
  EXPECT_EQ(RunPython(script, stored + " " + ToHex(fresh)), expected + expected);
}

// One data kind for RoundTrip: the field type passed to the encryptor and a label for the trace.
struct KindCase {
  uint16_t DataType;
  const char *Name;
};
const KindCase Kinds[] = {{dtString, "string"}, {dtWideString, "wide string"}, {dtBytes, "bytes"},
                          {dtMemo, "memo"},     {dtWideMemo, "wide memo"},     {dtBlob, "blob"}};

// Encrypts Value as DataType, lays the stored form out as the record store holds it and decrypts it.
std::string RoundTrip(TCREncryptor &E, uint16_t DataType, const std::string &Value, uint8_t &Status) {
  // size starts as the byte count. EncryptValue replaces it with the stored size, which each case
  // checks against what the Variant holds.
  int32_t size = static_cast<int32_t>(Value.size());
  // A blob holds the encrypted bytes.
  Variant stored = E.EncryptValue(Value.data(), DataType == dtBlob ? dtBytes : DataType, size);
  std::vector<uint8_t> buffer;
  // length stays 0 for both string kinds. Those buffers end with a terminator instead, just as the
  // foreign-value test passes size 0 for text.
  int32_t length = 0;
  TSharedRef<TBlob> blob(new TBlob);
  switch (DataType) {
  case dtString: {
    std::string text = VarToStr(stored);
    EXPECT_EQ(size, static_cast<int32_t>(text.size()));
    buffer.assign(text.begin(), text.end());
    buffer.push_back(0);
    break;
  }
  case dtWideString: {
    std::u16string text = VarToWideStr(stored);
    EXPECT_EQ(size, static_cast<int32_t>(text.size()));
    // The buffer takes (size + 1) * 2 bytes so the UTF-16 terminator is copied too.
    buffer.resize((text.size() + 1) * 2);
    std::memcpy(buffer.data(), text.c_str(), buffer.size());
    break;
  }
  case dtMemo:
  case dtWideMemo:
  case dtBytes: {
    std::vector<uint8_t> bytes = VariantToBytes(stored);
    EXPECT_EQ(size, static_cast<int32_t>(bytes.size()));
    buffer = bytes;
    // Memos go in with the stored byte count, wide memos in characters, so 40 stored bytes give a
    // length of 20.
    length = DataType == dtWideMemo ? size / 2 : size;
    if (DataType == dtBytes)
      buffer.resize(buffer.size() + 21, 0); // a fixed-length field filled up with zero bytes
    break;
  }
  case dtBlob: {
    std::vector<uint8_t> bytes = VariantToBytes(stored);
    // With 16-byte pieces, any value longer than 16 bytes spans several pieces, so decryption must
    // read across piece boundaries.
    blob->SetPieceSize(16);
    blob->SetLargePieceSize(16);
    blob->Write(0, static_cast<uint32_t>(bytes.size()), bytes.data());
    // For a blob, DecryptValue takes the blob itself and reports the plaintext length, which must
    // match the blob's new size.
    E.DecryptValue(blob.get(), dtBlob, length, Status);
    std::vector<uint8_t> plain(blob->GetSize());
    blob->Read(0, 0, plain.data());
    EXPECT_EQ(length, static_cast<int32_t>(plain.size()));
    return std::string(plain.begin(), plain.end());
  }
  }
  // A fixed-length field is decrypted with its whole padded size, 21 bytes more than stored. So
  // the real end has to come from the length kept inside the encrypted part.
  if (DataType == dtBytes)
    length = static_cast<int32_t>(buffer.size());
  E.DecryptValue(buffer.data(), DataType, length, Status);
  // Only the first length bytes of the buffer are the plaintext.
  return std::string(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(length));
}

// Lengths 1, 16 and 33 sit below, at and past a 16-byte block, for every algorithm, header and
// kind.
TEST(FieldEncryptionValues, EveryAlgorithmAndDataKindRoundTrips) {
  for (TCREncryptionAlgorithm a : Algorithms) {
    for (TCREncDataHeader header : {ehTagAndHash, ehTag, ehNone}) {
      auto e = MakeEncryptor(a, header, TCRHashAlgorithm::haSHA2_512);
      for (const KindCase &k : Kinds) {
        // Without a header a fixed-length field cannot tell its filler from the value.
        if (header == ehNone && k.DataType == dtBytes)
          continue;
        for (int n : {1, 16, 33}) {
          SCOPED_TRACE(std::string(AlgorithmNames[a]) + " " + k.Name + " header " + std::to_string(header) +
                       " length " + std::to_string(n));
          uint8_t status = 99;
          EXPECT_EQ(RoundTrip(*e, k.DataType, Plain(n), status), Plain(n));
          EXPECT_EQ(status, EncryptionStatusDecrypted);
        }
      }
    }
  }
}

TEST(FieldEncryptionValues, SizesOfEmptyAndBlockFilledValues) {
  // Worked example for an empty value with a tag only under Blowfish: 0 + 8 rounds up to T = 16
  // with its padding. Adding 24 bytes of tag and IV gives 40 in all.
  auto tagged = MakeEncryptor(eaBlowfish, ehTag);
  EXPECT_EQ(Encrypt(*tagged, "").Length(), 40u);
  // S + 8 + H a multiple of the block: a whole block of padding (12 + 8 + 20 = 40, T = 48).
  auto hashed = MakeEncryptor(eaBlowfish, ehTagAndHash);
  EXPECT_EQ(Encrypt(*hashed, Plain(12)).Length(), 24u + 48u);
  // Without a header the stored size equals the plain size: 0 stays 0, and 20 stays 20 even though
  // AES has a 16-byte block.
  auto bare = MakeEncryptor(eaAES128, ehNone);
  EXPECT_EQ(Encrypt(*bare, "").Length(), 0u);
  EXPECT_EQ(Encrypt(*bare, Plain(20)).Length(), 20u);
  // An empty tagged value decrypts to nothing.
  uint8_t status = 99;
  // The empty value still decrypts when the fixed-length form adds 21 zero bytes after the 40.
  EXPECT_EQ(RoundTrip(*tagged, dtBytes, "", status), "");
  EXPECT_EQ(status, EncryptionStatusDecrypted);
  // Random IV and padding: the same value encrypts differently each time.
  EXPECT_NE(ToHex(Encrypt(*hashed, "same")), ToHex(Encrypt(*hashed, "same")));
}

// Text that lacks the tag must come back untouched and be marked as not encrypted.
TEST(FieldEncryptionValues, ForeignValuesPassThroughUnchanged) {
  auto e = MakeEncryptor(eaAES256, ehTagAndHash);
  std::string tagHex = ToHex(Encrypt(*e, "x").data(), 16);
  // The cases are plain words, two runs of hex digits without the tag, and the tag's first 15
  // bytes of hex followed by non-hex characters where the 16th byte would be.
  for (std::string text : {std::string("plain text"), std::string(31, 'A'), std::string(40, 'F'),
                           tagHex.substr(0, 30) + "zz" + std::string(40, '0')}) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    // Size 0 for text: the terminator marks the end, and the buffer is compared as a C string
    // afterwards.
    int32_t size = 0;
    uint8_t status = 99;
    e->DecryptValue(buffer.data(), dtString, size, status);
    EXPECT_EQ(status, EncryptionStatusNotEncrypted) << text;
    EXPECT_EQ(std::string(buffer.data()), text);
  }
  // Forty raw bytes that lack the tag keep both their size and their status.
  std::vector<uint8_t> bytes(40, 7);
  int32_t size = 40;
  uint8_t status = 99;
  e->DecryptValue(bytes.data(), dtBytes, size, status);
  EXPECT_EQ(status, EncryptionStatusNotEncrypted);
  EXPECT_EQ(size, 40);
}

TEST(FieldEncryptionValues, TamperedValuesFailTheirCheckAndYieldNoPlaintext) {
  const std::string secret = "card 4111111111111111";
  auto e = MakeEncryptor(eaBlowfish, ehTagAndHash);
  TBytes good = Encrypt(*e, secret);
  // Each call decrypts a copy, so the tampering cases never see each other's output. On any
  // exception the copy must hold none of the secret's digits before the exception is rethrown.
  auto decrypt = [&](TBytes value, int32_t &size, uint8_t &status) {
    std::vector<uint8_t> buffer(value.begin(), value.end());
    size = static_cast<int32_t>(buffer.size());
    status = 99;
    try {
      e->DecryptValue(buffer.data(), dtBytes, size, status);
    } catch (...) {
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()).find("4111"), std::string::npos);
      throw;
    }
    return std::string(buffer.begin(), buffer.begin() + size);
  };
  // Flipping the last byte changes only the clear digest, so the decrypted value is intact but no
  // longer matches its digest.
  TBytes badDigest = good.Copy();
  badDigest[badDigest.Length() - 1] ^= 1;
  int32_t size;
  uint8_t status;
  try {
    decrypt(badDigest, size, status);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidHash &x) {
    EXPECT_EQ(x.Message, "Encrypted data is corrupt - Invalid hash");
  }
  // With ihSkipData the bad value yields an empty result of size 0 and the skipped status instead
  // of an exception.
  e->InvalidHashAction = ihSkipData;
  EXPECT_EQ(decrypt(badDigest, size, status), "");
  EXPECT_EQ(status, EncryptionStatusSkipped);
  EXPECT_EQ(size, 0);
  // ihIgnoreError hands back the plaintext despite the mismatch and reports it as decrypted.
  e->InvalidHashAction = ihIgnoreError;
  EXPECT_EQ(decrypt(badDigest, size, status), secret);
  EXPECT_EQ(status, EncryptionStatusDecrypted);
  // Restored because the same encryptor serves the cases below.
  e->InvalidHashAction = ihFail;

  // A flipped IV bit flips the stored length past what the value holds.
  TBytes badLength = good.Copy();
  // Byte 20 is IV byte 4. CBC XORs the IV into the first block, whose bytes 4 to 7 hold the
  // length, so the length 21 becomes 21 ^ 0x80 = 149, past the 21 bytes present.
  badLength[16 + 4] ^= 0x80;
  EXPECT_THROW(decrypt(badLength, size, status), EInvalidEncData);
  // Cut short, or not a whole number of blocks.
  TBytes cut(good.data(), 40);
  EXPECT_THROW(decrypt(cut, size, status), Exception);
  // The full value is 24 + 56 = 80 bytes. Removing 3 leaves 53 after the tag and IV, which is not
  // a multiple of Blowfish's 8.
  TBytes ragged(good.data(), good.Length() - 3);
  try {
    std::vector<uint8_t> buffer(ragged.begin(), ragged.end());
    size = static_cast<int32_t>(buffer.size());
    e->DecryptValue(buffer.data(), dtMemo, size, status); // not text: never recognised
    EXPECT_EQ(status, EncryptionStatusNotEncrypted);
    // Read as bytes, the same buffer is recognised as encrypted and refused for its size.
    e->DecryptValue(buffer.data(), dtBytes, size, status);
    ADD_FAILURE() << "no exception";
  } catch (const Exception &x) {
    EXPECT_EQ(x.Message, "Invalid encrypted data size");
  }
}

// SHA-1 of the password's UTF-16LE bytes (20 bytes) followed by the first 12 bytes of its MD5
// makes the 32-byte AES-256 key.
TEST(FieldEncryptionKeys, AES256KeyIsSHA1AndMD5OfThePassword) {
  // The same password as Secret, written as a Python escape.
  std::string key = RunPython("import hashlib\npw = '" + std::string("p\\u00e4sswort") +
                              "'.encode('utf-16-le')\nprint((hashlib.sha1(pw).digest() + "
                              "hashlib.md5(pw).digest()[:12]).hex())\n");
  auto byPassword = MakeEncryptor(eaAES256, ehTagAndHash);
  TCREncryptor byKey;
  byKey.SetEncryptionAlgorithm(eaAES256);
  // The first 64 hex digits give 32 bytes; the rest of the output is the newline.
  byKey.SetKey(Hex(key.substr(0, 64)), 32);
  uint8_t status = 99;
  int32_t size = 0;
  // size is set to 6 inside the call, then replaced with the stored text length. Text values come
  // back as uppercase hex.
  Variant stored = byPassword->EncryptValue("shared", dtString, size = 6);
  std::string text = VarToStr(stored);
  EXPECT_EQ(text, UpperCase(text));
  text = LowerCase(text); // hexadecimal digits are read in either case
  // Decrypted in place, size becomes 6 again.
  byKey.DecryptValue(text.data(), dtString, size, status);
  EXPECT_EQ(status, EncryptionStatusDecrypted);
  EXPECT_EQ(text.substr(0, static_cast<size_t>(size)), "shared");
}

TEST(FieldEncryptionKeys, MissingKeyWrongKeyAndUnsupportedTypes) {
  TCREncryptor e;
  TBytes out;
  int32_t size = 3;
  // Runs Call and requires an Exception with exactly Message; returning normally counts as a
  // failure.
  auto expectMessage = [](const std::function<void()> &Call, const std::string &Message) {
    try {
      Call();
      ADD_FAILURE() << "no exception for " << Message;
    } catch (const Exception &x) {
      EXPECT_EQ(x.Message, Message);
    }
  };
  const std::string noKey = "Key is invalid. Set Key or Password first";
  // A fresh encryptor has neither a key nor a password.
  expectMessage([&] { e.EncryptBytes(out, "abc", size); }, noKey);
  e.SetPassword("first");
  // An empty password is refused with the no-key message, yet the earlier password is gone
  // afterwards, so encryption fails again.
  expectMessage([&] { e.SetPassword(""); }, noKey);
  EXPECT_EQ(e.GetPassword(), "");
  expectMessage([&] { e.EncryptBytes(out, "abc", size); }, noKey);
  e.SetPassword("again");
  // Integer fields are refused in both directions, with the data type in the message.
  expectMessage([&] { e.EncryptValue("abc", dtInt32, size = 3); }, "Data type can't be encrypted: 9");
  uint8_t status;
  expectMessage([&] { e.DecryptValue(out.data(), dtInt32, size, status); },
                "Data type can't be encrypted: 9");
  // A key of a length the cipher refuses fails in the cipher's words.
  e.SetEncryptionAlgorithm(eaAES128);
  EXPECT_THROW(e.SetKey(BytesOf("short"), 5), Exception);
}

TEST(FieldEncryptionKeys, PasswordStreamsAsComplementedHexAndReadsBack) {
  TCREncryptor e;
  e.SetPassword(Secret);
  // Writing mode collects the properties into the Values map.
  TPropertyMapFiler writer(TPropertyMapFiler::Writing);
  e.DefineProperties(writer);
  ASSERT_EQ(writer.Values.count("EncryptedPassword"), 1u);
  // Only the disguised form is written, never the plain password.
  EXPECT_EQ(writer.Values.count("Password"), 0u);
  // Each UTF-16LE byte of the password is complemented (255 - b) and written as uppercase hex.
  std::string expected =
      RunPython("print(bytes(255 - b for b in 'p\\u00e4sswort'.encode('utf-16-le')).hex().upper())\n");
  EXPECT_EQ(writer.Values["EncryptedPassword"] + "\n", expected);
  // Eight characters of two bytes each, at two hex digits per byte, give 32.
  EXPECT_EQ(writer.Values["EncryptedPassword"].size(), 4u * 8);

  TCREncryptor reread;
  TPropertyMapFiler reader(TPropertyMapFiler::Reading);
  reader.Values = writer.Values;
  reread.DefineProperties(reader);
  // Reading back undoes both the complement and the UTF-16 form.
  EXPECT_EQ(reread.GetPassword(), Secret);
  TCREncryptor older;
  TPropertyMapFiler oldReader(TPropertyMapFiler::Reading);
  // The plain Password property is still read as it stands.
  oldReader.Values["Password"] = "legacy";
  older.DefineProperties(oldReader);
  EXPECT_EQ(older.GetPassword(), "legacy");
  // Without a password nothing is written.
  TCREncryptor empty;
  TPropertyMapFiler emptyWriter(TPropertyMapFiler::Writing);
  empty.DefineProperties(emptyWriter);
  EXPECT_TRUE(emptyWriter.Values.empty());
}

// Each Get…Func wraps the encryptor so that calling it reaches the encryptor's method; Data holds
// the encryptor itself.
TEST(FieldEncryptionKeys, MethodReferencesCallTheEncryptor) {
  auto e = MakeEncryptor(eaCast128, ehTag);
  TEncryptValueFunc encrypt = TCREncryptorUtils::GetEncryptValueFunc(e.get());
  TDecryptValueFunc decrypt = TCREncryptorUtils::GetDecryptValueFunc(e.get());
  TEncryptBytesFunc bytes = TCREncryptorUtils::GetEncryptBytesFunc(e.get());
  EXPECT_EQ(encrypt.Data, e.get());
  Variant v;
  int32_t size = 5;
  encrypt(v, "hello", dtWideString, size);
  std::u16string text = VarToWideStr(v);
  uint8_t status = 99;
  // After the wide-string round trip, size is 5 again and the five bytes of "hello" are back in
  // place.
  decrypt(text.data(), dtWideString, size, status);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::memcmp(text.data(), "hello", 5), 0);
  TBytes out;
  size = 2;
  // Cast-128 has an 8-byte block, so 2 + 8 rounds up to T = 16. Adding 24 bytes of tag and IV
  // gives 40.
  bytes(out, "hi", size);
  EXPECT_EQ(size, 40);
}

} // namespace
} // namespace bigcommerce
