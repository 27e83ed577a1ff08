// CRL download and caching against Python's http.server on 127.0.0.1: one GET for the first
// ObtainCRL, none for the second, another with Update; the "<40 hex>.crl" file in HOME/CRL; a refused
// connection gives csCRLNotFound; a body over the limit ends with its error.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "certs/crl_list.h"
#include "certs/tests/certs_test_util.h"
#include "rtl/system.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;

namespace {

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

bool CanConnect(int Port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(Port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Python's http.server on 127.0.0.1 serving a folder; its request log goes to a file. Stopped (by its
// own process id) when the object goes.
class THttpServer {
public:
  THttpServer(const std::string &Folder, const std::string &Log) : port_(FreePort()) {
    pid_ = fork();
    if (pid_ == 0) {
      FILE *f = freopen(Log.c_str(), "w", stderr);
      (void)f;
      const std::string port = std::to_string(port_);
      execl(BC_PYTHON, BC_PYTHON, "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
            Folder.c_str(), port.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && !CanConnect(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~THttpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int Port() const { return port_; }

private:
  int port_;
  pid_t pid_ = -1;
};

int CountGets(const std::string &Log, const std::string &Path) {
  const std::string text = StringOf(ReadAll(Log));
  int n = 0;
  for (size_t p = text.find("\"GET " + Path); p != std::string::npos; p = text.find("\"GET " + Path, p + 1))
    ++n;
  return n;
}

TScGeneralNames UrlNames(const std::string &Url) {
  TScGeneralNames n;
  auto g = std::make_unique<TScGeneralName>();
  g->Name = "URL";
  g->Value = Url;
  n.Add(std::move(g));
  return n;
}

// HOME set to a fresh folder for the process-wide CRL storage; restored afterwards.
class THomeFolder {
public:
  THomeFolder() {
    char tmpl[] = "/tmp/bc_certs_home_XXXXXX";
    dir_ = mkdtemp(tmpl);
    const char *old = getenv("HOME");
    old_ = old ? old : "";
    setenv("HOME", dir_.c_str(), 1);
    FreeProcessCRLStorage();
    CreateProcessCRLStorage();
  }
  ~THomeFolder() {
    setenv("HOME", old_.c_str(), 1);
    FreeProcessCRLStorage();
    CreateProcessCRLStorage();
    bigcommerce::testing::RunCommand("rm -rf '" + dir_ + "'");
  }
  const std::string &Dir() const { return dir_; }

private:
  std::string dir_, old_;
};

} // namespace

TEST(CRLDownload, FetchesOnceCachesTheFileAndUpdatesOnRequest) {
  THomeFolder home;
  const std::string served = home.Dir() + "/served";
  ASSERT_TRUE(ForceDirectories(served));
  bigcommerce::testing::RunCommand("cp '" + DataFile("chain/inter.crl.pem") + "' '" + served + "/inter.crl'");
  const std::string log = home.Dir() + "/server.log";
  THttpServer server(served, log);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/inter.crl";
  const TScGeneralNames names = UrlNames(url);
  EXPECT_EQ(ProcessCRLFolder(), home.Dir() + "/CRL");

  std::shared_ptr<TScCRL> crl;
  TScCRLList::ObtainCRL(nullptr, nullptr, true, nullptr, names, nullptr, false, crl);
  ASSERT_TRUE(crl);
  EXPECT_EQ(crl->GetIssuer(), "inter");
  const std::string file = home.Dir() + "/CRL/" + TScCRLList::GetCRLNameFromURL(url) + ".crl";
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(CountGets(log, "/inter.crl"), 1);

  // The second request is answered from the storage; the first CRL stays valid for its holder.
  std::shared_ptr<TScCRL> again;
  TScCRLList::ObtainCRL(nullptr, nullptr, true, nullptr, names, nullptr, false, again);
  ASSERT_TRUE(again);
  EXPECT_EQ(CountGets(log, "/inter.crl"), 1);

  // Update fetches again and replaces the stored copy; what callers hold is not freed.
  std::shared_ptr<TScCRL> fresh;
  TScCRLList::ObtainCRL(nullptr, nullptr, true, nullptr, names, nullptr, true, fresh);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(CountGets(log, "/inter.crl"), 2);
  EXPECT_EQ(again->GetIssuer(), "inter");
  EXPECT_TRUE(FileExists(file));

  // A new process-wide storage over the same folder finds the cached file without any request.
  FreeProcessCRLStorage();
  CreateProcessCRLStorage();
  std::shared_ptr<TScCRL> cached;
  TScCRLList::ObtainCRL(nullptr, nullptr, false, nullptr, names, nullptr, false, cached);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->IsEqual(crl.get()));
  EXPECT_EQ(CountGets(log, "/inter.crl"), 2);

  // A CRL over the download limit ends with the limit's error.
  const int64_t old = TScCRLList::MaxDownloadSize;
  TScCRLList::MaxDownloadSize = 100;
  try {
    TScCRLList::LoadCRLByHttp(url, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const EScError &e) {
    EXPECT_NE(e.Message.find("larger than the download limit of 100 bytes"), std::string::npos) << e.Message;
  }
  TScCRLList::MaxDownloadSize = old;
}

TEST(CRLDownload, RefusedConnectionGivesCRLNotFound) {
  THomeFolder home;
  const int port = FreePort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/none.crl";
  auto leaf = LoadCert("chain/leaf.pem");
  auto inter = LoadCert("chain/inter.pem");
  int calls = 0;
  TScObtainCRLEvent handler = [&](TObject *Sender, const TScGeneralNames &, bool Update,
                                  std::shared_ptr<TScCRL> &C) {
    ++calls;
    TScCRLList::ObtainCRL(Sender, nullptr, true, nullptr, UrlNames(url), nullptr, Update, C);
  };
  TScCertificateStatusSet s = 0;
  leaf->VerifyCertificate(handler, inter.get(), s);
  EXPECT_EQ(StatusSetText(s), "csCRLNotFound");
  EXPECT_EQ(calls, 1);
  // A distribution point with no http name goes straight to the next handler.
  int next = 0;
  std::shared_ptr<TScCRL> crl;
  TScCRLList::ObtainCRL(
      nullptr, nullptr, true, nullptr, UrlNames("ldap://x/y"),
      [&](TObject *, const TScGeneralNames &, bool, std::shared_ptr<TScCRL> &) { ++next; }, false, crl);
  EXPECT_EQ(next, 1);
  EXPECT_FALSE(crl);
}

TEST(CRLDownload, HomeFolderComesFromThePasswordDatabaseNeverTheRoot) {
  const char *old = getenv("HOME");
  const std::string saved = old ? old : "";
  unsetenv("HOME");
  const std::string home = CRLHomeFolder();
  setenv("HOME", "/", 1);
  EXPECT_EQ(CRLHomeFolder(), "");
  setenv("HOME", saved.c_str(), 1);
  const std::string expected = Trimmed(bigcommerce::testing::RunPython(
      "import pwd, os\nh = pwd.getpwuid(os.geteuid()).pw_dir.rstrip('/')\nprint(h if h else '')"));
  EXPECT_EQ(home, expected);
  EXPECT_NE(home + "/CRL", "/CRL");
}
