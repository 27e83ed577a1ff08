// Storages: the file storage against the openssl command line (keys, certificates and CRLs we store,
// and files openssl made copied into the folder), hostile item names, failed saves and password
// changes, the user record read and written by a small Python reader, the memory storage, the keychain
// stand-in, and threads moving items between lists.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "certs/file_storage.h"
#include "certs/keychain_storage.h"
#include "certs/sc_user.h"
#include "certs/storage.h"
#include "certs/tests/certs_test_util.h"
#include "crypto/random_generator.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<TScKey> LoadKey(const std::string &File, const std::string &Name) {
  auto k = std::make_shared<TScKey>();
  k->ImportFromFile(DataFile(File), "");
  k->SetItemName(Name);
  return k;
}

std::unique_ptr<TScFileStorage> Storage(const std::string &Folder, const std::string &Password) {
  auto s = std::make_unique<TScFileStorage>();
  s->SetPath(Folder);
  s->Password = Password;
  return s;
}

std::vector<std::string> Sorted(std::vector<std::string> V) {
  std::sort(V.begin(), V.end());
  return V;
}

std::vector<std::string> FolderFiles(const std::string &Dir) {
  std::vector<std::string> r;
  for (auto &e : fs::directory_iterator(Dir))
    r.push_back(e.path().filename().string());
  return Sorted(r);
}

const std::string LeafPub = "pkcs12/leaf.key";

// What loading the library does for these tests: the generator of salts and IVs, the key reader's
// fall-back to the stored record.
class TStorageEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (!ScRandomGenerator)
      StartRandomGenerators();
    InstallStoredKeyDecoder();
  }
};
const auto *const Env = ::testing::AddGlobalTestEnvironment(new TStorageEnvironment);

} // namespace

TEST(FileStorage, StoredItemsOpenWithOpensslAndOpensslFilesLoad) {
  TTempDir t;
  auto s = Storage(t.Folder, "pw");
  s->GetKeys()->Add(LoadKey(LeafPub, "k1"), true);
  auto cert = std::make_shared<TScCertificate>();
  cert->ImportFromFile(DataFile("chain/leaf.pem"));
  cert->SetItemName("c1");
  s->GetCertificates()->Add(cert, true);
  auto crl = LoadCRL("chain/root.crl.pem");
  crl->SetItemName("r1");
  s->GetCRLs()->Add(crl, true);

  EXPECT_EQ(Openssl("pkey -in " + t.Folder + "/k1.key -passin pass:pw -pubout"),
            Openssl("pkey -in " + DataFile(LeafPub) + " -pubout"));
  EXPECT_EQ(Openssl("x509 -in " + t.Folder + "/c1.crt -noout -fingerprint -sha256"),
            Openssl("x509 -in " + DataFile("chain/leaf.pem") + " -noout -fingerprint -sha256"));
  EXPECT_EQ(Openssl("crl -in " + t.Folder + "/r1.crl -noout -hash -lastupdate"),
            Openssl("crl -in " + DataFile("chain/root.crl.pem") + " -noout -hash -lastupdate"));
  EXPECT_NE(Openssl("pkey -in " + t.Folder + "/k1.key -passin pass:wrong -noout 2>/dev/null; echo rc=$?").find("rc=1"),
            std::string::npos);

  // Files openssl made, copied into the folder, are listed and load.
  Openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + t.Folder + "/gen.key");
  Openssl("req -x509 -new -key " + t.Folder + "/gen.key -subj /CN=copied -days 30 -out " + t.Folder + "/req.crt");
  auto again = Storage(t.Folder, "pw");
  std::vector<std::string> names;
  again->GetKeys()->GetKeyNames(names);
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"gen", "k1"}));
  again->GetCertificates()->GetCertificateNames(names);
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"c1", "req"}));
  EXPECT_TRUE(again->GetKeys()->KeyByName("gen")->GetIsPrivate());
  EXPECT_TRUE(again->GetKeys()->KeyByName("k1")->IsEqual(LoadKey(LeafPub, "x").get()));
  EXPECT_EQ(again->GetCertificates()->CertificateByName("req")->GetSubject(), "copied");
  EXPECT_TRUE(again->GetCertificates()
                  ->CertificateByName("req")
                  ->GetKey()
                  ->IsEqual(again->GetKeys()->KeyByName("gen")));
  EXPECT_EQ(again->GetCRLs()->CRLByName("r1")->GetRawData().Length(), crl->GetRawData().Length());

  // Renaming moves the file; a rename onto an existing file fails and keeps both.
  again->GetKeys()->KeyByName("gen")->SetItemName("gen2");
  EXPECT_TRUE(fs::exists(t.Folder + "/gen2.key"));
  EXPECT_FALSE(fs::exists(t.Folder + "/gen.key"));
  fs::copy_file(t.Folder + "/k1.key", t.Folder + "/taken.key");
  EXPECT_EQ(ErrorOf([&] { again->GetKeys()->KeyByName("k1")->SetItemName("taken"); }), seObjectAlreadyExists);
  EXPECT_TRUE(fs::exists(t.Folder + "/k1.key"));
  again->Invalidate(); // the lists are read from the folder again
  auto *k = again->GetKeys()->KeyByName("taken");
  again->GetKeys()->Remove(k);
  EXPECT_FALSE(fs::exists(t.Folder + "/taken.key"));
  again->DeleteStorage();
  EXPECT_FALSE(fs::exists(t.Folder));
  EXPECT_EQ(again->GetKeys()->Count(), 0);
}

TEST(FileStorage, HostileNamesAreRefused) {
  TTempDir t;
  auto s = Storage(t.Folder, "pw");
  s->GetKeys()->Add(LoadKey(LeafPub, "plain name.v1"), true);
  const std::vector<std::string> before = FolderFiles(t.Path);
  struct TCase {
    std::string Name;
    int Code;
  };
  const TCase cases[] = {{"../x", seInvalidInputArg}, {"a/b", seInvalidInputArg},
                         {"..", seInvalidInputArg},   {".", seInvalidInputArg},
                         {std::string("a\0b", 3), seInvalidInputArg}, {"", seObjNameMissing}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ErrorOf([&] { s->GetKeys()->Add(LoadKey(LeafPub, c.Name), true); }), c.Code);
    EXPECT_EQ(ErrorOf([&] { s->GetKeys()->KeyByName("plain name.v1")->SetItemName(c.Name); }),
              c.Name.empty() ? seObjNameMissing : c.Code);
  }
  EXPECT_EQ(FolderFiles(t.Path), before);
  EXPECT_EQ(FolderFiles(t.Folder), (std::vector<std::string>{"plain name.v1.key"}));
}

TEST(FileStorage, FailedSaveKeepsTheOldFile) {
  TTempDir t;
  auto s = Storage(t.Folder, "pw");
  s->GetKeys()->Add(LoadKey(LeafPub, "k1"), true);
  const std::string before = Openssl("pkey -in " + t.Folder + "/k1.key -passin pass:pw -pubout");
  TScKey other;
  other.ImportFromFile(DataFile("chain/root.key"), "");
  // Writes beyond 64 bytes fail (EFBIG) while the limit holds.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool failed = false;
  try {
    s->GetKeys()->KeyByName("k1")->Assign(&other);
  } catch (const Exception &) {
    failed = true;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(failed);
  EXPECT_EQ(Openssl("pkey -in " + t.Folder + "/k1.key -passin pass:pw -pubout"), before);
  EXPECT_EQ(FolderFiles(t.Folder), (std::vector<std::string>{"k1.key"}));
}

TEST(FileStorage, ChangePasswordIsAllOrNothing) {
  TTempDir t;
  auto s = Storage(t.Folder, "old");
  s->GetKeys()->Add(LoadKey(LeafPub, "k1"), true);
  s->GetKeys()->Add(LoadKey("chain/root.key", "k2"), true);
  auto u = std::make_shared<TScUser>();
  u->SetItemName("u1");
  u->SetPassword("login");
  u->SetAuthentications(1 << uaPassword);
  s->GetUsers()->Add(u, true);
  {
    std::ofstream broken(t.Folder + "/k3.key");
    broken << "QLE2 this is no record\n";
  }
  EXPECT_NE(ErrorOf([&] { s->ChangePassword("new"); }), -1);
  EXPECT_EQ(s->Password, "old");
  for (const char *k : {"k1", "k2"})
    EXPECT_NE(Openssl(std::string("pkey -noout -passin pass:old -in ") + t.Folder + "/" + k + ".key; echo rc=$?")
                  .find("rc=0"),
              std::string::npos);
  auto check = [&](const std::string &Password) {
    auto r = Storage(t.Folder, Password);
    TScSSHClientInfo info;
    info.String2 = "u1";
    bool accept = true;
    r->CheckUserPass(&info, "login", accept);
    return accept;
  };
  EXPECT_TRUE(check("old"));
  fs::remove(t.Folder + "/k3.key");
  s->ChangePassword("new");
  EXPECT_EQ(s->Password, "new");
  EXPECT_NE(Openssl("pkey -noout -passin pass:new -in " + t.Folder + "/k2.key; echo rc=$?").find("rc=0"),
            std::string::npos);
  EXPECT_TRUE(check("new"));
  EXPECT_FALSE(check("old"));
  EXPECT_EQ(FolderFiles(t.Folder), (std::vector<std::string>{"k1.key", "k2.key", "u1.usr"}));
}

// A password change whose switch-over fails part-way (the second file cannot be replaced) puts back the
// file already replaced: every key still opens in openssl with the old password, the user still logs
// in, and no temporary or backup file is left.
TEST(FileStorage, ChangePasswordSwitchFailingPartWayChangesNothing) {
  class TFailingStorage : public TScFileStorage {
  public:
    int Replaced = 0;

  protected:
    void ReplaceStoredFile(const std::string &Temporary, const std::string &Target) override {
      if (Replaced == 1)
        throw EScError(seInvalidInputArg, "replacing failed");
      TScFileStorage::ReplaceStoredFile(Temporary, Target);
      ++Replaced;
    }
  };
  TTempDir t;
  TFailingStorage s;
  s.SetPath(t.Folder);
  s.Password = "old";
  s.GetKeys()->Add(LoadKey(LeafPub, "k1"), true);
  s.GetKeys()->Add(LoadKey("chain/root.key", "k2"), true);
  auto u = std::make_shared<TScUser>();
  u->SetItemName("u1");
  u->SetPassword("login");
  u->SetAuthentications(1 << uaPassword);
  s.GetUsers()->Add(u, true);
  const std::vector<std::string> before = FolderFiles(t.Folder);
  EXPECT_EQ(ErrorOf([&] { s.ChangePassword("new"); }), seInvalidInputArg);
  EXPECT_EQ(s.Replaced, 1);
  EXPECT_EQ(s.Password, "old");
  EXPECT_EQ(FolderFiles(t.Folder), before);
  for (const char *k : {"k1", "k2"})
    EXPECT_NE(Openssl(std::string("pkey -noout -passin pass:old -in ") + t.Folder + "/" + k + ".key; echo rc=$?")
                  .find("rc=0"),
              std::string::npos)
        << k;
  auto r = Storage(t.Folder, "old");
  TScSSHClientInfo info;
  info.String2 = "u1";
  bool accept = true;
  r->CheckUserPass(&info, "login", accept);
  EXPECT_TRUE(accept);
}

// Every name the folder can hold (up to 255 bytes with the extension) is saved, by adding an item under
// it and by renaming one to it; a storage over the folder reads the items back.
TEST(FileStorage, LongestNamesSave) {
  TTempDir t;
  auto s = Storage(t.Folder, "pw");
  for (size_t length : {244u, 245u, 248u, 251u}) {
    SCOPED_TRACE(length);
    const std::string added(length, 'a'), renamed(length, 'r');
    s->GetKeys()->Add(LoadKey(LeafPub, added), true);
    auto k = LoadKey(LeafPub, "short");
    s->GetKeys()->Add(k, true);
    k->SetItemName(renamed);
    k->Assign(LoadKey("chain/root.key", "").get()); // saved again under the long name
    auto r = Storage(t.Folder, "pw");
    ASSERT_NE(r->GetKeys()->FindKey(added), nullptr);
    ASSERT_NE(r->GetKeys()->FindKey(renamed), nullptr);
    EXPECT_TRUE(r->GetKeys()->FindKey(renamed)->IsEqual(LoadKey("chain/root.key", "").get()));
    s->GetKeys()->Remove(s->GetKeys()->FindKey(added));
    s->GetKeys()->Remove(k.get());
  }
  EXPECT_TRUE(FolderFiles(t.Folder).empty());
}

// The user record: ours read by a short Python reader (3DES-CBC under SHA-1 of the password with four
// zero bytes, zero IV, the last partial block XORed with the encrypted previous block), Python's read
// by us (lower-case tag names, a version-1 plain record).
TEST(UserRecord, PythonReaderAndWriter) {
  TTempDir t;
  auto enc = Storage(t.Folder, "storepw");
  auto u = std::make_shared<TScUser>();
  u->SetItemName("alice");
  u->SetAuthentications((1 << uaPassword) | (1 << uaPublicKey));
  u->SetPassword("pw1");
  u->SetExtData("extra");
  u->SetSSHChannelPermissions(5);
  u->SetKey(LoadKey("pkcs12/leaf.key", "").get());
  enc->GetUsers()->Add(u, true);
  auto plain = Storage(t.Path + "/plain", "");
  auto u2 = std::make_shared<TScUser>();
  u2->SetItemName("alice");
  u2->AssignData(u.get());
  plain->GetUsers()->Add(u2, true);

  const std::string reader = R"PY(
import base64, hashlib, struct, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

def key_of(pw):
    return hashlib.sha1(pw.encode()).digest() + b"\0" * 4

def crypt(data, pw, decrypt):
    key = key_of(pw)
    whole = len(data) // 8 * 8
    out = b""
    if whole:
        c = Cipher(algorithms.TripleDES(key), modes.CBC(b"\0" * 8))
        out = (c.decryptor() if decrypt else c.encryptor()).update(data[:whole])
    chain = (data if decrypt else out)[whole - 8:whole] if whole else b"\0" * 8
    ks = Cipher(algorithms.TripleDES(key), modes.ECB()).encryptor().update(chain)
    return out + bytes(a ^ b for a, b in zip(data[whole:], ks))

def read(path, pw):
    text = open(path, "rb").read()
    lines = text.split(b"\n")
    assert text.endswith(b"\n") and all(len(l) == 64 for l in lines[:-2]), "layout"
    magic, body = text[:4].decode(), base64.b64decode(b"".join(text[4:].split()))
    payload, digest = body[:-20], body[-20:]
    if magic[2] == "E":
        payload = crypt(payload, pw, True)
    assert hashlib.sha1(payload).digest() == digest, "digest"
    p = [0]
    def take(n):
        v = payload[p[0]:p[0] + n]; p[0] += n; return v
    def u32(): return struct.unpack(">I", take(4))[0]
    def s(): return take(u32()).decode()
    ver = take(1)[0]; name = s(); pk, pwd, os_ = take(1)[0], take(1)[0], take(1)[0]
    oslogon, session, password, hsh = s(), s(), s(), s()
    haskey = take(1)[0]
    key = take(u32()) if haskey else b""
    tags = {}
    while p[0] < len(payload):
        tag = s()
        tags[tag] = u32() if tag == "SSHPERMS" else s()
    print(magic, ver, name, pk, pwd, os_, repr(password), hsh, haskey, key[:2].hex(), tags["SSHPERMS"], tags["EXTDATA"])

def s_(b): return struct.pack(">I", len(b)) + b
def write(path, magic, pw, record):
    if magic[3] == "2":
        digest = hashlib.sha1(record).digest()
        payload = crypt(record, pw, False) if magic[2] == "E" else record
    else:
        payload = crypt(record, pw, False) if magic[2] == "E" else record
        digest = hashlib.sha1(payload).digest()
    b = magic.encode() + base64.b64encode(payload + digest)
    open(path, "wb").write(b"\r\n".join(b[i:i + 64] for i in range(0, len(b), 64)) + b"\r\n")

folder, plain = sys.argv[1], sys.argv[2]
read(folder + "/alice.usr", "storepw")
read(plain + "/alice.usr", "")
bob = (bytes([4]) + s_(b"bob") + bytes([0, 1, 0]) + s_(b"") + s_(b"sess") + s_(b"pw2") +
       s_(hashlib.sha1(b"pw2").hexdigest().encode()) + bytes([0]) + s_(b"sshperms") + struct.pack(">I", 2) +
       s_(b"extdata") + s_(b"y"))
write(folder + "/bob.usr", "QLE2", "storepw", bob)
carol = bytes([1]) + s_(b"carol") + bytes([0, 1, 0]) + s_(b"pw3") + bytes([0])
write(folder + "/carol.usr", "QLE1", "storepw", carol)
)PY";
  const auto lines =
      bigcommerce::testing::Lines(bigcommerce::testing::RunPython(reader, "'" + t.Folder + "' '" + t.Path + "/plain'"));
  ASSERT_EQ(lines.size(), 2u);
  const std::string hash = TScUser::HashPassword("pw1");
  EXPECT_EQ(lines[0], "QLE2 4 alice 1 1 0 'pw1' " + hash + " 1 0101 5 extra");
  // Without a storage password the clear password stays out of the record.
  EXPECT_EQ(lines[1], "QLP2 4 alice 1 1 0 '' " + hash + " 1 0101 5 extra");

  auto r = Storage(t.Folder, "storepw");
  auto *bob = r->GetUsers()->UserByName("bob");
  EXPECT_EQ(bob->SSHChannelPermissions(), 2);
  EXPECT_EQ(bob->ExtData(), "y");
  EXPECT_EQ(bob->SessionText(), "sess");
  auto *carol = r->GetUsers()->UserByName("carol");
  EXPECT_EQ(carol->PasswordHash(), TScUser::HashPassword("pw3"));
  EXPECT_EQ(carol->SSHChannelPermissions(), AllChannelPermissions);
  auto *alice = r->GetUsers()->UserByName("alice");
  EXPECT_TRUE(alice->Key()->IsEqual(LoadKey("pkcs12/leaf.key", "").get()));
  struct TCase {
    const char *User, *Password;
    bool Accept;
  } cases[] = {{"alice", "pw1", true}, {"alice", "PW1", false}, {"bob", "pw2", true},
               {"carol", "pw3", true}, {"carol", "", false},    {"nobody", "pw1", false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.User);
    TScSSHClientInfo info;
    info.String2 = c.User;
    bool accept = true;
    r->CheckUserPass(&info, c.Password, accept);
    EXPECT_EQ(accept, c.Accept);
  }
  // The plain record holds only the hash, which still accepts the password.
  auto p = Storage(t.Path + "/plain", "");
  TScSSHClientInfo info;
  info.String2 = "alice";
  bool accept = true;
  p->CheckUserPass(&info, "pw1", accept);
  EXPECT_TRUE(accept);
  EXPECT_EQ(p->GetUsers()->UserByName("alice")->Password(), "");
  // An encrypted record read without the password, and a stream cipher for writing, are refused.
  EXPECT_EQ(ErrorOf([&] { Storage(t.Folder, "")->GetUsers()->UserByName("alice"); }), seWrongDataFormat);
  auto ctr = Storage(t.Path + "/ctr", "pw");
  ctr->Algorithm = saAES256_ctr;
  auto v = std::make_shared<TScUser>();
  v->SetItemName("v");
  EXPECT_EQ(ErrorOf([&] { ctr->GetUsers()->Add(v, true); }), seCipherNotSupported);
}

TEST(MemoryStorage, KeepsItemsAcrossReadOnlyChanges) {
  TScMemoryStorage s;
  s.GetKeys()->Add(LoadKey(LeafPub, "k1"), true);
  s.SetReadOnly(true);
  EXPECT_EQ(s.GetKeys()->Count(), 1);
  EXPECT_EQ(ErrorOf([&] { s.GetKeys()->Add(LoadKey(LeafPub, "k2"), true); }), seChangingReadOnlyStorage);
  s.SetReadOnly(false);
  s.Invalidate();
  EXPECT_TRUE(s.GetKeys()->KeyByName("k1")->GetIsPrivate());
  // Certificates of a file take the file's stem as prefix.
  s.ImportCertificatesFromFile(DataFile("pkcs12/ca.pem"), "");
  std::vector<std::string> names;
  s.GetCertificates()->GetCertificateNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"ca_0", "ca_1"}));
  // Key logins: only the user's own key, and only with public-key authentication allowed.
  auto u = std::make_shared<TScUser>();
  u->SetItemName("k");
  EXPECT_EQ(ErrorOf([&] { u->SetKey(LoadKey(LeafPub, "").get()); }), seKeyAuthNotSupported);
  u->SetAuthentications(1 << uaPublicKey);
  u->SetKey(LoadKey(LeafPub, "").get());
  s.GetUsers()->Add(u, true);
  struct TCase {
    const char *File;
    bool Accept;
  } cases[] = {{"pkcs12/leaf.key", true}, {"chain/root.key", false}};
  for (const TCase &c : cases) {
    TScSSHClientInfo info;
    info.String2 = "k";
    bool accept = true;
    s.CheckUserKey(&info, LoadKey(c.File, "").get(), accept);
    EXPECT_EQ(accept, c.Accept) << c.File;
  }
  u->SetAuthentications(0);
  EXPECT_EQ(u->Key(), nullptr);
}

TEST(Keychain, SystemRootsAndFolderKeychain) {
  const std::string bundle = TScCryptoAPIStorage::SystemBundlePath();
  ASSERT_TRUE(fs::exists(bundle)) << bundle;
  auto roots = SystemRootStorage();
  TScCertificateList *list = roots->GetCertificates();
  const int expected = std::stoi(bigcommerce::testing::RunCommand("grep -c BEGIN " + bundle));
  EXPECT_EQ(list->Count(), expected);
  TScCertificate *some = list->GetCertificate(expected / 2);
  EXPECT_EQ(list->FindCertificateBySubject(some->GetSubjectName())->GetRawData().Length(),
            some->GetRawData().Length());
  EXPECT_EQ(ErrorOf([&] { roots->GetKeys()->Add(LoadKey(LeafPub, "k"), true); }), seChangingReadOnlyStorage);
  EXPECT_EQ(ErrorOf([&] { roots->GetUsers(); }), seCryptoAPIStorageNotSupportUsers);
  EXPECT_EQ(ErrorOf([&] { roots->GetCRLs(); }), seCryptoAPIStorageNotSupportCRLs);

  TTempDir t;
  TScCryptoAPIStorage folder;
  folder.SetKeychainPath(t.Folder);
  folder.GetKeys()->Add(LoadKey(LeafPub, "my key"), true);
  auto cert = std::make_shared<TScCertificate>();
  cert->ImportFromFile(DataFile("pkcs12/leaf.pem"));
  cert->SetItemName("my cert");
  folder.GetCertificates()->Add(cert, true);
  folder.Invalidate();
  EXPECT_TRUE(folder.GetKeys()->KeyByName("my key")->IsEqual(LoadKey(LeafPub, "").get()));
  EXPECT_TRUE(folder.GetKeys()->KeyByName("my key")->GetIsPrivate());
  EXPECT_EQ(folder.GetCertificates()->CertificateByName("my cert")->GetSubject(), "p12 leaf");
  EXPECT_EQ(ErrorOf([&] { folder.GetKeys()->KeyByName("my key")->SetItemName("other"); }), seNotOverriddenMethod);
}

// SetRSAData makes any key the RSA key of the record (openssl prints the same public key); a record
// without modulus or exponent is refused and leaves the key as it was.
TEST(Keychain, SetRSADataCopiesTheRecord) {
  TTempDir t;
  auto source = LoadKey(LeafPub, "");
  auto target = LoadKey("pkcs12/ec.key", "");
  TScKeyUtils::SetRSAData(target.get(), source->RSAData());
  EXPECT_EQ(target->GetAlgorithm(), aaRSA);
  EXPECT_TRUE(target->Ready());
  EXPECT_TRUE(target->GetIsPrivate());
  EXPECT_TRUE(target->IsEqual(source.get()));
  const std::string file = t.Path + "/rsa.pem";
  target->ExportToFile(file, false, "", saAES256_cbc, kfPKCS8, "");
  EXPECT_EQ(Openssl("pkey -in " + file + " -pubout"), Openssl("pkey -in " + DataFile(LeafPub) + " -pubout"));
  // The key owns copies: freeing the source changes nothing.
  source.reset();
  TBytes sig;
  target->Sign(sig, BytesOf("data"), haSHA2_256);
  EXPECT_TRUE(target->Verify(BytesOf("data"), sig, haSHA2_256));

  auto ec = LoadKey("pkcs12/ec.key", "");
  TScRSAData partial;
  partial.PublicExponent = std::make_unique<TBigInteger>(TBigInteger::CreateFromInt64(65537));
  EXPECT_EQ(ErrorOf([&] { TScKeyUtils::SetRSAData(ec.get(), partial); }), seBrokenKey);
  EXPECT_EQ(ec->GetAlgorithm(), aaEC);
  EXPECT_TRUE(ec->Ready());
}

// Threads add, rename, detach, re-add and remove items of two lists, and move items between the lists in
// both directions at once, while others look items up; everything finishes (run under ThreadSanitizer
// with -DBC_TSAN=ON).
TEST(StorageThreads, AddRenameRemoveDetachFinish) {
  TScMemoryStorage a, b;
  TScKeyList *la = a.GetKeys(), *lb = b.GetKeys();
  auto proto = LoadKey("pkcs12/leaf.key", "");
  std::atomic<int> done{0};
  auto worker = [&](int Id) {
    for (int i = 0; i < 40; ++i) {
      std::shared_ptr<TScKey> k(static_cast<TScKey *>(proto->Clone().release()));
      const std::string name = "t" + std::to_string(Id) + "_" + std::to_string(i);
      k->SetItemName(name);
      TScKeyList *from = (i + Id) % 2 ? la : lb, *to = from == la ? lb : la;
      from->Add(k, true);
      k->SetItemName(name + "r");
      to->Add(k, true); // a copy stays in the first list
      to->Remove(k.get());
      k->SetStorageList(to);
      k->SetStorageList(nullptr); // the entry keeps the name without an object
      try {
        from->FindItem(name + "r");
        to->HasEqualItem(k.get()); // loading a detached entry of a memory storage fails
      } catch (const Exception &) {
      }
    }
    ++done;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back(worker, i);
  for (auto &th : threads)
    th.join();
  EXPECT_EQ(done.load(), 4);
  EXPECT_EQ(la->Count() + lb->Count(), 2 * 4 * 40);
}

// A login check in one thread while another invalidates the storage (Invalidate, a ReadOnly change, a
// new folder): every check finds the user, and a list pointer taken before stays usable and shows the
// new folder's items (run under AddressSanitizer with -DBC_ASAN=ON).
TEST(StorageThreads, UserChecksWhileInvalidating) {
  TTempDir a, b;
  for (const std::string *folder : {&a.Folder, &b.Folder}) {
    auto s = Storage(*folder, "pw");
    auto u = std::make_shared<TScUser>();
    u->SetItemName("u1");
    u->SetPassword("login");
    u->SetAuthentications(1 << uaPassword);
    s->GetUsers()->Add(u, true);
    if (folder == &b.Folder)
      s->GetKeys()->Add(LoadKey(LeafPub, "only_b"), true);
  }
  auto s = Storage(a.Folder, "pw");
  TScUserList *held = s->GetUsers();
  TScKeyList *heldKeys = s->GetKeys();
  EXPECT_EQ(heldKeys->Count(), 0);
  s->SetPath(b.Folder);
  EXPECT_EQ(s->GetKeys(), heldKeys);
  EXPECT_NE(heldKeys->FindKey("only_b"), nullptr);
  s->Invalidate();
  EXPECT_EQ(s->GetUsers(), held);
  EXPECT_EQ(held->Count(), 1);
  EXPECT_NE(held->FindUser("u1"), nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0}, refused{0};
  std::thread checker([&] {
    for (int i = 0; i < 400; ++i) {
      TScSSHClientInfo info;
      info.String2 = "u1";
      bool accept = true;
      s->CheckUserPass(&info, "login", accept);
      (accept ? accepted : refused)++;
      s->GetUsers()->FindUser("u1"); // may find nothing while an invalidation empties the list
    }
    stop = true;
  });
  std::thread invalidator([&] {
    for (int i = 0; !stop; ++i) {
      switch (i % 3) {
      case 0:
        s->Invalidate();
        break;
      case 1:
        s->SetReadOnly(!s->ReadOnly());
        break;
      default:
        s->SetPath(i % 2 ? a.Folder : b.Folder);
      }
    }
  });
  checker.join();
  invalidator.join();
  EXPECT_EQ(accepted.load(), 400);
  EXPECT_EQ(refused.load(), 0);
}
