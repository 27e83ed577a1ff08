// Test support shared by every test binary: running Python or another command line as an independent
// reference, and splitting what it prints.
#pragma once
#include <filesystem>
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

// The whole content of a file; a file that cannot be opened raises std::runtime_error.
std::string ReadFileBytes(const std::filesystem::path &path);

// Blank-separated fields of a line (empty fields are dropped).
std::vector<std::string> SplitFields(const std::string &line);

// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose own memory (quarantine,
// shadow) dwarfs what the program holds: a bound on a process's resident size holds only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerInflatesMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerInflatesMemory = true;
#else
constexpr bool kSanitizerInflatesMemory = false;
#endif
#else
constexpr bool kSanitizerInflatesMemory = false;
#endif

} // namespace bigcommerce::testing
