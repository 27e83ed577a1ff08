/*
 * Tests the file-name, directory, assertion, random-number and exception-hook helpers. The
 * file-name test builds a Python script that prints the basename, extension and normalised
 * absolute path of each name. It compares each printed line with the same three parts joined by
 * '|'. The directory test builds a tree under the temp directory, checks pattern searches, and
 * then removes everything it created, deepest first.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "testing/oracle.h"
#include "rtl/system.h"

using namespace bigcommerce;

// File-name helpers against Python's os.path (basename, splitext, normpath of the joined path).
TEST(System, FileNamesMatchPython) {
  // The names cover a multi-dot name, a name without extension, '..' and '.' segments, doubled and
  // trailing slashes, and a dot file.
  const char *names[] = {"/etc/ssl/roots.pem", "a.b.key", "dir/noext", "./x/../y/z.txt", "/a//b/./c/", ".hidden", "rel/"};
  std::string list = "[";
  for (auto *n : names) list += std::string("'") + n + "',";
  list += "]";
  auto lines = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(
      "import os\nfor n in " + list +
      ":\n    b = os.path.basename(n)\n    e = os.path.splitext(b)[1] if not b.startswith('.') else ''\n"
      "    p = os.path.normpath(os.path.join(os.getcwd(), n))\n    print(b + '|' + e + '|' + p)\n"));
  ASSERT_EQ(lines.size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    std::string expanded = ExpandFileName(names[i]);
    // A name starting with a dot gets an empty extension on both sides, matching the script's
    // rule, because ExtractFileExt itself treats the whole of such a name as the extension.
    std::string mine = ExtractFileName(names[i]) + "|" +
                       (ExtractFileName(names[i])[0] == '.' ? "" : ExtractFileExt(names[i])) + "|" +
                       ExcludeTrailingPathDelimiter(expanded);
    EXPECT_EQ(mine, lines[i]);
  }
  EXPECT_EQ(ExtractFileExt(".hidden"), ".hidden");  // the platform's rule: the last dot starts the extension
  EXPECT_EQ(ExtractFilePath("/etc/ssl/roots.pem"), "/etc/ssl/");
  EXPECT_EQ(ChangeFileExt("roots.pem", ""), "roots");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
}

TEST(System, DirectoriesAndFindFiles) {
  // A random suffix keeps the directory apart from leftovers of earlier runs.
  std::string base = GetTempDir() + "rtl_sys_" + std::to_string(Random(1000000));
  std::string deep = base + "/a/b";
  ASSERT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirectoryExists(deep));
  for (const char *n : {"one.KEY", "two.key", "three.pem", ".dot.key"}) {
    FILE *f = std::fopen((base + "/" + n).c_str(), "w");
    std::fclose(f);
  }
  // The default search is case-sensitive. Passing true ignores case, so one.KEY matches, while
  // .dot.key is left out of both searches.
  EXPECT_EQ(FindFiles(base, "*.key"), (std::vector<std::string>{"two.key"}));
  EXPECT_EQ(FindFiles(base, "*.key", true), (std::vector<std::string>{"one.KEY", "two.key"}));
  EXPECT_TRUE(FileExists(base + "/three.pem"));
  EXPECT_FALSE(FileExists(base + "/a"));
  EXPECT_TRUE(RenameFile(base + "/three.pem", base + "/four.pem"));
  for (const char *n : {"one.KEY", "two.key", "four.pem", ".dot.key"}) EXPECT_TRUE(DeleteFile(base + "/" + n));
  // Deleting a file that is already gone returns false rather than throwing.
  EXPECT_FALSE(DeleteFile(base + "/four.pem"));
  // Directories are removed from the deepest up.
  EXPECT_TRUE(RemoveDir(deep));
  EXPECT_TRUE(RemoveDir(base + "/a"));
  EXPECT_TRUE(RemoveDir(base));
  EXPECT_THROW(ForceDirectories(""), EInOutError);
}

TEST(System, AssertRandomAndExceptionHook) {
  try {
    // The message, unit name and line number are combined into the text checked below.
    Assert(false, "bad state", "MemData", 120);
    FAIL();
  } catch (const EAssertionFailed &e) {
    EXPECT_STREQ(e.what(), "bad state (MemData, line 120)");
  }
  EXPECT_NO_THROW(Assert(true, "", "x", 1));
  RandSeed(7);
  int a = Random(16);
  RandSeed(7);
  EXPECT_EQ(Random(16), a);  // reproducible after an explicit seed
  for (int i = 0; i < 200; ++i) {
    int r = Random(16);
    EXPECT_TRUE(r >= 0 && r < 16);
  }
  // Random(0) returns 0 for the empty range.
  EXPECT_EQ(Random(0), 0);
  std::string seen;
  // The hook receives the current exception as an exception_ptr and rethrows it to read its class
  // name and message.
  SetApplicationExceptionHook([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const Exception &x) {
      seen = std::string(x.ClassName()) + ":" + x.Message;
    }
  });
  try {
    throw EAbort("quiet");
  } catch (...) {
    HandleApplicationException();
  }
  // Clearing the hook brings back the default handling that is checked next.
  SetApplicationExceptionHook(nullptr);
  EXPECT_EQ(seen, "EAbort:quiet");
  ::testing::internal::CaptureStderr();
  try {
    throw EAbort("silent");
  } catch (...) {
    HandleApplicationException();
  }
  try {
    throw EConvertError("shown");
  } catch (...) {
    HandleApplicationException();
  }
  // Without a hook, EAbort prints nothing and any other exception prints its class name and
  // message to stderr.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "EConvertError: shown\n");
  EXPECT_FALSE(GetHostName().empty());
}
