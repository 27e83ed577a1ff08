// Operating-system services with the platform's names: file names and paths, file and directory
// operations, environment, host name, a non-cryptographic random generator, assertions and the
// application exception hook.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace bigcommerce {

constexpr char PathDelim = '/';

std::string ExtractFilePath(const std::string &fileName);  // with the trailing '/'
std::string ExtractFileDir(const std::string &fileName);   // without it
std::string ExtractFileName(const std::string &fileName);
std::string ExtractFileExt(const std::string &fileName);   // "a.b.key" -> ".key"; "" when none
std::string ChangeFileExt(const std::string &fileName, const std::string &ext);
std::string IncludeTrailingPathDelimiter(const std::string &path);
std::string ExcludeTrailingPathDelimiter(const std::string &path);
// Absolute and without "." / ".." parts (symbolic links are not resolved).
std::string ExpandFileName(const std::string &fileName);

bool FileExists(const std::string &fileName);  // an existing non-directory
bool DirectoryExists(const std::string &dir);
bool DeleteFile(const std::string &fileName);
bool RenameFile(const std::string &oldName, const std::string &newName);
bool CreateDir(const std::string &dir);
bool RemoveDir(const std::string &dir);
// Creates every missing directory of the path; raises EInOutError for an empty path.
bool ForceDirectories(const std::string &dir);
std::string GetCurrentDir();
std::string GetTempDir();  // TMPDIR or /tmp, with a trailing '/'
// Names (not paths) of the regular files in dir whose names match the fnmatch pattern; with
// ignoreCase the pattern and names are compared without ASCII case. Sorted by name.
std::vector<std::string> FindFiles(const std::string &dir, const std::string &pattern, bool ignoreCase = false);

std::string GetEnvironmentVariable(const std::string &name);  // "" when unset
std::string GetHostName();                                    // the node name from uname

// Non-cryptographic pseudo-random numbers, per process; Randomize seeds from the clock.
void Randomize();
void RandSeed(uint32_t seed);
int32_t Random(int32_t range);  // 0 <= result < range (0 when range <= 0)
double RandomFloat();           // 0 <= result < 1

BC_DECLARE_EXCEPTION(EInOutError, Exception)

// Raises EAssertionFailed "<message> (<unit>, line <line>)" ("Assertion failed" when no message).
void Assert(bool condition, const std::string &message, const char *unit, int line);

// The application exception hook: the default writes "<ClassName>: <Message>" to standard error and
// says nothing for EAbort, the silent exception.
using TExceptionHook = std::function<void(std::exception_ptr)>;
void SetApplicationExceptionHook(TExceptionHook hook);
// Reports the current exception (call from a catch block) through the hook; never throws.
void HandleApplicationException();

} // namespace bigcommerce
