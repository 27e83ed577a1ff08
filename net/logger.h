// Diagnostics of the secure-networking library: a logger with four message kinds that forwards each
// message to a handler the application attaches, the process-wide logger, and a log file.
#pragma once
#include <functional>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/threads.h"

namespace bigcommerce {

class TScLogger : public TObject {
  BC_CLASS(TScLogger, TObject)
public:
  using TTextEvent = std::function<void(TScLogger &, const std::string &)>;
  using TErrorEvent = std::function<void(TScLogger &, const std::string &, const Exception *)>;
  // Each runs inside the logger's lock, so one logger delivers one message at a time.
  virtual void DoEvent1(const std::string &text);
  virtual void DoEvent2(const std::string &text);
  virtual void DoEvent3(const std::string &text);
  virtual void DoEvent4(const std::string &text, const Exception *e);

  TTextEvent OnEvent1, OnEvent2, OnEvent3;
  TErrorEvent OnEvent4;

private:
  void Deliver(const TTextEvent &event, const std::string &text);
  TCriticalSection lock_;
};

// The process-wide logger (created at start-up; absent before and after).
TScLogger *ScLogger();

// Each does nothing for an absent logger.
void LogEvent1(TScLogger *logger, const std::string &text);
void LogEvent1Fmt(TScLogger *logger, const std::string &fmt, std::initializer_list<FormatArg> args);
void LogEvent2(TScLogger *logger, const std::string &text);
void LogEvent2Fmt(TScLogger *logger, const std::string &fmt, std::initializer_list<FormatArg> args);
void LogEvent3(TScLogger *logger, const std::string &text);
void LogEvent3Fmt(TScLogger *logger, const std::string &fmt, std::initializer_list<FormatArg> args);
// With an exception: the text, CR LF and the exception's message, and the exception itself.
void LogEvent4(TScLogger *logger, const std::string &text, const Exception *e);
void LogEvent4Fmt(TScLogger *logger, const std::string &fmt, std::initializer_list<FormatArg> args,
                  const Exception *e);

// The log file: the setting BIGCOMMERCE_NET_LOG names it; without it, "log.log" in the current
// directory.
std::string GetLogFileName();
// Appends "<local date and time>\t<text>\r\n" in UTF-8; never fails its caller.
void Log(const std::string &text);

} // namespace bigcommerce
