// Runs a Python script with the build's interpreter and returns what it prints: the independent
// reference for tables of conversions.
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace bigcommerce::testing {

inline std::string RunPython(const std::string &script) {
  char path[] = "/tmp/bc_foundation_oracle_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0)
    throw std::runtime_error("mkstemp failed");
  close(fd);
  {
    std::ofstream f(path);
    f << script;
  }
  std::string cmd = std::string(BC_PYTHON) + " " + path;
  FILE *p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int rc = p ? pclose(p) : -1;
  unlink(path);
  if (rc != 0)
    throw std::runtime_error("python oracle failed: " + out);
  return out;
}

inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// Blank-separated fields of a line (empty fields are dropped).
inline std::vector<std::string> SplitFields(const std::string &line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string f;
  while (in >> f)
    fields.push_back(f);
  return fields;
}

} // namespace bigcommerce::testing
