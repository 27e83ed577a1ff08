// Module path through the dynamic loader, and the process owner's name from the user database.
#include "foundation/process_info.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace bigcommerce {

namespace {

std::string ModulePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&GetModuleFolder), &info) || !info.dli_fname || !*info.dli_fname)
    return std::string();
  return ResolveModuleLink(info.dli_fname);
}

} // namespace

std::string ResolveModuleLink(const std::string &path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
  ssize_t n = readlink(path.c_str(), buf.data(), buf.size() - 1);
  if (n <= 0)
    return path;
  std::string target(buf.data(), size_t(n));
  if (target[0] == '/')
    return target;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
}

std::string GetModuleFolder() {
  std::string path = ModulePath();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string GetModuleName() {
  std::string path = ModulePath();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GetCurrentOSUserName() {
  if (getuid() == 0)
    return "root";
  uid_t uid = geteuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size_t(size > 0 ? size : 16384));
  passwd pw{};
  passwd *result = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name)
    return result->pw_name;
  return std::to_string(uid);
}

} // namespace bigcommerce
