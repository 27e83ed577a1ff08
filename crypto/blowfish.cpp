// Blowfish (the 1993 published algorithm) in big- and little-endian block order, and the two
// key-expansion steps of the bcrypt password hash.
#include <cstring>

#include "crypto/block_ciphers.h"
#include "crypto/cipher_tables.h"

namespace bigcommerce {

namespace {

// Key schedule layout: S1..S4 (1024 words), then P (18 words).
struct BlowfishState {
  // The four S-boxes, indexed by the bytes of the F input, highest byte first.
  uint32_t S[4][256];
  // Eighteen subkeys: sixteen for the rounds and two for the final whitening.
  uint32_t P[18];
};
// The layout must fill exactly the 4168 bytes that Params gives for the key schedule, (1024 + 18)
// × 4, because StateOf places this struct over KeySchedule.
static_assert(sizeof(BlowfishState) == 4168);

inline uint32_t F(const BlowfishState &st, uint32_t x) {
  // S[0] is indexed by the high byte and S[3] by the low byte; the additions wrap modulo 2^32.
  return ((st.S[0][x >> 24] + st.S[1][(x >> 16) & 255]) ^ st.S[2][(x >> 8) & 255]) + st.S[3][x & 255];
}

// Sixteen Feistel rounds, two per iteration. The last swap is undone by taking L from r and R from
// l.
void EncryptWords(const BlowfishState &st, uint32_t &L, uint32_t &R) {
  uint32_t l = L, r = R;
  for (int i = 0; i < 16; i += 2) {
    l ^= st.P[i];
    r ^= F(st, l);
    r ^= st.P[i + 1];
    l ^= F(st, r);
  }
  L = r ^ st.P[17];
  R = l ^ st.P[16];
}

// Applies the P subkeys in reverse, from P[17] down to P[2], then whitens with P[0] and P[1],
// which inverts EncryptWords.
void DecryptWords(const BlowfishState &st, uint32_t &L, uint32_t &R) {
  uint32_t l = L, r = R;
  for (int i = 17; i > 1; i -= 2) {
    l ^= st.P[i];
    r ^= F(st, l);
    r ^= st.P[i - 1];
    l ^= F(st, r);
  }
  L = r ^ st.P[0];
  R = l ^ st.P[1];
}

// Each keying starts from the fixed initial tables of the algorithm.
void LoadInitial(BlowfishState &st) {
  std::memcpy(st.S, BlowfishInitS, sizeof st.S);
  std::memcpy(st.P, BlowfishInitP, sizeof st.P);
}

// The next 32-bit word of a cyclically used byte sequence, big-endian.
uint32_t StreamWord(const uint8_t *Data, size_t Length, size_t &Pos) {
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) {
    w = (w << 8) | Data[Pos];
    // Pos wraps to zero, so a short key repeats. For example a 3-byte key abc gives the words
    // abca, then bcab. Length must not be zero, since it is the divisor.
    Pos = (Pos + 1) % Length;
  }
  return w;
}

// P xor key words, then the table entries replaced by successive encryptions; with a salt, its
// words are XORed into the block before each encryption.
void Expand(BlowfishState &st, const TBytes &Key, const uint32_t *Salt, size_t SaltWords) {
  // The position carries on across all 18 words rather than restarting for each one.
  size_t pos = 0;
  for (int i = 0; i < 18; ++i)
    st.P[i] ^= StreamWord(Key.data(), Key.Length(), pos);
  // The block starts as zeros, and each encryption's output becomes the next input.
  uint32_t L = 0, R = 0;
  size_t j = 0;
  auto step = [&](uint32_t &a, uint32_t &b) {
    // With a salt, the two words XORed in move on by two each time. For a 4-word salt the steps
    // use words 0,1, then 2,3, then 0,1 again.
    if (SaltWords) {
      L ^= Salt[j % SaltWords];
      R ^= Salt[(j + 1) % SaltWords];
      j += 2;
    }
    EncryptWords(st, L, R);
    a = L;
    b = R;
  };
  // Nine steps refill P, then 512 steps refill the S-boxes. The tables are used while being
  // replaced, so every encryption sees all the entries written before it.
  for (int i = 0; i < 18; i += 2)
    step(st.P[i], st.P[i + 1]);
  for (int s = 0; s < 4; ++s)
    for (int i = 0; i < 256; i += 2)
      step(st.S[s][i], st.S[s][i + 1]);
}

// One block in place, its halves read and written in the byte order of the class.
template <bool LittleEndian, void (*Words)(const BlowfishState &, uint32_t &, uint32_t &)>
void CryptBlock(const BlowfishState &st, uint8_t *p) {
  // The class's byte order decides how the two halves are read and written back.
  uint32_t L = LittleEndian ? GetUInt32LE(p, 0) : GetUInt32BE(p, 0);
  uint32_t R = LittleEndian ? GetUInt32LE(p, 4) : GetUInt32BE(p, 4);
  Words(st, L, R);
  if (LittleEndian) {
    PutUInt32LE(L, p, 0);
    PutUInt32LE(R, p, 4);
  } else {
    PutUInt32BE(L, p, 0);
    PutUInt32BE(R, p, 4);
  }
}

// Treats the schedule bytes as a BlowfishState; KeySchedule must hold at least 4168 bytes.
BlowfishState &StateOf(std::vector<uint8_t> &KeySchedule) {
  return *reinterpret_cast<BlowfishState *>(KeySchedule.data());
}

} // namespace

TCipher_Blowfish::TCipher_Blowfish() : TSymmetricAlgorithm(Params) {}

// Reloads the initial tables first, so each new key replaces the previous state instead of adding
// to it.
void TCipher_Blowfish::ExpandKey(const TBytes &Key, const uint8_t *AIV) {
  CheckKeySize(static_cast<int>(Key.Length()));
  BlowfishState &st = StateOf(KeySchedule);
  LoadInitial(st);
  Expand(st, Key, nullptr, 0);
  InitIV(AIV);
}

// Handles one 8-byte block at WordOffset 32-bit words into Data; the count argument is unused.
void TCipher_Blowfish::EncryptBlock(uint8_t *Data, int WordOffset, int) {
  CryptBlock<false, EncryptWords>(StateOf(KeySchedule), Data + 4 * WordOffset);
}

void TCipher_Blowfish::DecryptBlock(uint8_t *Data, int WordOffset, int) {
  CryptBlock<false, DecryptWords>(StateOf(KeySchedule), Data + 4 * WordOffset);
}

TCipher_BlowfishLE::TCipher_BlowfishLE() : TSymmetricAlgorithm(Params) {}

// Same keying as the big-endian class, done through ExpandState.
void TCipher_BlowfishLE::ExpandKey(const TBytes &Key, const uint8_t *AIV) {
  CheckKeySize(static_cast<int>(Key.Length()));
  LoadInitial(StateOf(KeySchedule));
  ExpandState(Key);
  InitIV(AIV);
}

// Expands the current state without resetting it, so repeated calls build on each other. The
// empty-key check keeps StreamWord from dividing by zero.
void TCipher_BlowfishLE::ExpandState(const TBytes &Key) {
  if (Key.empty())
    throw Exception("Invalid input arguments");
  Expand(StateOf(KeySchedule), Key, nullptr, 0);
}

void TCipher_BlowfishLE::ExpandStateWithSalt(const TBytes &Key, const TBytes &Salt) {
  // The salt is read as whole big-endian words, so its length must be a non-zero multiple of 4.
  if (Salt.empty() || Salt.Length() % 4 != 0)
    throw Exception("Invalid Initialization Vector");
  if (Key.empty())
    throw Exception("Invalid input arguments");
  // An unkeyed object starts from the initial tables; a keyed one is expanded from its current
  // state, and its IV is left as it was.
  const bool wasKeyed = KeyIsSet;
  if (!wasKeyed)
    LoadInitial(StateOf(KeySchedule));
  // Each group of 4 salt bytes becomes one big-endian word.
  std::vector<uint32_t> words(Salt.Length() / 4);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = GetUInt32BE(Salt.data(), static_cast<int>(4 * i));
  Expand(StateOf(KeySchedule), Key, words.data(), words.size());
  if (!wasKeyed)
    InitIV(nullptr);
}

void TCipher_BlowfishLE::EncryptBlock(uint8_t *Data, int WordOffset, int) {
  CryptBlock<true, EncryptWords>(StateOf(KeySchedule), Data + 4 * WordOffset);
}

void TCipher_BlowfishLE::DecryptBlock(uint8_t *Data, int WordOffset, int) {
  CryptBlock<true, DecryptWords>(StateOf(KeySchedule), Data + 4 * WordOffset);
}

} // namespace bigcommerce
