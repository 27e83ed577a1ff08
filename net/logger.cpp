// The logger, its process-wide instance and the log file.
#include "net/logger.h"

#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "rtl/datetime.h"
#include "rtl/startup.h"
#include "rtl/system.h"

namespace bigcommerce {

namespace {
// Set and cleared only by the startup entry below; ScLogger returns null outside that span.
std::unique_ptr<TScLogger> processLogger;
// Created with the first use, before any thread can race for it.
TCriticalSection &LogFileLock() {
  static TCriticalSection lock;
  return lock;
}
} // namespace

// Creates the process logger when the sbNet stage starts and destroys it when that stage ends.
BC_STARTUP(
    net_logger, sbNet, [] { processLogger = std::make_unique<TScLogger>(); }, [] { processLogger.reset(); });

TScLogger *ScLogger() {
  return processLogger.get();
}

void TScLogger::Deliver(const TTextEvent &event, const std::string &text) {
  // The handler runs while the lock is held, so a slow handler delays every other thread logging
  // through this logger.
  std::lock_guard<TCriticalSection> g(lock_);
  if (event)
    event(*this, text);
}

void TScLogger::DoEvent1(const std::string &text) {
  Deliver(OnEvent1, text);
}
void TScLogger::DoEvent2(const std::string &text) {
  Deliver(OnEvent2, text);
}
void TScLogger::DoEvent3(const std::string &text) {
  Deliver(OnEvent3, text);
}

void TScLogger::DoEvent4(const std::string &text, const Exception *e) {
  std::lock_guard<TCriticalSection> g(lock_);
  if (OnEvent4)
    OnEvent4(*this, text, e);
}

void LogEvent1(TScLogger *logger, const std::string &text) {
  if (logger)
    logger->DoEvent1(text);
}
void LogEvent1Fmt(TScLogger *logger, const std::string &fmt, std::initializer_list<FormatArg> args) {
  if (logger)
    logger->DoEvent1(Format(fmt, args));
}
void LogEvent2(TScLogger *logger, const std::string &text) {
  if (logger)
    logger->DoEvent2(text);
}
void LogEvent2Fmt(TScLogger *logger, const std::string &fmt, std::initializer_list<FormatArg> args) {
  if (logger)
    logger->DoEvent2(Format(fmt, args));
}
void LogEvent3(TScLogger *logger, const std::string &text) {
  if (logger)
    logger->DoEvent3(text);
}
void LogEvent3Fmt(TScLogger *logger, const std::string &fmt, std::initializer_list<FormatArg> args) {
  if (logger)
    logger->DoEvent3(Format(fmt, args));
}

void LogEvent4(TScLogger *logger, const std::string &text, const Exception *e) {
  if (!logger)
    return;
  // Example: text "Send failed" with exception message "timeout" gives "Send failed\r\ntimeout";
  // with no exception the text goes as is.
  logger->DoEvent4(e ? text + "\r\n" + e->Message : text, e);
}

void LogEvent4Fmt(TScLogger *logger, const std::string &fmt, std::initializer_list<FormatArg> args,
                  const Exception *e) {
  // Formatting is skipped when there is no logger.
  if (logger)
    LogEvent4(logger, Format(fmt, args), e);
}

std::string GetLogFileName() {
  std::string name = GetEnvironmentVariable("BIGCOMMERCE_NET_LOG");
  // An empty variable counts as unset; the default path is resolved against the current directory
  // at each call.
  return name.empty() ? IncludeTrailingPathDelimiter(GetCurrentDir()) + "log.log" : name;
}

void Log(const std::string &text) {
  try {
    // Serializes writers across threads so their lines do not interleave in the file.
    std::lock_guard<TCriticalSection> g(LogFileLock());
    std::string line = DateTimeToStr(Now()) + "\t" + text + "\r\n";
    // Opened for each line in append mode; the mode 0644 applies only when the file is created.
    int fd = open(GetLogFileName().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // An unopenable file drops the line without error.
    if (fd < 0)
      return;
    ssize_t w = write(fd, line.data(), line.size());
    (void)w;
    close(fd);
  } catch (...) {
  }
}

} // namespace bigcommerce
