// The key object's life as a storage item, key generation, the size queries, equality and
// fingerprints.
#include "keys/sc_key.h"

#include <algorithm>
#include <cmath>

#include "crypto/cipher_factory.h"
#include "crypto/os_random.h"
#include "foundation/guid_hex.h"
#include "keys/curve25519.h"

namespace bigcommerce {

namespace {

// Serves as the key-material source returned by KeyMaterialRandom: every request is filled from
// the operating system's generator, so there is no state to seed.
class TOSRandom : public TInterfacedObject, public IScRandom {
public:
  // The OS source keeps no state, so seed bytes are ignored.
  void Seed(const TBytes &) override {}
  // Writes Count bytes starting at Offset inside Buffer; a zero or negative Count writes nothing.
  void RandomRange(TBytes &Buffer, int Offset, int Count) override {
    if (Count > 0)
      OSRandomBytes(Buffer.data() + Offset, static_cast<size_t>(Count));
  }
  void Random(void *Buffer, int Count) override {
    if (Count > 0)
      OSRandomBytes(Buffer, static_cast<size_t>(Count));
  }
};

[[noreturn]] void RaiseInternalError() {
  throw Exception(ScErrorMessage(seInternalError));
}

// Builds a message naming the method and the unexpected FAlgorithm value, e.g. "Invalid
// FAlgorithm: 7" inside "Internal error in TScKey.GetKeySize."; the size and private-key queries
// call it after their switch when no case matched.
[[noreturn]] void RaiseInvalidAlgorithm(const char *Method, int Value) {
  throw Exception(
      Format("Internal error in %s.\r\nInvalid %s: %s", {Method, "FAlgorithm", std::to_string(Value)}));
}

// The library's generator must be installed even though secret values come from the system's.
void CheckRandomInstalled(IScRandom *Random) {
  if (!Random && !ScRandomGenerator)
    RaiseInternalError();
}

// Process-wide reader and writer hooks for SSH2 public key blobs, shared by every key;
// SetSSHFormats replaces them and the blob methods throw seNotOverriddenMethod while a hook is
// empty.
TScKey::TSSHFormats InstalledSSHFormats;

// Two absent values count as equal; one absent and one present never do.
bool BigEquals(const std::unique_ptr<TBigInteger> &A, const std::unique_ptr<TBigInteger> &B) {
  if (!A || !B)
    return !A && !B;
  return A->Equals(*B);
}

// Deep copy, so the two keys never share a big integer; an absent value stays absent.
std::unique_ptr<TBigInteger> CopyBig(const std::unique_ptr<TBigInteger> &Source) {
  return Source ? std::make_unique<TBigInteger>(*Source) : nullptr;
}

} // namespace

// Created once on first call and kept for the life of the process; RSA and DSA generation and the
// padding code take their random bytes from here.
IScRandom *KeyMaterialRandom() {
  static TInterfacePtr<IScRandom> generator(new TOSRandom());
  return generator.get();
}

// --- lifetime ---------------------------------------------------------------------------------------

TScKey::TScKey(TScStorageList *AStorageList)
    : TScStorageItem(AStorageList), FPSSParams(std::make_unique<TScPSSParams>()),
      FOAEPParams(std::make_unique<TScOAEPParams>()) {}

TScKey::~TScKey() {
  FreeKeyData();
}

// Resetting the blinding state along with the RSA data means a cached blinding pair never outlives
// the key it was made for. ECName is left as it was.
void TScKey::FreeKeyData() {
  FBlinding = TRSABlinding();
  FDSAData = TScDSAData();
  FRSAData = TScRSAData();
  FECData.PrivateKey.reset();
  FECData.PublicPoint.reset();
  FECData.ECCryptography.reset();
}

void TScKey::FreeData() {
  TScItemLock lock(*this);
  FreeKeyData();
}

std::unique_ptr<TScStorageItem> TScKey::CreateItem(TScStorageList *AStorageList) const {
  return std::make_unique<TScKey>(AStorageList);
}

// A key that a certificate refers to may not move to another storage list; setting the same list
// again is always allowed.
void TScKey::SetStorageList(TScStorageList *Value) {
  if (Value != StorageList())
    for (IScKeyReferrer *r : FReferrers)
      if (r->IsCertificateReferrer())
        throw EScError(seCertStorageCannotBeChanged);
  TScStorageItem::SetStorageList(Value);
}

void TScKey::SaveChanges() {
  TScStorageItem::SaveChanges();
  // A referrer may drop itself from the list while it is told.
  std::vector<IScKeyReferrer *> referrers = FReferrers;
  for (IScKeyReferrer *r : referrers)
    r->KeyChanged(this);
}

// Only items that implement IScKeyReferrer are kept, and each one only once, so KeyChanged reaches
// a referrer a single time per save.
void TScKey::AddReferencingItem(TObject *Item) {
  auto *r = dynamic_cast<IScKeyReferrer *>(Item);
  if (r && std::find(FReferrers.begin(), FReferrers.end(), r) == FReferrers.end())
    FReferrers.push_back(r);
}

// A failed cast gives null, and since null is never added, nothing is removed in that case.
void TScKey::RemoveReferencingItem(TObject *Item) {
  auto *r = dynamic_cast<IScKeyReferrer *>(Item);
  FReferrers.erase(std::remove(FReferrers.begin(), FReferrers.end(), r), FReferrers.end());
}

void TScKey::RaiseBrokenKey() {
  throw EScError(seBrokenKey);
}

void TScKey::RaiseIfBroken() const {
  if (!Ready())
    RaiseBrokenKey();
}

// Sets the algorithm and marks the key ready in one step; generation calls it only after every
// field of the algorithm is filled.
void TScKey::SetLoaded(TScAsymmetricAlgorithm Algorithm) {
  FAlgorithm = Algorithm;
  SetReadyDirect(true);
}

void TScKey::SetPSSParams(const TScPSSParams *Value) {
  if (!Value)
    throw EScError(seInvalidInputArgs);
  FPSSParams->Assign(Value);
}

void TScKey::SetOAEPParams(const TScOAEPParams *Value) {
  if (!Value)
    throw EScError(seInvalidInputArgs);
  FOAEPParams->Assign(Value);
}

// Copies the source's key into this one. A self-assignment returns before any lock or free, since
// freeing first would destroy the data being copied. Both items are locked, the target is emptied,
// and the fields of the source's algorithm are deep-copied. Ready is copied last, so a throw
// part-way leaves the target emptied.
void TScKey::AssignData(const TScStorageItem *Source) {
  const auto *src = dynamic_cast<const TScKey *>(Source);
  if (!src)
    throw EScError::CreateFmt("Invalid object class: %s expected instead of %s",
                              {"TScKey", Source ? Source->ClassName() : "nil"}, seInvalidObjectClass);
  if (src == this)
    return;
  TScItemLock lock(*this);
  TScItemLock srcLock(*src);
  FreeData();
  FAlgorithm = src->FAlgorithm;
  switch (FAlgorithm) {
  case aaDSA:
    for (auto field : {&TScDSAData::X, &TScDSAData::G, &TScDSAData::P, &TScDSAData::Q, &TScDSAData::Y})
      FDSAData.*field = CopyBig(src->FDSAData.*field);
    break;
  case aaRSA:
    for (auto field : {&TScRSAData::D, &TScRSAData::P, &TScRSAData::Q, &TScRSAData::InverseQ, &TScRSAData::DP,
                       &TScRSAData::DQ, &TScRSAData::PublicExponent, &TScRSAData::PublicModulus})
      FRSAData.*field = CopyBig(src->FRSAData.*field);
    break;
  case aaEC: {
    const TScKeyECData &s = src->FECData;
    FECData.ECName = s.ECName;
    if (s.ECCryptography) {
      // Creates a new object of the source's own runtime curve class, not of a fixed class, and
      // then copies its settings, so any curve type is reproduced.
      std::unique_ptr<TObject> obj(s.ECCryptography->ClassType()->Create());
      FECData.ECCryptography.reset(dynamic_cast<TScCustomECCryptography *>(obj.release()));
      FECData.ECCryptography->Assign(s.ECCryptography.get());
      if (s.PublicPoint) {
        std::unique_ptr<TObject> p(FECData.ECCryptography->GetPointClass()->Create());
        FECData.PublicPoint.reset(dynamic_cast<TScCustomECPoint *>(p.release()));
        FECData.PublicPoint->Assign(s.PublicPoint.get());
      }
      if (s.PrivateKey) {
        // The private key object is created by the curve's own factory and copied through
        // TPersistent::Assign; when either side is not a TPersistent the copy fails with an
        // assertion.
        std::unique_ptr<TObject> k(FECData.ECCryptography->GetPrivateKeyClass()->Create());
        auto *pk = dynamic_cast<TPersistent *>(k.get());
        const auto *spk = dynamic_cast<const TPersistent *>(s.PrivateKey.get());
        if (!pk || !spk)
          throw EAssertionFailed("TScKey.AssignData: private key class");
        pk->Assign(spk);
        FECData.PrivateKey = std::move(k);
      }
    }
    break;
  }
  default:
    throw EAssertionFailed("TScKey.AssignData: algorithm");
  }
  SetReadyDirect(src->Ready());
}

// --- generation ---------------------------------------------------------------------------------------

void TScKey::Generate(TScAsymmetricAlgorithm Algorithm, int32_t BitCount, IScRandom *Random) {
  // Algorithms from aaEC onward need a curve name, so they go through GenerateEC instead.
  if (Algorithm >= aaEC)
    throw EScError(seUseGenerateECMethod);
  // For example, 2048 is accepted (16 × 128), while 2000 and 0 are rejected.
  if (BitCount <= 0 || BitCount % 128 != 0)
    throw EScError(seBitCountMultiple);
  CheckRandomInstalled(Random);
  {
    TScItemLock lock(*this);
    // The key is marked not ready under the lock before generation starts. SaveChanges runs only
    // after the lock is released, and it then notifies the referrers.
    SetReady(false);
    if (Algorithm == aaDSA)
      GenerateDSAKey(BitCount);
    else
      GenerateRSAKey(BitCount);
  }
  SaveChanges();
}

void TScKey::GenerateRSAKey(int32_t BitCount) {
  IScRandom *random = KeyMaterialRandom();
  const TBigInteger e = TBigInteger::CreateFromInt64(65537);
  const TBigInteger one = TBigInteger::CreateFromInt64(1);
  TBigInteger p, q, phi;
  // Draws two primes of BitCount / 2 bits each until they differ (their gcd is 1) and e = 65537 is
  // coprime to phi = (p - 1)(q - 1), so that D = e^-1 mod phi exists.
  for (;;) {
    p = TBigInteger::GeneratePrime(BitCount / 2, 64, random);
    q = TBigInteger::GeneratePrime(BitCount / 2, 64, random);
    if (!p.Gcd(q).IsOne())
      continue;
    phi = p.Subtract(one).Multiply(q.Subtract(one));
    if (e.Gcd(phi).IsOne())
      break;
  }
  FRSAData.PublicExponent = std::make_unique<TBigInteger>(e);
  FRSAData.PublicModulus = std::make_unique<TBigInteger>(p.Multiply(q));
  FRSAData.D = std::make_unique<TBigInteger>(e.ModInverse(phi));
  // InverseQ is q^-1 mod p, the coefficient the CRT recombination multiplies by (m = m2 + q h). p
  // and q are moved into the key only after DP and DQ have been computed from them.
  FRSAData.InverseQ = std::make_unique<TBigInteger>(q.ModInverse(p));
  FRSAData.DP = std::make_unique<TBigInteger>(FRSAData.D->Modulo(p.Subtract(one)));
  FRSAData.DQ = std::make_unique<TBigInteger>(FRSAData.D->Modulo(q.Subtract(one)));
  FRSAData.P = std::make_unique<TBigInteger>(std::move(p));
  FRSAData.Q = std::make_unique<TBigInteger>(std::move(q));
  SetLoaded(aaRSA);
}

// Finds primes with Q of N bits and P of L bits, where Q divides P - 1. Every candidate P has the
// form x - (x mod 2Q) + 1 + 2Qk, which makes P odd and P ≡ 1 mod 2Q. Candidates are screened
// against the small odd primes before the probabilistic test.
void TScKey::GenerateDSAPrimes(int32_t L, int32_t N, IScRandom *Random, TBigInteger &P, TBigInteger &Q) {
  if (!Random)
    Random = KeyMaterialRandom();
  std::vector<uint64_t> primes;
  {
    TPrimeSieve sieve(16000);
    // NextPrime returns 0 past the end of the sieve table, which ends this loop; with a limit of
    // 16000 the list runs from 2 up to the last prime below 15939.
    for (int32_t p = 2; p != 0; p = sieve.NextPrime(p))
      primes.push_back(static_cast<uint64_t>(p));
  }
  Q = TBigInteger::GeneratePrime(N, 50, Random);
  const TBigInteger twoQ = Q.ShiftLeft(1);
  std::vector<uint64_t> qstep(primes.size()), rem(primes.size());
  for (size_t i = 0; i < primes.size(); ++i)
    qstep[i] =
        (2 * static_cast<uint64_t>(Q.ModuloInt(static_cast<int64_t>(primes[i])).AsInt64())) % primes[i];
  for (;;) {
    TBigInteger x;
    x.CreateRandom(L, Random);
    x.SetBit(static_cast<uint32_t>(L - 1));
    const TBigInteger c = x.Modulo(twoQ);
    TBigInteger p = x.Subtract(c).AddInt(1);
    if (p.BitCount() <= L - 1)
      continue;
    for (size_t i = 0; i < primes.size(); ++i)
      rem[i] = static_cast<uint64_t>(p.ModuloInt(static_cast<int64_t>(primes[i])).AsInt64());
    // Walks k through at most 2^24 steps before drawing a fresh x. Each residue is reduced with a
    // single subtraction, which is enough because both r and qstep are below the prime. The inner
    // loop never breaks early, since every residue must advance at every k. Index 0 (the prime 2)
    // is not checked because all candidates are odd. Example with prime 3: a residue of 1 and a
    // qstep of 2 give 1 and then 3 → 0, so k = 1 is rejected.
    for (int64_t k = 0; k < (int64_t(1) << 24); ++k) {
      bool passes = true;
      for (size_t i = 0; i < primes.size(); ++i) {
        uint64_t r = rem[i];
        if (r >= primes[i])
          r -= primes[i];
        if (i >= 1 && r == 0)
          passes = false;
        rem[i] = r + qstep[i];
      }
      if (!passes)
        continue;
      TBigInteger candidate = p.Add(twoQ.MultiplyInt(k));
      // Adding 2Qk can push a candidate past L bits, so the length is checked before the primality
      // test.
      if (candidate.BitCount() <= L && candidate.IsProbablePrime(50)) {
        P = std::move(candidate);
        return;
      }
    }
  }
}

// Returns g = h^((P - 1) / Q) mod P for a random h, drawing again while g is 0 or 1. The result is
// zero when Q does not divide P - 1, or when g^Q mod P is not 1.
TBigInteger TScKey::GenerateDSAGenerator(const TBigInteger &Q, const TBigInteger &P, IScRandom *Random) {
  if (!Random)
    Random = KeyMaterialRandom();
  const TBigInteger pm1 = P.SubtractInt(1);
  if (!pm1.Modulo(Q).IsZero())
    return TBigInteger::CreateFromInt64(0);
  const TBigInteger e = pm1.Divide(Q);
  TBigInteger g;
  do {
    TBigInteger h;
    h.CreateRandom(P.BitCount(), Random);
    h = h.Modulo(P);
    g = h.ModPow(e, P);
  } while (g.BitCount() < 2);
  if (g.ModPow(Q, P).IsOne())
    return g;
  return TBigInteger::CreateFromInt64(0);
}

void TScKey::GenerateDSAKey(int32_t BitCount) {
  IScRandom *random = KeyMaterialRandom();
  TBigInteger p, q;
  GenerateDSAPrimes(BitCount, 160, random, p, q);
  TBigInteger g = GenerateDSAGenerator(q, p, random);
  const TBigInteger qm1 = q.SubtractInt(1);
  TBigInteger x;
  do {
    x.CreateRandom(q.BitCount(), random);
  } while (!(x.BitCount() >= 2 && x.LessThan(qm1)));
  FDSAData.X = std::make_unique<TBigInteger>(std::move(x));
  FDSAData.G = std::make_unique<TBigInteger>(std::move(g));
  FDSAData.P = std::make_unique<TBigInteger>(std::move(p));
  FDSAData.Q = std::make_unique<TBigInteger>(std::move(q));
  CalcDSAPublicKey();
  SetLoaded(aaDSA);
}

void TScKey::CalcDSAPublicKey() {
  if (!FDSAData.G || !FDSAData.X || !FDSAData.P)
    RaiseBrokenKey();
  // X lives below Q: the exponentiation always runs over Q's length, whatever X's own length.
  const int32_t bits = (FDSAData.Q ? FDSAData.Q : FDSAData.P)->BitCount();
  FDSAData.Y = std::make_unique<TBigInteger>(FDSAData.G->ModPowSecret(*FDSAData.X, *FDSAData.P, bits));
}

// Fails if a curve object is already present, so a caller has to free the key before generating
// into it again. If anything fails, the partly built EC data is freed and the exception is
// rethrown, leaving the key not ready. Kind is applied only to X25519 curve objects.
void TScKey::GenerateEC(TScECName ECName, IScRandom *Random, TScX25519PreHashType Kind) {
  {
    TScItemLock lock(*this);
    SetReady(false);
    if (FECData.ECCryptography)
      throw EAssertionFailed("TScKey.GenerateEC: curve object present");
    FECData.ECName = ECName;
    try {
      FECData.ECCryptography = CreateECCryptographyFor(ECName);
      if (auto *c25519 = dynamic_cast<TScECCryptographyX25519 *>(FECData.ECCryptography.get()))
        c25519->Kind = Kind;
      TScECData pair;
      FECData.ECCryptography->GenerateKeyPair(pair, Random);
      FECData.PublicPoint = std::move(pair.PublicPoint);
      FECData.PrivateKey = std::move(pair.PrivateKey);
    } catch (...) {
      FreeData();
      throw;
    }
    SetLoaded(aaEC);
  }
  SaveChanges();
}

// Works out which order of the primes InverseQ was computed for. If InverseQ equals P^-1 mod Q,
// then P and Q are swapped so that it equals Q^-1 mod P. A key that matches neither order is
// reported broken. DP and DQ are then recomputed from D for the order that was settled.
void TScKey::CheckRSAPrivateParameters() {
  TScRSAData &r = FRSAData;
  if (!r.D || !r.P || !r.Q || !r.InverseQ)
    RaiseBrokenKey();
  const TBigInteger one = TBigInteger::CreateFromInt64(1);
  if (r.P->BitCount() < 2 || r.Q->BitCount() < 2)
    RaiseBrokenKey();
  // ModInverse throws when there is no inverse; the lambda turns that throw into false, so the
  // code can go on to try the other order.
  auto inverse = [](const TBigInteger &a, const TBigInteger &m, TBigInteger &out) {
    try {
      out = a.ModInverse(m);
      return true;
    } catch (const EScError &) {
      return false;
    }
  };
  TBigInteger inv;
  if (inverse(*r.Q, *r.P, inv) && inv.Equals(*r.InverseQ)) {
    // P and Q are in order.
  } else if (inverse(*r.P, *r.Q, inv) && inv.Equals(*r.InverseQ)) {
    std::swap(r.P, r.Q);
  } else {
    RaiseBrokenKey();
  }
  r.DP = std::make_unique<TBigInteger>(r.D->Modulo(r.P->Subtract(one)));
  r.DQ = std::make_unique<TBigInteger>(r.D->Modulo(r.Q->Subtract(one)));
}

// --- queries ------------------------------------------------------------------------------------------

int32_t TScKey::GetKeySize() const {
  if (!Ready())
    return 0;
  switch (FAlgorithm) {
  case aaDSA:
    // Rounds the byte count up: a 2047-bit value gives (2047 + 7) / 8 = 256 bytes, and a 2049-bit
    // value gives 257.
    return (FDSAData.P->BitCount() + 7) / 8;
  case aaRSA:
    return (FRSAData.PublicModulus->BitCount() + 7) / 8;
  case aaEC:
    return FECData.ECCryptography->Size;
  }
  RaiseInvalidAlgorithm("TScKey.GetKeySize", FAlgorithm);
}

int32_t TScKey::GetBitCount() const {
  if (!Ready())
    return 0;
  switch (FAlgorithm) {
  case aaDSA:
    return FDSAData.P->BitCount();
  case aaRSA:
    return FRSAData.PublicModulus->BitCount();
  case aaEC:
    return FECData.ECCryptography->GetBitCount();
  }
  RaiseInvalidAlgorithm("TScKey.GetBitCount", FAlgorithm);
}

bool TScKey::GetIsPrivate() const {
  if (!Ready())
    return false;
  switch (FAlgorithm) {
  case aaDSA:
    return FDSAData.X != nullptr;
  case aaRSA:
    if (!FRSAData.D)
      return false;
    // An RSA key counts as private only when D is present, and a present D without all five CRT
    // values is treated as a broken invariant.
    if (!FRSAData.P || !FRSAData.Q || !FRSAData.InverseQ || !FRSAData.DP || !FRSAData.DQ)
      throw EAssertionFailed("TScKey.GetIsPrivate: RSA private key without its CRT values");
    return true;
  case aaEC:
    return FECData.PrivateKey != nullptr;
  }
  RaiseInvalidAlgorithm("TScKey.GetIsPrivate", FAlgorithm);
}

void TScKey::SetSSHFormats(const TSSHFormats &Formats) {
  InstalledSSHFormats = Formats;
}

const TScKey::TSSHFormats &TScKey::SSHFormats() {
  return InstalledSSHFormats;
}

void TScKey::GetSSH2PublicKey(TBytes &Blob) {
  CheckReady();
  if (!InstalledSSHFormats.WriteSSH2PublicKey)
    throw EScError(seNotOverriddenMethod);
  TScItemLock lock(*this);
  Blob = InstalledSSHFormats.WriteSSH2PublicKey(*this);
}

void TScKey::SetSSH2PublicKey(const TBytes &Blob) {
  if (!InstalledSSHFormats.ReadSSH2PublicKey)
    throw EScError(seNotOverriddenMethod);
  {
    TScItemLock lock(*this);
    // The key is marked not ready before the reader fills it; the referrers are notified only
    // after the lock is released.
    SetReady(false);
    InstalledSSHFormats.ReadSSH2PublicKey(*this, Blob);
  }
  SaveChanges();
}

// The fingerprint is the chosen hash of the SSH2 public key blob, so it requires the writer hook
// to be installed.
void TScKey::GetFingerprint(TScHashAlgorithm HashAlgorithm, TBytes &Fingerprint) {
  TBytes blob;
  GetSSH2PublicKey(blob);
  Fingerprint = CipherFactory::CreateHash(HashAlgorithm)->ComputeHash(blob);
}

void TScKey::GetFingerprintString(TScHashAlgorithm HashAlgorithm, std::string &Fingerprint) {
  TBytes fp;
  GetFingerprint(HashAlgorithm, fp);
  Fingerprint = BytesToHexDelimited(fp, ":");
}

// --- equality -----------------------------------------------------------------------------------------

bool TScKey::IsEqual(const TScStorageItem *Item) const {
  const auto *other = dynamic_cast<const TScKey *>(Item);
  if (!other)
    return false;
  // The const_cast is needed only because CheckReady is not const; it is called on both keys
  // before any field is read.
  const_cast<TScKey *>(this)->CheckReady();
  const_cast<TScKey *>(other)->CheckReady();
  if (FAlgorithm != other->FAlgorithm)
    return false;
  // Private parts are compared only when both keys hold them, so a public key equals the private
  // key it was derived from.
  const bool priv = GetIsPrivate() && other->GetIsPrivate();
  switch (FAlgorithm) {
  case aaDSA:
    return IsEqualDSA(*other, priv);
  case aaRSA:
    return IsEqualRSA(*other, priv);
  case aaEC:
    return IsEqualEC(*other, priv);
  }
  return false;
}

bool TScKey::IsEqualDSA(const TScKey &Other, bool Private) const {
  const TScDSAData &a = FDSAData, &b = Other.FDSAData;
  if (!BigEquals(a.G, b.G) || !BigEquals(a.P, b.P) || !BigEquals(a.Q, b.Q) || !BigEquals(a.Y, b.Y))
    return false;
  return !Private || BigEquals(a.X, b.X);
}

bool TScKey::IsEqualRSA(const TScKey &Other, bool Private) const {
  const TScRSAData &a = FRSAData, &b = Other.FRSAData;
  if (!BigEquals(a.PublicExponent, b.PublicExponent) || !BigEquals(a.PublicModulus, b.PublicModulus))
    return false;
  if (!Private)
    return true;
  return BigEquals(a.D, b.D) && BigEquals(a.P, b.P) && BigEquals(a.Q, b.Q) &&
         BigEquals(a.InverseQ, b.InverseQ);
}

bool TScKey::IsEqualEC(const TScKey &Other, bool Private) const {
  const TScKeyECData &a = FECData, &b = Other.FECData;
  if (!a.ECCryptography || !b.ECCryptography || !a.PublicPoint || !b.PublicPoint)
    return false;
  if (!a.ECCryptography->IsEqual(b.ECCryptography.get()) || !a.PublicPoint->IsEqual(b.PublicPoint.get()))
    return false;
  if (!Private)
    return true;
  if (!a.PrivateKey || !b.PrivateKey || a.PrivateKey->ClassType() != b.PrivateKey->ClassType())
    return false;
  // The class types already matched above, so the static_cast names the same type as the
  // dynamic_cast; private key classes other than these two compare unequal.
  if (const auto *x = dynamic_cast<const TBigInteger *>(a.PrivateKey.get()))
    return x->Equals(*static_cast<const TBigInteger *>(b.PrivateKey.get()));
  if (const auto *x = dynamic_cast<const T32BytesField *>(a.PrivateKey.get()))
    return x->Equals32(*static_cast<const T32BytesField *>(b.PrivateKey.get()));
  return false;
}

// --- prime sieve --------------------------------------------------------------------------------------

TPrimeSieve::TPrimeSieve(int32_t Limit) {
  if (Limit < 4)
    Limit = 4;
  const int32_t words = (Limit - 3) / 64;
  const int32_t bits = words * 32;
  Table.assign(static_cast<size_t>(words), 0);
  // root = lround(sqrt(7968)) = 89 in that example, so primes up to 181 are sieved, well past the
  // square root of 15937 (about 126).
  const int32_t root = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(bits))));
  for (int32_t i = 0; i <= root && i < bits; ++i) {
    if (Table[static_cast<size_t>(i / 32)] & (1u << (i % 32)))
      continue;
    const int32_t p = 2 * i + 3;
    // Marking starts at index i + p, which is the index of 3p: for i = 0 and p = 3 it is index 3,
    // standing for 9. Each step of p in index is a step of 2p in value, so only odd multiples are
    // marked.
    for (int64_t j = static_cast<int64_t>(i) + p; j < bits; j += p)
      Table[static_cast<size_t>(j / 32)] |= 1u << (j % 32);
  }
}

int32_t TPrimeSieve::GetPrimeCount() const {
  // Starts at 2 and adds one for every clear bit, each of which is an odd value that was never
  // marked.
  int32_t count = 2;
  for (uint32_t w : Table)
    count += 32 - __builtin_popcount(w);
  return count;
}

int32_t TPrimeSieve::NextPrime(int32_t N) const {
  if (N < 2)
    return 2;
  if (N == 2)
    return 3;
  const int64_t bits = static_cast<int64_t>(Table.size()) * 32;
  // The search starts at the index just after N, for example N = 5 → index 2 → 7. N = 4 starts at
  // index 1 → 5, so even values of N also work. Running past the table returns 0.
  for (int64_t i = (N - 3) / 2 + 1; i < bits; ++i)
    if (!(Table[static_cast<size_t>(i / 32)] & (1u << (i % 32))))
      return static_cast<int32_t>(2 * i + 3);
  return 0;
}

} // namespace bigcommerce
