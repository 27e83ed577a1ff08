// The logger's handlers, the process-wide logger and the log file.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "net/logger.h"
#include "peer.h"
#include "rtl/startup.h"

using namespace bigcommerce;

TEST(Logger, DeliversMessagesToItsHandlers) {
  TScLogger logger;
  // With no handler set, logging does nothing.
  LogEvent1(&logger, "nobody listens");
  std::vector<std::string> seen;
  const Exception *seenError = nullptr;
  logger.OnEvent2 = [&](TScLogger &, const std::string &t) { seen.push_back("2:" + t); };
  logger.OnEvent4 = [&](TScLogger &, const std::string &t, const Exception *e) {
    seen.push_back("4:" + t);
    seenError = e;
  };
  // The format takes printf-style specifiers filled from the list.
  LogEvent2Fmt(&logger, "%s=%d", {"x", 5});
  Exception failure("boom");
  // The exception's message is appended after CRLF. The final call with no exception leaves
  // seenError null.
  LogEvent4(&logger, "failed", &failure);
  LogEvent4(&logger, "plain", nullptr);
  // A null logger is ignored.
  LogEvent1(nullptr, "no logger");
  EXPECT_EQ(seen, (std::vector<std::string>{"2:x=5", "4:failed\r\nboom", "4:plain"}));
  EXPECT_EQ(seenError, nullptr);
  // RunStartup creates the process-wide logger.
  RunStartup();
  EXPECT_NE(ScLogger(), nullptr);
}

TEST(Logger, AppendsLinesToTheConfiguredFile) {
  bigcommerce::testing::TempDir dir;
  std::string file = dir.Path() + "/net.log";
  // The variable names the log file. Unset, the name ends in "/log.log".
  setenv("BIGCOMMERCE_NET_LOG", file.c_str(), 1);
  EXPECT_EQ(GetLogFileName(), file);
  Log("first");
  Log("second");
  setenv("BIGCOMMERCE_NET_LOG", (dir.Path() + "/missing/dir/x.log").c_str(), 1);
  Log("nowhere"); // returns normally
  unsetenv("BIGCOMMERCE_NET_LOG");
  EXPECT_EQ(GetLogFileName().substr(GetLogFileName().size() - 8), "/log.log");
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  // Each message is written after a tab and ends with CRLF, and lines are appended in call order.
  size_t first = s.find("\tfirst\r\n"), second = s.find("\tsecond\r\n");
  ASSERT_NE(first, std::string::npos) << s;
  ASSERT_NE(second, std::string::npos) << s;
  EXPECT_LT(first, second);
  EXPECT_EQ(s.find("nowhere"), std::string::npos);
}
