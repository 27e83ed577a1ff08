// A Python peer for the transport tests: a script started in the background that prints one line
// (usually the port it listens on) before it serves; the test reads that line, talks to the peer and
// collects what the script prints at the end. The peer is killed if it outlives its test.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bigcommerce::testing {

class PythonPeer {
public:
  // Runs `script` with `args` (already quoted) and waits for its first output line.
  explicit PythonPeer(const std::string &script, const std::string &args = "");
  ~PythonPeer();
  PythonPeer(const PythonPeer &) = delete;
  PythonPeer &operator=(const PythonPeer &) = delete;

  const std::string &FirstLine() const { return first_; }
  int Port() const { return std::stoi(first_); }
  // Waits (at most timeoutMs) for the script to end; returns what it printed after the first line.
  std::string Finish(int timeoutMs = 10000);
  int ExitCode() const { return exitCode_; }

private:
  std::string ReadLine(int timeoutMs);
  pid_t pid_ = -1;
  int out_ = -1;
  std::string first_, pending_;
  int exitCode_ = -1;
};

// A new port on 127.0.0.1 that nothing listens on (bound, then released).
int UnusedPort();

// A program started for one test (a proxy server): its output goes to a log file, and it is killed and
// reaped when the object goes.
class Daemon {
public:
  Daemon(const std::vector<std::string> &argv, const std::string &logFile);
  ~Daemon();
  Daemon(const Daemon &) = delete;
  Daemon &operator=(const Daemon &) = delete;
  // Waits until something accepts connections on 127.0.0.1:port; false after timeoutMs.
  static bool WaitForPort(int port, int timeoutMs);
  // False once the program has ended.
  bool Running();
  // True when the program (or a child of it) holds a socket listening on TCP port `port`.
  bool Listens(int port) const;

private:
  pid_t pid_ = -1;
};

// Starts a daemon with start(port) on a free loopback port and waits until that daemon itself listens
// there. A daemon that ends (its port was taken in the meantime) or does not listen in time is tried
// again on another port. firstPort, when not 0, is the port tried first. On success port holds the
// daemon's port; otherwise error holds what went wrong (the last daemon's log, through logText).
std::unique_ptr<Daemon> StartOnFreePort(const std::function<std::unique_ptr<Daemon>(int port)> &start,
                                        const std::function<std::string()> &logText, int firstPort, int &port,
                                        std::string &error);

// A fresh directory under the temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string &Path() const { return path_; }
  std::string Write(const std::string &name, const std::string &content) const;

private:
  std::string path_;
};

// tinyproxy on a free loopback port with Basic credentials bcuser / secret-pw, ended with the object.
// startError is empty when the proxy runs; otherwise it holds the proxy's log.
struct Tinyproxy {
  // firstPort: the port tried first (0: a free one).
  explicit Tinyproxy(int firstPort = 0);
  TempDir dir;
  int port = 0;
  std::unique_ptr<Daemon> daemon;
  std::string startError;
};

} // namespace bigcommerce::testing
