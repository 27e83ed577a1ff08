// Test support shared by every test binary: running Python or another command line as an independent
// reference, and splitting what it prints.
#pragma once
#include <string>
#include <vector>

namespace bigcommerce::testing {

// Runs `command` through the shell with `input` on its standard input and returns its standard output.
// A command that cannot start or exits non-zero raises std::runtime_error (with what it printed).
std::string RunCommand(const std::string &command, const std::string &input = "");

// Runs a Python script with the build's interpreter (the script is read from standard input; `args`,
// already quoted for the shell, become sys.argv[1:]) and returns its standard output.
std::string RunPython(const std::string &script, const std::string &args = "");

// Lines of a text without their line ends.
std::vector<std::string> Lines(const std::string &text);

// Blank-separated fields of a line (empty fields are dropped).
std::vector<std::string> SplitFields(const std::string &line);

} // namespace bigcommerce::testing
