// The module's own file (the engine loader finds its runtime folder beside it) and the user name of
// the process owner.
#pragma once
#include <string>

namespace bigcommerce {

// The folder of the loaded image holding this code, with a trailing "/"; empty when the loader gives
// no path.
std::string GetModuleFolder();
// The file name of that image, without folder.
std::string GetModuleName();
// The image path as the module functions use it: a symbolic link is replaced once by its target, a
// relative target being taken against the link's own folder.
std::string ResolveModuleLink(const std::string &path);
// "root" for the super-user; otherwise the name in the user database, or the decimal user id when
// the database has no entry.
std::string GetCurrentOSUserName();

} // namespace bigcommerce
