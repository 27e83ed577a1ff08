// Runs a Python script with the interpreter the build found and returns its standard output, so tests
// can compare against the Python standard library as an independent reference.
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace rtltest {

inline std::string RunPython(const std::string &script) {
  char path[] = "/tmp/rtl_oracle_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  {
    std::ofstream f(path);
    f << script;
  }
  std::string cmd = std::string(BC_PYTHON) + " " + path;
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  unlink(path);
  return out;
}

inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) r.push_back(line);
  return r;
}

} // namespace rtltest
