/*
 * Checks the module path helpers against /proc/self/exe, link resolution for relative and absolute
 * symlinks, and the user name against Python's pwd lookup.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "foundation/process_info.h"
#include "testing/oracle.h"

using namespace bigcommerce;
namespace fs = std::filesystem;

TEST(ProcessInfo, ModuleIsThisTestBinary) {
  // The foundation library is linked statically, so its image is the test executable.
  std::string self = fs::canonical("/proc/self/exe").string();
  EXPECT_EQ(fs::canonical(GetModuleFolder() + GetModuleName()).string(), self);
  EXPECT_EQ(GetModuleFolder().back(), '/');
}

TEST(ProcessInfo, RelativeLinkIsResolvedAgainstItsOwnFolder) {
  // The folder name carries the process id so parallel runs do not collide, and remove_all clears
  // it at the end.
  fs::path root = fs::temp_directory_path() / ("bc_module_link_" + std::to_string(getpid()));
  fs::create_directories(root / "runtime");
  fs::create_directories(root / "bin");
  { std::ofstream(root / "runtime" / "libmod.so") << "x"; }
  fs::create_symlink("../runtime/libmod.so", root / "bin" / "libmod.so");
  fs::create_symlink(root / "runtime" / "libmod.so", root / "bin" / "abs.so");
  // A relative link target is joined onto the link's own folder without normalising, so the ".."
  // stays in the result.
  EXPECT_EQ(ResolveModuleLink((root / "bin" / "libmod.so").string()),
            (root / "bin").string() + "/../runtime/libmod.so");
  // An absolute target is returned as it stands, and a path that is no link comes back unchanged.
  EXPECT_EQ(ResolveModuleLink((root / "bin" / "abs.so").string()), (root / "runtime" / "libmod.so").string());
  EXPECT_EQ(ResolveModuleLink((root / "runtime" / "libmod.so").string()),
            (root / "runtime" / "libmod.so").string());
  fs::remove_all(root);
}

TEST(ProcessInfo, UserNameComesFromTheUserDatabase) {
  // Python prints root for uid 0 and otherwise the name of the effective uid, with no newline, so
  // the texts compare directly.
  std::string expected = bigcommerce::testing::RunPython(
      "import os, pwd\n"
      "print('root' if os.getuid() == 0 else pwd.getpwuid(os.geteuid()).pw_name, end='')\n");
  EXPECT_EQ(GetCurrentOSUserName(), expected);
}
