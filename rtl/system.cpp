// File names, file system, environment, random numbers, assertions and the exception hook.
#include "rtl/system.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Everything up to and including the last '/' is kept, so "a/b/c.txt" gives "a/b/" and a name
// without any '/' gives the empty string.
std::string ExtractFilePath(const std::string &fileName) {
  size_t p = fileName.rfind(PathDelim);
  return p == std::string::npos ? std::string() : fileName.substr(0, p + 1);
}
// A path whose only '/' is the first character yields "/" rather than an empty directory, so
// "/etc" gives "/" while "a/b" gives "a".
std::string ExtractFileDir(const std::string &fileName) {
  size_t p = fileName.rfind(PathDelim);
  if (p == std::string::npos) return std::string();
  return p == 0 ? std::string("/") : fileName.substr(0, p);
}
std::string ExtractFileName(const std::string &fileName) {
  size_t p = fileName.rfind(PathDelim);
  return p == std::string::npos ? fileName : fileName.substr(p + 1);
}
// The search for '.' runs on the name part only, so a dot inside a directory name is never taken
// as an extension: "/x.d/file" gives "".
std::string ExtractFileExt(const std::string &fileName) {
  std::string name = ExtractFileName(fileName);
  size_t p = name.rfind('.');
  return p == std::string::npos ? std::string() : name.substr(p);
}
// The old extension's length is cut from the end, so "x/a.txt" with ".bak" gives "x/a.bak", and a
// name without an extension simply gets `ext` appended.
std::string ChangeFileExt(const std::string &fileName, const std::string &ext) {
  std::string ext0 = ExtractFileExt(fileName);
  return fileName.substr(0, fileName.size() - ext0.size()) + ext;
}
std::string IncludeTrailingPathDelimiter(const std::string &path) {
  return !path.empty() && path.back() == PathDelim ? path : path + PathDelim;
}
// At least one character is always kept, so "/" stays "/" while "a//" becomes "a".
std::string ExcludeTrailingPathDelimiter(const std::string &path) {
  std::string r = path;
  while (r.size() > 1 && r.back() == PathDelim) r.pop_back();
  return r;
}
// Relative names are joined to the current directory first, then split on '/' into parts. Empty
// and "." parts are dropped, and ".." pops the previous part but never rises above the root.
// "/a/./b/../c/" gives "/a/c/".
std::string ExpandFileName(const std::string &fileName) {
  std::string full = !fileName.empty() && fileName[0] == PathDelim ? fileName
                                                                   : IncludeTrailingPathDelimiter(GetCurrentDir()) + fileName;
  std::vector<std::string> parts;
  size_t i = 0;
  // Using `<=` lets the text after the last '/' be processed as a final part; when the text ends
  // in '/', that part is empty and is dropped.
  while (i <= full.size()) {
    size_t j = full.find(PathDelim, i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string r(1, PathDelim);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) r.push_back(PathDelim);
    r.append(parts[k]);
  }
  // The input's trailing '/' is restored, but never doubled onto the bare root "/".
  if (!fileName.empty() && fileName.back() == PathDelim && r.size() > 1) r.push_back(PathDelim);
  return r;
}

bool FileExists(const std::string &fileName) {
  struct stat st {};
  return stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
bool DirectoryExists(const std::string &dir) {
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool DeleteFile(const std::string &fileName) { return ::unlink(fileName.c_str()) == 0; }
bool RenameFile(const std::string &oldName, const std::string &newName) {
  return std::rename(oldName.c_str(), newName.c_str()) == 0;
}
bool CreateDir(const std::string &dir) { return ::mkdir(dir.c_str(), 0777) == 0; }
bool RemoveDir(const std::string &dir) { return ::rmdir(ExcludeTrailingPathDelimiter(dir).c_str()) == 0; }
// The path is made absolute before recursing, so each step climbs to an absolute parent until an
// existing directory (at the latest "/") ends the recursion.
bool ForceDirectories(const std::string &dir) {
  if (dir.empty()) throw EInOutError("Unable to create directory");
  std::string d = ExcludeTrailingPathDelimiter(ExpandFileName(dir));
  if (DirectoryExists(d)) return true;
  std::string parent = ExtractFileDir(d);
  // The `parent != d` check stops the recursion at "/", whose parent is itself.
  if (!parent.empty() && parent != d && !ForceDirectories(parent)) return false;
  // A failed mkdir still counts as success when the directory now exists, for example when another
  // process created it in the meantime.
  return CreateDir(d) || DirectoryExists(d);
}
std::string GetCurrentDir() {
  // Paths longer than the 4096-byte buffer make getcwd fail and give the empty string. Building
  // from c_str() cuts the result at the terminating zero.
  std::string buf(4096, '\0');
  if (!::getcwd(buf.data(), buf.size())) return std::string();
  return std::string(buf.c_str());
}
std::string GetTempDir() {
  std::string t = GetEnvironmentVariable("TMPDIR");
  return IncludeTrailingPathDelimiter(t.empty() ? "/tmp" : t);
}
// Entries are kept only when FileExists holds, so directories are skipped. With FNM_PERIOD, a
// leading '.' in a name must be matched by a literal '.' in the pattern. Lower-casing both sides
// is ASCII only.
std::vector<std::string> FindFiles(const std::string &dir, const std::string &pattern, bool ignoreCase) {
  std::vector<std::string> names;
  DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  std::string pat = ignoreCase ? LowerCase(pattern) : pattern;
  while (struct dirent *e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!FileExists(IncludeTrailingPathDelimiter(dir.empty() ? "." : dir) + name)) continue;
    std::string cmp = ignoreCase ? LowerCase(name) : name;
    if (::fnmatch(pat.c_str(), cmp.c_str(), FNM_PERIOD) == 0) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string GetEnvironmentVariable(const std::string &name) {
  const char *v = std::getenv(name.c_str());
  return v ? v : "";
}
std::string GetHostName() {
  struct utsname u {};
  return ::uname(&u) == 0 ? u.nodename : "";
}

namespace {
std::mutex gRandomLock;
// The engine is a function-local static seeded from the clock on first use. Every caller in this
// file locks gRandomLock before touching it, because mt19937 is not safe for concurrent use.
std::mt19937 &Engine() {
  static std::mt19937 e(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  return e;
}
std::mutex gHookLock;
TExceptionHook gHook;
} // namespace

void Randomize() {
  std::lock_guard<std::mutex> g(gRandomLock);
  Engine().seed(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}
void RandSeed(uint32_t seed) {
  std::lock_guard<std::mutex> g(gRandomLock);
  Engine().seed(seed);
}
int32_t Random(int32_t range) {
  if (range <= 0) return 0;
  std::lock_guard<std::mutex> g(gRandomLock);
  // The distribution is inclusive, hence `range - 1`: a range of 10 gives 0 through 9.
  return std::uniform_int_distribution<int32_t>(0, range - 1)(Engine());
}
double RandomFloat() {
  std::lock_guard<std::mutex> g(gRandomLock);
  return std::uniform_real_distribution<double>(0.0, 1.0)(Engine());
}

void Assert(bool condition, const std::string &message, const char *unit, int line) {
  if (condition) return;
  throw EAssertionFailed(Format("%s (%s, line %d)", {message.empty() ? "Assertion failed" : message, unit, line}));
}

void SetApplicationExceptionHook(TExceptionHook hook) {
  std::lock_guard<std::mutex> g(gHookLock);
  gHook = std::move(hook);
}

// The hook is copied under the lock and called after the lock is released, so a hook may itself
// call SetApplicationExceptionHook without deadlocking. The outer catch swallows anything the hook
// or the reporting throws.
void HandleApplicationException() {
  std::exception_ptr e = std::current_exception();
  if (!e) return;
  TExceptionHook hook;
  {
    std::lock_guard<std::mutex> g(gHookLock);
    hook = gHook;
  }
  try {
    if (hook) {
      hook(e);
      return;
    }
    try {
      // The exception is rethrown so that the handlers below can pick it by type; they are tried
      // in order, so EAbort is matched ahead of Exception and std::exception.
      std::rethrow_exception(e);
    } catch (const EAbort &) {
      // The silent exception: reported nowhere.
    } catch (const Exception &x) {
      std::fprintf(stderr, "%s: %s\n", x.ClassName(), x.Message.c_str());
    } catch (const std::exception &x) {
      std::fprintf(stderr, "Exception: %s\n", x.what());
    } catch (...) {
      std::fprintf(stderr, "Exception: unknown\n");
    }
  } catch (...) {
    // The hook itself failed; nothing more can be reported.
  }
}

} // namespace bigcommerce
