// Runs a Python snippet with the test interpreter and answers what it printed, for checks against
// Python's standard library.
#pragma once
#include <cstdio>
#include <string>

namespace bigcommerce::testhelp {

// `script` is passed with -c in double quotes, so it must not contain double quotes; `args` follow.
inline std::string RunPython(const std::string &script, const std::string &args) {
  std::string cmd = std::string(BC_PYTHON) + " -c \"" + script + "\" " + args + " 2>&1";
  std::string out;
  if (FILE *f = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, f))
      out += buf;
    pclose(f);
  }
  return out;
}

} // namespace bigcommerce::testhelp
