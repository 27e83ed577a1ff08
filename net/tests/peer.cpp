// Starting, reading and ending the Python peers of the transport tests.
#include "peer.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

// environ passes the test process's own environment unchanged to both kinds of spawned program.
extern char **environ;

namespace bigcommerce::testing {

// The child reads its stdin from the in pipe and writes its stdout to the out pipe. Python reads
// the whole script from stdin before running it. The constructor then blocks until the script
// prints its first line; if 15 seconds pass first, it throws.
PythonPeer::PythonPeer(const std::string &script, const std::string &args) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // The child must not hold the parent's ends of the pipes: a write end of in left open in the
  // child would keep python's stdin from ever reaching end of file.
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  // exec makes the shell replace itself with python, so pid_ is python's own pid and SIGKILL
  // reaches the script. -u unbuffers python's output so the first line arrives as soon as it is
  // printed, and - makes python read its program from stdin. args are pasted into shell text,
  // which is why they must arrive already quoted.
  std::string cmd = std::string("exec ") + BC_PYTHON + " -u - " + args;
  const char *argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
  int rc = posix_spawn(&pid_, "/bin/sh", &fa, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent keeps only the write end of in, until the script is sent, and the read end of out.
  close(in[0]);
  close(out[1]);
  out_ = out[0];
  if (rc != 0)
    throw std::runtime_error("cannot start python");
  ssize_t w = write(in[1], script.data(), script.size());
  (void)w;
  // Closing the write end gives python end of file on stdin, which ends the program text it reads.
  close(in[1]);
  first_ = ReadLine(15000);
}

// Kills and reaps any peer that Finish has not already reaped (Finish sets pid_ to -1), so no
// script outlives its test and no zombie is left.
PythonPeer::~PythonPeer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0)
    close(out_);
}

// A line already buffered in pending_ is served before the pipe is read, so text read past one
// newline is kept for the next call and for Finish. The deadline is fixed once, so timeoutMs
// bounds the whole wait across partial reads. The newline is stripped from the returned line.
std::string PythonPeer::ReadLine(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count());
    if (left <= 0)
      throw std::runtime_error("python peer did not answer in time");
    pollfd p{out_, POLLIN, 0};
    // A poll time-out or interruption loops back to the deadline check, which is what ends the
    // wait.
    if (poll(&p, 1, left) <= 0)
      continue;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    // End of file (or a read error) before a newline means the script is gone; whatever it did
    // print goes into the message.
    if (n <= 0)
      throw std::runtime_error("python peer ended early: " + pending_);
    pending_.append(buf, static_cast<size_t>(n));
  }
}

// Reads until end of file, a poll time-out or the deadline, then checks for up to 100 × 20 ms = 2
// s whether the process has exited. pending_ no longer holds the first line, which ReadLine took
// out. ExitCode stays -1 if the process died by a signal or was not reaped in time.
std::string PythonPeer::Finish(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count());
    if (left <= 0)
      break;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0)
      break;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0)
      break;
    pending_.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  for (int i = 0; i < 100 && pid_ > 0; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A reaped pid must not be killed or waited for again by the destructor.
      pid_ = -1;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    usleep(20000);
  }
  return pending_;
}

// Binding port 0 lets the kernel pick a free loopback port, which getsockname reports. The socket
// closes at once, so another process may take the port before the caller binds it; StartOnFreePort
// retries for that case.
int UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// stdin is /dev/null and stdout is appended to logFile, with stderr duplicated from it, so both
// streams land in one log. posix_spawnp looks argv[0] up on PATH. The char pointers point into
// argv's strings, which outlive the call.
Daemon::Daemon(const std::vector<std::string> &argv, const std::string &logFile) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  int rc = posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    throw std::runtime_error("cannot start " + argv[0]);
}

// Sends SIGTERM first and gives the program 50 × 10 ms = 0.5 s to exit, then sends SIGKILL and
// waits without a limit so no process is left behind.
Daemon::~Daemon() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_)
        return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Daemon::WaitForPort(int port, int timeoutMs) {
  // waited counts only the 20 ms sleeps, not the time each connect takes.
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    if (ok)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// tinyproxy listens before it has finished starting (it drops its privileges after binding), and a
// connection accepted in that window is reset: ready is when a request gets an answer.
static bool AnswersHttp(int port, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
      // Any first byte of a reply counts, even an error page, since only readiness matters; each
      // attempt waits up to 1 s for it. MSG_NOSIGNAL keeps a reset connection from raising SIGPIPE
      // in the test process.
      const char probe[] = "GET http://127.0.0.1:9/ HTTP/1.0\r\n\r\n";
      pollfd p{fd, POLLIN, 0};
      char c;
      answered = send(fd, probe, sizeof probe - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof probe - 1) &&
                 poll(&p, 1, 1000) == 1 && recv(fd, &c, 1, 0) == 1;
    }
    close(fd);
    if (answered)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Reaping here is how StartOnFreePort learns that a daemon died, for example because its port was
// taken. pid_ becomes -1 so later calls and the destructor leave that pid alone.
bool Daemon::Running() {
  if (pid_ <= 0)
    return false;
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

namespace {
// Inodes of the TCP sockets listening on port (IPv4 and IPv6).
std::set<std::string> ListeningInodes(int port) {
  std::set<std::string> inodes;
  char want[8];
  // Local addresses in these tables end in the port as four upper-case hex digits, so port 8080 is
  // matched as :1F90.
  std::snprintf(want, sizeof want, ":%04X", port);
  for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      // State 0A marks a listening socket. The inode is wrapped as socket:[inode], which is the
      // text the fd links under /proc read as.
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0)
        inodes.insert("socket:[" + inode + "]");
    }
  }
  return inodes;
}

// The command name in /proc/<pid>/stat sits in parentheses and may itself contain spaces or ')',
// so parsing starts after the last ')': first the state, then the parent pid. Returns -1 when no
// ')' is found.
pid_t ParentOf(const std::string &pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}
} // namespace

// Checks that the port is held by this daemon and not by some other process. Only pid_ and its
// direct children are searched, by matching the targets of their open fd links against the
// listening socket inodes. Directory errors go to ec.
bool Daemon::Listens(int port) const {
  if (pid_ <= 0)
    return false;
  std::set<std::string> inodes = ListeningInodes(port);
  if (inodes.empty())
    return false;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (std::stoi(pid) != pid_ && ParentOf(pid) != pid_)
      continue;
    for (const auto &fd : std::filesystem::directory_iterator(entry.path() / "fd", ec)) {
      std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
      if (!ec && inodes.count(target))
        return true;
    }
  }
  return false;
}

// firstPort is used only on the first of five attempts. Each daemon gets up to 5 s, in 20 ms
// steps, to show up in Listens. When it ends early or times out, error records its log, and the
// unique_ptr leaving scope kills it before the next port is tried. Returns nullptr after five
// failures.
std::unique_ptr<Daemon> StartOnFreePort(const std::function<std::unique_ptr<Daemon>(int port)> &start,
                                        const std::function<std::string()> &logText, int firstPort, int &port,
                                        std::string &error) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    port = attempt == 0 && firstPort ? firstPort : UnusedPort();
    std::unique_ptr<Daemon> daemon = start(port);
    for (int waited = 0; waited < 5000 && daemon->Running(); waited += 20) {
      if (daemon->Listens(port)) {
        error.clear();
        return daemon;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "did not start on port " + std::to_string(port) + ": " + logText();
  }
  return nullptr;
}

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in place and creates the directory for its owner only.
  std::string tmpl = (std::filesystem::temp_directory_path() / "bc-net-XXXXXX").string();
  if (!mkdtemp(tmpl.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  // 0755 lets a daemon that switches to another user, as tinyproxy is told to under root, still
  // reach the files written here.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string &name, const std::string &content) const {
  // Overwrites any file of that name and returns the full path, ready to be passed on a command
  // line.
  std::string file = path_ + "/" + name;
  std::ofstream(file) << content;
  return file;
}

Tinyproxy::Tinyproxy(int firstPort) {
  // Both lambdas capture this and use dir, which is already constructed because it is the first
  // member. They run only inside StartOnFreePort and in the checks below.
  auto start = [this](int p) {
    std::string conf = "Port " + std::to_string(p) +
                       "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nAllow 127.0.0.1\n"
                       "BasicAuth bcuser secret-pw\nLogLevel Critical\n";
    if (geteuid() == 0)
      conf += "User nobody\nGroup nogroup\n";
    std::string file = dir.Write("tinyproxy.conf", conf);
    // -d keeps tinyproxy in the foreground, so the spawned pid is the process that Running and
    // Listens watch.
    return std::make_unique<Daemon>(std::vector<std::string>{"tinyproxy", "-d", "-c", file},
                                    dir.Path() + "/tinyproxy.log");
  };
  auto log = [this] {
    std::ifstream in(dir.Path() + "/tinyproxy.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Listening is not enough (see AnswersHttp), so an answer check follows. Members are destroyed
  // in reverse order, so the daemon is killed before dir removes its files.
  daemon = StartOnFreePort(start, log, firstPort, port, startError);
  if (!daemon)
    startError = "tinyproxy " + startError;
  else if (!AnswersHttp(port, 5000))
    startError = "tinyproxy listens but does not answer: " + log();
}

} // namespace bigcommerce::testing
