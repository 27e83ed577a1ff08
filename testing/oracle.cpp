// Child-process helpers behind the test oracles.
#include "testing/oracle.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace bigcommerce::testing {

// The input goes through a temporary file because popen opens only one direction, here the
// command's output. Only standard output is captured. The file is unlinked on every path after it
// is created, and empty input leaves it empty.
std::string RunCommand(const std::string &command, const std::string &input) {
  char inName[] = "/tmp/bc_oracle_in_XXXXXX";
  int fd = mkstemp(inName);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  bool written = input.empty() || write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(fd);
  if (!written) {
    unlink(inName);
    throw std::runtime_error("cannot write the oracle's input");
  }
  std::string cmd = command + " < " + inName;
  FILE *pipe = popen(cmd.c_str(), "r");
  if (!pipe) {
    unlink(inName);
    throw std::runtime_error("cannot start: " + command);
  }
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int rc = pclose(pipe);
  unlink(inName);
  // pclose is nonzero for a non-zero exit status and also for abnormal termination.
  if (rc != 0) throw std::runtime_error("command failed: " + command + "\n" + out);
  return out;
}

std::string RunPython(const std::string &script, const std::string &args) {
  // The "-" argument makes Python read its program from standard input, which RunCommand fills
  // with the script.
  return RunCommand(std::string(BC_PYTHON) + " - " + args, script);
}

// getline drops each '\n' but keeps a '\r', and a last line without a line end is still included.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> SplitFields(const std::string &line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string f;
  while (in >> f) fields.push_back(f);
  return fields;
}

std::string ReadFileBytes(const std::filesystem::path &path) {
  // Binary mode keeps the bytes unchanged, with no line-end translation.
  std::ifstream f(path, std::ios::binary);
  if (!f)
    throw std::runtime_error("cannot open " + path.string());
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

} // namespace bigcommerce::testing
