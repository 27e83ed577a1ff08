// Runs a short Python script with the build's interpreter and answers its standard output, so tests
// can check results against Python's standard library.
#pragma once
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

inline std::string RunPython(const std::string &script) {
  char path[] = "/tmp/datamodel_oracle_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::ofstream(path) << script;
  std::string out;
  if (FILE *p = popen((std::string(BC_PYTHON) + " " + path).c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  unlink(path);
  return out;
}
